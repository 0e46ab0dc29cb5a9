// The byte code of file statements (operands, the opcode 5 and its sub-code) and the refusals of
// their operands.
#include "codegen_fixture.h"

namespace vkscript::testing {
namespace {

struct FileBytesCase {
    const char* name;
    const char* body;     // the statements of Sub Main, from line 2 on
    const char* pattern;  // Main's code
};

class FileStatementCode : public CodegenTest, public ::testing::WithParamInterface<FileBytesCase> {};

TEST_P(FileStatementCode, IsTheExpectedSequence) {
    std::string source = std::string("Sub Main\n") + GetParam().body + "End Sub\n";
    ASSERT_EQ(compile(source), status::ok) << diagnosticsText();
    std::string code = hex(codeOf("Main"));
    EXPECT_TRUE(matches(code, GetParam().pattern)) << code << "\nexpected\n" << GetParam().pattern;
}

// 26 (1A) line; 128 (80) an operand left out; 134 (86) the Integer 1, 142 (8E) a small Integer,
// 143 (8F) a constant and its type; 125 (7D) a text; 94 (5E) a variable's reference; then 5 and
// the sub-code (and a count for the list forms).
INSTANTIATE_TEST_SUITE_P(
    Statements, FileStatementCode,
    ::testing::Values(
        FileBytesCase{"CloseAll", "Close\n", "1A 02 00 80 05 01 1D"},
        FileBytesCase{"CloseEachNumber", "Close #1, #2\n", "1A 02 00 86 05 01 8E 02 05 01 1D"},
        // Random (1) and Access Write (0x20): one mode word 144 21 00; no Len: 128 for the default.
        FileBytesCase{"OpenModeWordsOrTogether", "Open \"f\" For Random Access Write As #1\n",
                      "1A 02 00 7D ?? ?? 90 21 00 86 80 05 00 1D"},
        FileBytesCase{"OpenWithALength", "Open \"f\" For Random As #3 Len = 16\n",
                      "1A 02 00 7D ?? ?? 90 01 00 8E 03 8E 10 05 00 1D"},
        FileBytesCase{"GetWithoutAPosition", "Dim s As String\nGet #1, , s\n", "1A 03 00 86 80 5E ?? ?? 05 12 1D"},
        FileBytesCase{"PutAtAPosition", "Dim s As String\nPut #1, 3, s\n", "1A 03 00 86 8F 03 03 5E ?? ?? 05 06 1D"},
        // Ranges: none is two Long zeros; only an end is Long 1 and the end; one record is its
        // own end.
        FileBytesCase{"LockWithoutARange", "Lock #1\n", "1A 02 00 86 88 88 05 0A 1D"},
        FileBytesCase{"LockUpToAnEnd", "Lock #1, To 5\n", "1A 02 00 86 89 8F 05 03 05 0A 1D"},
        FileBytesCase{"LockARange", "Lock #1, 2 To 5\n", "1A 02 00 86 8F 02 03 8F 05 03 05 0A 1D"},
        FileBytesCase{"UnlockOneRecord", "Unlock #1, 3\n", "1A 02 00 86 8F 03 03 8F 03 03 05 0B 1D"},
        FileBytesCase{"Reset", "Reset\n", "1A 02 00 05 02 1D"},
        FileBytesCase{"Seek", "Seek #1, 9\n", "1A 02 00 86 8F 09 03 05 09 1D"},
        FileBytesCase{"Width", "Width #1, 80\n", "1A 02 00 86 8E 50 05 07 1D"},
        FileBytesCase{"Kill", "Kill \"a\"\n", "1A 02 00 7D ?? ?? 05 0D 1D"},
        FileBytesCase{"Name", "Name \"a\" As \"b\"\n", "1A 02 00 7D ?? ?? 7D ?? ?? 05 0C 1D"},
        FileBytesCase{"SetAttr", "SetAttr \"a\", 2\n", "1A 02 00 7D ?? ?? 8E 02 05 15 1D"},
        // Print # ending its line: 3, with the item count.
        FileBytesCase{"PrintToAFile", "Print #1, 1; 2\n", "1A 02 00 86 86 8E 02 05 03 02 1D"},
        FileBytesCase{"InputList", "Dim a, b\nInput #1, a, b\n", "1A 03 00 86 5E ?? ?? 5E ?? ?? 05 13 02 1D"},
        FileBytesCase{"LineInput", "Dim s As String\nLine Input #1, s\n", "1A 03 00 86 5E ?? ?? 05 08 1D"}),
    [](const ::testing::TestParamInfo<FileBytesCase>& info) { return info.param.name; });

// Refusals of the file statements' operands, each at its line; the compile goes on after one.
struct FileDiagnosticCase {
    const char* name;
    const char* source;
    const char* expected;  // runProgram's answer
};

class FileStatementDiagnostics : public CodegenTest, public ::testing::WithParamInterface<FileDiagnosticCase> {};

TEST_P(FileStatementDiagnostics, AreReportedAtTheirLine) {
    EXPECT_EQ(runProgram(GetParam().source), GetParam().expected) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileStatementDiagnostics,
    ::testing::Values(
        FileDiagnosticCase{"GetIntoAProperty",
                           "Property Get P As Integer\nEnd Property\nSub Main\n  Get #1, , P\nEnd Sub\n",
                           "compile:\nD0B4@4\n"},
        FileDiagnosticCase{"InputIntoAProperty",
                           "Property Get P As Integer\nEnd Property\nSub Main\n  Dim a\n  Input #1, a, P\nEnd Sub\n",
                           "compile:\nD0B4@5\n"},
        FileDiagnosticCase{"LineInputIntoANumber", "Sub Main\n  Dim n As Integer\n  Line Input #1, n\nEnd Sub\n",
                           "compile:\nD02C@3\n"},
        FileDiagnosticCase{"LineInputIntoAnArray", "Sub Main\n  Dim s(2) As String\n  Line Input #1, s\nEnd Sub\n",
                           "compile:\nD02C@3\n"},
        FileDiagnosticCase{"LineInputIntoTextAndVariants",
                           "Sub Main\n  Dim s As String, v\n  Line Input #1, s\n  Line Input #1, v\nEnd Sub\n",
                           "error 99 at line 3\n"}),
    [](const ::testing::TestParamInfo<FileDiagnosticCase>& info) { return info.param.name; });

// More than 255 items in a list statement: 0xD097 once, at the statement.
std::string listOf(const char* head, const char* item, int count) {
    std::string s = std::string("Sub Main\n  Dim a\n  ") + head;
    for (int i = 0; i < count; ++i) s += std::string(i ? ", " : "") + item;
    return s + "\nEnd Sub\n";
}

TEST_F(CodegenTest, WriteToAFileTakesAtMost255Items) {
    EXPECT_EQ(runProgram(listOf("Write #1, ", "1", 256)), "compile:\nD097@3\n");
}

TEST_F(CodegenTest, InputFromAFileTakesAtMost255Variables) {
    EXPECT_EQ(runProgram(listOf("Input #1, ", "a", 256)), "compile:\nD097@3\n");
}

TEST_F(CodegenTest, WriteOf255ItemsCompiles) {
    EXPECT_EQ(runProgram(listOf("Write #1, ", "1", 255)), "error 99 at line 3\n");
}

TEST_F(CodegenTest, InputOf255VariablesCompiles) {
    EXPECT_EQ(runProgram(listOf("Input #1, ", "a", 255)), "error 99 at line 3\n");
}

}  // namespace
}  // namespace vkscript::testing
