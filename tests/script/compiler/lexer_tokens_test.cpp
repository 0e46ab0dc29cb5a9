// Lexer: tokens of sources, line ends and continuations, strings, escapes, lexical codes.
#include <gtest/gtest.h>

#include "compiler/token_ids.h"
#include "compiler_test_support.h"
#include "case_names.h"

namespace vkscript::testing {
namespace {

using Tokens = std::vector<int>;
constexpr int EOL = token::EndOfLine;
constexpr int END = token::EndOfText;
constexpr int ID = token::Identifier;
constexpr int NUM = token::Number;

// The expected list runs to END, or to the code at which lexing stops. Negative entries are codes
// of the lexer: -3, -7, -12 and -17 end their lists here, while -1 and -4 are followed by further
// tokens.
struct LexCase {
    const char* source;
    Tokens tokens;
};

class LexerTokens : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexerTokens, Cuts) {
    TestServices services;
    EXPECT_EQ(lexTokens(services, GetParam().source), GetParam().tokens) << GetParam().source;
}

// Words such as Print and Left$ are expected as ID like other names. A type suffix belongs to its
// token, so the number line gives eleven NUM. Text in quotes is token::String, but text between
// bars or braces is -4, where a doubled closing sign does not end it: |x||y| is one token. A
// continued line gives no EOL at the underscore.
INSTANTIATE_TEST_SUITE_P(
    Sources, LexerTokens,
    ::testing::Values(LexCase{"x = 1\n", {ID, token::Equal, NUM, EOL, END}},
                      LexCase{"a<=b<>c>=d<e>f\n",
                              {ID, token::LessEqual, ID, token::NotEqual, ID, token::GreaterEqual, ID, token::Less, ID,
                               token::Greater, ID, EOL, END}},
                      LexCase{"1 1.5 .5 1E10 2.5e-3 7% 8& &H1F &O17 &B101 &Hff&\n",
                              {NUM, NUM, NUM, NUM, NUM, NUM, NUM, NUM, NUM, NUM, NUM, EOL, END}},
                      LexCase{"a$ b% c& d! e# f@ Left$\n", {ID, ID, ID, ID, ID, ID, ID, EOL, END}},
                      LexCase{"Print #1, a; b\n",
                              {ID, token::Hash, NUM, token::Comma, ID, token::Semicolon, ID, EOL, END}},
                      LexCase{"x = 1 ' comment\n", {ID, token::Equal, NUM, EOL, END}},
                      LexCase{"a = \"he said \"\"hi\"\"\"\n", {ID, token::Equal, token::String, EOL, END}},
                      LexCase{"a = |x||y| & {p}}q}\n", {ID, token::Equal, -4, token::Ampersand, -4, EOL, END}},
                      LexCase{"a = 1 + _\n  2\n", {ID, token::Equal, NUM, token::Plus, NUM, EOL, END}},
                      LexCase{"a = 1 _ ' why\n + 2\n", {ID, token::Equal, NUM, token::Plus, NUM, EOL, END}},
                      LexCase{"a : b\n", {ID, token::Colon, ID, EOL, END}},
                      LexCase{"na\u00efve = 1\n", {ID, token::Equal, NUM, EOL, END}},
                      LexCase{"a~.b = 1\n", {ID, token::Equal, NUM, EOL, END}},
                      LexCase{"x\x1ay = 2\n", {ID, EOL, END}},              // a unit 26 ends the text
                      LexCase{"x = 1", {ID, token::Equal, NUM, EOL, END}},  // a line end is added
                      LexCase{"a ? b\n", {ID, -1, ID, EOL, END}}, LexCase{"a = 1 _ b\n", {ID, token::Equal, NUM, -7}},
                      LexCase{"ab~\n", {-17}}, LexCase{"a = |open\n", {ID, token::Equal, -3}},
                      LexCase{"a = \"open\n", {ID, token::Equal, -12}}),
    [](const ::testing::TestParamInfo<LexCase>& info) { return case_names::numbered(info.param.source, info.index); });

// lines is the line the reader stands on at the end, one more than the number of line ends: three
// of them give 4.
struct LineCase {
    const char* source;
    int lines;
};

class LexerLines : public ::testing::TestWithParam<LineCase> {};

// Counts the line ends of the text through the lines the lexer reports.
TEST_P(LexerLines, CountsEachLineEndOnce) {
    TestServices services;
    CompileContext* context = nullptr;
    Tokens tokens = lexTokens(services, GetParam().source, &context);
    // A source refused midway would leave the line number short of the end, so the count is
    // compared only once END was reached.
    ASSERT_EQ(tokens.back(), END);
    EXPECT_EQ(context->reader.currentLine, GetParam().lines) << GetParam().source;
}

// Line ends count even where they give no EOL token: the two inside the braces make that case 4,
// and the one after the underscore makes the last case 3. CR LF is one line end, so LF, CR LF, CR
// in the fifth case are three.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, LexerLines,
    ::testing::Values(LineCase{"a\nb\nc\n", 4}, LineCase{"a\r\nb\r\nc\r\n", 4}, LineCase{"a\rb\rc\r", 4},
                      LineCase{"a\r\r\nb\n", 4},  // CR CR LF is two line ends
                      LineCase{"a\n\r\nb\r", 4}, LineCase{"s = {x\ny\nz}\n", 4}, LineCase{"a = 1 + _\n 2\n", 3}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return case_names::numbered(info.param.source, info.index); });

TEST(Lexer, LongTextsRefillTheBufferAndKeepTheirTokens) {
    // Enough lines to need several refills; each line's tokens come out whole.
    std::string source;
    for (int i = 0; i < 5000; ++i) source += "value" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    TestServices services;
    CompileContext* context = nullptr;
    Tokens tokens = lexTokens(services, source, &context);
    // Four tokens a line, ID, Equal, NUM and EOL, plus the final END: 20001.
    ASSERT_EQ(tokens.size(), 5000u * 4 + 1);
    EXPECT_EQ(context->reader.currentLine, 5001);
    // The bound leaves out the END at the back, so i + 3 stays inside the list; the last round
    // starts at 19996.
    for (size_t i = 0; i + 1 < tokens.size(); i += 4) {
        ASSERT_EQ(tokens[i], ID);
        ASSERT_EQ(tokens[i + 3], EOL);
    }
}

// The limit is on a single token and not on the text: the source of the test before is much longer
// and is accepted, because its tokens are short.
TEST(Lexer, ATokenFillingTheWholeBufferIsRefused) {
    std::string source = "a = \"" + std::string(17000, 'x') + "\"\n";
    TestServices services;
    EXPECT_EQ(lexTokens(services, source).back(), -8);
}

TEST(Lexer, TooManyLinesAreRefused) {
    std::string source(65536, '\n');
    TestServices services;
    EXPECT_EQ(lexTokens(services, source).back(), -9);
}

}  // namespace
}  // namespace vkscript::testing

namespace vkscript::testing {
namespace {

TEST(LexerReinjection, TextPutBeforeTheTokenIsReadNextAndStaysInTheBuffer) {
    TestServices services;
    TextStream stream(u"a b\n");
    KeywordTable keywords(services);
    // The context is set up by hand here, because the test has to step in between two tokens. The
    // buffer must be opened before the first nextToken.
    CompileContext fresh(services, keywords);
    openSourceBuffer(fresh, &stream);
    ASSERT_EQ(nextToken(fresh), ID);
    ASSERT_EQ(nextToken(fresh), ID);  // "b": only two units lie before it
    // Four units go in before b, but only the two of "a " lie there, so the text does not fit into
    // the space already read.
    ASSERT_EQ(reinjectText(fresh, u"q = "), 0);
    // The token start must not slip in front of the buffer, which writing the text backwards from
    // b would cause.
    EXPECT_GE(fresh.reader.tokenStart, fresh.reader.sourceBufferStart);
    std::vector<int> rest;
    // The limit of 10 ends the loop even if END never comes. The b that was already read is
    // expected again after q and the equals sign.
    for (int t = 0; t != END && rest.size() < 10;) rest.push_back(t = nextToken(fresh));
    EXPECT_EQ(rest, (Tokens{ID, token::Equal, ID, EOL, END}));
}

}  // namespace
}  // namespace vkscript::testing
