// Class identifiers written and read as braced text.
#include <cstdio>
#include <type_traits>
#include "class_keys.h"
#include "platform/code_page.h"
#include "platform/task_memory.h"

namespace vkclassid {
namespace {

// Converts class identifiers between GUID values and their braced text. One parse template serves
// both narrow and wide text, checking the fixed punctuation first and then reading the digits
// field by field through hexField. In the other direction braced does the formatting, and classKey
// and the exported functions build on it. CLSIDFromString also accepts a program id, which it
// passes on to the registry lookup.
int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads `digits` hex digits at `at`; false on anything else.
template <class Text>
bool hexField(const Text& text, size_t at, int digits, uint32_t& out) {
    out = 0;
    for (int i = 0; i < digits; ++i) {
        auto c = text[at + i];
        // Converted through the unsigned type so that a negative char is not sign-extended: byte
        // 0xE9 arrives as 0x00E9, not 0xFFE9.
        int d = hexValue(static_cast<char16_t>(static_cast<std::make_unsigned_t<decltype(c)>>(c)));
        if (d < 0) return false;
        // Each digit moves the earlier ones up by four bits: "1F" gives 1, then 1 * 16 + 15 = 31.
        // Eight digits fill out exactly, so no caller may ask for more.
        out = out << 4 | static_cast<uint32_t>(d);
    }
    return true;
}

// The length is compared first, which keeps the fixed positions in range. It is 32 digits, 4
// hyphens and 2 braces, 38 in all, so text with anything before or after the braces fails.
template <class Text>
std::optional<GUID> parse(const Text& text) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-')
        return std::nullopt;
    GUID guid{};
    uint32_t v;
    if (!hexField(text, 1, 8, v)) return std::nullopt;
    guid.Data1 = v;
    if (!hexField(text, 10, 4, v)) return std::nullopt;
    guid.Data2 = static_cast<uint16_t>(v);
    if (!hexField(text, 15, 4, v)) return std::nullopt;
    guid.Data3 = static_cast<uint16_t>(v);
    // Where each pair of digits starts. The step from 22 to 25 passes over the hyphen at 24.
    const size_t byteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!hexField(text, byteAt[i], 2, v)) return std::nullopt;
        guid.Data4[i] = static_cast<uint8_t>(v);
    }
    return guid;
}

}  // namespace

std::string braced(REFGUID g) {
    // The text takes 38 characters and a terminator, 39 in all.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::optional<GUID> parseBraced(std::u16string_view text) { return parse(text); }
std::optional<GUID> parseBraced(std::string_view text) { return parse(text); }

// The parts are joined by one backslash: a rest of "ProgID" gives "CLSID\{...}\ProgID". Without a
// rest there is no trailing backslash.
std::string classKey(REFCLSID clsid, std::string_view rest) {
    std::string key = "CLSID\\" + braced(clsid);
    if (!rest.empty()) {
        key += "\\";
        key += rest;
    }
    return key;
}

}  // namespace vkclassid

using namespace vkclassid;

extern "C" int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int bufferChars) {
    // A buffer that is too small is left untouched; there is no partial text.
    if (!buffer || bufferChars < GUID_STRING_CHARS) return 0;
    std::string text = braced(guid);
    for (size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<char16_t>(text[i]);
    buffer[text.size()] = 0;
    return GUID_STRING_CHARS;
}

extern "C" HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out) {
    if (!out) return E_INVALIDARG;
    std::string text = braced(clsid);
    *out = taskMemoryCopy(std::u16string(text.begin(), text.end()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

extern "C" HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out) {
    if (!out) return E_INVALIDARG;
    *out = CLSID_NULL;
    // Null text is not an error here: it stands for the null class already stored in *out.
    if (!text) return S_OK;
    std::u16string_view view(text);
    // An opening brace settles the form, so malformed braced text fails here and is not tried as a
    // program id.
    if (!view.empty() && view[0] == u'{') {
        auto guid = parseBraced(view);
        if (!guid) return CO_E_CLASSSTRING;
        *out = *guid;
        return S_OK;
    }
    return CLSIDFromProgID(text, out) == S_OK ? S_OK : CO_E_CLASSSTRING;
}
