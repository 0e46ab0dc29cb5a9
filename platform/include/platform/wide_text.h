// 16-bit text functions on char16_t (never wchar_t, which is 32 bits here). The names are the
// familiar ones, as overloads on char16_t.
#pragma once
#include "platform/export.h"
#include <string>
#include <string_view>
#include "platform/types.h"

VKPLATFORM_API size_t wcslen(const char16_t* s);
VKPLATFORM_API char16_t* wcscpy(char16_t* dst, const char16_t* src);
VKPLATFORM_API char16_t* wcsncpy(char16_t* dst, const char16_t* src, size_t n);
VKPLATFORM_API char16_t* wcscat(char16_t* dst, const char16_t* src);
VKPLATFORM_API int wcscmp(const char16_t* a, const char16_t* b);
VKPLATFORM_API int wcsncmp(const char16_t* a, const char16_t* b, size_t n);
VKPLATFORM_API const char16_t* wcschr(const char16_t* s, char16_t c);
VKPLATFORM_API char16_t* wcschr(char16_t* s, char16_t c);
VKPLATFORM_API const char16_t* wcsrchr(const char16_t* s, char16_t c);
VKPLATFORM_API char16_t* wcsrchr(char16_t* s, char16_t c);

extern "C" {
VKPLATFORM_API int lstrlenW(LPCWSTR s);
VKPLATFORM_API int lstrcmpW(LPCWSTR a, LPCWSTR b);
// Compares ignoring case, by the upper-case forms of the basic plane.
VKPLATFORM_API int lstrcmpiW(LPCWSTR a, LPCWSTR b);
// Copies at most n-1 characters and always terminates; returns dst.
VKPLATFORM_API LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int n);
VKPLATFORM_API LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src);
}

VKPLATFORM_API char16_t toUpper16(char16_t c);
VKPLATFORM_API char16_t toLower16(char16_t c);

// UTF-8 <-> UTF-16 for the platform's own use (paths, names). Malformed input (a bad UTF-8
// sequence, a lone surrogate) becomes U+FFFD and sets *malformed when it is given.
VKPLATFORM_API std::u16string utf8ToUtf16(std::string_view s, bool* malformed = nullptr);
VKPLATFORM_API std::string utf16ToUtf8(std::u16string_view s, bool* malformed = nullptr);
