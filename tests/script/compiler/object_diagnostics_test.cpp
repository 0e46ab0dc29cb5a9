// The diagnostics of object statements: object creation, Me as a target, members of a class known
// when compiling and the event binding statements, each at its line.
#include "codegen_fixture.h"

namespace vkscript::testing {
namespace {

// Runs small script programs through runProgram and compares the whole answer with the expected
// text. A program refused by the compiler answers with its diagnostics and their lines, one that
// runs answers with what it prints, and one that fails while running answers with an error number
// and line. Several rows differ just in whether a variable has a declared class, which decides if
// a mistake is found when compiling or when running.
struct ObjectDiagnosticCase {
    // Becomes the last part of the test's name, so it must be unique in the list and made of
    // letters, digits or underscores, as GoogleTest requires.
    const char* name;
    const char* source;
    const char* expected;  // runProgram's answer
};

// GoogleTest makes a new fixture object for each row, so the members of one row's fixture are not
// carried into the next.
class ObjectDiagnostics : public CodegenTest, public ::testing::WithParamInterface<ObjectDiagnosticCase> {};

TEST_P(ObjectDiagnostics, AreReportedAtTheirLine) {
    // The full text is compared, so a second diagnostic or extra output fails the row even when
    // the expected line is present. The source is added to the failure message because the row's
    // name does not show the program.
    EXPECT_EQ(runProgram(GetParam().source), GetParam().expected) << GetParam().source;
}

// Some rows belong together and should be changed together. Reading the private x through `c As
// New C` is refused with D084, while the same read through the untyped v compiles and ends in
// error 198. Binding an event gives D0A3 for a variable declared with a script class, error 194
// for an untyped one holding such an object, and error 13 for an untyped one that was not set.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectDiagnostics,
    ::testing::Values(
        ObjectDiagnosticCase{"MeIsNoAssignmentTarget", "Class C\n  Sub S\n    Me = 1\n  End Sub\nEnd Class\n",
                             "compile:\nD053@3\n"},
        ObjectDiagnosticCase{"MeIsNoObjectTarget", "Class C\n  Sub S\n    Set Me = Nothing\n  End Sub\nEnd Class\n",
                             "compile:\nD053@3\n"},
        ObjectDiagnosticCase{"NewOfARecordType",
                             "Type T\n  a As Integer\nEnd Type\nSub Main\n  Dim x\n  Set x = New T\nEnd Sub\n",
                             "compile:\nD05B@6\n"},
        ObjectDiagnosticCase{
            "NewIntoAnotherClass",
            "Class A\nEnd Class\nClass B\nEnd Class\nSub Main\n  Dim x As A\n  Set x = New B\nEnd Sub\n",
            "compile:\nD075@7\n"},
        ObjectDiagnosticCase{"ConstructorArgumentsMissing",
                             "Class Animal\n  Sub New(n As Integer)\n  End Sub\nEnd Class\n"
                             "Sub Main\n  Dim a As Animal\n  Set a = New Animal\nEnd Sub\n",
                             "compile:\nD0D5@7\n"},
        ObjectDiagnosticCase{"ArgumentsToAConstructorWithout",
                             "Class Plain\nEnd Class\nSub Main\n  Dim p As Plain\n  Set p = New Plain(1)\nEnd Sub\n",
                             "compile:\nD08F@5\n"},
        ObjectDiagnosticCase{"HandlerIsNoProcedure",
                             "Dim h\nSub Main\n  Dim o\n  On Event Fired From o Call h\nEnd Sub\n",
                             "compile:\nD05F@4\n"},
        ObjectDiagnosticCase{
            "HandlerIsAFunction",
            "Function h(s)\nEnd Function\nSub Main\n  Dim o\n  On Event Fired From o Call h\nEnd Sub\n",
            "compile:\nD05F@5\n"},
        ObjectDiagnosticCase{"EventSourceIsNoObject",
                             "Sub H\nEnd Sub\nSub Main\n  Dim n As Integer\n  On Event Fired From n Call H\nEnd Sub\n",
                             "compile:\nD0A3@5\n"},
        ObjectDiagnosticCase{"PrivateMemberOutsideItsClass",
                             "Class C\n  x As Integer\nEnd Class\nSub Main\n  Dim c As New C\n  Print c.x\nEnd Sub\n",
                             "compile:\nD084@6\n"},
        ObjectDiagnosticCase{"PrivateMemberAssignedOutsideItsClass",
                             "Class C\n  x As Integer\nEnd Class\nSub Main\n  Dim c As New C\n  c.x = 1\nEnd Sub\n",
                             "compile:\nD084@6\n"},
        ObjectDiagnosticCase{"PrivateMethodOfABaseOutside",
                             "Class B\n  Private Sub Hidden\n  End Sub\nEnd Class\nClass D As B\nEnd Class\n"
                             "Sub Main\n  Dim d As New D\n  d.Hidden\nEnd Sub\n",
                             "compile:\nD084@9\n"},
        ObjectDiagnosticCase{"TerminatorNamedAsAMember",
                             "Class C\nEnd Class\nSub Main\n  Dim c As New C\n  c.Delete\nEnd Sub\n",
                             "compile:\nD095@5\n"},
        ObjectDiagnosticCase{"ConstructorNamedAsAMember",
                             "Class C\nEnd Class\nSub Main\n  Dim c As New C\n  Print c.New(1)\nEnd Sub\n",
                             "compile:\nD095@5\n"},
        ObjectDiagnosticCase{"PublicMemberIsAccepted",
                             "Class C\n  Public x As Integer\nEnd Class\nSub Main\n  Dim c As New C\n  c.x = 2\n"
                             "  Print c.x\nEnd Sub\n",
                             " 2 \n"},
        ObjectDiagnosticCase{"PrivateMemberThroughAVariantIsLeftToTheRunTime",
                             "Class C\n  x As Integer\nEnd Class\nSub Main\n  Dim v\n  Set v = New C\n"
                             "  Print v.x\nEnd Sub\n",
                             "error 198 at line 7\n"},
        ObjectDiagnosticCase{"EventDeclarationsAreRefused", "Event Fired(n As Integer)\n", "compile:\nD0DF@1\n"},
        ObjectDiagnosticCase{"AScriptClassRaisesNoEvents",
                             "Class C\nEnd Class\nSub H\nEnd Sub\nSub Main\n  Dim o As New C\n"
                             "  On Event Fired From o Call H\nEnd Sub\n",
                             "compile:\nD0A3@7\n"},
        ObjectDiagnosticCase{"BindingAnEventOfAScriptObjectIs194",
                             "Class C\nEnd Class\nSub H\nEnd Sub\nSub Main\n  Dim o\n  Set o = New C\n"
                             "  On Event Fired From o Call H\nEnd Sub\n",
                             "error 194 at line 8\n"},
        ObjectDiagnosticCase{"BindingAnEventOfNothingIs13",
                             "Sub H\nEnd Sub\nSub Main\n  Dim o\n  On Event Fired From o Call H\nEnd Sub\n",
                             "error 13 at line 5\n"}),
    [](const ::testing::TestParamInfo<ObjectDiagnosticCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vkscript::testing
