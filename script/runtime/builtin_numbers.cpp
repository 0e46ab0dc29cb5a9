// The number built-ins: number text and its parse, radix text, the sign, the mathematical
// functions with their domains, rounding, and the process-wide pseudo-random sequence.
#include <cmath>
#include <cstring>

#include "core/error_ids.h"
#include "runtime/builtin_routines.h"
#include "runtime/coercions.h"
#include "runtime/number_rounding.h"
#include "runtime/number_text.h"
#include "runtime/operand_text.h"
#include "runtime/runtime_services.h"
#include "runtime/math_library.h"

namespace vkscript {

namespace {

[[noreturn]] void illegalCall(Engine* engine) { raiseError(engine, run_error::IllegalFunctionCall); }

bool isNull(const Value* cell) { return (followVariantReference(cell)->type & TypeMask) == uint16_t(ValueType::Null); }

// The operand made a Double in place (scalar check, Null raises 94).
double doubleOperand(Value* cell, Engine* engine) {
    requireScalarOperand(cell, engine);
    // A Variant reference is replaced by a copy of its value, so the conversion below changes the
    // operand cell and not the script's variable. The copy is made in a local because the cell
    // still holds the reference while it is read.
    if (cell->type == (uint16_t(ValueType::Variant) | ByRef)) {
        Value copy;
        copyValue(engine, &copy, followVariantReference(cell));
        *cell = copy;
    }
    if ((cell->type & ~InVariant) != uint16_t(ValueType::Double)) coerceToDouble(cell, engine);
    return cell->payload.dbl;
}

void setDoubleResult(Value* first, double d) { setDouble(*first, d); }

// The platform's accuracy bound of the trigonometric instructions.
constexpr double TrigonometricLimit = 9223372036854775808.0;  // 2^63
// The largest argument of the exponential whose result stays finite.
constexpr double ExponentialLimit = 709.782712893384;

// ---- Radix text ----------------------------------------------------------------------------

void radixText(Value* first, Engine* engine, int bitsPerDigit) {
    if (isNull(first)) return;
    int32_t n = countOperand(first, engine, INT32_MIN, INT32_MAX);
    uint32_t pattern = uint32_t(n);
    // The width only bounds the loop; leading zeros are dropped afterwards. 255 takes 8 bits, and
    // in octal the steps at 0, 3 and 6 give 7, 7 and 3, reversed to 377. A negative number has its
    // top bit set and uses all 32 bits, so -1 gives FFFFFFFF in hexadecimal. The longest text, 32
    // binary digits, fits the 40 places.
    int bits = pattern < 256 ? 8 : pattern < 65536 ? 16 : 32;
    char16_t digits[40];
    int count = 0;
    uint32_t mask = (1u << bitsPerDigit) - 1;
    for (int used = 0; used < bits; used += bitsPerDigit) {
        uint32_t d = (pattern >> used) & mask;
        digits[count++] = char16_t(d < 10 ? u'0' + d : u'A' + d - 10);
    }
    while (count > 1 && digits[count - 1] == u'0') --count;
    char16_t text[40];
    for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
    setStringResult(first, engine, text, uint32_t(count));
}

// ---- Random numbers: one 30-bit seed for the whole library ------------------------------------

uint32_t randomSeed = 0;
constexpr uint32_t SeedMask = 0x3FFFFFFF;

// The unsigned product wraps modulo 2^32, a multiple of 2^30, so the mask still gives the exact
// remainder. From 0 the seed goes to 13, then to 13 * 32773 + 13 = 426062.
void stepSeed() { randomSeed = (randomSeed * 32773u + 13u) & SeedMask; }

// The seed from a number: its 32-bit Single pattern reduced modulo 2^30 from its high and low
// parts, so that every digit of the number counts.
void deriveSeed(float number) {
    uint32_t bits;
    std::memcpy(&bits, &number, sizeof bits);
    // For -1 the pattern is 0xBF800000: the low 30 bits are 0x3F800000, the top two are 2, and the
    // seed becomes 0x3F800002. The outer mask removes a carry beyond 30 bits.
    randomSeed = ((bits & SeedMask) + (bits >> 30)) & SeedMask;
}

float singleOperand(Value* cell, Engine* engine) {
    requireScalarOperand(cell, engine);
    if ((cell->type & ~InVariant) != uint16_t(ValueType::Single)) coerceToSingle(cell, engine);
    return cell->payload.single;
}

// Maps the seed range onto [0, 1): the largest seed stays below 1 as a Single.
constexpr float RandomScale = float(0x1p-30 * (1.0 - 0x1p-24));

}  // namespace

void builtinNumberText(Value* first, Engine* engine) {
    requireScalarOperand(first, engine);
    if (first->type == (uint16_t(ValueType::Variant) | ByRef)) {
        Value copy;
        copyValue(engine, &copy, followVariantReference(first));
        // Marks the value as held in a Variant, so that a String reached through a reference
        // passes the test below that refuses a plain String.
        copy.type |= InVariant;
        *first = copy;
    }
    uint16_t t = first->type & TypeMask;
    if (t == uint16_t(ValueType::Null)) return;
    if (t == uint16_t(ValueType::Empty)) setInteger(*first, 0);
    if (t == uint16_t(ValueType::Date)) {
        valueToString(first, engine);
        first->type = uint16_t(ValueType::String);
        return;
    }
    if (t == uint16_t(ValueType::String)) {
        if (!(first->type & InVariant)) raiseError(engine, run_error::TypeMismatch);
        stringValueToNumber(first, engine, ValueType::Double);
    }
    valueToString(first, engine);
    CellText text = cellText(*first);
    if (text.length && text.chars[0] == u'-') {
        first->type = uint16_t(ValueType::String);
        return;
    }
    // A number without a minus sign gets a leading space in its place: 5 becomes " 5" while -5
    // stays "-5". The local buffer is needed because the characters belong to the cell that
    // setStringResult replaces; the space and at most 63 characters fill its 64 places.
    char16_t buffer[64];
    uint32_t n = text.length < 63 ? text.length : 63;
    buffer[0] = u' ';
    std::memcpy(buffer + 1, text.chars, n * 2);
    setStringResult(first, engine, buffer, n + 1);
}

void builtinParseNumberText(Value* first, Engine* engine) {
    if (!textOperand(first, engine)) raiseError(engine, run_error::InvalidUseOfNull);
    CellText text = cellText(*first);
    // Blanks and the control characters 9 to 13 are dropped wherever they stand, so "1 2" reads as
    // 12. At most 256 characters are kept, which leaves the last place for the terminator.
    char16_t kept[257];
    int n = 0;
    for (uint32_t i = 0; i < text.length && n < 256; ++i) {
        char16_t c = text.chars[i];
        if (c == u' ' || (c >= 9 && c <= 13)) continue;
        kept[n++] = c;
    }
    kept[n] = 0;
    double result = 0;
    if (n && kept[0] == u'&') {
        int radix = 0;
        if (n > 1) {
            char16_t r = kept[1];
            radix = (r == u'B' || r == u'b') ? 2 : (r == u'H' || r == u'h') ? 16 : (r == u'O' || r == u'o') ? 8 : 0;
        }
        uint64_t value = 0;
        bool any = false;
        for (int i = 2; radix && i < n; ++i) {
            char16_t c = kept[i];
            int d = c >= u'0' && c <= u'9'   ? c - u'0'
                    : c >= u'A' && c <= u'F' ? c - u'A' + 10
                    : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                             : 99;
            // Reading stops at the first character that is no digit of the radix, so "&O18" gives
            // 1. With no digit at all, or an unknown letter after the &, the result stays 0.
            if (d >= radix) break;
            value = value * uint64_t(radix) + uint64_t(d);
            // Tested after each digit, so value is at most 0xFFFFFFFF before the next
            // multiplication and cannot overflow its 64 bits.
            if (value > 0xFFFFFFFFull) raiseError(engine, run_error::Overflow);
            any = true;
        }
        // A pattern that fits 16 bits reads as an Integer, else as a Long: &HFFFF is -1.
        if (any) result = value <= 0xFFFF ? double(int16_t(uint16_t(value))) : double(int32_t(uint32_t(value)));
    } else {
        char16_t decimal = numberLocale(engine).decimal;
        int i = 0;
        if (i < n && (kept[i] == u'+' || kept[i] == u'-')) ++i;
        int digits = 0;
        while (i < n && kept[i] >= u'0' && kept[i] <= u'9') ++i, ++digits;
        if (i < n && kept[i] == decimal) {
            ++i;
            while (i < n && kept[i] >= u'0' && kept[i] <= u'9') ++i, ++digits;
        }
        // end marks the longest prefix that forms a number. An exponent letter counts only when a
        // digit follows it, directly or after a sign, so "1E+" reads as 1.
        int end = i;
        if (digits && i < n && (kept[i] == u'D' || kept[i] == u'E' || kept[i] == u'd' || kept[i] == u'e')) {
            int j = i + 1;
            if (j < n && (kept[j] == u'+' || kept[j] == u'-')) ++j;
            int exponentDigits = 0;
            while (j < n && kept[j] >= u'0' && kept[j] <= u'9') ++j, ++exponentDigits;
            if (exponentDigits) end = j;
        }
        // Without a digit, as in "-" or "abc", the parser is not called and the result stays 0.
        if (digits) {
            // The parse reads exponents written with E only.
            for (int k = 0; k < end; ++k)
                if (kept[k] == u'D' || kept[k] == u'd') kept[k] = u'E';
            Value number{};
            int answer = parseLocaleNumber(engine, kept, end, &number, int(ValueType::Double), 0);
            // The text is a well-formed number by now: a reader that refuses it found it beyond a
            // Double (the shared reader calls that "not a number", as conversions want it).
            if (answer == NumberTooSmall)
                number.payload.dbl = 0;
            else if (answer != 0)
                raiseError(engine, run_error::Overflow);
            result = number.payload.dbl;
        }
    }
    releaseOperandCell(engine, first);
    setDouble(*first, result);
}

void builtinHexText(Value* first, Engine* engine) { radixText(first, engine, 4); }
void builtinOctalText(Value* first, Engine* engine) { radixText(first, engine, 3); }
void builtinBinaryText(Value* first, Engine* engine) { radixText(first, engine, 1); }

void builtinSignOf(Value* first, Engine* engine) {
    double d = doubleOperand(first, engine);
    // NaN fails both comparisons and gives 0.
    setInteger(*first, int16_t(d < 0 ? -1 : d > 0 ? 1 : 0));
}

void builtinArcCosine(Value* first, Engine* engine) {
    double d = doubleOperand(first, engine);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // The arc sine, sine, cosine, tangent, logarithm and square root use the same form.
    if (!(d >= -1 && d <= 1)) illegalCall(engine);
    setDoubleResult(first, mathlib::acos(d));
}

void builtinArcSine(Value* first, Engine* engine) {
    double d = doubleOperand(first, engine);
    if (!(d >= -1 && d <= 1)) illegalCall(engine);
    setDoubleResult(first, mathlib::asin(d));
}

void builtinArcTangent(Value* first, Engine* engine) {
    setDoubleResult(first, mathlib::atan(doubleOperand(first, engine)));
}

void builtinArcTangent2(Value* first, Engine* engine) {
    double a = doubleOperand(first, engine);
    double b = doubleOperand(first + 1, engine);
    if (a == 0 && b == 0) illegalCall(engine);
    // The operands are passed in reverse. With the y, x order of the standard atan2 the script
    // therefore gives x before y, and the operands 0 and 1 give pi / 2.
    setDoubleResult(first, mathlib::atan2(b, a));
}

void builtinCosine(Value* first, Engine* engine) {
    double d = doubleOperand(first, engine);
    if (!(std::fabs(d) < TrigonometricLimit)) illegalCall(engine);
    setDoubleResult(first, mathlib::cos(d));
}

void builtinSine(Value* first, Engine* engine) {
    double d = doubleOperand(first, engine);
    if (!(std::fabs(d) < TrigonometricLimit)) illegalCall(engine);
    setDoubleResult(first, mathlib::sin(d));
}

void builtinTangent(Value* first, Engine* engine) {
    double d = doubleOperand(first, engine);
    if (!(std::fabs(d) < TrigonometricLimit)) illegalCall(engine);
    setDoubleResult(first, mathlib::tan(d));
}

void builtinExponential(Value* first, Engine* engine) {
    double d = doubleOperand(first, engine);
    if (d > ExponentialLimit) raiseError(engine, run_error::Overflow);
    double r = mathlib::exp(d);
    // A NaN operand gets past the limit test above, since comparing with NaN is false. NaN is
    // tested before finiteness because it is not finite either and would otherwise be reported as
    // Overflow.
    if (std::isnan(r)) raiseError(engine, run_error::FloatingPointError);
    if (!std::isfinite(r)) raiseError(engine, run_error::Overflow);
    setDoubleResult(first, r);
}

void builtinNaturalLog(Value* first, Engine* engine) {
    double d = doubleOperand(first, engine);
    if (!(d > 0)) illegalCall(engine);
    setDoubleResult(first, mathlib::log(d));
}

void builtinSquareRoot(Value* first, Engine* engine) {
    double d = doubleOperand(first, engine);
    if (!(d >= 0)) illegalCall(engine);
    setDoubleResult(first, mathlib::sqrt(d));
}

void builtinRoundNumber(Value* first, Engine* engine) {
    double x = doubleOperand(first, engine);
    int32_t digits = (first[1].type & ~InVariant) == 0 ? 0 : countOperand(first + 1, engine, INT16_MIN, INT16_MAX);
    setDoubleResult(first, roundNumber(x, digits));
}

void builtinRandomize(Value* first, Engine* engine) {
    deriveSeed(singleOperand(first, engine));
    // A later builtinRandomNumber without an operand steps once more before it reads, so it does
    // not return the number for the seed reached here.
    stepSeed();
}

void builtinRandomNumber(Value* first, Engine* engine) {
    // A left-out or positive operand steps to the next number. 0 repeats the last one, because the
    // seed is not touched. A negative operand restarts the sequence from itself, so the same
    // negative number gives the same result each time.
    if ((first->type & ~InVariant) != 0) {
        float x = singleOperand(first, engine);
        if (x < 0) {
            deriveSeed(x);
            stepSeed();
        } else if (x > 0) {
            stepSeed();
        }
    } else {
        stepSeed();
    }
    // Nothing needs releasing, as the cell is Empty or already a Single by now. The payload is
    // zeroed first because a Single fills just four bytes of it.
    first->payload.bits = 0;
    // The largest seed, 2^30 - 1, comes out just under 1 - 2^-24 and rounds to that value, the
    // largest Single below 1. A plain scale of 2^-30 would let it round up to 1.
    first->payload.single = float(double(randomSeed) * double(RandomScale));
    first->type = uint16_t(ValueType::Single);
}

}  // namespace vkscript
