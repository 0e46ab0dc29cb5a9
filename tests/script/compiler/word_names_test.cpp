// Name helpers: default types by initial letter, names used before their declaration, and the
// 40-character and escape rules of names.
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

TEST(WordNamesLimits, NamesEqualInTheirFirst40CharactersAreOneName) {
    std::string stem(40, 'k');
    TestServices services;
    Compile compile(services, "Dim " + stem + "a\nDim " + stem + "b\n");
    EXPECT_EQ(compile.status, CompileFailed);
    ASSERT_EQ(services.diagnostics.size(), 2u);
    EXPECT_EQ(services.diagnostics[1].id, 0xD00B);
    EXPECT_EQ(namesOfSource(*compile.context), std::vector<std::u16string>{std::u16string(40, u'K')});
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
