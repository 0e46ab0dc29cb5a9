// Directives: comment blocks, conditional parts over the platform constants, includes.
#include <gtest/gtest.h>

#include "compiler_test_support.h"
#include "case_names.h"

namespace vkscript::testing {
namespace {

// The statements that were compiled, as the tree of the program.
std::string treeOf(TestServices& services, const std::string& source, int* status = nullptr) {
    // Constructing Compile runs the whole compilation, so its status and tree can be read right
    // after.
    Compile compile(services, source);
    if (status) *status = compile.status;
    // A caller that passes status expects to judge the outcome itself; without it a failed compile
    // fails the test here. An ASSERT could not be used, as this function returns a value.
    EXPECT_TRUE(status || compile.status == 0) << compile.diagnosticsText();
    return compile.tree();
}

TEST(LexerDirectives, CommentBlocksAreSkipped) {
    TestServices services;
    std::string expected = treeOf(services, "a = 1\nb = 2\n");
    EXPECT_EQ(treeOf(services, "a = 1\n%Rem\nthis is not code (\n%End Rem\nb = 2\n"), expected);
    EXPECT_EQ(treeOf(services, "a = 1\n  %REM\nnot code\n%ENDREM\nb = 2\n"), expected);
}

// An empty defined stands for a platform that defines none of the constants, which leads to the
// %Else part.
struct ConditionalCase {
    const char* defined;  // the constant the platform defines
    const char* chosen;   // which assignment is compiled
};

class LexerConditionals : public ::testing::TestWithParam<ConditionalCase> {};

TEST_P(LexerConditionals, CompileTheChosenPart) {
    // Each part assigns to a different variable, so the tree tells which one was compiled. With
    // MAC defined, %If WIN32 fails, %ElseIf MAC is taken and the two parts after it are skipped,
    // leaving the tree of y = 1.
    const char* source =
        "%If WIN32\n x = 1\n%ElseIf MAC\n y = 1\n%ElseIf UNIX ' comment\n z = 1\n%Else\n w = 1\n%End If\n";
    TestServices services;
    if (*GetParam().defined) services.definedConstants.insert(u16(GetParam().defined));
    std::string expected = treeOf(services, std::string(GetParam().chosen) + " = 1\n");
    // The parts not chosen are skipped, so their lines are only counted.
    EXPECT_EQ(treeOf(services, source), expected);
}

INSTANTIATE_TEST_SUITE_P(Branches, LexerConditionals,
                         ::testing::Values(ConditionalCase{"WIN32", "x"}, ConditionalCase{"MAC", "y"},
                                           ConditionalCase{"UNIX", "z"}, ConditionalCase{"", "w"}),
                         [](const ::testing::TestParamInfo<ConditionalCase>& info) {
                             // A test name must not be empty, so the case without a constant needs
                             // a word of its own.
                             return case_names::words(*info.param.defined ? info.param.defined : "nothing");
                         });

// Neither constant is defined, so the first condition fails and the second is asked as well. The
// names arrive upper-cased and in source order.
TEST(LexerDirectives, ConditionNamesGoToThePlatformConstants) {
    TestServices services;
    treeOf(services, "%If Feature1\nx = 1\n%ElseIf feature2\nx = 2\n%End If\n");
    EXPECT_EQ(services.constantQuestions, (std::vector<std::u16string>{u"FEATURE1", u"FEATURE2"}));
}

TEST(LexerDirectives, SkippedPartsKeepTheLineCount) {
    TestServices services;
    int status = 0;
    treeOf(services, "%If NOPE\na = (\nb = (\n%End If\nc = * 1\n", &status);
    ASSERT_EQ(services.diagnostics.size(), 1u);
    EXPECT_EQ(services.diagnostics[0].line, 5);
}

TEST(LexerDirectives, ConditionalsAreRefusedWhenTheHostSaysSo) {
    TestServices services;
    CompileOptions options;
    options.refuseConditionals = true;
    Compile compile(services, "%If WIN32\n%End If\n", options);
    // One diagnostic for the pair: the %End If after a refused %If adds none of its own.
    ASSERT_EQ(services.diagnostics.size(), 1u);
    EXPECT_EQ(services.diagnostics[0].id, 0xD0C3);
}

class Includes : public ::testing::Test {
protected:
    // Included files come from services.files, keyed by the name as written in the directive, so a
    // test stores the text before it compiles.
    TestServices services;
};

TEST_F(Includes, IncludedTextContinuesTheStatements) {
    services.files[u"part.vks"] = u"b = 2\nc = 3\n";
    std::string expected = treeOf(services, "a = 1\nb = 2\nc = 3\nd = 4\n");
    EXPECT_EQ(treeOf(services, "a = 1\n%Include \"part.vks\"\nd = 4\n"), expected);
    // The directive is also accepted in lower case, with bars around the name and a comment after
    // it.
    EXPECT_EQ(treeOf(services, "a = 1\n%include |part.vks| ' why\nd = 4\n"), expected);
}

TEST_F(Includes, ErrorsArePositionedInTheIncludedFile) {
    services.files[u"bad.vks"] = u"x = 1\n\ny = * 2\n";
    int status = 0;
    treeOf(services, "a = 1\nb = 2\n%Include \"bad.vks\"\n", &status);
    EXPECT_EQ(status, CompileFailed);
    ASSERT_EQ(services.diagnostics.size(), 1u);
    EXPECT_EQ(services.diagnostics[0].id, 0xD001);
    EXPECT_EQ(services.diagnostics[0].line, 3);
    EXPECT_EQ(services.diagnostics[0].sourceName, u"bad.vks");
    EXPECT_EQ(services.diagnostics[0].includeLine, 0);
}

// Same texts as in the test before, so line is 3 either way. The difference lies in includeLine,
// now 3, and in the empty sourceName, which means the main source.
TEST_F(Includes, ErrorsCanBeReportedAtTheIncludeStatement) {
    services.files[u"bad.vks"] = u"x = 1\n\ny = * 2\n";
    CompileOptions options;
    options.relocateIncludeDiagnostics = true;
    Compile compile(services, "a = 1\nb = 2\n%Include \"bad.vks\"\n", options);
    ASSERT_EQ(services.diagnostics.size(), 1u);
    EXPECT_EQ(services.diagnostics[0].line, 3);
    EXPECT_EQ(services.diagnostics[0].includeLine, 3);
    EXPECT_TRUE(services.diagnostics[0].sourceName.empty());
}

TEST_F(Includes, AnIncludedTextHasItsOwnDirectiveState) {
    // The include stands inside a compiled conditional part; its own conditional is allowed.
    services.files[u"inner.vks"] = u"%If WIN32\nb = 2\n%End If\n";
    // Defined for both levels: the %End If of inner.vks closes only its own %If, and the one in
    // the main source still finds its %If open.
    services.definedConstants.insert(u"WIN32");
    std::string expected = treeOf(services, "b = 2\n");
    EXPECT_EQ(treeOf(services, "%If WIN32\n%Include \"inner.vks\"\n%End If\n"), expected);
}

TEST_F(Includes, MissingFileNamesTheFile) {
    int status = 0;
    treeOf(services, "%Include \"none.vks\"\n", &status);
    ASSERT_EQ(services.diagnostics.size(), 1u);
    EXPECT_EQ(services.diagnostics[0].id, 0xD044);
    // The message carries the file name in its text.
    EXPECT_EQ(u8(services.diagnostics[0].text), "Cannot open the include file: none.vks");
}

TEST_F(Includes, TheNameMustBeAString) {
    int status = 0;
    treeOf(services, "%Include name\n", &status);
    ASSERT_EQ(services.diagnostics.size(), 1u);
    EXPECT_EQ(services.diagnostics[0].id, 0xD08D);
}

TEST_F(Includes, NothingButAStatementEndMayFollow) {
    // The file exists, so the diagnostic can only be about the x after the name and not about a
    // missing file.
    services.files[u"part.vks"] = u"b = 2\n";
    int status = 0;
    treeOf(services, "%Include \"part.vks\" x\n", &status);
    ASSERT_EQ(services.diagnostics.size(), 1u);
    EXPECT_EQ(services.diagnostics[0].id, 0xD0BD);
}

TEST_F(Includes, SixteenLevelsAreAllowedAndTheSeventeenthIsNot) {
    // Builds a chain in which each file includes the next. What f16 holds is then replaced to set
    // the depth: first a plain statement that ends the chain, later one more include.
    for (int i = 0; i < 17; ++i)
        services.files[u"f" + u16(std::to_string(i))] = u"%Include \"f" + u16(std::to_string(i + 1)) + u"\"\n";
    services.files[u"f16"] = u"x = 1\n";
    int status = 0;
    treeOf(services, "%Include \"f1\"\n", &status);  // 16 levels: f1 .. f16
    // The message looks at the first diagnostic only if there is one, since indexing an empty list
    // is undefined.
    EXPECT_EQ(status, 0) << (services.diagnostics.empty() ? 0 : services.diagnostics[0].id);
    services.files[u"f16"] = u"%Include \"f17\"\n";
    services.files[u"f17"] = u"x = 1\n";
    // The depth is now 17, because f16 includes f17. The refusal is placed in f16, where the
    // include that goes too deep stands.
    treeOf(services, "%Include \"f1\"\n", &status);
    EXPECT_EQ(status, CompileFailed);
    ASSERT_FALSE(services.diagnostics.empty());
    // Both compiles report into the same services, so the last entry is the one to read.
    EXPECT_EQ(services.diagnostics.back().id, 0xD0A8);
    EXPECT_EQ(services.diagnostics.back().sourceName, u"f16");
}

}  // namespace
}  // namespace vkscript::testing

namespace vkscript::testing {
namespace {

TEST(LexerDirectives, DirectivesAndLabelsAcrossBufferRefills) {
    // About 140,000 units: the buffer is refilled several times, at every kind of place.
    std::string source = "Sub Main\n";
    // Each round adds nine lines: three of comment block, five of conditional and one label line.
    // The label carries the number of the round so that no two are equal, and y = ( would fail if
    // its part were compiled.
    for (int i = 0; i < 3000; ++i)
        source += "%Rem\nnot code\n%End Rem\n%If WIN32\nx = " + std::to_string(i) + "\n%Else\ny = (\n%End If\nL" +
                  std::to_string(i) + ": z = 1\n";
    source += "End Sub\n";
    TestServices services;
    services.definedConstants.insert(u"WIN32");
    Compile compile(services, source);
    EXPECT_EQ(compile.status, 0) << compile.diagnosticsText();
    // 27000 lines from the rounds, plus Sub Main and End Sub, plus the line that begins after the
    // last line end: 27003.
    EXPECT_EQ(compile.context->reader.currentLine, 3000 * 9 + 3);
    std::vector<std::u16string> names = namesOfSource(*compile.context);
    // Y is not among the names because its assignment stands in the part that is skipped.
    EXPECT_EQ(names.size(), 3000u + 3);  // MAIN, X, L0..L2999, Z
}

}  // namespace
}  // namespace vkscript::testing
