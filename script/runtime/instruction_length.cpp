// Length tables built from the opcode table, and the walk to the next statement boundary.
#include "runtime/instruction_length.h"

#include <array>

#include "runtime/file_operations.h"
#include "runtime/opcodes.h"

namespace vkscript {

#define VK_OPCODE_built true
#define VK_OPCODE_unbuilt false
const OpcodeInfo opcodeTable[OpcodeCount] = {
#define VK_OPCODE_INFO(number, name, layout, built, stack, meaning) {#name, layout, VK_OPCODE_##built},
    VK_OPCODES(VK_OPCODE_INFO)
#undef VK_OPCODE_INFO
};
#undef VK_OPCODE_built
#undef VK_OPCODE_unbuilt

namespace {
constexpr std::array<uint8_t, 256> makeOperandBytes() {
    std::array<uint8_t, 256> bytes{};
#define VK_OPCODE_BYTES(number, name, layout, ...) bytes[number] = uint8_t(layoutBytes(layout));
    VK_OPCODES(VK_OPCODE_BYTES)
#undef VK_OPCODE_BYTES
    return bytes;
}
constexpr std::array<uint8_t, 256> operandBytes = makeOperandBytes();
static_assert(operandBytes[opOnErrorGoto] == 4 && operandBytes[opMemberGetTyped] == 6);
static_assert(operandBytes[opElementOfVariableTarget] == 4 && operandBytes[opPushWordAs] == 3);
}  // namespace

const uint8_t opcodeOperandBytes[256] = {
#define VK_OPCODE_BYTE(number, name, layout, ...) uint8_t(layoutBytes(layout)),
    VK_OPCODES(VK_OPCODE_BYTE)
#undef VK_OPCODE_BYTE
};

// File operations: the count byte of the item-list forms, from the sub-operation table. No
// built-in carries operands of its own beyond its sub-code: their operands travel on the stack.
namespace {
std::array<uint8_t, 256> makeFileOperandBytes() {
    std::array<uint8_t, 256> bytes{};
    for (uint32_t i = 0; i < file_op::Count; ++i) bytes[i] = fileOperationTable[i].countByte;
    return bytes;
}
}  // namespace
const std::array<uint8_t, 256> fileOperandBytes = makeFileOperandBytes();
const uint8_t* const fileOperationOperandBytes = fileOperandBytes.data();
const uint8_t builtinOperandBytes[256] = {};

const uint8_t* skipToNextStatement(const uint8_t* position, const uint8_t* end) {
    const uint8_t* at = position + instructionLength(position);
    while ((!end || at < end) && !isStatementBoundary(*at)) at += instructionLength(at);
    return end && at > end ? end : at;
}

}  // namespace vkscript
