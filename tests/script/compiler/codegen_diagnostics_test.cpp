// Each diagnostic of the semantic actions and generators, raised by a source that should raise
// it, at the line where it belongs; and the seams towards later parts, which refuse at compile
// time or stop the run with their documented error instead of a wrong result.
#include "codegen_fixture.h"

namespace vkscript::testing {
namespace {

// Feeds small scripts to the compiler and checks the exact diagnostics, run-time error or printed
// text that comes back. Most checks are rows of a table: one parameterized test passes a row's
// source to runProgram and compares the whole answer, and two instantiations, Cases and Seams,
// share that test. The separate tests after the first table cover what a single source cannot
// show, such as compile options, a second compile into the same module and the output of immediate
// modules. Small builder functions generate the scripts that sit exactly at a limit or one past
// it.
struct DiagnosticCase {
    // Becomes the last part of the test's name through the lambda at the end of each table.
    // GoogleTest accepts letters, digits and underscores there and wants the names of one
    // instantiation to be unique, so a row copied from another needs a new name.
    const char* name;
    const char* source;
    const char* expected;  // runProgram's answer
};

// GoogleTest builds a new fixture object for each row, so members of the fixture filled by one
// script do not reach the next, and rows can be added or reordered freely.
class GeneratedDiagnostics : public CodegenTest, public ::testing::WithParamInterface<DiagnosticCase> {};

// Despite its name this test also covers rows that compile: some check a run-time error and its
// line, others the printed result.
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
        // An undeclared name becomes a Variant, which holds no array to erase.
        // Arrays, Lists and ForAll run.
        DiagnosticCase{
            "ForAllOverAList",
            "Sub Main\n  Dim d List As Long\n  d(\"a\") = 2\n  d(\"b\") = 3\n  ForAll v In d\n    s = s + v\n"
            "  End ForAll\n  Print s\nEnd Sub\n",
            " 5 \n"},
        DiagnosticCase{"FixedArrayElementOfTwoDimensions",
                       "Sub Main\n  Dim a(2, 3) As Long\n  a(1, 2) = 7\n  x = a(1, 2)\n  Print x; a(2, 1)\nEnd Sub\n",
                       " 7  0 \n"},
        DiagnosticCase{"ArrayElement", "Sub Main\n  Dim a(5) As Long\n  a(1) = 2\n  Print a(1)\nEnd Sub\n", " 2 \n"},
        DiagnosticCase{"Redimension", "Sub Main\n  Dim a() As Long\n  ReDim a(5)\n  a(5) = 1\n  Print a(5)\nEnd Sub\n",
                       " 1 \n"},
        DiagnosticCase{"ForAllOverAnEmptyVariant", "Sub Main\n  ForAll v In d\n    Erase v\n  End ForAll\nEnd Sub\n",
                       "error 13 at line 2\n"},
        DiagnosticCase{"EraseOfAnArray", "Sub Main\n  Dim a() As Long\n  ReDim a(2)\n  Erase a\n  a(1) = 1\nEnd Sub\n",
                       "error 9 at line 5\n"},
        DiagnosticCase{"EraseOfAnUndeclaredName", "Sub Main\n  Erase u\nEnd Sub\n", "error 13 at line 2\n"},
        DiagnosticCase{"EraseOfAConstant", "Const C = 1\nSub Main\n  Erase C\nEnd Sub\n", "compile:\nD05E@3\n"},
        DiagnosticCase{"EraseOfAnAliasAfterItsLoop", "Sub Main\n  ForAll v In d\n  End ForAll\n  Erase v\nEnd Sub\n",
                       "compile:\nD073@4\n"},
        DiagnosticCase{"EraseOfAnUndeclaredNameUnderOptionDeclare", "Option Declare\nSub Main\n  Erase u\nEnd Sub\n",
                       "compile:\nD01A@3\n"},
        DiagnosticCase{"EraseOfAScalar", "Sub Main\n  Dim n As Long\n  Erase n\nEnd Sub\n", "compile:\nD05E@3\n"},
        // Inside a function only its own name calls it again; a parameter is no procedure.
        DiagnosticCase{"AParameterAsACallStatement",
                       "Function F(n As Integer) As Integer\n  Call n\nEnd Function\nSub Main\nEnd Sub\n",
                       "compile:\nD024@2\n"},
        DiagnosticCase{"OptionBaseTwo", "Option Base 2\n", "compile:\nD019@1\n"},
        DiagnosticCase{"OptionBaseAfterAnArray", "Dim a(3)\nOption Base 1\n", "compile:\nD06D@2\n"},
        DiagnosticCase{"OptionBaseTwice", "Option Base 0\nOption Base 1\n", "compile:\nD017@2\n"},
        DiagnosticCase{"TwoComparisonOptions", "Option Compare Text\nOption Compare Binary\n", "compile:\nD017@2\n"},
        DiagnosticCase{"ExitOutsideItsBlock", "Sub Main\n  Exit For\nEnd Sub\n", "compile:\nD03F@2\n"},
        DiagnosticCase{"ExitFunctionInsideASub", "Sub Main\n  Exit Function\nEnd Sub\n", "compile:\nD03F@2\n"},
        DiagnosticCase{"ExitSubInsideAFunction", "Function F()\n  Exit Sub\nEnd Function\n", "compile:\nD03F@2\n"},
        DiagnosticCase{"ExitSubAtModuleLevel", "Exit Sub\n", "compile:\nD03F@1\n"},
        DiagnosticCase{"ExitForInsideDoOnly", "Sub Main\n  Do\n    Exit For\n  Loop\nEnd Sub\n", "compile:\nD03F@3\n"},
        DiagnosticCase{"LabelNeverPlacedAtItsFirstUse", "Sub Main\n  x = 1\n  GoTo Nowhere\n  GoTo Nowhere\nEnd Sub\n",
                       "compile:\nD033@3\n"},
        DiagnosticCase{"LabelPlacedTwice", "Sub Main\nHere:\n  x = 1\nHere:\nEnd Sub\n", "compile:\nD031@4\n"},
        DiagnosticCase{"LabelAtModuleLevel", "Here:\nx = 1\n", "compile:\nD043@1\n"},
        DiagnosticCase{"ErrorNumberGoToANumberOtherThanZero", "Sub Main\n  On Error 11 GoTo 1\nEnd Sub\n",
                       "compile:\nD03C@2\n"},
        DiagnosticCase{"ErrorTrapAtModuleLevel", "On Error Resume Next\n", "compile:\nD03B@1\n"},
        DiagnosticCase{"TooManyArguments", "Sub S(a)\nEnd Sub\nSub Main\n  S 1, 2\nEnd Sub\n", "compile:\nD02D@4\n"},
        DiagnosticCase{"ArgumentMissing", "Function F(a, b)\nEnd Function\nSub Main\n  x = F(1)\nEnd Sub\n",
                       "compile:\nD0D5@4\n"},
        DiagnosticCase{"ArgumentsToAProcedureWithoutParameters", "Sub S\nEnd Sub\nSub Main\n  Call S(1)\nEnd Sub\n",
                       "compile:\nD08F@4\n"},
        DiagnosticCase{"SubUsedAsAValue", "Sub S\nEnd Sub\nSub Main\n  x = S\nEnd Sub\n", "compile:\nD023@4\n"},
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
        DiagnosticCase{"UndeclaredNameWithArguments", "Sub Main\n  x = Nothing2(1)\nEnd Sub\n", "compile:\nD01B@2\n"},
        DiagnosticCase{"UndeclaredNameWithArgumentsUnderOptionDeclare",
                       "Option Declare\nSub Main\n  x = Nothing2(1)\nEnd Sub\n", "compile:\nD01A@3\n"},
        DiagnosticCase{"CallOfAnUndeclaredName", "Sub Main\n  Call Nothing2(1)\nEnd Sub\n", "compile:\nD024@2\n"},
        DiagnosticCase{"IntegerLiteralTooLarge", "x = 40000%\n", "compile:\nD010@1\n"},
        DiagnosticCase{"NextNamesAnotherVariable", "Sub Main\n  For i = 1 To 2\n  Next j\nEnd Sub\n",
                       "compile:\nD035@3\n"},
        DiagnosticCase{"TextLoopVariable", "Sub Main\n  Dim s As String\n  For s = 1 To 2\n  Next\nEnd Sub\n",
                       "compile:\nD02C@3\n"},
        DiagnosticCase{"EventsComeLater", "Class Shape\nEnd Class\nEvent Ready(n)\n", "compile:\nD0DF@3\n"},
        DiagnosticCase{"UseOfAModuleThatCannotBeHad", "Use \"Missing\"\n", "compile:\nD0E1@1\n"},
        DiagnosticCase{"RedimOfAFixedArray", "Sub Main\n  Dim a(5) As Long\n  ReDim a(9)\nEnd Sub\n",
                       "compile:\nD059@3\n"},
        DiagnosticCase{"RedimOfAScalar", "Sub Main\n  Dim c As Long\n  ReDim c(2)\nEnd Sub\n", "compile:\nD059@3\n"},
        DiagnosticCase{"RedimWithAnotherType", "Sub Main\n  Dim a() As Long\n  ReDim a(2) As String\nEnd Sub\n",
                       "compile:\nD02C@3\n"},
        DiagnosticCase{"FixedTextResult",
                       "Type P\n  x As Long\nEnd Type\nFunction Make() As String * 4\nEnd Function\n",
                       "compile:\nD054@4\n"},
        // A type's own diagnostics stand at the line the tree gives it: its first member or its end.
        DiagnosticCase{"TypeWithoutMembers", "Type Empty2\nEnd Type\n", "compile:\nD06B@2\n"},
        DiagnosticCase{"TypeInsideItself", "Type T\n  inner As T\nEnd Type\n", "compile:\nD077@2\n"},
        DiagnosticCase{"NoSuchMember", "Type P\n  x As Long\nEnd Type\nSub Main\n  Dim p As P\n  p.y = 1\nEnd Sub\n",
                       "compile:\nD029@6\n"},
        DiagnosticCase{"NoSuchMemberEndsTheCompile",
                       "Type P\n  x As Long\nEnd Type\nSub Main\n  Dim p As P\n  p.y = 1\n  Exit For\nEnd Sub\n",
                       "compile:\nD029@6\n"},
        DiagnosticCase{"MemberWithAnotherSuffix",
                       "Type P\n  x As Long\nEnd Type\nSub Main\n  Dim p As P\n  p.x% = 1\nEnd Sub\n",
                       "compile:\nD009@6\n"},
        DiagnosticCase{"MemberReadWithAnotherSuffix",
                       "Type P\n  x As Long\nEnd Type\nSub Main\n  Dim p As P\n  y = p.x$\nEnd Sub\n",
                       "compile:\nD009@6\n"},
        DiagnosticCase{"TypeNameWithASuffix", "Type P\n  x As Long\nEnd Type\nDim a As P%\n", "compile:\nD007@4\n"},
        DiagnosticCase{"SeventeenWithLevels",
                       "Sub Main\nWith a\nWith a\nWith a\nWith a\nWith a\nWith a\nWith a\nWith a\nWith a\nWith a\n"
                       "With a\nWith a\nWith a\nWith a\nWith a\nWith a\nWith a\nEnd With\nEnd With\nEnd With\n"
                       "End With\nEnd With\nEnd With\nEnd With\nEnd With\nEnd With\nEnd With\nEnd With\nEnd With\n"
                       "End With\nEnd With\nEnd With\nEnd With\nEnd With\nEnd Sub\n",
                       "compile:\nD0CD@18\n"},
        // Loop counters, bounds and Next.
        DiagnosticCase{"CounterOfARunningLoop",
                       "Sub Main\n  For i = 1 To 2\n    For i = 1 To 3\n    Next\n  Next\nEnd Sub\n",
                       "compile:\nD034@3\n"},
        DiagnosticCase{"ArrayAsCounter", "Sub Main\n  Dim a(5)\n  For a = 1 To 2\n  Next\nEnd Sub\n",
                       "compile:\nD0B2@3\n"},
        DiagnosticCase{"ConstantAsCounter", "Const C = 1\nSub Main\n  For C = 1 To 2\n  Next\nEnd Sub\n",
                       "compile:\nD0B2@3\n"},
        DiagnosticCase{"RecordAsLoopBound",
                       "Type P\n  x As Long\nEnd Type\nSub Main\n  Dim p As P\n  For i = 1 To p\n  Next\nEnd Sub\n",
                       "compile:\nD30D@6\n"},
        DiagnosticCase{"ArrayAsLoopStep", "Sub Main\n  Dim a(2)\n  For i = 1 To 2 Step a\n  Next\nEnd Sub\n",
                       "compile:\nD30D@3\n"},
        DiagnosticCase{"NextWithAnotherSuffix", "Sub Main\n  Dim i As Integer\n  For i = 1 To 2\n  Next i&\nEnd Sub\n",
                       "compile:\nD009@4\n"},
        // ForAll alias variables.
        DiagnosticCase{"ForAllOverAScalar", "Sub Main\n  Dim n As Long\n  ForAll v In n\n  End ForAll\nEnd Sub\n",
                       "compile:\nD058@3\n"},
        DiagnosticCase{"ForAllOverAPlainVariable", "Sub Main\n  x = 1\n  ForAll x In d\n  End ForAll\nEnd Sub\n",
                       "compile:\nD0A4@3\n"},
        DiagnosticCase{"AliasBoundByTheEnclosingLoop",
                       "Sub Main\n  ForAll v In d\n    ForAll v In e\n    End ForAll\n  End ForAll\nEnd Sub\n",
                       "compile:\nD099@3\n"},
        DiagnosticCase{"AliasUsedAfterItsLoop", "Sub Main\n  ForAll v In d\n  End ForAll\n  x = v\nEnd Sub\n",
                       "compile:\nD073@4\n"},
        DiagnosticCase{"AliasAssignedAfterItsLoop", "Sub Main\n  ForAll v In d\n  End ForAll\n  v = 1\nEnd Sub\n",
                       "compile:\nD073@4\n"},
        DiagnosticCase{"AliasWithASuffix", "Sub Main\n  ForAll v% In d\n  End ForAll\nEnd Sub\n", "compile:\nD071@2\n"},
        DiagnosticCase{"AliasUsedWithASuffix",
                       "Sub Main\n  Dim a(2) As Long\n  ForAll v In a\n    x = v&\n  End ForAll\nEnd Sub\n",
                       "compile:\nD071@4\n"},
        DiagnosticCase{"AliasOverElementsOfAnotherType",
                       "Sub Main\n  Dim a(2) As Long\n  Dim b(2) As String\n  ForAll v In a\n  End ForAll\n"
                       "  ForAll v In b\n  End ForAll\nEnd Sub\n",
                       "compile:\nD072@6\n"},
        // Error traps.
        DiagnosticCase{"ResumeAtANumberOtherThanZero", "Sub Main\n  Print 1\n  Resume 5\nEnd Sub\n",
                       "compile:\nD051@3\n"},
        DiagnosticCase{"ErrorTrapGoingToANumber", "Sub Main\n  On Error GoTo 5\nEnd Sub\n", "compile:\nD03C@2\n"},
        DiagnosticCase{"ErrorNumberThatIsNoInteger", "Sub Main\n  On Error 1.5 GoTo L\nL:\nEnd Sub\n",
                       "compile:\nD041@2\n"},
        DiagnosticCase{"ErrorNumberFromALongConstant", "Const C = 5&\nSub Main\n  On Error C GoTo L\nL:\nEnd Sub\n",
                       "compile:\nD040@3\n"},
        // Statements refused at module level or inside procedures.
        DiagnosticCase{"GoToAtModuleLevel", "GoTo Here\n", "compile:\nD03B@1\n"},
        DiagnosticCase{"ReturnAtModuleLevel", "x = 1\nReturn\n", "compile:\nD03B@2\n"},
        DiagnosticCase{"ResumeAtModuleLevel", "Resume Next\n", "compile:\nD03B@1\n"},
        DiagnosticCase{"ComputedJumpAtModuleLevel", "On x GoTo A, B\n", "compile:\nD03B@1\n"},
        DiagnosticCase{"LoopAtModuleLevel", "x = 1\nFor i = 1 To 2\nNext\n", "compile:\nD09D@2\n"},
        DiagnosticCase{"InlineIfAtModuleLevel", "If 1 Then x = 2\n", "compile:\nD09D@1\n"},
        DiagnosticCase{"OptionInsideAProcedure", "Sub Main\n  Option Declare\nEnd Sub\n", "compile:\nD08A@2\n"},
        // A procedure inside another is refused at its own line, whether or not the outer one is closed.
        DiagnosticCase{"SubInsideAClosedSub", "Sub A\n  Print 1\n  Sub B\n  End Sub\nEnd Sub\n", "compile:\nD08A@3\n"},
        DiagnosticCase{"SubInsideAnUnclosedSub", "Sub A\n  Print 1\nSub B\n  Print 2\nEnd Sub\n",
                       "compile:\nD08A@3\nD078@6\n"},
        DiagnosticCase{"FunctionAndPropertyInsideAFunction",
                       "Function F\n  Function G\n  End Function\n  Property Get P\n  End Property\nEnd Function\n",
                       "compile:\nD08A@2\nD08A@4\n"},
        DiagnosticCase{"UseInsideAProcedure", "Sub Main\n  Use \"Other\"\nEnd Sub\n", "compile:\nD08A@2\n"},
        DiagnosticCase{"UseAfterADeclaration", "Dim a\nUse \"Other\"\n", "compile:\nD0A2@2\n"},
        // Default types by letter.
        DiagnosticCase{"DefaultTypeInsideAProcedure", "Sub Main\n  DefInt A\nEnd Sub\n", "compile:\nD08A@2\n"},
        DiagnosticCase{"DefaultTypeAfterADeclaration", "Dim a\nDefInt A-Z\n", "compile:\nD088@2\n"},
        DiagnosticCase{"DefaultTypeOfAWord", "DefInt AB\n", "compile:\nD00C@1\n"},
        DiagnosticCase{"DefaultTypeAfterAllLetters", "DefInt A-Z\nDefLng B\n", "compile:\nD00D@2\n"},
        DiagnosticCase{"RangeAfterAllLetters", "DefStr A-Z\nDefInt C-F\n", "compile:\nD00D@2\n"},
        DiagnosticCase{"AllLettersAfterARange", "DefInt C-F\nDefStr A-Z\n", "compile:\nD00D@2\n"},
        DiagnosticCase{"DefaultTypeGivenTwice", "DefInt C-F\nDefStr E\n", "compile:\nD00D@2\n"},
        // Labels and jumps.
        DiagnosticCase{"EscapeInALabel", "Sub Main\n  GoTo ~L\n~L:\nEnd Sub\n", "compile:\nD0CE@2\nD0CE@3\n"},
        DiagnosticCase{"LabelWithASuffix", "Sub Main\n  GoTo L%\nL:\nEnd Sub\n", "compile:\nD007@2\n"},
        // Assignments and simple statements.
        DiagnosticCase{"WithOnANumber", "Sub Main\n  With 5\n  End With\nEnd Sub\n", "compile:\nD02C@2\n"},
        DiagnosticCase{"SetOfATypedVariable", "Sub Main\n  Dim n As Long\n  Set n = Nothing\nEnd Sub\n",
                       "compile:\nD075@3\n"},
        DiagnosticCase{"SetToANumber", "Sub Main\n  Set v = 1\nEnd Sub\n", "compile:\nD075@2\n"},
        DiagnosticCase{"SetToARecord", "Type P\n  x As Long\nEnd Type\nSub Main\n  Dim p As P\n  Set v = p\nEnd Sub\n",
                       "compile:\nD075@6\n"},
        DiagnosticCase{"DeleteOfANumber", "Sub Main\n  Dim n As Long\n  Delete n\nEnd Sub\n", "compile:\nD096@3\n"},
        // References, members and call targets.
        DiagnosticCase{"ArrayInItsOwnBounds", "Sub Main\n  Dim a(a)\nEnd Sub\n", "compile:\nD006@2\n"},
        DiagnosticCase{"ArrayInItsOwnUpperBound", "Sub Main\n  Dim a(1 To a)\nEnd Sub\n", "compile:\nD006@2\n"},
        DiagnosticCase{"CallOfAVariable", "Sub Main\n  Dim n As Long\n  Call n\nEnd Sub\n", "compile:\nD024@3\n"},
        DiagnosticCase{"CallOfAVariableWithArguments", "Sub Main\n  Dim n As Long\n  Call n(1)\nEnd Sub\n",
                       "compile:\nD024@3\n"},
        DiagnosticCase{"AssignmentToASub", "Sub S\nEnd Sub\nSub Main\n  Let S = 1\nEnd Sub\n", "compile:\nD022@4\n"},
        DiagnosticCase{"AssignmentToASubWithArguments", "Sub S(a)\nEnd Sub\nSub Main\n  S(1) = 2\nEnd Sub\n",
                       "compile:\nD022@4\n"},
        DiagnosticCase{"SubWithArgumentsUsedAsAValue", "Sub S(a)\nEnd Sub\nSub Main\n  x = S(1)\nEnd Sub\n",
                       "compile:\nD023@4\n"},
        DiagnosticCase{"SubscriptsOnATypedVariableAssigned", "Sub Main\n  Dim n As Long\n  n(1) = 2\nEnd Sub\n",
                       "compile:\nD01B@3\n"},
        DiagnosticCase{"SubCalledWithASuffix", "Sub S\nEnd Sub\nSub Main\n  S$\nEnd Sub\n", "compile:\nD007@4\n"},
        DiagnosticCase{"SubNamedWithASuffixInACall", "Sub S\nEnd Sub\nSub Main\n  Call S%\nEnd Sub\n",
                       "compile:\nD007@4\n"},
        DiagnosticCase{"VariantWithoutSubscript", "Sub Main\n  v = 1\n  y = v()\nEnd Sub\n", "compile:\nD0CC@3\n"},
        DiagnosticCase{"TypedVariableWithArguments", "Sub Main\n  Dim n As Long\n  y = n(1)\nEnd Sub\n",
                       "compile:\nD01B@3\n"},
        DiagnosticCase{"SecondArgumentList", "Function F(a)\nEnd Function\nSub Main\n  y = F(1)(2)\nEnd Sub\n",
                       "compile:\nD0C9@4\n"},
        DiagnosticCase{"SecondArgumentListOfACallStatement", "Sub S(a)\nEnd Sub\nSub Main\n  S(1)(2)\nEnd Sub\n",
                       "compile:\nD0C9@4\n"},
        DiagnosticCase{"WholeArrayAsAnOperand", "Sub Main\n  Dim a(3)\n  y = a + 1\nEnd Sub\n", "compile:\nD091@3\n"},
        DiagnosticCase{"WholeListNegated", "Sub Main\n  Dim l List\n  y = -l\nEnd Sub\n", "compile:\nD091@3\n"},
        DiagnosticCase{"FixedArrayWithAnotherSubscriptCount", "Sub Main\n  Dim a(5)\n  x = a(1, 2)\nEnd Sub\n",
                       "compile:\nD01E@3\n"},
        DiagnosticCase{"FixedArrayElementAssignedWithTooFewSubscripts",
                       "Sub Main\n  Dim a(2, 3) As Long\n  a(1) = 4\nEnd Sub\n", "compile:\nD01E@3\n"},
        DiagnosticCase{"DynamicArrayWithNineSubscripts",
                       "Sub Main\n  Dim a()\n  x = a(1, 1, 1, 1, 1, 1, 1, 1, 1)\nEnd Sub\n", "compile:\nD01D@3\n"},
        DiagnosticCase{"RedimToNineDimensions", "Sub Main\n  Dim a()\n  ReDim a(1, 1, 1, 1, 1, 1, 1, 1, 1)\nEnd Sub\n",
                       "compile:\nD01D@3\n"},
        // An array parameter's dimensions are known only at run time.
        DiagnosticCase{"ArrayParameterWithAnySubscripts", "Sub S(a())\n  x = a(1, 2, 3)\nEnd Sub\nSub Main\nEnd Sub\n",
                       ""},
        DiagnosticCase{"ListWithTwoKeys", "Sub Main\n  Dim l List\n  l(1, 2) = 3\nEnd Sub\n", "compile:\nD01F@3\n"},
        DiagnosticCase{"MemberOfAnArray", "Sub Main\n  Dim a(5)\n  y = a.x\nEnd Sub\n", "compile:\nD091@3\n"},
        DiagnosticCase{"MemberOfAListAssigned", "Sub Main\n  Dim l List\n  l.x = 1\nEnd Sub\n", "compile:\nD091@3\n"},
        DiagnosticCase{"MemberOfANumber", "Sub Main\n  Dim n As Long\n  n.x = 1\nEnd Sub\n", "compile:\nD028@3\n"},
        DiagnosticCase{"MemberOfAConstant", "Const C = 2\nSub Main\n  y = C.x\nEnd Sub\n", "compile:\nD028@3\n"},
        DiagnosticCase{"MemberOfATypedElement", "Sub Main\n  Dim a(5) As Long\n  y = a(1).x\nEnd Sub\n",
                       "compile:\nD028@3\n"},
        DiagnosticCase{"MemberOfATypedResult",
                       "Function F(n) As Integer\nEnd Function\nSub Main\n  F(1).x = 2\nEnd Sub\n",
                       "compile:\nD028@4\n"},
        DiagnosticCase{"MemberOfAnUntypedResultAssigned",
                       "Function F(n)\nEnd Function\nSub Main\n  F(1).x = 2\nEnd Sub\n", "compile:\nD061@4\n"},
        DiagnosticCase{"MemberWithArgumentsAssigned", "Sub Main\n  Dim o\n  o.Item(1) = 5\nEnd Sub\n",
                       "compile:\nD061@3\n"},
        DiagnosticCase{"WithMemberWithArgumentsAssigned", "Sub Main\n  With o\n    .Item(1) = 5\n  End With\nEnd Sub\n",
                       "compile:\nD061@3\n"},
        DiagnosticCase{"MemberAfterAnUndeclaredNameWithArguments", "Sub Main\n  y = u(1).x\nEnd Sub\n",
                       "compile:\nD028@2\n"},
        // A diagnostic that ends the compile hides the ones after it.
        DiagnosticCase{"IllegalDotEndsTheCompile", "Sub Main\n  Dim n As Long\n  n.x = 1\n  Exit For\nEnd Sub\n",
                       "compile:\nD028@3\n"},
        DiagnosticCase{"MeOutsideAClass", "Sub Main\n  x = Me\nEnd Sub\n", "compile:\nD06E@2\n"},
        DiagnosticCase{"EscapeInAName", "Sub Main\n  y = ~ab\nEnd Sub\n", "compile:\nD0CE@2\n"},
        DiagnosticCase{"EscapeInAnAliasName", "Sub Main\n  ForAll ~v In d\n  End ForAll\nEnd Sub\n",
                       "compile:\nD0CE@2\n"},
        DiagnosticCase{"InlineIfOverTwoLines", "Sub Main\n  If 1 Then _\n    x = 2\n  Exit For\nEnd Sub\n",
                       "compile:\nD039@2\n"},
        // Numbers.
        DiagnosticCase{"NumberTooSmall", "x = 1E-999\n", "compile:\nD011@1\n"},
        DiagnosticCase{"SingleTooLarge", "x = 1E39!\n", "compile:\nD010@1\n"},
        DiagnosticCase{"CurrencyTooLarge", "x = 1E15@\n", "compile:\nD010@1\n"},
        DiagnosticCase{"CurrencyDigitsTooLarge", "x = 922337203685478@\n", "compile:\nD010@1\n"},
        DiagnosticCase{"CurrencyWithFiveDecimals", "x = 0.00005@\n", "compile:\nD00F@1\n"},
        DiagnosticCase{"IntegerSuffixOnAFraction", "x = 2.5%\n", "compile:\nD00F@1\n"},
        DiagnosticCase{"LongSuffixOnAFraction", "x = 7.5&\n", "compile:\nD00F@1\n"},
        DiagnosticCase{"LongSuffixOnAnExponent", "x = 1E3&\n", "compile:\nD00F@1\n"},
        DiagnosticCase{"LongLiteralTooLarge", "x = 2147483648&\n", "compile:\nD010@1\n"},
        DiagnosticCase{"DoubleBeyondItsRange", "x = 1E999\n", "compile:\nD00F@1\n"},
        DiagnosticCase{"MidOfANumber", "Sub Main\n  Dim n As Long\n  Mid(n, 1) = \"a\"\nEnd Sub\n",
                       "compile:\nD30D@3\n"}),
    [](const ::testing::TestParamInfo<DiagnosticCase>& info) { return info.param.name; });

// A default type for every letter types each implicit variable; one for some letters only those.
TEST_F(CodegenTest, DefaultTypesByLetter) {
    // The division gives 3.5, and the answer is 4 because DefLng makes the undeclared x a Long,
    // which rounds the value when it is stored. Were x left a Variant, it would print 3.5, as x
    // does in the next test.
    EXPECT_EQ(runProgram("DefLng A-Z\nSub Main\n  x = 7 / 2\n  Print x\nEnd Sub\n"), " 4 \n");
}

// Uses one letter inside the range and one outside it in the same procedure, so a default type
// that leaks to all letters fails here even though the A-Z test would accept it.
TEST_F(CodegenTest, DefaultTypesOfARangeLeaveOtherLetters) {
    // Both variables receive 7 / 2. The letter n lies in M-N, so n is an Integer and holds 4; x
    // has no default type and keeps 3.5. A printed number has a space on either side, which is why
    // two spaces stand between the results.
    EXPECT_EQ(runProgram("DefInt M-N\nSub Main\n  n = 7 / 2\n  x = 7 / 2\n  Print n; x\nEnd Sub\n"), " 4  3.5 \n");
}

// A compile that ends inside a loop leaves the module's own counter free for the next compile.
TEST_F(CodegenTest, AFailedCompileInsideALoopReleasesAKeptCounter) {
    // Puts i at module level, so the variable outlives this compile and is the same one that the
    // next two sources use as their loop counter.
    ASSERT_EQ(compile("Dim i\n"), status::ok);
    EXPECT_EQ(compile("Sub A\n  Dim n As Long\n  For i = 1 To 2\n    n.x = 1\n  Next\nEnd Sub\n",
                      compile_option::intoExisting),
              status::compileFailed);
    EXPECT_EQ(diagnosticsText(), "D028@4\n");
    // Drops the D028 just checked, so that if the next compile fails, the text shown with the
    // failure holds that compile's own diagnostics and not this one.
    diagnostics.clear();
    EXPECT_EQ(compile("Sub B\n  For i = 1 To 2\n  Next\nEnd Sub\n", compile_option::intoExisting), status::ok)
        << diagnosticsText();
}

// Blocks at module level run in an immediate module; elsewhere they are refused (0xD09D).
TEST_F(CodegenTest, AnImmediateModuleRunsBlocksAtModuleLevel) {
    // Without the immediate option the For would be refused with D09D, and so would the one-line
    // If, as LoopAtModuleLevel and InlineIfAtModuleLevel show. The variable i is created by the
    // first block and read by the second, so it has to survive from one statement to the next.
    EXPECT_EQ(compile("For i = 1 To 2\n  Print i\nNext\nIf i = 3 Then Print \"done\"\n", compile_option::immediate),
              status::ok)
        << diagnosticsText();
    // The word "done" is more than an end marker: it appears only if i is 3 after the loop, that
    // is, if the last Next adds the step before the limit of 2 is tested.
    EXPECT_EQ(output(), " 1 \n 2 \ndone\n");
}

// Compiles one source twice, with and without the option, so that the difference in the answer can
// come only from the option.
TEST_F(CodegenTest, OptionPublicIsRefusedInAModuleOfOption20) {
    // Option Public stands before the declaration on purpose. After it, the statement would be
    // refused in an ordinary module as well, with D09C as in OptionPublicAfterADeclaration, and
    // the test could not tell the two reasons apart.
    EXPECT_EQ(compile("Option Public\nDim a\n", compile_option::option20), status::compileFailed);
    // D0B0 is reported at the option's own line, and the valid `Dim a` after it adds no entry.
    EXPECT_EQ(diagnosticsText(), "D0B0@1\n");
    // Without this the refusal from the first compile could show up in the failure text of the
    // second.
    diagnostics.clear();
    // The control: the same text with default options has to compile, which shows that neither its
    // wording nor its order caused the refusal above.
    EXPECT_EQ(compile("Option Public\nDim a\n"), status::ok) << diagnosticsText();
}

// Print items and computed-jump labels: 255 fit their count byte, the 256th is refused.
std::string printOf(int items) {
    // The first item is already part of the opening text, so the result has at least one item;
    // callers pass 1 or more.
    std::string source = "Sub Main\n  Print 1";
    // Starts at 1 because one item is written already: for 255 it adds 254 more. The separator has
    // to be the semicolon. A comma counts as an item of its own, since `Print 1, 2;` is compiled
    // with a count of three, and the number of items would no longer equal the argument.
    for (int i = 1; i < items; ++i) source += "; 1";
    // No separator follows the last item, so the statement ends its output line, and the expected
    // text needs one line break at its end.
    return source + "\nEnd Sub\n";
}

// Repeats one label name instead of inventing many. Each mention takes its own place in the jump's
// list, so the count grows with the argument while a single label has to be placed.
std::string computedJumpOf(int labels) {
    // The index is 1, so when the script runs the jump takes the first entry of the list, which
    // exists for every count from 1 up.
    std::string source = "Sub Main\n  On 1 GoTo L";
    // Adds labels - 1 further mentions, as the first is in the opening text.
    for (int i = 1; i < labels; ++i) source += ", L";
    // Placing L is required: a label that is used but not placed is refused with D033 at its first
    // use, and that would spoil the accepted case. With L on the line before End Sub, the jump
    // lands at the end of the procedure and nothing is printed.
    return source + "\nL:\nEnd Sub\n";
}

// Sixteen nested With blocks compile; the seventeenth is refused.
std::string nestedWiths(int levels) {
    // Gives a the null object before the first With. A variable that was not set holds no object,
    // and With would then stop the run with error 13, as WithOnAValueThatIsNoObject shows. The
    // extra line also moves the blocks down: the With of level n stands on line n + 2.
    std::string source = "Sub Main\n  Set a = Nothing\n";
    // All blocks are opened before any is closed, so the depth reaches the full count; closing
    // each one at once would keep it at one.
    for (int i = 0; i < levels; ++i) source += "With a\n";
    // Closes as many blocks as were opened, so an unclosed block cannot add a diagnostic of its
    // own to the answer.
    for (int i = 0; i < levels; ++i) source += "End With\n";
    // The script has no Print, so an accepted depth answers with an empty string.
    return source + "End Sub\n";
}

// The empty answer covers two things: sixteen levels are accepted by the compiler, and the blocks
// are entered and left at run time without an error.
TEST_F(CodegenTest, SixteenNestedWithBlocksCompile) { EXPECT_EQ(runProgram(nestedWiths(16)), ""); }

// One level more than the test before, from the same builder, which pins the limit between 16 and
// 17.
TEST_F(CodegenTest, TheSeventeenthNestedWithBlockIsRefused) {
    EXPECT_EQ(runProgram(nestedWiths(17)), "compile:\nD0CD@19\n");
}

TEST_F(CodegenTest, The256thPrintItemIsRefused) { EXPECT_EQ(runProgram(printOf(256)), "compile:\nD097@2\n"); }

TEST_F(CodegenTest, The256thJumpLabelIsRefused) { EXPECT_EQ(runProgram(computedJumpOf(256)), "compile:\nD098@2\n"); }

// Checks the upper edge by running the script, not just compiling it: a count cut short or misread
// by one would print a different number of items.
TEST_F(CodegenTest, TwoHundredFiftyFiveItemsAreAccepted) {
    // Collects the expected output of one long Print line.
    std::string ones;
    // A positive number prints with a space before and after it, so every item adds three
    // characters and neighbouring items are two spaces apart. The 255 here has to match the
    // argument of printOf below.
    for (int i = 0; i < 255; ++i) ones += " 1 ";
    // The line break comes from the end of the Print statement, which has no closing separator.
    EXPECT_EQ(runProgram(printOf(255)), ones + "\n");
}

// An empty answer means that the full list of 255 labels compiled and that the jump through its
// first entry reached L and the end of Main without a run-time error.
TEST_F(CodegenTest, TwoHundredFiftyFiveLabelsAreAccepted) { EXPECT_EQ(runProgram(computedJumpOf(255)), ""); }

// Parts of the language that arrive with later work stop the run at the statement that needs
// them, with internal error 51, instead of going on with a wrong value.
INSTANTIATE_TEST_SUITE_P(
    Seams, GeneratedDiagnostics,
    ::testing::Values(
        DiagnosticCase{"MemberOfAnUntypedElement", "Sub Main\n  Dim a(5)\n  y = a(1).x\nEnd Sub\n",
                       "error 91 at line 3\n"},
        DiagnosticCase{"MemberOfAnObject", "Sub Main\n  Dim o\n  x = o.Size\nEnd Sub\n", "error 91 at line 3\n"},
        DiagnosticCase{"MemberCallStatement", "Sub Main\n  Dim o\n  o.Show 1, 2\nEnd Sub\n", "error 91 at line 3\n"},
        DiagnosticCase{"MemberAssignment", "Sub Main\n  Dim o\n  o.Size = 2\nEnd Sub\n", "error 91 at line 3\n"},
        DiagnosticCase{"WithOnAValueThatIsNoObject",
                       "Sub Main\n  Dim o\n  With o\n    .Size = 1\n  End With\nEnd Sub\n", "error 13 at line 3\n"},
        DiagnosticCase{"FileStatementOnANumberNotOpen", "Sub Main\n  Close\n  Print #1, 2\nEnd Sub\n",
                       "error 99 at line 3\n"}),
    [](const ::testing::TestParamInfo<DiagnosticCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vkscript::testing
