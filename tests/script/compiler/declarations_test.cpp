// Declarations of properties, declared procedures and classes, and the rules a declaration must
// satisfy: each diagnostic raised by a source that should raise it, at its line; and what runs.
#include "codegen_fixture.h"

namespace vkscript::testing {
namespace {

struct DeclarationCase {
  const char* name;
  const char* source;
  const char* expected;  // runProgram's answer
};

class Declarations : public CodegenTest, public ::testing::WithParamInterface<DeclarationCase> {};

TEST_P(Declarations, CompileOrDiagnoseAsExpected) {
  EXPECT_EQ(runProgram(GetParam().source), GetParam().expected) << GetParam().source;
}

std::string caseName(const ::testing::TestParamInfo<DeclarationCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Nesting, Declarations,
    ::testing::Values(
        DeclarationCase{"ProcedureInsideABlock", "If 1 Then\n  Sub S\n  End Sub\nEnd If\n", "compile:\nD0DE@2\n"},
        DeclarationCase{"ProcedureInsideAProcedure", "Sub Main\n  x = 1\n  Function F\n  End Function\nEnd Sub\n",
                        "compile:\nD08A@3\n"},
        DeclarationCase{"TypeInsideAProcedure", "Sub Main\n  Type T\n    x As Long\n  End Type\nEnd Sub\n",
                        "compile:\nD08A@3\n"},
        DeclarationCase{"TypeInsideALoop", "For i = 1 To 2\n  Type T\n    x As Long\n  End Type\nNext\n",
                        "compile:\nD0DD@3\n"}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Properties, Declarations,
    ::testing::Values(
        DeclarationCase{"ReadAndWrite",
                        "Dim n As Long\nProperty Get P As Long\n  P = n * 2\nEnd Property\n"
                        "Property Set P As Long\n  n = P + 1\nEnd Property\n"
                        "Sub Main\n  P = 4\n  P = P + 1\n  Print n; P\nEnd Sub\n",
                        " 12  24 \n"},
        DeclarationCase{"WriteHalfFirst",
                        "Dim t As String\nProperty Set Caption As String\n  t = \"[\" & Caption & \"]\"\nEnd Property\n"
                        "Property Get Caption As String\n  Caption = t\nEnd Property\n"
                        "Sub Main\n  Caption = 12\n  Print Caption\nEnd Sub\n",
                        "[12]\n"},
        DeclarationCase{"ReadOnlyAsAVariant", "Property Get Seven\n  Seven = 7\nEnd Property\nSub Main\n  Print Seven + 1\nEnd Sub\n",
                        " 8 \n"},
        DeclarationCase{"ExitInsideTheReadHalf",
                        "Property Get P As Integer\n  P = 1\n  Exit Property\n  P = 2\nEnd Property\nSub Main\n  Print P\nEnd Sub\n",
                        " 1 \n"},
        DeclarationCase{"HalfDeclaredTwice", "Property Get P\nEnd Property\nProperty Get P\nEnd Property\n",
                        "compile:\nD006@3\n"},
        DeclarationCase{"HalvesOfTwoTypes", "Property Get P As Long\nEnd Property\nProperty Set P As String\nEnd Property\n",
                        "compile:\nD013@3\n"},
        DeclarationCase{"FixedTextValue", "Property Get P As String * 4\nEnd Property\n", "compile:\nD05D@1\n"},
        DeclarationCase{"RecordValue", "Type R\n  x As Long\nEnd Type\nProperty Set P As R\nEnd Property\n",
                        "compile:\nD05D@4\n"},
        DeclarationCase{"WithParameters", "Property Get P(i As Integer) As Long\nEnd Property\n", "compile:\nD026@1\n"},
        // Procedures and properties are declared before the top-level code: the variable comes second.
        DeclarationCase{"NameOfAVariable", "Dim P\nProperty Get P\nEnd Property\n", "compile:\nD070@1\n"},
        DeclarationCase{"NameOfASub", "Sub P\nEnd Sub\nProperty Get P\nEnd Property\n", "compile:\nD0B1@3\n"},
        DeclarationCase{"AssignedWithoutWriteHalf", "Property Get P\nEnd Property\nSub Main\n  P = 1\nEnd Sub\n",
                        "compile:\nD069@4\n"},
        DeclarationCase{"ReadWithoutReadHalf", "Property Set P\nEnd Property\nSub Main\n  x = P\nEnd Sub\n",
                        "compile:\nD06A@4\n"}),
    caseName);

}  // namespace
}  // namespace vkscript::testing
