// Number text both ways. The decimal syntax is checked here and converted with std::from_chars
// and std::to_chars, which ignore the process locale and never allocate; "inf", "nan" and
// hexadecimal floats are refused by the syntax check before a conversion sees them.
#include "runtime/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "runtime/conversions.h"
#include "runtime/currency.h"

namespace vkscript {
namespace {

bool isBlank(char16_t c) { return (c >= 9 && c <= 13) || c == 32; }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// D is taken as an exponent letter on input, but std::from_chars knows only E, so both forms
// rewrite these letters to 'E' before the syntax check.
bool isExponentLetter(char16_t c) { return c == u'E' || c == u'e' || c == u'D' || c == u'd'; }

// A work text of plain characters, at most NumberTextLimit of them.
struct WorkText {
    // The text is not terminated; length alone bounds it, and the scanning functions take the
    // length as an argument.
    char chars[NumberTextLimit + 1];
    int length = 0;
    bool push(char c) {
        if (length >= NumberTextLimit) return false;
        chars[length++] = c;
        return true;
    }
};

// Narrows plain text into work; any other character cannot belong to a number.
bool narrowPlain(const char16_t* text, int length, WorkText* work) {
    if (length > NumberTextLimit) return false;
    for (int i = 0; i < length; ++i) {
        if (text[i] == 0 || text[i] >= 127) return false;
        work->chars[i] = char(text[i]);
    }
    work->length = length;
    return true;
}

// [sign] digits [. digits] [E [sign] digit+], with at least one mantissa digit; answers the
// length of the number at s, or -1. *integerOnly tells whether it is sign and digits alone.
int scanDecimal(const char* s, int length, bool allowDExponent, bool* integerOnly) {
    // digits counts both sides of the point, so "5." and ".5" pass while "." and a lone sign do
    // not.
    int i = 0, digits = 0;
    if (i < length && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < length && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    *integerOnly = true;
    if (i < length && s[i] == '.') {
        *integerOnly = false;
        ++i;
        while (i < length && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return -1;
    if (i < length && (s[i] == 'E' || s[i] == 'e' || (allowDExponent && (s[i] == 'D' || s[i] == 'd')))) {
        *integerOnly = false;
        ++i;
        if (i < length && (s[i] == '+' || s[i] == '-')) ++i;
        int exponentDigits = 0;
        while (i < length && s[i] >= '0' && s[i] <= '9') ++i, ++exponentDigits;
        // An exponent letter without digits spoils the whole number: "1E" answers -1, not the
        // length of the "1".
        if (exponentDigits == 0) return -1;
    }
    // Scanning stops at the first character that does not fit, which need not be the end: "12%"
    // answers 2. Callers must compare the answer with the length or check the tail themselves.
    return i;
}

// An out-of-range reading of digits with a negative exponent rounded towards zero.
bool underflows(const char* s, int length) {
    // Only the sign after the exponent letter is looked at: "1E-400" counts as too small, while
    // "1E400" ends up as not a number.
    for (int i = 0; i < length; ++i)
        if (s[i] == 'E' || s[i] == 'e') return i + 1 < length && s[i + 1] == '-';
    return false;
}

// The whole text as a decimal number; out of range is not a number, except digits too small
// for any Double, which the compiler reports apart.
int textToDouble(const char* s, int length, double* result) {
    bool integerOnly;
    // Empty text scans as -1 and is refused here too, so reading s[0] below is in bounds.
    if (scanDecimal(s, length, false, &integerOnly) != length) return NotANumber;
    bool negative = s[0] == '-';
    // std::from_chars accepts no leading plus sign, so either sign is skipped here and a minus is
    // applied to the finished value.
    int start = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    double d = 0;
    auto [end, ec] = std::from_chars(s + start, s + length, d, std::chars_format::general);
    if (ec == std::errc::result_out_of_range && end == s + length && underflows(s + start, length - start))
        return NumberTooSmall;
    if (ec != std::errc() || end != s + length) return NotANumber;
    *result = negative ? -d : d;
    return NumberParsed;
}

// Sign and decimal digits only, saturating like the run-time library's integer reading.
bool readDecimalLong(const char* s, int length, int64_t* result) {
    int i = 0;
    bool negative = false;
    if (i < length && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == length) return false;
    int64_t value = 0;
    for (; i < length; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        // Growth stops once the value passes 2^40, which is far outside the Long range but cannot
        // overflow 64 bits. The remaining characters are still checked, so a long run of digits
        // ending in a letter is not a number rather than out of range.
        if (value <= int64_t(1) << 40) value = value * 10 + (s[i] - '0');
    }
    *result = negative ? -value : value;
    return true;
}

int finishAs(Value* cell, ValueType target) {
    // convertNumber answers 0 on success; any other answer is reported as out of range. The cell
    // must already hold a number to convert.
    return convertNumber(cell, target) == 0 ? NumberParsed : NumberOutOfRange;
}

// Converts checked plain text to the target type (the last step of both forms).
int numberTextToValue(const char* s, int length, Value* cell, int target, NumberForm form) {
    // The targets share their numbers with ValueType, as the casts from target elsewhere show.
    // Target 0 gives Empty without looking at the text.
    switch (target) {
        case 0:
            setEmpty(*cell);
            return NumberParsed;
        case 1: {
            double d;
            // The test relies on NumberParsed being zero: any other answer goes straight back to
            // the caller with the cell untouched.
            if (int answer = textToDouble(s, length, &d)) return answer;
            bool integerOnly;
            scanDecimal(s, length, false, &integerOnly);
            // Target 1 picks the narrowest type for plain digits: "12" becomes an Integer, "40000"
            // a Long and "3000000000" a Double. Text with a point or exponent stays a Double even
            // when its value is whole, as in "1.0".
            if (integerOnly && d >= -2147483648.0 && d <= 2147483647.0) {
                if (d >= -32768.0 && d <= 32767.0)
                    setInteger(*cell, int16_t(d));
                else
                    setLong(*cell, int32_t(d));
            } else {
                setDouble(*cell, d);
            }
            return NumberParsed;
        }
        case 2:
        case 3: {
            int64_t n;
            // Integer and Long targets take a sign and digits only, so "1E2" and "1.0" are refused
            // here. The locale form does not come this way; it reads a Double first and converts
            // that.
            if (!readDecimalLong(s, length, &n)) return NotANumber;
            if (n < INT32_MIN || n > INT32_MAX) return NumberOutOfRange;
            setLong(*cell, int32_t(n));
            return target == 2 ? finishAs(cell, ValueType::Integer) : NumberParsed;
        }
        case 4:
        case 5: {
            double d;
            if (int answer = textToDouble(s, length, &d)) return answer;
            setDouble(*cell, d);
            return target == 4 ? finishAs(cell, ValueType::Single) : NumberParsed;
        }
        case 6: {
            char16_t wide[NumberTextLimit];
            for (int i = 0; i < length; ++i) wide[i] = char16_t(uint8_t(s[i]));
            // The decimal character is fixed to a full stop because the locale's own was already
            // replaced when the work text was built.
            return currencyTextToValue(wide, length, cell, u'.', form);
        }
        default:
            return NotANumber;
    }
}

int radixDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 99 is above every radix, so the caller's digit >= radix test refuses the character.
    // Lower-case letters end here as well, which is why the text must be upper-cased first.
    return 99;
}

// &B, &H or &O text (upper-cased, separators dropped) into an Integer or Long pattern.
int radixTextToNumber(const char* s, int length, Value* cell, int target, NumberForm form) {
    if (length < 2) return NotANumber;
    // topBits is the number of bits one digit adds, used below to see whether the next shift would
    // push bits out.
    int radix, topBits;
    switch (s[1]) {
        case 'B':
            radix = 2, topBits = 1;
            break;
        case 'H':
            radix = 16, topBits = 4;
            break;
        case 'O':
            radix = 8, topBits = 3;
            break;
        default:
            return NotANumber;
    }
    int i = 2;
    while (i < length && s[i] == '0') ++i;
    // A plain-form Long is wide from the start, so "&HFFFF" reads as 65535. Otherwise four
    // hexadecimal digits make an Integer pattern, and the same text reads as -1, also when it is
    // then converted to Long.
    bool wide = form == NumberForm::Plain && target == 3;
    uint32_t value = 0;
    for (; i < length && !isBlank(char16_t(uint8_t(s[i]))); ++i) {
        int digit = radixDigit(s[i]);
        if (digit >= radix) return NotANumber;
        // The test runs before the digit is added: if the top digit position of 16 bits is taken,
        // the next digit needs a Long. For "&H10000" the value is 0x1000 before the last digit,
        // 0x1000 >> 12 is 1, and the result becomes the Long 65536. The next line applies the same
        // test to 32 bits, so a ninth significant hexadecimal digit is out of range.
        if (!wide && (value >> (16 - topBits)) != 0) wide = true;
        if (wide && (value >> (32 - topBits)) != 0) return NumberOutOfRange;
        value = value * uint32_t(radix) + uint32_t(digit);
    }
    for (; i < length; ++i)
        if (!isBlank(char16_t(uint8_t(s[i])))) return NotANumber;
    ValueType made = wide ? ValueType::Long : ValueType::Integer;
    if (wide)
        setLong(*cell, int32_t(value));
    else
        setInteger(*cell, int16_t(uint16_t(value)));
    // Targets 0 and 1 accept whichever type the digits made; other targets are converted from it
    // unless they already match.
    if (target <= 1 || target == int(made)) return NumberParsed;
    return finishAs(cell, ValueType(target));
}

// The locale form after its work text was built: syntax, "%", trailing blanks.
int decimalTextToNumber(const WorkText& work, Value* cell, int target) {
    bool integerOnly;
    int end = scanDecimal(work.chars, work.length, false, &integerOnly);
    if (end < 0) return NotANumber;
    // The percent sign must follow the number directly. In "5 %" the blank ends the number and the
    // sign is then refused as a stray character.
    bool percent = end < work.length && work.chars[end] == '%';
    for (int i = end + (percent ? 1 : 0); i < work.length; ++i)
        if (!isBlank(char16_t(uint8_t(work.chars[i])))) return NotANumber;
    // A percentage is always read as a Double, because the scaling below works on payload.dbl.
    // Single, Double and Currency are otherwise read directly, which keeps Currency digits exact,
    // and the remaining targets go through Double.
    int readAs = percent ? 5 : (target >= 4 && target <= 6 ? target : 5);
    if (int answer = numberTextToValue(work.chars, end, cell, readAs, NumberForm::Locale)) return answer;
    // "50%" is read as 50 and becomes 0.5 before any conversion to the target, so a Currency or
    // Long target converts the scaled value.
    if (percent) cell->payload.dbl *= 0.01;
    // Targets 0 and 1 are not converted and keep the Double, so "12" gives a Double here where the
    // plain form gives an Integer for target 1.
    if (target >= 2 && target <= 7 && target != readAs) return finishAs(cell, ValueType(target));
    return NumberParsed;
}

// Builds a work text with '.' as the decimal character and 'E' as the exponent letter, then hands
// it to the radix or decimal reader. A thousands character of 0 means the locale has none.
int parseLocaleForm(const char16_t* text, int length, Value* cell, int target, NumberLocale locale) {
    int i = 0;
    bool skippedSeparator = false;
    while (i < length && (isBlank(text[i]) || (locale.thousands && text[i] == locale.thousands))) {
        // A separator that is itself a blank counts as a blank, so it may stand before "&H10"
        // where a comma may not.
        if (text[i] == locale.thousands && !isBlank(text[i])) skippedSeparator = true;
        ++i;
    }
    WorkText work;
    if (i < length && text[i] == u'&') {
        if (skippedSeparator) return NotANumber;
        for (int j = i; j < length; ++j) {
            char16_t c = text[j];
            // A blank separator is kept in radix text, where it ends the digits; only other
            // separators are dropped.
            if (locale.thousands && c == locale.thousands && !isBlank(c)) {
                if (j < i + 2) return NotANumber;  // only after the radix letter
                continue;
            }
            if (c == 0 || c >= 127) return NotANumber;
            char narrow = char(c);
            if (narrow >= 'a' && narrow <= 'z') narrow = char(narrow - 32);
            if (!work.push(narrow)) return NotANumber;
        }
        return radixTextToNumber(work.chars, work.length, cell, target, NumberForm::Locale);
    }
    for (; i < length; ++i) {
        char16_t c = text[i];
        char narrow;
        // The decimal character is tested first and so wins if both locale characters are the
        // same. Separators are then dropped wherever they stand, without checking group sizes:
        // with a comma as separator, "1,2,3" reads as 123.
        if (c == locale.decimal) {
            narrow = '.';
        } else if (locale.thousands && c == locale.thousands) {
            continue;
        } else if (isExponentLetter(c)) {
            narrow = 'E';
        } else if (c == 0 || c >= 127 || c == u'.') {
            return NotANumber;  // a full stop that is not the decimal character is no number's
        } else {
            narrow = char(c);
        }
        if (!work.push(narrow)) return NotANumber;
    }
    return decimalTextToNumber(work, cell, target);
}

// Decimal text must be a number from end to end here: blanks, separators and "%" are refused. Only
// radix text may have trailing blanks.
int parsePlainForm(const char16_t* text, int length, Value* cell, int target) {
    WorkText work;
    if (!narrowPlain(text, length, &work)) return NotANumber;
    if (work.length > 0 && work.chars[0] == '&') {
        for (int i = 0; i < work.length; ++i)
            if (work.chars[i] >= 'a' && work.chars[i] <= 'z') work.chars[i] = char(work.chars[i] - 32);
        return radixTextToNumber(work.chars, work.length, cell, target, NumberForm::Plain);
    }
    for (int i = 0; i < work.length; ++i)
        if (isExponentLetter(char16_t(work.chars[i]))) work.chars[i] = 'E';
    return numberTextToValue(work.chars, work.length, cell, target, NumberForm::Plain);
}

// ---- Number text out ----------------------------------------------------------------------

struct TextOut {
    char16_t* out;
    int length = 0;
    void put(char16_t c) {
        // Characters beyond the capacity are dropped silently, which keeps one element free for
        // the terminator that finish() writes. out must hold NumberTextCapacity characters.
        if (length < NumberTextCapacity - 1) out[length++] = c;
    }
    void putDigits(uint64_t n) {
        char digits[24];
        int count = 0;
        // The digits come out lowest first and are put in reverse; the do loop makes zero give one
        // digit.
        do digits[count++] = char('0' + n % 10), n /= 10;
        while (n);
        while (count) put(char16_t(digits[--count]));
    }
    int finish() {
        out[length] = 0;
        return length;
    }
};

// Reshapes d.ddd...e±x (n digits after the point) into the default text of a floating value.
void floatToText(double value, int digitsAfterPoint, char16_t decimal, TextOut* text) {
    // std::to_chars writes no terminator, so one element is held back for the zero that the loops
    // below stop at.
    char buffer[40];
    auto result = std::to_chars(buffer, buffer + sizeof buffer - 1, std::fabs(value), std::chars_format::scientific,
                                digitsAfterPoint);
    *result.ptr = 0;
    char mantissa[20];
    int k = 0;
    const char* p = buffer;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9' && k < int(sizeof mantissa)) mantissa[k++] = *p;
    int exponent = 0;
    if (*p == 'e') {
        bool negativeExponent = p[1] == '-';
        for (p += 2; *p >= '0' && *p <= '9'; ++p) exponent = exponent * 10 + (*p - '0');
        if (negativeExponent) exponent = -exponent;
    }
    while (k > 1 && mantissa[k - 1] == '0') --k;
    // positions is how many digit places plain notation would need, counting zeros after the point
    // or before it. With 14 digits after the point, 1E14 needs 15 places and is written out in
    // full, while 1E15 needs 16 and becomes "1E+15". A thirtieth needs 15 + 2 - 1 = 16 places and
    // becomes "3.33333333333333E-02".
    int positions = k;
    if (exponent <= -2) positions = k - exponent - 1;
    if (positions < exponent + 1) positions = exponent + 1;
    if (value < 0) text->put(u'-');
    if (positions - 1 > digitsAfterPoint) {
        text->put(char16_t(mantissa[0]));
        if (k > 1) {
            text->put(decimal);
            for (int i = 1; i < k; ++i) text->put(char16_t(mantissa[i]));
        }
        text->put(u'E');
        text->put(exponent < 0 ? u'-' : u'+');
        int magnitude = exponent < 0 ? -exponent : exponent;
        // The exponent is written with at least two digits.
        if (magnitude < 10) text->put(u'0');
        text->putDigits(uint64_t(magnitude));
    } else if (exponent < 0) {
        // No zero is written before the decimal character: 0.001 has exponent -3, so two zeros and
        // the digit follow it, giving ".001".
        text->put(decimal);
        for (int i = 0; i < -exponent - 1; ++i) text->put(u'0');
        for (int i = 0; i < k; ++i) text->put(char16_t(mantissa[i]));
    } else {
        // Whole-number places beyond the kept digits are filled with the zeros that were trimmed
        // from the mantissa.
        for (int i = 0; i <= exponent; ++i) text->put(i < k ? char16_t(mantissa[i]) : u'0');
        if (k > exponent + 1) {
            text->put(decimal);
            for (int i = exponent + 1; i < k; ++i) text->put(char16_t(mantissa[i]));
        }
    }
}

void currencyToText(int64_t amount, char16_t decimal, TextOut* text) {
    if (amount == 0) {
        text->put(u'0');
        return;
    }
    CurrencyParts parts = currencySplit(amount);
    int64_t units = parts.whole / CurrencyScale;
    if (units != 0) {
        if (units < 0) text->put(u'-');
        // Negating in unsigned arithmetic gives the magnitude without signed overflow.
        text->putDigits(units < 0 ? 0ULL - uint64_t(units) : uint64_t(units));
    } else if (parts.remainder < 0) {
        // With no whole units the sign would be lost, so it is written here: minus one half gives
        // "-.5".
        text->put(u'-');
    }
    if (parts.remainder != 0) {
        int r = parts.remainder < 0 ? -parts.remainder : parts.remainder;
        char16_t digits[4];
        for (int i = 3; i >= 0; --i) digits[i] = char16_t(u'0' + r % 10), r /= 10;
        // The remainder is not zero, so the search for the last nonzero digit stops within the
        // array. A remainder of 2500 is written as "25".
        int last = 3;
        while (digits[last] == u'0') --last;
        text->put(decimal);
        for (int i = 0; i <= last; ++i) text->put(digits[i]);
    }
}

}  // namespace

// locale matters only to the locale form. After any answer but NumberParsed the cell may hold an
// intermediate value, such as a Long that did not fit an Integer, so it must not be used.
int parseNumberText(const char16_t* text, int length, Value* cell, int target, NumberForm form, NumberLocale locale) {
    if (!text || length < 0) return NotANumber;
    if (form == NumberForm::Locale) return parseLocaleForm(text, length, cell, target, locale);
    return parsePlainForm(text, length, cell, target);
}

int currencyTextToValue(const char16_t* text, int length, Value* cell, char16_t decimal, NumberForm form) {
    int i = 0;
    bool negative = false;
    if (i < length && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    for (int j = i; j < length; ++j) {
        // Text with an exponent goes through a Double and is converted; all other text is summed
        // in integers, so its decimal digits stay exact.
        if (isExponentLetter(text[j])) {
            WorkText work;
            for (int m = 0; m < length; ++m) {
                char16_t c = text[m] == decimal ? u'.' : (isExponentLetter(text[m]) ? u'E' : text[m]);
                if (c == 0 || c >= 127 || !work.push(char(c))) return NotANumber;
            }
            double d;
            if (int answer = textToDouble(work.chars, work.length, &d)) return answer;
            setDouble(*cell, d);
            return finishAs(cell, ValueType::Currency);
        }
    }
    int64_t units = 0;
    int fractionDigits = 0, digitCount = 0;
    int32_t fraction = 0;
    bool seenDecimal = false, roundUp = false, unitsOverflow = false;
    for (; i < length; ++i) {
        char16_t c = text[i];
        if (c == decimal) {
            if (seenDecimal) return NotANumber;
            seenDecimal = true;
            continue;
        }
        if (!isDigit(c)) return NotANumber;
        ++digitCount;
        int digit = c - u'0';
        if (!seenDecimal) {
            // Overflow is only noted here, so that a bad character further on still makes the text
            // not a number instead of out of range.
            if (__builtin_mul_overflow(units, int64_t(10), &units) ||
                __builtin_add_overflow(units, int64_t(digit), &units))
                unitsOverflow = true;
        } else if (fractionDigits < 4) {
            fraction = fraction * 10 + digit;
            ++fractionDigits;
        } else {
            if (form == NumberForm::Plain) return NotANumber;
            // In the locale form the fifth fraction digit alone decides the rounding: 1.23455
            // keeps 2345, rounds up to 2346 and gives the amount 12346. Later digits are checked
            // but have no effect.
            if (fractionDigits == 4) roundUp = digit > 4;
            ++fractionDigits;
        }
    }
    if (digitCount == 0) return NotANumber;
    while (fractionDigits < 4) fraction *= 10, ++fractionDigits;
    int64_t amount;
    if (unitsOverflow || __builtin_mul_overflow(units, CurrencyScale, &amount)) return NumberOutOfRange;
    // The fraction was padded to four digits, so ".5" adds 5000. A rounded 9999 becomes 10000 and
    // carries into the units through this addition.
    if (currencyAdd(&amount, fraction + (roundUp ? 1 : 0)) != 0) return NotANumber;
    // The amount was built without its sign, so negating it cannot overflow.
    cell->payload.currency = negative ? -amount : amount;
    cell->type = uint16_t(ValueType::Currency);
    return NumberParsed;
}

// Answers the length of the terminated text, 0 for Empty. The negative answer for a value that is
// not finite and the answer for other types return before anything is written to out.
int formatNumberText(const Value* cell, char16_t decimal, char16_t* out) {
    TextOut text{out};
    switch (valueType(*cell)) {
        case ValueType::Empty:
            break;
        case ValueType::Integer:
            if (cell->payload.integer < 0) text.put(u'-');
            text.putDigits(uint64_t(std::abs(int32_t(cell->payload.integer))));
            break;
        case ValueType::Long:
        case ValueType::Error: {
            int32_t n = cell->payload.longValue;
            if (n < 0) text.put(u'-');
            text.putDigits(n < 0 ? 0ULL - uint64_t(int64_t(n)) : uint64_t(n));
            break;
        }
        case ValueType::Single:
        case ValueType::Double: {
            // A Single is widened but written with 7 significant digits instead of 15, which hides
            // the digits that widening brings up: 0.1 stays ".1".
            bool single = (cell->type & TypeMask) == uint16_t(ValueType::Single);
            double d = single ? double(cell->payload.single) : cell->payload.dbl;
            if (!std::isfinite(d)) return -6;
            // Zero is handled apart, and negative zero also compares equal, so it is written
            // without a sign.
            if (d == 0.0)
                text.put(u'0');
            else
                floatToText(d, single ? 6 : 14, decimal, &text);
            break;
        }
        case ValueType::Currency:
            currencyToText(cell->payload.currency, decimal, &text);
            break;
        default:
            return NotANumber;
    }
    return text.finish();
}

}  // namespace vkscript
