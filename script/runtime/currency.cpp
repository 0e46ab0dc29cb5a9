// Currency arithmetic: overflow-checked 64-bit sums, splitting and conversions from and to Double.
#include "runtime/currency.h"
#include "core/error_ids.h"
#include "runtime/math_library.h"

#include <cmath>

namespace vkscript {

int currencyAdd(int64_t* amount, int64_t operand) {
    int64_t sum;
    if (__builtin_add_overflow(*amount, operand, &sum)) return run_error::Overflow;
    *amount = sum;
    return 0;
}

int currencySubtract(int64_t* amount, int64_t operand) {
    int64_t difference;
    if (__builtin_sub_overflow(*amount, operand, &difference)) return run_error::Overflow;
    *amount = difference;
    return 0;
}

int64_t currencyNegate(int64_t amount) { return int64_t(0ULL - uint64_t(amount)); }

CurrencyParts currencySplit(int64_t amount) {
    // The remainder comes from the two 32-bit halves (2^32 mod 10000 = 7296), which keeps the
    // division of the magnitude exact also for the most negative amount.
    uint64_t magnitude = amount < 0 ? 0ULL - uint64_t(amount) : uint64_t(amount);
    uint32_t high = uint32_t(magnitude >> 32), low = uint32_t(magnitude);
    uint32_t rest = uint32_t((uint64_t(high % 10000) * 7296 + low % 10000) % 10000);
    int32_t remainder = amount < 0 ? -int32_t(rest) : int32_t(rest);
    return {amount - remainder, remainder};
}

double currencyToDouble(int64_t amount) { return double(amount) / double(CurrencyScale); }

int doubleToCurrency(double value, int64_t* amount) {
    if (!std::isfinite(value)) return run_error::Overflow;
    double magnitude = std::fabs(value);
    double whole;
    double fraction = mathlib::modf(magnitude, &whole);
    // The whole part times 10000 must fit 63 bits, with room for the rounded fraction.
    constexpr double WholeLimit = 922337203685477.0;
    if (whole > WholeLimit) return run_error::Overflow;
    int64_t result = int64_t(whole) * CurrencyScale;
    int64_t fifths = int64_t(fraction * 100000.0);  // five digits, truncated
    int64_t tenThousandths = fifths / 10 + (fifths % 10 >= 5 ? 1 : 0);
    if (currencyAdd(&result, tenThousandths) != 0) return run_error::Overflow;
    *amount = value < 0 ? -result : result;
    return 0;
}

}  // namespace vkscript
