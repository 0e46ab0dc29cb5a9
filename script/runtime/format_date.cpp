// Date formats: the date and time tokens, the locale's patterns compiled in place, the 12-hour
// rule, designators, the calendars of some countries, and the default text of dates.
#include <cstdio>
#include <vector>

#include "core/engine_record.h"
#include "core/error_ids.h"
#include "runtime/builtin_routines.h"
#include "runtime/calendar.h"
#include "runtime/date_names.h"
#include "runtime/date_text.h"
#include "runtime/format_value.h"
#include "runtime/locale_settings.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

// Token codes by what they show.
enum : uint8_t {
    // The values index TokenSpellings, and renderDate subtracts EraName1 and EraYear from a code
    // to index the name tables. Inserting or reordering codes means changing those tables too.
    GeneralDate = 0,
    DayNumber = 1,
    DayTwoDigits = 2,
    ShortDayName = 3,
    DayName = 4,
    ShortDatePattern = 5,
    LongDatePattern = 6,
    WeekdayNumber = 7,
    WeekOfYear = 8,
    MonthNumber = 9,
    MonthTwoDigits = 10,
    ShortMonthName = 11,
    MonthName = 12,
    CalendarMonth = 13,
    Quarter = 14,
    DayOfYear = 15,
    YearTwoDigits = 16,
    YearFull = 17,
    EraName1 = 18,
    EraName2 = 19,
    EraName3 = 20,
    EraYear = 21,
    EraYearTwoDigits = 22,
    RepublicYear3 = 23,
    RepublicYear4 = 24,
    HourNumber = 25,
    HourTwoDigits = 26,
    MinuteNumber = 27,
    MinuteTwoDigits = 28,
    SecondNumber = 29,
    SecondTwoDigits = 30,
    LongTime = 31,
    CalendarDay = 32,
    FourthDayName = 33,
    ThirdDayName = 34,
    CaseDesignator = 35,
    LetterDesignator = 36,
    LocaleDesignator = 37,
    LongTimeDesignator = 38,
};
// Marks a token whose first letter was written in upper case. Codes end at 38, so the top bit is
// free, and `& 0x7F` gives the plain code back.
inline constexpr uint8_t UpperCaseToken = 0x80;

// Spellings by code; the entries are tried from the last to the first. Code 38 comes only from
// the long time and has none.
constexpr const char16_t* TokenSpellings[39] = {
    u"c",     u"d", u"dd", u"ddd", u"dddd", u"ddddd", u"dddddd",  u"w",   u"ww",   u"m",     u"mm",  u"mmm",  u"mmmm",
    u"mmmmm", u"q", u"y",  u"yy",  u"yyyy", u"g",     u"gg",      u"ggg", u"r",    u"rr",    u"rrr", u"rrrr", u"h",
    u"hh",    u"n", u"nn", u"s",   u"ss",   u"ttttt", u"ddddddd", u"aaa", u"aaaa", u"AM/PM", u"A/P", u"AMPM", nullptr,
};
// Spellings inside the locale's patterns of the four calendar countries, tried first.
constexpr const char16_t* LocalePatternSpellings[11] = {u"e", u"ee", u"eee", u"eeee", u"MMMMM", u"ddddddd",
                                                        u"y", u"yy", u"gg",  u"aaa",  u"aaaa"};
// Runs parallel to LocalePatternSpellings, entry by entry. Inside a locale pattern a lone y, at
// index 6, therefore means EraYear, while in a format given by the script it means DayOfYear.
constexpr uint8_t LocalePatternCodes[11] = {EraYear,       EraYearTwoDigits, RepublicYear3, RepublicYear4,
                                            CalendarMonth, CalendarDay,      EraYear,       EraYearTwoDigits,
                                            EraName3,      FourthDayName,    ThirdDayName};

bool isCalendarCountry(uint16_t c) { return c == 81 || c == 82 || c == 86 || c == 886; }

// Calendar tokens are known only in the countries that use them.
bool tokenKnown(uint16_t country, uint8_t code) {
    // A token unknown in the current country is not an error: matchDateToken goes on to shorter
    // spellings, and what still does not match becomes literal text. Seven d's outside 86 and 886
    // are read as dddddd followed by d.
    switch (code) {
        case EraName1:
        case EraName2:
        case EraName3:
            return country == 81;
        case EraYear:
        case EraYearTwoDigits:
            return country == 81 || country == 86 || country == 886;
        case RepublicYear3:
        case RepublicYear4:
            return country == 886;
        case CalendarMonth:
        case CalendarDay:
            return country == 86 || country == 886;
        case FourthDayName:
            return country == 81 || country == 82;
        case ThirdDayName:
            return isCalendarCountry(country);
        case LongTimeDesignator:
            return false;
        default:
            return true;
    }
}

// Folds A to Z only; other characters must match exactly.
char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// Returns the spelling's length when the text begins with it, ignoring ASCII case, and 0
// otherwise. The length is tested before the character is read, so text that ends early is never
// read past its end.
uint32_t spelledHere(const char16_t* text, uint32_t left, const char16_t* spelling) {
    uint32_t n = 0;
    for (; spelling[n]; ++n)
        if (n >= left || lowerAscii(text[n]) != lowerAscii(spelling[n])) return 0;
    return n;
}

}  // namespace

// Returns how many characters the token at the start of the text takes, or 0 with *code left
// untouched. Without an engine the country counts as 0, which leaves the calendar tokens unknown.
uint32_t matchDateToken(Engine* engine, const char16_t* text, uint32_t left, uint8_t* code, bool localePattern) {
    uint16_t country = engine ? engine->countryCode : 0;
    // Only the first letter decides the case, so "Am/pm" counts as upper case and "aM/PM" as lower
    // case.
    bool upper = left && text[0] >= u'A' && text[0] <= u'Z';
    // This pass must come first, because several of its spellings, such as y and yy, also stand in
    // the general table with another meaning. It does not ask tokenKnown.
    if (localePattern && isCalendarCountry(country))
        for (int i = 10; i >= 0; --i)
            if (uint32_t n = spelledHere(text, left, LocalePatternSpellings[i])) {
                *code = uint8_t(LocalePatternCodes[i] | (upper ? UpperCaseToken : 0));
                return n;
            }
    // Going downwards tries the longer spelling of a letter before the shorter, so dddd is not
    // taken for d. Three y's have no entry and are read as yy, then y: a two-digit year followed
    // by the day of the year.
    for (int i = 38; i >= 0; --i) {
        if (!TokenSpellings[i] || !tokenKnown(country, uint8_t(i))) continue;
        if (uint32_t n = spelledHere(text, left, TokenSpellings[i])) {
            *code = uint8_t(i | (upper ? UpperCaseToken : 0));
            return n;
        }
    }
    return 0;
}

namespace {

// An item: a literal character, or a token code with Token set.
inline constexpr uint32_t TokenItem = 0x10000;

// Carries a format through two passes: compileDateFormat and emitToken fill items, then renderDate
// writes them out. The passes are separate because an hour can only be written once the tokens
// after it are known.
struct DateFormatState {
    Engine* engine;
    // formatDateSection initializes the engine and these two by position, so the first three
    // members have to keep their order.
    char16_t dateSeparator, timeSeparator;
    std::vector<uint32_t> items;
    double whole = 0, fraction = 0;
    bool hasDatePart = false, hasTimePart = false;
    DateParts date;
    TimeParts time;
    uint8_t current = 0xFF, previous = 0xFF;  // codes of the last tokens emitted
};

bool isHourCode(uint8_t code) { return code == HourNumber || code == HourTwoDigits; }

// Declared early because the two functions call each other: a token such as ddddd expands to a
// locale pattern, which is compiled into further tokens.
void compileDateFormat(DateFormatState& s, const char16_t* f, uint32_t length, bool localePattern, bool inGeneral);

// Appends one token, or expands a compound one until only simple codes are stored. inGeneral is
// passed down through the expansion and changes only how two-digit years are treated.
void emitToken(DateFormatState& s, uint8_t code, bool inGeneral) {
    uint8_t base = code & 0x7F;
    switch (base) {
        case GeneralDate: {
            // A date without a time shows just the date, and a time on day 0 just the time. With
            // serial 2.25 both appear with a space between, 0.5 gives the time alone, and 0, which
            // has neither part, shows the date.
            bool showDate = s.hasDatePart || !s.hasTimePart;
            if (showDate) {
                const char16_t* pattern = localeText(s.engine, locale_setting::shortDate);
                uint32_t n = 0;
                while (pattern[n]) ++n;
                compileDateFormat(s, pattern, n, true, true);
            }
            if (showDate && s.hasTimePart) s.items.push_back(u' ');
            if (s.hasTimePart) emitToken(s, LongTime, true);
            return;
        }
        case ShortDatePattern:
        case LongDatePattern: {
            const char16_t* pattern =
                localeText(s.engine, base == ShortDatePattern ? locale_setting::shortDate : locale_setting::longDate);
            uint32_t n = 0;
            while (pattern[n]) ++n;
            compileDateFormat(s, pattern, n, true, inGeneral);
            return;
        }
        case LongTime:
            // The long time is built from simple tokens, with the minutes given directly and not
            // as m. The closing designator writes the morning or afternoon text and lets
            // renderDate switch the hour to 12-hour form.
            emitToken(s, localeNumber(s.engine, locale_setting::twoDigitHour) ? HourTwoDigits : HourNumber, inGeneral);
            s.items.push_back(s.timeSeparator);
            emitToken(s, MinuteTwoDigits, inGeneral);
            s.items.push_back(s.timeSeparator);
            emitToken(s, SecondTwoDigits, inGeneral);
            emitToken(s, LongTimeDesignator, inGeneral);
            return;
        case MonthNumber:
        case MonthTwoDigits:
            // An m right after an hour token means minutes, so "h:mm" shows minutes and "mm:h"
            // starts with the month. Separators and literals go straight into items without
            // changing current, which is why the colon between them does not break the rule.
            if (s.current != 0xFF && isHourCode(s.current & 0x7F))
                code = uint8_t((code & UpperCaseToken) | (base == MonthNumber ? MinuteNumber : MinuteTwoDigits));
            break;
        case YearTwoDigits:
            // Within the general date, a two-digit year outside 1900 to 1999 is written in full:
            // 1998 gives 98 but 2004 gives 2004. The short date asked for directly with ddddd
            // keeps its two digits.
            if (inGeneral && (s.date.year < 1900 || s.date.year > 1999))
                code = uint8_t((code & UpperCaseToken) | YearFull);
            break;
        default:
            break;
    }
    if (s.items.size() >= FormatTextLimit) raiseError(s.engine, run_error::OutOfStringSpace);
    s.items.push_back(TokenItem | code);
    s.previous = s.current;
    // Set only for stored tokens; the month rule above depends on it naming the last real token.
    s.current = code;
}

// Splits a format into items, trying tokens before punctuation. localePattern selects the locale
// spellings and quoting rules, and is false for the section the script supplied.
void compileDateFormat(DateFormatState& s, const char16_t* f, uint32_t length, bool localePattern, bool inGeneral) {
    for (uint32_t at = 0; at < length; ++at) {
        if (s.items.size() >= FormatTextLimit) raiseError(s.engine, run_error::OutOfStringSpace);
        char16_t c = f[at];
        uint8_t code = 0;
        if (uint32_t n = matchDateToken(s.engine, f + at, length - at, &code, localePattern)) {
            emitToken(s, code, inGeneral);
            // One less than the token's length, because the loop adds the last step itself.
            at += n - 1;
            continue;
        }
        switch (c) {
            case u'/':
                s.items.push_back(s.dateSeparator);
                break;
            case u':':
                s.items.push_back(s.timeSeparator);
                break;
            case u'"':
                while (++at < length && f[at] != u'"') s.items.push_back(f[at]);
                // An unclosed quote is an error in a script's format, while in a locale pattern
                // the rest of the text is simply taken as literal.
                if (at >= length && !localePattern) raiseError(s.engine, run_error::IllegalFunctionCall);
                break;
            case u'\\':
                // The next character is copied even if it would start a token. A backslash at the
                // very end adds nothing.
                if (++at < length) s.items.push_back(f[at]);
                break;
            case u'*':
                // The star and the character after it are both dropped.
                ++at;
                break;
            case u'\'':
                // An apostrophe quotes text only in locale patterns. In "d 'de' MMMM" the quoted d
                // must not become a day number; in a script's format the apostrophe itself is
                // shown.
                if (!localePattern) {
                    s.items.push_back(c);
                    break;
                }
                while (++at < length && f[at] != u'\'') s.items.push_back(f[at]);
                break;
            default:
                s.items.push_back(c);
        }
    }
}

void addNumber(FormatOutput& out, int32_t n, bool twoDigits) {
    char text[16];
    // Two digits is a minimum, not a cut: 7 gives 07, while 123 would stay 123.
    std::snprintf(text, sizeof text, twoDigits ? "%02d" : "%d", n);
    for (char* p = text; *p; ++p) out.add(char16_t(*p));
}

// Numbers in native numerals: each numeral is the first character of a calendar text.
void addNativeNumber(FormatOutput& out, const LocaleNameTable& names, int32_t n) {
    // Takes a digit or ten itself, 0 to 10. A missing or empty text is left out of the output.
    auto numeral = [&](int32_t d) {
        const char16_t* t = names.calendarTexts[7 + d];  // texts 54619..54629 are 0..10
        if (t && t[0]) out.add(t[0]);
    };
    if (n < 0) n = -n;
    // Below 100 the number is spelled with the numeral for ten: 12 is ten, two; 20 is two, ten; 35
    // is three, ten, five. From 100 on each digit stands alone, so 2024 becomes two, zero, two,
    // four.
    if (n <= 10) {
        numeral(n);
    } else if (n < 20) {
        numeral(10);
        numeral(n - 10);
    } else if (n < 100) {
        numeral(n / 10);
        numeral(10);
        if (n % 10) numeral(n % 10);
    } else {
        char text[16];
        std::snprintf(text, sizeof text, "%d", n);
        for (char* p = text; *p; ++p) numeral(*p - '0');
    }
}

int32_t weekdayOfSerial(double serial) {
    // The offset lines the serial up with a seven-day cycle and gives 1 to 7. Serial 0 becomes
    // 693594, whose remainder is 6, so the result is 7; serial 1 has remainder 0 and gives 1.
    int64_t days = int64_t(serial) + 693594;
    int32_t w = int32_t(days % 7);
    // The remainder of a negative day count is negative in C++, and callers use the result minus
    // one as a table index.
    if (w < 0) w += 7;
    return w + 1;
}

// The era in force on a day: the last whose first day is not after it, -1 before the first.
int eraOf(const LocaleNameTable& names, double whole) {
    int era = -1;
    // Keeps the last match without stopping, so eraStarts has to be in ascending order.
    for (int i = 0; i < names.eraCount; ++i)
        if (names.eraStarts[i] <= whole) era = i;
    return era;
}

void addText(FormatOutput& out, const char16_t* text) {
    if (text) out.add(text);
}

// Second pass: writes each item in order, literals as they are and tokens from the date parts, the
// locale's settings and the name tables. It changes nothing in the state, so what the compile pass
// decided about minutes and years stands.
void renderDate(DateFormatState& s, FormatOutput& out) {
    Engine* engine = s.engine;
    const LocaleNameTable& names = loadDateNames(engine);
    uint16_t country = engine->countryCode;
    bool clock24 = localeNumber(engine, locale_setting::clock24) != 0;
    bool afternoon = s.time.hour >= 12;
    for (size_t i = 0; i < s.items.size(); ++i) {
        uint32_t item = s.items[i];
        if (!(item & TokenItem)) {
            out.add(char16_t(item));
            continue;
        }
        uint8_t code = uint8_t(item & 0xFF);
        uint8_t base = code & 0x7F;
        bool upper = code & UpperCaseToken;
        // Native numerals need both an upper-case token and one of these two countries; number()
        // then ignores the two-digit request.
        bool native = upper && (country == 86 || country == 886);
        auto number = [&](int32_t n, bool two) {
            if (native)
                addNativeNumber(out, names, n);
            else
                addNumber(out, n, two);
        };
        switch (base) {
            case DayNumber:
            case DayTwoDigits:
                addNumber(out, s.date.day, base == DayTwoDigits);
                break;
            case ShortDayName:
                addText(out, names.days[1][weekdayOfSerial(s.whole) - 1]);
                break;
            case DayName:
                addText(out, names.days[0][weekdayOfSerial(s.whole) - 1]);
                break;
            case WeekdayNumber:
                addNumber(out, weekdayOfSerial(s.whole), false);
                break;
            case WeekOfYear: {
                double first = 0;
                datePartsToSerial(engine, s.date.year, 1, 1, &first);
                int32_t since = int32_t(s.whole - first);
                // Week 1 is the one holding January 1, and a new week begins on weekday 1. If
                // January 1 is weekday 7, it gives (7+0+6)/7 = 1 and January 2 gives (7+1+6)/7 =
                // 2.
                addNumber(out, (weekdayOfSerial(first) + since + 6) / 7, false);
                break;
            }
            case MonthNumber:
            case MonthTwoDigits:
                addNumber(out, s.date.month, base == MonthTwoDigits);
                break;
            case ShortMonthName:
                addText(out, names.months[1][s.date.month - 1]);
                break;
            case MonthName:
                addText(out, names.months[0][s.date.month - 1]);
                break;
            case CalendarMonth:
                number(s.date.month, false);
                addText(out, names.calendarTexts[5]);  // 54617
                break;
            case CalendarDay:
                number(s.date.day, false);
                addText(out, names.calendarTexts[4]);  // 54616
                break;
            case Quarter:
                // Integer division groups the months in threes: March gives 5/3 = 1 and April 6/3
                // = 2.
                addNumber(out, (s.date.month + 2) / 3, false);
                break;
            case DayOfYear: {
                double first = 0;
                datePartsToSerial(engine, s.date.year, 1, 1, &first);
                // One is added so that January 1 is day 1, not 0.
                addNumber(out, int32_t(s.whole - first) + 1, false);
                break;
            }
            case YearTwoDigits:
                addNumber(out, s.date.year % 100, true);
                break;
            case YearFull:
                addNumber(out, s.date.year, false);
                break;
            case EraName1:
            case EraName2:
            case EraName3: {
                int era = eraOf(names, s.whole);
                // Days before the first era print no name.
                if (era >= 0) addText(out, names.eraNames[base - EraName1][era]);
                break;
            }
            case EraYear:
            case EraYearTwoDigits:
            case RepublicYear3:
            case RepublicYear4:
                if (country == 81) {
                    int era = eraOf(names, s.whole);
                    int32_t year = s.date.year;
                    // The year an era starts in counts as year 1: with a start in 1989, 1995 gives
                    // 1995 - 1989 + 1 = 7. Before the first era the calendar year is shown
                    // unchanged.
                    if (era >= 0) year = year - serialToDateParts(names.eraStarts[era]).year + 1;
                    addNumber(out, year, base == EraYearTwoDigits);
                } else if (country == 86) {
                    // EraYear shows the last two digits of the year here, and the other codes the
                    // full year.
                    number(base == EraYear ? s.date.year % 100 : s.date.year, base == EraYear);
                    addText(out, names.calendarTexts[6]);  // 54618
                } else {
                    int32_t year = s.date.year;
                    // Counts away from 1912 in both directions with no year 0: 1912 is 1 and 2024
                    // is 113, while 1911 is also 1 and 1910 is 2. The text added before the number
                    // tells the two sides apart.
                    int32_t republic = year > 1911 ? year - 1911 : 1912 - year;
                    if (year <= 1911)
                        addText(out, names.calendarTexts[0]);  // 54612
                    else if (base != EraYear)
                        addText(out, names.calendarTexts[base - EraYear]);  // 54613..54615
                    number(base == RepublicYear4 ? year : republic, false);
                    addText(out, names.calendarTexts[6]);
                }
                break;
            case HourNumber:
            case HourTwoDigits: {
                int32_t hour = s.time.hour;
                bool twelve = false;
                // Looks ahead for a designator that belongs to this hour, stopping at the next
                // hour token. In "h hh AM/PM" only the second hour is in 12-hour form, so 15
                // o'clock gives 15 03 PM.
                for (size_t j = i + 1; j < s.items.size(); ++j) {
                    if (!(s.items[j] & TokenItem)) continue;
                    uint8_t next = uint8_t(s.items[j] & 0x7F);
                    if (isHourCode(next)) break;
                    if (next == CaseDesignator || next == LetterDesignator || next == LocaleDesignator ||
                        (next == LongTimeDesignator && !clock24)) {
                        twelve = true;
                        break;
                    }
                }
                // Midnight and noon both show 12, and 15 becomes 3.
                if (twelve) hour = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
                addNumber(out, hour, base == HourTwoDigits);
                break;
            }
            case MinuteNumber:
            case MinuteTwoDigits:
                addNumber(out, s.time.minute, base == MinuteTwoDigits);
                break;
            case SecondNumber:
            case SecondTwoDigits:
                addNumber(out, s.time.second, base == SecondTwoDigits);
                break;
            case FourthDayName:
                addText(out, names.days[3][weekdayOfSerial(s.whole) - 1]);
                break;
            case ThirdDayName:
                addText(out, names.days[2][weekdayOfSerial(s.whole) - 1]);
                break;
            case CaseDesignator:
                // The table holds pairs of morning then afternoon text: the upper-case pair starts
                // at 0 and the lower-case pair at 4. Adding afternoon, as 0 or 1, picks within the
                // pair.
                addText(out, names.designators[(upper ? 0 : 4) + afternoon]);
                break;
            case LetterDesignator:
                // The one-letter forms follow the same layout, with their pairs at 2 and 6.
                addText(out, names.designators[(upper ? 2 : 6) + afternoon]);
                break;
            case LocaleDesignator:
                out.add(localeText(engine, afternoon ? locale_setting::afternoon : locale_setting::morning));
                break;
            case LongTimeDesignator: {
                // With a 24-hour clock the afternoon text is used at any hour, so morning times
                // carry it too. The space is written only if there is text, which avoids a
                // trailing blank after the seconds.
                const char16_t* t =
                    localeText(engine, afternoon || clock24 ? locale_setting::afternoon : locale_setting::morning);
                if (t[0]) {
                    out.add(u' ');
                    out.add(t);
                }
                break;
            }
            // The compound codes for general date, short and long date and long time do not arrive
            // here, because emitToken has already expanded them.
            default:
                break;
        }
    }
}

// Formats the Date (or Null) in cell by one section.
void formatDateSection(Value* cell, Engine* engine, const FormatSection& section) {
    if (section.length > 1000) raiseError(engine, run_error::OutOfStringSpace);
    // Only the first character of each separator setting is used.
    DateFormatState s{engine, localeText(engine, locale_setting::dateSeparator)[0],
                      localeText(engine, locale_setting::timeSeparator)[0]};
    // Null is formatted as serial 0, because its payload is not read as a date.
    double serial = valueType(*cell) == ValueType::Null ? 0 : cell->payload.dbl;
    // The cast cuts toward zero, so -1.25 has the whole day -1. Weekday, week, day-of-year and era
    // lookups all work from this value.
    s.whole = double(int64_t(serial));
    s.fraction = fractionOfDay(serial);
    // Both flags must be set before compiling, since the general date decides from them which
    // parts to include.
    s.hasDatePart = s.whole != 0;
    s.hasTimePart = s.fraction != 0;
    s.date = serialToDateParts(serial);
    s.time = serialToTimeParts(serial);
    if (s.time.hour == 24) s.time = TimeParts{23, 59, 59};  // never shown past the day's end
    loadDateNames(engine);
    compileDateFormat(s, section.start, section.length, false, false);
    FormatOutput out(engine);
    renderDate(s, out);
    // The cell is overwritten last, after everything needed from its serial has been read.
    out.storeInto(cell);
}

}  // namespace

void formatDateValue(Value* cell, Engine* engine, const FormatSection* sections, uint32_t count) {
    if (!prepareFormatValue(cell, engine, FormatAsDate)) return;
    bool fellBack = false;
    int chosen = chooseFormatSection(cell, sections, count, &fellBack);
    // When no section applies to the value, the result is empty text and not an error.
    if (chosen < 0) {
        setStringResult(cell, engine, u"", 0);
        return;
    }
    formatDateSection(cell, engine, sections[chosen]);
}

void formatDate(Value* cell, Engine* engine, const char16_t* format) {
    loadDateNames(engine);
    // Without a format the text is "c", the general date.
    const char16_t* text = format ? format : TokenSpellings[GeneralDate];
    uint32_t n = 0;
    while (text[n]) ++n;
    // The payload must already hold the serial as a double, because this only relabels the cell
    // and converts nothing. A cell marked Null before the call is therefore read by its payload
    // too.
    cell->type = uint16_t(ValueType::Date);
    formatDateSection(cell, engine, FormatSection{text, n, true});
}

}  // namespace vkscript
