// The registry's store and its handle table.
#include "registry_tree.h"
#include <unordered_map>
#include "../codepage/code_page_internal.h"

namespace vkregistry {
namespace {

// The two predefined handles are fixed tokens that map straight to their roots and have no entry
// in the handle table. The profile root has no token, so no predefined handle reaches it.
constexpr uint32_t kClassesToken = 0x80000000u;
constexpr uint32_t kMachineToken = 0x80000002u;

// The roots exist from construction on, so code that dereferences a root need not test for null.
// Each table entry shares ownership of its key, which keeps a deleted key alive until its handle
// is closed.
struct Store {
    std::shared_ptr<Key> roots[kRootCount];
    std::unordered_map<uint32_t, std::shared_ptr<Key>> handles;
    uint32_t nextToken = 0x100;
    Store() {
        for (auto& root : roots) root = std::make_shared<Key>();
    }
};

Store& store() {
    static Store instance;
    return instance;
}

// Only the low 32 bits count, so a predefined handle sign-extended to 64 bits, such as
// FFFFFFFF80000002, still gives 80000002.
uint32_t tokenOf(HKEY handle) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)); }

}  // namespace

std::string foldName(std::string_view name) {
    std::string folded(name);
    bool trail = false;
    for (auto& c : folded) {
        auto byte = static_cast<unsigned char>(c);
        // The second byte of a double-byte character stays as it is, because it may have the value
        // of a lower-case letter without being one. After a lead byte, 61 therefore remains 61
        // rather than becoming 41.
        if (!trail) c = static_cast<char>(vkcodepage::upperAnsiByte(byte));
        // A second byte never starts a new pair, even if its value is also that of a lead byte.
        trail = !trail && vkcodepage::isLeadByte(byte);
    }
    return folded;
}

// Not recursive. The functions here that take a Root and a path lock it themselves, so they must
// not be called with it held; walk, deleteKey and the handle functions leave locking to their
// caller.
std::mutex& storeMutex() {
    static std::mutex mutex;
    return mutex;
}

Key& rootKey(Root root) { return *store().roots[static_cast<int>(root)]; }
std::shared_ptr<Key> sharedRoot(Root root) { return store().roots[static_cast<int>(root)]; }

std::shared_ptr<Key> keyOfHandle(HKEY handle) {
    uint32_t token = tokenOf(handle);
    if (token == kClassesToken) return sharedRoot(Root::classes);
    if (token == kMachineToken) return sharedRoot(Root::machine);
    auto& handles = store().handles;
    auto found = handles.find(token);
    return found == handles.end() ? nullptr : found->second;
}

HKEY openHandle(std::shared_ptr<Key> key) {
    Store& s = store();
    // Tokens are never reused, so a closed handle stays stale.
    uint32_t token = s.nextToken;
    s.nextToken += 4;
    if (s.nextToken >= kClassesToken) s.nextToken = 0x100;
    s.handles.emplace(token, std::move(key));
    return reinterpret_cast<HKEY>(static_cast<uintptr_t>(token));
}

bool closeHandle(HKEY handle) {
    uint32_t token = tokenOf(handle);
    // Closing a predefined handle succeeds and changes nothing.
    if (token == kClassesToken || token == kMachineToken) return true;
    // False for an unknown token, so closing the same handle twice fails the second time. Erasing
    // may free a key that was already deleted from the tree.
    return store().handles.erase(token) == 1;
}

long openHandleCount() { return static_cast<long>(store().handles.size()); }

void resetStore() {
    Store& s = store();
    for (auto& root : s.roots) {
        // Marks the old tree before it is replaced, so code still holding one of its keys can see
        // that it is gone. A root has no parent, so nothing is unlinked here.
        deleteKey(*root);
        root = std::make_shared<Key>();
    }
    s.handles.clear();
}

// The parts are views into path, which must outlive them. "\a\\b\" gives "a" and "b"; an empty
// path gives no parts.
std::vector<std::string_view> pathParts(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// An empty path returns from itself. created becomes true if at least one part had to be made, not
// only the last one.
std::shared_ptr<Key> walk(const std::shared_ptr<Key>& from, std::string_view path, bool create, bool* created) {
    if (created) *created = false;
    std::shared_ptr<Key> key = from;
    for (std::string_view part : pathParts(path)) {
        std::string folded = foldName(part);
        auto found = key->children.find(folded);
        if (found == key->children.end()) {
            if (!create) return nullptr;
            auto child = std::make_shared<Key>();
            // The spelling of the first creation is kept; a later walk with other letter case
            // finds this key and does not rename it.
            child->name = std::string(part);
            // A plain pointer, because the parent's map already owns the child; a shared one back
            // would form a cycle that is never freed.
            child->parent = key.get();
            found = key->children.emplace(std::move(folded), std::move(child)).first;
            if (created) *created = true;
        }
        key = found->second;
    }
    return key;
}

// The stored type is not checked. out is changed only on success, and data 41 42 00 43 gives "AB".
bool readValueText(Root root, std::string_view path, std::string_view valueName, std::string& out) {
    std::lock_guard<std::mutex> hold(storeMutex());
    auto key = walk(sharedRoot(root), path, false);
    if (!key) return false;
    auto value = key->values.find(foldName(valueName));
    if (value == key->values.end()) return false;
    const auto& data = value->second.data;
    size_t length = 0;
    while (length < data.size() && data[length]) ++length;
    out.assign(reinterpret_cast<const char*>(data.data()), length);
    return true;
}

bool readDefaultText(Root root, std::string_view path, std::string& out) { return readValueText(root, path, "", out); }

bool keyExists(Root root, std::string_view path) {
    std::lock_guard<std::mutex> hold(storeMutex());
    return walk(sharedRoot(root), path, false) != nullptr;
}

// Creates the missing keys of the path and replaces the default value whatever its type was,
// adding the terminating NUL to the data.
void writeDefaultText(Root root, std::string_view path, std::string_view text) {
    std::lock_guard<std::mutex> hold(storeMutex());
    auto key = walk(sharedRoot(root), path, true);
    Value& value = key->values[""];
    value.name.clear();
    value.type = REG_SZ;
    value.data.assign(text.begin(), text.end());
    value.data.push_back(0);
}

namespace {
// Goes through the whole subtree, since handles may be open on keys far below the deleted one.
void markDeleted(Key& key) {
    key.deleted = true;
    for (auto& [name, child] : key.children) markDeleted(*child);
}
}  // namespace

void deleteKey(Key& key) {
    Key* parent = key.parent;
    markDeleted(key);
    // Last: erasing may destroy the key when no handle holds it.
    if (parent) parent->children.erase(foldName(key.name));
}

void removeKey(Root root, std::string_view path) {
    std::lock_guard<std::mutex> hold(storeMutex());
    auto key = walk(sharedRoot(root), path, false);
    // A root has no parent and is left in place, so an empty path removes nothing. The local
    // shared pointer keeps the key alive while deleteKey unlinks it.
    if (key && key->parent) deleteKey(*key);
}

}  // namespace vkregistry
