// Class identifiers as registry key names, and the registry's class entries the other areas read.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include "platform/class_ids.h"

namespace vkclassid {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case).
std::string braced(REFGUID guid);
// A braced class string in either case; nothing for anything else.
std::optional<GUID> parseBraced(std::u16string_view text);
std::optional<GUID> parseBraced(std::string_view text);
// "CLSID\{...}" followed by "\rest" when given.
std::string classKey(REFCLSID clsid, std::string_view rest = {});
// The class a program id names, from <progId>\CLSID.
std::optional<CLSID> classOfProgId(std::string_view progId);
// The class the extension of a file name maps to (.ext → ProgID → CLSID).
std::optional<CLSID> classOfExtension(std::u16string_view fileName);

}  // namespace vkclassid
