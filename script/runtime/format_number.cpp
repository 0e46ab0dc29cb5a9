// Number formats: digit placeholders, decimal point, thousands and scaling commas, percent,
// exponent, currency sign and literals, laid out from a 15-digit decimal print of the value.
#include <cmath>
#include <cstdio>

#include "core/error_ids.h"
#include "runtime/builtin_routines.h"
#include "runtime/format_value.h"
#include "runtime/locale_settings.h"
#include "runtime/number_rounding.h"
#include "runtime/runtime_services.h"
#include "runtime/math_library.h"

namespace vkscript {

namespace {

// The values index NumberSection's items and digits arrays, so they have to stay 0 to 2.
enum Part { IntegerPart = 0, FractionPart = 1, ExponentPart = 2 };
// A placeholder among the items; literal characters are themselves.
inline constexpr char32_t Placeholder = 0x110000;

// What one section asks for. parseNumberSection fills everything except isZero and needsMinus,
// which formatNumber sets from the value before layOut reads them.
struct NumberSection {
    std::u32string items[3];
    int digits[3] = {};
    // How many places must show a digit even when the value has none. Integer places are counted
    // from the right, starting at the leftmost "0": "#0##" gives 3. Fraction places run up to the
    // last "0": ".0#0#" gives 3.
    int integerZeros = 0, fractionZeros = 0, exponentZeros = 0;
    int exponentFlags = 0;  // 4 upper-case letter, 2 the "+" form, 1 the "-" form
    // Each percent sign multiplies the value by 100, and each scaling comma divides it by 1000.
    int percentCount = 0, scaleCount = 0;
    bool hasDecimalPoint = false, thousandsSeparator = false;
    bool isZero = false, needsMinus = false;
};

// Reads the section once from left to right, moving from the integer to the fraction to the
// exponent part and never back. The counts are added to n, so n must be newly made.
void parseNumberSection(Engine* engine, const FormatSection& section, NumberSection& n) {
    const char16_t* f = section.start;
    uint32_t length = section.length;
    int part = IntegerPart;
    // Commas after a digit whose meaning is still open. A further digit placeholder makes them a
    // thousands separator; a literal, the point, the exponent or the end makes them scaling
    // commas. "#,##0" therefore groups, while "0,," ends with scaleCount 2.
    int pendingCommas = 0;
    bool sawZero = false, literalInExponent = false, lastWasLiteral = false;
    auto literal = [&](char16_t c) {
        if (part == IntegerPart && pendingCommas) {
            n.scaleCount += pendingCommas;
            pendingCommas = 0;
        }
        if (part == ExponentPart) literalInExponent = true;
        n.items[part].push_back(c);
        lastWasLiteral = true;
    };
    for (uint32_t at = 0; at < length; ++at) {
        char16_t c = f[at];
        switch (c) {
            case u'#':
            case u'0':
                // Once a literal has followed the exponent sign, later placeholders are dropped,
                // so the exponent digits form one run.
                if (part == ExponentPart && literalInExponent) break;
                if (pendingCommas) {
                    n.thousandsSeparator = true;
                    pendingCommas = 0;
                }
                n.items[part].push_back(Placeholder);
                ++n.digits[part];
                if (part == IntegerPart) {
                    if (c == u'0') sawZero = true;
                    if (sawZero) ++n.integerZeros;
                } else if (c == u'0') {
                    (part == FractionPart ? n.fractionZeros : n.exponentZeros) = n.digits[part];
                }
                lastWasLiteral = false;
                break;
            case u'.':
                if (n.hasDecimalPoint || part == ExponentPart) raiseError(engine, run_error::IllegalFunctionCall);
                n.scaleCount += pendingCommas;
                pendingCommas = 0;
                n.hasDecimalPoint = true;
                part = FractionPart;
                lastWasLiteral = false;
                break;
            case u',':
                if (part != IntegerPart) raiseError(engine, run_error::IllegalFunctionCall);
                // With no digit placeholder before it, a comma can neither group nor scale, so it
                // is plain text.
                if (!n.digits[IntegerPart]) {
                    literal(c);
                    break;
                }
                // A comma must follow a digit placeholder or another comma; one that comes right
                // after a literal is an error.
                if (lastWasLiteral) raiseError(engine, run_error::IllegalFunctionCall);
                ++pendingCommas;
                break;
            case u'E':
            case u'e':
                // The length test comes first, so that an exponent letter at the very end is
                // rejected without reading past the section.
                if (part == ExponentPart || at + 1 >= length || (f[at + 1] != u'+' && f[at + 1] != u'-'))
                    raiseError(engine, run_error::IllegalFunctionCall);
                n.scaleCount += pendingCommas;
                pendingCommas = 0;
                n.exponentFlags = (c == u'E' ? 4 : 0) | (f[at + 1] == u'+' ? 2 : 1);
                // The digits in exponent form are scaled to fill the integer placeholders, so even
                // "#" places count as required here.
                n.integerZeros = n.digits[IntegerPart];
                part = ExponentPart;
                ++at;
                lastWasLiteral = false;
                break;
            case u'%':
                // In the exponent part the sign is only text and does not scale the value. A
                // quoted or escaped one does not reach this case either.
                if (part != ExponentPart) ++n.percentCount;
                literal(c);
                break;
            case u'$':
                // The symbol's characters go straight in as literals, so a point or comma inside
                // it is not read as format syntax.
                for (const char16_t* s = localeText(engine, locale_setting::currencySymbol); *s; ++s) literal(*s);
                break;
            case u'\\':
                if (++at < length) literal(f[at]);
                break;
            case u'"':
                while (++at < length && f[at] != u'"') literal(f[at]);
                if (at >= length) raiseError(engine, run_error::IllegalFunctionCall);
                break;
            case u'*':
                ++at;  // the fill character is not output
                break;
            default:
                literal(c);
        }
    }
    n.scaleCount += pendingCommas;
}

// The value's digits, already rounded but not yet matched to placeholders. An empty integer and
// fraction mean that nothing but zero is left.
struct Digits {
    std::u16string integer;   // all integer digits, most significant first
    int leadingZeros = 0;     // zeros after the point before the first fraction digit
    std::u16string fraction;  // fraction digits, trailing zeros dropped
    int exponent = 0;         // shown exponent (exponent forms)
};

// The value printed in exponential form: the digits and the exponent; raises 6 for a value that
// does not print as a number.
void printExponential(Engine* engine, double value, int after, std::u16string* digits, int* exponent) {
    // Callers ask for at most 14 digits after the point, so the print fits easily.
    char text[64];
    std::snprintf(text, sizeof text, "%.*E", after, value);
    const char* p = text;
    digits->clear();
    for (; *p && *p != 'E'; ++p) {
        if (*p == '.') continue;
        // Infinity and NaN print letters, which end up here. A minus sign would too, which is why
        // formatNumber passes on the magnitude only.
        if (*p < '0' || *p > '9') raiseError(engine, run_error::Overflow);
        digits->push_back(char16_t(*p));
    }
    if (*p != 'E' || digits->empty()) raiseError(engine, run_error::Overflow);
    *exponent = std::atoi(p + 1);
}

// Turns a magnitude that is already scaled into digits. Plain forms round to the fraction
// placeholders and then cut the print at the decimal point; exponent forms take as many
// significant digits as there are placeholders and adjust the exponent to match.
Digits shapeNumber(Engine* engine, double value, const NumberSection& n) {
    Digits d;
    std::u16string all;
    int exponent = 0;
    if (!n.exponentFlags) {
        value = roundNumberAwayFromZero(value, n.digits[FractionPart]);
        if (value == 0) return d;
        // 14 digits after the first make 15 significant digits.
        printExponential(engine, value, 14, &all, &exponent);
        while (all.size() > 1 && all.back() == u'0') all.pop_back();
        // 1234.5 prints as 1.2345E+03, so exponent 3 gives four integer digits, "1234", and leaves
        // "5" as the fraction.
        int integerCount = exponent + 1;
        if (integerCount > 0) {
            // A large value can have more integer places than printed digits; the rest are filled
            // with zeros.
            for (int i = 0; i < integerCount; ++i) d.integer.push_back(i < int(all.size()) ? all[i] : u'0');
            if (integerCount < int(all.size())) d.fraction = all.substr(size_t(integerCount));
        } else {
            // 0.00123 has exponent -3, so integerCount is -2: two zeros stand before the fraction
            // "123".
            d.leadingZeros = -integerCount;
            d.fraction = all;
        }
    } else {
        // One digit is printed before the point, hence the 1 taken off. With "00.0E+0", 1234.5
        // prints as 1.23E+03 and becomes "12", "3" and the shown exponent 3 - 1 = 2.
        int after = n.digits[IntegerPart] + n.digits[FractionPart] - 1;
        if (after < 0) after = 0;
        if (after > 14) after = 14;
        printExponential(engine, value, after, &all, &exponent);
        int integerCount = n.digits[IntegerPart];
        // formatNumber does not send a zero here, but scaling can underflow to one; this makes the
        // shown exponent come out as 0.
        if (value == 0) exponent = integerCount ? integerCount - 1 : -1;
        d.exponent = exponent - (integerCount - 1);
        int taken = integerCount < int(all.size()) ? integerCount : int(all.size());
        d.integer = all.substr(0, size_t(taken));
        d.fraction = all.substr(size_t(taken));
        // Leading zeros of the integer digits say nothing.
        size_t first = d.integer.find_first_not_of(u'0');
        d.integer = first == std::u16string::npos ? std::u16string() : d.integer.substr(first);
    }
    while (!d.fraction.empty() && d.fraction.back() == u'0') d.fraction.pop_back();
    if (d.fraction.empty()) d.leadingZeros = 0;
    return d;
}

// Merges digits and literals. The integer part is built backwards because its digits align at the
// right; fraction and exponent are written forwards.
void layOut(Engine* engine, const NumberSection& n, const Digits& d, FormatOutput& out) {
    // Integer part, right to left.
    const std::u32string& items = n.items[IntegerPart];
    std::u16string integer = n.isZero ? std::u16string() : d.integer;
    // Only the first character of the locale's text is used. When that text is empty the character
    // is 0, and writeDigit then leaves the grouping out.
    char16_t separator = localeText(engine, locale_setting::thousands)[0];
    std::u16string reversed;  // built backwards
    int left = int(integer.size());
    int placed = 0;  // digit positions written, for the thousands separator
    int placeholdersSeen = 0;
    // The leftmost placeholder takes all digits still left, so "0" shows 1234 in full.
    int leftmost = -1;
    for (int i = 0; i < int(items.size()); ++i)
        if (items[size_t(i)] == Placeholder) {
            leftmost = i;
            break;
        }
    auto writeDigit = [&](char16_t c) {
        // Only digits are counted, so literals between placeholders do not shift the groups. The
        // separator is written just before the fourth, seventh and later digits, which keeps it
        // from standing in front of the number.
        if (n.thousandsSeparator && separator && placed && placed % 3 == 0) reversed.push_back(separator);
        reversed.push_back(c);
        ++placed;
    };
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        char32_t item = items[size_t(i)];
        if (item != Placeholder) {
            reversed.push_back(char16_t(item));
            continue;
        }
        ++placeholdersSeen;
        if (i == leftmost) {
            if (left) {
                while (left) writeDigit(integer[size_t(--left)]);
            } else if (placeholdersSeen <= n.integerZeros) {
                writeDigit(u'0');
            }
            continue;
        }
        if (left)
            writeDigit(integer[size_t(--left)]);
        else if (placeholdersSeen <= n.integerZeros)
            writeDigit(u'0');
    }
    // The sign comes before the whole integer part, literals included: -5 with "$0" gives the
    // minus first, then the currency symbol.
    if (n.needsMinus) out.add(u'-');
    for (size_t i = reversed.size(); i-- > 0;) out.add(reversed[i]);

    // The point depends on the section alone, so 5 with "0." keeps it.
    if (n.hasDecimalPoint) out.add(localeText(engine, locale_setting::decimal)[0]);
    std::u16string fraction = n.isZero ? std::u16string() : std::u16string(size_t(d.leadingZeros), u'0') + d.fraction;
    int position = 0;
    for (char32_t item : n.items[FractionPart]) {
        if (item != Placeholder) {
            out.add(char16_t(item));
            continue;
        }
        ++position;
        // Digits come first, then zeros up to the last "0" placeholder, then nothing: 1.5 with
        // "0.00#" shows "50" after the point.
        if (position <= int(fraction.size()))
            out.add(fraction[size_t(position - 1)]);
        else if (position <= n.fractionZeros)
            out.add(u'0');
    }

    if (n.exponentFlags) {
        out.add(n.exponentFlags & 4 ? u'E' : u'e');
        int e = n.isZero ? 0 : d.exponent;
        if (e < 0)
            out.add(u'-');
        else if (n.exponentFlags & 2)
            out.add(u'+');
        int magnitude = e < 0 ? -e : e;
        char text[8];
        // The remainder keeps the text to four digits, which fits the buffer.
        std::snprintf(text, sizeof text, "%d", magnitude % 10000);
        int written = 0;
        while (text[written]) ++written;
        for (int i = written; i < n.exponentZeros; ++i) out.add(u'0');
        for (int i = 0; i < written; ++i) out.add(char16_t(text[i]));
        for (char32_t item : n.items[ExponentPart])
            if (item != Placeholder) out.add(char16_t(item));
    }
}

}  // namespace

// Prepares the value, picks and parses its section, scales the magnitude, shapes the digits and
// lays them out. Text that reads as neither number nor date stays in the cell as the result.
void formatNumber(Value* cell, Engine* engine, const FormatSection* sections, uint32_t count) {
    if (!prepareFormatValue(cell, engine, FormatAsDouble)) return;
    bool isNull = valueType(*cell) == ValueType::Null;
    double value = isNull ? 0 : cell->payload.dbl;
    bool needsMinus = false;
    int chosen = chooseFormatSection(cell, sections, count, &needsMinus);
    // The fallback flag is also set for zero, hence the second test. A negative value with a
    // section of its own gets no automatic minus; that section has to spell its sign.
    needsMinus = needsMinus && value < 0;
    if (chosen < 0) {
        // Sections still have to be valid.
        for (uint32_t i = 0; i < count; ++i) {
            // A new object for each section, since parsing adds to the counts.
            NumberSection check;
            parseNumberSection(engine, sections[i], check);
        }
        setStringResult(cell, engine, u"", 0);
        return;
    }
    NumberSection n;
    parseNumberSection(engine, sections[chosen], n);
    n.isZero = isNull || value == 0;
    n.needsMinus = needsMinus;
    if (value < 0) value = -value;
    if (!isNull) {
        // Scaling comes before shapeNumber so that rounding applies to the shown number: 0.256
        // with "0%" becomes 25.6 and then 26.
        value *= mathlib::pow(1000.0, -n.scaleCount) * mathlib::pow(100.0, n.percentCount);
        if (!std::isfinite(value)) raiseError(engine, run_error::Overflow);
    }
    Digits d = n.isZero ? Digits{} : shapeNumber(engine, value, n);
    // A negative value that rounds to nothing shows no minus sign.
    if (d.integer.empty() && d.fraction.empty()) n.needsMinus = false;
    FormatOutput out(engine);
    layOut(engine, n, d, out);
    out.storeInto(cell);
}

}  // namespace vkscript
