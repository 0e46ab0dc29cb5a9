// The Format function: which language a format text is written in, its sections, the preparing
// of the value, string formats and the routines of the named formats.
#include "runtime/format_value.h"

#include "core/error_ids.h"
#include "runtime/builtin_routines.h"
#include "runtime/coercions.h"
#include "runtime/date_text.h"
#include "runtime/locale_settings.h"
#include "runtime/number_text.h"
#include "runtime/runtime_services.h"
#include "runtime/text_conversion.h"

namespace vkscript {

// ---- Output --------------------------------------------------------------------------------

void FormatOutput::check(size_t more) {
    // Runs before the text grows, so exactly FormatTextLimit characters still pass and one more
    // raises.
    if (text_.size() + more > FormatTextLimit) raiseError(engine_, run_error::OutOfStringSpace);
}
void FormatOutput::add(char16_t c) {
    check(1);
    text_.push_back(c);
}
void FormatOutput::add(const char16_t* text) {
    if (!text) return;
    // The length is measured first, so text that is too long raises before any of it is added.
    size_t n = 0;
    while (text[n]) ++n;
    check(n);
    text_.append(text, n);
}
void FormatOutput::addFront(const std::u16string& text) {
    check(text.size());
    text_.insert(0, text);
}
void FormatOutput::storeInto(Value* cell) { setStringResult(cell, engine_, text_.data(), uint32_t(text_.size())); }

// ---- Preparing the value -------------------------------------------------------------------

bool prepareFormatValue(Value* cell, Engine* engine, int target) {
    ValueType t = valueType(*cell);
    if (t == ValueType::Empty || t == ValueType::Null) {
        // The old content is released before the payload is overwritten, as its pointer would be
        // lost afterwards.
        releaseOperandCell(engine, cell);
        cell->payload.bits = 0;
        cell->type = uint16_t(ValueType::Null);
        return true;
    }
    if (t == ValueType::String) {
        char16_t* text = cell->payload.string;
        uint32_t length = stringLength(text);
        Value parsed{};
        // Numbers are tried before dates, so text that reads as both becomes a number. A null
        // string pointer is parsed as empty text.
        if (parseLocaleNumber(engine, text ? text : u"", int(length), &parsed, int(ValueType::Double), 0) ==
            NumberParsed) {
            parsed.type = uint16_t(ValueType::Double);
        } else if (parseDateText(engine, text ? text : u"", nullptr, 0, &parsed)) {
            parsed.type = uint16_t(ValueType::Date);
        } else {
            return false;
        }
        // Released only after a parse has succeeded; on the false path the caller still needs the
        // string as its result.
        releaseOperandCell(engine, cell);
        *cell = parsed;
        t = valueType(*cell);
        if (target == FormatKeepType) return true;
    }
    cell->type &= ~InVariant;
    if (target == FormatKeepType) return true;
    // A Date is left as it is even when a Double is wanted: formatNumber reads its payload as a
    // double directly.
    if (t != ValueType::Date) {
        coerceValue(engine, cell, ValueType::Double);
        if (target == FormatAsDate) {
            double d = cell->payload.dbl;
            // Numbers outside the date range are moved to its ends instead of raising.
            // DateSerialLimit itself lies outside the range, so larger values land 1 below it.
            if (d < FirstDateSerial) d = FirstDateSerial;
            if (d >= DateSerialLimit) d = DateSerialLimit - 1;
            cell->payload.dbl = d;
            cell->type = uint16_t(ValueType::Date);
        }
    }
    return true;
}

// ---- Sections and classification ---------------------------------------------------------

uint32_t splitFormatSections(const char16_t* format, uint32_t length, FormatSection* sections, uint32_t most) {
    // Entries beyond the returned count stay marked as not present, so all `most` of them can be
    // read.
    for (uint32_t i = 0; i < most; ++i) sections[i] = FormatSection{};
    uint32_t count = 0, start = 0;
    for (uint32_t at = 0; at <= length && count < most; ++at) {
        // The position just past the text acts as a closing ";", which ends the last section
        // without a separate step.
        char16_t c = at < length ? format[at] : u';';
        if (at < length && c == u'"') {
            // Separators inside quotes belong to the literal, so the scan jumps to the closing
            // quote.
            while (++at < length && format[at] != u'"') {
            }
            continue;
        }
        // The character after a backslash or asterisk is skipped too, so an escaped ";" does not
        // split.
        if (at < length && (c == u'\\' || c == u'*')) {
            ++at;
            continue;
        }
        if (c != u';') continue;
        // Between two separators the length can be 0, but the section still counts as present.
        // chooseFormatSection relies on that difference: "0;;" gives negative values an empty
        // result instead of the first section.
        sections[count++] = FormatSection{format + start, (at < length ? at : length) - start, true};
        start = at + 1;
    }
    return count;
}

// Expects a cell from prepareFormatValue: anything but Null must hold a double in its payload.
int chooseFormatSection(const Value* cell, const FormatSection* sections, uint32_t count, bool* fellBack) {
    bool isNull = valueType(*cell) == ValueType::Null;
    double value = isNull ? 0 : cell->payload.dbl;
    uint32_t chosen = isNull ? 3 : value < 0 ? 1 : value == 0 ? 2 : 0;
    *fellBack = false;
    // Only a missing section falls back; an empty one is kept and answers -1 below. Null has no
    // fallback, so without a fourth section its result is empty.
    if (!isNull && chosen && (chosen >= count || !sections[chosen].present)) {
        *fellBack = true;
        chosen = 0;
    }
    if (chosen >= count || !sections[chosen].present || !sections[chosen].length) return -1;
    return int(chosen);
}

namespace {

bool isNumberCharacter(char16_t c) {
    return c == u'#' || c == u'0' || c == u'.' || c == u',' || c == u'%' || c == u'E' || c == u'e' || c == u'$';
}
bool isStringCharacter(char16_t c) { return c == u'@' || c == u'&' || c == u'<' || c == u'>' || c == u'!'; }

}  // namespace

// The first character outside quotes and escapes that belongs to one of the languages decides for
// the whole text, all sections included: "0@" is a number format.
FormatKind classifyFormat(Engine* engine, const char16_t* format, uint32_t length) {
    for (uint32_t at = 0; at < length; ++at) {
        char16_t c = format[at];
        if (c == u'"') {
            while (++at < length && format[at] != u'"') {
            }
            if (at >= length) raiseError(engine, run_error::IllegalFunctionCall);
            continue;
        }
        if (c == u'\\' || c == u'*') {
            ++at;
            continue;
        }
        if (c == u';') continue;
        uint8_t code = 0;
        // Dates are tested before the number and string characters, so a character that starts a
        // date token counts as a date.
        if (c == u'/' || c == u':' || matchDateToken(engine, format + at, length - at, &code, false))
            return FormatKind::Date;
        if (isNumberCharacter(c)) return FormatKind::Number;
        if (isStringCharacter(c)) return FormatKind::String;
    }
    // Text made of literals alone is laid out as a number format.
    return FormatKind::Number;
}

// ---- Dispatch -------------------------------------------------------------------------------

void formatByText(Value* cell, Engine* engine, const char16_t* format, uint32_t length) {
    if (!format || !length) {
        // The answer can be ignored: a string that does not parse stays a String, and
        // formatGeneral takes that as well.
        prepareFormatValue(cell, engine, FormatKeepType);
        formatGeneral(cell, engine);
        return;
    }
    // Four for positive, negative, zero and Null; string formats use two, for text and for empty
    // text. The sections point into `format`, which must stay alive until the formatter returns.
    FormatSection sections[4];
    switch (classifyFormat(engine, format, length)) {
        case FormatKind::Number:
            formatNumber(cell, engine, sections, splitFormatSections(format, length, sections, 4));
            break;
        case FormatKind::Date:
            formatDateValue(cell, engine, sections, splitFormatSections(format, length, sections, 4));
            break;
        case FormatKind::String:
            formatString(cell, engine, sections, splitFormatSections(format, length, sections, 2));
            break;
    }
}

void formatValue(Value* cells, Engine* engine) {
    Value* format = cells + 1;
    // The format is converted in its own cell, which keeps the characters alive while the sections
    // point into them.
    if (valueType(*format) != ValueType::String) valueToString(format, engine);
    format->type = uint16_t(ValueType::String);
    const char16_t* text = format->payload.string;
    formatByText(cells, engine, text, stringLength(text));
}

// ---- String formats -------------------------------------------------------------------------

void formatString(Value* cell, Engine* engine, const FormatSection* sections, uint32_t count) {
    // Strings are not parsed here, so text that looks like a number keeps its spelling.
    if (valueType(*cell) == ValueType::Null || valueType(*cell) == ValueType::Empty) {
        setStringResult(cell, engine, u"", 0);
    } else if (valueType(*cell) != ValueType::String) {
        valueToString(cell, engine);
    }
    cell->type = uint16_t(ValueType::String);
    // A copy, because storeInto replaces the cell's string at the end.
    std::u16string value(cell->payload.string, stringLength(cell->payload.string));
    // The second section serves empty text only, and only when the format has one.
    const FormatSection& section = sections[value.empty() && count > 1 ? 1 : 0];
    // With nothing to lay out, the cell already holds the result as a String.
    if (!section.present || !section.length) return;

    // The template: 0 for "@", 1 for "&", other cells literal characters plus 2.
    std::u16string items;
    // These apply to the whole section wherever their characters stand in it.
    bool lower = false, upper = false, leftToRight = false;
    const char16_t* f = section.start;
    for (uint32_t at = 0; at < section.length; ++at) {
        char16_t c = f[at];
        switch (c) {
            case u'@':
                items.push_back(0);
                break;
            case u'&':
                items.push_back(1);
                break;
            case u'<':
                lower = true;
                break;
            case u'>':
                upper = true;
                break;
            case u'!':
                leftToRight = true;
                break;
            case u'"':
                while (++at < section.length && f[at] != u'"') items.push_back(char16_t(f[at] + 2));
                break;
            case u'\\':
                if (++at < section.length) items.push_back(char16_t(f[at] + 2));
                break;
            case u'*':
                ++at;
                break;
            default:
                items.push_back(char16_t(c + 2));
        }
    }
    // Asking for both cases cancels out, and the letters stay as they are.
    if (lower && upper) lower = upper = false;
    TextConverter* conv = engine->stringConverter;
    // Used for the value's characters only; literals keep the case they were written in.
    auto mapped = [&](char16_t c) { return upper ? wideCharUpper(c, conv) : lower ? wideCharLower(c, conv) : c; };
    FormatOutput out(engine);
    std::u16string& text = out.text();
    // With "!", the value fills placeholders from the left and surplus characters follow the
    // template: "abcd" with "!(@@)" gives "(ab)cd".
    if (leftToRight) {
        size_t next = 0;
        for (char16_t item : items) {
            if (item >= 2) {
                out.add(char16_t(item - 2));
            } else if (next < value.size()) {
                out.add(mapped(value[next++]));
            } else if (item == 0) {
                out.add(u' ');
            }
        }
        while (next < value.size()) out.add(mapped(value[next++]));
    } else {
        // Without "!", the value is aligned at the right: "ab" with "@@@" gives a space and "ab".
        // The template is walked backwards, so the text is built reversed and turned round below.
        size_t left = value.size();
        std::u16string reversed;
        for (size_t i = items.size(); i-- > 0;) {
            char16_t item = items[i];
            if (item >= 2)
                reversed.push_back(char16_t(item - 2));
            else if (left)
                reversed.push_back(mapped(value[--left]));
            else if (item == 0)
                reversed.push_back(u' ');
        }
        // Characters without a placeholder go before the whole template, literals included: "abcd"
        // with "(@@)" gives "ab(cd)".
        std::u16string front;
        for (size_t i = 0; i < left; ++i) front.push_back(mapped(value[i]));
        for (size_t i = reversed.size(); i-- > 0;) out.add(reversed[i]);
        out.addFront(front);
    }
    (void)text;
    out.storeInto(cell);
}

// ---- Named formats' routines ----------------------------------------------------------------

void formatTruthText(Value* cell, Engine* engine, const char16_t* trueText, const char16_t* falseText) {
    if (valueType(*cell) == ValueType::Null) {
        setStringResult(cell, engine, u"", 0);
        return;
    }
    // The payload is read as a double, so the caller must have prepared the cell as one.
    const char16_t* text = cell->payload.dbl != 0 ? trueText : falseText;
    setStringResult(cell, engine, text ? text : u"", text ? stringLength(text) : 0);
}

void formatGeneral(Value* cell, Engine* engine) {
    if (valueType(*cell) == ValueType::Null) {
        setStringResult(cell, engine, u"", 0);
        return;
    }
    valueToString(cell, engine);
    cell->type = uint16_t(ValueType::String);
}

// Writes the locale's layout as a two-section format text and lets formatNumber do the work. Zero
// falls back to the first section, and Null, with no fourth section, gives the empty string.
void formatCurrencyDefault(Value* cell, Engine* engine) {
    // "$" stands for the currency symbol; the symbol itself is quoted so that its characters stay
    // literal whatever they are.
    int16_t digits = localeNumber(engine, locale_setting::currencyDigits);
    // The comma between two placeholders turns grouping on, and the "0" makes sure that a digit
    // shows before the point. With two currency digits this becomes "#,0.00".
    std::u16string number = u"#,0";
    if (digits > 0) {
        number += u'.';
        for (int i = 0; i < digits && i < 15; ++i) number += u'0';
    }
    const std::u16string n = number, s = u"$";
    std::u16string positive;
    switch (localeNumber(engine, locale_setting::currencyPosition)) {
        case 1:
            positive = n + s;
            break;
        case 2:
            positive = s + u"\\ " + n;
            break;
        case 3:
            positive = n + u"\\ " + s;
            break;
        default:
            positive = s + n;
    }
    std::u16string negative;
    // A negative value with its own section gets no automatic minus, so each layout spells its
    // sign or parentheses as escaped literals. In the default layout -5 with two digits shows the
    // symbol and 5.00 in parentheses.
    switch (localeNumber(engine, locale_setting::negativeCurrency)) {
        case 1:
            negative = u"\\-" + s + n;
            break;
        case 2:
            negative = s + u"\\-" + n;
            break;
        case 3:
            negative = s + n + u"\\-";
            break;
        case 4:
            negative = u"\\(" + n + s + u"\\)";
            break;
        case 5:
            negative = u"\\-" + n + s;
            break;
        case 6:
            negative = n + u"\\-" + s;
            break;
        case 7:
            negative = n + s + u"\\-";
            break;
        case 8:
            negative = u"\\-" + n + u"\\ " + s;
            break;
        case 9:
            negative = u"\\-" + s + u"\\ " + n;
            break;
        case 10:
            negative = s + u"\\ " + n + u"\\-";
            break;
        default:
            negative = u"\\(" + s + n + u"\\)";
    }
    // The sections point into this string, so it has to live until formatNumber has returned.
    std::u16string format = positive + u';' + negative;
    FormatSection sections[4];
    uint32_t count = splitFormatSections(format.data(), uint32_t(format.size()), sections, 4);
    formatNumber(cell, engine, sections, count);
}

}  // namespace vkscript
