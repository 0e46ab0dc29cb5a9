// Fast paths of the commonest text built-ins, taken by the interpreter before the dispatcher:
// `If Mid$(s, i, n) < "text" Then`, the cut compared where it lies in s without a string made
// for it, and the character of a plain code.
#pragma once
#include <cstdint>

#include "runtime/script_string.h"
#include "runtime/string_heap.h"
#include "runtime/value.h"

namespace vkscript {

struct ExecContext;

// Runs the character-form Mid built-in at `at` (its opcode) with the comparison and the
// conditional jump after it, when the code is of that form, the literal's string is held
// already and the operands are a String and typed numbers: the checks and the truth of the
// general path, taken directly. Answers where the run goes on, or nullptr for the general path.
const uint8_t* compareMidText(ExecContext* context, const uint8_t* at);

// The host-form character built-in on a typed code of a plain character (as its general path
// takes it: the character itself, a shared one-character string): true when it took the cell.
inline bool plainCharacterText(Value* cell, Engine* engine) {
    int32_t code;
    if (cell->type == uint16_t(ValueType::Long))
        code = cell->payload.longValue;
    else if (cell->type == uint16_t(ValueType::Integer))
        code = cell->payload.integer;
    else
        return false;
    if (uint32_t(code - 1) >= 126u) return false;
    cell->payload.bits = 0;
    cell->payload.string = characterString(engine, char16_t(code));
    cell->type = uint16_t(ValueType::String);
    return true;
}

}  // namespace vkscript
