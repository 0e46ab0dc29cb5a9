// The date and time built-ins: parts of dates and times, building them, the clock read and set,
// the country value, IsDate of a text and the Format entry with its named formats.
#include <cmath>
#include <string>

#include "core/error_ids.h"
#include "runtime/builtin_routines.h"
#include "runtime/calendar.h"
#include "runtime/coercions.h"
#include "runtime/date_names.h"
#include "runtime/date_text.h"
#include "runtime/format_value.h"
#include "runtime/operand_text.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

// Implements the script's date, time, clock and Format routines on operand cells, where the first
// cell receives the result. Operands are first made independent of variables and fixed buffers by
// takeOperand, then turned into a date serial, whose whole part is the day and whose fraction is
// the time. Results are worked out before the setter releases the operand and overwrites the cell.
// Errors leave through raiseError and do not return, so code after a failed check can rely on the
// checked value. Clock reads and writes go through the engine's locale service, which may be null.
[[noreturn]] void illegalCall(Engine* engine) { raiseError(engine, run_error::IllegalFunctionCall); }
[[noreturn]] void typeMismatch(Engine* engine) { raiseError(engine, run_error::TypeMismatch); }

// The operand's own value in the cell (a Variant reference is followed and copied).
void takeOperand(Value* cell, Engine* engine) {
    // The copy belongs to the cell, so the later release or in-place conversion of the operand
    // cannot disturb the script's variable.
    if (cell->type == (uint16_t(ValueType::Variant) | ByRef)) {
        Value copy;
        copyValue(engine, &copy, followVariantReference(cell));
        *cell = copy;
    }
    if (cell->type & FixedString) {
        CellText text = cellText(*cell);
        // The new string is made before the payload is cleared, because the text still refers to
        // the characters the cell names.
        char16_t* s = newStringFromText(engine, text.chars, text.length);
        cell->payload.bits = 0;
        cell->payload.string = s;
        cell->type = uint16_t(ValueType::String);
    }
}

// A zero-terminated copy of a String cell's text, parsed as a date: 1 with the serial.
int parseTextCell(Engine* engine, const Value* cell, double* serial) {
    CellText text = cellText(*cell);
    // parseDateText takes no length, so the counted text is copied to gain a terminator. Null text
    // becomes an empty string.
    std::u16string copy(text.chars ? text.chars : u"", text.length);
    Value parsed{};
    if (!parseDateText(engine, copy.c_str(), nullptr, 0, &parsed)) return 0;
    *serial = parsed.payload.dbl;
    return 1;
}

// The operand made a Date in place; false for Null (which stays, unless strict: 13).
bool toDateValue(Value* cell, Engine* engine, bool strict) {
    takeOperand(cell, engine);
    ValueType t = valueType(*cell);
    if (t == ValueType::Null) {
        if (strict) typeMismatch(engine);
        return false;
    }
    if (t == ValueType::Date) {
        // Rewriting the type drops any flags the cell carried, such as InVariant.
        cell->type = uint16_t(ValueType::Date);
        return true;
    }
    if (t == ValueType::String) {
        double serial = 0;
        if (!parseTextCell(engine, cell, &serial)) typeMismatch(engine);
        // The string is released only after parsing, and before the serial overwrites the payload
        // that points to it.
        releaseOperandCell(engine, cell);
        cell->payload.dbl = serial;
        cell->type = uint16_t(ValueType::Date);
        return true;
    }
    // In strict mode only a Date or a readable text is accepted, so a plain number such as 36526
    // raises a type mismatch.
    if (strict) typeMismatch(engine);
    coerceToDouble(cell, engine);
    // A number becomes a date only within the valid serial range; outside it the error is an
    // illegal call, not a type mismatch.
    if (!isValidDateSerial(cell->payload.dbl)) illegalCall(engine);
    cell->type = uint16_t(ValueType::Date);
    return true;
}

// The result is stored in 16 bits, so n must fit a signed 16-bit integer.
void setIntegerResult(Value* first, Engine* engine, int32_t n) {
    releaseOperandCell(engine, first);
    setInteger(*first, int16_t(n), InVariant);
}

void setDateResult(Value* first, Engine* engine, double serial, uint16_t flags = InVariant) {
    releaseOperandCell(engine, first);
    first->payload.dbl = serial;
    first->type = uint16_t(ValueType::Date) | flags;
}

// A date or time part: scalar operand, Null gives Null.
template <class Part>
void datePart(Value* first, Engine* engine, Part part) {
    requireScalarOperand(first, engine);
    // A Null operand is left in the cell and so becomes the result.
    if (!toDateValue(first, engine, false)) return;
    // The part is computed as an argument, so the serial is read before setIntegerResult replaces
    // the cell.
    setIntegerResult(first, engine, part(first->payload.dbl));
}

// Each part is limited to the signed 16-bit range here; whether the parts make a date or time is
// decided when the serial is built.
int32_t partOperand(Value* cell, Engine* engine) { return countOperand(cell, engine, -32768, 32767); }

// The service's time of day in whole seconds, never past 23:59:59, and the date read with it.
struct ClockReading {
    DateParts date;
    int32_t seconds = 0;
    uint16_t hundredths = 0;
};

// Without a locale service the time stays 0:00:00. The date is read before the time and again
// after it, to catch a change of day. If the first reading gives the 5th and the clock then says
// 0:00:00, the second gives the 6th; without it the result would be almost a full day early.
ClockReading readClock(Engine* engine, bool withDate) {
    ClockReading r;
    uint16_t h = 0, m = 0, s = 0, hs = 0;
    LocaleService* service = engine->localeService;
    if (withDate) r.date = currentDate(engine);
    if (service) service->currentTime(&h, &m, &s, &hs);
    if (withDate) {
        // The day may have turned between the two readings: then both are read again.
        DateParts again = currentDate(engine);
        if (again.year != r.date.year || again.month != r.date.month || again.day != r.date.day) {
            r.date = again;
            if (service) service->currentTime(&h, &m, &s, &hs);
        }
    }
    // 13:05:09 gives (13 * 60 + 5) * 60 + 9 = 47109.
    r.seconds = (int32_t(h) * 60 + m) * 60 + s;
    r.hundredths = hs;
    return r;
}

double timeSerial(const ClockReading& r) {
    // From 90 hundredths on, the time counts as the next second: 47109 with 95 hundredths becomes
    // 47110, or 13:05:10. The cap keeps 23:59:59.95 at 86399, since 86400 would be hour 24 while
    // the date still names the old day.
    int32_t seconds = r.seconds + (r.hundredths >= 90 ? 1 : 0);
    if (seconds > 86399) seconds = 86399;
    double fraction = 0;
    timePartsToSerial(seconds / 3600, seconds / 60 % 60, seconds % 60, &fraction);
    return fraction;
}

double dateSerial(Engine* engine, const DateParts& d) {
    double serial = 0;
    if (!datePartsToSerial(engine, d.year, d.month, d.day, &serial)) illegalCall(engine);
    return serial;
}

}  // namespace

// ---- Parts -----------------------------------------------------------------------------------

void builtinYearOf(Value* first, Engine* engine) {
    datePart(first, engine, [](double d) { return serialToDateParts(d).year; });
}
void builtinMonthOf(Value* first, Engine* engine) {
    datePart(first, engine, [](double d) { return serialToDateParts(d).month; });
}
void builtinDayOf(Value* first, Engine* engine) {
    datePart(first, engine, [](double d) { return serialToDateParts(d).day; });
}
void builtinHourOf(Value* first, Engine* engine) {
    datePart(first, engine, [](double d) { return serialToTimeParts(d).hour; });
}
void builtinMinuteOf(Value* first, Engine* engine) {
    datePart(first, engine, [](double d) { return serialToTimeParts(d).minute; });
}
void builtinSecondOf(Value* first, Engine* engine) {
    datePart(first, engine, [](double d) { return serialToTimeParts(d).second; });
}
void builtinWeekdayOf(Value* first, Engine* engine) {
    datePart(first, engine, [](double d) {
        // The offset shifts the count so that the remainder gives the weekday, with Sunday as 1.
        // Serial 0, a Saturday, gives 693594 % 7 = 6 and so 7; serial 2, a Monday, gives 1 and so
        // 2.
        int64_t days = int64_t(std::trunc(d)) + 693594;
        int32_t w = int32_t(days % 7);
        // The % operator keeps the sign of a negative day count, so 7 is added to bring the
        // remainder back to 0 to 6.
        return (w < 0 ? w + 7 : w) + 1;
    });
}

// ---- Building dates and times ----------------------------------------------------------------

void builtinDateFromParts(Value* first, Engine* engine) {
    // The operands are converted from left to right, so with several bad parts the error comes
    // from the leftmost one.
    int32_t year = partOperand(first, engine), month = partOperand(first + 1, engine),
            day = partOperand(first + 2, engine);
    double serial = 0;
    if (!datePartsToSerial(engine, year, month, day, &serial)) illegalCall(engine);
    setDateResult(first, engine, serial);
}

void builtinTimeFromParts(Value* first, Engine* engine) {
    int32_t hour = partOperand(first, engine), minute = partOperand(first + 1, engine),
            second = partOperand(first + 2, engine);
    double serial = 0;
    if (!timePartsToSerial(hour, minute, second, &serial)) illegalCall(engine);
    // Past midnight counts on into the next days, as the parts add up.
    setDateResult(first, engine, serial);
}

namespace {
// The text operand read as a date, else 5.
double textDateOperand(Value* first, Engine* engine) {
    requireScalarOperand(first, engine);
    takeOperand(first, engine);
    // Unlike toDateValue, this reads numbers as text too, so they must look like a date once
    // written out. Unreadable text raises an illegal call here instead of a type mismatch.
    if (valueType(*first) != ValueType::String) valueToString(first, engine);
    double serial = 0;
    if (!parseTextCell(engine, first, &serial)) illegalCall(engine);
    return serial;
}
}  // namespace

void builtinDateOfText(Value* first, Engine* engine) {
    // Truncation drops the time of day: 36526.75 becomes 36526.
    setDateResult(first, engine, std::trunc(textDateOperand(first, engine)));
}

void builtinTimeOfText(Value* first, Engine* engine) {
    double serial = textDateOperand(first, engine);
    setDateResult(first, engine, fractionOfDay(serial));
}

// ---- The clock -------------------------------------------------------------------------------

void builtinCurrentDate(Value* first, Engine* engine) {
    setDateResult(first, engine, dateSerial(engine, currentDate(engine)));
}

void builtinCurrentTime(Value* first, Engine* engine) {
    // Passes 0 for the flags, so this result is a plain Date without the InVariant mark that the
    // other date results carry.
    setDateResult(first, engine, timeSerial(readClock(engine, false)), 0);
}

void builtinCurrentDateTime(Value* first, Engine* engine) {
    ClockReading r = readClock(engine, true);
    // The date and time come from one reading, so both belong to the same day even around
    // midnight.
    setDateResult(first, engine, dateSerial(engine, r.date) + timeSerial(r));
}

void builtinTimerFunction(Value* first, Engine* engine) {
    ClockReading r = readClock(engine, false);
    constexpr float HundredthsToSeconds = 0.01f;
    releaseOperandCell(engine, first);
    first->payload.bits = 0;
    // Hundredths are kept as a fraction and not rounded as in timeSerial: 47109 seconds and 95
    // hundredths give about 47109.95.
    first->payload.single = float(r.seconds) + float(r.hundredths) * HundredthsToSeconds;
    first->type = uint16_t(ValueType::Single);
}

void builtinCountryValue(Value* first, Engine* engine) {
    // Without a locale service the answer is 0.
    uint16_t value = engine->localeService ? engine->localeService->countryValue(engine->countryCode) : 0;
    releaseOperandCell(engine, first);
    setInteger(*first, int16_t(value));
}

namespace {
void setClock(Value* first, Engine* engine, bool date) {
    requireScalarOperand(first, engine);
    // The restriction is tested before the operand is converted, so a disallowed call reports that
    // error even when the date is bad as well.
    if (engine->restrictions & 0x04) raiseError(engine, run_error::OperationDisallowed);
    // Strict conversion turns away Null and plain numbers, so the payload read next is a date
    // serial.
    toDateValue(first, engine, true);
    double serial = first->payload.dbl;
    LocaleService* service = engine->localeService;
    // Starts as a failure, so without a locale service the call ends in the same error as a
    // refusal by the service. Only an answer of 0 counts as success.
    int32_t answer = -1;
    if (date) {
        DateParts d = serialToDateParts(serial);
        if (service) answer = service->setDate(uint16_t(d.year), uint16_t(d.month), uint16_t(d.day));
    } else {
        TimeParts t = serialToTimeParts(serial);
        // Hour 24 is not a time the clock can take, so it is set to the last second of the day.
        if (t.hour == 24) t = TimeParts{23, 59, 59};
        if (service) answer = service->setTime(uint16_t(t.hour), uint16_t(t.minute), uint16_t(t.second));
    }
    if (answer != 0) illegalCall(engine);
}
}  // namespace

void builtinSetSystemDate(Value* first, Engine* engine) { setClock(first, engine, true); }
void builtinSetSystemTime(Value* first, Engine* engine) { setClock(first, engine, false); }

// Text counts as a date only if it can be parsed and its serial also lies in the valid range.
bool isDateText(Engine* engine, const char16_t* text, uint32_t length) {
    std::u16string copy(text ? text : u"", length);
    Value parsed{};
    return parseDateText(engine, copy.c_str(), nullptr, 0, &parsed) && isValidDateSerial(parsed.payload.dbl);
}

// ---- Format ------------------------------------------------------------------------------------

namespace {

// An entry's position matters as much as its text, because builtinFormatBuiltin chooses the value
// type and the special routines by index. Moving or inserting an entry means changing those
// numbers too.
struct NamedFormat {
    const char16_t* name;
    const char16_t* format;  // null: the format's own routine, or the general one
};
// Below 9 the value is made a Double, from 9 on a Date. 1 is the currency layout, 6..8 the truth
// pairs.
constexpr NamedFormat NamedFormats[16] = {
    {u"General Number", nullptr}, {u"Currency", nullptr},    {u"Fixed", u"0.00"},
    {u"Standard", u"#,##0.00"},   {u"Percent", u"0.00%"},    {u"Scientific", u"0.00E+00"},
    {u"Yes/No", nullptr},         {u"True/False", nullptr},  {u"On/Off", nullptr},
    {u"General Date", u"c"},      {u"Long Date", u"dddddd"}, {u"Medium Date", u"dd-mmm-yy"},
    {u"Short Date", u"ddddd"},    {u"Long Time", u"ttttt"},  {u"Medium Time", u"hh:nn AM/PM"},
    {u"Short Time", u"hh:nn"},
};
// The medium date and time of the countries with their own calendars.
constexpr const char16_t* CalendarMediumDate = u"yy/mm/dd";
constexpr const char16_t* CalendarMediumTime = u"hh:nn";

// Folds only a to z, which is enough for the names in the table and does not depend on the locale.
char16_t foldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// Returns the table index, or -1 if no name matches. Both texts must end together: "fixed" gives
// 2, while "Fix" and "Fixed " give -1 and are then treated as format patterns.
int namedFormatIndex(const char16_t* text, uint32_t length) {
    for (int i = 0; i < 16; ++i) {
        const char16_t* name = NamedFormats[i].name;
        uint32_t n = 0;
        while (n < length && name[n] && foldAscii(name[n]) == foldAscii(text[n])) ++n;
        if (n == length && !name[n]) return i;
    }
    return -1;
}

}  // namespace

void builtinFormatBuiltin(Value* first, Engine* engine) {
    requireScalarOperand(first, engine);
    takeOperand(first, engine);
    loadDateNames(engine);
    Value* formatCell = first + 1;
    // Looks through a reference without changing the cell. An Empty second operand means that no
    // format was given.
    bool hasFormat = valueType(*followVariantReference(formatCell)) != ValueType::Empty;
    std::u16string format;
    if (hasFormat) {
        takeOperand(formatCell, engine);
        // A Null format acts like an empty one and leads to general formatting.
        if (valueType(*formatCell) == ValueType::Null) {
            format.clear();
        } else {
            if (valueType(*formatCell) != ValueType::String) valueToString(formatCell, engine);
            CellText text = cellText(*formatCell);
            format.assign(text.chars ? text.chars : u"", text.length);
        }
        // The format's characters are now in a local string, so its cell can be released; it is
        // left Empty so that it no longer holds the freed value.
        releaseOperandCell(engine, formatCell);
        setEmpty(*formatCell);
    }
    if (format.empty()) {
        prepareFormatValue(first, engine, FormatKeepType);
        formatGeneral(first, engine);
        return;
    }
    int index = namedFormatIndex(format.data(), uint32_t(format.size()));
    // Text that names no table entry is used as the pattern itself, on the value as it stands,
    // without prepareFormatValue.
    if (index < 0) {
        formatByText(first, engine, format.data(), uint32_t(format.size()));
        return;
    }
    // When the preparation answers false, formatting stops and the first cell is returned as the
    // preparation left it.
    if (!prepareFormatValue(first, engine, index < 9 ? FormatAsDouble : FormatAsDate)) return;
    const LocaleNameTable& names = loadDateNames(engine);
    switch (index) {
        case 1:
            formatCurrencyDefault(first, engine);
            return;
        case 6:
        case 7:
        case 8: {
            // The texts are stored in pairs: True/False has index 7, so pair is 1 and entries 2
            // and 3 are used.
            int pair = index - 6;
            formatTruthText(first, engine, names.truthTexts[pair * 2], names.truthTexts[pair * 2 + 1]);
            return;
        }
        default:
            break;
    }
    const char16_t* text = NamedFormats[index].format;
    uint16_t c = engine->countryCode;
    // For these countries only Medium Date and Medium Time are replaced; with code 81, index 11
    // uses yy/mm/dd instead of dd-mmm-yy.
    if (c == 81 || c == 82 || c == 86 || c == 886) {
        if (index == 11) text = CalendarMediumDate;
        if (index == 14) text = CalendarMediumTime;
    }
    // Of the entries without a format text, only General Number gets here; the switch has already
    // handled the others.
    if (!text) {
        formatGeneral(first, engine);
        return;
    }
    uint32_t n = 0;
    while (text[n]) ++n;
    formatByText(first, engine, text, n);
}

}  // namespace vkscript
