// 16-bit text functions and UTF-8 conversion.
#include "platform/wide_text.h"
#include <cwctype>

// Supplies the C wide-string functions for 16-bit characters, the lstr calls built on them, case
// mapping, and conversion between UTF-8 and UTF-16. The wcs functions do not test for null; the
// lstr length, comparison and bounded copy calls deal with it themselves, while lstrcpyW passes
// its pointers straight on. Comparisons order by code unit value, not by language rules. The
// converters work on counted views, so zeros inside the text are kept, and they replace malformed
// input with U+FFFD and carry on.
size_t wcslen(const char16_t* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}
char16_t* wcscpy(char16_t* dst, const char16_t* src) {
    char16_t* d = dst;
    // The assignment in the condition copies the terminator too, so dst needs room for it.
    while ((*d++ = *src++)) {
    }
    return dst;
}
char16_t* wcsncpy(char16_t* dst, const char16_t* src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    // Fills the rest with zeros, but when src has n or more characters nothing is left to fill and
    // dst gets no terminator.
    for (; i < n; ++i) dst[i] = 0;
    return dst;
}
char16_t* wcscat(char16_t* dst, const char16_t* src) {
    wcscpy(dst + wcslen(dst), src);
    return dst;
}
int wcscmp(const char16_t* a, const char16_t* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return (*a > *b) - (*a < *b);
}
int wcsncmp(const char16_t* a, const char16_t* b, size_t n) {
    for (; n; --n, ++a, ++b) {
        if (*a != *b) return (*a > *b) - (*a < *b);
        // Stops at a shared terminator so that neither string is read beyond its end.
        if (!*a) return 0;
    }
    return 0;
}
const char16_t* wcschr(const char16_t* s, char16_t c) {
    for (;; ++s) {
        // Tested before the end check, so a search for 0 finds the terminator itself.
        if (*s == c) return s;
        if (!*s) return nullptr;
    }
}
// The cast to const selects the other overload; without it this function would call itself.
char16_t* wcschr(char16_t* s, char16_t c) { return const_cast<char16_t*>(wcschr(static_cast<const char16_t*>(s), c)); }
const char16_t* wcsrchr(const char16_t* s, char16_t c) {
    const char16_t* found = nullptr;
    for (;; ++s) {
        if (*s == c) found = s;
        if (!*s) return found;
    }
}
char16_t* wcsrchr(char16_t* s, char16_t c) {
    return const_cast<char16_t*>(wcsrchr(static_cast<const char16_t*>(s), c));
}

char16_t toUpper16(char16_t c) {
    // ASCII is mapped without the C locale; other characters go through towupper, whose answer
    // depends on it.
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? char16_t(c - 32) : c;
    return static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
}
char16_t toLower16(char16_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
    return static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
}

extern "C" int lstrlenW(LPCWSTR s) { return s ? static_cast<int>(wcslen(s)) : 0; }
extern "C" int lstrcmpW(LPCWSTR a, LPCWSTR b) {
    // Null sorts before any string, and two nulls are equal.
    if (!a || !b) return (a != nullptr) - (b != nullptr);
    return wcscmp(a, b);
}
extern "C" int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
    if (!a || !b) return (a != nullptr) - (b != nullptr);
    for (;; ++a, ++b) {
        char16_t x = toUpper16(*a), y = toUpper16(*b);
        if (x != y) return (x > y) - (x < y);
        if (!x) return 0;
    }
}
extern "C" LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int n) {
    // With no room even for a terminator, dst is returned unchanged.
    if (!dst || n <= 0) return dst;
    int i = 0;
    // A null source yields an empty string. The count n includes the terminator, so n = 4 copies
    // "hel" from "hello".
    if (src)
        for (; i < n - 1 && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}
extern "C" LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src) { return wcscpy(dst, src); }

std::u16string utf8ToUtf16(std::string_view s, bool* malformed) {
    bool bad = false;
    std::u16string out;
    // Enough for the whole result: no sequence yields more UTF-16 units than it has bytes.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            // A continuation byte with no lead before it, or a byte from 0xF8 up, cannot start a
            // sequence.
            out.push_back(0xFFFD);
            bad = true;
            ++i;
            continue;
        }
        // A sequence cut short by the end is one bad byte like any other, so what follows survives.
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= s.size()) {
                ok = false;
                break;
            }
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        // Refuses values written in more bytes than they need, such as C0 80 for 0, as well as
        // surrogates and values past the Unicode range.
        if (!ok || cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            bad = true;
            // Skips only the lead byte, so the bytes after it are examined afresh: E2 82 41 gives
            // two U+FFFD and then "A".
            ++i;
            continue;
        }
        i += extra + 1;
        if (cp >= 0x10000) {
            // Splits the value into a surrogate pair: U+1F600 leaves 0xF600, giving D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    if (malformed) *malformed = bad;
    return out;
}

std::string utf16ToUtf8(std::u16string_view s, bool* malformed) {
    bool bad = false;
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        // The length check comes before the look at the next unit, so a high surrogate at the end
        // falls to the branch for unpaired ones.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            // The low half has been used up, so the loop must not visit it again.
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
            bad = true;
        }
        if (cp < 0x80)
            out.push_back(static_cast<char>(cp));
        else if (cp < 0x800) {
            // Six bits go in each trailing byte: U+00E9 becomes C3 A9.
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    // Written on success too, so the caller need not clear the flag first.
    if (malformed) *malformed = bad;
    return out;
}
