// The setting classes: reading and writing the default value of a setting's subkey.
#include "oletoolkit/settings.h"

#include <strings.h>

#include <vector>

#include "platform/registry.h"

namespace {
// Reads each setting from the default value of a subkey under one machine-wide key, falling back
// to the default passed in. Both constructors go through querySetting; the boolean one also writes
// its value back when nothing usable is stored, while the string one never writes.
const char kSettingsKey[] = "SOFTWARE\\Veskor\\Ombrix";

// The subkey of a setting, or "" when it has no name.
LONG querySetting(const char* name, char* data, LONG* bytes) {
    HKEY key = nullptr;
    LONG result = RegOpenKeyA(HKEY_LOCAL_MACHINE, kSettingsKey, &key);
    if (result != ERROR_SUCCESS) return result;
    result = RegQueryValueA(key, name ? name : "", data, bytes);
    RegCloseKey(key);
    return result;
}
}  // namespace

COmxBoolSetting::COmxBoolSetting(const char* name, BOOL defaultValue) : value(defaultValue) {
    if (name) this->name.Copy(name);
    char text[8] = {};
    LONG bytes = sizeof text;
    if (querySetting(this->name.Text(), text, &bytes) == ERROR_SUCCESS) {
        // Guarantees a terminator before the comparison, even if the stored text filled the whole
        // buffer.
        text[sizeof text - 1] = 0;
        if (strcasecmp(text, "N") == 0) {
            value = FALSE;
            return;
        }
        if (strcasecmp(text, "Y") == 0) {
            value = TRUE;
            return;
        }
    }
    // Reached when the query fails or the text is neither Y nor N, in either case of letter; the
    // default is then stored.
    Write();
}

LONG COmxBoolSetting::Write() {
    HKEY key = nullptr;
    LONG result = RegCreateKeyA(HKEY_LOCAL_MACHINE, kSettingsKey, &key);
    if (result != ERROR_SUCCESS) return result;
    const char* text = value ? "Y" : "N";
    RegSetValueA(key, name.Text() ? name.Text() : "", REG_SZ, text, 2);
    return RegCloseKey(key);
}

COmxRegistryString::COmxRegistryString(const char* name, const char* defaultValue) {
    if (name) this->name.Copy(name);
    value.Copy(defaultValue);
    LONG bytes = 0;
    if (querySetting(this->name.Text(), nullptr, &bytes) != ERROR_SUCCESS || bytes <= 0) return;
    // The first query gave the size and the second fills the buffer. The extra zero byte ends text
    // stored without a terminator: 6 bytes get a buffer of 7.
    std::vector<char> text(static_cast<size_t>(bytes) + 1, 0);
    if (querySetting(this->name.Text(), text.data(), &bytes) != ERROR_SUCCESS) return;
    value.Copy(text.data());
}
