// Date and time text to a Date serial: tokens, the order of date parts, then the checks.
#include <cstring>

#include "core/engine_record.h"
#include "runtime/calendar.h"
#include "runtime/date_names.h"
#include "runtime/date_text.h"
#include "runtime/locale_settings.h"

namespace vkscript {

namespace {

// DateSep and TimeSep also name the two groups of numbers in interpretDate, where Blank stands for
// no group expected and 0 for none found, so the values must stay distinct and nonzero.
enum TokenKind : uint16_t { End = 0, Blank = 1, Number = 3, MonthName = 5, Designator = 6, DateSep = 7, TimeSep = 8 };
enum Part : uint8_t { Year = 0, Month = 1, Day = 2 };

// The closing End token takes one of these places, which leaves room for fifteen others before
// addToken refuses.
inline constexpr int MostTokens = 16;
inline constexpr int LongestWord = 32;
inline constexpr uint32_t MorningText = 54529 - 54529, AfternoonText = 54530 - 54529;

// The value is the number itself, a month from 1 to 12, or a designator (0 morning, 1 afternoon);
// the other kinds carry 0.
struct Token {
    uint16_t kind;
    uint16_t value;
};

// Working state of one parse: order[i] says which part the i-th date item is, and interpretDate
// may rewrite it when a month name turns up. The checks then correct date and time in place.
struct DateParseState {
    Engine* engine;
    uint16_t defaultGroup;
    int flags;
    Token tokens[MostTokens];
    int tokenCount = 0;
    int32_t time[3] = {};  // hour, minute, second
    int32_t date[3] = {};  // year, month, day
    uint8_t order[3] = {Month, Day, Year};
    int designator = -1;
};

enum CharClass { EndClass, BlankClass, DigitClass, LetterClass, DateSepClass, TimeSepClass };

bool isPlainPunctuation(char16_t c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// The order of the tests decides: a space is a blank even when it is the locale's time separator,
// and a dot splits a time unless it is the date separator, so "1.2.2020" reads as a date under one
// locale and as a time under another.
CharClass dateCharClass(char16_t c, char16_t dateSeparator, char16_t timeSeparator) {
    if (c == 0) return EndClass;
    if (c == u' ') return BlankClass;
    if (c == u',' || c == u'-' || c == u'/') return c == timeSeparator ? TimeSepClass : DateSepClass;
    if (c == u'.' || c == u':') return c == dateSeparator ? DateSepClass : TimeSepClass;
    if (c >= 128) return LetterClass;
    if (c >= u'0' && c <= u'9') return DigitClass;
    // A locale separator that is a letter or a digit gets no effect here, so it cannot break up
    // words and numbers.
    if (isPlainPunctuation(c)) {
        if (c == dateSeparator) return DateSepClass;
        if (c == timeSeparator) return TimeSepClass;
    }
    return LetterClass;
}

// An empty candidate is refused, so a designator the locale leaves blank matches no word.
bool sameText(TextConverter* conv, const char16_t* a, const char16_t* b) {
    return a && b && *b && conv->compareNoCase(a, b) == 0;
}

// A word is a month name of the first set (any prefix of three letters or more) or a designator.
bool dateWord(DateParseState& s, const char16_t* word, uint32_t length, Token* out) {
    TextConverter* conv = s.engine->fileNameConverter;
    LocaleNameTable& names = loadDateNames(s.engine);
    // The comparison runs over the word's length, so "mar" finds March. Months are tried from the
    // first, and a prefix that two names share gives the earlier one.
    if (length > 2)
        for (uint16_t m = 0; m < 12; ++m)
            if (names.months[0][m] && conv->compareNoCaseCount(word, names.months[0][m], length) == 0) {
                *out = Token{MonthName, uint16_t(m + 1)};
                return true;
            }
    const char16_t* candidates[4] = {localeText(s.engine, locale_setting::morning), names.designators[MorningText],
                                     localeText(s.engine, locale_setting::afternoon), names.designators[AfternoonText]};
    // The candidates stand in pairs, so i / 2 turns 0 and 1 into morning, 2 and 3 into afternoon.
    for (int i = 0; i < 4; ++i)
        if (sameText(conv, word, candidates[i])) {
            *out = Token{Designator, uint16_t(i / 2)};
            return true;
        }
    return false;
}

bool addToken(DateParseState& s, Token t) {
    if (s.tokenCount == MostTokens) return false;
    s.tokens[s.tokenCount++] = t;
    return true;
}

// "3/4 10:30" becomes Number 3, DateSep, Number 4, Blank, Number 10, TimeSep, Number 30, End.
// False means the text is no date: an unknown word, a misplaced separator, or too long a number,
// word or token list.
bool tokenizeDate(DateParseState& s, const char16_t* text) {
    char16_t dateSeparator = localeText(s.engine, locale_setting::dateSeparator)[0];
    char16_t timeSeparator = localeText(s.engine, locale_setting::timeSeparator)[0];
    char16_t word[LongestWord + 1];
    uint32_t wordLength = 0;
    int32_t number = 0;
    CharClass pending = EndClass;  // the run being gathered: digits, letters or none
    // Runs wherever digits or letters stop, also where one changes to the other, so "10:30pm"
    // needs no blank. With nothing gathered it adds no token and succeeds.
    auto endPending = [&]() -> bool {
        bool ok = true;
        if (pending == DigitClass) {
            ok = addToken(s, Token{Number, uint16_t(number)});
        } else if (pending == LetterClass) {
            word[wordLength] = 0;
            Token t{};
            ok = dateWord(s, word, wordLength, &t) && addToken(s, t);
        }
        pending = EndClass;
        number = 0;
        wordLength = 0;
        return ok;
    };
    auto lastKind = [&]() -> int { return s.tokenCount ? s.tokens[s.tokenCount - 1].kind : -1; };
    for (const char16_t* p = text;; ++p) {
        CharClass c = dateCharClass(*p, dateSeparator, timeSeparator);
        if (c == DigitClass || c == LetterClass) {
            if (pending != c && !endPending()) return false;
            pending = c;
            if (c == DigitClass) {
                number = number * 10 + (*p - u'0');
                // Tested after each digit, so the product cannot overflow and the number fits a
                // token's value.
                if (number > 32767) return false;
            } else {
                // The 33rd letter is refused, which keeps the buffer's last place for the
                // terminating zero.
                if (wordLength == LongestWord) return false;
                word[wordLength++] = *p;
            }
            continue;
        }
        if (!endPending()) return false;
        if (c == EndClass) {
            int last = lastKind();
            if (last == DateSep || last == TimeSep) return false;
            return addToken(s, Token{End, 0});
        }
        int last = lastKind();
        if (c == BlankClass) {
            // Leading blanks, repeated ones and those after a separator leave no token, so
            // interpretDate meets at most one Blank in a row.
            if (last == -1 || last == Blank || last == DateSep || last == TimeSep) continue;
            if (!addToken(s, Token{Blank, 0})) return false;
            continue;
        }
        // A separator must directly follow a number or a word: "1/ 2" passes, "1 /2" does not.
        if (last == -1 || last == Blank || last == DateSep || last == TimeSep) return false;
        if (!addToken(s, Token{uint16_t(c == DateSepClass ? DateSep : TimeSep), 0})) return false;
    }
}

// The order of date parts from the D, M and Y letters of a pattern; month, day, year without three.
void dateOrder(DateParseState& s, const char16_t* pattern) {
    uint8_t found[3];
    int count = 0;
    for (const char16_t* p = pattern; p && *p && count < 3; ++p) {
        char16_t c = char16_t(*p >= u'a' && *p <= u'z' ? *p - 32 : *p);
        int part = c == u'Y' ? Year : c == u'M' ? Month : c == u'D' ? Day : -1;
        if (part < 0) continue;
        bool seen = false;
        for (int i = 0; i < count; ++i) seen = seen || found[i] == part;
        // A part counts at its first letter, so "dd/MM/yyyy" gives Day, Month, Year.
        if (!seen) found[count++] = uint8_t(part);
    }
    if (count == 3) std::memcpy(s.order, found, 3);
}

// Kept for validDate, which may have to read the numbers again. For "5 Mar 2020" dateItems is 3
// but dateNumberCount is 2, as the name is no number.
struct Interpretation {
    int dateItems = 0;  // numbers and the month name
    int timeNumbers = 0;
    int32_t dateNumbers[3] = {};  // as they came
    int dateNumberCount = 0;
    bool monthNameSeen = false;
};

// Sorts the numbers into one date group and one time group, in either order. In "3/4/2020 10:30"
// the 3 joins the date because DateSep follows it, the 4 because a second one is expected, 2020
// because of the separator before it; 10 comes after a blank and joins the time because TimeSep
// follows.
bool interpretDate(DateParseState& s, Interpretation& r) {
    uint16_t expected = Blank;  // 1: no group expected yet
    uint16_t separator = Blank;
    uint16_t lastGroup = 0;
    uint16_t lastNumberGroup = 0;
    bool dateClosed = false, timeClosed = false;
    int groupCount[2] = {};  // numbers in the date and the time group
    for (int j = 0; j < s.tokenCount; ++j) {
        const Token& t = s.tokens[j];
        switch (t.kind) {
            case End:
                j = s.tokenCount;
                continue;
            case Blank:
            case DateSep:
            case TimeSep:
                separator = t.kind;
                break;
            case Number: {
                uint16_t group = expected != Blank ? expected : separator != Blank ? separator : 0;
                if (!group) {
                    // Reading one token ahead is within bounds because tokenizeDate ends the list
                    // with End. A first number with a word right after it, as in "5Mar", finds no
                    // group and fails.
                    uint16_t next = s.tokens[j + 1].kind;
                    if (next == DateSep || next == TimeSep)
                        group = next;
                    else if (next == Blank || next == End)
                        group = s.defaultGroup;
                    else
                        return false;
                }
                int& count = groupCount[group == TimeSep];
                if (group == DateSep) {
                    if (dateClosed || r.dateItems >= 3) return false;
                    // The position among the date items, not the value, picks the part; validDate
                    // judges later whether the choice can stand.
                    s.date[s.order[r.dateItems++]] = t.value;
                    r.dateNumbers[r.dateNumberCount++] = t.value;
                } else {
                    if (timeClosed || r.timeNumbers >= 3) return false;
                    s.time[r.timeNumbers++] = t.value;
                }
                // After a group's first number the next is expected in it; after its second, any.
                if (++count == 1)
                    expected = group;
                else if (count == 2)
                    expected = Blank;
                lastGroup = lastNumberGroup = group;
                break;
            }
            case MonthName:
                // A month name may be the first or second date item but not the third, and may not
                // interrupt a time that still lacks its minutes.
                if (r.monthNameSeen || expected == TimeSep || r.dateItems >= 2 || dateClosed) return false;
                if (r.dateItems == 0) {
                    if (s.order[0] != Month) {
                        s.order[0] = Month, s.order[1] = Day, s.order[2] = Year;
                    }
                } else if (s.order[0] == Month) {
                    // The number taken as the month was the day.
                    s.order[0] = Day, s.order[1] = Month, s.order[2] = Year;
                    // With month first, "5 Mar 2020" had put 5 into the month; it moves to the day
                    // before the name overwrites it, and 2020 then goes to the year.
                    s.date[Day] = s.date[Month];
                }
                s.date[Month] = t.value;
                r.monthNameSeen = true;
                ++r.dateItems;
                lastGroup = DateSep;
                break;
            case Designator:
                // A designator needs hour and minutes before it: "10:30 pm" passes, "10 pm" does
                // not.
                if (s.designator >= 0 || lastNumberGroup != TimeSep || r.timeNumbers < 2) return false;
                s.designator = t.value;
                break;
        }
        // Once the other group has begun, the earlier one takes no more numbers, so a date cannot
        // continue after its time.
        if (lastGroup == DateSep && r.timeNumbers) timeClosed = true;
        if (lastGroup == TimeSep && r.dateItems) dateClosed = true;
    }
    // A lone number or a lone month name is no date, and an hour without minutes is no time.
    if (r.dateItems == 1 || r.timeNumbers == 1) return false;
    return r.dateItems || r.timeNumbers;
}

// Nonzero flags allow one second reading of parts that are out of range; after that, or with flags
// 0, the first failure is final. The month is checked before the day because daysInMonth needs a
// valid one.
bool validDate(DateParseState& s, const Interpretation& r, double* serial) {
    int passesLeft = s.flags ? 1 : 0;
    for (;;) {
        int32_t& year = s.date[Year];
        int32_t& month = s.date[Month];
        int32_t& day = s.date[Day];
        if (month < 1 || month > 12) {
            // With month first, "2020/3/4" puts 2020 in the month and is read again as year 2020,
            // month 3, day 4.
            if (!passesLeft-- || r.monthNameSeen || s.order[0] != Month || r.dateNumberCount != 3) return false;
            // Read again as year, month, day in the order the numbers came.
            for (int i = 0; i < r.dateNumberCount; ++i) s.date[i] = r.dateNumbers[i];
            continue;
        }
        if (day < 1 || day > daysInMonth(year, month)) {
            // Day and year trade places when the day is not the middle part: with day first,
            // "2020/3/4" starts as day 2020 of year 4 and becomes day 4 of 2020.
            if (!passesLeft-- || s.order[1] == Day) return false;
            int32_t swap = year;
            year = day;
            day = swap;
            continue;
        }
        if (year > 9999) return false;
        return datePartsToSerial(s.engine, year, month, day, serial) == 1;
    }
}

bool validTime(DateParseState& s, double* fraction) {
    int32_t& hour = s.time[0];
    if (hour > 23 || s.time[1] > 59 || s.time[2] > 59) return false;
    if (s.designator >= 0) {
        // On the twelve-hour clock 12:15 in the morning becomes 0:15, 12:15 in the afternoon
        // stays, and 3:15 in the afternoon becomes 15:15.
        if (hour < 1 || hour > 12) return false;
        if (s.designator == 0 && hour == 12) hour = 0;
        if (s.designator == 1 && hour < 12) hour += 12;
    }
    return timePartsToSerial(hour, s.time[1], s.time[2], fraction) == 1;
}

}  // namespace

// The steps depend on their order: dateOrder and the preset date must come before interpretDate,
// which uses the one and overwrites parts of the other. out is written on success alone, and just
// its payload: the type is left to the caller.
int parseDateText(Engine* engine, const char16_t* text, const char16_t* pattern, int flags, Value* out) {
    if (!text) return 0;
    loadDateNames(engine);
    DateParseState s{};
    s.engine = engine;
    s.flags = flags;
    // A space cannot become a TimeSep token, so with a space as time separator undecided numbers
    // count as time and "10 30" reads as half past ten.
    s.defaultGroup = localeText(engine, locale_setting::timeSeparator)[0] == u' ' ? TimeSep : DateSep;
    s.designator = -1;
    s.order[0] = Month, s.order[1] = Day, s.order[2] = Year;
    if (!tokenizeDate(s, text)) return 0;
    dateOrder(s, pattern ? pattern : localeText(engine, locale_setting::shortDate));
    // Parts the text leaves out keep these values: with month first, "3/4" is 4 March of the
    // current year.
    s.date[Year] = currentDate(engine).year;
    s.date[Month] = s.date[Day] = 1;
    Interpretation r;
    if (!interpretDate(s, r)) return 0;
    double serial = 0;
    if (r.dateItems && !validDate(s, r, &serial)) return 0;
    if (r.timeNumbers) {
        double fraction = 0;
        if (!validTime(s, &fraction)) return 0;
        // The time moves a negative serial away from zero: six in the morning on day -2 is -2.25.
        // A text without a date starts from 0.
        serial = serial < 0 ? serial - fraction : serial + fraction;
    }
    out->payload.dbl = serial;
    return 1;
}

}  // namespace vkscript
