// The host's two setting classes: a Y/N switch and a string, each the default value of a subkey
// named after the setting under HKEY_LOCAL_MACHINE "SOFTWARE\Veskor\Ombrix", read once.
#pragma once
#include "oletoolkit/omx_string.h"
#include "oletoolkit/string_buffer.h"

class OMX_API COmxBoolSetting {
public:
    // A stored "Y" or "N" (any case) wins; anything else is replaced by the default.
    COmxBoolSetting(const char* name, BOOL defaultValue);
    // Stores the value as "Y" or "N".
    LONG Write();

    BOOL value;
    COmxStringBuffer name;
};

class OMX_API COmxRegistryString {
public:
    // The stored text wins; nothing is written back.
    COmxRegistryString(const char* name, const char* defaultValue);

    const char* Text() const { return value.Ansi(); }

    COmxString value;
    COmxStringBuffer name;
};
