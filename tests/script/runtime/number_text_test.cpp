// Number text both ways: the locale and plain parse forms, radix literals, and default text.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "runtime/number_text.h"
#include "case_names.h"

namespace vkscript {
namespace {

// Runs number text through parseNumberText and values through formatNumberText, mostly from tables
// of cases. parse wraps the first and returns its answer with the filled cell; textOf wraps the
// second and turns a refusal into a marker string, so both outcomes compare as plain text. The
// numeric target picks the type wanted, and the form picks the lenient Locale reading or the
// strict Plain one. The last test joins the two directions by parsing back what was formatted.
struct Parsed {
    int answer;
    Value cell;
};

// The default locale takes a full stop as the decimal character and a comma as separator, as the
// 1,234.5 row below shows.
Parsed parse(const std::u16string& text, int target, NumberForm form, NumberLocale locale = NumberLocale{}) {
    Parsed p;
    setEmpty(p.cell);
    p.answer = parseNumberText(text.data(), int(text.size()), &p.cell, target, form, locale);
    return p;
}

// A refused row carries 0 as its value, which is not compared.
struct DoubleCase {
    std::u16string text;
    int answer;
    double value;
};

class LocaleFormToDouble : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(LocaleFormToDouble, ReadsTheNumberOrAnswersNotANumber) {
    const DoubleCase& c = GetParam();
    Parsed p = parse(c.text, 5, NumberForm::Locale);
    ASSERT_EQ(p.answer, c.answer);
    if (c.answer == NumberParsed) {
        EXPECT_EQ(p.cell.type, uint16_t(ValueType::Double));
        EXPECT_DOUBLE_EQ(p.cell.payload.dbl, c.value);
    }
}

// Separators are dropped wherever they stand, so ",,7" is 7. A percent sign must touch the number:
// "50% " gives 0.5 but "50 %" is refused. D works as an exponent letter like E. Words such as inf
// and nan and hexadecimal floats, which the C library's strtod accepts, must be refused, as must
// digits outside ASCII. 1e400 is too large for a Double and answers -2 here, not the -3 that too
// long a radix literal gets.
INSTANTIATE_TEST_SUITE_P(
    Table, LocaleFormToDouble,
    ::testing::Values(DoubleCase{u"12", 0, 12}, DoubleCase{u"  12", 0, 12}, DoubleCase{u"\t\r\n12  ", 0, 12},
                      DoubleCase{u"-1.5", 0, -1.5}, DoubleCase{u"+.25", 0, 0.25}, DoubleCase{u"3.", 0, 3},
                      DoubleCase{u"1,234.5", 0, 1234.5}, DoubleCase{u",,7", 0, 7}, DoubleCase{u"1e3", 0, 1000},
                      DoubleCase{u"1D-2", 0, 0.01}, DoubleCase{u"2E+2", 0, 200}, DoubleCase{u"12%", 0, 0.12},
                      DoubleCase{u"50% ", 0, 0.5}, DoubleCase{u"50 %", -2, 0}, DoubleCase{u"", -2, 0},
                      DoubleCase{u"   ", -2, 0}, DoubleCase{u".", -2, 0}, DoubleCase{u"1e", -2, 0},
                      DoubleCase{u"1e+", -2, 0}, DoubleCase{u"12abc", -2, 0}, DoubleCase{u"1 2", -2, 0},
                      DoubleCase{u"inf", -2, 0}, DoubleCase{u"nan", -2, 0}, DoubleCase{u"infinity", -2, 0},
                      DoubleCase{u"0x1p3", -2, 0}, DoubleCase{u"1e400", -2, 0}, DoubleCase{u"--1", -2, 0},
                      DoubleCase{u"1%%", -2, 0}, DoubleCase{u"\u0661", -2, 0}),
    [](const ::testing::TestParamInfo<DoubleCase>& info) { return case_names::numbered(info.param.text, info.index); });

TEST(LocaleForm, CommaDecimalWithFullStopSeparators) {
    NumberLocale european{u',', u'.'};
    Parsed p = parse(u"1.234,5", 5, NumberForm::Locale, european);
    ASSERT_EQ(p.answer, NumberParsed);
    EXPECT_DOUBLE_EQ(p.cell.payload.dbl, 1234.5);
    // A separator may repeat but the decimal character may not, so the second comma ends the
    // number early.
    EXPECT_EQ(parse(u"1,5,5", 5, NumberForm::Locale, european).answer, NotANumber);
    NumberLocale blankSeparator{u',', u' '};
    p = parse(u"1 000,25", 5, NumberForm::Locale, blankSeparator);
    ASSERT_EQ(p.answer, NumberParsed);
    EXPECT_DOUBLE_EQ(p.cell.payload.dbl, 1000.25);
    // Separator 0 means there is none, so the full stop is not dropped to give 15.
    NumberLocale noSeparator{u',', 0};
    EXPECT_EQ(parse(u"1.5", 5, NumberForm::Locale, noSeparator).answer, NotANumber)
        << "a full stop is not the decimal character here";
}

TEST(LocaleForm, DoesNotFollowTheProcessLocale) {
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string the returned pointer
    // refers to.
    std::string restore = saved ? saved : "C";
    // Both locales write a decimal comma; the second is tried only when the first is not
    // installed.
    bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    Parsed p = parse(u"2.5", 5, NumberForm::Locale);
    char16_t text[NumberTextCapacity];
    Value v;
    setDouble(v, 2.5);
    int n = formatNumberText(&v, u'.', text);
    // Restored before the first assertion: a failing ASSERT returns from the test and would leave
    // the changed locale to the tests after it.
    std::setlocale(LC_NUMERIC, restore.c_str());
    ASSERT_EQ(p.answer, NumberParsed);
    EXPECT_DOUBLE_EQ(p.cell.payload.dbl, 2.5);
    EXPECT_EQ(std::u16string(text, n), u"2.5");
    // Skipping comes last, so the checks above have run even where no other locale exists.
    if (!switched) GTEST_SKIP() << "no other locale installed; checked under the C locale only";
}

// The Locale form reads the number first and then fits it to the target, so fractions round for
// whole targets and percent works for them too. 40000 is past Integer's 32767 but fits a Long;
// 1e39 is past Single's limit of about 3.4E+38.
TEST(LocaleForm, TargetsGiveTheirTypesWithRangeAnswers) {
    Parsed p = parse(u"2.5", 2, NumberForm::Locale);
    ASSERT_EQ(p.answer, NumberParsed);
    EXPECT_EQ(p.cell.type, uint16_t(ValueType::Integer));
    EXPECT_EQ(p.cell.payload.integer, 2) << "rounded half to even";
    EXPECT_EQ(parse(u"40000", 2, NumberForm::Locale).answer, NumberOutOfRange);
    p = parse(u"40000", 3, NumberForm::Locale);
    ASSERT_EQ(p.answer, NumberParsed);
    EXPECT_EQ(p.cell.payload.longValue, 40000);
    p = parse(u"1.5", 4, NumberForm::Locale);
    EXPECT_EQ(p.cell.type, uint16_t(ValueType::Single));
    EXPECT_EQ(p.cell.payload.single, 1.5f);
    EXPECT_EQ(parse(u"1e39", 4, NumberForm::Locale).answer, NumberOutOfRange);
    p = parse(u"12", 0, NumberForm::Locale);
    EXPECT_EQ(p.cell.type, uint16_t(ValueType::Double)) << "targets 0 and 1 give a Double";
    p = parse(u"50%", 3, NumberForm::Locale);
    ASSERT_EQ(p.answer, NumberParsed);
    EXPECT_EQ(p.cell.type, uint16_t(ValueType::Long));
    EXPECT_EQ(p.cell.payload.longValue, 0) << "0.5 rounds to even";
    p = parse(u"45000.5", 7, NumberForm::Locale);
    ASSERT_EQ(p.answer, NumberParsed);
    EXPECT_EQ(p.cell.type, uint16_t(ValueType::Date));
}

TEST(LocaleForm, RefusesTextBeyondTheWorkBuffer) {
    // 300 ones make about 1.1E+299, which a Double could hold, so the refusal comes from the
    // length and not from the size.
    std::u16string longText(300, u'1');
    EXPECT_EQ(parse(longText, 5, NumberForm::Locale).answer, NotANumber);
    std::u16string padded = std::u16string(200, u' ') + u"5";
    EXPECT_EQ(parse(padded, 5, NumberForm::Locale).answer, NumberParsed) << "skipped blanks do not count";
}

struct RadixCase {
    std::u16string text;
    int answer;
    ValueType type;
    int32_t value;
};

class RadixLiterals : public ::testing::TestWithParam<RadixCase> {};

// Target 1 lets the literal itself decide between Integer and Long.
TEST_P(RadixLiterals, GiveIntegerOrLongPatterns) {
    const RadixCase& c = GetParam();
    Parsed p = parse(c.text, 1, NumberForm::Locale);
    ASSERT_EQ(p.answer, c.answer) << std::string(c.text.begin(), c.text.end());
    // Refused rows hold only filler for type and value, so they stop here.
    if (c.answer != NumberParsed) return;
    EXPECT_EQ(valueType(p.cell), c.type);
    EXPECT_EQ(c.type == ValueType::Integer ? p.cell.payload.integer : p.cell.payload.longValue, c.value);
}

// The value, not the count of digits, sets the width: &H00000000FF is still an Integer. Up to 16
// bits the pattern is read as a signed Integer, so &HFFFF and &O177777 give -1; &H10000 needs 17
// bits and becomes the Long 65536; &HFFFFFFFF fills 32 bits and gives -1; one bit more answers -3.
// Separators are dropped among the digits, so &H1,0 is hexadecimal 10, or 16, but one before or
// inside the prefix spoils the literal.
INSTANTIATE_TEST_SUITE_P(
    Table, RadixLiterals,
    ::testing::Values(RadixCase{u"&HFFFF", 0, ValueType::Integer, -1}, RadixCase{u"&hff", 0, ValueType::Integer, 255},
                      RadixCase{u"&H10000", 0, ValueType::Long, 65536},
                      RadixCase{u"&HFFFFFFFF", 0, ValueType::Long, -1},
                      RadixCase{u"&H00000000FF", 0, ValueType::Integer, 255},
                      RadixCase{u"&H100000000", -3, ValueType::Empty, 0}, RadixCase{u"&O8", -2, ValueType::Empty, 0},
                      RadixCase{u"&O177777", 0, ValueType::Integer, -1},
                      RadixCase{u"&O37777777777", 0, ValueType::Long, -1},
                      RadixCase{u"&B101", 0, ValueType::Integer, 5}, RadixCase{u"&B2", -2, ValueType::Empty, 0},
                      RadixCase{u"&H1,0", 0, ValueType::Integer, 16}, RadixCase{u"&,H10", -2, ValueType::Empty, 0},
                      RadixCase{u",&H10", -2, ValueType::Empty, 0}, RadixCase{u"  &H7F  ", 0, ValueType::Integer, 127},
                      RadixCase{u"&X12", -2, ValueType::Empty, 0}, RadixCase{u"&H1G", -2, ValueType::Empty, 0}),
    [](const ::testing::TestParamInfo<RadixCase>& info) { return case_names::numbered(info.param.text, info.index); });

TEST(RadixLiterals, ConvertToOtherTargets) {
    Parsed p = parse(u"&HFF", 5, NumberForm::Locale);
    ASSERT_EQ(p.answer, NumberParsed);
    EXPECT_EQ(p.cell.type, uint16_t(ValueType::Double));
    EXPECT_EQ(p.cell.payload.dbl, 255.0);
    EXPECT_EQ(parse(u"&H10000", 2, NumberForm::Locale).answer, NumberOutOfRange);
    p = parse(u"&H7FFF", 3, NumberForm::Plain);
    EXPECT_EQ(p.cell.type, uint16_t(ValueType::Long)) << "plain form with target Long reads 32 bits";
    EXPECT_EQ(p.cell.payload.longValue, 32767);
    // With target 1 the same literal is the Integer -1. Reading 32 bits at once keeps the high
    // half zero, so it stays 65535.
    p = parse(u"&HFFFF", 3, NumberForm::Plain);
    EXPECT_EQ(p.cell.payload.longValue, 65535);
}

// Whole numbers go to Integer, then Long, then Double as they grow: 70000 passes 32767, and
// 3000000000 passes 2147483647. An exponent leads to Double even when the value is whole and
// small, as 1E2 shows.
TEST(PlainForm, TargetOneGivesTheSmallestFittingType) {
    struct Case {
        std::u16string text;
        ValueType type;
        double value;
    };
    for (const Case& c : {Case{u"12", ValueType::Integer, 12}, Case{u"-32768", ValueType::Integer, -32768},
                          Case{u"70000", ValueType::Long, 70000}, Case{u"1.5", ValueType::Double, 1.5},
                          Case{u"3000000000", ValueType::Double, 3e9}, Case{u"1E2", ValueType::Double, 100}}) {
        Parsed p = parse(c.text, 1, NumberForm::Plain);
        ASSERT_EQ(p.answer, NumberParsed);
        ASSERT_EQ(valueType(p.cell), c.type);
        // A Double holds each 16-bit and 32-bit whole number exactly, so one comparison serves the
        // three types.
        double got = c.type == ValueType::Integer ? p.cell.payload.integer
                     : c.type == ValueType::Long  ? p.cell.payload.longValue
                                                  : p.cell.payload.dbl;
        EXPECT_EQ(got, c.value);
    }
    EXPECT_EQ(parse(u" 12", 1, NumberForm::Plain).answer, NotANumber) << "nothing is skipped";
    EXPECT_EQ(parse(u"1,000", 1, NumberForm::Plain).answer, NotANumber);
}

// Unlike the Locale form, a fraction is refused here and not rounded. Digits that overflow even 64
// bits must still be reported as out of range, and a target outside the supported ones answers
// NotANumber even for good digits.
TEST(PlainForm, WholeTargetsReadDecimalIntegersOnly) {
    Parsed p = parse(u"-2147483648", 3, NumberForm::Plain);
    ASSERT_EQ(p.answer, NumberParsed);
    EXPECT_EQ(p.cell.payload.longValue, INT32_MIN);
    EXPECT_EQ(parse(u"2147483648", 3, NumberForm::Plain).answer, NumberOutOfRange);
    EXPECT_EQ(parse(u"99999999999999999999", 3, NumberForm::Plain).answer, NumberOutOfRange);
    EXPECT_EQ(parse(u"1.5", 3, NumberForm::Plain).answer, NotANumber);
    EXPECT_EQ(parse(u"32768", 2, NumberForm::Plain).answer, NumberOutOfRange);
    EXPECT_EQ(parse(u"12", 9, NumberForm::Plain).answer, NotANumber);
}

// The amount counts ten-thousandths, so 1.5 is 15000.
struct CurrencyTextCase {
    std::u16string text;
    NumberForm form;
    int answer;
    int64_t amount;
};

class CurrencyText : public ::testing::TestWithParam<CurrencyTextCase> {};

TEST_P(CurrencyText, ReadsExactTenThousandths) {
    const CurrencyTextCase& c = GetParam();
    Parsed p = parse(c.text, 6, c.form);
    ASSERT_EQ(p.answer, c.answer);
    if (c.answer == NumberParsed) {
        EXPECT_EQ(p.cell.type, uint16_t(ValueType::Currency));
        EXPECT_EQ(p.cell.payload.currency, c.amount);
    }
}

// 12345678901234.5678 has 18 digits, more than a Double keeps, so the amount has to be built
// without passing through one. 922337203685477.5807 is the largest amount; one ten-thousandth more
// answers -2, while a whole part that is itself too large answers -3. A fifth decimal is refused
// in the Plain form but rounded in the Locale form: 1.23456 is 12345.6 ten-thousandths and gives
// 12346, and -1.23454 gives -12345.
INSTANTIATE_TEST_SUITE_P(Table, CurrencyText,
                         ::testing::Values(CurrencyTextCase{u"1.5", NumberForm::Plain, 0, 15000},
                                           CurrencyTextCase{u"-0.0001", NumberForm::Plain, 0, -1},
                                           CurrencyTextCase{u"12345678901234.5678", NumberForm::Plain, 0,
                                                            123456789012345678},
                                           CurrencyTextCase{u"922337203685477.5807", NumberForm::Plain, 0, INT64_MAX},
                                           CurrencyTextCase{u"922337203685477.5808", NumberForm::Plain, -2, 0},
                                           CurrencyTextCase{u"9999999999999999", NumberForm::Plain, -3, 0},
                                           CurrencyTextCase{u"1.23456", NumberForm::Plain, -2, 0},
                                           CurrencyTextCase{u"1.23456", NumberForm::Locale, 0, 12346},
                                           CurrencyTextCase{u"-1.23454", NumberForm::Locale, 0, -12345},
                                           CurrencyTextCase{u"1.2.3", NumberForm::Plain, -2, 0},
                                           CurrencyTextCase{u"2E3", NumberForm::Plain, 0, 20000000},
                                           CurrencyTextCase{u"", NumberForm::Plain, -2, 0}),
                         [](const ::testing::TestParamInfo<CurrencyTextCase>& info) {
                             // GoogleTest wants parameter names that are unique and free of
                             // punctuation, so the raw text cannot serve alone; the index goes in
                             // with it.
                             return case_names::numbered(info.param.text, info.index);
                         });

// A negative answer becomes its digit in angle brackets, so -6 reads "<6>"; this works down to -9.
// Otherwise the answer is the length, and the terminating zero must stand just past it, uncounted.
std::u16string textOf(const Value& v, char16_t decimal = u'.') {
    char16_t buffer[NumberTextCapacity];
    int n = formatNumberText(&v, decimal, buffer);
    if (n < 0) return u"<" + std::u16string(1, char16_t(u'0' - n)) + u">";
    EXPECT_EQ(buffer[n], 0);
    return std::u16string(buffer, n);
}

Value doubleValue(double d) {
    Value v;
    setDouble(v, d);
    return v;
}

struct FloatTextCase {
    double value;
    bool single;
    std::u16string text;
};

class FloatText : public ::testing::TestWithParam<FloatTextCase> {};

TEST_P(FloatText, ShowsFifteenOrSevenSignificantDigits) {
    const FloatTextCase& c = GetParam();
    Value v = doubleValue(c.value);
    if (c.single) {
        // A Single fills only part of the payload, so the Double's bits are cleared first.
        v.payload.bits = 0;
        v.payload.single = float(c.value);
        v.type = uint16_t(ValueType::Single);
    }
    EXPECT_EQ(textOf(v), c.text);
}

// No zero is written before the point, and negative zero loses its sign. A Double shows 15 digits,
// so 0.1 + 0.2 comes out as .3. 123456789012345 just fits, while 1e15 needs 16 digits and switches
// to an exponent; on the small side 1e-15 is still written out and 1e-16 is not. A Single shows 7
// digits, so 16777216 is rounded to 1.677722E+07, its exponent padded to two digits.
INSTANTIATE_TEST_SUITE_P(
    Table, FloatText,
    ::testing::Values(FloatTextCase{0.5, false, u".5"}, FloatTextCase{-0.5, false, u"-.5"},
                      FloatTextCase{0.0, false, u"0"}, FloatTextCase{-0.0, false, u"0"},
                      FloatTextCase{1.25e17, false, u"1.25E+17"}, FloatTextCase{1e15, false, u"1E+15"},
                      FloatTextCase{123456789012345.0, false, u"123456789012345"},
                      FloatTextCase{0.1 + 0.2, false, u".3"}, FloatTextCase{1.0 / 3, false, u".333333333333333"},
                      FloatTextCase{2.0 / 3, false, u".666666666666667"}, FloatTextCase{100.0, false, u"100"},
                      FloatTextCase{0.01, false, u".01"}, FloatTextCase{1e-15, false, u".000000000000001"},
                      FloatTextCase{1e-16, false, u"1E-16"}, FloatTextCase{-1.5e-300, false, u"-1.5E-300"},
                      FloatTextCase{1.7976931348623157e308, false, u"1.79769313486232E+308"},
                      FloatTextCase{0.1, true, u".1"}, FloatTextCase{1.0 / 3, true, u".3333333"},
                      FloatTextCase{16777216.0, true, u"1.677722E+07"}, FloatTextCase{1234567.0, true, u"1234567"}),
    [](const ::testing::TestParamInfo<FloatTextCase>& info) {
        return case_names::numbered(info.param.text, info.index);
    });

TEST(NumberText, WholesCurrencyErrorsAndTheDecimalCharacter) {
    Value v;
    setInteger(v, -32768);
    EXPECT_EQ(textOf(v), u"-32768");
    setLong(v, INT32_MIN);
    EXPECT_EQ(textOf(v), u"-2147483648");
    v.type = uint16_t(ValueType::Error);
    v.payload.errorCode = 2001;
    EXPECT_EQ(textOf(v), u"2001");
    setEmpty(v);
    EXPECT_EQ(textOf(v), u"");
    v.type = uint16_t(ValueType::Currency);
    // Trailing zeros go, and the point goes with them when nothing follows: 10000 shows as 1.
    // INT64_MIN has no positive counterpart in 64 bits, so formatting that simply negated it would
    // overflow.
    for (auto [amount, text] : {std::pair<int64_t, std::u16string>{15000, u"1.5"},
                                {2500, u".25"},
                                {-5000, u"-.5"},
                                {0, u"0"},
                                {-123456789, u"-12345.6789"},
                                {10000, u"1"},
                                {INT64_MIN, u"-922337203685477.5808"}}) {
        v.payload.currency = amount;
        EXPECT_EQ(textOf(v), text) << amount;
    }
    // The cell is still of type Currency from the loop above.
    v.payload.currency = 15000;
    EXPECT_EQ(textOf(v, u','), u"1,5");
    EXPECT_EQ(textOf(doubleValue(0.5), u','), u",5");
}

// Infinity and NaN answer -6, and a type with no number text answers -2, so a caller can tell the
// two refusals apart.
TEST(NumberText, RefusesNonFiniteValuesAndOtherTypes) {
    EXPECT_EQ(textOf(doubleValue(INFINITY)), u"<6>");
    EXPECT_EQ(textOf(doubleValue(NAN)), u"<6>");
    Value v;
    v.payload.bits = 0;
    v.type = uint16_t(ValueType::Object);
    EXPECT_EQ(textOf(v), u"<2>");
}

TEST(NumberText, RoundTripsThroughThePlainForm) {
    for (double d : {0.1, 123.456, -9.87654321e-5, 6.02214076e23, 1.0 / 7}) {
        std::u16string text = textOf(doubleValue(d));
        Parsed p = parse(text, 5, NumberForm::Plain);
        ASSERT_EQ(p.answer, NumberParsed) << std::string(text.begin(), text.end());
        // The text keeps 15 digits, so the value need not come back bit for bit: 1/7 returns as
        // .142857142857143, off by about one part in 1E+15. The tolerance scales with the value
        // because the cases run from 1E-5 to 1E+23.
        EXPECT_NEAR(p.cell.payload.dbl, d, std::abs(d) * 1e-14);
    }
}

}  // namespace
}  // namespace vkscript
