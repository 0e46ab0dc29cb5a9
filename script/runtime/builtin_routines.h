// The routines of the built-in library, one per built-in number (builtin_table.h), and the
// conventions they share: operands are consecutive cells from the first, the result replaces it.
#pragma once
#include <cstdint>

#include "core/error_ids.h"
#include "core/error_raise.h"
#include "runtime/builtin_table.h"
#include "runtime/script_string.h"
#include "runtime/value.h"

namespace vkscript {

struct ExecContext;

using BuiltinRoutine = void (*)(Value* first, Engine* engine);

// What built-ins take from a part not built yet (defined in engine/not_built.cpp until then):
// whether a text reads as a date (IsDate).
bool isDateText(Engine* engine, const char16_t* text, uint32_t length);

// Opcode 6: runs built-in `number` on the operand stack; 0 to go on, or the loop's exit code
// (a yield, or a stop after the launch with wait).
uint16_t callBuiltin(ExecContext* context, uint32_t number);

#define VK_BUILTIN_DECLARE(number, name, ...) void builtin##name(Value* first, Engine* engine);
VK_BUILTINS(VK_BUILTIN_DECLARE)
#undef VK_BUILTIN_DECLARE

// ---- Shared operand rules ------------------------------------------------------------------

// The cell a Variant reference (0x400C) designates, else the cell itself.
const Value* followVariantReference(const Value* cell);
// Raises 13 unless the type (through a Variant reference) is 0..8, 10, 11 or 14.
void requireScalarOperand(const Value* cell, Engine* engine);
// A text operand made a String in place (scalar check first). Answers false for Null, which
// stays in the cell.
bool textOperand(Value* cell, Engine* engine);
// A count or position: the operand as a 32-bit integer in low..high, else 5.
int32_t countOperand(Value* cell, Engine* engine, int32_t low, int32_t high);
// A start, count or code given as a typed Integer or Long.
inline bool typedCount(const Value& cell, int32_t* n) {
    switch (cell.type & ~InVariant) {
        case uint16_t(ValueType::Integer):
            *n = cell.payload.integer;
            return true;
        case uint16_t(ValueType::Long):
            *n = cell.payload.longValue;
            return true;
        default:
            return false;
    }
}
// The operands of a character-form Mid when they are a String and typed numbers: the start
// (0-based) and count, clamped to the text, after the checks of the general path (5). False,
// with nothing checked, for operands of any other kind.
inline bool plainMidOperands(const Value* first, Engine* engine, uint32_t* start, uint32_t* count) {
    constexpr int32_t most = int32_t(MaxStringLength);
    int32_t from, n = most;
    if (first->type != uint16_t(ValueType::String) || !first->payload.string || !typedCount(first[1], &from))
        return false;
    if ((first[2].type & ~InVariant) != 0 && !typedCount(first[2], &n)) return false;
    if (from < 1 || from > most || n < 0 || n > most) raiseError(engine, run_error::IllegalFunctionCall);
    uint32_t length = stringLength(first->payload.string);
    *start = uint32_t(from) - 1;
    *count = uint32_t(n);
    if (*start > length) *start = length;
    if (*count > length - *start) *count = length - *start;
    return true;
}
// Replaces the first cell by a new String of the given characters.
void setStringResult(Value* first, Engine* engine, const char16_t* chars, uint32_t length);
// Replaces the first cell by a String the caller made (its reference passes to the cell).
void setOwnedStringResult(Value* first, Engine* engine, char16_t* string);

}  // namespace vkscript
