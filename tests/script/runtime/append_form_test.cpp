// `s = s & a & b ...` on a String variable: the append form gives what the general joins and
// store give (the switch build runs the same cases with every fast path off), also when an
// operand fails, reads s or assigns s part-way, and leaves no string block behind.
#include "compiler/codegen_fixture.h"

namespace vkscript::testing {
namespace {

struct AppendCase {
    const char* name;
    const char* declarations;  // module level, before Sub Main
    const char* body;          // statements of Sub Main
    const char* expected;
};

class AppendStatements : public CodegenTest, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(AppendStatements, GiveTheGeneralPathsResults) {
    const AppendCase& c = GetParam();
    std::string source = std::string(c.declarations) + "Sub Main\n" + c.body + "End Sub\n";
    EXPECT_EQ(runProgram(source), c.expected) << source;
}

// Module-level helpers: functions that read, assign or fail on the module's String variable.
const char* const Helpers =
    "Dim m As String\n"
    "Function Peek() As String\n  Peek = \"[\" & m & \"]\"\nEnd Function\n"
    "Function Change() As String\n  m = \"zz\"\n  Change = \"!\"\nEnd Function\n"
    "Function Grow() As String\n  m = m & \"+\" & \"+\"\n  Grow = \"?\"\nEnd Function\n"
    "Function Fail() As String\n  Fail = \"x\"\n  Error 7\nEnd Function\n";

const AppendCase AppendCases[] = {
    {"LocalGrowsStatementByStatement", "",
     "  Dim s As String, i As Long\n  For i = 1 To 40\n    s = s & Chr$(96 + i Mod 26) & Chr$(65 + i Mod 26)\n"
     "  Next\n  Print Len(s); Left$(s, 6); Right$(s, 4)\n",
     " 80 aBbCcDmNnO\n"},
    {"ModuleVariable", "Dim t As String\n",
     "  t = \"a\"\n  t = t & \"b\" & \"c\" & \"d\"\n  t = t & \"e\"\n  Print t\n", "abcde\n"},
    {"MemberVariable",
     "Class Log\n  text As String\n  Sub Add(x As String)\n    text = text & x & \";\"\n  End Sub\n"
     "  Function Show() As String\n    Show = text\n  End Function\nEnd Class\n",
     "  Dim g As New Log\n  g.Add \"a\"\n  g.Add \"bc\"\n  Print g.Show()\n", "a;bc;\n"},
    {"EmptyVariableAndEmptyTexts", "",
     "  Dim s As String\n  s = s & \"\"\n  Print \"[\"; s; \"]\"\n  s = s & \"\" & \"x\"\n  s = s & \"\"\n"
     "  Print \"[\"; s; \"]\"\n",
     "[]\n[x]\n"},
    // Numbers, Null and Empty join as the operator joins them.
    {"OperandsOfOtherTypes", "", "  Dim s As String, v\n  s = \"<\"\n  s = s & 5 & Null & v & 2.5 & True\n  Print s\n",
     "<52.5True\n"},
    {"FixedLengthOperand", "",
     "  Dim f As String * 3, s As String\n  f = \"ab\"\n  s = \"<\"\n  s = s & f & \">\"\n  Print s\n", "<ab >\n"},
    {"FixedLengthTarget", "", "  Dim f As String * 4\n  f = \"ab\"\n  f = f & \"cdef\"\n  Print \"[\"; f; \"]\"\n",
     "[ab  ]\n"},
    {"VariantTarget", "", "  Dim v\n  v = v & \"a\" & 1\n  v = v & \"b\"\n  Print v\n", "a1b\n"},
    {"ParameterTarget", "Sub AddTo(x As String)\n  x = x & \"!\" & \"?\"\nEnd Sub\n",
     "  Dim s As String\n  s = \"a\"\n  AddTo s\n  AddTo s\n  Print s\n", "a!?!?\n"},
    // Another holder of the old string keeps the old text.
    {"SharedOldString", "",
     "  Dim s As String, t As String\n  s = \"ab\"\n  t = s\n  s = s & \"c\" & \"d\"\n  Print t; \" \"; s\n",
     "ab abcd\n"},
    {"VariableJoinedWithItself", "",
     "  Dim s As String\n  s = \"ab\"\n  s = s & s & s\n  s = s & \"-\" & s\n  Print s\n", "ababab-ababab\n"},
    {"InnerJoinOnTheRight", "", "  Dim s As String\n  s = \"a\"\n  s = s & (s & \"b\") & \"c\"\n  Print s\n", "aabc\n"},
    // Statements whose joins are not all the last operation on s's value.
    {"ComparisonOfTheJoin", "", "  Dim s As String\n  s = \"a\"\n  s = s & \"b\" = \"ab\"\n  Print s\n", "True\n"},
    {"CutOfTheJoin", "", "  Dim s As String\n  s = \"abc\"\n  s = Left$(s & \"d\", 2) & \"e\"\n  Print s\n", "abe\n"},
    // Errors part-way leave s as it was, under either kind of trap.
    {"BadCharacterCodeUnderResumeNext", "",
     "  Dim s As String\n  s = \"abc\"\n  On Error Resume Next\n  s = s & \"x\" & Chr$(-1)\n  Print s; Err\n"
     "  s = s & Chr$(-1) & \"x\"\n  Print s; Err\n",
     "abc 5 \nabc 5 \n"},
    {"OverflowUnderAHandler", "",
     "  Dim s As String, k As Integer\n  s = \"abc\"\n  k = 32767\n  On Error GoTo Failed\n  s = s & \"x\" & (k + 1) & "
     "\"y\"\n"
     "  Print s\n  Exit Sub\nFailed:\n  Print s; Err\n  Resume Next\n",
     "abc 6 \nabc\n"},
    {"FailingFunction", Helpers,
     "  m = \"abc\"\n  On Error Resume Next\n  m = m & \"x\" & Fail() & \"y\"\n  Print m; Err\n", "abc 7 \n"},
    // The length limit is checked where the general joins check it: at the first join that
    // passes it, before the operands after it run.
    {"TooLongAtTheFirstJoin", "",
     "  Dim s As String\n  s = String$(31999, \"a\")\n  On Error Resume Next\n  s = s & \"bb\" & Chr$(-1)\n"
     "  Print Len(s); Err\n",
     " 31999  14 \n"},
    {"TooLongAtALaterJoin", "",
     "  Dim s As String\n  s = String$(31998, \"a\")\n  On Error Resume Next\n  s = s & \"b\" & \"cc\" & \"d\"\n"
     "  Print Len(s); Err\n  Err = 0\n  s = s & \"b\" & \"c\"\n  Print Len(s); Err\n",
     " 31998  14 \n 32000  0 \n"},
    // A function called part-way sees s's old value; one that assigns s leaves the store to
    // build the old text and the rest, as the general path does.
    {"FunctionReadsTheOldValue", Helpers, "  m = \"ab\"\n  m = m & Peek() & \"c\"\n  Print m\n", "ab[ab]c\n"},
    {"FunctionAssignsTheVariable", Helpers, "  m = \"ab\"\n  m = m & Change() & \"c\"\n  Print m\n", "ab!c\n"},
    {"FunctionAppendsToTheVariable", Helpers, "  m = \"ab\"\n  m = m & Grow() & \"c\"\n  Print m\n", "ab?c\n"},
    {"FunctionAssignsAndTheStatementRepeats", Helpers,
     "  Dim i As Integer\n  For i = 1 To 3\n    m = m & Change() & i\n  Next\n  Print m\n", "!1!2!3\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, AppendStatements, ::testing::ValuesIn(AppendCases),
                         [](const ::testing::TestParamInfo<AppendCase>& info) { return std::string(info.param.name); });

// Appends that grow a string in its block, make it anew, fail half-way or meet a function that
// assigns the variable leave no block of the string heap behind, run after run.
TEST_F(CodegenTest, AppendsLeaveNoBlocksBehind) {
    const std::string source =
        std::string(Helpers) +
        "Sub Main\n  Dim s As String, i As Long\n  For i = 1 To 300\n"
        "    s = s & Chr$(97 + i Mod 26) & Chr$(65 + i Mod 26)\n  Next\n"
        "  m = \"q\"\n  m = m & Change() & \"c\"\n  m = m & Peek() & m\n  Print Len(s); m\nEnd Sub\n"
        "Sub Fails\n  Dim s As String\n  s = \"abc\"\n  s = s & Chr$(65) & Chr$(-1)\nEnd Sub\n"
        "Sub FailsInAFunction\n  m = m & \"x\" & Fail()\nEnd Sub\n";
    ASSERT_EQ(runProgram(source), " 600 q!c[q!c]q!c\n");
    uint32_t blocks = host.heaps.liveBlocksOf(engine->stringHeap);
    EXPECT_EQ(stringBlocksAfterRunning(u"MAIN"), blocks);
    uint32_t afterFailure = stringBlocksAfterRunning(u"FAILS");
    EXPECT_EQ(stringBlocksAfterRunning(u"FAILS"), afterFailure);
    EXPECT_EQ(stringBlocksAfterRunning(u"FAILSINAFUNCTION"), afterFailure);
    EXPECT_EQ(stringBlocksAfterRunning(u"MAIN"), afterFailure);
}

}  // namespace
}  // namespace vkscript::testing
