// Small routines on 0-terminated 16-bit text (no header), with the plain-character fast paths.
// Plain characters (below 127) are copied and case-mapped here; the rest of a text goes to the
// host's TextConverter (see text_conversion.h).
#pragma once
#include <cstddef>
#include <cstdint>

namespace vkscript {

inline bool isPlainCharacter(char16_t c) { return c < 127; }
inline bool isPlainDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// A plain character that the "C" locale calls punctuation.
bool isPlainPunctuation(char16_t c);
inline char16_t plainUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 0x20) : c; }
inline char16_t plainLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c; }

char16_t* wideStrCopy(char16_t* dst, const char16_t* src);
char16_t* wideStrCopyN(char16_t* dst, const char16_t* src, size_t n);
size_t wideStrLen(const char16_t* s);
size_t wideStrBytes(const char16_t* s);
void wideStrAppend(char16_t* dst, const char16_t* src);
// First cell equal to c (null when none); *index gets its position, or the length when none.
const char16_t* wideStrChr(const char16_t* s, char16_t c, size_t* index);
void wideFill(char16_t* dst, char16_t c, size_t n);

// Byte text widened cell by cell, without conversion.
char16_t* bytesToWide(char16_t* dst, const char* src);
// At most n bytes, stopping after the terminator.
char16_t* bytesToWideN(char16_t* dst, const char* src, size_t n);
void wideAppendBytes(char16_t* dst, const char* src);

// -1 / 1 at the first difference while both are plain, 1 as soon as either is not, 0 when n
// cells are equal.
int wideCompareAscii(const char16_t* a, const char16_t* b, size_t n);
// Case-insensitive while the 16-bit character is plain; a character that is not plain gives 1.
int wideCompareBytesNoCase(const char16_t* a, const char* b);

// 1 when the platform has double-byte character sets enabled, else 0. Asked once; the answer is
// kept library-wide.
int isDoubleByteSystem();
// Tests: the next isDoubleByteSystem asks the platform again.
void forgetDoubleByteSystem();

}  // namespace vkscript
