// For loops: the setup of a loop's record and the eight step routines. Integer and Long loop
// variables step in 16 or 32 bits without any cell conversion.
#include "core/error_raise.h"
#include "core/error_ids.h"
#include "runtime/assignment.h"
#include "runtime/conversions.h"
#include "runtime/script_string.h"
#include "runtime/value.h"

namespace vkscript {
namespace {

// Runs a For loop through a record that keeps a pointer to the loop variable, its type word,
// limit, step and the kind of step routine. forSetup turns the bounds into numbers, fills the
// record, assigns the start value and calls the chosen routine with step flag 0, which only tests.
// With a nonzero flag the same routine first adds the step and then tests; a nonzero answer means
// the loop is finished. The variable's storage is read anew at each call, so it must outlive the
// loop, and changes made in the body count.
enum { ComparisonLess = 1, ComparisonGreater = 5 };

// Bounds of a For statement are numbers: Boolean becomes Integer, anything else Double.
void numericBound(Value* cell, Engine* engine) {
    ValueType t = valueType(*cell);
    if (t == ValueType::Boolean)
        cell->type = uint16_t(ValueType::Integer);
    else if (!isNumericType(t) || (cell->type & ContainerMask))
        coerceToDouble(cell, engine);
}

Value referenceTo(const ForRecord* record) {
    Value ref;
    setEmpty(ref);
    ref.payload.ref.target = record->variable;
    // The whole type word, flags included, so the assignment sees the same reference as in
    // forSetup.
    ref.type = record->variableType;
    return ref;
}

// Relies on forSetup having converted limit and step to the variable's own type; otherwise the
// wrong payload member would be read here.
template <class Int>
int stepInteger(ForRecord* record, int stepFlag, Engine* engine, bool down) {
    Int* variable = static_cast<Int*>(record->variable);
    Int step, limit;
    if constexpr (sizeof(Int) == 2) {
        step = record->step.payload.integer;
        limit = record->limit.payload.integer;
    } else {
        step = record->step.payload.longValue;
        limit = record->limit.payload.longValue;
    }
    if (stepFlag) {
        Int next;
        // The sum goes to next first, so an overflow leaves the variable unchanged. An Integer at
        // 32767 with step 1 raises Overflow instead of wrapping to -32768 and running on.
        if (__builtin_add_overflow(*variable, step, &next)) raiseError(engine, run_error::Overflow);
        *variable = next;
    }
    // The comparison is strict, so the limit itself still runs: 1 To 3 goes on to 4, finishes
    // there and leaves 4 in the variable.
    return down ? *variable < limit : *variable > limit;
}

int stepInteger16Up(ForRecord* r, int f, Engine* e) { return stepInteger<int16_t>(r, f, e, false); }
int stepInteger16Down(ForRecord* r, int f, Engine* e) { return stepInteger<int16_t>(r, f, e, true); }
int stepInteger32Up(ForRecord* r, int f, Engine* e) { return stepInteger<int32_t>(r, f, e, false); }
int stepInteger32Down(ForRecord* r, int f, Engine* e) { return stepInteger<int32_t>(r, f, e, true); }

// Finished when the comparison (value against limit) answers true.
int finishedBy(Value* pair, Engine* engine, int comparison) {
    comparisonTable[comparison](pair, engine);
    // The comparison leaves its answer in pair[0]. An answer that is not Boolean counts as not
    // finished.
    int finished = valueType(pair[0]) == ValueType::Boolean && pair[0].payload.boolean != 0;
    releaseOperandCell(engine, &pair[0]);
    releaseOperandCell(engine, &pair[1]);
    return finished;
}

// Stores value (consumed) into the loop variable.
void storeBack(ForRecord* record, Value value, Engine* engine) {
    Value pair[2] = {referenceTo(record), value};
    assignVariant(pair, engine);
}

int stepTyped(ForRecord* record, int stepFlag, Engine* engine, int comparison) {
    ValueType t = ValueType(record->variableType & TypeMask);
    if (stepFlag) {
        Value pair[2] = {readStorage(record->variable, record->variableType), record->step};
        // Row 0 is the addition and the column is the variable's type; the sum replaces pair[0].
        arithmeticTable[0 * ArithmeticColumns + int(t)](pair, engine);
        storeBack(record, pair[0], engine);
    }
    // Read again from storage, so the test uses the value as the variable now holds it.
    Value pair[2] = {readStorage(record->variable, record->variableType), record->limit};
    comparisonTable[comparison](pair, engine);
    return valueType(pair[0]) == ValueType::Boolean && pair[0].payload.boolean != 0;
}

int stepTypedUp(ForRecord* r, int f, Engine* e) { return stepTyped(r, f, e, ComparisonGreater); }
int stepTypedDown(ForRecord* r, int f, Engine* e) { return stepTyped(r, f, e, ComparisonLess); }

int stepVariant(ForRecord* record, int stepFlag, Engine* engine, int comparison) {
    if (stepFlag) {
        Value pair[2];
        // Works on a copy of its own, so a failed addition leaves the variable as it was.
        copyValue(engine, &pair[0], static_cast<Value*>(record->variable));
        pair[0].type |= InVariant;
        pair[1] = record->step;
        try {
            addValues(pair, engine);
        } catch (...) {
            // Only the copy is released: pair[1] is borrowed from the record, which needs its step
            // again next time.
            releaseOperandCell(engine, &pair[0]);
            throw;
        }
        storeBack(record, pair[0], engine);
    }
    Value pair[2];
    copyValue(engine, &pair[0], static_cast<Value*>(record->variable));
    pair[0].type |= InVariant;
    pair[1] = record->limit;
    pair[1].type |= InVariant;
    try {
        // Can raise, so both cells are released on the way out; when it succeeds, finishedBy
        // releases them.
        prepareComparison(pair, engine);
    } catch (...) {
        releaseOperandCell(engine, &pair[0]);
        releaseOperandCell(engine, &pair[1]);
        throw;
    }
    return finishedBy(pair, engine, comparison);
}

int stepVariantUp(ForRecord* r, int f, Engine* e) { return stepVariant(r, f, e, ComparisonGreater); }
int stepVariantDown(ForRecord* r, int f, Engine* e) { return stepVariant(r, f, e, ComparisonLess); }

}  // namespace

// Indexed by stepKind. Each Down routine directly follows its Up routine, and forSetup relies on
// this when it adds the direction. Entry 0 marks a finished loop and must not be called.
const ForStepRoutine forStepTable[9] = {
    nullptr,     stepInteger16Up, stepInteger16Down, stepInteger32Up, stepInteger32Down,
    stepTypedUp, stepTypedDown,   stepVariantUp,     stepVariantDown,
};

int forSetup(Value* cells, Engine* engine) {
    Value& reference = cells[0];
    auto* record = static_cast<ForRecord*>(cells[4].payload.object);
    // Cells 1 to 3 are start, limit and step; cell 0 is the variable's reference and cell 4
    // carries the record.
    for (int i = 1; i <= 3; ++i) numericBound(&cells[i], engine);
    ValueType variableType = valueType(reference);
    bool variant = variableType == ValueType::Variant || variableType == ValueType::Empty;
    // Typed counters step in their own width: limit and step take the variable's type.
    if (!variant) {
        if (!isNumericType(variableType)) raiseError(engine, run_error::TypeMismatch);
        coerceValue(engine, &cells[2], variableType);
        coerceValue(engine, &cells[3], variableType);
    }
    record->variable = reference.payload.ref.target;
    record->variableType = reference.type;
    record->limit = cells[2];
    record->step = cells[3];
    // Taken after the conversion above, so a step that conversion turned into zero counts as up.
    int down = isValueNegative(&cells[3]);
    Value pair[2] = {reference, cells[1]};
    assignVariant(pair, engine);
    setEmpty(cells[1]);  // consumed by the assignment
    uint16_t kind;
    if (variableType == ValueType::Integer)
        kind = ForStepIntegerUp;
    else if (variableType == ValueType::Long)
        kind = ForStepLongUp;
    else if (variant)
        kind = ForStepVariantUp;
    else
        kind = ForStepTypedUp;
    record->stepKind = uint16_t(kind + down);
    // Flag 0 tests without stepping: 5 To 1 with step 1 is finished at once and leaves 5 in the
    // variable.
    int finished = forStepTable[record->stepKind](record, 0, engine);
    if (finished) record->stepKind = 0;
    return finished;
}

}  // namespace vkscript
