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
        uint32_t skip = uint32_t(at - after);
        if (code == opAddTyped || code == opSubtractTyped) {
            int32_t added = code == opAddTyped ? constant : -constant;
            note = NoteConstantArithmetic | (skip + 1) << 4 | uint32_t(uint16_t(added)) << 16;
        } else if (code - opLessTyped < 6u && (at[1] | 1) == opJumpIfTrue) {
            // Which of less, equal and greater each comparison holds for, and the jump as one test
            // against a bound: the variable less than it or equal to it, the jump taken when the
            // test holds or when it fails (the constant is small: the bound past it is one too).
            static constexpr uint8_t holds[6] = {1, 1 | 2, 2, 2 | 4, 4, 1 | 4};
            uint32_t taken = at[1] == opJumpIfTrue ? holds[code - opLessTyped] : 7u & ~holds[code - opLessTyped];
            int32_t bound = constant;
            uint32_t test = 0;
            if (taken == (1 | 2) || taken == 4) bound = constant + 1;
            if (taken == 2 || taken == (1 | 4)) test |= NoteComparisonEqual;
            if (taken == (2 | 4) || taken == 4 || taken == (1 | 4)) test |= NoteJumpUnless;
            note = NoteConstantComparison | (skip + 1) << 4 | test | uint32_t(uint16_t(bound)) << 16;
        }
    }
    setCodeNote(codeArea, start, note);
    return note;
}

uint32_t noteAssignmentTarget(const uint8_t* codeArea, const uint8_t* start, const uint8_t* after, uint8_t type) {
    uint32_t note = NoteTargetPlain;
    int32_t constant = 0;
    bool scalar =
        uint8_t(type - uint8_t(ValueType::Integer)) <= uint8_t(ValueType::Double) - uint8_t(ValueType::Integer);
    const uint8_t* at = nullptr;
    if (FastPaths && scalar && isScalarPush(after, type) &&
        ((after[4] == opStoreScalar && after[5] == type) || after[4] == opAssign)) {
        note = NoteTargetCopy | uint32_t(after[0] - opPushModuleScalar) << 4 |
               (after[4] == opStoreScalar ? NoteCopyByStoreScalar : 0);
    } else if (FastPaths && (type == uint8_t(ValueType::Long) || type == uint8_t(ValueType::Double)) &&
               (at = updateOperatorAt(after, type, &constant))) {
        const uint8_t* right = after + 4;
        uint32_t code = at[0];
        uint32_t rightPlace = isScalarPush(right, type) ? uint32_t(right[0] - opPushModuleScalar) : NoteUpdateConstant;
        uint32_t constantBits = 0;
        if (rightPlace == NoteUpdateConstant && type == uint8_t(ValueType::Long)) {
            if (code == opSubtractTyped) {  // a small constant: its negation is one too
                code = opAddTyped;
                constant = -constant;
            }
            constantBits = uint32_t(uint16_t(constant)) << 16;
        }
        note = NoteTargetUpdate | uint32_t(after[0] - opPushModuleScalar) << 4 | rightPlace << 6 |
               (code - opAddTyped) << 8 | (type == uint8_t(ValueType::Double) ? NoteUpdateDouble : 0) |
               uint32_t(at + 3 - after) << 11 | constantBits;
    }
    setCodeNote(codeArea, start, note);
    return note;
}

}  // namespace vkscript
