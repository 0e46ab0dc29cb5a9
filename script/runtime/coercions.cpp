// The coercion routines of the conversion opcodes, assignment, printing and the built-ins.
#include "core/error_raise.h"
#include "core/error_ids.h"
#include "runtime/coercions.h"

#include "core/engine_record.h"
#include "runtime/conversions.h"
#include "runtime/number_text.h"
#include "runtime/operand_text.h"
#include "runtime/script_string.h"
#include "runtime/date_text.h"
#include "runtime/host_requests.h"

namespace vkscript {
namespace {

// Converts a single value cell in place to a requested type, raising a script error when that
// can't be done. The fixed-type routines first refuse containers, then settle Null, objects and
// Strings, and hand the numbers that are left to convertNumber. Strings are parsed by the locale's
// number rules, with a date parse tried first when a Date is wanted. Callers that know the target
// only at run time go through a table indexed by type number, and tryCoerce turns a raised error
// into a returned one. An error raise does not return, so the code after it relies on the case
// being excluded.
ValueType baseType(const Value& v) { return valueType(v); }

// Tests the flags of the whole type word, so it has to run before a caller goes by the base type
// alone and reads the payload as a plain number or text.
void refuseContainer(Value* cell, Engine* engine) {
    if (cell->type & ContainerMask) raiseError(engine, run_error::TypeMismatch);
}

// Empty, Null, objects and Strings: the shared opening of the fixed-type coercions. Answers
// true when the cell is done.
bool commonCases(Value* cell, Engine* engine, ValueType target, bool emptyIsZero) {
    // The order matters: containers go first, and Null and objects are refused before the
    // same-type test, so a false answer leaves only a value for the caller to convert.
    refuseContainer(cell, engine);
    ValueType t = baseType(*cell);
    if (t == ValueType::Empty && emptyIsZero) {
        cell->payload.bits = 0;
        cell->type = uint16_t(target);
        return true;
    }
    if (t == ValueType::Null) raiseError(engine, run_error::InvalidUseOfNull);
    if (isObjectLike(t)) raiseError(engine, run_error::TypeMismatch);
    if (t == ValueType::String) {
        stringValueToNumber(cell, engine, target);
        return true;
    }
    if (t == target) {
        // Writing the bare type drops flags such as InVariant; the payload is already right.
        cell->type = uint16_t(target);
        return true;
    }
    return false;
}

}  // namespace

void coerceValue(Engine* engine, Value* cell, ValueType target) {
    if (int error = convertNumber(cell, target)) raiseError(engine, error);
}

// Gives -3 for every failure and drops the error number, so a caller can't tell an overflow from a
// mismatch here.
int coerceTrapped(Engine* engine, Value* cell, ValueType target) { return convertNumber(cell, target) == 0 ? 0 : -3; }

void stringValueToNumber(Value* cell, Engine* engine, ValueType type) {
    ValueType target = type <= ValueType::Null ? ValueType::Double : type;
    CellText text = cellText(*cell);
    Value parsed;
    setEmpty(parsed);
    int answer = parseLocaleNumber(engine, text.chars, int(text.length), &parsed, int(target), 0);
    // Raised before the string is released or the cell written, so a failed parse leaves the
    // String intact.
    if (answer != NumberParsed) raiseError(engine, answer == NumberOutOfRange ? 6 : 13);
    if (!(cell->type & FixedString)) releaseString(engine, cell->payload.string);
    // The whole cell is replaced below, so the two fields that are not part of the number are
    // carried over first.
    parsed.extra = cell->extra;
    parsed.pointer = cell->pointer;
    *cell = parsed;
}

int tryCoerce(Value* cell, Engine* engine, ValueType type) {
    Value saved = *cell;
    // The type is the table index, so it must lie in 0 to 8. The raise inside the routine ends
    // here as an error number.
    uint16_t error = runTrapped(engine->services->errors, [&] { coercionTable[int(type)](cell, engine); });
    if (error) *cell = saved;
    return error;
}

void coerceToInteger(Value* cell, Engine* engine) {
    if (commonCases(cell, engine, ValueType::Integer, true)) return;
    // A Boolean holds its value in the integer payload, so changing the type is enough: True
    // becomes -1.
    if (baseType(*cell) == ValueType::Boolean) {
        cell->type = uint16_t(ValueType::Integer);
        return;
    }
    coerceValue(engine, cell, ValueType::Integer);
}

void coerceToLong(Value* cell, Engine* engine) {
    if (commonCases(cell, engine, ValueType::Long, true)) return;
    ValueType t = baseType(*cell);
    if (t == ValueType::Integer || t == ValueType::Boolean) {
        setLong(*cell, cell->payload.integer);
        return;
    }
    coerceValue(engine, cell, ValueType::Long);
}

void coerceToSingle(Value* cell, Engine* engine) {
    if (commonCases(cell, engine, ValueType::Single, true)) return;
    ValueType t = baseType(*cell);
    // Made an Integer first, so that True converts as the number -1.
    if (t == ValueType::Boolean) setInteger(*cell, cell->payload.integer);
    coerceValue(engine, cell, ValueType::Single);
}

void coerceToDouble(Value* cell, Engine* engine) {
    if (commonCases(cell, engine, ValueType::Double, true)) return;
    if (baseType(*cell) == ValueType::Boolean) setInteger(*cell, cell->payload.integer);
    coerceValue(engine, cell, ValueType::Double);
}

void coerceToCurrency(Value* cell, Engine* engine) {
    // With false, Empty is not zeroed in the shared opening but goes on to convertNumber.
    if (commonCases(cell, engine, ValueType::Currency, false)) return;
    coerceValue(engine, cell, ValueType::Currency);
}

void coerceToDate(Value* cell, Engine* engine) {
    refuseContainer(cell, engine);
    ValueType t = baseType(*cell);
    if (t == ValueType::Null || t == ValueType::Date) return;
    if (isObjectLike(t)) raiseError(engine, run_error::TypeMismatch);
    if (t == ValueType::String) {
        Value date;
        setEmpty(date);
        // The date parser reads a terminated text: a fixed-length string has none, so it is copied.
        char16_t* copy = nullptr;
        const char16_t* text = cell->payload.string;
        if (cell->type & FixedString) {
            CellText fixed = cellText(*cell);
            text = copy = newStringFromText(engine, fixed.chars, fixed.length);
        }
        int recognised = parseDateText(engine, text ? text : u"", nullptr, 0, &date);
        releaseString(engine, copy);
        if (recognised) {
            if (!(cell->type & FixedString)) releaseString(engine, cell->payload.string);
            cell->payload.dbl = date.payload.dbl;
            cell->type = uint16_t(ValueType::Date);
            return;
        }
        // Reached only when the text is no date: it is then read as a number and must pass the
        // range test below as a date serial.
        stringValueToNumber(cell, engine, ValueType::Double);
    } else if (t != ValueType::Double) {
        if (t == ValueType::Boolean) setInteger(*cell, cell->payload.integer);
        coerceValue(engine, cell, ValueType::Double);
    }
    // The upper limit is exclusive: 2958465.5 is still a time on the last day, while 2958466
    // raises a type mismatch.
    if (!isValidDateSerial(cell->payload.dbl)) raiseError(engine, run_error::TypeMismatch);
    cell->type = uint16_t(ValueType::Date);
}

void valueToString(Value* cell, Engine* engine) {
    // Compares the whole type word, so a String with any flag falls through to the container test
    // and then returns at the later String test with its flags kept.
    if (cell->type == uint16_t(ValueType::String)) return;  // the commonest: a plain String already
    refuseContainer(cell, engine);
    ValueType t = baseType(*cell);
    if (t == ValueType::Null) raiseError(engine, run_error::InvalidUseOfNull);
    if (isObjectLike(t)) raiseError(engine, run_error::TypeMismatch);
    if (t == ValueType::String) return;
    if (t == ValueType::Date) {
        formatDate(cell, engine, nullptr);
        return;
    }
    // The host's text counts only if the request succeeds and leaves a plain String; otherwise the
    // value is formatted as a number.
    if ((cell->type & HostValue) && requestHostValueText(engine, cell) == 0 &&
        cell->type == uint16_t(ValueType::String))
        return;
    if (numberToText(engine, cell) != 0) raiseError(engine, run_error::TypeMismatch);
}

void truthValue(Value* cell, Engine* engine) {
    refuseContainer(cell, engine);
    ValueType t = baseType(*cell);
    bool truth;
    switch (t) {
        case ValueType::Null:
            // Null stays Null, so the caller has to deal with a third outcome besides true and
            // false.
            return;
        case ValueType::Empty:
            truth = false;
            break;
        case ValueType::Integer:
        case ValueType::Boolean:
            // The number is kept rather than reduced to -1 or 0: 5 stays 5, so callers must test
            // for nonzero and not compare with -1.
            setInteger(*cell, cell->payload.integer);
            return;
        case ValueType::Long:
        case ValueType::Error:
            truth = cell->payload.longValue != 0;
            break;
        case ValueType::Single:
            truth = cell->payload.single != 0.0f;
            break;
        case ValueType::Double:
        case ValueType::Date:
            // Tested without rounding, so 0.5 counts as true.
            truth = cell->payload.dbl != 0.0;
            break;
        case ValueType::Currency:
            truth = cell->payload.currency != 0;
            break;
        case ValueType::String:
            stringValueToNumber(cell, engine, ValueType::Long);
            truth = cell->payload.longValue != 0;
            break;
        default:
            raiseError(engine, run_error::TypeMismatch);
    }
    setInteger(*cell, truth ? -1 : 0);
}

namespace {
void refuseCoercion(Value*, Engine* engine) { raiseError(engine, run_error::TypeMismatch); }
// Entry 1 serves the conversion opcode to Variant: the cell is kept, marked as held in a Variant.
void coerceToVariant(Value* cell, Engine* engine) {
    refuseContainer(cell, engine);
    cell->type |= InVariant;
}
}  // namespace

// The order follows the ValueType numbers, from Empty at 0 to String at 8; a routine moved here
// would serve the wrong type in tryCoerce.
const Coercion coercionTable[9] = {
    refuseCoercion, coerceToVariant,  coerceToInteger, coerceToLong,  coerceToSingle,
    coerceToDouble, coerceToCurrency, coerceToDate,    valueToString,
};

}  // namespace vkscript
