// Coercion of cells: to the fixed numeric types, to Date, to text and to a truth value;
// For-loop records.
#include "core/error_raise.h"
#include "core/error_ids.h"
#include "runtime/coercions.h"
#include "runtime/number_text.h"
#include "runtime/locale_settings.h"
#include "value_fixture.h"

namespace vkscript::testing {
namespace {

// Checks conversions that rewrite a value cell in place, and the setup and stepping of For loops.
// A coercion test puts a source value into the shared cell, runs one conversion, and compares the
// raised error number, 0 for none, before reading the cell's new type and payload. A cell may own
// a string, so it has to be released before another value is stored over it. Loop tests pass the
// counter by reference with its start, limit and step; setup fills a record whose step kind
// selects the function that advances the counter.
class CoercionTest : public ValueTest {
protected:
    int coerce(Coercion c, Value v) {
        // The old content is overwritten without being released, so a test whose cell still holds
        // a string calls releaseOperandCell first.
        cell = v;
        return raised([&] { c(&cell, engine); });
    }
    void TearDown() override {
        // The last string goes before the base fixture is torn down, because releasing it needs
        // the engine.
        releaseOperandCell(engine, &cell);
        ValueTest::TearDown();
    }
    Value cell{};
};

TEST_F(CoercionTest, FixedTypesFromEveryKindOfSource) {
    ASSERT_EQ(coerce(coerceToInteger, typed(ValueType::Empty)), 0);
    EXPECT_EQ(cell.type, uint16_t(ValueType::Integer));
    EXPECT_EQ(coerce(coerceToInteger, typed(ValueType::Null)), 94);
    EXPECT_EQ(coerce(coerceToLong, typed(ValueType::Object)), 13);
    EXPECT_EQ(coerce(coerceToDouble, typed(ValueType::HostObject)), 13);
    Value array = integerCell(1);
    // The list flag alone causes the refusal; the element type under it, Integer, would convert.
    array.type |= ListFlag;
    EXPECT_EQ(coerce(coerceToSingle, array), 13);
    // Spaces around the number are ignored, and 41.5 is rounded to 42 rather than cut to 41.
    ASSERT_EQ(coerce(coerceToInteger, stringCell(u" 41.5 ")), 0);
    EXPECT_EQ(cell.type, uint16_t(ValueType::Integer));
    EXPECT_EQ(cell.payload.integer, 42);
    // The text is a valid number but exceeds 32767, so this is an overflow, error 6, and not the
    // type mismatch, 13, that "abc" gives below.
    EXPECT_EQ(coerce(coerceToInteger, stringCell(u"99999")), 6);
    EXPECT_EQ(valueType(cell), ValueType::String) << "a failed parse leaves the string";
    releaseOperandCell(engine, &cell);
    EXPECT_EQ(coerce(coerceToLong, stringCell(u"abc")), 13);
    releaseOperandCell(engine, &cell);
    Value truth;
    setBoolean(truth, true, InVariant);
    ASSERT_EQ(coerce(coerceToLong, truth), 0);
    EXPECT_EQ(cell.type, uint16_t(ValueType::Long));
    EXPECT_EQ(cell.payload.longValue, -1);
    ASSERT_EQ(coerce(coerceToCurrency, typed(ValueType::Empty)), 0);
    // The Currency result carries the InVariant flag, whereas the Integer and Long results above
    // are compared with the bare type.
    EXPECT_EQ(cell.type, uint16_t(ValueType::Currency) | InVariant);
    ASSERT_EQ(coerce(coerceToCurrency, stringCell(u"12.34")), 0);
    // Currency is stored as an integer count of ten-thousandths: 12.34 becomes 123400.
    EXPECT_EQ(cell.payload.currency, 123400);
    // 16777217 is 2^24 + 1, the first whole number a Single cannot hold; it lies halfway between
    // two neighbours and goes to the even one, 16777216.
    ASSERT_EQ(coerce(coerceToSingle, longCell(16777217)), 0);
    EXPECT_EQ(cell.payload.single, 16777216.0f);
}

TEST_F(CoercionTest, DatesFromNumbersAndTextWithinTheValidRange) {
    ASSERT_EQ(coerce(coerceToDate, integerCell(2)), 0);
    EXPECT_EQ(cell.type, uint16_t(ValueType::Date));
    EXPECT_EQ(cell.payload.dbl, 2.0);
    // Null passes through the Date conversion unchanged, while the conversion to Integer raises 94
    // for it.
    ASSERT_EQ(coerce(coerceToDate, typed(ValueType::Null)), 0);
    EXPECT_EQ(valueType(cell), ValueType::Null);
    EXPECT_EQ(coerce(coerceToDate, doubleCell(2958466.0)), 13) << "after 31 December 9999";
    EXPECT_EQ(coerce(coerceToDate, doubleCell(-657435.0)), 13);
    // The lowest accepted day number, 1 January 100; one day earlier is refused just above.
    ASSERT_EQ(coerce(coerceToDate, doubleCell(-657434.0)), 0);
    ASSERT_EQ(coerce(coerceToDate, stringCell(u"36526.25")), 0) << "number text when no date text";
    EXPECT_EQ(cell.type, uint16_t(ValueType::Date));
    // The fraction is the time of day: day 36526 is 1 January 2000, and .25 is six in the morning.
    EXPECT_EQ(cell.payload.dbl, 36526.25);
    EXPECT_EQ(coerce(coerceToDate, stringCell(u"not a date")), 13);
    releaseOperandCell(engine, &cell);
    EXPECT_EQ(coerce(coerceToDate, typed(ValueType::Interface)), 13);
}

TEST_F(CoercionTest, TextOfValues) {
    ASSERT_EQ(coerce(valueToString, doubleCell(-0.25)), 0);
    EXPECT_EQ(cell.type, uint16_t(ValueType::String));
    EXPECT_EQ(textOf(cell.payload.string), u"-.25");
    releaseOperandCell(engine, &cell);
    Value f;
    setBoolean(f, false);
    ASSERT_EQ(coerce(valueToString, f), 0);
    // The pointers are compared, not the characters: the cell receives the engine's own text for
    // False instead of a new string.
    EXPECT_EQ(cell.payload.string, engine->falseText);
    releaseOperandCell(engine, &cell);
    EXPECT_EQ(coerce(valueToString, typed(ValueType::Null)), 94);
    EXPECT_EQ(coerce(valueToString, typed(ValueType::Object)), 13);
    EXPECT_EQ(coerce(valueToString, typed(ValueType::PrintTab)), 13);
    Value date = doubleCell(1);
    date.type = uint16_t(ValueType::Date);
    // The pattern and the separator are set explicitly so that the expected text does not depend
    // on the locale. Day 1 is 31 December 1899, as day 0 is the 30th.
    ASSERT_EQ(setLocaleSetting(engine, 15, reinterpret_cast<uintptr_t>(u"M/d/yyyy")), status::ok);
    ASSERT_EQ(setLocaleSetting(engine, 10, reinterpret_cast<uintptr_t>(u"/")), status::ok);
    ASSERT_EQ(coerce(valueToString, date), 0) << "a date's default text";
    EXPECT_EQ(textOf(cell.payload.string), u"12/31/1899");
    releaseOperandCell(engine, &cell);
    cell = date;
    EXPECT_EQ(numberToText(engine, &cell), 0);
    EXPECT_EQ(textOf(cell.payload.string), u"12/31/1899");
    releaseOperandCell(engine, &cell);
    Value hostValue = integerCell(5);
    hostValue.type |= HostValue;
    ASSERT_EQ(coerce(valueToString, hostValue), 0) << "request 7 refused: the engine's own text";
    EXPECT_EQ(textOf(cell.payload.string), u"5");
    releaseOperandCell(engine, &cell);
    Value s = stringCell(u"kept");
    char16_t* before = s.payload.string;
    ASSERT_EQ(coerce(valueToString, s), 0);
    // A value that is already a string keeps the same buffer; no copy is made.
    EXPECT_EQ(cell.payload.string, before);
}

TEST_F(CoercionTest, TruthValues) {
    struct Case {
        Value v;
        int16_t truth;
    };
    // Negative zero has a nonzero bit pattern but must count as false, so the test has to compare
    // values and not bits.
    Value negativeZero = doubleCell(-0.0);
    Value yes;
    setBoolean(yes, true, InVariant);
    Value error = longCell(3);
    error.type = uint16_t(ValueType::Error);
    // An Integer keeps its own number, so 2 stays 2, while nonzero values of the other types
    // listed become -1.
    for (const Case& c : {Case{typed(ValueType::Empty), 0}, Case{integerCell(2), 2}, Case{yes, -1},
                          Case{longCell(-5), -1}, Case{negativeZero, 0}, Case{singleCell(0.5f), -1},
                          Case{currencyCell(1), -1}, Case{currencyCell(0), 0}, Case{error, -1}}) {
        ASSERT_EQ(coerce(truthValue, c.v), 0);
        EXPECT_EQ(cell.type, uint16_t(ValueType::Integer));
        EXPECT_EQ(cell.payload.integer, c.truth);
    }
    ASSERT_EQ(coerce(truthValue, stringCell(u"0")), 0);
    EXPECT_EQ(cell.payload.integer, 0);
    ASSERT_EQ(coerce(truthValue, typed(ValueType::Null)), 0);
    EXPECT_EQ(valueType(cell), ValueType::Null);
    EXPECT_EQ(coerce(truthValue, typed(ValueType::ScriptObject)), 13);
}

TEST_F(CoercionTest, TryCoercePutsTheCellBack) {
    Value v = doubleCell(1e300, InVariant);
    // 1e300 is beyond the range of a Single. The error number is returned, not raised, so the call
    // needs no raised() around it, and both type word and payload must be as before.
    EXPECT_EQ(tryCoerce(&v, engine, ValueType::Single), 6);
    EXPECT_EQ(v.type, uint16_t(ValueType::Double) | InVariant);
    EXPECT_EQ(v.payload.dbl, 1e300);
    EXPECT_EQ(tryCoerce(&v, engine, ValueType::Double), 0);
}

TEST_F(CoercionTest, LocaleCharactersComeFromTheLocaleCache) {
    engine->locale.shortTexts[0][0] = u',';
    engine->locale.shortTexts[1][0] = u'.';
    // Marks the two entries written above as already read, so that they are used: the comma as
    // decimal separator and the point between thousands.
    engine->locale.textRead |= 0x03;
    ASSERT_EQ(coerce(coerceToDouble, stringCell(u"1.234,5")), 0);
    EXPECT_EQ(cell.payload.dbl, 1234.5);
    ASSERT_EQ(coerce(valueToString, doubleCell(2.5)), 0);
    EXPECT_EQ(textOf(cell.payload.string), u"2,5");
}

// ---- For loops ---------------------------------------------------------------------------

class ForLoopTest : public ValueTest {
protected:
    // Runs a loop over the variable and counts the body's passes (bounded, to stop a runaway).
    int passes(Value variableRef, Value start, Value limit, Value step) {
        Value cells[5] = {variableRef, start, limit, step, typed(ValueType::Empty)};
        // The fifth cell carries the address of the loop record, which setup fills and the step
        // functions then work on.
        cells[4].payload.object = &record;
        // A nonzero result means that the start is already past the limit, so the body is not
        // entered at all.
        if (forSetup(cells, engine)) return 0;
        int count = 0;
        // Setup has already tested the first value, so the body runs once before the first step; a
        // nonzero step result ends the loop.
        do ++count;
        while (count < 1000 && !forStepTable[record.stepKind](&record, 1, engine));
        return count;
    }
    static Value reference(void* storage, ValueType t) {
        Value r = typed(t, ByRef);
        r.payload.ref.target = storage;
        return r;
    }
    ForRecord record{};
};

TEST_F(ForLoopTest, IntegerAndLongCountersStepInTheirWidth) {
    int16_t i = 0;
    EXPECT_EQ(passes(reference(&i, ValueType::Integer), integerCell(1), integerCell(10), integerCell(1)), 10);
    EXPECT_EQ(i, 11);
    EXPECT_EQ(record.stepKind, 1);
    EXPECT_EQ(passes(reference(&i, ValueType::Integer), integerCell(1), integerCell(0), integerCell(1)), 0)
        << "from 1 to 0 never enters";
    // The counter takes 10, 7, 4 and 1, then stops at -2, the first value below the limit.
    EXPECT_EQ(passes(reference(&i, ValueType::Integer), integerCell(10), integerCell(1), integerCell(-3)), 4);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(record.stepKind, 2);
    int32_t l = 0;
    // Halves go to the even neighbour, so the counter runs 0, 2, 4, 6, 8, 10. Rounding up to 11
    // and 3 would give four passes.
    EXPECT_EQ(passes(reference(&l, ValueType::Long), longCell(0), doubleCell(10.5), doubleCell(2.5)), 6)
        << "limit and step take the counter's type: 10 and 2";
    EXPECT_EQ(l, 12);
    Value cells[5] = {reference(&i, ValueType::Integer), integerCell(32767), integerCell(32767), integerCell(1),
                      typed(ValueType::Empty)};
    cells[4].payload.object = &record;
    ASSERT_EQ(forSetup(cells, engine), 0);
    // The one pass at 32767 is allowed, but stepping on would need 32768, which an Integer cannot
    // hold. The step raises 6 instead of wrapping round to a negative counter and looping on.
    EXPECT_EQ(raised([&] { forStepTable[record.stepKind](&record, 1, engine); }), 6);
    // Here setup itself fails: the limit is converted to the counter's type, and 70000 does not
    // fit an Integer.
    EXPECT_EQ(raised([&] {
                  Value bad[5] = {reference(&i, ValueType::Integer), integerCell(0), longCell(70000), integerCell(1),
                                  typed(ValueType::Empty)};
                  bad[4].payload.object = &record;
                  forSetup(bad, engine);
              }),
              6);
}

TEST_F(ForLoopTest, FloatingAndVariantCounters) {
    double d = 0;
    // Quarters are exact in binary, so the counter hits the limit 1 exactly and that pass counts:
    // 0, .25, .5, .75 and 1.
    EXPECT_EQ(passes(reference(&d, ValueType::Double), doubleCell(0), doubleCell(1), doubleCell(0.25)), 5);
    EXPECT_EQ(record.stepKind, 5);
    EXPECT_EQ(d, 1.25);
    Value v;
    setEmpty(v);
    EXPECT_EQ(passes(reference(&v, ValueType::Variant), integerCell(32760), longCell(32770), integerCell(1)), 11);
    EXPECT_EQ(record.stepKind, 7);
    EXPECT_EQ(valueType(v), ValueType::Long) << "the Variant counter widened past 32767";
    EXPECT_EQ(v.payload.longValue, 32771);
    // The variable still holds a Long from the previous loop; the new start replaces it, and the
    // counter runs 1, .5, 0. The negative step selects kind 8 instead of 7.
    EXPECT_EQ(passes(reference(&v, ValueType::Variant), doubleCell(1), doubleCell(0), doubleCell(-0.5)), 3);
    EXPECT_EQ(record.stepKind, 8);
    Value truth;
    setBoolean(truth, true);
    EXPECT_EQ(passes(reference(&v, ValueType::Variant), truth, integerCell(1), integerCell(1)), 3)
        << "True starts at -1";
}

}  // namespace
}  // namespace vkscript::testing
