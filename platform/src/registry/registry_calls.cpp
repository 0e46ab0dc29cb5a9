// The Reg* calls over the store: open, create, close, delete, query, set, enumerate.
#include <cstring>
#include "registry_tree.h"

using namespace vkregistry;

namespace {

using Lock = std::lock_guard<std::mutex>;

// The key of a handle, or the error to answer: 6 for a stale handle, 1018 for a deleted key.
LONG resolve(HKEY handle, std::shared_ptr<Key>& key) {
    // The caller must hold the store lock; the shared pointer keeps the key alive for the rest of
    // the call.
    key = keyOfHandle(handle);
    if (!key) return ERROR_INVALID_HANDLE;
    if (key->deleted) return ERROR_KEY_DELETED;
    return ERROR_SUCCESS;
}

// Shared by the four open and create calls. The result is nulled before the lookup, so a failure
// leaves no handle, and disposition is written only on success. A null subKey is walked as an
// empty path.
LONG openKey(HKEY handle, LPCSTR subKey, bool create, HKEY* result, DWORD* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // The mutex is not recursive, so code holding it must not call another Reg function.
    Lock hold(storeMutex());
    std::shared_ptr<Key> key;
    if (LONG error = resolve(handle, key)) return error;
    bool created = false;
    auto target = walk(key, subKey ? subKey : "", create, &created);
    if (!target) return ERROR_FILE_NOT_FOUND;
    *result = openHandle(std::move(target));
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

// Copies a value's bytes out: a null buffer asks for the size; a short one answers 234.
LONG copyData(const Value& value, DWORD* type, BYTE* data, DWORD* dataBytes) {
    if (type) *type = value.type;
    const auto size = static_cast<DWORD>(value.data.size());
    // Without a count a buffer cannot be used, but asking for the type alone succeeds.
    if (!dataBytes) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    if (!data) {
        *dataBytes = size;
        return ERROR_SUCCESS;
    }
    // The room is read before the count is overwritten with the full size: a 5-byte value into
    // room for 3 copies nothing, sets the count to 5 and answers ERROR_MORE_DATA.
    const DWORD room = *dataBytes;
    *dataBytes = size;
    if (room < size) return ERROR_MORE_DATA;
    if (size) std::memcpy(data, value.data.data(), size);
    return ERROR_SUCCESS;
}

const Value* findValue(const Key& key, LPCSTR name) {
    // Values are keyed by folded name; a null name means the default value, kept under the empty
    // one.
    auto found = key.values.find(foldName(name ? name : ""));
    return found == key.values.end() ? nullptr : &found->second;
}

// Creates the value or replaces it whole. The spelling given here is kept in name for enumeration,
// while the folded form is the map key, so a later write whose name folds alike changes both data
// and spelling.
void storeValue(Key& key, LPCSTR name, DWORD type, const BYTE* data, DWORD bytes) {
    std::string stored = name ? name : "";
    Value& value = key.values[foldName(stored)];
    value.name = std::move(stored);
    value.type = type;
    value.data.assign(data, data + bytes);
}

}  // namespace

extern "C" LONG RegOpenKeyA(HKEY key, LPCSTR subKey, HKEY* result) {
    return openKey(key, subKey, false, result, nullptr);
}

extern "C" LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, HKEY* result) {
    return openKey(key, subKey, false, result, nullptr);
}

extern "C" LONG RegCreateKeyA(HKEY key, LPCSTR subKey, HKEY* result) {
    return openKey(key, subKey, true, result, nullptr);
}

extern "C" LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, void*, HKEY* result,
                                DWORD* disposition) {
    return openKey(key, subKey, true, result, disposition);
}

extern "C" LONG RegCloseKey(HKEY key) {
    Lock hold(storeMutex());
    return closeHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

extern "C" LONG RegDeleteKeyA(HKEY handle, LPCSTR subKey) {
    if (!subKey || !*subKey) return ERROR_INVALID_PARAMETER;
    Lock hold(storeMutex());
    std::shared_ptr<Key> key;
    if (LONG error = resolve(handle, key)) return error;
    auto target = walk(key, subKey, false);
    if (!target) return ERROR_FILE_NOT_FOUND;
    // Only a leaf can go: subkeys must be deleted first, while values do not stand in the way.
    if (!target->children.empty()) return ERROR_ACCESS_DENIED;
    // A key without a parent is a root and stays.
    if (!target->parent) return ERROR_INVALID_PARAMETER;
    deleteKey(*target);
    return ERROR_SUCCESS;
}

extern "C" LONG RegDeleteValueA(HKEY handle, LPCSTR valueName) {
    Lock hold(storeMutex());
    std::shared_ptr<Key> key;
    if (LONG error = resolve(handle, key)) return error;
    // erase returns the number removed, so deleting a value that is not there answers
    // ERROR_FILE_NOT_FOUND.
    return key->values.erase(foldName(valueName ? valueName : "")) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

extern "C" LONG RegQueryValueA(HKEY handle, LPCSTR subKey, LPSTR data, LONG* dataBytes) {
    if (data && !dataBytes) return ERROR_INVALID_PARAMETER;
    Lock hold(storeMutex());
    std::shared_ptr<Key> key;
    if (LONG error = resolve(handle, key)) return error;
    auto target = walk(key, subKey ? subKey : "", false);
    if (!target) return ERROR_FILE_NOT_FOUND;
    const Value* value = findValue(*target, "");
    if (!value) return ERROR_FILE_NOT_FOUND;
    if (!dataBytes) return ERROR_SUCCESS;
    // A negative size counts as no room, rather than turning into a huge unsigned one. The full
    // size is written back even when the data did not fit.
    DWORD bytes = *dataBytes < 0 ? 0 : static_cast<DWORD>(*dataBytes);
    LONG error = copyData(*value, nullptr, reinterpret_cast<BYTE*>(data), &bytes);
    *dataBytes = static_cast<LONG>(bytes);
    return error;
}

extern "C" LONG RegQueryValueExA(HKEY handle, LPCSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataBytes) {
    Lock hold(storeMutex());
    std::shared_ptr<Key> key;
    if (LONG error = resolve(handle, key)) return error;
    const Value* value = findValue(*key, valueName);
    if (!value) return ERROR_FILE_NOT_FOUND;
    return copyData(*value, type, data, dataBytes);
}

extern "C" LONG RegSetValueA(HKEY handle, LPCSTR subKey, DWORD type, LPCSTR data, DWORD) {
    if (type != REG_SZ || !data) return ERROR_INVALID_PARAMETER;
    Lock hold(storeMutex());
    std::shared_ptr<Key> key;
    if (LONG error = resolve(handle, key)) return error;
    // Creates the key if it is missing. The stored size comes from the text, not the caller's
    // length: "abc" is kept as 4 bytes with its terminator.
    auto target = walk(key, subKey ? subKey : "", true);
    storeValue(*target, "", REG_SZ, reinterpret_cast<const BYTE*>(data), static_cast<DWORD>(std::strlen(data) + 1));
    return ERROR_SUCCESS;
}

extern "C" LONG RegSetValueExA(HKEY handle, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataBytes) {
    if (!data && dataBytes) return ERROR_INVALID_PARAMETER;
    Lock hold(storeMutex());
    std::shared_ptr<Key> key;
    if (LONG error = resolve(handle, key)) return error;
    // Stored exactly as counted: no terminator is added to text, and null data with a count of 0
    // makes an empty value.
    storeValue(*key, valueName, type, data, data ? dataBytes : 0);
    return ERROR_SUCCESS;
}

extern "C" LONG RegEnumKeyA(HKEY handle, DWORD index, LPSTR name, DWORD nameChars) {
    if (!name) return ERROR_INVALID_PARAMETER;
    Lock hold(storeMutex());
    std::shared_ptr<Key> key;
    if (LONG error = resolve(handle, key)) return error;
    // The index is a position in the current children, so adding or deleting subkeys between calls
    // can shift it; to empty a key, keep asking for index 0 after each delete.
    if (index >= key->children.size()) return ERROR_NO_MORE_ITEMS;
    auto child = std::next(key->children.begin(), index);
    const std::string& text = child->second->name;
    // The room must include the terminator: a 4-character name needs nameChars of 5, and a shorter
    // buffer is left unwritten.
    if (nameChars < text.size() + 1) return ERROR_MORE_DATA;
    std::memcpy(name, text.c_str(), text.size() + 1);
    return ERROR_SUCCESS;
}

extern "C" LONG RegEnumValueA(HKEY handle, DWORD index, LPSTR name, DWORD* nameChars, DWORD*, DWORD* type, BYTE* data,
                              DWORD* dataBytes) {
    if (!name || !nameChars) return ERROR_INVALID_PARAMETER;
    Lock hold(storeMutex());
    std::shared_ptr<Key> key;
    if (LONG error = resolve(handle, key)) return error;
    if (index >= key->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& value = std::next(key->values.begin(), index)->second;
    // The count goes in with the terminator and comes out without it: a 4-character name needs 5
    // and reports 4, also when it does not fit.
    if (*nameChars < value.name.size() + 1) {
        *nameChars = static_cast<DWORD>(value.name.size());
        return ERROR_MORE_DATA;
    }
    std::memcpy(name, value.name.c_str(), value.name.size() + 1);
    *nameChars = static_cast<DWORD>(value.name.size());
    // The name is already written here, so ERROR_MORE_DATA can also mean that only the data was
    // too long.
    return copyData(value, type, data, dataBytes);
}

extern "C" LONG RegQueryInfoKeyA(HKEY handle, LPSTR keyClass, DWORD* keyClassChars, DWORD*, DWORD* subKeys,
                                 DWORD* maxSubKeyChars, DWORD* maxClassChars, DWORD* values, DWORD* maxValueNameChars,
                                 DWORD* maxValueBytes, DWORD* securityDescriptorBytes, FILETIME* lastWriteTime) {
    Lock hold(storeMutex());
    std::shared_ptr<Key> key;
    if (LONG error = resolve(handle, key)) return error;
    // Keys carry no class text, security or times here.
    if (keyClass && keyClassChars && *keyClassChars) keyClass[0] = 0;
    if (keyClassChars) *keyClassChars = 0;
    if (maxClassChars) *maxClassChars = 0;
    if (securityDescriptorBytes) *securityDescriptorBytes = 0;
    if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
    // Name lengths leave out the terminator, so a caller sizing a name buffer must add 1; value
    // sizes count the bytes as stored.
    DWORD longestKey = 0, longestName = 0, largest = 0;
    for (const auto& [folded, child] : key->children) longestKey = std::max<DWORD>(longestKey, child->name.size());
    for (const auto& [folded, value] : key->values) {
        longestName = std::max<DWORD>(longestName, value.name.size());
        largest = std::max<DWORD>(largest, value.data.size());
    }
    if (subKeys) *subKeys = static_cast<DWORD>(key->children.size());
    if (maxSubKeyChars) *maxSubKeyChars = longestKey;
    if (values) *values = static_cast<DWORD>(key->values.size());
    if (maxValueNameChars) *maxValueNameChars = longestName;
    if (maxValueBytes) *maxValueBytes = largest;
    return ERROR_SUCCESS;
}

long registryOpenKeys() {
    Lock hold(storeMutex());
    return openHandleCount();
}

void registryReset() {
    Lock hold(storeMutex());
    resetStore();
}
