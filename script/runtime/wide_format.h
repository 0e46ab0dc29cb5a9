// A printf-style formatter writing 16-bit text from a list of typed inserts. The format may come
// from outside (message texts), so the output is bounded, %n is ordinary text and each
// conversion takes at most the inserts supplied.
#pragma once
#include <cstdint>

namespace vkscript {

struct FormatInsert {
    enum class Kind : uint8_t { Number, Real, Text } kind = Kind::Number;
    int32_t number = 0;
    double real = 0;
    const char16_t* text = nullptr;  // Text: 0-terminated; null writes nothing

    static FormatInsert ofNumber(int32_t n) { return {Kind::Number, n, 0, nullptr}; }
    static FormatInsert ofReal(double d) { return {Kind::Real, 0, d, nullptr}; }
    static FormatInsert ofText(const char16_t* s) { return {Kind::Text, 0, 0, s}; }
};

inline constexpr int WideFormatNothingWritten = 0x8600;

// Writes at most capacity - 1 cells and the terminator into dst. Answers 0, or 0x8600 (dst then
// untouched) when dst or format is null, capacity is 0, or nothing at all was written.
int wideFormat(char16_t* dst, int capacity, const char16_t* format, const FormatInsert* inserts, int insertCount);

}  // namespace vkscript
