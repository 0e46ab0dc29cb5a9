// Character-set conversion and case mapping through the host's TextConverter, with the plain
// characters done here.
#include "runtime/text_conversion.h"

#include <cstring>

#include "runtime/wide_text_library.h"
#include "vkscript/host_services.h"

namespace vkscript {
namespace {

uint32_t byteTextLength(const char* s) { return uint32_t(std::strlen(s)); }

// The converter maps terminated texts, so the character gets a terminator of its own in a two-cell
// buffer. The answer is the first cell after the mapping.
char16_t mapOne(char16_t c, TextConverter* conv, bool upper) {
    char16_t buffer[2] = {c, 0};
    ConverterModeScope mode(conv);
    if (upper)
        conv->upperInPlace(buffer);
    else
        conv->lowerInPlace(buffer);
    return buffer[0];
}

// Plain characters are mapped here up to the first other one; from there on the converter gets the
// whole rest, later plain characters included. In a, b, é, c the first two cells are mapped here
// and the last two by the converter. A wholly plain text leaves the converter and its mode
// untouched.
char16_t* mapInPlace(char16_t* s, TextConverter* conv, bool upper) {
    size_t i = 0;
    for (; s[i]; ++i) {
        if (!isPlainCharacter(s[i])) break;
        s[i] = upper ? plainUpper(s[i]) : plainLower(s[i]);
    }
    if (s[i]) {
        ConverterModeScope mode(conv);
        if (upper)
            conv->upperInPlace(s + i);
        else
            conv->lowerInPlace(s + i);
    }
    return s;
}

}  // namespace

int32_t hostTextToWideZ(const char* text, char16_t* dst, uint32_t dstCells, TextConverter* conv) {
    if (dstCells == 0) return -1;
    uint32_t i = 0;
    // The cast keeps bytes from 128 up out of the plain loop: as signed char they would be
    // negative and pass the test below 127.
    for (; text[i] && uint8_t(text[i]) < 127; ++i) {
        // Keeps one cell for the terminator: with 3 cells "ab" fits, while "abc" fails at i = 2.
        // On failure the cells written so far stay, without a terminator.
        if (i + 1 >= dstCells) return -1;
        dst[i] = char16_t(uint8_t(text[i]));
    }
    if (!text[i]) {
        dst[i] = 0;
        return int32_t(i);
    }
    // The terminator is counted in, so the converter writes it too. The target's room is given in
    // bytes, and at least one cell is left after the loop.
    uint32_t restBytes = byteTextLength(text + i) + 1;
    int32_t written =
        conv->convertBytes(text + i, dst + i, restBytes, 2 * (dstCells - i), charset::hostNative, charset::engine);
    if (written < 2) return -1;
    // written counts bytes, terminator included: 3 plain characters and 6 bytes written give 3 + 3
    // - 1 = 5.
    return int32_t(i) + written / 2 - 1;
}

int32_t wideToHostTextZ(const char16_t* text, char* dst, uint32_t dstBytes, TextConverter* conv) {
    if (dstBytes == 0) return -1;
    uint32_t i = 0;
    for (; text[i] && isPlainCharacter(text[i]); ++i) {
        if (i + 1 >= dstBytes) return -1;
        dst[i] = char(text[i]);
    }
    if (!text[i]) {
        dst[i] = 0;
        return int32_t(i);
    }
    // The source is 16-bit here, so its length with the terminator is doubled into bytes, while
    // the room left in the target is already in bytes.
    uint32_t restBytes = 2 * uint32_t(wideStrLen(text + i) + 1);
    int32_t written =
        conv->convertBytes(text + i, dst + i, restBytes, dstBytes - i, charset::engine, charset::hostNative);
    if (written < 1) return -1;
    return int32_t(i) + written - 1;
}

int32_t hostTextToWideRaw(const void* src, void* dst, int32_t fromSet, int32_t toSet, TextConverter* conv) {
    return conv->convertTerminated(src, dst, fromSet, toSet);
}

int32_t hostTextToWide(const char* text, char16_t* dst, uint32_t n, TextConverter* conv) {
    uint32_t i = 0;
    for (; i < n && uint8_t(text[i]) < 127; ++i) {
        dst[i] = char16_t(uint8_t(text[i]));
        // Tested after the store, so the terminator is copied but not counted in the answer.
        if (!text[i]) return int32_t(i);
    }
    // The count ran out inside the plain prefix: no terminator is written after the n characters.
    if (i == n) return int32_t(n);
    int32_t written = conv->convertCount(text + i, dst + i, n - i, charset::hostNative, charset::engine);
    return written < 0 ? -1 : int32_t(i) + written;
}

int32_t wideToHostText(const char16_t* text, char* dst, uint32_t n, TextConverter* conv) {
    uint32_t i = 0;
    for (; i < n && isPlainCharacter(text[i]); ++i) {
        dst[i] = char(text[i]);
        if (!text[i]) return int32_t(i);
    }
    if (i == n) return int32_t(n);
    int32_t written = conv->convertCount(text + i, dst + i, n - i, charset::engine, charset::hostNative);
    return written < 0 ? -1 : int32_t(i) + written;
}

int32_t convertTextBetweenSets(const void* src, void* dst, int32_t fromSet, int32_t toSet, uint32_t count,
                               TextConverter* conv) {
    return conv->convertCount(src, dst, count, fromSet, toSet);
}

char16_t wideCharUpper(char16_t c, TextConverter* conv) {
    return isPlainCharacter(c) ? plainUpper(c) : mapOne(c, conv, true);
}

char16_t wideCharLower(char16_t c, TextConverter* conv) {
    return isPlainCharacter(c) ? plainLower(c) : mapOne(c, conv, false);
}

char16_t* wideUpperInPlace(char16_t* s, TextConverter* conv) { return mapInPlace(s, conv, true); }
char16_t* wideLowerInPlace(char16_t* s, TextConverter* conv) { return mapInPlace(s, conv, false); }

// Ends one segment at a time with a temporary zero, as the converter stops at a terminator. With n
// = 5 and a, b, 0, c, d the segments are cells 0-1 and 3-4, and cells[5] is zeroed for the second.
char16_t* wideUpperSegments(char16_t* cells, uint32_t n, TextConverter* conv) {
    ConverterModeScope mode(conv);
    uint32_t start = 0;
    while (start < n) {
        uint32_t end = start;
        while (end < n && cells[end]) ++end;
        // Adjacent separators give an empty segment, which needs no converter call.
        if (end > start) {
            char16_t saved = cells[end];
            cells[end] = 0;
            conv->upperInPlace(cells + start);
            cells[end] = saved;
        }
        start = end + 1;
    }
    return cells;
}

int32_t textByteLength(const void* text, int32_t set, TextConverter* conv) {
    if (set == charset::engine) return int32_t(wideStrBytes(static_cast<const char16_t*>(text)));
    ConverterModeScope mode(conv);
    return conv->byteLength(text, set);
}

int32_t textConverterCompare(const char16_t* a, const char16_t* b, TextConverter* conv) {
    ConverterModeScope mode(conv);
    return conv->compareNoCase(a, b);
}

}  // namespace vkscript
