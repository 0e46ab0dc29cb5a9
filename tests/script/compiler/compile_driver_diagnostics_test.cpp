// Syntax and lexical diagnostics: numbers, lines and texts, the 20-diagnostic limit, the error
// callback's answer, a USE list.
#include <gtest/gtest.h>

#include "compiler/syntax_messages.h"
#include "compiler_test_support.h"
#include "case_names.h"

namespace vkscript::testing {
namespace {

// Compiles short faulty sources against an in-memory host and checks what reaches its error
// callback. A Compile runs the whole compile in its constructor, so a test sets up its
// TestServices first and reads services.diagnostics afterwards. Most tests compare the id, line
// and text of those entries; a few look at the compile context that is kept after the run. The
// SyntaxMessages tests call the message functions directly, with no compile.
struct DiagnosticCase {
    const char* source;
    std::uint16_t id;
    std::uint16_t line;
    const char* text;  // empty: not checked
};

class CompileDiagnostics : public ::testing::TestWithParam<DiagnosticCase> {};

TEST_P(CompileDiagnostics, ReportsNumberLineAndText) {
    TestServices services;
    // The key is upper-cased because findName looks it up exactly as given; the source spells it
    // Show.
    services.procedures[u"SHOW"] = NameKind::Sub;
    Compile compile(services, GetParam().source);
    EXPECT_EQ(compile.status, CompileFailed);
    // A fatal assertion, so that diagnostics[0] below is not read from an empty vector.
    ASSERT_EQ(services.diagnostics.size(), 1u) << compile.diagnosticsText();
    const CompileDiagnostic& d = services.diagnostics[0];
    EXPECT_EQ(d.id, GetParam().id) << compile.diagnosticsText();
    EXPECT_EQ(d.line, GetParam().line) << compile.diagnosticsText();
    if (*GetParam().text) {
        EXPECT_EQ(u8(d.text), GetParam().text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, CompileDiagnostics,
    ::testing::Values(
        DiagnosticCase{"x = 1\ny = * 2\n", 0xD001, 2, "Unexpected: *; Expected: an expression"},
        DiagnosticCase{"x = 1 2\n", 0xD001, 1, "Unexpected: 2; Expected: =, end of statement"},
        DiagnosticCase{"Dim As Integer\n", 0xD0AE, 1, "Name is missing before As"},
        DiagnosticCase{"Sub Main\n  x = 1\n", 0xD078, 3, "Block is not closed: Sub"},
        DiagnosticCase{"Sub Main\n  If x Then\n    y = 1\n", 0xD078, 4, "Block is not closed: If"},
        DiagnosticCase{"Sub Main\n  For i = 1 To 3\n  Loop\nEnd Sub\n", 0xD001, 3, "Unexpected: Loop; Expected: Next"},
        DiagnosticCase{"Sub Main\n  If x Then\n  End Sub\n", 0xD001, 3, "Unexpected: End Sub; Expected: End If"},
        DiagnosticCase{"Show(1, 2)\n", 0xD020, 1, "Illegal parentheses around the arguments of a call statement"},
        DiagnosticCase{"x = 1 _ y\n", 0xD086, 1, ""}, DiagnosticCase{"x = |never closed\n", 0xD030, 2, ""},
        DiagnosticCase{"x = \"open\n", 0xD0C0, 1, ""}, DiagnosticCase{"x~\n", 0xD0CF, 1, ""},
        DiagnosticCase{"x = 1\nx = 2 +", 0xD001, 2, "Unexpected: end of line; Expected: an expression"},
        DiagnosticCase{"Dim x As Integer$\n", 0xD092, 1, "Keyword cannot have a type suffix: Integer$"},
        DiagnosticCase{"x = 1\n%Rem\nnever closed\n", 0xD02F, 4, ""},
        DiagnosticCase{"%If A\n%If B\n%End If\n%End If\n", 0xD0C3, 2, ""}, DiagnosticCase{"%Else\n", 0xD0C3, 1, ""},
        DiagnosticCase{"%If WIN32 x\n", 0xD0C5, 1, ""}, DiagnosticCase{"%Rem\n%Rem\n%End Rem\n", 0xD0C3, 2, ""},
        DiagnosticCase{"x = 1 |text|\n", 0xD001, 1, "Unexpected: a string; Expected: =, end of statement"},
        DiagnosticCase{"x = 1 bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n", 0xD001, 1,
                       "Unexpected: a literal; Expected: =, end of statement"},
        DiagnosticCase{"x = 1 \x01\n", 0xD001, 1,
                       "Unexpected: the character with code 1; Expected: =, end of statement"},
        DiagnosticCase{"x = 1\ny = 2 +", 0xD001, 2, "Unexpected: end of line; Expected: an expression"},
        DiagnosticCase{"x = 1\n) = 2\n", 0xD001, 2, "Unexpected: ); Expected: a statement"},
        DiagnosticCase{"x = New Thing\n", 0xD076, 1, "New is not allowed here"}),
    [](const ::testing::TestParamInfo<DiagnosticCase>& info) {
        // Test names must be unique and may not hold the spaces and punctuation of a source, so
        // the index goes in as well.
        return case_names::numbered(info.param.source, info.index);
    });

TEST(CompileDiagnostics, AConditionalLeftOpenIsReportedAtTheLastLine) {
    TestServices services;
    // Stored in upper case, since isPlatformConstantDefined upper-cases the question before it
    // looks here.
    services.definedConstants.insert(u"WIN32");
    Compile compile(services, "%If WIN32\nx = 1\ny = 2\n");
    ASSERT_EQ(services.diagnostics.size(), 1u) << compile.diagnosticsText();
    EXPECT_EQ(services.diagnostics[0].id, 0xD0C4);
    // The last line with text, unlike an unclosed Sub or If block, which is reported one line
    // further, after the final line break.
    EXPECT_EQ(services.diagnostics[0].line, 3);
}

TEST(CompileDiagnostics, TwentyDiagnosticsThenTheLimitMessage) {
    std::string source;
    std::string longName(45, 'n');
    // Each name is 46 or 47 characters long, over the limit of 40, so each of the 25 lines has one
    // fault of its own.
    for (int i = 0; i < 25; ++i) source += "Dim " + longName + std::to_string(i) + "\n";
    TestServices services;
    Compile compile(services, source);
    EXPECT_EQ(compile.status, CompileFailed);
    // Twenty faults and the limit message; the last five lines deliver nothing.
    ASSERT_EQ(services.diagnostics.size(), 21u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(services.diagnostics[i].id, 0xD00B);
        EXPECT_EQ(services.diagnostics[i].line, i + 1);
    }
    // The message quotes only the first 40 characters, so the digit that tells the names apart is
    // cut off.
    EXPECT_EQ(u8(services.diagnostics[0].text), "Name is longer than 40 characters: " + std::string(40, 'n'));
    EXPECT_EQ(services.diagnostics[20].id, 0xD085);
}

TEST(CompileDiagnostics, KindOneDiagnosticsFailTheCompileAfterTheParse) {
    TestServices services;
    // 41 characters is the shortest name that is refused.
    Compile compile(services, "Dim " + std::string(41, 'q') + "\nDim ok\n");
    // onlyDiagnostic gives 0 unless the status is CompileFailed and exactly one diagnostic came,
    // so this checks all three.
    EXPECT_EQ(onlyDiagnostic(compile), 0xD00B) << compile.diagnosticsText();
    EXPECT_NE(compile.context->programNode, nullptr);  // the whole text was parsed
}

TEST(CompileDiagnostics, ANonzeroCallbackAnswerEndsTheCompile) {
    TestServices services;
    // compileError returns this value for every diagnostic. With the default 0 the second Dim
    // would be reported too.
    services.answer = 1;
    std::string longName(45, 'n');
    Compile compile(services, "Dim " + longName + "1\nDim " + longName + "2\n");
    EXPECT_EQ(compile.status, CompileFailed);
    EXPECT_EQ(services.diagnostics.size(), 1u);
}

TEST(CompileDiagnostics, AUseListNamingAModuleThatCannotBeHadIsRefused) {
    TestServices services;
    CompileOptions options;
    // The test host refuses just the names in missingModules, by default Missing, so Library
    // passes and the one diagnostic belongs to the second name.
    options.useNames = {u"Library", u"Missing"};
    Compile compile(services, "x = 1\n", options);
    EXPECT_EQ(onlyDiagnostic(compile), 0xD0E1) << compile.diagnosticsText();
    // The name comes from the options and not from the source, so there is no line to give.
    EXPECT_EQ(services.diagnostics[0].line, 0);
    EXPECT_EQ(u8(services.diagnostics[0].text), "Cannot use the module: Missing");
}

TEST(CompileDiagnostics, ActionsOfReductionsDecidedOnABadTokenDoNotRun) {
    // "x1" would be interned by its name action only once the token after it is shifted.
    TestServices services;
    Compile compile(services, "x1 ?\n");
    EXPECT_EQ(compile.status, CompileFailed);
    // namesOfSource leaves out the compiler's own names, so an empty result means x1 never reached
    // the name table.
    EXPECT_TRUE(namesOfSource(*compile.context).empty());
}

TEST(SyntaxMessages, ExpectedListStaysWithin200Characters) {
    std::u16string list;
    // Joined by a comma and a space, 40 items of five letters would take 40 * 5 + 39 * 2 = 278
    // characters, well past the bound.
    for (int i = 0; i < 40; ++i) appendExpectedText(list, u"item" + std::u16string(1, char16_t(u'A' + i % 26)));
    EXPECT_LE(list.size(), 200u);
    std::u16string before = list;
    appendExpectedText(list, std::u16string(150, u'z'));  // does not fit: left out whole
    EXPECT_EQ(list, before);
    EXPECT_EQ(list.substr(0, 13), u"itemA, itemB,");
}

// A NUL inside the text is a character like any other: a literal or a comment holds it, anywhere
// else it is refused at its line, and the text goes on after it.
TEST(CompileDiagnostics, ANulIsReadAsACharacterNotAsTheEnd) {
    TestServices services;
    // The length is given because a plain literal would end at the NUL: 6 + 1 + 1 + 8 = 16
    // characters. TextStream::nextUnit returns 0 both for a NUL and at the end, so only ended()
    // tells the two apart.
    Compile refused(services, std::string("x = 1\n\0\ny = 2 2\n", 16));
    EXPECT_EQ(refused.status, CompileFailed);
    ASSERT_EQ(services.diagnostics.size(), 1u) << refused.diagnosticsText();
    EXPECT_EQ(services.diagnostics[0].line, 2);
    EXPECT_EQ(u8(services.diagnostics[0].text), "Unexpected: the character with code 0; Expected: a statement");
    Compile kept(std::string("x = \"a\0b\"\n' c\0d\ny = 2 2\n", 24));
    ASSERT_EQ(kept.services.diagnostics.size(), 1u) << kept.diagnosticsText();
    EXPECT_EQ(kept.services.diagnostics[0].line, 3) << "the text after the NULs is read";
}

TEST(SyntaxMessages, MessageTextsTakeNamesOnlyAndStayBounded) {
    // Only %s is replaced, in order; %d and %x stay as they are.
    EXPECT_EQ(formatMessage(u"%d and %s and %x %s", u"one", u"two"), u"%d and one and %x two");
    std::u16string longName(300, u'x');
    // The bound covers the whole message, with "name: " counted in the 200.
    EXPECT_EQ(formatMessage(u"name: %s", longName).size(), 200u);
    // A %s with no argument left becomes nothing, and the space before it stays.
    EXPECT_EQ(formatMessage(u"%s %s %s", u"a", u"b"), u"a b ");
}

}  // namespace
}  // namespace vkscript::testing

namespace vkscript::testing {
namespace {

TEST(CompileContextNames, TheCompilersOwnNamesAreInternedFirst) {
    Compile compile("x = 1\n");
    const CompileContext& c = *compile.context;
    ASSERT_EQ(compile.status, 0);
    EXPECT_EQ(c.constructorText, u"New");
    // Name numbers start at 1, so an entry sits at its number minus one. The table holds upper
    // case, while constructorText keeps the mixed-case spelling.
    EXPECT_EQ(c.names[c.constructorName - 1], u"NEW");
    EXPECT_EQ(c.names[c.destructorName - 1], u"DELETE");
    EXPECT_EQ(c.names[c.predeclaredNames[0] - 1], u"INITIALIZE");
    EXPECT_EQ(c.names[c.predeclaredNames[2] - 1], u"OBJECT");
    EXPECT_EQ(c.names[c.emptyName - 1], u"");
}

}  // namespace
}  // namespace vkscript::testing
