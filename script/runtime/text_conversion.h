// 16-bit text routines that reach the host's TextConverter: conversion between character sets,
// case mapping outside the plain characters, byte lengths and converter comparison. Plain
// characters are handled here directly; the converter sees only the rest of a text from its
// first other character on.
#pragma once
#include <cstdint>

#include "vkscript/host_services.h"

namespace vkscript {

// Sets the converter's mode field to 1 for the calls that ask for it, and restores it.
class ConverterModeScope {
public:
    explicit ConverterModeScope(TextConverter* conv) : conv_(conv), saved_(conv->mode) { conv->mode = 1; }
    ~ConverterModeScope() { conv_->mode = saved_; }
    ConverterModeScope(const ConverterModeScope&) = delete;
    ConverterModeScope& operator=(const ConverterModeScope&) = delete;

private:
    TextConverter* conv_;
    int32_t saved_;
};

// Zero-terminated conversions bounded by the target's capacity (bytes for 8-bit targets, cells
// for 16-bit ones, terminator included). Answer the units written before the terminator, or -1.
int32_t hostTextToWideZ(const char* text, char16_t* dst, uint32_t dstCells, TextConverter* conv);
int32_t wideToHostTextZ(const char16_t* text, char* dst, uint32_t dstBytes, TextConverter* conv);
// Converter operation 5 directly (the caller sizes the target for the whole text).
int32_t hostTextToWideRaw(const void* src, void* dst, int32_t fromSet, int32_t toSet, TextConverter* conv);

// Counted conversions: n source characters, stopping at a terminator of the plain prefix. The
// target holds at least n cells (to 16-bit) or textBytes(n, set 0) bytes (to host text).
int32_t hostTextToWide(const char* text, char16_t* dst, uint32_t n, TextConverter* conv);
int32_t wideToHostText(const char16_t* text, char* dst, uint32_t n, TextConverter* conv);
// Converter operation 7 directly.
int32_t convertTextBetweenSets(const void* src, void* dst, int32_t fromSet, int32_t toSet, uint32_t count,
                               TextConverter* conv);

char16_t wideCharUpper(char16_t c, TextConverter* conv);
char16_t wideCharLower(char16_t c, TextConverter* conv);
char16_t* wideUpperInPlace(char16_t* s, TextConverter* conv);
char16_t* wideLowerInPlace(char16_t* s, TextConverter* conv);
// Upper-cases n cells holding several 0-separated texts; cells[n] must be writable (it is made
// zero for the last segment and restored).
char16_t* wideUpperSegments(char16_t* cells, uint32_t n, TextConverter* conv);

// Bytes of a terminated text of the set (terminator excluded).
int32_t textByteLength(const void* text, int32_t set, TextConverter* conv);
// 0 when the two texts are equal for the converter (ignoring case).
int32_t textConverterCompare(const char16_t* a, const char16_t* b, TextConverter* conv);

}  // namespace vkscript
