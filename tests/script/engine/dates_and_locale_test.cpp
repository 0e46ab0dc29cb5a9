// Date serials, date and time text, the locale settings and their host entries.
#include <cmath>

#include "module_compile_fixture.h"
#include "runtime/calendar.h"
#include "runtime/date_names.h"
#include "runtime/date_text.h"
#include "runtime/locale_settings.h"

namespace vkscript::testing {
namespace {

// Times of day are fractions of a day, so 12:30 is 12.5 / 24. Added to a whole serial they give a
// date with a time: 34960 + HalfPastTwelve is 18 September 1995, 12:30.
constexpr double Noon = 0.5, HalfPastTwelve = 12.5 / 24, HalfPastMidnight = 0.5 / 24;

// Fixes the clock and the locale texts that the cases depend on, so their expected serials hold on
// any machine. Tests call the runtime functions directly through parse() or go through ops(), the
// entries a host uses, and both work on the same engine and its locale settings.
class Dates : public CompileTest {
protected:
    void SetUp() override {
        CompileTest::SetUp();
        // The clock matters because a date without a year, such as "9/18", takes the clock's year,
        // and a two-digit year takes its century.
        inYear(1995);
        // The separators and pattern the cases are written for, whatever the process locale is.
        setText(locale_setting::dateSeparator, u"/");
        setText(locale_setting::timeSeparator, u":");
        setText(locale_setting::shortDate, u"M/d/yy");
    }
    void inYear(uint16_t year) { host.setClock(vkhost::HostDateTime{year, 6, 1, 10, 0, 0, 0}); }
    // The entry takes an integer because some settings are numbers, so a text goes in as its
    // address. A failed ASSERT here leaves only this helper: the test is marked failed but runs
    // on.
    void setText(uint16_t number, const char16_t* text) {
        ASSERT_EQ(ops().setLocaleSetting(engine, number, reinterpret_cast<uintptr_t>(text)), status::ok);
    }
    // The serial of a text, or NAN when it is no date.
    double parse(const char16_t* text, int flags = 0, const char16_t* pattern = nullptr) {
        Value out{};
        return parseDateText(engine, text, pattern, flags, &out) ? out.payload.dbl : NAN;
    }
};

// Months and days outside their usual range carry into the neighbouring ones: month 13 of 1995 is
// January 1996 (35065), month 0 is December 1994 (34669), and day 0 of March 1996 is 29 February
// (35124). The call fails when the result leaves the years 100 to 9999, or when the parts are too
// large to carry.
TEST_F(Dates, SerialsFromPartsMoveMonthsAndDaysAndKeepTheRange) {
    struct Case {
        int32_t year, month, day;
        double serial;  // NAN: fails
    } cases[] = {
        {1899, 12, 30, 0},       {1899, 12, 31, 1},           {1995, 13, 1, 35065},    {1995, 0, 1, 34669},
        {1996, 3, 0, 35124},     {100, 1, 1, -657434},        {9999, 12, 31, 2958465}, {10000, 1, 1, NAN},
        {99, 12, 31, 36525},     {95, 9, 18, 34960},          {1995, -11, 1, 34335},   {-1, 1, 1, NAN},
        {1995, 1, 4000000, NAN}, {1995, -2147483647, 1, NAN},
    };
    for (const Case& c : cases) {
        double serial = 0;
        int made = datePartsToSerial(engine, c.year, c.month, c.day, &serial);
        if (std::isnan(c.serial)) {
            EXPECT_EQ(made, 0) << c.year << "-" << c.month << "-" << c.day;
        } else {
            EXPECT_EQ(made, 1) << c.year << "-" << c.month << "-" << c.day;
            // Whole serials are exact in a double, so these compare without a tolerance.
            EXPECT_EQ(serial, c.serial) << c.year << "-" << c.month << "-" << c.day;
        }
    }
    // This count starts at 1 January of year 1, unlike serials, whose day 0 is 30 December 1899.
    EXPECT_EQ(daysBeforeDate(1, 1, 1), 0);
    // Two-digit years take the current century.
    inYear(2001);
    double serial = 0;
    ASSERT_EQ(datePartsToSerial(engine, 95, 9, 18, &serial), 1);
    // 2095 lies 100 years after 1995, with 25 leap days between: 36500 + 25 = 36525.
    EXPECT_EQ(serial, 34960 + 36525);
}

TEST_F(Dates, PartsOfSerialsBothWays) {
    // Every day of the range comes back as the serial it was made from.
    for (int32_t serial = -657434; serial <= 2958465; serial += 997) {
        DateParts d = serialToDateParts(serial);
        double back = 0;
        ASSERT_EQ(datePartsToSerial(engine, d.year, d.month, d.day, &back), 1) << serial;
        ASSERT_EQ(back, serial) << d.year << "-" << d.month << "-" << d.day;
    }
    DateParts before = serialToDateParts(-1.5);  // the whole part toward zero: 29 December 1899
    EXPECT_EQ(before.year * 10000 + before.month * 100 + before.day, 18991229);
    // The time comes from the size of the fraction, whatever the sign: -1.5 is noon on 29 December
    // 1899, not noon counted back from the day's end.
    TimeParts t = serialToTimeParts(-1.5);
    EXPECT_EQ(t.hour, 12);
    // Times round to the nearest second, so 0.4 of a second past 12:30 drops away.
    t = serialToTimeParts(34960 + HalfPastTwelve + 0.4 / 86400);
    EXPECT_EQ(t.hour * 10000 + t.minute * 100 + t.second, 123000);
    t = serialToTimeParts(0.5 / 86400);  // half a second: ties to even
    EXPECT_EQ(t.second, 0);
    t = serialToTimeParts(1.5 / 86400);
    EXPECT_EQ(t.second, 2);
    // 0.99999999 of a day is about 86399.999 seconds, which rounds to 86400. The hour becomes 24
    // and nothing carries into the date, so callers must expect that value.
    EXPECT_EQ(serialToTimeParts(0.99999999).hour, 24);  // kept as the rounding gives it
}

TEST_F(Dates, TextReadsAsDatesAndTimes) {
    struct Case {
        const char16_t* text;
        double serial;  // NAN: no date
        int flags = 0;
    } cases[] = {
        {u"9/18/95", 34960},
        {u"9-18-1995", 34960},
        {u"  9/18/95 ", 34960},
        {u"Sep 18, 1995", 34960},
        {u"september 18 1995", 34960},
        {u"18 Sep 1995", 34960},
        {u"9/18", 34960},  // the current year
        {u"9/18/95 12:30", 34960 + HalfPastTwelve},
        {u"12:30 9/18/95", 34960 + HalfPastTwelve},
        {u"12:30", HalfPastTwelve},
        {u"12:30 PM", HalfPastTwelve},
        {u"12:30 AM", HalfPastMidnight},
        {u"1:00 pm", 13.0 / 24},
        {u"12:00:00", Noon},
        {u"13:00 PM", NAN},
        {u"0:30 AM", NAN},
        {u"24:00", NAN},
        {u"12:60", NAN},
        {u"5", NAN},
        {u"12", NAN},
        {u"", NAN},
        {u"abc", NAN},
        {u"Se 18 1995", NAN},  // two letters are no month
        {u"9//18", NAN},
        {u"9/18/", NAN},
        {u"/9/18", NAN},
        {u"9/ /18", NAN},
        {u"2/29/95", NAN},
        {u"2/29/96", 35124},
        {u"13/18/95", NAN},
        {u"9/18/40000", NAN},
        {u"1995/9/18", NAN},
        {u"1995/9/18", 34960, 1},  // read again as year, month, day
        {u"18/9/1995", NAN, 1},    // the day is the middle item: no second reading
        {u"9/31/95", NAN, 1},
        {u"Sep Oct 1995", NAN},
        {u"12:30 PM PM", NAN},
        {u"PM 12:30", NAN},
        {u"9/18/95 12", NAN},  // a lone time number
        {u"abcdefghijklmnopqrstuvwxyzabcdefg", NAN},
        {u"1 2 3 4 5 6 7 8 9", NAN},
    };
    for (const Case& c : cases) {
        double got = parse(c.text, c.flags);
        if (std::isnan(c.serial))
            EXPECT_TRUE(std::isnan(got)) << utf8Of(c.text) << " gave " << got;
        else
            EXPECT_NEAR(got, c.serial, 1e-9) << utf8Of(c.text);
    }
}

// A pattern given to the call decides the order for that call; without one the shortDate setting
// does. The pattern gives the order, not the separator: "18/9/95" still reads under "d.M.yyyy"
// while the separator setting is "/".
TEST_F(Dates, TheOrderOfDatePartsComesFromThePattern) {
    EXPECT_EQ(parse(u"18/9/95", 0, u"dd/MM/yy"), 34960);
    EXPECT_EQ(parse(u"95/9/18", 0, u"yy/mm/dd"), 34960);
    EXPECT_EQ(parse(u"Sep 18 1995", 0, u"dd/MM/yy"), 34960);  // a month name first works in any order
    setText(locale_setting::shortDate, u"d.M.yyyy");
    EXPECT_EQ(parse(u"18/9/95"), 34960);
    // With the date separator '.', a full stop separates the date and no longer the time.
    setText(locale_setting::dateSeparator, u".");
    EXPECT_EQ(parse(u"18.9.1995"), 34960);
    // The locale's designators are read as well as the English ones.
    setText(locale_setting::afternoon, u"nm");
    // The designator is set as "nm" and matched here as "NM", so case does not count.
    EXPECT_NEAR(parse(u"1:00 NM"), 13.0 / 24, 1e-9);
}

TEST_F(Dates, LocaleSettingsKeepWhatTheHostSet) {
    uintptr_t value = 0;
    EXPECT_EQ(ops().setLocaleSetting(engine, 17, 1), status::notAvailable);
    EXPECT_EQ(ops().getLocaleSetting(engine, 7, &value), status::notFound);
    EXPECT_EQ(ops().getLocaleSetting(engine, 17, &value), status::notFound);
    // Only the low 16 bits of this number are kept: 0x10004 reads back as 4.
    ASSERT_EQ(ops().setLocaleSetting(engine, locale_setting::currencyDigits, 0x10004), status::ok);
    setText(locale_setting::thousands, u"'xyz");  // two characters are kept
    // A null text is accepted and reads back as an empty one. It still counts as set by the host,
    // so the compile below does not put a default in its place.
    setText(locale_setting::morning, nullptr);
    // A compile reads the settings again: what the host set stays.
    Module* module = nullptr;
    ASSERT_EQ(compileText(u"M", u"Print 1\n", &module), status::ok);
    ASSERT_EQ(ops().getLocaleSetting(engine, locale_setting::currencyDigits, &value), status::ok);
    EXPECT_EQ(value, 4u);
    ASSERT_EQ(ops().getLocaleSetting(engine, locale_setting::thousands, &value), status::ok);
    // For text settings the value handed back is the address of the text, the reverse of what
    // setText() does.
    EXPECT_EQ(utf8Of(reinterpret_cast<const char16_t*>(value)), "'x");
    ASSERT_EQ(ops().getLocaleSetting(engine, locale_setting::morning, &value), status::ok);
    EXPECT_EQ(utf8Of(reinterpret_cast<const char16_t*>(value)), "");
    // A setting the service leaves open takes the language module's default.
    ASSERT_EQ(ops().getLocaleSetting(engine, locale_setting::longDate, &value), status::ok);
    EXPECT_EQ(utf8Of(reinterpret_cast<const char16_t*>(value)), "dddd, MMMM d, yyyy");
}

TEST_F(Dates, NamesLoadOnceAndAgainForANewCountry) {
    LocaleNameTable& names = loadDateNames(engine);
    // The first index picks the form, 0 for full names and 1 for short ones. The second counts
    // from zero, with January and Sunday first, so 8 is September.
    EXPECT_EQ(utf8Of(names.months[0][8]), "September");
    EXPECT_EQ(utf8Of(names.days[1][0]), "Sun");
    EXPECT_EQ(names.days[2][0], nullptr);  // only for some countries
    EXPECT_EQ(&loadDateNames(engine), &names);
    engine->locale.namesLoaded = 0;  // as a new country code leaves it
    EXPECT_EQ(utf8Of(loadDateNames(engine).months[1][8]), "Sep");
}

TEST_F(Dates, EraStartsAreReadUntilATextIsNoDateAndATwentiethIsRefused) {
    vkhost::MessageTexts* texts = host.memoryResources.module(vkhost::TestHost::languageFileName("EN"));
    (*texts)[54670] = u"08.09.1868.";
    (*texts)[54671] = u"30.07.1912.";
    (*texts)[54672] = u"not an era";
    (*texts)[54673] = u"25.12.1926.";
    // Changing the country code directly does not drop names already loaded, so namesLoaded is
    // cleared by hand to make the next call read the changed texts.
    engine->countryCode = 81;
    engine->locale.namesLoaded = 0;
    LocaleNameTable& names = loadDateNames(engine);
    // Reading stops at the first text that is no date, so the valid date after "not an era" is not
    // counted.
    ASSERT_EQ(names.eraCount, 2);
    double serial = 0;
    ASSERT_EQ(datePartsToSerial(engine, 1912, 7, 30, &serial), 1);
    EXPECT_EQ(names.eraStarts[1], serial);
    // Twenty dates in a row leave no text to stop the reading, which then ends in a trapped
    // InternalError instead of a table.
    for (uint32_t n = 0; n < 20; ++n) (*texts)[54670 + n] = u"01.01.1900.";
    engine->locale.namesLoaded = 0;
    uint16_t trapped = runTrapped(engine->services->errors, [&] { loadDateNames(engine); });
    EXPECT_EQ(trapped, run_error::InternalError);
    EXPECT_EQ(engine->errorDetail[0], 3u);
    EXPECT_EQ(engine->errorDetail[1], 99u);
}

TEST_F(Dates, HostEntriesConvertDatesBothWays) {
    Value v{};
    // Date and time may come as two texts and are joined into one value. The charset tells the
    // entry how to read the untyped pointers: engine for char16_t text, hostNative for narrow
    // text.
    ASSERT_EQ(ops().parseDateForHost(engine, u"9/18/95", u"12:30", 0, &v, charset::engine), status::ok);
    EXPECT_EQ(valueType(v), ValueType::Date);
    EXPECT_NEAR(v.payload.dbl, 34960 + HalfPastTwelve, 1e-9);
    ASSERT_EQ(ops().parseDateForHost(engine, "1995/9/18", nullptr, 1, &v, charset::hostNative), status::ok);
    EXPECT_EQ(v.payload.dbl, 34960);
    EXPECT_EQ(ops().parseDateForHost(engine, u"13:00 PM", nullptr, 0, &v, charset::engine), status::badArgument);
    EXPECT_EQ(ops().parseDateForHost(engine, nullptr, nullptr, 0, &v, charset::engine), status::badArgument);

    HostDateParts d{};
    ASSERT_EQ(ops().serialToDatePartsForHost(engine, 34960.75, &d), status::ok);
    EXPECT_EQ(d.year * 10000 + d.month * 100 + d.day, 19950918);
    HostTimeParts t{};
    ASSERT_EQ(ops().serialToTimePartsForHost(engine, 34960.75, &t), status::ok);
    EXPECT_EQ(t.hour, 18);
    double serial = 0;
    d = HostDateParts{1995, 13, 1};
    // The parts carry over as in datePartsToSerial, and a date it refuses reaches the host as
    // badArgument.
    ASSERT_EQ(ops().datePartsToSerialForHost(engine, &d, &serial), status::ok);
    EXPECT_EQ(serial, 35065);
    d = HostDateParts{10000, 1, 1};
    EXPECT_EQ(ops().datePartsToSerialForHost(engine, &d, &serial), status::badArgument);
    // Hour 24 is refused here, although serialToTimeParts can produce it by rounding, so such
    // parts do not convert back.
    t = HostTimeParts{24, 0, 0};
    EXPECT_EQ(ops().timePartsToSerialForHost(engine, &t, &serial), status::badArgument);
    t = HostTimeParts{12, 30, 0};
    ASSERT_EQ(ops().timePartsToSerialForHost(engine, &t, &serial), status::ok);
    EXPECT_NEAR(serial, HalfPastTwelve, 1e-12);
}

TEST_F(Dates, HostConversionsOfTextReadDates) {
    Value v{};
    // The length is passed explicitly and must match the text: 21 characters here, 8 for the one
    // below.
    v.payload.string = ops().newStringForHost(engine, u"Sep 18, 1995 12:30 PM", 21, charset::engine);
    v.type = uint16_t(ValueType::String);
    ASSERT_EQ(ops().convertValueForHost(engine, &v, uint16_t(ValueType::Date)), status::ok);
    EXPECT_EQ(valueType(v), ValueType::Date);
    EXPECT_NEAR(v.payload.dbl, 34960 + HalfPastTwelve, 1e-9);
    // The value holds a date by now, so its payload can be overwritten without releasing a string
    // first.
    v.payload.string = ops().newStringForHost(engine, u"13:00 PM", 8, charset::engine);
    v.type = uint16_t(ValueType::String);
    EXPECT_NE(ops().convertValueForHost(engine, &v, uint16_t(ValueType::Date)), status::ok);
    EXPECT_EQ(valueType(v), ValueType::String);  // left as it was
    // The refused conversion left the string with the value, so the test still has to release it.
    ops().releaseValuesForHost(engine, &v, 1);
}

}  // namespace
}  // namespace vkscript::testing
