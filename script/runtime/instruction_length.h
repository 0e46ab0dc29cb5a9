// The instruction-length rule, shared by the interpreter, error recovery and the breakpoint
// search: one opcode byte plus its operand bytes, with the sub-code and jump-table forms.
#pragma once
#include <cstdint>

namespace vkscript {

// Operand bytes by opcode (0..255; 216 and above are invalid and skipped by this entry).
extern const uint8_t opcodeOperandBytes[256];
// Further operand bytes after the sub-code of opcode 5 (file operations) and 6 (built-ins).
extern const uint8_t* const fileOperationOperandBytes;
extern const uint8_t builtinOperandBytes[256];

// Length in bytes of the instruction that starts at `code`.
inline uint32_t instructionLength(const uint8_t* code) {
    uint8_t op = code[0];
    switch (op) {
        case 5:
            return 2u + fileOperationOperandBytes[code[1]];
        case 6:
            return 2u + builtinOperandBytes[code[1]];
        case 59:
        case 61:
            return 2u + 2u * code[1];
        default:
            return 1u + opcodeOperandBytes[op];
    }
}

// The length of the instruction at `at` of a code area of `size` bytes, or 0 when it runs past
// the end (code that may come from outside: its count and sub-code bytes too).
inline uint32_t instructionLengthWithin(const uint8_t* code, uint32_t at, uint32_t size) {
    if (at >= size) return 0;
    uint8_t op = code[at];
    if ((op == 5 || op == 6 || op == 59 || op == 61) && at + 1 >= size) return 0;
    uint32_t length = instructionLength(code + at);
    return at + length <= size ? length : 0;
}

// The first statement boundary at or after the instruction following `position`; the walk
// never passes `end` (the end of the code area), which it answers when it finds no boundary.
const uint8_t* skipToNextStatement(const uint8_t* position, const uint8_t* end = nullptr);

}  // namespace vkscript
