// The Format function's languages, the default text of dates, and the date, time and host
// built-ins through scripts run by the test host.
#include <cmath>
#include <string>

#include "compiler/codegen_fixture.h"
#include "runtime/builtin_routines.h"
#include "runtime/date_text.h"
#include "runtime/format_value.h"
#include "runtime/locale_settings.h"
#include "runtime/script_string.h"
#include "vkscript/error_frames.h"

namespace vkscript::testing {
namespace {

// Formats numbers, dates and texts by calling the runtime directly and by running small scripts,
// then compares the text or error number that comes out. The set-up fixes the clock and the locale
// texts first, so the expected strings do not depend on the machine; a test that wants another
// separator or clock sets it again before formatting. Direct tests pass a value and a format
// through one helper that traps runtime errors and returns them as "error N", so good and bad
// formats are compared the same way. Script tests compare printed output, and read the host's
// launches or answer its requests where a built-in reaches outside the engine.
class Formats : public CodegenTest {
protected:
    void SetUp() override {
        CodegenTest::SetUp();
        host.setClock(vkhost::HostDateTime{1995, 6, 1, 10, 0, 0, 0});
        setText(locale_setting::decimal, u".");
        setText(locale_setting::thousands, u",");
        setText(locale_setting::dateSeparator, u"/");
        setText(locale_setting::timeSeparator, u":");
        setText(locale_setting::currencySymbol, u"$");
        setText(locale_setting::shortDate, u"M/d/yyyy");
        setText(locale_setting::morning, u"AM");
        setText(locale_setting::afternoon, u"PM");
        // With both at 0 the default text of 0.25 is "6:00:00 AM": a twelve-hour clock and no
        // leading zero. The test of the default date text turns clock24 on to get 18:00:00.
        setNumber(locale_setting::clock24, 0);
        setNumber(locale_setting::twoDigitHour, 0);
        setNumber(locale_setting::currencyDigits, 2);
    }
    // The setting travels as an address in an integer. A failed ASSERT_EQ leaves only this helper,
    // not the test that called it.
    void setText(uint16_t number, const char16_t* text) {
        ASSERT_EQ(ops().setLocaleSetting(engine, number, reinterpret_cast<uintptr_t>(text)), status::ok);
    }
    // The value is narrowed to 16 unsigned bits before it is widened, so a negative number would
    // arrive as 0x0000FFFF (for -1) and not with its sign spread over the whole word.
    void setNumber(uint16_t number, int16_t value) {
        ASSERT_EQ(ops().setLocaleSetting(engine, number, uintptr_t(uint16_t(value))), status::ok);
    }
    // The text of a value by a format, or "error N".
    std::string format(Value value, const char16_t* text) {
        // Stays empty when the trapped code raises an error; the error number is then what is
        // returned.
        std::string result;
        uint16_t error = runTrapped(engine->services->errors, [&] {
            // Two neighbouring cells form the argument list: the value first, the format text
            // second. The first cell is also where the result is put.
            Value cells[2] = {value, {}};
            cells[1].payload.string = newStringFromText(engine, text, MeasureText);
            cells[1].type = uint16_t(ValueType::String);
            // Replaces cells[0] with the formatted string, so from here on that cell is read as a
            // string whatever type went in.
            formatValue(cells, engine);
            releaseString(engine, cells[1].payload.string);
            result = textOf(cells[0].payload.string);
            releaseString(engine, cells[0].payload.string);
        });
        // A trapped number of 0 means no error, so a result such as "error 5" stands for a raised
        // error 5.
        return error ? "error " + std::to_string(error) : result;
    }
    static Value number(double d) {
        Value v{};
        setDouble(v, d);
        return v;
    }
    // Has the same payload as a Double with the same serial and differs in its type only. The
    // clock setters depend on that difference: they accept this cell and refuse a plain number.
    static Value date(double d) {
        Value v{};
        v.payload.dbl = d;
        v.type = uint16_t(ValueType::Date);
        return v;
    }
    static Value null() {
        Value v{};
        v.type = uint16_t(ValueType::Null);
        return v;
    }
    // Not static, unlike the helpers above, because the string is allocated from the engine of the
    // running test.
    Value text(const char16_t* t) {
        Value v{};
        v.payload.string = newStringFromText(engine, t, MeasureText);
        v.type = uint16_t(ValueType::String);
        return v;
    }
};

// A trailing comma divides by 1000, so 1234567 with "#," becomes 1234.567 and rounds to 1235.
// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. Two integer places before an
// exponent give 12.3E+3 for 12345. A negative section supplies its own sign, hence "(5)" without a
// minus, and -0.001 rounded to "0.0" loses its sign.
TEST_F(Formats, NumberSectionsFollowTheirPlaceholders) {
    struct Case {
        double value;
        const char16_t* format;
        const char* expected;
    } cases[] = {
        {1234.5, u"#,##0.00", "1,234.50"},
        {0.125, u"0.00%", "12.50%"},
        {1234567, u"#,", "1235"},
        {1234.5, u"0.00E+00", "1.23E+03"},
        {0.5, u"0.0e-0", "5.0e-1"},
        {-5, u"#;(#)", "(5)"},
        {-5, u"#", "-5"},
        {0, u"#;(#);\"zero\"", "zero"},
        {5, u"0000", "0005"},
        {5, u"0,000", "0,005"},
        {0.5, u"#.##", ".5"},
        {0.5, u"0.##", "0.5"},
        {2.5, u"0", "3"},
        {-2.5, u"0", "-3"},
        {1234567.891, u"#,##0.00", "1,234,567.89"},
        {12345, u"##", "12345"},
        {42, u"\"n=\"0", "n=42"},
        {42, u"$0.00", "$42.00"},
        {42, u"0\\%", "42%"},
        {1e20, u"0", "100000000000000000000"},
        {0.000123, u"0.00E-00", "1.23E-04"},
        {12345, u"00.0E+0", "12.3E+3"},
        {0, u"0.00E+00", "0.00E+00"},
        {-0.001, u"0.0", "0.0"},
        {1234, u"#,##0;(#,##0)", "1,234"},
    };
    // The format text is added to the failure message because it is what identifies the case in
    // the table.
    for (const Case& c : cases) EXPECT_EQ(format(number(c.value), c.format), c.expected) << textOf(c.format);
}

// Among the refused forms are a second decimal point, a comma after the point, an exponent without
// a sign, an unclosed quote and a point inside the exponent. They raise error 5 and are not shown
// as literal text.
TEST_F(Formats, BadNumberFormatsAreRefused) {
    for (const char16_t* bad : {u"0.0.0", u"0.0,0", u"0E0", u"\"open", u"0.0E+0.0", u"0x,"})
        EXPECT_EQ(format(number(1), bad), "error 5") << textOf(bad);
}

// Null gives an empty text unless the format has a fourth section. A text that reads as a number
// is formatted as one; any other text, such as "hello", comes back unchanged.
TEST_F(Formats, NullAndTextsOfNumbers) {
    EXPECT_EQ(format(null(), u"#"), "");
    EXPECT_EQ(format(null(), u"#;#;#;\"none\""), "none");
    EXPECT_EQ(format(text(u"12.5"), u"0.00"), "12.50");
    EXPECT_EQ(format(text(u"hello"), u"0.00"), "hello");
}

// The format itself is still written with a point for decimals and a comma for thousands; only the
// output takes the locale's characters.
TEST_F(Formats, TheLocaleSeparatorsAreUsed) {
    setText(locale_setting::decimal, u",");
    setText(locale_setting::thousands, u".");
    EXPECT_EQ(format(number(1234.5), u"#,##0.00"), "1.234,50");
}

// Serial 34960 is Monday 18 September 1995, and the fraction is the time of day, .75 being 18:00.
// An "m" after an hour means minutes, so 0.5208333 with "h:m" is 12:30. A morning or afternoon
// mark turns the hour to twelve-hour form even though it follows the hour: "h:nn" gives 18:00 but
// "h am/pm" gives "6 pm". Serial -700000 lies before the first date and is shown as 1 January 100.
TEST_F(Formats, DateSectionsShowTheirTokens) {
    struct Case {
        double serial;
        const char16_t* format;
        const char* expected;
    } cases[] = {
        {34960, u"m/d/yy", "9/18/95"},
        {0.5208333, u"h:m", "12:30"},
        {34960, u"mmmm d, yyyy", "September 18, 1995"},
        {34960, u"ddd dd mmm", "Mon 18 Sep"},
        {34960, u"dddd", "Monday"},
        {34960, u"q w y", "3 2 261"},
        {34960.75, u"hh:nn:ss AM/PM", "06:00:00 PM"},
        {34960.75, u"h am/pm", "6 pm"},
        {34960.75, u"h A/P", "6 P"},
        {34960.0, u"h a/p", "12 a"},
        {34960.75, u"h:nn", "18:00"},
        {34960.75, u"h AMPM", "6 PM"},
        {-700000, u"d mmmm yyyy", "1 January 100"},
        {34960, u"\"day\" d", "day 18"},
        {34960, u"mm\\m", "09m"},
        {0, u"c", "12/30/1899"},
        {0.25, u"c", "6:00:00 AM"},
    };
    // The serials go in as plain Doubles, so it is the tokens of the format, not the type of the
    // value, that lead to date output.
    for (const Case& c : cases) EXPECT_EQ(format(number(c.serial), c.format), c.expected) << textOf(c.format);
}

// The resource texts of the test host travel as host text: the calendar texts here stand in
// with plain letters (numerals 0..10 are o a b c d e f g h i T).
class CalendarFormats : public Formats {
protected:
    // Fills the host's message texts, then switches the country. It can be called again within a
    // test to change the country, as the Japanese test does.
    void inCountry(uint16_t code) {
        vkhost::MessageTexts* texts = host.memoryResources.module(vkhost::TestHost::languageFileName("EN"));
        const char16_t* calendar[] = {u"B:", u"R:", u"ROC:", u"AD:", u"D", u"M", u"Y"};
        for (uint32_t i = 0; i < 7; ++i) (*texts)[54612 + i] = calendar[i];
        const char16_t* numerals = u"oabcdefghiT";
        // The index is the digit itself, with index 10 for ten, so a native number can be checked
        // letter by letter.
        for (uint32_t i = 0; i < 11; ++i) (*texts)[54619 + i] = std::u16string(1, numerals[i]);
        (*texts)[54670] = u"08.01.1989.";
        (*texts)[54666] = u"H";
        (*texts)[54604] = u"Hs";
        (*texts)[54608] = u"Heisei";
        // The prefix tells which of the two weekday tables was read and the final digit which
        // entry. Sunday is entry 0, so a Monday ends in 1.
        for (uint32_t i = 0; i < 7; ++i) (*texts)[54590 + i] = u"third" + std::u16string(1, char16_t(u'0' + i));
        for (uint32_t i = 0; i < 7; ++i) (*texts)[54597 + i] = u"fourth" + std::u16string(1, char16_t(u'0' + i));
        engine->countryCode = code;
        // Cleared after the texts and the country are in place, so that names loaded earlier are
        // not kept in use.
        engine->locale.namesLoaded = 0;
    }
};

TEST_F(CalendarFormats, TheChineseCalendarWritesYearMonthAndDayTexts) {
    inCountry(86);
    // The double "rr" writes the full year and the single "r" its last two digits; year, month and
    // day are each followed by their unit text.
    EXPECT_EQ(format(number(34960), u"rr mmmmm ddddddd r"), "1995Y 9M 18D 95Y");
    // Upper case writes native numerals: 9 alone, 18 as ten and eight, 1995 digit by digit.
    EXPECT_EQ(format(number(34960), u"Mmmmm Ddddddd Rr"), "iM ThD aiieY");
    EXPECT_EQ(format(number(34960), u"aaaa"), "third1");
}

// 1995 is year 84, as 1995 - 1911 = 84. Three letters put the era text in front, and four switch
// to the common era with the full year.
TEST_F(CalendarFormats, TheRepublicCalendarCountsFrom1912) {
    inCountry(886);
    EXPECT_EQ(format(number(34960), u"r"), "84Y");
    EXPECT_EQ(format(number(34960), u"rrr"), "ROC:84Y");
    EXPECT_EQ(format(number(34960), u"rrrr"), "AD:1995Y");
    // 84: the tens numeral, ten, the units numeral.
    EXPECT_EQ(format(number(34960), u"Rr"), "R:hTdY");
    // Earlier years count backwards from 1912: this serial falls in the year 531, and 1912 - 531 =
    // 1381.
    EXPECT_EQ(format(number(-500000), u"r"), "B:1381Y");
}

// The era starts on 8 January 1989, which makes 1989 its year 1 and 1995 its year 7. "rr" pads
// that to 07, and one to three "g" pick the short, middle and long era name.
TEST_F(CalendarFormats, JapaneseErasNameTheYear) {
    inCountry(81);
    EXPECT_EQ(format(number(34960), u"g gg ggg rr r"), "H Hs Heisei 07 7");
    EXPECT_EQ(format(number(30000), u"g rr"), " 1982") << "before the first era: no name, the plain year";
    // Three letters read the other weekday table than the four letters of the Chinese test.
    EXPECT_EQ(format(number(34960), u"aaa"), "fourth1");
    // Elsewhere the calendar letters are literal.
    inCountry(1);
    EXPECT_EQ(format(number(34960), u"ggg"), "ggg");
}

TEST_F(Formats, TheLocaleDateSeparatorStandsForTheSlash) {
    setText(locale_setting::dateSeparator, u"-");
    EXPECT_EQ(format(number(34960), u"m/d/yy"), "9-18-95");
}

// A part that is zero is left out: a whole serial shows only the date, and a serial of day 0 only
// the time. For -1.5 the day is -1, 29 December 1899, and the half still counts forward from
// midnight, giving noon. Fractions just short of a second are rounded, so 0.0208333333 shows
// 12:30:00.
TEST_F(Formats, TheDefaultTextOfDatesShowsTheirParts) {
    struct Case {
        double serial;
        const char* expected;
    } cases[] = {
        {34960, "9/18/1995"},
        {34960.5208333333, "9/18/1995 12:30:00 PM"},
        {0.0208333333, "12:30:00 AM"},
        {-1.5, "12/29/1899 12:00:00 PM"},
    };
    for (const Case& c : cases) {
        // formatDate writes its text over this cell, so the date is gone afterwards and the string
        // has to be released before the next case.
        Value cell = date(c.serial);
        uint16_t error = runTrapped(engine->services->errors, [&] { formatDate(&cell, engine, nullptr); });
        ASSERT_EQ(error, 0);
        EXPECT_EQ(textOf(cell.payload.string), c.expected) << c.serial;
        releaseString(engine, cell.payload.string);
    }
    // With the 24-hour clock the hour is not reduced and the afternoon text is shown.
    setNumber(locale_setting::clock24, 1);
    setText(locale_setting::afternoon, u"");
    EXPECT_EQ(format(number(34960.75), u"c"), "9/18/1995 18:00:00");
}

// Characters fill the places from the right, so "ab" in "@@@@" gets two leading spaces; "!" fills
// from the left instead. "&" adds no spaces, and characters beyond the places are kept. An empty
// value takes the second section, and a quoted "<" is literal, not the lower-case mark.
TEST_F(Formats, StringSectionsFillTheirPlaceholders) {
    struct Case {
        const char16_t* value;
        const char16_t* format;
        const char* expected;
    } cases[] = {
        {u"ab", u"@@@@", "  ab"},     {u"ab", u"!@@@@", "ab  "},       {u"abcd", u"&&", "abcd"},
        {u"ab", u">@@", "AB"},        {u"AB", u"<&&", "ab"},           {u"abcdef", u"!@@", "abcdef"},
        {u"1234", u"@@-@@", "12-34"}, {u"", u"@@;\"empty\"", "empty"}, {u"xy", u"\"<\"@@\">\"", "<xy>"},
    };
    for (const Case& c : cases) EXPECT_EQ(format(text(c.value), c.format), c.expected) << textOf(c.format);
}

// Too long a format raises error 14 as a whole; no shortened text is returned.
TEST_F(Formats, OversizedFormatsRunOutOfStringSpace) {
    std::u16string longDate(1001, u'd');
    EXPECT_EQ(format(number(34960), longDate.c_str()), "error 14");
    std::u16string manyZeros(FormatTextLimit + 1, u'0');
    EXPECT_EQ(format(number(1), manyZeros.c_str()), "error 14");
}

// The size counts the terminating zero: "1995-09-18" has 10 characters and needs 11 places, so a
// size of 10 is refused and not cut short. A null format asks for the default date text.
TEST_F(Formats, DatesForTheHostFitTheirBuffer) {
    char16_t buffer[32];
    ASSERT_EQ(ops().formatDateForHost(engine, 34960, u"yyyy-mm-dd", 32, buffer, charset::engine), status::ok);
    EXPECT_EQ(textOf(buffer), "1995-09-18");
    EXPECT_EQ(ops().formatDateForHost(engine, 34960, u"yyyy-mm-dd", 10, buffer, charset::engine), status::badArgument);
    ASSERT_EQ(ops().formatDateForHost(engine, 34960, nullptr, 32, buffer, charset::engine), status::ok);
    EXPECT_EQ(textOf(buffer), "9/18/1995");
}

// ---- Scripts --------------------------------------------------------------------------------

TEST_F(Formats, DatesPrintAndWriteTheirText) {
    EXPECT_EQ(runProgram("Sub Main\n  d = DateSerial(1995, 9, 18)\n  Print d; \"|\"; d + TimeSerial(6, 0, 0)\n"
                         "  Print \"x\" & CDat(\"9/18/1995\")\n"
                         "End Sub\n"),
              "9/18/1995|9/18/1995 6:00:00 AM\nx9/18/1995\n");
}

// Names are matched without regard to case, as "currency" shows. The two-word formats choose by
// zero or not zero, so 3 with "On/Off" is On. A text that is no date passes through a date format
// unchanged, and Null prints nothing between the bars.
TEST_F(Formats, NamedFormatsHaveTheirRoles) {
    std::string out = runProgram(
        "Sub Main\n"
        "  Print Format(1234.5, \"General Number\")\n"
        "  Print Format(-1234.5, \"Currency\")\n"
        "  Print Format(1234.5, \"currency\")\n"
        "  Print Format(2, \"Fixed\"); \" \"; Format(1234.5, \"Standard\")\n"
        "  Print Format(0.5, \"Percent\"); \" \"; Format(1234.5, \"Scientific\")\n"
        "  Print Format(1, \"Yes/No\"); Format(0, \"True/False\"); Format(3, \"On/Off\")\n"
        "  Print Format(34960.75, \"General Date\")\n"
        "  Print Format(34960, \"Medium Date\"); \" \"; Format(34960, \"Short Date\")\n"
        "  Print Format(34960.75, \"Long Time\"); \" \"; Format(34960.75, \"Medium Time\"); \" \";"
        " Format(34960.75, \"Short Time\")\n"
        "  Print Format(\"abc\", \"Short Date\")\n"
        "  Print Format(12.5); \"|\"; Format(Null); \"|\"\n"
        "End Sub\n");
    EXPECT_EQ(out,
              "1234.5\n($1,234.50)\n$1,234.50\n2.00 1,234.50\n50.00% 1.23E+03\nYesFalseOn\n"
              "9/18/1995 6:00:00 PM\n18-Sep-95 9/18/1995\n6:00:00 PM 06:00 PM 18:00\nabc\n12.5||\n");
}

// Month 13 of 1995 carries into 1 January 1996, serial 35065. DateValue drops the time, so
// "9/18/95 12:30" gives 34960. Day 0 is a Saturday, weekday 7. Year of Null is Null, while the
// text on the last line raises a type mismatch that ends the run and is reported with its line.
TEST_F(Formats, DatePartsAndBuilding) {
    std::string out = runProgram(
        "Sub Main\n"
        "  d = DateSerial(1995, 9, 18)\n"
        "  Print Year(d); Month(d); Day(d); Weekday(d); Weekday(0)\n"
        "  t = TimeSerial(12, 30, 15)\n"
        "  Print Hour(t); Minute(t); Second(t)\n"
        "  Print DateSerial(1995, 13, 1) = 35065; DateSerial(100, 1, 1) = -657434\n"
        "  Print CDbl(DateValue(\"9/18/95 12:30\")); TimeValue(\"12:30 AM\") = TimeSerial(0, 30, 0)\n"
        "  Print IsDate(\"9/18/95\"); IsDate(\"13:00 PM\"); IsDate(\"5\")\n"
        "  Print IsNull(Year(Null)); VarType(Year(d)); VarType(d)\n"
        "  Print Year(\"1995/9/18\")\n"
        "End Sub\n");
    EXPECT_EQ(out,
              " 1995  9  18  2  7 \n 12  30  15 \nTrueTrue\n 34960 True\nTrueFalseFalse\nTrue 2  7 \n"
              "error 13 at line 10\n");
}

// Each statement of body runs; an error prints "error N" and the next statement runs.
std::string trapped(const std::string& body) {
    // Exit Sub keeps a run without errors from falling into the handler. Print puts a space on
    // both sides of a positive number, which is why expected lines read "error 5 " with a trailing
    // space.
    return "Sub Main\n  On Error GoTo Failed\n" + body +
           "  Exit Sub\nFailed:\n  Print \"error\"; Err\n  Resume Next\nEnd Sub\n";
}

// Day 3000000 lies past 31 December 9999, serial 2958465, and the year 10000 is just outside the
// same limit. "5" alone is not taken as a time.
TEST_F(Formats, BuildingOutsideTheRangeFails) {
    EXPECT_EQ(runProgram(trapped("  Print DateSerial(10000, 1, 1)\n  Print DateValue(\"nonsense\")\n"
                                 "  Print Year(3000000)\n  Print TimeValue(\"5\")\n")),
              "error 5 \nerror 5 \nerror 5 \nerror 5 \n");
}

// 59.95 seconds round up to the next minute for Time, while Timer keeps the hundredths: 12 * 3600
// + 59.95 = 43259.95.
TEST_F(Formats, TheClockGivesWholeSecondsRoundedUp) {
    host.setClock(vkhost::HostDateTime{1995, 9, 18, 12, 0, 59, 95});
    EXPECT_EQ(runProgram("Sub Main\n  Print Format(Time, \"hh:nn:ss\"); \" \"; Format(Date, \"yyyy-mm-dd\")\n"
                         "  Print Timer\n  Print Time$; \" \"; Date$\nEnd Sub\n"),
              "12:01:00 1995-09-18\n 43259.95 \n12:01:00 PM 9/18/1995\n");
}

// Rounding 23:59:59.95 up would give 24:00:00 and a time that belongs to the next day, so the last
// second is kept and Now stays on the same date.
TEST_F(Formats, TheClockNeverPassesTheEndOfTheDay) {
    host.setClock(vkhost::HostDateTime{1995, 9, 18, 23, 59, 59, 95});
    EXPECT_EQ(runProgram("Sub Main\n  Print Format(Time, \"hh:nn:ss\"); \" \"; Format(Now, \"yyyy-mm-dd hh:nn:ss\")\n"
                         "End Sub\n"),
              "23:59:59 1995-09-18 23:59:59\n");
}

TEST_F(Formats, SettingTheClockShiftsTheHostsClockOnly) {
    host.setClock(vkhost::HostDateTime{1995, 9, 18, 10, 0, 0, 0});
    // Calls a built-in on a local copy of the cell and returns the trapped error number, 0 for
    // success.
    auto set = [&](void (*routine)(Value*, Engine*), Value v) {
        return runTrapped(engine->services->errors, [&] { routine(&v, engine); });
    };
    EXPECT_EQ(set(builtinSetSystemDate, date(35065)), 0);
    uint16_t year = 0, month = 0, day = 0;
    engine->localeService->currentDate(&year, &month, &day);
    // Packs the date into one number, so a single comparison checks year, month and day: serial
    // 35065 is 1 January 1996.
    EXPECT_EQ(year * 10000 + month * 100 + day, 19960101);
    EXPECT_EQ(set(builtinSetSystemTime, date(0.75)), 0);
    uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
    engine->localeService->currentTime(&hour, &minute, &second, &hundredths);
    EXPECT_EQ(hour, 18);
    // The same serial as above but as a Double: the setter wants a date or a text that can be read
    // as one.
    EXPECT_EQ(set(builtinSetSystemDate, number(35065)), run_error::TypeMismatch);
    EXPECT_EQ(set(builtinSetSystemDate, text(u"1/1/2000")), 0);
    engine->restrictions = 0x04;
    // This argument gave a type mismatch before the restriction was set, so the restriction is
    // tested ahead of the type.
    EXPECT_EQ(set(builtinSetSystemDate, number(35065)), run_error::OperationDisallowed);
}

// An unknown name gives an empty text and no error. Indexes start at 1, and 0, 256, an empty name
// and Null raise error 5. The variable set here also makes sure that Environ(1) has an entry to
// return.
TEST_F(Formats, EnvironmentTextsByNameAndIndex) {
    setenv("VK_DATES_TEST", "here", 1);
    EXPECT_EQ(runProgram(trapped("  Print Environ$(\"VK_DATES_TEST\"); \"|\"; Environ(\"VK_NO_SUCH_NAME_X\"); \"|\"\n"
                                 "  Print Len(Environ(1)) > 0\n  Print Environ(0)\n  Print Environ(256)\n"
                                 "  Print Environ(\"\")\n  Print Environ(Null)\n")),
              "here||\nTrue\nerror 5 \nerror 5 \nerror 5 \nerror 5 \n");
}

// A doubled quote in the script stands for one quote in the command. Window style 10 is refused
// before anything is started, so only one launch is recorded.
TEST_F(Formats, ShellStartsThroughTheLauncher) {
    EXPECT_EQ(runProgram(trapped("  Print Shell(\"prog \"\"an arg\"\"\", 1) >= 32\n  Print Shell(\"prog\", 10)\n")),
              "True\nerror 5 \n");
    ASSERT_EQ(host.launches().size(), 1u);
    EXPECT_EQ(host.launches().back().command, "prog \"an arg\"");
    EXPECT_EQ(host.launches().back().show, 1);
}

TEST_F(Formats, AProgramTheLauncherCannotFindIsReported) {
    // An answer of -1 from the launcher becomes error 53 in the script; the later test of a failed
    // start shows -2 becoming error 7.
    host.launcher.setLauncher([](const std::string&, int32_t) { return -1; }, [](int32_t) { return true; });
    EXPECT_EQ(runProgram(trapped("  Print Shell(\"prog\")\n")), "error 53 \n");
}

TEST_F(Formats, RestrictedEnginesRefuseProgramsAndClockChanges) {
    engine->restrictions = 0x10 | 0x04;
    EXPECT_EQ(runProgram(trapped("  Print Shell(\"prog\")\n  Run \"prog\", True\n  AppActivate \"x\"\n")),
              "error 201 \nerror 201 \nerror 201 \n");
    // The refusal comes before the launcher is asked, so no launch is recorded.
    EXPECT_TRUE(host.launches().empty());
}

TEST_F(Formats, MessageAndInputBoxesGoToTheHost) {
    std::string boxes;
    // The request number decides which record type the pointer refers to, so it is tested before
    // the cast.
    answer = [&](int32_t request, uintptr_t, void* record) -> uint16_t {
        if (request == RequestMessageBox) {
            auto* box = static_cast<MessageBoxRecord*>(record);
            // An omitted title arrives as a null pointer, shown here as "-", and omitted flags
            // arrive as 0.
            boxes += textOf(box->text) + "/" + (box->title ? textOf(box->title) : "-") + "/" +
                     std::to_string(box->flags) + ";";
            // Becomes the value of the MsgBox function, printed as " 6 "; the statement form
            // ignores it.
            box->answer = 6;
        }
        if (request == RequestInputBox) {
            auto* box = static_cast<InputBoxRecord*>(record);
            // The answer already holds the engine's empty string when the host is asked; the host
            // replaces it with a string made through the engine.
            EXPECT_EQ(box->answer, engine->emptyString);
            std::string reply = textOf(box->prompt) + "," + textOf(box->defaultText) + "," + std::to_string(box->x);
            box->answer = ops().newStringForHost(engine, reply.data(), uint32_t(reply.size()), charset::hostNative);
        }
        return 0;
    };
    EXPECT_EQ(runProgram("Sub Main\n  MsgBox \"hello\", 4, \"title\"\n  Print MsgBox(\"again\")\n"
                         "  Print \"[\"; InputBox$(\"name?\", \"t\", \"dflt\", 7); \"]\"\nEnd Sub\n"),
              " 6 \n[name?,dflt,7]\n");
    EXPECT_EQ(boxes, "hello/title/4;again/-/0;");
}

// The run is held inside the host's answer to the stop request, and the program is ended from
// there, so "after" can be printed only once the wait is over.
TEST_F(Formats, AWaitedLaunchSuspendsTheRunUntilTheProgramEnds) {
    ASSERT_EQ(compile("Sub Main\n  Print \"before\"\n  Run \"prog\", True\n  Print \"after\"\nEnd Sub\n"), status::ok);
    int stops = 0;
    answer = [&](int32_t request, uintptr_t, void*) -> uint16_t {
        if (request != RequestOtherStop) return 0;
        // The host waits: the run has stopped and the program is recorded; then another context
        // is made current (as a nested run would), and the program ends.
        ++stops;
        EXPECT_EQ(output(), "before\n");
        EXPECT_EQ(host.launcher.waitingLaunches(), 1u);
        ExecContext* other = nullptr;
        EXPECT_EQ(ops().createExecContext(engine, &other), status::ok);
        ExecContext* previous = engine->currentContext;
        // With another context current, the end of the program has to be matched to the run that
        // waits for it and not to whichever context is current.
        engine->currentContext = other;
        host.endLaunch(host.launches().at(0).id);
        EXPECT_EQ(host.launcher.pollLaunches(), 1);
        // Put back before returning, because the suspended run goes on as soon as this answer
        // returns.
        engine->currentContext = previous;
        return 0;
    };
    EXPECT_EQ(call("Main"), status::ok);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(output(), "before\nafter\n");
}

// The failed start raises error 7 and the script goes on with the next statement. An empty command
// raises nothing, and neither case asks the host to wait.
TEST_F(Formats, ALaunchThatFailsToStartDoesNotWait) {
    host.launcher.setLauncher([](const std::string&, int32_t) { return -2; }, [](int32_t) { return true; });
    EXPECT_EQ(runProgram(trapped("  Run \"prog\", True\n  Print \"on\"\n  Run \"\", True\n")), "error 7 \non\n");
    int stops = 0;
    for (const SeenRequest& r : seen) stops += r.request == RequestOtherStop;
    EXPECT_EQ(stops, 0);
}

}  // namespace
}  // namespace vkscript::testing
