// Conversions between the numeric cell types: rounding to even, range errors, Currency scaling.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "runtime/conversions.h"
#include "runtime/currency.h"
#include "runtime/number_rounding.h"
#include "case_names.h"

namespace vkscript {
namespace {

// Builds an unflagged Double cell. Tests that need a Date, or a Variant, change the type word
// afterwards.
Value doubleCell(double d) {
    Value v;
    setDouble(v, d);
    return v;
}

// The error is 0 for a conversion that must succeed. In a row with a nonzero error, expected is
// never read and is just filled with 0.
struct ToWholeCase {
    double input;
    ValueType target;
    int error;
    int32_t expected;
};

class DoubleToWhole : public ::testing::TestWithParam<ToWholeCase> {};

// The conversion works in place, so the same cell is source and result. The error is checked with
// ASSERT because the payload has no meaning for the target type unless the conversion succeeded.
TEST_P(DoubleToWhole, RoundsHalfToEvenOrRefuses) {
    const ToWholeCase& c = GetParam();
    Value v = doubleCell(c.input);
    ASSERT_EQ(convertNumber(&v, c.target), c.error);
    if (c.error) {
        EXPECT_EQ(v.type, uint16_t(ValueType::Double)) << "a failed conversion leaves the cell";
        return;
    }
    EXPECT_EQ(v.type, uint16_t(c.target));
    // The member must match the target: an Integer result is read as 16 bits, a Long as 32.
    EXPECT_EQ(c.target == ValueType::Integer ? v.payload.integer : v.payload.longValue, c.expected);
}

// The range check applies to the rounded value, not to the input. 32767.4 rounds to 32767 and
// fits, while the tie 32767.5 goes to the even 32768 and is refused with 6. At the lower end the
// tie -32768.5 goes to the even -32768 and fits, but -32768.6 becomes -32769 and fails.
INSTANTIATE_TEST_SUITE_P(
    Table, DoubleToWhole,
    ::testing::Values(
        ToWholeCase{2.5, ValueType::Integer, 0, 2}, ToWholeCase{3.5, ValueType::Integer, 0, 4},
        ToWholeCase{-2.5, ValueType::Integer, 0, -2}, ToWholeCase{-3.5, ValueType::Long, 0, -4},
        ToWholeCase{2.4999, ValueType::Long, 0, 2}, ToWholeCase{-0.6, ValueType::Long, 0, -1},
        ToWholeCase{32767.4, ValueType::Integer, 0, 32767}, ToWholeCase{32767.5, ValueType::Integer, 6, 0},
        ToWholeCase{-32768.5, ValueType::Integer, 0, -32768}, ToWholeCase{-32768.6, ValueType::Integer, 6, 0},
        ToWholeCase{2147483647.4, ValueType::Long, 0, 2147483647}, ToWholeCase{2147483647.6, ValueType::Long, 6, 0},
        ToWholeCase{-2147483648.5, ValueType::Long, 0, INT32_MIN}, ToWholeCase{1e10, ValueType::Long, 6, 0},
        ToWholeCase{NAN, ValueType::Long, 6, 0}),
    [](const ::testing::TestParamInfo<ToWholeCase>& info) {
        // Googletest needs a unique name for each case, so the index is passed along with the
        // input.
        return case_names::numbered(info.param.input, info.index);
    });

TEST(CoerceValue, EmptyBecomesZeroOfTheTargetHeldInAVariant) {
    for (ValueType target : {ValueType::Integer, ValueType::Long, ValueType::Single, ValueType::Double,
                             ValueType::Currency, ValueType::Date}) {
        Value v;
        setEmpty(v);
        // Junk goes into the payload first, so the zero checked below must have been written by
        // the conversion.
        v.payload.words[0] = 0xDEAD;
        ASSERT_EQ(convertNumber(&v, target), 0);
        EXPECT_EQ(v.type, uint16_t(target) | InVariant);
        // One check on the whole payload serves every target here, because zero is all clear bits
        // in the integer and the floating-point forms alike.
        EXPECT_EQ(v.payload.bits, 0u);
    }
}

TEST(CoerceValue, NullStringObjectsAndBadTargetsAreRefused) {
    Value v;
    v.payload.bits = 0;
    v.type = uint16_t(ValueType::Null);
    EXPECT_EQ(convertNumber(&v, ValueType::Long), 94);
    for (ValueType t : {ValueType::String, ValueType::Object, ValueType::Error, ValueType::ScriptObject}) {
        v.type = uint16_t(t);
        EXPECT_EQ(convertNumber(&v, ValueType::Double), 13) << int(t);
    }
    // The source is now a valid number, so the next two refusals come from the target type alone.
    setInteger(v, 3);
    EXPECT_EQ(convertNumber(&v, ValueType::String), 13);
    EXPECT_EQ(convertNumber(&v, ValueType::Null), 13);
    // The payload still holds a plain 3 and no pointer. The flag must be refused from the type
    // word before anything tries to follow it.
    v.type = uint16_t(ValueType::Integer) | ByRef;
    EXPECT_EQ(convertNumber(&v, ValueType::Long), 13) << "a type word with other flags";
}

TEST(CoerceValue, WidensAndNarrowsBetweenTypes) {
    Value v;
    setInteger(v, -7, InVariant);
    ASSERT_EQ(convertNumber(&v, ValueType::Currency), 0);
    EXPECT_EQ(v.type, uint16_t(ValueType::Currency)) << "InVariant is dropped";
    // Currency is an integer count of ten-thousandths, so -7 is stored as -70000. The same cell
    // then goes on to Single, which has to divide the scale out again.
    EXPECT_EQ(v.payload.currency, -70000);
    ASSERT_EQ(convertNumber(&v, ValueType::Single), 0);
    EXPECT_EQ(v.payload.single, -7.0f);
    setBoolean(v, true);
    ASSERT_EQ(convertNumber(&v, ValueType::Double), 0);
    // True is stored as -1, and that is the number it widens to.
    EXPECT_EQ(v.payload.dbl, -1.0);
    v = doubleCell(1e300);
    EXPECT_EQ(convertNumber(&v, ValueType::Single), 6);
    // Too small for a Single is not an error, unlike the 1e300 above, which is too large.
    v = doubleCell(1e-300);
    ASSERT_EQ(convertNumber(&v, ValueType::Single), 0) << "underflow becomes zero";
    EXPECT_EQ(v.payload.single, 0.0f);
    // The largest Single itself must pass, so the limit is inclusive.
    v = doubleCell(double(FLT_MAX));
    EXPECT_EQ(convertNumber(&v, ValueType::Single), 0);
    v = doubleCell(12.75);
    ASSERT_EQ(convertNumber(&v, ValueType::Date), 0);
    EXPECT_EQ(v.type, uint16_t(ValueType::Date));
    EXPECT_EQ(v.payload.dbl, 12.75);
}

TEST(CoerceValue, CurrencyKeepsEveryDigitAndRoundsOnTheWayToWholes) {
    Value v;
    v.payload.currency = 922337203685477580;  // beyond the precision of a Double
    v.type = uint16_t(ValueType::Currency) | InVariant;
    // Doubles near 9.2e17 lie 128 apart, so a detour through Double would change this amount even
    // though source and target types are the same.
    ASSERT_EQ(convertNumber(&v, ValueType::Currency), 0);
    EXPECT_EQ(v.payload.currency, 922337203685477580);
    v.payload.currency = 25000;  // 2.5
    v.type = uint16_t(ValueType::Currency);
    ASSERT_EQ(convertNumber(&v, ValueType::Integer), 0);
    // 2.5 is a tie and goes to the even 2.
    EXPECT_EQ(v.payload.integer, 2);
}

// The expected amount is in ten-thousandths, and it is ignored when an error is expected.
struct CurrencyCase {
    double input;
    int error;
    int64_t expected;
};

class DoubleToCurrency : public ::testing::TestWithParam<CurrencyCase> {};

TEST_P(DoubleToCurrency, ScalesExactlyAndRoundsTheFifthDigitUp) {
    // Starting at -1 shows that the call really stores a result in the row that expects 0.
    int64_t amount = -1;
    ASSERT_EQ(doubleToCurrency(GetParam().input, &amount), GetParam().error);
    if (!GetParam().error) {
        EXPECT_EQ(amount, GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DoubleToCurrency,
                         ::testing::Values(CurrencyCase{4000000.0, 0, 40000000000}, CurrencyCase{0.00005, 0, 1},
                                           CurrencyCase{0.00004, 0, 0}, CurrencyCase{-1.23456, 0, -12346},
                                           CurrencyCase{0.29, 0, 2900},
                                           CurrencyCase{922337203685477.0, 0, 9223372036854770000},
                                           CurrencyCase{1e15, 6, 0}, CurrencyCase{INFINITY, 6, 0},
                                           CurrencyCase{NAN, 6, 0}),
                         [](const ::testing::TestParamInfo<CurrencyCase>& info) {
                             return case_names::numbered(info.param.input, info.index);
                         });

TEST(CurrencyHelpers, AddSubtractDetectOverflowAndLeaveTheAmount) {
    int64_t a = INT64_MAX - 1;
    EXPECT_EQ(currencyAdd(&a, 1), 0);
    EXPECT_EQ(a, INT64_MAX);
    EXPECT_EQ(currencyAdd(&a, 1), 6);
    EXPECT_EQ(a, INT64_MAX);
    int64_t b = INT64_MIN;
    EXPECT_EQ(currencySubtract(&b, 1), 6);
    EXPECT_EQ(b, INT64_MIN);
    EXPECT_EQ(currencyNegate(12345), -12345);
}

// The whole part is cut toward zero to a multiple of 10000 and the remainder keeps the sign, so
// the two always add up to the amount: -15000 gives -10000 and -5000. The 2^32 row has a low word
// of zero, yet its remainder is 7296, so both words must take part in the division.
TEST(CurrencyHelpers, SplitGivesWholeUnitsAndASignedRemainder) {
    struct Case {
        int64_t amount, whole;
        int32_t remainder;
    };
    for (Case c : {Case{15000, 10000, 5000}, Case{-15000, -10000, -5000}, Case{2500, 0, 2500}, Case{-1, 0, -1},
                   Case{INT64_MAX, INT64_MAX - 5807, 5807}, Case{INT64_MIN, INT64_MIN + 5808, -5808},
                   Case{(int64_t(1) << 32), (int64_t(1) << 32) - 7296, 7296}}) {
        CurrencyParts parts = currencySplit(c.amount);
        EXPECT_EQ(parts.whole, c.whole) << c.amount;
        EXPECT_EQ(parts.remainder, c.remainder) << c.amount;
    }
}

// 2.675 is stored slightly below its decimal value, yet it must count as a tie and go to the even
// 2.68. Negative digits round left of the point: 1250 at -2 is 12.5 hundreds and gives 1200, while
// 1251 is no tie and gives 1300. A digit count as large as 400 must return the number unchanged.
TEST(RoundNumber, TiesGoToEvenWithinTheTolerance) {
    struct Case {
        double x;
        int digits;
        double expected;
    };
    for (Case c : {Case{2.5, 0, 2}, Case{3.5, 0, 4}, Case{-2.5, 0, -2}, Case{1.005, 2, 1.0}, Case{1.015, 2, 1.02},
                   Case{2.675, 2, 2.68}, Case{1234.5678, 2, 1234.57}, Case{1250, -2, 1200}, Case{1350, -2, 1400},
                   Case{1251, -2, 1300}, Case{0.0, 3, 0.0}, Case{7.7, 400, 7.7}, Case{-0.45, 1, -0.4}}) {
        EXPECT_DOUBLE_EQ(roundNumber(c.x, c.digits), c.expected) << c.x << " to " << c.digits;
    }
    EXPECT_DOUBLE_EQ(roundNumberAwayFromZero(2.5, 0), 3.0);
    // 0.125 is exact in binary, so this is a true tie: 12.5 hundredths go to 13, where rounding to
    // even would give 12.
    EXPECT_DOUBLE_EQ(roundNumberAwayFromZero(-0.125, 2), -0.13);
}

}  // namespace
}  // namespace vkscript
