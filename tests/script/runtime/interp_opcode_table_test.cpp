// The opcode table and the instruction-length rule shared by every walker of the code.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "runtime/instruction_length.h"
#include "runtime/opcodes.h"

namespace vkscript::testing {
namespace {

struct OperandBytesRow {
    int bytes;
    std::vector<std::pair<int, int>> ranges;  // inclusive opcode ranges
};

// The operand bytes of every opcode, as ranges; the table and the length rule must agree.
const std::vector<OperandBytesRow> operandBytesRows = {
    {0,
     {{0, 0},
      {2, 4},
      {7, 9},
      {13, 14},
      {17, 24},
      {27, 37},
      {39, 40},
      {49, 51},
      {62, 62},
      {65, 69},
      {119, 120},
      {127, 138},
      {146, 156},
      {159, 166},
      {168, 199},
      {209, 209},
      {213, 215}}},
    {1, {{63, 64}, {100, 100}, {139, 139}, {141, 142}, {167, 167}}},
    {2,
     {{10, 10},
      {15, 15},
      {25, 26},
      {41, 48},
      {52, 52},
      {54, 54},
      {56, 58},
      {60, 60},
      {70, 84},
      {90, 95},
      {103, 115},
      {117, 117},
      {121, 126},
      {140, 140},
      {143, 144},
      {157, 157},
      {200, 202},
      {210, 212}}},
    {3, {{86, 89}, {96, 99}, {101, 101}, {116, 116}, {118, 118}, {145, 145}}},
    {4, {{11, 12}, {38, 38}, {53, 53}, {55, 55}, {102, 102}, {158, 158}, {204, 204}, {206, 206}}},
    {6, {{85, 85}, {203, 203}, {205, 205}}},
};

TEST(OpcodeTableTest, OperandBytesFollowTheInstructionSet) {
    std::set<int> covered;
    for (const OperandBytesRow& row : operandBytesRows) {
        for (auto [first, last] : row.ranges) {
            for (int op = first; op <= last; ++op) {
                EXPECT_EQ(opcodeOperandBytes[op], row.bytes) << opcodeTable[op].name << " (" << op << ")";
                uint8_t code[8] = {uint8_t(op)};
                EXPECT_EQ(instructionLength(code), uint32_t(1 + row.bytes)) << op;
                covered.insert(op);
            }
        }
    }
    for (int op : {1, 5, 6, 16, 59, 61, 207, 208}) covered.insert(op);
    EXPECT_EQ(covered.size(), size_t(OpcodeCount));
}

TEST(OpcodeTableTest, RuleFormsTakeTheirLengthFromTheNextByte) {
    const uint8_t fileOperation[] = {5, 18};
    const uint8_t builtin[] = {6, 40};
    const uint8_t onGoto[] = {59, 3};
    const uint8_t onGoSub[] = {61, 0};
    EXPECT_EQ(instructionLength(fileOperation), 2u);
    EXPECT_EQ(instructionLength(builtin), 2u);
    EXPECT_EQ(instructionLength(onGoto), 8u);
    EXPECT_EQ(instructionLength(onGoSub), 2u);
}

TEST(OpcodeTableTest, InvalidOpcodesAreMarkedAndNamesAreUnique) {
    std::set<std::string> names;
    for (int op = 0; op < OpcodeCount; ++op) {
        bool invalid = std::string(opcodeTable[op].layout) == "X";
        EXPECT_EQ(invalid, op == 1 || op == 16 || op == 207 || op == 208) << op;
        EXPECT_TRUE(names.insert(opcodeTable[op].name).second) << opcodeTable[op].name;
    }
    for (int op = OpcodeCount; op < 256; ++op) EXPECT_EQ(opcodeOperandBytes[op], 0) << op;
}

// The walk to the next statement steps over whole instructions, whatever their operand bytes
// hold, and stops at the first boundary (25 to 29) after the instruction it starts on.
TEST(OpcodeTableTest, SkipToNextStatementWalksWholeInstructions) {
    const uint8_t code[] = {
        26,  1,  0,                   // statement 1 (where the walk starts)
        144, 26, 0,                   // push 26: an operand byte equal to a boundary opcode
        59,  2,  29, 0,  27, 0,       // a jump table whose entries look like boundaries
        203, 26, 26, 26, 26, 27, 27,  // six operand bytes
        49,
        27,  // the next boundary
        26,  2,  0,
    };
    EXPECT_EQ(skipToNextStatement(code), code + 20);
    EXPECT_EQ(skipToNextStatement(code + 20), code + 21);
}

}  // namespace
}  // namespace vkscript::testing
