// Number text both ways: parsing in the locale and plain forms (with &H, &O, &B literals) and the
// default text of numbers. Independent of the process locale; bounded buffers throughout.
#pragma once
#include <cstdint>

#include "runtime/value.h"

namespace vkscript {

// Answers of the parsers.
inline constexpr int NumberParsed = 0;
inline constexpr int NotANumber = -2;
inline constexpr int NumberOutOfRange = -3;
// Nonzero digits that the Double reading rounds to zero; callers may treat it as not a number.
inline constexpr int NumberTooSmall = -4;

// Longest text a parser looks at; longer text is not a number.
inline constexpr int NumberTextLimit = 256;
// Room for the longest default text of a number (sign, 15 digits, leading zeros, exponent).
inline constexpr int NumberTextCapacity = 48;

enum class NumberForm { Locale = 0, Plain = 1 };

struct NumberLocale {
    char16_t decimal = u'.';
    char16_t thousands = u',';  // 0: none
};

// Parses text into cell as the target type (0..7). Target 0 or 1 in the locale form gives a
// Double; target 1 in the plain form the smallest of Integer, Long and Double that holds it.
int parseNumberText(const char16_t* text, int length, Value* cell, int target, NumberForm form, NumberLocale locale);
// The same with the engine's decimal character and thousands separator (locale form).
int parseLocaleNumber(Engine* engine, const char16_t* text, int length, Value* cell, int target, int mode);

// Exact decimal parse of a Currency amount; the plain form refuses a fifth fraction digit.
int currencyTextToValue(const char16_t* text, int length, Value* cell, char16_t decimal, NumberForm form);

// Default text of a numeric, Error or Empty cell into out (NumberTextCapacity cells). Answers the
// length, -2 for a type it does not write, -6 for a non-finite floating value.
int formatNumberText(const Value* cell, char16_t decimal, char16_t* out);

// The engine's decimal character and thousands separator (the locale settings 8 and 9).
NumberLocale numberLocale(Engine* engine);

// Makes the cell a String holding its default text: 0, or -2 for a type without one.
int numberToText(Engine* engine, Value* cell);

}  // namespace vkscript
