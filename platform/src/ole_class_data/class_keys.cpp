// Reading a class's keys under HKEY_CLASSES_ROOT\CLSID\{...}.
#include "class_keys.h"
#include <vector>
#include "platform/class_ids.h"
#include "platform/code_page.h"
#include "platform/registry.h"

namespace oleclass {

// Builds a class's registry path from its CLSID and reads default values in two steps, one call
// for the size and one for the content. classRegistered and defaultValue look below
// HKEY_CLASSES_ROOT, and widen turns ANSI text into 16-bit text.
std::string classKeyPath(REFCLSID clsid) {
    char16_t text[GUID_STRING_CHARS];
    StringFromGUID2(clsid, text, GUID_STRING_CHARS);
    std::string path = "CLSID\\";
    // The braced string is ASCII, so narrowing each unit loses nothing.
    for (char16_t c : std::u16string_view(text)) path += char(c);
    return path;
}

bool classRegistered(REFCLSID clsid) {
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_CLASSES_ROOT, classKeyPath(clsid).c_str(), &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::optional<std::string> defaultValue(const std::string& path) {
    LONG size = 0;
    if (RegQueryValueA(HKEY_CLASSES_ROOT, path.c_str(), nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    // One byte beyond the stored size leaves room for a terminator, needed when the value was
    // stored without one: 3 bytes abc are ended at index 3.
    std::vector<char> bytes(size_t(size) + 1);
    LONG got = size;
    if (RegQueryValueA(HKEY_CLASSES_ROOT, path.c_str(), bytes.data(), &got) != ERROR_SUCCESS) return std::nullopt;
    bytes[std::min<size_t>(size_t(got), size_t(size))] = 0;
    return std::string(bytes.data());
}

std::u16string widen(const std::string& text) {
    if (text.empty()) return {};
    int units = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::u16string out(size_t(units > 0 ? units : 0), u'\0');
    if (units > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), out.data(), units);
    return out;
}

}  // namespace oleclass
