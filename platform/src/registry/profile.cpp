// The profile's integer entries, read from the registry store's PROFILE\<section> keys.
#include <cstdlib>
#include "registry_tree.h"

extern "C" UINT GetProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue) {
    if (!section || !key) return static_cast<UINT>(defaultValue);
    std::string text;
    if (!vkregistry::readValueText(vkregistry::Root::profile, section, key, text))
        return static_cast<UINT>(defaultValue);
    // Leading blanks, a sign and decimal digits; anything else ends the number (none: 0).
    return static_cast<UINT>(std::strtol(text.c_str(), nullptr, 10));
}
