// The byte code of statements and expressions: markers, typed and generic stores, constants,
// loops with their jumps, exits, Print counts; constant folding, immediate modules and failed
// compiles into an existing module.
#include "codegen_fixture.h"
#include "module/module_records.h"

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
        // An endless Do loop: each pass starts at a plain boundary (27) and the Loop's own
        // boundary comes before the jump back 7 bytes onto the 27. A Do without a condition at
        // its head has no line of its own in the tree, so its boundary is plain and every line
        // of the body keeps its numbered boundary inside the loop.
        BytesCase{"BackwardJump", "Do\nLoop\n", "1B 1B 1A 03 00 3A F9 FF 1D"},
        // Exit Do is a forward jump patched past the loop's own jump back.
        BytesCase{"ExitDoPatchedPastTheLoop", "Do\nExit Do\nLoop\n", "1B 1B 1A 03 00 3A 06 00 1A 04 00 3A F3 FF 1D"},
        BytesCase{"ExitSubIsOneOpcode", "Exit Sub\n", "1A 02 00 1C 1D"},
        // Print 1, 2; : three items (value, zone, value), ending with a separator: 64 and 3.
        BytesCase{"PrintItemCount", "Print 1, 2;\n", "1A 02 00 86 43 8E 02 40 03 1D"},
        BytesCase{"PrintLine", "Print\n", "1A 02 00 3F 00 1D"},
        // Select keeps its selector in a nameless variable of its type (98, 167); each Case line
        // is a boundary that loads it (88) before its tests, and a Case that does not match drops
        // it (49), so no match leaves nothing behind. The body ends at a plain boundary before the
        // jump to the end.
        BytesCase{"SelectWithoutElseDropsTheSelector", "Select Case 1\nCase 2\nEnd Select\n",
                  "1A 02 00 62 ?? ?? 00 86 A7 02 1A 03 00 58 ?? ?? 00 32 8E 02 B2 38 05 00 31 1B 3A 01 00 31 1D"},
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
        BytesCase{"ErrorTrapGoTo", "On Error GoTo Handler\nHandler:\n", "1A 02 00 0B 00 00 00 00 09 3A 00 00 1D"},
        // A second statement on a procedure's line gets the plain marker 27.
        BytesCase{"TwoStatementsOnOneLine", "Dim a As Long\na = 1: a = 2\n",
                  "1A 03 00 62 03 00 00 89 A7 03 1B 62 03 00 00 8F 02 03 A7 03 1D"},
        // A procedure without statements still ends with 29.
        BytesCase{"EmptyProcedure", "", "1D"},
        // Two jumps before their label is placed are both patched to it (6 and 0); a jump after it
        // gets the backward displacement at once (-6).
        BytesCase{"LabelUsedTwiceBeforeItIsPlaced", "GoTo L\nGoTo L\nL:\n", "1A 02 00 3A 06 00 1A 03 00 3A 00 00 1D"},
        BytesCase{"LabelPlacedBeforeItsJump", "L:\nGoTo L\n", "1A 03 00 3A FA FF 1D"},
        // If: condition, 56 past the clause, a boundary and 58 to the end after each clause that is
        // followed by another; the ElseIf marker before its condition; End If's marker before the
        // end, where the end chain lands.
        BytesCase{"IfElseIfElse", "Dim v\nIf v Then\nElseIf v Then\nElse\nEnd If\n",
                  "1A 03 00 4A ?? ?? 38 04 00 1B 3A 10 00 1A 04 00 4A ?? ?? 38 04 00 1B 3A 03 00 1A 06 00 1D"},
        // Tests of one Case: 57 to the body between them, 56 to the next Case after the last. A
        // range test is >= low, 51, <= high, 196; Is takes its own operator; Case Else loads no
        // selector.
        BytesCase{"SelectTestsChainToTheBody", "Select Case 1\nCase 2, 3\nEnd Select\n",
                  "1A 02 00 62 ?? ?? 00 86 A7 02 1A 03 00 58 ?? ?? 00 32 8E 02 B2 39 07 00 32 8E 03 B2 38 05 00 31 1B "
                  "3A 01 00 31 1D"},
        BytesCase{"SelectRangeAndIs", "Select Case 1\nCase 2 To 3, Is > 4\nCase Else\nEnd Select\n",
                  "1A 02 00 62 ?? ?? 00 86 A7 02 1A 03 00 58 ?? ?? 00 32 8E 02 B3 33 8E 03 B1 C4 39 07 00 32 8E 04 B4 "
                  "38 05 00 31 1B 3A 01 00 31 1D"},
        // Exit For inside a ForAll inside a For leaves the For: 58 to after its 54.
        BytesCase{"ExitForThroughAForAll", "Dim i\nFor i = 1 To 2\nForAll x In i\nExit For\nEnd ForAll\nNext\n",
                  "1A 03 00 5E ?? ?? 86 8E 02 86 5E ?? ?? 34 22 00 1A 04 00 4A ?? ?? 35 ?? ?? 0E 00 1A 05 00 3A 11 00 "
                  "1A 06 00 37 ?? ?? F2 FF 1A 07 00 5E ?? ?? 36 DE FF 1D"},
        // Set of the null object: 129 before 166.
        BytesCase{"SetNothing", "Dim v\nSet v = Nothing\n", "1A 03 00 5E ?? ?? 81 A6 1D"},
        // Resume 14, Resume Next 13, Resume label 15 with the label's displacement.
        BytesCase{"ResumeForms", "On Error GoTo H\nH:\nResume\nResume Next\nResume H\n",
                  "1A 02 00 0B 00 00 00 00 09 3A 00 00 1A 04 00 0E 1A 05 00 0D 1A 06 00 0F F2 FF 1D"},
        // On Error Resume Next: 12 number slot; On Error GoTo 0: 10 number.
        BytesCase{"TrapForms", "On Error Resume Next\nOn Error GoTo 0\n",
                  "1A 02 00 0C 00 00 00 00 1A 03 00 0A 00 00 1D"},
        // Error n: 18; Error n, text: 17. End: 0; End n: 4. Err = n: 19.
        BytesCase{"ErrorForms", "Error 5\nError 5, \"t\"\n", "1A 02 00 8E 05 12 1A 03 00 8E 05 7D 24 00 11 1D"},
        BytesCase{"EndForms", "End\nEnd 3\n", "1A 02 00 00 1A 03 00 8E 03 04 1D"},
        BytesCase{"ErrAssignment", "Err = 3\n", "1A 02 00 8E 03 13 1D"},
        // With: the hidden variable, the object, 166; after the body the hidden variable, 129, 166.
        BytesCase{"WithBlock", "Dim o\nWith o\nEnd With\n", "1A 03 00 5E ?? ?? 4A ?? ?? A6 5E ?? ?? 81 A6 1D"},
        // GoSub 60 and Return 62; On n GoTo: the index, 59, a count byte and one operand a label.
        BytesCase{"GoSubReturn", "GoSub L\nL:\nReturn\n", "1A 02 00 3C 00 00 1A 04 00 3E 1D"},
        BytesCase{"ComputedJump", "On 1 GoTo A, B\nA:\nB:\n", "1A 02 00 86 3B 02 02 00 00 00 1D"},
        // Do While: 27 at the top, 56 out, Loop's marker, 58 back to the 27. Do Until exits with 57;
        // Loop While jumps back with 57.
        BytesCase{"DoWhile", "Dim x\nDo While x\nLoop\n", "1A 03 00 1B 4A ?? ?? 38 06 00 1A 04 00 3A F3 FF 1D"},
        BytesCase{"DoUntilLoopWhile", "Dim x\nDo Until x\nLoop\nDo\nx = 1\nLoop While x\n",
                  "1A 03 00 1B 4A ?? ?? 39 06 00 1A 04 00 3A F3 FF 1B 1B 1A 06 00 5E ?? ?? 86 A5 1A 07 00 4A ?? ?? 39 "
                  "EE FF 1D"},
        // Erase: the item and 119; Delete: the variable and 209. Stop: 24.
        BytesCase{"EraseDelete", "Dim a(), o\nErase a\nDelete o\n", "1A 03 00 5E ?? ?? 77 1A 04 00 5E ?? ?? D1 1D"},
        BytesCase{"Stop", "Stop\n", "1A 02 00 18 1D"}),
    [](const ::testing::TestParamInfo<BytesCase>& info) { return info.param.name; });

// Whole modules whose code of interest is not only Main's: the top-level code (from 0) or the
// code of the named procedure.
struct ModuleBytesCase {
    const char* name;
    const char* source;
    const char* procedure;  // empty: the top-level code
    const char* pattern;
};

class ModuleCode : public CodegenTest, public ::testing::WithParamInterface<ModuleBytesCase> {};

TEST_P(ModuleCode, IsTheExpectedSequence) {
    ASSERT_EQ(compile(GetParam().source), status::ok) << diagnosticsText();
    std::string code;
    if (*GetParam().procedure) {
        code = hex(codeOf(GetParam().procedure));
    } else {
        uint16_t end = 0;
        while (end < program->codeSize && program->codeArea[end] != opEndProcedure) ++end;
        code = hex(std::vector<uint8_t>(program->codeArea, program->codeArea + end + 1));
    }
    EXPECT_TRUE(matches(code, GetParam().pattern)) << code << "\nexpected\n" << GetParam().pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Modules, ModuleCode,
    ::testing::Values(
        // At module level every statement carries its line, also the second one on a line.
        ModuleBytesCase{"ModuleLevelStatementsAllNumbered", "Dim a\na = 1: a = 2\n", "",
                        "1A 02 00 5B ?? ?? 86 A5 1A 02 00 5B ?? ?? 8E 02 A5 1D"},
        // With the lower-bound option a plain ReDim bound's default lower bound is 134.
        ModuleBytesCase{"RedimDefaultLowerBoundOne", "Option Base 1\nDim a()\nSub Main\nReDim a(4)\nEnd Sub\n", "Main",
                        "1A 04 00 86 8E 04 5B ?? ?? 73 01 FF 1D"},
        // Exit Function is 28 wherever it stands, also inside a loop; the loop's own exit chain
        // stays empty.
        ModuleBytesCase{"ExitFunctionInsideALoop", "Function F\nDo\nExit Function\nLoop\nEnd Function\n", "F",
                        "1B 1B 1A 03 00 1C 1A 04 00 3A F5 FF 1D"},
        // A typed parameter refers to whatever its caller passed: the generic assignment 165,
        // never the raw store 167.
        ModuleBytesCase{"AssignmentToATypedParameterIsGeneric", "Sub P(x As Long)\nx = 1\nEnd Sub\n", "P",
                        "1A 02 00 61 03 ?? ?? 89 A5 1D"},
        // A function called as a statement drops its result (49); a sub leaves nothing.
        ModuleBytesCase{"CalledFunctionResultIsDropped",
                        "Function F\nEnd Function\nSub S\nEnd Sub\nSub Main\nF\nS\nEnd Sub\n", "Main",
                        "1A 06 00 29 ?? ?? 25 31 1A 07 00 29 ?? ?? 25 1D"}),
    [](const ::testing::TestParamInfo<ModuleBytesCase>& info) { return info.param.name; });

TEST_F(CodegenTest, CaseValuesTakeTheSelectorsTypeWithoutAConversion) {
    // A number for a text selector is a mismatch, as in an assignment; a number for a number
    // selector takes its type, an untyped selector takes anything.
    EXPECT_EQ(runProgram("Sub Main\n  Dim s As String\n  Select Case s\n  Case 5\n  End Select\nEnd Sub\n"),
              "compile:\nD30D@4\n");
    EXPECT_EQ(runProgram("Sub Main\n  Dim i As Integer, v\n  Select Case i\n  Case 0.4\n    Print \"i\"\n  End Select\n"
                         "  Select Case v\n  Case \"\", 5\n    Print \"v\"\n  End Select\nEnd Sub\n"),
              "i\nv\n");
}

TEST_F(CodegenTest, ConstantExpressionsAreEvaluatedWhileCompiling) {
    EXPECT_EQ(
        runProgram("Const A = 2 * 3 + 1\nConst B = -A \\ 2\nConst T = \"x\" & A\nSub Main\n  Print A; B; T\nEnd Sub\n"),
        " 7 -3 x7\n");
    // The evaluation's code and records are taken back: Main starts right after the top level.
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->codeArea[0], opEndProcedure);
    EXPECT_EQ(recordWord(program, recordOf("Main"), ProcedureCodePosition), 1);
}

TEST_F(CodegenTest, TheSameFoldedTextHasTheSameOffset) {
    ASSERT_EQ(compile("Sub Main\n  Dim a, b\n  a = \"p\" & \"q\"\n  b = \"pq\"\nEnd Sub\n"), status::ok)
        << diagnosticsText();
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
    EXPECT_EQ(
        compile("Type T\n  x As Long\nEnd Type\nSub Second\n  GoTo Missing\nEnd Sub\n", compile_option::intoExisting),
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
