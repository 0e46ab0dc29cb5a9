// Each diagnostic of the semantic actions and generators, raised by a source that should raise
// it, at the line where it belongs; and the seams towards later parts, which refuse at compile
// time or stop the run with their documented error instead of a wrong result.
#include "codegen_fixture.h"

namespace vkscript::testing {
namespace {

struct DiagnosticCase {
  const char* name;
  const char* source;
  const char* expected;  // runProgram's answer
};

class GeneratedDiagnostics : public CodegenTest, public ::testing::WithParamInterface<DiagnosticCase> {};

TEST_P(GeneratedDiagnostics, AreReportedAtTheirLine) {
  EXPECT_EQ(runProgram(GetParam().source), GetParam().expected) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GeneratedDiagnostics,
    ::testing::Values(
        DiagnosticCase{"UndeclaredUnderOptionDeclare", "Option Declare\nSub Main\n  x = 1\nEnd Sub\n",
                       "compile:\nD01A@3\n"},
        DiagnosticCase{"OptionDeclareAfterImplicitDeclaration", "x = 1\nOption Declare\n", "compile:\nD0A5@2\n"},
        DiagnosticCase{"OptionGivenTwice", "Option Declare\nOption Explicit\n", "compile:\nD017@2\n"},
        DiagnosticCase{"OptionPublicAfterADeclaration", "Dim a\nOption Public\n", "compile:\nD09C@2\n"},
        DiagnosticCase{"EraseOfAScalar", "Sub Main\n  Dim n As Long\n  Erase n\nEnd Sub\n", "compile:\nD05E@3\n"},
        DiagnosticCase{"OptionBaseTwo", "Option Base 2\n", "compile:\nD019@1\n"},
        DiagnosticCase{"ExitOutsideItsBlock", "Sub Main\n  Exit For\nEnd Sub\n", "compile:\nD03F@2\n"},
        DiagnosticCase{"ExitForInsideDoOnly", "Sub Main\n  Do\n    Exit For\n  Loop\nEnd Sub\n",
                       "compile:\nD03F@3\n"},
        DiagnosticCase{"LabelNeverPlacedAtItsFirstUse", "Sub Main\n  x = 1\n  GoTo Nowhere\n  GoTo Nowhere\nEnd Sub\n",
                       "compile:\nD033@3\n"},
        DiagnosticCase{"LabelPlacedTwice", "Sub Main\nHere:\n  x = 1\nHere:\nEnd Sub\n", "compile:\nD031@4\n"},
        DiagnosticCase{"LabelAtModuleLevel", "Here:\nx = 1\n", "compile:\nD043@1\n"},
        DiagnosticCase{"ErrorTrapAtModuleLevel", "On Error Resume Next\n", "compile:\nD03B@1\n"},
        DiagnosticCase{"TooManyArguments", "Sub S(a)\nEnd Sub\nSub Main\n  S 1, 2\nEnd Sub\n", "compile:\nD02D@4\n"},
        DiagnosticCase{"ArgumentMissing", "Function F(a, b)\nEnd Function\nSub Main\n  x = F(1)\nEnd Sub\n",
                       "compile:\nD0D5@4\n"},
        DiagnosticCase{"ArgumentsToAProcedureWithoutParameters", "Sub S\nEnd Sub\nSub Main\n  Call S(1)\nEnd Sub\n",
                       "compile:\nD08F@4\n"},
        DiagnosticCase{"SubUsedAsAValue", "Sub S\nEnd Sub\nSub Main\n  x = S\nEnd Sub\n", "compile:\nD056@4\n"},
        DiagnosticCase{"AssignmentToAConstant", "Const C = 1\nSub Main\n  C = 2\nEnd Sub\n", "compile:\nD036@3\n"},
        DiagnosticCase{"DeclaredTwice", "Sub Main\n  Dim a As Long\n  Dim a As Integer\nEnd Sub\n",
                       "compile:\nD0B1@3\n"},
        DiagnosticCase{"ConstantFromAVariable", "Dim v\nConst C = v + 1\n", "compile:\nD015@2\n"},
        DiagnosticCase{"ConstantRaisingWhileEvaluated", "Const C = 1 / 0\n", "compile:\nD06C@1\n"},
        DiagnosticCase{"FoldingRaises", "Sub Main\n  x = 1\n  x = 5 \\ 0\nEnd Sub\n", "compile:\nD06C@3\n"},
        DiagnosticCase{"ConversionWithTwoArguments", "Sub Main\n  x = CInt(1, 2)\nEnd Sub\n", "compile:\nD02A@2\n"},
        DiagnosticCase{"ThirtyTwoParameters",
                       "Sub S(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, "
                       "a20, a21, a22, a23, a24, a25, a26, a27, a28, a29, a30, a31, a32)\nEnd Sub\n",
                       "compile:\nD057@1\n"},
        DiagnosticCase{"SuffixOfAnotherType", "Sub Main\n  x$ = \"a\"\n  x% = 1\nEnd Sub\n", "compile:\nD009@3\n"},
        DiagnosticCase{"SuffixOnATypedFunction", "Function F() As Long\nEnd Function\nSub Main\n  y = F$()\nEnd Sub\n",
                       "compile:\nD009@4\n"},
        DiagnosticCase{"UnknownTypeName", "Dim a As Widget\n", "compile:\nD00A@1\n"},
        DiagnosticCase{"SuffixAndAsClause", "Dim a% As Long\n", "compile:\nD008@1\n"},
        DiagnosticCase{"CallOfAnUndeclaredName", "Sub Main\n  x = Nothing2(1)\nEnd Sub\n", "compile:\nD024@2\n"},
        DiagnosticCase{"IntegerLiteralTooLarge", "x = 40000%\n", "compile:\nD010@1\n"},
        DiagnosticCase{"NextNamesAnotherVariable", "Sub Main\n  For i = 1 To 2\n  Next j\nEnd Sub\n", "compile:\nD035@3\n"},
        DiagnosticCase{"TextLoopVariable", "Sub Main\n  Dim s As String\n  For s = 1 To 2\n  Next\nEnd Sub\n",
                       "compile:\nD02C@3\n"},
        DiagnosticCase{"EventsComeLater", "Class Shape\nEnd Class\nEvent Ready(n)\n", "compile:\nD0DF@3\n"},
        DiagnosticCase{"UseNeedsTheLinker", "Use \"Other\"\n", "compile:\nD0E1@1\n"},
        DiagnosticCase{"RedimOfAFixedArray", "Sub Main\n  Dim a(5) As Long\n  ReDim a(9)\nEnd Sub\n",
                       "compile:\nD059@3\n"},
        DiagnosticCase{"RedimOfAScalar", "Sub Main\n  Dim c As Long\n  ReDim c(2)\nEnd Sub\n", "compile:\nD059@3\n"},
        DiagnosticCase{"RedimWithAnotherType", "Sub Main\n  Dim a() As Long\n  ReDim a(2) As String\nEnd Sub\n",
                       "compile:\nD02C@3\n"},
        DiagnosticCase{"FixedTextResult", "Type P\n  x As Long\nEnd Type\nFunction Make() As String * 4\nEnd Function\n",
                       "compile:\nD054@4\n"},
        // A type's own diagnostics stand at the line the tree gives it: its first member or its end.
        DiagnosticCase{"TypeWithoutMembers", "Type Empty2\nEnd Type\n", "compile:\nD06B@2\n"},
        DiagnosticCase{"TypeInsideItself", "Type T\n  inner As T\nEnd Type\n", "compile:\nD077@2\nD06B@2\n"},
        DiagnosticCase{"NoSuchMember", "Type P\n  x As Long\nEnd Type\nSub Main\n  Dim p As P\n  p.y = 1\nEnd Sub\n",
                       "compile:\nD029@6\n"},
        DiagnosticCase{"SeventeenWithLevels",
                       "Sub Main\nWith a\nWith a\nWith a\nWith a\nWith a\nWith a\nWith a\nWith a\nWith a\nWith a\n"
                       "With a\nWith a\nWith a\nWith a\nWith a\nWith a\nWith a\nEnd With\nEnd With\nEnd With\n"
                       "End With\nEnd With\nEnd With\nEnd With\nEnd With\nEnd With\nEnd With\nEnd With\nEnd With\n"
                       "End With\nEnd With\nEnd With\nEnd With\nEnd With\nEnd Sub\n",
                       "compile:\nD0CD@18\n"}),
    [](const ::testing::TestParamInfo<DiagnosticCase>& info) { return info.param.name; });

// Parts of the language that arrive with later work stop the run at the statement that needs
// them, with internal error 51, instead of going on with a wrong value.
INSTANTIATE_TEST_SUITE_P(
    Seams, GeneratedDiagnostics,
    ::testing::Values(
        DiagnosticCase{"BuiltinFunction", "Sub Main\n  Print \"a\"\n  Print Chr$(65)\nEnd Sub\n",
                       "a\nerror 51 at line 3\n"},
        DiagnosticCase{"LibraryBuiltinByName", "Sub Main\n  Print Sqr(4)\nEnd Sub\n", "error 51 at line 2\n"},
        DiagnosticCase{"ForAllOverAList",
                       "Sub Main\n  Dim d List As Long\n  ForAll v In d\n    s = s + v\n  End ForAll\nEnd Sub\n",
                       "error 51 at line 3\n"},
        DiagnosticCase{"ArrayElement", "Sub Main\n  Dim a(5) As Long\n  a(1) = 2\nEnd Sub\n", "error 51 at line 3\n"},
        DiagnosticCase{"MemberOfAnObject", "Sub Main\n  Dim o\n  x = o.Size\nEnd Sub\n", "error 51 at line 3\n"},
        DiagnosticCase{"MemberCallStatement", "Sub Main\n  Dim o\n  o.Show 1, 2\nEnd Sub\n", "error 51 at line 3\n"},
        DiagnosticCase{"MemberAssignment", "Sub Main\n  Dim o\n  o.Size = 2\nEnd Sub\n", "error 51 at line 3\n"},
        DiagnosticCase{"WithOnAValueThatIsNoObject", "Sub Main\n  Dim o\n  With o\n    .Size = 1\n  End With\nEnd Sub\n",
                       "error 13 at line 3\n"},
        DiagnosticCase{"Redimension", "Sub Main\n  Dim a() As Long\n  ReDim a(5)\nEnd Sub\n", "error 51 at line 3\n"},
        DiagnosticCase{"EraseOfAnArray", "Sub Main\n  Dim a() As Long\n  Erase a\nEnd Sub\n", "error 51 at line 3\n"},
        DiagnosticCase{"FileStatement", "Sub Main\n  Close\nEnd Sub\n", "error 51 at line 2\n"}),
    [](const ::testing::TestParamInfo<DiagnosticCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vkscript::testing
