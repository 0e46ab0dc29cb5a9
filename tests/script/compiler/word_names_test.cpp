// Name helpers: default types by initial letter, names used before their declaration, and the
// word classes the classifier gives by place.
#include <gtest/gtest.h>

#include "compiler/token_ids.h"
#include "compiler_test_support.h"

namespace vkscript::testing {
namespace {

class WordNames : public ::testing::Test {
protected:
    TestServices services;
    KeywordTable keywords{services};
    CompileContext context{services, keywords};
};

TEST_F(WordNames, DefaultTypesByInitialLetter) {
    EXPECT_EQ(defaultTypeOf(context, u"COUNT"), 0);  // unset
    context.defaultTypes['C' - 'A'] = 1;
    EXPECT_EQ(defaultTypeOf(context, u"COUNT"), 1);
    EXPECT_EQ(defaultTypeOf(context, u"_X"), 0);
    EXPECT_EQ(defaultTypeOf(context, u"\u00c9TAT"), 0);  // above 127
    context.defaultTypes[26] = 6;  // all letters: wins over the letter's entry
    EXPECT_EQ(defaultTypeOf(context, u"COUNT"), 6);
}

TEST_F(WordNames, UsedNamesAreKeptByNamespace) {
    EXPECT_FALSE(wasNameUsed(context, 10, 27, 0));
    SyntaxNode* first = noteUsedName(context, 10, 27, 0);
    EXPECT_EQ(noteUsedName(context, 10, 27, 0), first);  // created on first use only
    noteUsedName(context, 11, 27 + 13, 0);              // same chain, other name
    EXPECT_TRUE(wasNameUsed(context, 10, 27, 0));
    EXPECT_TRUE(wasNameUsed(context, 11, 40, 0));
    EXPECT_FALSE(wasNameUsed(context, 10, 27, 1));
}

struct WordCase {
    const char* source;
    const char* tree;
};

class WordClasses : public ::testing::TestWithParam<WordCase> {};

TEST_P(WordClasses, DependOnThePlace) {
    Compile compile(GetParam().source);
    ASSERT_EQ(compile.status, 0) << compile.diagnosticsText();
    EXPECT_EQ(compile.tree(), GetParam().tree);
}

INSTANTIATE_TEST_SUITE_P(Places, WordClasses, ::testing::Values(
    // A keyword after a dot is a member name; at a statement start it is a keyword.
    WordCase{"x = a.Print + a.Select\n", "1(2(57(75(200:x) 150(158(78(75(200:a) 80(200:Print))) "
                                         "158(78(75(200:a) 80(200:Select)))))))"},
    // A word followed by a colon at the start of a line is a label.
    WordCase{"Sub S\nTop: x = 1\nGoTo Top\nEnd Sub\n",
             "1(2(20(23(200:S) 4(3(201:Top) 2(57(75(200:x) 154:1)) 2(102(200:Top))))))"},
    // End followed by a block word ends the block; alone it is the End statement.
    WordCase{"Sub S\nEnd\nEnd Sub\n", "1(2(20(23(200:S) 4(2(110:End)))))"},
    // A keyword may name a declaration.
    WordCase{"Dim Print As Integer\n", "1(2(14(7(200:Print 11(15:Integer)))))"}));

TEST(WordNamesLimits, NamesEqualInTheirFirst40CharactersAreOneName) {
    std::string stem(40, 'k');
    TestServices services;
    Compile compile(services, "Dim " + stem + "a\nDim " + stem + "b\n");
    EXPECT_EQ(compile.status, CompileFailed);
    ASSERT_EQ(services.diagnostics.size(), 2u);
    EXPECT_EQ(services.diagnostics[1].id, 0xD00B);
    ASSERT_EQ(compile.context->names.size(), 1u);
    EXPECT_EQ(compile.context->names[0], std::u16string(40, u'K'));
}

TEST(WordNamesLimits, AnEscapeInANameIsReported) {
    TestServices services;
    Compile compile(services, "x~y = 1\n");
    ASSERT_EQ(services.diagnostics.size(), 1u);
    EXPECT_EQ(services.diagnostics[0].id, 0xD0CE);
    EXPECT_EQ(u8(services.diagnostics[0].text), "Escape character in a name: xy");
}

}  // namespace
}  // namespace vkscript::testing
