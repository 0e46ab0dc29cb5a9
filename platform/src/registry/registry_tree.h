// The registry's store: keys with their values, the open-key handles and the one lock over both.
// Children and values are kept in maps by their folded names, so lookups ignore case and
// enumeration comes out sorted ignoring case.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>
#include "platform/registry.h"

namespace vkregistry {

struct Value {
    std::string name;  // as stored; "" is the default value
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    std::string name;
    std::map<std::string, std::shared_ptr<Key>> children;
    std::map<std::string, Value> values;
    Key* parent = nullptr;
    bool deleted = false;  // removed while a handle still refers to it
};

// The name as the maps order it: each single-byte character upper-cased as CharUpperA does.
std::string foldName(std::string_view name);

enum class Root { classes, machine, profile };
inline constexpr int kRootCount = 3;

// Callers hold this while they touch keys or handles.
std::mutex& storeMutex();
Key& rootKey(Root root);

// The key a handle names (predefined or open); null for a stale or foreign handle.
std::shared_ptr<Key> keyOfHandle(HKEY handle);
HKEY openHandle(std::shared_ptr<Key> key);
bool closeHandle(HKEY handle);
long openHandleCount();
// Empties every root and forgets every handle.
void resetStore();

// Splits a path at '\' (empty parts are skipped).
std::vector<std::string_view> pathParts(std::string_view path);
// The key at the path below `from`; null when a part is missing and create is false.
std::shared_ptr<Key> walk(const std::shared_ptr<Key>& from, std::string_view path, bool create,
                          bool* created = nullptr);
std::shared_ptr<Key> sharedRoot(Root root);
// Marks the key and everything below it deleted (handles to them answer 1018) and unlinks it.
void deleteKey(Key& key);

// A terminated text value's characters (up to the first NUL or the stored length), or nothing
// when the key or its value is missing. For the platform's own readers of class keys.
bool readDefaultText(Root root, std::string_view path, std::string& out);
bool readValueText(Root root, std::string_view path, std::string_view valueName, std::string& out);
bool keyExists(Root root, std::string_view path);
void writeDefaultText(Root root, std::string_view path, std::string_view text);
void removeKey(Root root, std::string_view path);

}  // namespace vkregistry
