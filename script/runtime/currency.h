// Currency arithmetic on the 64-bit integer that holds the amount times 10000.
#pragma once
#include <cstdint>

namespace vkscript {

inline constexpr int64_t CurrencyScale = 10000;

// Each answers 0, or 6 on signed overflow (the result is then not written).
int currencyAdd(int64_t* amount, int64_t operand);
int currencySubtract(int64_t* amount, int64_t operand);
// Two's complement; the most negative amount stays itself (callers test it when it matters).
int64_t currencyNegate(int64_t amount);

// Whole units (as a Currency amount) and the remainder in ten-thousandths, with the value's sign.
struct CurrencyParts {
    int64_t whole;      // amount - remainder, itself a Currency amount
    int32_t remainder;  // -9999..9999
};
CurrencyParts currencySplit(int64_t amount);

double currencyToDouble(int64_t amount);
// 0, or 6 when the value has no Currency form. Fraction: five digits truncated, rounded half up
// to four.
int doubleToCurrency(double value, int64_t* amount);

}  // namespace vkscript
