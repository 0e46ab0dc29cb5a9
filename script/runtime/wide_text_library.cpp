// 16-bit text routines that need no character-set conversion.
#include "runtime/wide_text_library.h"

#include <atomic>

#include "platform/system_info.h"
#include "platform/wide_text.h"

namespace vkscript {

// The "C" locale's punctuation: printable, not a blank, letter or digit.
bool isPlainPunctuation(char16_t c) { return c > 32 && c < 127 && !isPlainDigit(c) && plainUpper(c) == plainLower(c); }

char16_t* wideStrCopy(char16_t* dst, const char16_t* src) { return wcscpy(dst, src); }

// Copies exactly n cells: a 0 in src does not stop it, and no terminator is added.
char16_t* wideStrCopyN(char16_t* dst, const char16_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
    return dst;
}

size_t wideStrLen(const char16_t* s) { return wcslen(s); }
size_t wideStrBytes(const char16_t* s) { return 2 * wcslen(s); }
void wideStrAppend(char16_t* dst, const char16_t* src) { wcscat(dst, src); }

const char16_t* wideStrChr(const char16_t* s, char16_t c, size_t* index) {
    size_t i = 0;
    for (; s[i]; ++i) {
        // The loop ends before a terminator is compared, so searching for 0 gives null with the
        // length in *index.
        if (s[i] == c) {
            *index = i;
            return s + i;
        }
    }
    *index = i;
    return nullptr;
}

void wideFill(char16_t* dst, char16_t c, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = c;
}

char16_t* bytesToWide(char16_t* dst, const char* src) {
    size_t i = 0;
    // The terminator is copied too. Going through uint8_t keeps byte 0xE9 as 0x00E9 where a signed
    // char would extend it to 0xFFE9.
    do dst[i] = char16_t(uint8_t(src[i]));
    while (src[i++]);
    return dst;
}

char16_t* bytesToWideN(char16_t* dst, const char* src, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        dst[i] = char16_t(uint8_t(src[i]));
        // With no 0 among the first n bytes, dst is left without a terminator.
        if (!src[i]) break;
    }
    return dst;
}

void wideAppendBytes(char16_t* dst, const char* src) { bytesToWide(dst + wcslen(dst), src); }

int wideCompareAscii(const char16_t* a, const char16_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Tested before equality, so two equal cells of 127 or above still give 1. A 0 in both
        // texts does not end the loop.
        if (!isPlainCharacter(a[i]) || !isPlainCharacter(b[i])) return 1;
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

int wideCompareBytesNoCase(const char16_t* a, const char* b) {
    for (size_t i = 0;; ++i) {
        if (!isPlainCharacter(a[i])) return 1;
        char16_t x = plainLower(a[i]), y = plainLower(char16_t(uint8_t(b[i])));
        // A text that ends first differs here, its 0 against a nonzero cell, so neither is read
        // past its end.
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

namespace {
// -1 until the platform has been asked. Racing first calls ask twice and agree.
std::atomic<int> doubleByteAnswer{-1};
}  // namespace

int isDoubleByteSystem() {
    // Relaxed order is enough: the answer is a lone int that guards no other data.
    int answer = doubleByteAnswer.load(std::memory_order_relaxed);
    if (answer < 0) {
        answer = GetSystemMetrics(SM_DBCSENABLED) ? 1 : 0;
        doubleByteAnswer.store(answer, std::memory_order_relaxed);
    }
    return answer;
}

void forgetDoubleByteSystem() { doubleByteAnswer.store(-1, std::memory_order_relaxed); }

}  // namespace vkscript
