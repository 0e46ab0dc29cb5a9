// Arithmetic, concatenation, comparison, logical and unary operators on operand cells. A binary
// operator gets the left and right cells side by side and leaves its result in the left one; the
// interpreter then pops the right cell. Numeric paths never allocate.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/engine_record.h"
#include "core/error_ids.h"
#include "core/error_raise.h"
#include "runtime/coercions.h"
#include "runtime/compare_text.h"
#include "runtime/conversions.h"
#include "runtime/currency.h"
#include "runtime/fused_forms.h"
#include "runtime/object_head.h"
#include "runtime/operand_text.h"
#include "runtime/script_string.h"
#include "runtime/math_library.h"

namespace vkscript {
namespace {

// The numbers are template arguments for typedArithmetic and also give the row order of
// arithmeticTable (Add first, Divide last), so renumbering means reordering the table's rows.
enum Operator { Add = 0, Subtract = 1, Multiply = 2, Divide = 3 };
// What prepareArithmetic tells its caller: the left cell already holds the answer, both cells are
// ready for computeWithRetry, or both are text for concatenateStrings.
enum Preparation { ResultReady = 0, ComputeCommon = 1, Concatenate = 2 };

ValueType typeOf(const Value& v) { return valueType(v); }
bool isV(const Value& v) { return (v.type & InVariant) != 0; }

[[noreturn]] void fail(Engine* engine, int number) { raiseError(engine, number); }

// The two type words are ORed so that one test covers both cells. The callers run it before
// reading payloads, because the numeric and text paths expect a plain value there.
void refuseContainers(Value* cells, Engine* engine) {
    if ((cells[0].type | cells[1].type) & ContainerMask) fail(engine, run_error::TypeMismatch);
}

// Whole cells change places and no string reference is counted: ownership travels with the cell.
// prepareArithmetic uses this to put the answer on the left and let the pop dispose of the other
// operand.
void swapCells(Value* cells) {
    Value t = cells[0];
    cells[0] = cells[1];
    cells[1] = t;
}

void makeNull(Value& v) {
    v.payload.bits = 0;
    v.type = uint16_t(ValueType::Null) | InVariant;
}

// Zero of a numeric type, held in a Variant.
void makeZero(Value& v, ValueType t) {
    v.payload.bits = 0;
    v.type = uint16_t(t) | InVariant;
}

// Only the type word changes, since a Boolean is read through the same integer payload. True is
// held as -1, so True + 1 gives 0. The cell comes out marked InVariant even if it was not before,
// which affects later tests that tell typed operands from Variant ones.
void booleanToVariantInteger(Value& v) {
    if (typeOf(v) == ValueType::Boolean) v.type = uint16_t(ValueType::Integer) | InVariant;
}

// The coercion routine may rewrite the whole type word, so the InVariant flag is set aside first
// and put back afterwards. The table is indexed by the number of the target type.
void convertCell(Value* cell, Engine* engine, ValueType t) {
    uint16_t flags = cell->type & InVariant;
    coercionTable[int(t)](cell, engine);
    cell->type = uint16_t((cell->type & ~InVariant) | flags);
}

// The default branch serves Double and Date, which share the dbl payload. Text must be converted
// before the call, and a caller that may hold an Empty has to handle it itself, as power does.
double doubleOf(const Value& v) {
    switch (typeOf(v)) {
        case ValueType::Integer:
        case ValueType::Boolean:
            return v.payload.integer;
        case ValueType::Long:
            return v.payload.longValue;
        case ValueType::Single:
            return v.payload.single;
        case ValueType::Currency:
            return currencyToDouble(v.payload.currency);
        default:
            return v.payload.dbl;
    }
}

// ---- Typed arithmetic: 0 or the error number; the left cell is written only on success ----

int finishDouble(Value& left, double r, ValueType type) {
    // An infinite result is reported as Overflow, while a NaN counts as success and becomes 0.
    if (!std::isfinite(r)) {
        if (!std::isnan(r)) return run_error::Overflow;
        r = 0.0;
    }
    left.payload.dbl = r;
    // The type word is written without InVariant. Typed operators want it that way, and
    // genericArithmetic sets the flag afterwards.
    left.type = uint16_t(type);
    return 0;
}

// Each operand is read through its own type, so the cells need no conversion first: Integer 7 / 2
// gives Double 3.5. The divisor is tested before dividing, so 0 / 0 is DivisionByZero and not a
// NaN turned into 0.
int divideAsDouble(Value* cells) {
    double a = doubleOf(cells[0]), b = doubleOf(cells[1]);
    if (b == 0.0) return run_error::DivisionByZero;
    return finishDouble(cells[0], a / b, ValueType::Double);
}

// Apart from division, both cells must already hold type t, because both payloads are read through
// the same member. Errors are returned and not raised, so that computeWithRetry can try again in a
// wider type.
int arithmeticCore(int op, ValueType t, Value* cells) {
    Value& l = cells[0];
    const Value& r = cells[1];
    if (op == Divide && t != ValueType::String) return divideAsDouble(cells);
    switch (t) {
        case ValueType::Integer: {
            // Working in 32 bits cannot overflow: the largest product, -32768 * -32768, is
            // 1073741824. The range check then refuses results such as 20000 + 20000 = 40000.
            int32_t a = l.payload.integer, b = r.payload.integer;
            int32_t x = op == Add ? a + b : op == Subtract ? a - b : a * b;
            int16_t s;
            if (checkIntegerRange(x, &s)) return run_error::Overflow;
            setInteger(l, s);
            return 0;
        }
        case ValueType::Long: {
            // Signed overflow is undefined in C++, so the checked builtins report it, and the left
            // cell is written only after the test.
            int32_t a = l.payload.longValue, b = r.payload.longValue, x;
            bool overflow = op == Add        ? __builtin_add_overflow(a, b, &x)
                            : op == Subtract ? __builtin_sub_overflow(a, b, &x)
                                             : __builtin_mul_overflow(a, b, &x);
            if (overflow) return run_error::Overflow;
            setLong(l, x);
            return 0;
        }
        case ValueType::Single: {
            // The result is formed in a wider type so that a value beyond FLT_MAX is noticed
            // before it is narrowed to float.
            long double a = l.payload.single, b = r.payload.single;
            long double x = op == Add ? a + b : op == Subtract ? a - b : a * b;
            if (std::fabs(x) > (long double)FLT_MAX) return run_error::Overflow;
            // The float fills only part of the payload, so the rest is cleared to leave no bytes
            // of the earlier value.
            l.payload.bits = 0;
            l.payload.single = float(x);
            l.type = uint16_t(ValueType::Single);
            return 0;
        }
        case ValueType::Double: {
            double a = l.payload.dbl, b = r.payload.dbl;
            return finishDouble(l, op == Add ? a + b : op == Subtract ? a - b : a * b, ValueType::Double);
        }
        case ValueType::Currency: {
            if (op == Multiply) {
                int64_t amount;
                // Both amounts become plain doubles first. Multiplying the stored scaled integers
                // directly would apply the currency scale twice; here it is applied once, when the
                // product is converted back.
                double x = currencyToDouble(l.payload.currency) * currencyToDouble(r.payload.currency);
                if (doubleToCurrency(x, &amount)) return run_error::Overflow;
                l.payload.currency = amount;
                l.type = uint16_t(ValueType::Currency);
                return 0;
            }
            // The sum or difference is built in a copy, so a failure leaves the left operand
            // intact.
            int64_t amount = l.payload.currency;
            int e =
                op == Add ? currencyAdd(&amount, r.payload.currency) : currencySubtract(&amount, r.payload.currency);
            if (e) return e;
            l.payload.currency = amount;
            l.type = uint16_t(ValueType::Currency);
            return 0;
        }
        case ValueType::Date: {
            double a = l.payload.dbl, b = r.payload.dbl;
            double x = op == Add ? a + b : op == Subtract ? a - b : a * b;
            // A sum or difference stays a Date while it is a valid serial and otherwise becomes a
            // Double. A product involving a Date is a plain Double.
            ValueType type = op != Multiply && isValidDateSerial(x) ? ValueType::Date : ValueType::Double;
            return finishDouble(l, x, type);
        }
        default:
            return run_error::TypeMismatch;
    }
}

// The typed form has no second attempt: Integer 30000 + 30000 raises Overflow here, where
// genericArithmetic moves on to Long and answers 60000.
template <int Op, ValueType T>
void typedArithmetic(Value* cells, Engine* engine) {
    if (int e = arithmeticCore(Op, T, cells)) fail(engine, e);
}

// The operands are not read: the result is a Variant Integer 0, or DivisionByZero for the Divide
// row, since an Empty divisor counts as zero.
template <int Op>
void emptyColumn(Value* cells, Engine* engine) {
    if (Op == Divide) fail(engine, run_error::DivisionByZero);
    setInteger(cells[0], 0, InVariant);
}

void nullColumn(Value* cells, Engine*) { makeNull(cells[0]); }
void mismatchColumn(Value*, Engine* engine) { fail(engine, run_error::TypeMismatch); }

}  // namespace

// Concatenation of two String cells into the left one (type word 8).
void concatenateStrings(Value* cells, Engine* engine) {
    CellText a = cellText(cells[0]), b = cellText(cells[1]);
    // The sum may equal MaxStringLength but not exceed it. The test comes before either cell is
    // changed or anything is allocated.
    if (a.length + b.length >= MaxStringLength + 1) fail(engine, run_error::OutOfStringSpace);
    char16_t* result;
    // A fixed-length string is not held by reference, so its storage must be neither extended nor
    // released here; its text is copied or ignored.
    bool leftOwned = !(cells[0].type & FixedString);
    // Appending nothing keeps the left string and its reference as they are. A left cell with a
    // null pointer does not qualify and goes on to the paths below.
    if (b.length == 0 && leftOwned && cells[0].payload.string) {
        cells[0].type = uint16_t(ValueType::String);
        return;
    }
    // With no text on the left, the result can share the right string. It takes a reference of its
    // own because the right cell still holds one, which is released separately.
    if (a.length == 0 && !(cells[1].type & FixedString)) {
        result = addStringRef(engine, cells[1].payload.string);
    } else if (leftOwned && a.length && extendStringInPlace(engine, cells[0].payload.string, a.length + b.length)) {
        // The left text has no other owner and its block has room: append where it is.
        copyCells(cells[0].payload.string + a.length, b.chars, b.length);
        cells[0].type = uint16_t(ValueType::String);
        return;
    } else {
        // The new block must be filled before the left string is released, because a.chars may
        // point into that string.
        result = allocString(engine, a.length + b.length, textBytes(a.length + b.length, 1), 0);
        copyCells(result, a.chars, a.length);
        copyCells(result + a.length, b.chars, b.length);
    }
    // The left cell's reference is given up only now that its text has been copied or proved
    // empty; the cell is then free to take the result.
    if (leftOwned) releaseString(engine, cells[0].payload.string);
    cells[0].payload.bits = 0;
    cells[0].payload.string = result;
    cells[0].type = uint16_t(ValueType::String);
}

namespace {

void stringPlus(Value* cells, Engine* engine) { concatenateStrings(cells, engine); }

// One row of the table, in type order: Empty, Null, Integer, Long, Single, Double, Currency, Date.
// The String column is added outside the macro because it differs by operator: only Add has a
// meaning for two strings.
#define VK_ARITHMETIC_ROW(OP)                                                                                   \
    emptyColumn<OP>, nullColumn, typedArithmetic<OP, ValueType::Integer>, typedArithmetic<OP, ValueType::Long>, \
        typedArithmetic<OP, ValueType::Single>, typedArithmetic<OP, ValueType::Double>,                         \
        typedArithmetic<OP, ValueType::Currency>, typedArithmetic<OP, ValueType::Date>

}  // namespace

// One row per operator and one column per operand type. A numeric entry reads both cells as its
// column's type, so it suits operands that already agree; mixed types belong to the generic
// functions below.
const BinaryOperator arithmeticTable[4 * ArithmeticColumns] = {
    VK_ARITHMETIC_ROW(Add),      stringPlus,     VK_ARITHMETIC_ROW(Subtract), mismatchColumn,
    VK_ARITHMETIC_ROW(Multiply), mismatchColumn, VK_ARITHMETIC_ROW(Divide),   mismatchColumn,
};
#undef VK_ARITHMETIC_ROW

namespace {

// ---- Generic arithmetic ---------------------------------------------------------------------

// Brings two numeric operands of different types to the type they are computed in.
void widenNumeric(Value* cells, Engine* engine, int op) {
    Value& l = cells[0];
    Value& r = cells[1];
    ValueType lt = typeOf(l), rt = typeOf(r);
    if (lt == rt) return;
    // The numeric order of ValueType decides which operand gives way: the lower number is
    // converted to the higher. Changing the enum's order would change the result types of mixed
    // arithmetic.
    Value& narrow = lt < rt ? l : r;
    ValueType wide = lt < rt ? rt : lt;
    ValueType narrowType = typeOf(narrow);
    // A Date keeps its serial in the dbl payload, so the other operand is converted to Double and
    // then relabelled as a Date. Both cells then enter the Date case of arithmeticCore, which
    // picks the final type.
    if (wide == ValueType::Date) {
        convertCell(&narrow, engine, ValueType::Double);
        narrow.type = uint16_t((narrow.type & InVariant) | uint16_t(ValueType::Date));
    } else if (wide == ValueType::Currency &&
               (op == Add || op == Subtract ||
                (op == Multiply && (narrowType == ValueType::Integer || narrowType == ValueType::Long)))) {
        // Sums and differences with a Currency, and its products with an Integer or Long, are
        // worked out in Currency.
        convertCell(&narrow, engine, ValueType::Currency);
    } else if (wide == ValueType::Currency) {
        // What remains for Currency is division and multiplication by a Single or Double. Both
        // cells go to Double, so the result is a Double and not a Currency.
        convertCell(&l, engine, ValueType::Double);
        convertCell(&r, engine, ValueType::Double);
    } else {
        convertCell(&narrow, engine, wide);
    }
}

// A numeric operand against a String operand (number at index n, string at index s).
int numberAgainstString(Value* cells, Engine* engine, int op, int n, int s) {
    Value& number = cells[n];
    Value& text = cells[s];
    // Text in a Variant is read as a number. Other numbers become Double first so that the text is
    // parsed as a Double: 5 + "2.5" gives 7.5 with no rounding to Integer. A Currency stays as it
    // is, and the text is then parsed as Currency. Either way both cells end up with one type.
    if (isV(text)) {
        booleanToVariantInteger(number);
        ValueType t = typeOf(number);
        if (t == ValueType::Integer || t == ValueType::Long || t == ValueType::Single || t == ValueType::Date)
            convertCell(&number, engine, ValueType::Double);
        stringValueToNumber(&text, engine, typeOf(number));
        return ComputeCommon;
    }
    // Text that is not in a Variant keeps its kind, so a Variant number gives way and + joins: 1 +
    // "2" becomes "12". The cells keep their order, so this works with the number on either side.
    // Other operators fall to the mismatch below.
    if (isV(number) && op == Add) {
        valueToString(&number, engine);
        return Concatenate;
    }
    fail(engine, run_error::TypeMismatch);
}

bool isNumericOrString(ValueType t) { return isNumericType(t) || t == ValueType::String; }

// Sorts out Empty, Null, Boolean and text before any computing. The order matters: Empty and Null
// are settled first, and by the time widenNumeric runs both cells are known to be numbers. The
// left operand's type is judged before the right one's.
int prepareArithmetic(Value* cells, Engine* engine, int op) {
    Value& l = cells[0];
    Value& r = cells[1];
    refuseContainers(cells, engine);
    ValueType lt = typeOf(l), rt = typeOf(r);
    if (lt == ValueType::Empty) {
        if (rt == ValueType::Empty) {
            if (op == Divide) fail(engine, run_error::DivisionByZero);
            setInteger(l, 0, InVariant);
            return ResultReady;
        }
        // Adding to Empty hands back the other operand unconverted, so Empty + "a" is "a"; a Null
        // on the right is the answer for any operator. The swap puts it on the left and leaves the
        // Empty for the pop.
        if (rt == ValueType::Null || op == Add) {
            swapCells(cells);
            return ResultReady;
        }
        // For the operators other than Add, Empty is a zero and the text must be a number: Empty -
        // "5" becomes 0.0 - 5.0 in Double. Text outside a Variant is refused.
        if (rt == ValueType::String) {
            if (!isV(r)) fail(engine, run_error::TypeMismatch);
            stringValueToNumber(&r, engine, ValueType::Double);
        } else if (rt == ValueType::Boolean) {
            booleanToVariantInteger(r);
        } else if (!isNumericType(rt)) {
            fail(engine, run_error::TypeMismatch);
        }
        // The zero takes the type the right operand has after its conversion, so both cells agree
        // and widenNumeric is not needed.
        makeZero(l, typeOf(r));
        return ComputeCommon;
    }
    // A Null on the left is already the result in its place, and the right operand's type is not
    // examined.
    if (lt == ValueType::Null) return ResultReady;
    if (lt == ValueType::Boolean) {
        // Against text the Boolean is left alone for now: numberAgainstString either makes it a
        // number itself or turns it into text while it is still a Boolean.
        if (rt != ValueType::String) booleanToVariantInteger(l);
    } else if (!isNumericOrString(lt)) {
        fail(engine, run_error::TypeMismatch);
    }
    if (rt == ValueType::Empty) {
        if (op == Add) return ResultReady;
        if (typeOf(l) == ValueType::String) {
            if (!isV(l) && !isV(r)) fail(engine, run_error::TypeMismatch);
            stringValueToNumber(&l, engine, ValueType::Double);
        }
        // Empty is a zero divisor. This comes after the text conversion above, so text that is not
        // a number raises its own error first.
        if (op == Divide) fail(engine, run_error::DivisionByZero);
        booleanToVariantInteger(l);
        makeZero(r, typeOf(l));
        return ComputeCommon;
    }
    // The swap brings Null to the left as the result and moves the left value to the right cell,
    // where the pop releases whatever it owns.
    if (rt == ValueType::Null) {
        swapCells(cells);
        return ResultReady;
    }
    if (rt == ValueType::Boolean) {
        if (typeOf(l) != ValueType::String) booleanToVariantInteger(r);
    } else if (!isNumericOrString(rt)) {
        fail(engine, run_error::TypeMismatch);
    }
    // The types are read again because the Boolean steps above may have changed the type words.
    lt = typeOf(l), rt = typeOf(r);
    bool leftText = lt == ValueType::String, rightText = rt == ValueType::String;
    // Two strings are not parsed as numbers even when both look numeric: "6" + "2" joins to "62",
    // and "6" - "2" is a mismatch.
    if (leftText && rightText) {
        if (op == Add) return Concatenate;
        fail(engine, run_error::TypeMismatch);
    }
    if (rightText) return numberAgainstString(cells, engine, op, 0, 1);
    if (leftText) return numberAgainstString(cells, engine, op, 1, 0);
    widenNumeric(cells, engine, op);
    return ComputeCommon;
}

// Computes in the operands' own type first and moves to a wider one only if that fails. Integer
// 200 * 200 fails as Integer and is redone as Long 40000; Long 2147483647 + 1 is redone as Double
// 2147483648. Both cells must come in with the same type.
void computeWithRetry(Value* cells, Engine* engine, int op) {
    ValueType t = typeOf(cells[0]);
    ValueType work = t;
    // Division is done in Double whatever the operands are, and so is a product of two Date cells,
    // which has no meaning as a Date.
    if (op == Divide || (op == Multiply && t == ValueType::Date)) work = ValueType::Double;
    // Integer gets Long as its second attempt and needs no third, since any Integer sum,
    // difference or product fits a Long. The other types get Double.
    ValueType retry = t == ValueType::Integer && op != Divide ? ValueType::Long : ValueType::Double;
    // A conversion may already have altered the left cell, so its first value is kept for the
    // second attempt. The right cell needs no copy: a first pass that converts anything is already
    // in Double, and a failure there ends the loop.
    Value saved = cells[0];
    for (;;) {
        if (typeOf(cells[0]) != work) {
            if (int e = convertNumber(&cells[0], work)) fail(engine, e);
            if (int e = convertNumber(&cells[1], work)) fail(engine, e);
        }
        int e = arithmeticCore(op, work, cells);
        if (e == 0) return;
        // Error codes other than 6 are raised at once. The comparison uses ValueType order, in
        // which Currency and Date come after Double, so those two raise their error and are not
        // redone as Double.
        if (e != 6 || work >= retry) fail(engine, e);
        cells[0] = saved;
        work = retry;
    }
}

// Two numbers of one type need no preparation: the common case goes straight to the arithmetic.
bool sameNumericType(const Value* cells) {
    ValueType t = typeOf(cells[0]);
    return t == typeOf(cells[1]) && isNumericType(t) && !((cells[0].type | cells[1].type) & ContainerMask);
}

void genericArithmetic(Value* cells, Engine* engine, int op) {
    if (sameNumericType(cells)) {
        computeWithRetry(cells, engine, op);
        cells[0].type |= InVariant;
        return;
    }
    int preparation = prepareArithmetic(cells, engine, op);
    if (preparation == ComputeCommon)
        computeWithRetry(cells, engine, op);
    else if (preparation == Concatenate)
        concatenateStrings(cells, engine);
    // The arithmetic and the joining leave plain type words, so the flag is set here for all three
    // outcomes of the preparation.
    cells[0].type |= InVariant;
}

}  // namespace

void addValues(Value* cells, Engine* engine) { genericArithmetic(cells, engine, Add); }
void subtractValues(Value* cells, Engine* engine) { genericArithmetic(cells, engine, Subtract); }
void multiplyValues(Value* cells, Engine* engine) { genericArithmetic(cells, engine, Multiply); }
void divideValues(Value* cells, Engine* engine) { genericArithmetic(cells, engine, Divide); }

void concatenate(Value* cells, Engine* engine) {
    // Exact equality of the type word excludes strings carrying InVariant or FixedString, so both
    // cells are known to own ordinary string references.
    if (FastPaths && cells[0].type == uint16_t(ValueType::String) && cells[1].type == uint16_t(ValueType::String)) {
        // Two plain Strings: nothing to refuse or convert. The right cell, popped next, lets its
        // string go here: the pop has nothing left to release.
        concatenateStrings(cells, engine);
        cells[0].type |= InVariant;
        releaseString(engine, cells[1].payload.string);
        setEmpty(cells[1]);
        return;
    }
    refuseContainers(cells, engine);
    // Null wins only when both operands are Null. A single Null counts as no text, so Null & "a"
    // is "a", unlike the arithmetic operators, where one Null makes the result Null.
    bool leftNull = typeOf(cells[0]) == ValueType::Null, rightNull = typeOf(cells[1]) == ValueType::Null;
    if (leftNull && rightNull) {
        makeNull(cells[0]);
        return;
    }
    for (int i = 0; i < 2; ++i) {
        Value& cell = cells[i];
        if (typeOf(cell) == ValueType::Null) {
            // A String type with a cleared payload stands for text of length zero, so no block is
            // allocated for Null, nor for Empty below.
            cell.payload.bits = 0;
            cell.type = uint16_t(ValueType::String);
        } else if (typeOf(cell) == ValueType::Empty) {
            cell.payload.bits = 0;
            cell.type = uint16_t(ValueType::String);
        } else if (typeOf(cell) != ValueType::String) {
            valueToString(&cell, engine);
        }
    }
    concatenateStrings(cells, engine);
    // The joining wrote a plain String type word, so the result is marked as a Variant here.
    cells[0].type |= InVariant;
}

// ---- Comparisons ------------------------------------------------------------------------------

namespace {

int codeOf(int sign) { return sign < 0 ? CompareLess : sign > 0 ? CompareGreater : CompareEqual; }
template <class T>
int compareNumbers(T a, T b) {
    return a < b ? CompareLess : a > b ? CompareGreater : CompareEqual;
}

// The object a 34 or 35 cell designates, or null when it is none (detached or refusing).
ObjectHead* designatedObject(const Value& v) {
    ValueType t = typeOf(v);
    if (t != ValueType::ScriptObject && t != ValueType::HostObject) return nullptr;
    void* p = v.payload.object;
    // A ByRef cell holds the address of the place where the object pointer is kept, so one more
    // load reaches the object. A null address is not followed.
    if ((v.type & ByRef) && p) p = *static_cast<void**>(p);
    auto* object = static_cast<ObjectHead*>(p);
    if (object && object->operations && object->operations->isDetached && object->operations->isDetached(object))
        return nullptr;
    return object;
}

bool isObjectCell(const Value& v) { return typeOf(v) == ValueType::ScriptObject || typeOf(v) == ValueType::HostObject; }

}  // namespace

// The switch looks at the left type alone and reads both payloads through the same member, so the
// cells must agree beforehand: prepareComparison sees to that for the generic operators. A left
// String is used up by the call, which leaves the cell free for the Boolean result.
int compareValues(Value* cells, Engine* engine) {
    Value& l = cells[0];
    const Value& r = cells[1];
    switch (typeOf(l)) {
        case ValueType::Integer:
        case ValueType::Boolean:
            return compareNumbers(l.payload.integer, r.payload.integer);
        case ValueType::Long:
            return compareNumbers(l.payload.longValue, r.payload.longValue);
        case ValueType::Single:
            return compareNumbers(l.payload.single, r.payload.single);
        case ValueType::Double:
        case ValueType::Date:
            return compareNumbers(l.payload.dbl, r.payload.dbl);
        // The scaled integers are compared directly. Both carry the same scale, so the order is
        // exact and no double is involved.
        case ValueType::Currency:
            return compareNumbers(l.payload.currency, r.payload.currency);
        case ValueType::String: {
            CellText a = cellText(l), b = cellText(r);
            int sign = compareText(engine, a.chars, a.length, b.chars, b.length, runningCompareOption(engine));
            // The release comes after the comparison because a.chars points into this string. The
            // cell is emptied at once so that no later write or pop touches the released pointer.
            if (!(l.type & FixedString)) releaseString(engine, l.payload.string);
            setEmpty(l);
            // The right operand is dropped after every comparison: a String it owns goes here, so
            // the pop has nothing left to release.
            if (FastPaths && (cells[1].type & ~InVariant) == uint16_t(ValueType::String)) {
                releaseString(engine, cells[1].payload.string);
                setEmpty(cells[1]);
            }
            return codeOf(sign);
        }
        // Two Empty values are equal, and Empty equals an object cell that designates no object.
        // Against other types there is no ordering to report.
        case ValueType::Empty:
            if (typeOf(r) == ValueType::Empty) return CompareEqual;
            if (!isObjectCell(r)) return CompareNone;
            return designatedObject(r) == nullptr ? CompareEqual : CompareUnequal;
        case ValueType::ScriptObject:
        case ValueType::HostObject:
            if (!isObjectCell(r)) return CompareUnequal;
            // Objects are compared by identity, not by content. Two cells that designate nothing
            // both answer null here and so count as equal.
            return designatedObject(l) == designatedObject(r) ? CompareEqual : CompareUnequal;
        default:
            return CompareNone;
    }
}

namespace {

// Logical operators pass false for the last argument because they need to see which operands are
// Boolean; the other callers want Booleans as Integers.
void checkOperands(Value* cells, Engine* engine, bool booleanAsInteger) {
    refuseContainers(cells, engine);
    for (int i = 0; i < 2; ++i) {
        if (isObjectLike(typeOf(cells[i]))) fail(engine, run_error::TypeMismatch);
        if (booleanAsInteger) booleanToVariantInteger(cells[i]);
    }
}

// Copies the left cell into the right one (so the pop releases what the left held) and makes
// the left Null.
void nullFromRight(Value* cells) {
    // The right cell's type word is read before it is overwritten, so the Null on the left keeps
    // that cell's InVariant flag. No reference is counted: the left payload is cleared after the
    // copy, so one owner remains.
    uint16_t nullType = cells[1].type;
    cells[1] = cells[0];
    cells[0].payload.bits = 0;
    cells[0].type = nullType;
}

// Between two Variants a number comes before any text, whatever either says: with the text as 1
// and the number as 0, both 5 < "10" and 500 < "10" are True and equality is False. The text's
// reference is released before its cell is overwritten.
void stringVersusNumber(Value* cells, Engine* engine, int i) {
    Value& text = cells[i];
    if (!(text.type & FixedString)) releaseString(engine, text.payload.string);
    setInteger(text, 1, InVariant);
    setInteger(cells[1 - i], 0, InVariant);
}

// Brings two different numeric types together for an ordering.
void alignNumericTypes(Value* cells, Engine* engine) {
    ValueType lt = typeOf(cells[0]), rt = typeOf(cells[1]);
    if (lt == rt || !isNumericType(lt) || !isNumericType(rt)) return;
    // As in widenNumeric, the order of the ValueType numbers decides which side is the narrow one.
    int narrowIndex = lt < rt ? 0 : 1;
    Value& narrow = cells[narrowIndex];
    Value& wide = cells[1 - narrowIndex];
    ValueType n = typeOf(narrow), w = typeOf(wide);
    if (n == ValueType::Integer || n == ValueType::Long) {
        convertCell(&narrow, engine, w);
        return;
    }
    // Two floating types, or Currency against a floating type: try the one that may not fit.
    Value& tried = (w == ValueType::Currency) ? narrow : wide;
    // Example: for Currency 5 against Double 1E300, the Double is tried as Currency and does not
    // fit, so the Currency becomes a Double instead. For Single against Double, the Double is
    // tried as a Single first and the Single is widened only if that fails.
    Value& other = (w == ValueType::Currency) ? wide : narrow;
    // Both are numbers here, so the trapped conversion needs no frame: it answers its error.
    if (convertNumber(&tried, typeOf(other)) != 0) convertCell(&other, engine, typeOf(tried));
}

}  // namespace

// On return either the left cell is Null, which typedComparison turns into a Null result, or the
// cells are in a form compareValues can read together.
void prepareComparison(Value* cells, Engine* engine) {
    checkOperands(cells, engine, true);
    Value& l = cells[0];
    Value& r = cells[1];
    ValueType lt = typeOf(l), rt = typeOf(r);
    // The flags are read after checkOperands, which marks Booleans as InVariant, so a Boolean
    // counts as a Variant operand from here on.
    bool lv = isV(l), rv = isV(r);
    auto blank = [](ValueType t) { return t == ValueType::Empty || t == ValueType::Null; };
    if (lv && rv) {
        if (lt == ValueType::Empty && rt == ValueType::Empty) return;
        if (lt == ValueType::Empty && rt == ValueType::Null) {
            makeNull(l);
            return;
        }
        // A Null on the left already decides the result, whatever the right cell holds.
        if (lt == ValueType::Null) return;
        bool ls = lt == ValueType::String, rs = rt == ValueType::String;
        // Text against a number gets a fixed order and no conversion, so Variant "5" and Variant 5
        // are not equal. Empty and Null are left to the loop below.
        if (ls != rs && !blank(ls ? rt : lt)) {
            stringVersusNumber(cells, engine, ls ? 0 : 1);
            return;
        }
    } else if (!lv && !rv) {
        bool ls = lt == ValueType::String, rs = rt == ValueType::String;
        // With neither side in a Variant there is no rule for comparing text with a number, so it
        // is refused.
        if (ls != rs && !blank(ls ? rt : lt)) fail(engine, run_error::TypeMismatch);
    }
    // An Empty or Null operand takes the other's kind.
    for (int i = 0; i < 2; ++i) {
        Value& cell = cells[i];
        Value& other = cells[1 - i];
        ValueType t = typeOf(cell), ot = typeOf(other);
        if (t == ValueType::Null) {
            // typedComparison tests only the left cell for Null, so a Null found on the right has
            // to be moved there.
            if (i == 1) nullFromRight(cells);
            return;
        }
        if (t == ValueType::Empty) {
            if (ot == ValueType::Empty) return;
            // Empty on the left with Null on the right: nothing is done in this round, and the
            // next one finds the Null and moves it to the left.
            if (ot == ValueType::Null) continue;
            if (ot == ValueType::String) {
                cell.payload.bits = 0;
                // Empty becomes text of length zero, so it equals "". The InVariant flag is kept.
                cell.type = uint16_t(ValueType::String) | (cell.type & InVariant);
            } else {
                // Against a number Empty is a zero of that number's type, so Empty = 0 is True.
                makeZero(cell, ot);
            }
        }
    }
    lt = typeOf(l), rt = typeOf(r);
    // With one Variant operand, that one gives way to the kind of the other. Variant "10" against
    // Integer 9 is compared as numbers, so 10 is greater. A String "10" against Variant 9 is
    // compared as text, where "9" comes after "10".
    if (lv != rv && (lt == ValueType::String) != (rt == ValueType::String)) {
        int s = lt == ValueType::String ? 0 : 1;
        if (isV(cells[s]))
            stringValueToNumber(&cells[s], engine, typeOf(cells[1 - s]));
        else
            valueToString(&cells[1 - s], engine);
    }
    // Text pairs return from here unchanged. Numbers that still differ in type are brought to one
    // type.
    alignNumericTypes(cells, engine);
}

namespace {

template <int Bits>
void typedComparison(Value* cells, Engine* engine) {
    // The result is Null and not a Boolean. Testing the left cell is enough because
    // prepareComparison moves a Null from the right to the left.
    if (typeOf(cells[0]) == ValueType::Null) {
        makeNull(cells[0]);
        return;
    }
    int code = compareValues(cells, engine);
    // The Boolean overwrites the left cell; a string held there was already released by
    // compareValues.
    setBoolean(cells[0], (code & Bits) != 0, InVariant);
}

template <int Bits>
void genericComparison(Value* cells, Engine* engine) {
    // Two numbers of one type can be compared as they stand, so the preparation is skipped for
    // them.
    if (!sameNumericType(cells)) prepareComparison(cells, engine);
    typedComparison<Bits>(cells, engine);
}

// A comparison is True when its mask shares a bit with the code from compareValues: <= is 1 | 2,
// so it accepts less and equal. Because <> tests bit 8 alone, 2 <> 3 is True only if the code for
// less carries that bit as well.
constexpr int LessBits = 1, LessOrEqualBits = 1 | 2, EqualBits = 2, GreaterOrEqualBits = 2 | 4, GreaterBits = 4,
              UnequalBits = 8;

}  // namespace

// These six do no preparation and expect cells that already agree in type. The generic forms below
// accept mixed types and prepare them first.
void lessThan(Value* cells, Engine* engine) { typedComparison<LessBits>(cells, engine); }
void lessOrEqual(Value* cells, Engine* engine) { typedComparison<LessOrEqualBits>(cells, engine); }
void equalTo(Value* cells, Engine* engine) { typedComparison<EqualBits>(cells, engine); }
void greaterOrEqual(Value* cells, Engine* engine) { typedComparison<GreaterOrEqualBits>(cells, engine); }
void greaterThan(Value* cells, Engine* engine) { typedComparison<GreaterBits>(cells, engine); }
void notEqual(Value* cells, Engine* engine) { typedComparison<UnequalBits>(cells, engine); }
void genericLessThan(Value* cells, Engine* engine) { genericComparison<LessBits>(cells, engine); }
void genericLessOrEqual(Value* cells, Engine* engine) { genericComparison<LessOrEqualBits>(cells, engine); }
void genericEqualTo(Value* cells, Engine* engine) { genericComparison<EqualBits>(cells, engine); }
void genericGreaterOrEqual(Value* cells, Engine* engine) { genericComparison<GreaterOrEqualBits>(cells, engine); }
void genericGreaterThan(Value* cells, Engine* engine) { genericComparison<GreaterBits>(cells, engine); }
void genericNotEqual(Value* cells, Engine* engine) { genericComparison<UnequalBits>(cells, engine); }

// The order differs from that of the functions above, so an index must be taken from this list.
// The entries are the typed forms, which skip the preparation.
const BinaryOperator comparisonTable[6] = {equalTo, lessThan, lessOrEqual, greaterOrEqual, notEqual, greaterThan};

// ---- Logical operators ------------------------------------------------------------------------

namespace {

enum Logical { Imp, Eqv, Xor, Or, And };

int32_t bitwise(int op, int32_t a, int32_t b) {
    switch (op) {
        case Imp:
            // False in a bit only where a has it and b has not: 12 Imp 10 is ~12 | 10 = -5.
            return ~a | b;
        case Eqv:
            return ~(a ^ b);
        case Xor:
            return a ^ b;
        case Or:
            return a | b;
        default:
            return a & b;
    }
}

// Relies on True being -1 and False 0. For Eqv, equal operands give a ^ b = 0, which is not -1 and
// so is True, while True against False gives -1 and so is False.
bool booleanForm(int op, int16_t a, int16_t b) {
    switch (op) {
        case Imp:
            return !(a == -1 && b == 0);
        case Eqv:
            return (a ^ b) != -1;
        case Xor:
            return a != b;
        case Or:
            return a != 0 || b != 0;
        default:
            return (a & b) != 0;
    }
}

// Null with a Long: the result goes into cells[0].
void logicalWithNull(Value* cells, int op) {
    Value& l = cells[0];
    Value& r = cells[1];
    bool leftNull = typeOf(l) == ValueType::Null, rightNull = typeOf(r) == ValueType::Null;
    if (leftNull && rightNull) {
        makeNull(l);
        return;
    }
    // The caller has already coerced the operand that is not Null to Long. It is copied out first
    // because the result overwrites the left cell, which may be the one it came from.
    int32_t other = leftNull ? r.payload.longValue : l.payload.longValue;
    auto give = [&](bool null, int32_t n) {
        if (null)
            makeNull(l);
        else
            setLong(l, n, InVariant);
    };
    switch (op) {
        case Imp:
            // Null Imp 5 gives 5 and Null Imp 0 gives Null. The other way round, 0 Imp Null is -1,
            // since a false premise settles the answer, and any other number gives Null.
            if (leftNull)
                give(other == 0, other);
            else
                give(other != 0, -1);
            break;
        case Or:
            // A nonzero operand is the result by itself, so Null Or 5 is 5; Null Or 0 stays Null.
            // The side makes no difference.
            if (leftNull)
                give(other == 0, other);
            else
                give(other == 0, other);
            break;
        case And:
            // Zero settles And whatever the unknown operand is: Null And 0 is 0. A nonzero operand
            // leaves the result Null.
            if (leftNull)
                give(other != 0, 0);
            else
                give(other != 0, other);
            break;
        default:
            // For Xor and Eqv the unknown operand could change any bit, so the result is Null.
            makeNull(l);
    }
}

// The result type depends on the operands: Boolean with Boolean stays Boolean, Integer with
// Integer or Boolean gives Integer, and the remaining types without a Null are worked out as Long.
void logicalOperator(Value* cells, Engine* engine, int op) {
    checkOperands(cells, engine, false);
    Value& l = cells[0];
    Value& r = cells[1];
    ValueType lt = typeOf(l), rt = typeOf(r);
    bool integerLike = (lt == ValueType::Integer || lt == ValueType::Boolean) &&
                       (rt == ValueType::Integer || rt == ValueType::Boolean);
    if (integerLike && lt == ValueType::Boolean && rt == ValueType::Boolean) {
        setBoolean(l, booleanForm(op, l.payload.integer, r.payload.integer), InVariant);
        return;
    }
    if (integerLike) {
        // True takes part as -1, with all bits set, so True And 6 is 6. Narrowing back to 16 bits
        // loses nothing, because both operands were sign-extended from 16 bits.
        setInteger(l, int16_t(bitwise(op, l.payload.integer, r.payload.integer)), InVariant);
        return;
    }
    if (lt == ValueType::Null || rt == ValueType::Null) {
        // Only the operand that is not Null is coerced; logicalWithNull reads that one as a Long
        // and needs the Null left as it is.
        if (lt != ValueType::Null) coerceToLong(&l, engine);
        if (rt != ValueType::Null) coerceToLong(&r, engine);
        logicalWithNull(cells, op);
        return;
    }
    coerceToLong(&l, engine);
    coerceToLong(&r, engine);
    setLong(l, bitwise(op, l.payload.longValue, r.payload.longValue), InVariant);
}

}  // namespace

void logicalImp(Value* cells, Engine* engine) { logicalOperator(cells, engine, Imp); }
void logicalEqv(Value* cells, Engine* engine) { logicalOperator(cells, engine, Eqv); }
void logicalXor(Value* cells, Engine* engine) { logicalOperator(cells, engine, Xor); }
void logicalOr(Value* cells, Engine* engine) { logicalOperator(cells, engine, Or); }
void logicalAnd(Value* cells, Engine* engine) { logicalOperator(cells, engine, And); }

// ---- Unary operators --------------------------------------------------------------------------

void negateValue(Value* cell, Engine* engine) {
    if (cell->type & ContainerMask) fail(engine, run_error::TypeMismatch);
    uint16_t v = cell->type & InVariant;
    switch (typeOf(*cell)) {
        case ValueType::Empty:
            setLong(*cell, 0, v);
            return;
        case ValueType::Null:
            return;
        case ValueType::Boolean:
            // True is held as -1, so negating it gives Integer 1. The local flag is updated too,
            // so that the code below treats the value as a Variant.
            cell->type = uint16_t(ValueType::Integer) | InVariant;
            v = InVariant;
            [[fallthrough]];
        case ValueType::Integer:
            // The value -32768 has no positive counterpart in 16 bits. A Variant moves on to Long
            // 32768, while a typed Integer cannot change its type and raises Overflow.
            if (cell->payload.integer == INT16_MIN) {
                if (!v) fail(engine, run_error::Overflow);
                setLong(*cell, 32768, InVariant);
                return;
            }
            setInteger(*cell, int16_t(-cell->payload.integer), v);
            return;
        case ValueType::Long:
            // Unlike Integer, a Long at its lowest value does not widen, not even in a Variant.
            if (cell->payload.longValue == INT32_MIN) fail(engine, run_error::Overflow);
            cell->payload.longValue = -cell->payload.longValue;
            return;
        case ValueType::Single:
            cell->payload.single = -cell->payload.single;
            return;
        case ValueType::Double:
            cell->payload.dbl = -cell->payload.dbl;
            return;
        case ValueType::Currency:
            if (cell->payload.currency == INT64_MIN) fail(engine, run_error::Overflow);
            cell->payload.currency = currencyNegate(cell->payload.currency);
            return;
        case ValueType::Date:
            cell->payload.dbl = -cell->payload.dbl;
            // The mirrored serial may fall outside the valid dates; the value is then kept as a
            // Double.
            if (!isValidDateSerial(cell->payload.dbl)) cell->type = uint16_t(ValueType::Double) | v;
            return;
        case ValueType::String:
            // Text is negated as a number only in a Variant: "2.5" becomes Double -2.5.
            if (!v) fail(engine, run_error::TypeMismatch);
            stringValueToNumber(cell, engine, ValueType::Double);
            cell->payload.dbl = -cell->payload.dbl;
            cell->type = uint16_t(ValueType::Double) | InVariant;
            return;
        default:
            fail(engine, run_error::TypeMismatch);
    }
}

void notValue(Value* cell, Engine* engine) {
    if (cell->type & ContainerMask) fail(engine, run_error::TypeMismatch);
    uint16_t v = cell->type & InVariant;
    switch (typeOf(*cell)) {
        case ValueType::Empty:
            // Empty counts as 0, and complementing 0 sets all bits, which is -1.
            setLong(*cell, -1, v);
            return;
        case ValueType::Null:
            return;
        case ValueType::Integer:
            cell->payload.integer = int16_t(~cell->payload.integer);
            return;
        case ValueType::Long:
            cell->payload.longValue = ~cell->payload.longValue;
            return;
        case ValueType::Single:
        case ValueType::Double:
        case ValueType::Currency:
        case ValueType::Date:
            // The complement needs whole bits, so the value is brought to Long and the result
            // stays a Long: Not 2.0 is -3.
            coerceValue(engine, cell, ValueType::Long);
            setLong(*cell, ~cell->payload.longValue, v);
            return;
        case ValueType::String:
            if (!v) fail(engine, run_error::TypeMismatch);
            stringValueToNumber(cell, engine, ValueType::Long);
            setLong(*cell, ~cell->payload.longValue, InVariant);
            return;
        case ValueType::Boolean:
            // A Boolean stays a Boolean and is flipped between -1 and 0 as a whole; any nonzero
            // payload counts as True.
            cell->payload.boolean = cell->payload.boolean == 0 ? -1 : 0;
            return;
        default:
            fail(engine, run_error::TypeMismatch);
    }
}

void absoluteValue(Value* cell, Engine* engine) {
    if (cell->type & ContainerMask) fail(engine, run_error::TypeMismatch);
    // Text is converted here whether or not it is in a Variant, and the flag is put back so that
    // negateValue sees the same kind of operand.
    if (typeOf(*cell) == ValueType::String) {
        uint16_t v = cell->type & InVariant;
        stringValueToNumber(cell, engine, ValueType::Double);
        cell->type |= v;
    }
    // Negation is left to negateValue, so its limits apply here: -32768 becomes Long 32768 in a
    // Variant and raises Overflow otherwise.
    if (isValueNegative(cell)) negateValue(cell, engine);
}

// The kind selects the fractional part, rounding down, or dropping the fraction toward zero.
// Except for Empty, Boolean and text, the value keeps its type, so a Date stays a Date.
void truncateValue(Value* cell, Engine* engine, int kind) {
    if (cell->type & ContainerMask) fail(engine, run_error::TypeMismatch);
    uint16_t v = cell->type & InVariant;
    ValueType t = typeOf(*cell);
    if (t == ValueType::String) {
        if (!v) fail(engine, run_error::TypeMismatch);
        stringValueToNumber(cell, engine, ValueType::Double);
        cell->type |= v;
        t = ValueType::Double;
    }
    switch (t) {
        case ValueType::Empty:
            setLong(*cell, 0, v);
            return;
        case ValueType::Null:
            return;
        case ValueType::Boolean:
            cell->type = uint16_t(ValueType::Integer) | InVariant;
            [[fallthrough]];
        case ValueType::Integer:
            // A whole number is its own integer part under both roundings, and its fractional part
            // is zero.
            if (kind == TruncateFraction) cell->payload.integer = 0;
            return;
        case ValueType::Long:
            if (kind == TruncateFraction) cell->payload.longValue = 0;
            return;
        case ValueType::Single:
        case ValueType::Double:
        case ValueType::Date: {
            double d = t == ValueType::Single ? double(cell->payload.single) : cell->payload.dbl;
            // For -2.5 the whole part is -2 and the fraction -0.5. Rounding down subtracts one
            // more and gives -3, while dropping the fraction gives -2. The test for a nonzero
            // fraction keeps -2.0 from becoming -3.
            double whole = std::trunc(d), fraction = d - whole;
            double r = kind == TruncateFraction ? fraction
                                                : (kind == TruncateFloor && d < 0 && fraction != 0 ? whole - 1 : whole);
            if (t == ValueType::Single) {
                float f;
                if (doubleToSingle(r, &f)) fail(engine, run_error::Overflow);
                cell->payload.single = f;
            } else {
                cell->payload.dbl = r;
            }
            return;
        }
        case ValueType::Currency: {
            CurrencyParts parts = currencySplit(cell->payload.currency);
            int64_t r = parts.whole;
            if (kind == TruncateFraction) {
                r = parts.remainder;
            } else if (kind == TruncateFloor && parts.remainder < 0 && currencySubtract(&r, CurrencyScale)) {
                fail(engine, run_error::Overflow);
            }
            cell->payload.currency = r;
            return;
        }
        default:
            fail(engine, run_error::TypeMismatch);
    }
}

// ---- \, Mod and ^ ---------------------------------------------------------------------------

namespace {

// Shared opening of \ and Mod: answers true when the result (Null) is already in place.
bool prepareIntegerOperands(Value* cells, Engine* engine) {
    checkOperands(cells, engine, true);
    // Null is settled before any text is converted, so text beside a Null is not parsed and cannot
    // raise a conversion error.
    if (typeOf(cells[0]) == ValueType::Null || typeOf(cells[1]) == ValueType::Null) {
        makeNull(cells[0]);
        return true;
    }
    for (int i = 0; i < 2; ++i) {
        if (typeOf(cells[i]) == ValueType::String) {
            uint16_t v = cells[i].type & InVariant;
            stringValueToNumber(&cells[i], engine, ValueType::Double);
            cells[i].type |= v;
        }
    }
    return false;
}

void integerOperation(Value* cells, Engine* engine, bool remainder) {
    if (prepareIntegerOperands(cells, engine)) return;
    Value& l = cells[0];
    Value& r = cells[1];
    // The flag is collected before the coercions, which may rewrite the type words. One Variant
    // operand is enough to make the result a Variant.
    uint16_t v = (l.type | r.type) & InVariant;
    // Only Integers without InVariant take this path and give an Integer. Variant Integers,
    // including Booleans made into Integers by checkOperands, go through Long and give a Long.
    if (l.type == uint16_t(ValueType::Integer) && r.type == uint16_t(ValueType::Integer)) {
        int32_t a = l.payload.integer, b = r.payload.integer;
        if (b == 0) fail(engine, run_error::DivisionByZero);
        int32_t x = remainder ? a % b : a / b;
        if (x > INT16_MAX) fail(engine, run_error::Overflow);
        setInteger(l, int16_t(x));
        return;
    }
    coerceToLong(&l, engine);
    coerceToLong(&r, engine);
    int32_t a = l.payload.longValue, b = r.payload.longValue;
    if (b == 0) fail(engine, run_error::DivisionByZero);
    int32_t x;
    if (b == -1)
        x = remainder ? 0 : (a == INT32_MIN ? (fail(engine, run_error::Overflow), 0) : -a);
    else
        x = remainder ? a % b : a / b;
    setLong(l, x, v);
}

}  // namespace

void integerDivide(Value* cells, Engine* engine) { integerOperation(cells, engine, false); }
void modulo(Value* cells, Engine* engine) { integerOperation(cells, engine, true); }

void power(Value* cells, Engine* engine) {
    checkOperands(cells, engine, true);
    Value& l = cells[0];
    Value& r = cells[1];
    uint16_t v = (l.type | r.type) & InVariant;
    if (typeOf(l) == ValueType::Null || typeOf(r) == ValueType::Null) {
        makeNull(l);
        return;
    }
    for (int i = 0; i < 2; ++i)
        if (typeOf(cells[i]) == ValueType::String) stringValueToNumber(&cells[i], engine, ValueType::Double);
    coerceToDouble(&l, engine);
    double a = l.payload.dbl;
    // The exponent's type is read before it is coerced to Double below, because Integer and Long
    // exponents are known to be whole and need no test.
    ValueType rt = typeOf(r);
    // A negative base needs a whole exponent: (-8) ^ 0.5 is refused, while (-8) ^ 2.0 passes and
    // gives 64.
    if (a < 0 && rt != ValueType::Integer && rt != ValueType::Long) {
        double b = doubleOf(r);
        // doubleOf has no case for Empty, so its zero is set here.
        if (rt == ValueType::Empty) b = 0;
        if (b != std::trunc(b)) fail(engine, run_error::IllegalExponentiation);
    }
    coerceToDouble(&r, engine);
    double b = r.payload.dbl;
    // Zero to a negative power would be a division by zero and is refused before pow is called.
    if (a == 0.0 && b < 0) fail(engine, run_error::IllegalExponentiation);
    // An exponent of zero gives 1 without calling pow, so 0 ^ 0 is 1.
    double x = b == 0.0 ? 1.0 : mathlib::pow(a, b);
    // As in finishDouble, an infinite result such as 1E200 ^ 2 is Overflow, and a NaN becomes 0.
    if (!std::isfinite(x)) {
        if (!std::isnan(x)) fail(engine, run_error::Overflow);
        x = 0.0;
    }
    setDouble(l, x, v);
}

}  // namespace vkscript
