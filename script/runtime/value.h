// The value cell every part of the run time handles (layout: vkscript/value_cell.h), its helpers,
// and the entry points (release, copy, operators, coercions, For steps) the interpreter calls.
#pragma once
#include <cstddef>
#include <cstdint>

#include "vkscript/value_cell.h"

namespace vkscript {

struct Engine;

inline ValueType valueType(const Value& v) { return ValueType(v.type & TypeMask); }
inline uint16_t typeWord(ValueType t) { return uint16_t(t); }
inline bool isInVariant(const Value& v) { return (v.type & InVariant) != 0; }
inline bool isNumericType(ValueType t) { return t >= ValueType::Integer && t <= ValueType::Date; }
// Types refused by every arithmetic, ordering comparison, concatenation and conversion.
inline bool isObjectLike(ValueType t) {
    return t == ValueType::Object || t == ValueType::Interface ||
           (t >= ValueType::RecordRef && t <= ValueType::HostObject);
}

inline void setEmpty(Value& v) {
    v.type = 0;
    v.payload.bits = 0;
}
inline void setInteger(Value& v, int16_t n, uint16_t flags = 0) {
    v.payload.bits = 0;
    v.payload.integer = n;
    v.type = uint16_t(ValueType::Integer) | flags;
}
inline void setLong(Value& v, int32_t n, uint16_t flags = 0) {
    v.payload.bits = 0;
    v.payload.longValue = n;
    v.type = uint16_t(ValueType::Long) | flags;
}
inline void setDouble(Value& v, double d, uint16_t flags = 0) {
    v.payload.dbl = d;
    v.type = uint16_t(ValueType::Double) | flags;
}
inline void setBoolean(Value& v, bool b, uint16_t flags = 0) {
    v.payload.bits = 0;
    v.payload.boolean = b ? -1 : 0;
    v.type = uint16_t(ValueType::Boolean) | flags;
}

// ---- Ownership of cells -------------------------------------------------------------------

// Cells that own nothing (numbers, Empty, Null, Error, Boolean, with or without the Variant
// flag): popping them off the operand stack is just lowering the top.
inline bool ownsNothing(uint16_t type) {
    constexpr uint32_t plainTypes = 0x0CFF;  // types 0..7, 10 and 11
    return (type & ~(InVariant | TypeMask)) == 0 && (type & TypeMask) < 32 && ((plainTypes >> (type & TypeMask)) & 1);
}

// Releases what a stored cell owns (string, interface, counted object) and leaves it Empty.
void releaseValue(Engine* engine, Value* cell);
// Releases what an operand-stack cell owns: strings and interfaces; script and host objects on the
// stack hold no counted reference. A FrameMark is the interpreter's to pop and is left alone here.
void releaseOperandCell(Engine* engine, Value* cell);
// Copies src into dst (whose old content the caller has released) taking the copy's own reference
// of a string or interface. Script and host objects are not counted here: operand cells hold no
// counted reference, and a store into a variable counts them (assignVariant).
void copyValue(Engine* engine, Value* dst, const Value* src);
// 1 when Abs negates the value and a For loop counts down; Null 0, Empty and non-numbers 1.
int isValueNegative(const Value* cell);

// ---- Operators: binary ones take the two adjacent cells (left, right) and leave the result left ----

using BinaryOperator = void (*)(Value* cells, Engine* engine);
using UnaryOperator = void (*)(Value* cell, Engine* engine);
using Coercion = void (*)(Value* cell, Engine* engine);

void addValues(Value* cells, Engine* engine);
void subtractValues(Value* cells, Engine* engine);
void multiplyValues(Value* cells, Engine* engine);
void divideValues(Value* cells, Engine* engine);
void concatenate(Value* cells, Engine* engine);
void integerDivide(Value* cells, Engine* engine);
void modulo(Value* cells, Engine* engine);
void power(Value* cells, Engine* engine);

// Typed comparisons (operands already of one type) and the generic ones that prepare first. Each
// stores Boolean -1 or 0 held in a Variant (type word 0x800B); a Null left operand leaves Null.
void lessThan(Value* cells, Engine* engine);
void lessOrEqual(Value* cells, Engine* engine);
void equalTo(Value* cells, Engine* engine);
void greaterOrEqual(Value* cells, Engine* engine);
void greaterThan(Value* cells, Engine* engine);
void notEqual(Value* cells, Engine* engine);
void genericLessThan(Value* cells, Engine* engine);
void genericLessOrEqual(Value* cells, Engine* engine);
void genericEqualTo(Value* cells, Engine* engine);
void genericGreaterOrEqual(Value* cells, Engine* engine);
void genericGreaterThan(Value* cells, Engine* engine);
void genericNotEqual(Value* cells, Engine* engine);

// Comparison codes of compareValues.
inline constexpr int CompareLess = 9;
inline constexpr int CompareEqual = 2;
inline constexpr int CompareGreater = 12;
inline constexpr int CompareUnequal = 8;
inline constexpr int CompareNone = 0;
int compareValues(Value* cells, Engine* engine);
void prepareComparison(Value* cells, Engine* engine);

void logicalImp(Value* cells, Engine* engine);
void logicalEqv(Value* cells, Engine* engine);
void logicalXor(Value* cells, Engine* engine);
void logicalOr(Value* cells, Engine* engine);
void logicalAnd(Value* cells, Engine* engine);

void negateValue(Value* cell, Engine* engine);
void notValue(Value* cell, Engine* engine);
void absoluteValue(Value* cell, Engine* engine);
// What truncateValue keeps, in the order of the opcodes floor, fix and fraction: the whole part
// rounded down, the whole part toward zero, the fractional part.
enum TruncateKind : int { TruncateFloor = 0, TruncateFix = 1, TruncateFraction = 2 };
void truncateValue(Value* cell, Engine* engine, int kind);

// Row o (0 +, 1 -, 2 *, 3 /), column t (type 0..8): entry o * 9 + t.
inline constexpr int ArithmeticColumns = 9;
extern const BinaryOperator arithmeticTable[4 * ArithmeticColumns];
// Entries 1..8 serve the conversion opcodes; 2..8 are the coercions below.
extern const Coercion coercionTable[9];
// Typed comparisons; entry 1 is less-than and entry 5 greater-than (the For loop uses both).
extern const BinaryOperator comparisonTable[6];

// ---- Coercions of one cell in place ---------------------------------------------------------

void coerceToInteger(Value* cell, Engine* engine);
void coerceToLong(Value* cell, Engine* engine);
void coerceToSingle(Value* cell, Engine* engine);
void coerceToDouble(Value* cell, Engine* engine);
void coerceToCurrency(Value* cell, Engine* engine);
void coerceToDate(Value* cell, Engine* engine);
void valueToString(Value* cell, Engine* engine);
// Integer -1 or 0 (type word exactly 2); Null stays Null.
void truthValue(Value* cell, Engine* engine);
// Numeric conversion to target 2..7; raises 6, 13 or 94.
void coerceValue(Engine* engine, Value* cell, ValueType target);

// ---- For loops -------------------------------------------------------------------------------

struct ForRecord {
    void* variable;         // the loop variable's storage
    uint16_t stepKind;      // 1..8 selects the step routine; 0 once the loop is finished
    uint16_t variableType;  // type word of the loop variable's reference
    Value limit;
    Value step;
};
static_assert(offsetof(ForRecord, stepKind) == 4);
static_assert(offsetof(ForRecord, variableType) == 6);
static_assert(offsetof(ForRecord, limit) == 8);
static_assert(offsetof(ForRecord, step) == 24);
// Step kinds counting up; the kind after each counts down.
inline constexpr uint16_t ForStepIntegerUp = 1;
inline constexpr uint16_t ForStepLongUp = 3;
inline constexpr uint16_t ForStepTypedUp = 5;
inline constexpr uint16_t ForStepVariantUp = 7;

// Answers 1 when the loop is finished. Next calls it with stepFlag set.
using ForStepRoutine = int (*)(ForRecord* record, int stepFlag, Engine* engine);
extern const ForStepRoutine forStepTable[9];
// cells: loop-variable reference, start, limit, step, and a cell whose payload points at the
// ForRecord. Answers 1 when the body is not to be entered.
int forSetup(Value* cells, Engine* engine);

}  // namespace vkscript
