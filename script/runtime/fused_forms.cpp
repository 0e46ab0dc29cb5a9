// The decisions of the fused forms, made at the first run of each code position.
#include "runtime/fused_forms.h"

namespace vkscript {

uint32_t noteScalarPush(const uint8_t* codeArea, const uint8_t* start, const uint8_t* after, uint8_t type) {
    uint32_t note = NotePlain;
    int32_t constant;
    const uint8_t* at = nullptr;
    if (FastPaths && (type == uint8_t(ValueType::Long) || type == uint8_t(ValueType::Integer)))
        at = smallConstantAt(after, type, &constant);
    if (at) {
        uint32_t code = *at;
        uint32_t fields = uint32_t(at - after) << 4 | uint32_t(uint8_t(constant)) << 8;
        if (code == opAddTyped || code == opSubtractTyped)
            note = NoteConstantArithmetic | fields;
        else if (code - opLessTyped < 6u && (at[1] | 1) == opJumpIfTrue)
            note = NoteConstantComparison | fields;
    }
    setCodeNote(codeArea, start, note);
    return note;
}

}  // namespace vkscript
