// Reading a class's keys under HKEY_CLASSES_ROOT\CLSID\{...}.
#pragma once
#include <optional>
#include <string>
#include "platform/guid.h"

namespace oleclass {

// "CLSID\{...}" with the class's braced string.
std::string classKeyPath(REFCLSID clsid);
bool classRegistered(REFCLSID clsid);
// The default value of the key at the path below HKEY_CLASSES_ROOT (terminated at its length);
// nothing when the key or its default value is missing.
std::optional<std::string> defaultValue(const std::string& path);
// ANSI text of the registry as 16-bit text.
std::u16string widen(const std::string& text);

}  // namespace oleclass
