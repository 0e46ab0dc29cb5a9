// Operators across type pairs: promotion and the Variant retry, Null propagation, strings,
// comparison codes, logical forms and the unary operators.
#include <cfloat>
#include <cmath>

#include "runtime/object_head.h"
#include "value_fixture.h"

namespace vkscript::testing {
namespace {

// Drives a binary operator as a two-cell operand stack: left in cells[0], right in cells[1],
// answer back in cells[0]. The members are public because the free function comparison() uses
// apply and result too.
class OperatorTest : public ValueTest {
public:
    // Runs a binary operator; answers the error raised (0 when none). The result is left in
    // result and owned by the test.
    int apply(BinaryOperator op, Value left, Value right) {
        cells[0] = left;
        cells[1] = right;
        int error = raised([&] { op(cells, engine); });
        // The right cell is released after the call whatever the outcome, since an operator may
        // leave a string there. With text + Null, for example, the left string ends up in this
        // cell.
        releaseOperandCell(engine, &cells[1]);
        // This is a plain copy that does not release the earlier result. A test that got a string
        // must release it, or hand it on, before the next apply, which is why such calls stand
        // between the string cases below.
        result = cells[0];
        if (error) releaseOperandCell(engine, &cells[0]);
        return error;
    }
    // Use this only when the result is a String, since it reads the payload as a string pointer
    // without checking the type.
    std::u16string resultText() { return textOf(result.payload.string); }

    void TearDown() override {
        // The last result goes first, because releasing it needs the engine from the base fixture.
        releaseOperandCell(engine, &result);
        ValueTest::TearDown();
    }
    Value cells[2];

public:
    // Zero-initialized so that TearDown has a defined cell to release even in tests that never
    // call apply.
    Value result{};
};

// When a result does not fit, the generic operators compute it again in a wider type: 30000 +
// 30000 exceeds 32767 and becomes a Long, and INT32_MAX + 1 becomes a Double.
TEST_F(OperatorTest, VariantIntegerOverflowIsRedoneWider) {
    ASSERT_EQ(apply(addValues, integerCell(30000, InVariant), integerCell(30000, InVariant)), 0);
    EXPECT_EQ(result.type, uint16_t(ValueType::Long) | InVariant);
    EXPECT_EQ(result.payload.longValue, 60000);
    ASSERT_EQ(apply(multiplyValues, integerCell(300, InVariant), integerCell(300)), 0);
    EXPECT_EQ(result.payload.longValue, 90000);
    ASSERT_EQ(apply(addValues, longCell(INT32_MAX, InVariant), integerCell(1, InVariant)), 0);
    EXPECT_EQ(result.type, uint16_t(ValueType::Double) | InVariant);
    EXPECT_EQ(result.payload.dbl, 2147483648.0);
    // Neither operand carries InVariant, yet the result is still widened. The retry belongs to the
    // generic routine, not to the flag; the Single entry of arithmeticTable raises 6 instead.
    ASSERT_EQ(apply(multiplyValues, singleCell(3e38f), singleCell(10.0f)), 0);
    EXPECT_EQ(result.type, uint16_t(ValueType::Double) | InVariant);
    // 3e38f is only the nearest Single to 3e38, so the product is off by up to about 2e32 and
    // cannot be compared exactly.
    EXPECT_NEAR(result.payload.dbl, 3e39, 1e33);
}

TEST_F(OperatorTest, TypedRoutinesRaiseOverflowWithoutRetry) {
    // The table is flat: the row picks the operator (0 adds, 2 multiplies, 3 divides) and the
    // column picks the operand type (2 Integer, 3 Long, 4 Single, 5 Double, 6 Currency). The
    // routine trusts that choice, so both operands must already have the column's type.
    const BinaryOperator integerPlus = arithmeticTable[0 * ArithmeticColumns + 2];
    EXPECT_EQ(apply(integerPlus, integerCell(30000), integerCell(30000)), 6);
    // The sum is exactly -32768, the lowest Integer, and must still pass.
    EXPECT_EQ(apply(integerPlus, integerCell(-30000), integerCell(-2768)), 0);
    EXPECT_EQ(result.payload.integer, -32768);
    const BinaryOperator longTimes = arithmeticTable[2 * ArithmeticColumns + 3];
    // The product is 2^31, one more than the largest Long.
    EXPECT_EQ(apply(longTimes, longCell(65536), longCell(32768)), 6);
    const BinaryOperator currencyPlus = arithmeticTable[0 * ArithmeticColumns + 6];
    EXPECT_EQ(apply(currencyPlus, currencyCell(INT64_MAX), currencyCell(1)), 6);
    EXPECT_EQ(apply(addValues, currencyCell(INT64_MAX, InVariant), currencyCell(1, InVariant)), 6)
        << "Currency overflow is not retried";
    // Double has no wider type to retry in, so even Variants raise the overflow.
    EXPECT_EQ(apply(addValues, doubleCell(DBL_MAX, InVariant), doubleCell(DBL_MAX, InVariant)), 6);
    const BinaryOperator singleTimes = arithmeticTable[2 * ArithmeticColumns + 4];
    EXPECT_EQ(apply(singleTimes, singleCell(3e38f), singleCell(2.0f)), 6);
    // Division gives a Double even in the Integer column, so 7 / 2 keeps its fraction.
    const BinaryOperator integerDivided = arithmeticTable[3 * ArithmeticColumns + 2];
    ASSERT_EQ(apply(integerDivided, integerCell(7), integerCell(2)), 0);
    EXPECT_EQ(result.type, uint16_t(ValueType::Double));
    EXPECT_EQ(result.payload.dbl, 3.5);
    EXPECT_EQ(apply(integerDivided, integerCell(7), integerCell(0)), 11);
    const BinaryOperator doubleDivided = arithmeticTable[3 * ArithmeticColumns + 5];
    // Negative zero compares equal to zero and must be caught as a zero divisor too.
    EXPECT_EQ(apply(doubleDivided, doubleCell(1), doubleCell(-0.0)), 11);
}

// Empty acts as the neutral value of its partner: no text beside a string, zero beside a number,
// in the partner's type. Two Empty operands count as Integer zeros.
TEST_F(OperatorTest, EmptyOperands) {
    ASSERT_EQ(apply(addValues, typed(ValueType::Empty), stringCell(u"abc")), 0);
    EXPECT_EQ(resultText(), u"abc");
    EXPECT_EQ(result.type, uint16_t(ValueType::String) | InVariant);
    releaseOperandCell(engine, &result);
    ASSERT_EQ(apply(subtractValues, typed(ValueType::Empty), typed(ValueType::Empty)), 0);
    EXPECT_EQ(result.type, uint16_t(ValueType::Integer) | InVariant);
    EXPECT_EQ(result.payload.integer, 0);
    // Zero over zero gets the same error as any other zero divisor.
    EXPECT_EQ(apply(divideValues, typed(ValueType::Empty), typed(ValueType::Empty)), 11);
    EXPECT_EQ(apply(divideValues, integerCell(5), typed(ValueType::Empty)), 11);
    ASSERT_EQ(apply(subtractValues, typed(ValueType::Empty), doubleCell(2.5)), 0);
    EXPECT_EQ(result.type, uint16_t(ValueType::Double) | InVariant);
    EXPECT_EQ(result.payload.dbl, -2.5);
    ASSERT_EQ(apply(addValues, longCell(4), typed(ValueType::Empty)), 0);
    EXPECT_EQ(result.payload.longValue, 4);
    ASSERT_EQ(apply(multiplyValues, typed(ValueType::Empty, InVariant), currencyCell(30000)), 0);
    EXPECT_EQ(result.type, uint16_t(ValueType::Currency) | InVariant);
    EXPECT_EQ(result.payload.currency, 0);
}

TEST_F(OperatorTest, NullPropagatesThroughArithmetic) {
    for (BinaryOperator op : {addValues, subtractValues, multiplyValues, divideValues}) {
        ASSERT_EQ(apply(op, typed(ValueType::Null), integerCell(3)), 0);
        EXPECT_EQ(valueType(result), ValueType::Null);
        ASSERT_EQ(apply(op, doubleCell(3), typed(ValueType::Null)), 0);
        EXPECT_EQ(valueType(result), ValueType::Null);
        // Null wins over Empty, so it has to be tested before Empty is turned into a zero.
        ASSERT_EQ(apply(op, typed(ValueType::Empty), typed(ValueType::Null)), 0);
        EXPECT_EQ(result.type, uint16_t(ValueType::Null) | InVariant);
    }
    ASSERT_EQ(apply(addValues, stringCell(u"text"), typed(ValueType::Null)), 0);
    EXPECT_EQ(valueType(result), ValueType::Null) << "the string went to the popped cell";
}

// For arithmetic with a number, a string is parsed only if it carries InVariant; the same text in
// a plain String cell raises 13.
TEST_F(OperatorTest, StringsAndNumbersFollowTheVariantRule) {
    EXPECT_EQ(apply(subtractValues, stringCell(u"3"), stringCell(u"1")), 13);
    ASSERT_EQ(apply(subtractValues, stringCell(u"3", InVariant), integerCell(1)), 0);
    EXPECT_EQ(valueType(result), ValueType::Double);
    EXPECT_EQ(result.payload.dbl, 2.0);
    // 1.5 times 2 is 3.0, stored as 30000. The string does not pull the result to Double here, as
    // it does beside an Integer.
    ASSERT_EQ(apply(multiplyValues, currencyCell(15000), stringCell(u"2", InVariant)), 0);
    EXPECT_EQ(valueType(result), ValueType::Currency);
    EXPECT_EQ(result.payload.currency, 30000);
    EXPECT_EQ(apply(multiplyValues, integerCell(2), stringCell(u"x2", InVariant)), 13);
    // Text whose number is too large for a Double counts as a type mismatch, 13, and not as an
    // overflow, 6.
    EXPECT_EQ(apply(addValues, integerCell(2), stringCell(u"1e999", InVariant)), 13);
    EXPECT_EQ(apply(subtractValues, integerCell(2), stringCell(u"4")), 13) << "a plain string is no number";
    ASSERT_EQ(apply(addValues, integerCell(12, InVariant), stringCell(u"ab")), 0);
    EXPECT_EQ(valueType(result), ValueType::String) << "a Variant number and a plain string concatenate";
    EXPECT_EQ(resultText(), u"12ab");
    releaseOperandCell(engine, &result);
    ASSERT_EQ(apply(addValues, stringCell(u"ab"), stringCell(u"cd")), 0);
    EXPECT_EQ(resultText(), u"abcd");
    releaseOperandCell(engine, &result);
    EXPECT_EQ(apply(subtractValues, stringCell(u"ab", InVariant), stringCell(u"cd", InVariant)), 13);
    Value boolean;
    setBoolean(boolean, true, InVariant);
    ASSERT_EQ(apply(addValues, boolean, stringCell(u"!")), 0);
    EXPECT_EQ(resultText(), u"text 54539!") << "True + text concatenates the truth text";
}

// The result type depends on the operator and sometimes on the value. Currency + Long stays
// Currency, but Currency times a Double, or divided by an Integer, gives Double.
TEST_F(OperatorTest, PromotionPicksTheWiderTypeWithDateAndCurrencyRules) {
    Value date = doubleCell(100.5);
    // A Date uses the same payload as a Double, so changing the type word is enough to make one.
    date.type = uint16_t(ValueType::Date);
    ASSERT_EQ(apply(addValues, date, integerCell(1)), 0);
    EXPECT_EQ(valueType(result), ValueType::Date);
    EXPECT_EQ(result.payload.dbl, 101.5);
    // 100.5 + 3000000 lies past the last valid date, so the sum falls back to Double instead of
    // raising an error.
    ASSERT_EQ(apply(addValues, date, doubleCell(3e6)), 0);
    EXPECT_EQ(valueType(result), ValueType::Double) << "beyond the last date";
    ASSERT_EQ(apply(multiplyValues, date, date), 0);
    EXPECT_EQ(valueType(result), ValueType::Double);
    ASSERT_EQ(apply(addValues, currencyCell(10000), longCell(2)), 0);
    EXPECT_EQ(valueType(result), ValueType::Currency);
    EXPECT_EQ(result.payload.currency, 30000);
    ASSERT_EQ(apply(multiplyValues, currencyCell(10000), doubleCell(0.5)), 0);
    EXPECT_EQ(valueType(result), ValueType::Double);
    ASSERT_EQ(apply(divideValues, currencyCell(10000), integerCell(4)), 0);
    EXPECT_EQ(valueType(result), ValueType::Double);
    EXPECT_EQ(result.payload.dbl, 0.25);
    ASSERT_EQ(apply(addValues, integerCell(1), singleCell(0.5f)), 0);
    EXPECT_EQ(valueType(result), ValueType::Single);
    Value truth;
    setBoolean(truth, true);
    // True counts as -1, so the sum is 4, and the type is Integer rather than Boolean.
    ASSERT_EQ(apply(addValues, truth, integerCell(5)), 0);
    EXPECT_EQ(result.type, uint16_t(ValueType::Integer) | InVariant);
    EXPECT_EQ(result.payload.integer, 4);
}

TEST_F(OperatorTest, ObjectsAndContainersAreRefused) {
    Value array = integerCell(1);
    // Only the flag is added and the payload stays a plain 1, so the refusal must come from the
    // type word alone. An operator that masked the flag away would compute 1 + 1.
    array.type |= ArrayFlag;
    EXPECT_EQ(apply(addValues, array, integerCell(1)), 13);
    EXPECT_EQ(apply(concatenate, integerCell(1), array), 13);
    EXPECT_EQ(apply(genericEqualTo, integerCell(1), typed(ValueType::Object)), 13);
    EXPECT_EQ(apply(subtractValues, typed(ValueType::ScriptObject), integerCell(1)), 13);
    EXPECT_EQ(apply(logicalAnd, typed(ValueType::Interface), integerCell(1)), 13);
}

// A string may hold at most 32000 characters: 31999 + 1 is accepted, while 32000 + 1 and 31999 + 2
// raise 14.
TEST_F(OperatorTest, ConcatenationLimitsAndNull) {
    Value big;
    big.payload.bits = 0;
    // With no source text only the length is set. The characters do not matter, as the test checks
    // nothing but the length.
    big.payload.string = newStringFromText(engine, nullptr, 31999);
    big.type = uint16_t(ValueType::String);
    ASSERT_EQ(apply(concatenate, big, stringCell(u"x")), 0);
    EXPECT_EQ(stringLength(result.payload.string), 32000u);
    // Hands the string over to the next call. Without clearing result, both the operand and result
    // would hold the same pointer, and it could be released twice.
    Value full = result;
    result = Value{};
    EXPECT_EQ(apply(concatenate, full, stringCell(u"y")), 14);
    // A new string is needed because the first one was used up as an operand.
    big.payload.string = newStringFromText(engine, nullptr, 31999);
    big.type = uint16_t(ValueType::String);
    EXPECT_EQ(apply(concatenate, big, stringCell(u"yz")), 14);
    ASSERT_EQ(apply(concatenate, typed(ValueType::Null), typed(ValueType::Null)), 0);
    EXPECT_EQ(result.type, uint16_t(ValueType::Null) | InVariant);
    // A single Null acts as empty text in concatenation; only two Nulls give Null. Arithmetic
    // differs, since one Null is enough there.
    ASSERT_EQ(apply(concatenate, typed(ValueType::Null), integerCell(7)), 0);
    EXPECT_EQ(result.type, uint16_t(ValueType::String) | InVariant);
    EXPECT_EQ(resultText(), u"7");
    releaseOperandCell(engine, &result);
    // Numbers below one are written without a leading zero, so 0.5 gives .5 and the amount -5000,
    // which is -0.5, gives -.5.
    ASSERT_EQ(apply(concatenate, doubleCell(0.5), currencyCell(-5000)), 0);
    EXPECT_EQ(resultText(), u".5-.5");
    releaseOperandCell(engine, &result);
    Value nullString = typed(ValueType::String);
    ASSERT_EQ(apply(concatenate, nullString, typed(ValueType::Empty)), 0);
    EXPECT_EQ(stringLength(result.payload.string), 0u) << "a null string pointer is the empty text";
    // The buffer belongs to the test and has one character more than the declared length, so a d
    // in the result would mean the length was ignored.
    char16_t fixed[4] = {u'a', u'b', u'c', u'd'};
    Value fixedCell;
    fixedCell.payload.fixed.chars = fixed;
    fixedCell.payload.fixed.length = 3;
    fixedCell.type = uint16_t(ValueType::String) | FixedString;
    releaseOperandCell(engine, &result);
    ASSERT_EQ(apply(concatenate, fixedCell, stringCell(u"!")), 0);
    EXPECT_EQ(resultText(), u"abc!") << "a fixed-length string reports its own length";
}

// Two plain Integers stay Integer with no flag, while the same numbers as Variants give a Long.
TEST_F(OperatorTest, IntegerDivisionAndModulo) {
    ASSERT_EQ(apply(integerDivide, integerCell(7), integerCell(2)), 0);
    EXPECT_EQ(result.type, uint16_t(ValueType::Integer));
    EXPECT_EQ(result.payload.integer, 3);
    ASSERT_EQ(apply(integerDivide, integerCell(7, InVariant), integerCell(2, InVariant)), 0);
    EXPECT_EQ(valueType(result), ValueType::Long);
    EXPECT_EQ(result.payload.longValue, 3);
    // The remainder takes the sign of the left operand: -7 is -3 * 2 - 1.
    ASSERT_EQ(apply(modulo, integerCell(-7), integerCell(2)), 0);
    EXPECT_EQ(result.payload.integer, -1);
    // Operands are rounded to whole numbers before the division, so this is 8 modulo 3.
    ASSERT_EQ(apply(modulo, doubleCell(7.5), integerCell(3)), 0);
    EXPECT_EQ(result.payload.longValue, 2) << "7.5 rounds to 8";
    EXPECT_EQ(apply(modulo, integerCell(1), integerCell(0)), 11);
    // The quotient would be 32768, one past the largest Integer, and it is not widened.
    EXPECT_EQ(apply(integerDivide, integerCell(-32768), integerCell(-1)), 6);
    EXPECT_EQ(apply(integerDivide, longCell(INT32_MIN), longCell(-1)), 6);
    // The remainder is 0, but C++ leaves INT32_MIN % -1 undefined, so this pair needs a path of
    // its own in the implementation.
    ASSERT_EQ(apply(modulo, longCell(INT32_MIN), longCell(-1)), 0);
    EXPECT_EQ(result.payload.longValue, 0);
    ASSERT_EQ(apply(integerDivide, typed(ValueType::Null), integerCell(1)), 0);
    EXPECT_EQ(result.type, uint16_t(ValueType::Null) | InVariant);
    // Integer division takes a plain string as a number, although subtraction refuses one: 9 by 2
    // gives 4.
    ASSERT_EQ(apply(integerDivide, stringCell(u"9"), integerCell(2)), 0);
    EXPECT_EQ(result.payload.longValue, 4);
}

// Error 177 marks powers with no real result: a negative base with a fractional exponent, or a
// zero base, negative zero included, with a negative exponent.
TEST_F(OperatorTest, Power) {
    EXPECT_EQ(apply(power, doubleCell(-8), doubleCell(1.0 / 3)), 177);
    EXPECT_EQ(apply(power, integerCell(0), integerCell(-1)), 177);
    EXPECT_EQ(apply(power, doubleCell(-0.0), doubleCell(-2)), 177);
    ASSERT_EQ(apply(power, doubleCell(12345), integerCell(0)), 0);
    EXPECT_EQ(result.payload.dbl, 1.0);
    ASSERT_EQ(apply(power, integerCell(-2), integerCell(3)), 0);
    EXPECT_EQ(valueType(result), ValueType::Double);
    EXPECT_EQ(result.payload.dbl, -8.0);
    // Whether the exponent is whole is judged by its value, not its type, so a Double 2.0 works
    // with a negative base.
    ASSERT_EQ(apply(power, doubleCell(-2), doubleCell(2.0)), 0);
    EXPECT_EQ(result.payload.dbl, 4.0);
    // 10^400 is too large for a Double and raises 6, while 10^-400 below quietly becomes 0.
    EXPECT_EQ(apply(power, doubleCell(10), doubleCell(400)), 6);
    ASSERT_EQ(apply(power, doubleCell(10), doubleCell(-400)), 0);
    EXPECT_EQ(result.payload.dbl, 0.0) << "underflow gives 0";
    ASSERT_EQ(apply(power, typed(ValueType::Null), integerCell(2)), 0);
    EXPECT_EQ(valueType(result), ValueType::Null);
}

// Reduces a comparison to one number: 1 for true, 0 for false, 2 for Null. Null is tested first
// because such a result has neither the Boolean type word nor a truth value to read.
int comparison(OperatorTest* t, BinaryOperator op, Value l, Value r) {
    EXPECT_EQ(t->apply(op, l, r), 0);
    if (valueType(t->result) == ValueType::Null) return 2;
    EXPECT_EQ(t->result.type, 0x800B);
    return t->result.payload.boolean ? 1 : 0;
}

TEST_F(OperatorTest, ComparisonsOfNumbersAcrossTypes) {
    EXPECT_EQ(comparison(this, genericLessThan, integerCell(1), doubleCell(1.5)), 1);
    EXPECT_EQ(comparison(this, genericGreaterThan, longCell(70000), integerCell(5)), 1);
    EXPECT_EQ(comparison(this, genericEqualTo, singleCell(0.1f, InVariant), doubleCell(0.1, InVariant)), 1)
        << "the Double is narrowed to Single first";
    // The amount 1000 is 0.1, and the Double 0.1 scales to exactly 1000, so the two are equal as
    // Currency.
    EXPECT_EQ(comparison(this, genericEqualTo, currencyCell(1000), doubleCell(0.1)), 1);
    EXPECT_EQ(comparison(this, genericLessThan, currencyCell(1000), doubleCell(1e300)), 1)
        << "a Double beyond Currency compares as Double";
    EXPECT_EQ(comparison(this, genericNotEqual, integerCell(3), integerCell(3)), 0);
    EXPECT_EQ(comparison(this, genericGreaterOrEqual, integerCell(3), integerCell(3)), 1);
    EXPECT_EQ(comparison(this, genericLessOrEqual, currencyCell(-1), currencyCell(0)), 1);
    EXPECT_EQ(comparison(this, lessThan, currencyCell(-1), currencyCell(INT64_MAX)), 1);
}

// For a string against a number, the flags choose the rule. With both Variant, the string is
// greater whatever its value, so "10" is not less than 99. With only the string Variant they
// compare as numbers, with only the number Variant as texts, and with neither the comparison
// raises 13.
TEST_F(OperatorTest, ComparisonsWithStringsEmptyAndNull) {
    EXPECT_EQ(comparison(this, genericGreaterThan, stringCell(u"10", InVariant), integerCell(9, InVariant)), 1)
        << "a Variant string is greater than a Variant number";
    EXPECT_EQ(comparison(this, genericLessThan, stringCell(u"10", InVariant), integerCell(99, InVariant)), 0);
    EXPECT_EQ(comparison(this, genericGreaterThan, stringCell(u"10", InVariant), integerCell(9)), 1)
        << "compared as numbers";
    EXPECT_EQ(comparison(this, genericGreaterThan, integerCell(9, InVariant), stringCell(u"10")), 1)
        << "compared as texts: 9 after 10";
    EXPECT_EQ(apply(genericEqualTo, integerCell(9), stringCell(u"9")), 13);
    EXPECT_EQ(comparison(this, genericEqualTo, typed(ValueType::Empty, InVariant), typed(ValueType::Empty, InVariant)),
              1);
    // Empty adapts to its partner again: it equals the empty text here and counts as 0 against the
    // number in the next case.
    EXPECT_EQ(comparison(this, genericEqualTo, typed(ValueType::Empty), stringCell(u"")), 1);
    EXPECT_EQ(comparison(this, genericLessThan, typed(ValueType::Empty), integerCell(1)), 1);
    EXPECT_EQ(comparison(this, genericEqualTo, typed(ValueType::Null), integerCell(1)), 2);
    EXPECT_EQ(comparison(this, genericEqualTo, stringCell(u"x"), typed(ValueType::Null)), 2);
    // Null decides the outcome even against Empty.
    EXPECT_EQ(comparison(this, genericEqualTo, typed(ValueType::Empty, InVariant), typed(ValueType::Null, InVariant)),
              2);
    EXPECT_EQ(comparison(this, equalTo, typed(ValueType::Null), integerCell(1)), 2);
    EXPECT_EQ(comparison(this, genericEqualTo, typed(ValueType::String), stringCell(u"")), 1)
        << "a null string pointer is the empty text";
    EXPECT_EQ(comparison(this, genericLessThan, typed(ValueType::String), stringCell(u"a")), 1);
}

TEST_F(OperatorTest, CompareValuesGivesTheCodes) {
    // These cells go straight to compareValues and bypass apply, so nothing releases them. That
    // works because none of them holds a string.
    Value pair[2] = {integerCell(1), integerCell(2)};
    EXPECT_EQ(compareValues(pair, engine), CompareLess);
    pair[0] = doubleCell(2);
    pair[1] = doubleCell(2);
    EXPECT_EQ(compareValues(pair, engine), CompareEqual);
    // The high words are 1 and 0 and settle the order. The low words, 0 and 0xFFFFFFFF, would give
    // the opposite answer on their own.
    pair[0] = currencyCell(int64_t(1) << 32);
    pair[1] = currencyCell((int64_t(1) << 32) - 1);
    EXPECT_EQ(compareValues(pair, engine), CompareGreater) << "high words, then low words unsigned";
    // A type that cannot be compared gives its own code here instead of raising an error.
    pair[0] = typed(ValueType::Error);
    EXPECT_EQ(compareValues(pair, engine), CompareNone);
}

// The head must stay the first member, because isDetachedTest casts a pointer to the head back to
// the whole object.
struct DetachableObject {
    ObjectHead head{};
    bool detached = false;
};

int isDetachedTest(ObjectHead* o) { return reinterpret_cast<DetachableObject*>(o)->detached; }
// Only the fifth slot is filled, so the object comparison must manage without the other
// operations.
const ObjectOperations detachableOperations = {nullptr, nullptr, nullptr, nullptr, isDetachedTest,
                                               nullptr, nullptr, nullptr, nullptr, nullptr};

TEST_F(OperatorTest, ObjectIdentityComparison) {
    DetachableObject a, b;
    a.head.operations = b.head.operations = &detachableOperations;
    auto cell = [](DetachableObject* o) {
        Value v = typed(ValueType::ScriptObject);
        v.payload.object = o ? &o->head : nullptr;
        return v;
    };
    Value pair[2] = {cell(&a), cell(&a)};
    EXPECT_EQ(compareValues(pair, engine), CompareEqual);
    pair[1] = cell(&b);
    // Different objects have no order, so the answer is Unequal rather than Less or Greater.
    EXPECT_EQ(compareValues(pair, engine), CompareUnequal);
    b.detached = true;
    pair[0] = cell(nullptr);
    EXPECT_EQ(compareValues(pair, engine), CompareEqual) << "a detached object counts as none";
    // Empty also counts as no object, and b is still detached, so the two are equal.
    pair[0] = typed(ValueType::Empty);
    EXPECT_EQ(compareValues(pair, engine), CompareEqual);
    // An object against a number is simply unequal; compareValues raises no error for it.
    pair[0] = cell(&a);
    pair[1] = integerCell(1);
    EXPECT_EQ(compareValues(pair, engine), CompareUnequal);
    Value ref = cell(nullptr);
    DetachableObject* target = &a;
    ObjectHead* slot = &target->head;
    // With ByRef the payload holds the address of the slot and not the object itself, so one more
    // step is needed to reach a. The slot must outlive the comparison.
    ref.payload.object = &slot;
    ref.type |= ByRef;
    pair[0] = ref;
    pair[1] = cell(&a);
    EXPECT_EQ(compareValues(pair, engine), CompareEqual) << "through the reference";
}

// Numbers are combined bit by bit: 12 and 10 give 8. logicalImp is (not left) or right, so 0 with
// 0 gives -1, all bits set, and logicalEqv of 5 and 3 inverts their difference 6, giving -7.
TEST_F(OperatorTest, LogicalOperatorsInTheirForms) {
    ASSERT_EQ(apply(logicalAnd, integerCell(12), integerCell(10)), 0);
    EXPECT_EQ(result.type, uint16_t(ValueType::Integer) | InVariant);
    EXPECT_EQ(result.payload.integer, 8);
    ASSERT_EQ(apply(logicalImp, longCell(0), longCell(0)), 0);
    EXPECT_EQ(result.payload.longValue, -1);
    ASSERT_EQ(apply(logicalEqv, integerCell(5), integerCell(3)), 0);
    EXPECT_EQ(result.payload.integer, int16_t(~(5 ^ 3)));
    // A Double operand is first converted to a Long, so this is 6 xor 3, which is 5.
    ASSERT_EQ(apply(logicalXor, doubleCell(6.0), integerCell(3)), 0);
    EXPECT_EQ(valueType(result), ValueType::Long);
    EXPECT_EQ(result.payload.longValue, 5);
    Value t, f;
    setBoolean(t, true);
    setBoolean(f, false);
    struct Case {
        BinaryOperator op;
        Value a, b;
        bool expected;
    };
    // Two Booleans give a Boolean; a Boolean with an Integer, as after this loop, gives an
    // Integer.
    for (const Case& c : {Case{logicalImp, t, f, false}, Case{logicalImp, f, f, true}, Case{logicalEqv, t, t, true},
                          Case{logicalEqv, t, f, false}, Case{logicalXor, t, f, true}, Case{logicalOr, f, f, false},
                          Case{logicalAnd, t, t, true}, Case{logicalAnd, t, f, false}}) {
        ASSERT_EQ(apply(c.op, c.a, c.b), 0);
        EXPECT_EQ(result.type, 0x800B);
        EXPECT_EQ(result.payload.boolean != 0, c.expected);
    }
    // True is -1 with all bits set, so the other operand can add nothing.
    ASSERT_EQ(apply(logicalOr, t, integerCell(2)), 0);
    EXPECT_EQ(valueType(result), ValueType::Integer);
    EXPECT_EQ(result.payload.integer, -1);
}

// A Null operand gives Null unless the other side settles the answer. Or returns a nonzero
// operand, And returns 0 for a zero one. Imp returns a nonzero right operand when the left is
// Null, and -1 for a zero left operand when the right is Null. Xor and Eqv give Null.
TEST_F(OperatorTest, LogicalOperatorsWithNull) {
    struct Case {
        BinaryOperator op;
        bool nullLeft;
        int32_t other;
        bool nullResult;
        int32_t value;
    };
    for (const Case& c :
         {Case{logicalOr, true, -1, false, -1}, Case{logicalOr, true, 0, true, 0}, Case{logicalOr, false, 0, true, 0},
          Case{logicalOr, false, 4, false, 4}, Case{logicalAnd, true, 0, false, 0}, Case{logicalAnd, true, 3, true, 0},
          Case{logicalAnd, false, 3, true, 0}, Case{logicalAnd, false, 0, false, 0}, Case{logicalXor, true, 1, true, 0},
          Case{logicalEqv, false, 1, true, 0}, Case{logicalImp, true, 5, false, 5}, Case{logicalImp, true, 0, true, 0},
          Case{logicalImp, false, 5, true, 0}, Case{logicalImp, false, 0, false, -1}}) {
        Value other = integerCell(int16_t(c.other));
        Value null = typed(ValueType::Null);
        ASSERT_EQ(apply(c.op, c.nullLeft ? null : other, c.nullLeft ? other : null), 0);
        if (c.nullResult) {
            EXPECT_EQ(valueType(result), ValueType::Null) << c.other;
        } else {
            // A known answer comes back as a Long even though the other operand was an Integer.
            EXPECT_EQ(result.type, uint16_t(ValueType::Long) | InVariant) << c.other;
            EXPECT_EQ(result.payload.longValue, c.value);
        }
    }
}

// Unary operators replace their operand in place, so one cell is both input and output.
class UnaryTest : public ValueTest {
protected:
    int run(void (*op)(Value*, Engine*), Value v) {
        // The previous cell is overwritten without a release. A test whose string was refused, and
        // so still sits in the cell, must release it before the next run.
        cell = v;
        int error = raised([&] { op(&cell, engine); });
        return error;
    }
    void TearDown() override {
        releaseOperandCell(engine, &cell);
        ValueTest::TearDown();
    }
    Value cell{};
};

TEST_F(UnaryTest, Negation) {
    // The opposite of -32768 does not fit an Integer. The Variant is widened to Long, while the
    // plain cell below raises 6.
    ASSERT_EQ(run(negateValue, integerCell(-32768, InVariant)), 0);
    EXPECT_EQ(cell.type, uint16_t(ValueType::Long) | InVariant);
    EXPECT_EQ(cell.payload.longValue, 32768);
    EXPECT_EQ(run(negateValue, integerCell(-32768)), 6);
    EXPECT_EQ(run(negateValue, longCell(INT32_MIN)), 6);
    EXPECT_EQ(run(negateValue, currencyCell(INT64_MIN)), 6);
    ASSERT_EQ(run(negateValue, typed(ValueType::Empty)), 0);
    EXPECT_EQ(valueType(cell), ValueType::Long);
    EXPECT_EQ(cell.payload.longValue, 0);
    ASSERT_EQ(run(negateValue, stringCell(u"2.5", InVariant)), 0);
    EXPECT_EQ(cell.type, 0x8005);
    EXPECT_EQ(cell.payload.dbl, -2.5);
    EXPECT_EQ(run(negateValue, stringCell(u"2.5")), 13);
    releaseOperandCell(engine, &cell);
    Value truth;
    setBoolean(truth, true);
    // True is -1, so negating it gives the Integer 1 and not False.
    ASSERT_EQ(run(negateValue, truth), 0);
    EXPECT_EQ(cell.type, uint16_t(ValueType::Integer) | InVariant);
    EXPECT_EQ(cell.payload.integer, 1);
    Value date = doubleCell(5);
    date.type = uint16_t(ValueType::Date);
    ASSERT_EQ(run(negateValue, date), 0);
    EXPECT_EQ(valueType(cell), ValueType::Date);
    // Day -2000000 is no valid date, so the result keeps its number but becomes a Double.
    date.payload.dbl = 2000000;
    ASSERT_EQ(run(negateValue, date), 0);
    EXPECT_EQ(valueType(cell), ValueType::Double) << "before the first date";
    ASSERT_EQ(run(negateValue, typed(ValueType::Null)), 0);
    EXPECT_EQ(valueType(cell), ValueType::Null);
    EXPECT_EQ(run(negateValue, typed(ValueType::Object)), 13);
}

// notValue inverts the bits of a whole number. Empty counts as 0 and gives -1, and 2.5 first
// rounds to the even 2 and gives -3.
TEST_F(UnaryTest, NotAndAbs) {
    ASSERT_EQ(run(notValue, typed(ValueType::Empty, InVariant)), 0);
    EXPECT_EQ(cell.type, uint16_t(ValueType::Long) | InVariant);
    EXPECT_EQ(cell.payload.longValue, -1);
    ASSERT_EQ(run(notValue, doubleCell(2.5)), 0);
    EXPECT_EQ(cell.payload.longValue, ~2);
    ASSERT_EQ(run(notValue, stringCell(u"7", InVariant)), 0);
    EXPECT_EQ(cell.type, 0x8003);
    EXPECT_EQ(cell.payload.longValue, ~7);
    EXPECT_EQ(run(notValue, stringCell(u"7")), 13);
    releaseOperandCell(engine, &cell);
    Value f;
    setBoolean(f, false);
    ASSERT_EQ(run(notValue, f), 0);
    EXPECT_EQ(cell.payload.boolean, -1);
    ASSERT_EQ(run(absoluteValue, integerCell(-5)), 0);
    EXPECT_EQ(cell.payload.integer, 5);
    // absoluteValue accepts a plain string, which negateValue and notValue both refuse with 13.
    ASSERT_EQ(run(absoluteValue, stringCell(u"-1.5")), 0);
    EXPECT_EQ(valueType(cell), ValueType::Double);
    EXPECT_EQ(cell.payload.dbl, 1.5);
    ASSERT_EQ(run(absoluteValue, singleCell(-0.0f)), 0);
    // The comparison is on the raw bits, because -0.0f equals 0.0f and a check by value could not
    // tell whether the sign bit survived.
    EXPECT_EQ(cell.payload.words[0], 0x80000000u) << "negative zero is left as it is";
    ASSERT_EQ(run(absoluteValue, typed(ValueType::Empty)), 0);
    EXPECT_EQ(valueType(cell), ValueType::Long);
    ASSERT_EQ(run(absoluteValue, typed(ValueType::Null)), 0);
    EXPECT_EQ(valueType(cell), ValueType::Null);
}

// Kind 0 rounds down, so -2.7 gives -3; kind 1 cuts toward zero and gives -2; kind 2 keeps the
// signed fraction, so -2.75 gives -0.75.
TEST_F(UnaryTest, TruncationKinds) {
    struct Case {
        double value;
        int kind;
        double expected;
    };
    for (Case c : {Case{2.7, 0, 2}, Case{-2.7, 0, -3}, Case{-2.0, 0, -2}, Case{-2.7, 1, -2}, Case{-2.75, 2, -0.75}}) {
        cell = doubleCell(c.value);
        ASSERT_EQ(raised([&] { truncateValue(&cell, engine, c.kind); }), 0);
        EXPECT_EQ(cell.payload.dbl, c.expected) << c.value << " kind " << c.kind;
    }
    // -2.5 rounds down to -3.0, stored as -30000. Kind 2 on the same amount keeps -0.5, stored as
    // -5000.
    cell = currencyCell(-25000);
    truncateValue(&cell, engine, 0);
    EXPECT_EQ(cell.payload.currency, -30000);
    cell = currencyCell(-25000);
    truncateValue(&cell, engine, 2);
    EXPECT_EQ(cell.payload.currency, -5000);
    // The lowest amount is not a whole number of units, and the next whole unit below it lies
    // outside 64 bits, so rounding down raises 6.
    cell = currencyCell(INT64_MIN);
    EXPECT_EQ(raised([&] { truncateValue(&cell, engine, 0); }), 6);
    cell = singleCell(-1.5f);
    truncateValue(&cell, engine, 0);
    EXPECT_EQ(valueType(cell), ValueType::Single);
    EXPECT_EQ(cell.payload.single, -2.0f);
    // A whole number has no fraction, so kind 2 gives 0.
    cell = integerCell(9);
    truncateValue(&cell, engine, 2);
    EXPECT_EQ(cell.payload.integer, 0);
    cell = stringCell(u"3.25", InVariant);
    truncateValue(&cell, engine, 2);
    EXPECT_EQ(cell.payload.dbl, 0.25);
    // The same text that worked as a Variant string is refused in a plain String cell.
    Value plain = stringCell(u"3.25");
    cell = plain;
    EXPECT_EQ(raised([&] { truncateValue(&cell, engine, 1); }), 13);
}

TEST(IsValueNegative, ByType) {
    Value v;
    setInteger(v, -1);
    EXPECT_EQ(isValueNegative(&v), 1);
    setBoolean(v, true);
    EXPECT_EQ(isValueNegative(&v), 1);
    setLong(v, 0);
    EXPECT_EQ(isValueNegative(&v), 0);
    // A Single fills only part of the payload, so the rest is cleared first.
    v.payload.bits = 0;
    v.payload.single = -0.0f;
    v.type = uint16_t(ValueType::Single);
    // Negative zero has its sign bit set but is not below zero, so testing that bit alone would
    // give the wrong answer.
    EXPECT_EQ(isValueNegative(&v), 0);
    // This value is below the normal Single range but still negative. Flushing it to zero would
    // change the answer.
    v.payload.single = -1e-40f;
    EXPECT_EQ(isValueNegative(&v), 1);
    setDouble(v, -0.5);
    v.type = uint16_t(ValueType::Date);
    EXPECT_EQ(isValueNegative(&v), 1);
    v.payload.currency = -1;
    v.type = uint16_t(ValueType::Currency);
    EXPECT_EQ(isValueNegative(&v), 1);
    // From here on only the type word changes and the payload keeps the -1 of the Currency case,
    // so the differing answers come from the type. For String that payload is no usable pointer
    // and must not be followed.
    v.type = uint16_t(ValueType::Null);
    EXPECT_EQ(isValueNegative(&v), 0);
    v.type = uint16_t(ValueType::Empty);
    EXPECT_EQ(isValueNegative(&v), 1);
    v.type = uint16_t(ValueType::String);
    EXPECT_EQ(isValueNegative(&v), 1);
}

}  // namespace
}  // namespace vkscript::testing
