// The byte code of statements and expressions: markers, typed and generic stores, constants,
// loops with their jumps, exits, Print counts; constant folding, immediate modules and failed
// compiles into an existing module.
#include "codegen_fixture.h"
#include "compiler/module_records.h"

namespace vkscript::testing {
namespace {

struct BytesCase {
  const char* name;
  const char* body;     // the statements of Sub Main, from line 2 on
  const char* pattern;  // Main's code
};

class GeneratedCode : public CodegenTest, public ::testing::WithParamInterface<BytesCase> {};

TEST_P(GeneratedCode, IsTheExpectedSequence) {
  std::string source = std::string("Sub Main\n") + GetParam().body + "End Sub\n";
  ASSERT_EQ(compile(source), status::ok) << diagnosticsText();
  std::string code = hex(codeOf("Main"));
  EXPECT_TRUE(matches(code, GetParam().pattern)) << code << "\nexpected\n" << GetParam().pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Statements, GeneratedCode,
    ::testing::Values(
        // 26 line, 98 (reference to a Long local) type offset, 145 the Long 200, 167 typed store.
        BytesCase{"TypedStoreOfASameTypeValue", "Dim a As Long\na = 200\n",
                  "1A 03 00 62 03 00 00 91 C8 00 03 A7 03 1D"},
        // A Variant target takes the generic reference (94 record) and the generic assignment 165.
        BytesCase{"GenericAssignmentToAVariant", "Dim v\nv = 1\n", "1A 03 00 5E ?? ?? 86 A5 1D"},
        // Constants: Integer 1 is 134; 70,000 goes into a stored Value (126 and its offset).
        BytesCase{"LongBeyondSixteenBitsIsAStoredValue", "Dim a As Long\na = 70000\n",
                  "1A 03 00 62 03 00 00 7E ?? ?? A7 03 1D"},
        // An Integer value converted to a Long target: 150 (ToLong) after the load.
        BytesCase{"ConversionBeforeATypedStore", "Dim a As Long, i As Integer\na = i\n",
                  "1A 03 00 62 03 00 00 58 02 10 00 96 A7 03 1D"},
        // For: the counter, start and limit converted to its type while compiling (137, 143),
        // without Step 141 and the type code for a typed counter, 134 for an untyped one; then
        // the hidden loop state (94), 52 forward past the loop, the body, 54 back.
        BytesCase{"ForWithTypedCounter", "Dim i As Long\nFor i = 1 To 2\nNext\n",
                  "1A 03 00 62 03 00 00 89 8F 02 03 8D 03 5E ?? ?? 34 09 00 1A 04 00 5E ?? ?? 36 F7 FF 1D"},
        BytesCase{"ForWithUntypedCounter", "Dim v\nFor v = 1 To 2\nNext\n",
                  "1A 03 00 5E ?? ?? 86 8E 02 86 5E ?? ?? 34 09 00 1A 04 00 5E ?? ?? 36 F7 FF 1D"},
        // An endless Do loop jumps back 3 bytes onto its own jump. (A Do without a condition
        // at its head has no line of its own in the tree: its marker takes a later line.)
        BytesCase{"BackwardJump", "Do\nLoop\n", "1A ?? ?? 3A FD FF 1D"},
        // Exit Do is a forward jump patched past the loop's own jump back.
        BytesCase{"ExitDoPatchedPastTheLoop", "Do\nExit Do\nLoop\n", "1A ?? ?? 1A 03 00 3A 03 00 3A F7 FF 1D"},
        BytesCase{"ExitSubIsOneOpcode", "Exit Sub\n", "1A 02 00 1C 1D"},
        // Print 1, 2; : three items (value, zone, value), ending with a separator: 64 and 3.
        BytesCase{"PrintItemCount", "Print 1, 2;\n", "1A 02 00 86 43 8E 02 40 03 1D"},
        BytesCase{"PrintLine", "Print\n", "1A 02 00 3F 00 1D"},
        // Select without Case Else drops the selector at the end (49).
        BytesCase{"SelectWithoutElseDropsTheSelector", "Select Case 1\nCase 2\nEnd Select\n",
                  "1A 02 00 86 32 8E 02 B2 38 04 00 31 3A 01 00 31 1D"},
        // Operators on constants are folded: 1 + 2 is the single constant 142 03.
        BytesCase{"FoldedSum", "Dim v\nv = 1 + 2\n", "1A 03 00 5E ?? ?? 8E 03 A5 1D"},
        BytesCase{"FoldedComparison", "Dim v\nv = 2 > 1\n", "1A 03 00 5E ?? ?? 82 A5 1D"},
        // A folded text is one 125 with the name-table offset of the result.
        BytesCase{"FoldedText", "Dim v\nv = \"a\" & \"b\"\n", "1A 03 00 5E ?? ?? 7D ?? ?? A5 1D"},
        // ReDim: default lower bound 133 before a plain bound, then the array and 115 with the
        // dimension count and the element type (3 Long); without a type clause 0xFF, "none given".
        BytesCase{"RedimTyped", "Dim a() As Long\nReDim a(5) As Long\n", "1A 03 00 85 8E 05 5E ?? ?? 73 01 03 1D"},
        BytesCase{"RedimPreserveNoTypeGiven", "Dim a() As Long\nReDim Preserve a(1 To 9, 4)\n",
                  "1A 03 00 86 8E 09 85 8E 04 5E ?? ?? 75 02 FF 1D"},
        // The error trap: 11 number slot, 9, then 58 to the handler label.
        BytesCase{"ErrorTrapGoTo", "On Error GoTo Handler\nHandler:\n",
                  "1A 02 00 0B 00 00 00 00 09 3A 00 00 1D"}),
    [](const ::testing::TestParamInfo<BytesCase>& info) { return info.param.name; });

TEST_F(CodegenTest, ConstantExpressionsAreEvaluatedWhileCompiling) {
  EXPECT_EQ(runProgram("Const A = 2 * 3 + 1\nConst B = -A \\ 2\nConst T = \"x\" & A\nSub Main\n  Print A; B; T\nEnd Sub\n"),
            " 7 -3 x7\n");
  // The evaluation's code and records are taken back: Main starts right after the top level.
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->codeArea[0], opEndProcedure);
  EXPECT_EQ(recordWord(program, recordOf("Main"), ProcedureCodePosition), 1);
}

TEST_F(CodegenTest, TheSameFoldedTextHasTheSameOffset) {
  ASSERT_EQ(compile("Sub Main\n  Dim a, b\n  a = \"p\" & \"q\"\n  b = \"pq\"\nEnd Sub\n"), status::ok) << diagnosticsText();
  std::vector<uint8_t> code = codeOf("Main");
  // 26 3 0, 94 a, 125 offset, 165 | 26 4 0, 94 b, 125 offset, 165
  ASSERT_EQ(code.size(), 21u);
  EXPECT_EQ(code[6], opPushText);
  EXPECT_EQ(code[16], opPushText);
  EXPECT_EQ(code[7] | code[8] << 8, code[17] | code[18] << 8);
}

TEST_F(CodegenTest, ImmediateModulesRunEachStatementAsItIsCompiled) {
  ASSERT_EQ(compile("Dim n As Long\nSub Add\n  n = n + 1\nEnd Sub\nAdd\nAdd\nPrint n\n", compile_option::immediate),
            status::ok)
      << diagnosticsText();
  EXPECT_EQ(output(), " 2 \n");
  // Nothing of the statements is kept: the top-level code is only its end.
  EXPECT_EQ(program->codeArea[0], opEndProcedure);
  seen.clear();
  ASSERT_EQ(call("Add"), status::ok);
}

TEST_F(CodegenTest, AFailedCompileIntoAModuleLeavesNothingCallable) {
  ASSERT_EQ(compile("Sub First\n  Print 1\nEnd Sub\n"), status::ok);
  uint16_t codeSize = program->codeSize;
  uint16_t dataSize = program->dataSize;
  uint16_t count = program->procedureTable.count;
  EXPECT_EQ(compile("Type T\n  x As Long\nEnd Type\nSub Second\n  GoTo Missing\nEnd Sub\n", compile_option::intoExisting),
            status::compileFailed);
  EXPECT_EQ(program->codeSize, codeSize);
  EXPECT_EQ(program->dataSize, dataSize);
  EXPECT_EQ(program->procedureTable.count, count);
  EXPECT_EQ(recordOf("Second"), 0);
  EXPECT_EQ(program->typeTable.count, 0);
  seen.clear();
  ASSERT_EQ(call("First"), status::ok);
  EXPECT_EQ(output(), " 1 \n");
}

}  // namespace
}  // namespace vkscript::testing
