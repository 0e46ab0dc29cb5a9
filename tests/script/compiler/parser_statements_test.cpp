// Parse trees of statements and expressions, and a corpus of valid programs that uses every
// declaration and statement form.
#include <gtest/gtest.h>

#include "compiler_test_support.h"
#include "case_names.h"

namespace vkscript::testing {
namespace {

struct TreeCase {
    const char* source;
    const char* tree;
};

class ParserTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ParserTree, BuildsTheTree) {
    Compile compile(GetParam().source);
    ASSERT_EQ(compile.status, 0) << compile.diagnosticsText();
    EXPECT_EQ(compile.tree(), GetParam().tree);
}

INSTANTIATE_TEST_SUITE_P(
    Statements, ParserTree,
    ::testing::Values(TreeCase{"x = 1\n", "1(2(57(75(200:x) 154:1)))"},
                      TreeCase{"x = 1 + 2 * 3\n", "1(2(57(75(200:x) 150(154:1 150(154:2 154:3)))))"},
                      TreeCase{"x = (1 + 2) * 3\n", "1(2(57(75(200:x) 150(157(150(154:1 154:2)) 154:3))))"},
                      TreeCase{"x = -a ^ 2\n", "1(2(57(75(200:x) 153(150(158(75(200:a)) 154:2)))))"},
                      TreeCase{"x = a And Not b Or c\n",
                               "1(2(57(75(200:x) 150(150(158(75(200:a)) 152(158(75(200:b)))) 158(75(200:c))))))"},
                      TreeCase{"s = \"a\" & |b| & {c}\n", "1(2(57(75(200:s) 150(150(155:\"a\" 155:|b|) 155:{c}))))"},
                      TreeCase{"a.b(1).c = 2\n", "1(2(57(71(64(75(200:a) 200:b) 50(154:1)) 80(200:c) 154:2)))"},
                      TreeCase{"Dim a As Integer, b(1 To 10) As String\n",
                               "1(2(14(7(200:a 11(15:Integer)) 8(200:b 151(154:1 154:10) 11(15:String)))))"},
                      TreeCase{"If a Then b = 1 Else b = 2\n",
                               "1(2(93(158(75(200:a)) 94(57(75(200:b) 154:1)) 94(57(75(200:b) 154:2)))))"},
                      TreeCase{"x = Left$(s, 2) & Date$\n",
                               "1(2(57(75(200:x) 150(159(163:Left$ 50(158(75(200:s)) 154:2)) 160(165:Date$)))))"}),
    [](const ::testing::TestParamInfo<TreeCase>& info) { return case_names::numbered(info.param.source, info.index); });

// Word classes depend on the place of the word.
INSTANTIATE_TEST_SUITE_P(WordClasses, ParserTree,
                         ::testing::Values(
                             // A keyword after a dot is a member name; at a statement start it is a keyword.
                             TreeCase{"x = a.Print + a.Select\n",
                                      "1(2(57(75(200:x) 150(158(78(75(200:a) 80(200:Print))) "
                                      "158(78(75(200:a) 80(200:Select)))))))"},
                             // A word followed by a colon at the start of a line is a label.
                             TreeCase{"Sub S\nTop: x = 1\nGoTo Top\nEnd Sub\n",
                                      "1(2(20(23(200:S) 4(3(201:Top) 2(57(75(200:x) 154:1)) 2(102(200:Top))))))"},
                             // End followed by a block word ends the block; alone it is the End statement.
                             TreeCase{"Sub S\nEnd\nEnd Sub\n", "1(2(20(23(200:S) 4(2(110:End)))))"},
                             // A keyword may name a declaration.
                             TreeCase{"Dim Print As Integer\n", "1(2(14(7(200:Print 11(15:Integer)))))"}),
                         [](const ::testing::TestParamInfo<TreeCase>& info) {
                             return case_names::numbered(info.param.source, info.index);
                         });

TEST(ParserCallForms, CallStatementsOfKnownSubs) {
    TestServices services;
    services.procedures[u"SHOW"] = NameKind::Sub;
    Compile plain(services, "Show 1, 2\n");
    ASSERT_EQ(plain.status, 0) << plain.diagnosticsText();
    EXPECT_EQ(plain.tree(), "1(2(65(200:Show 67(154:1 154:2))))");
    Compile parenthesisedFirst(services, "Show (1), 2\n");
    ASSERT_EQ(parenthesisedFirst.status, 0) << parenthesisedFirst.diagnosticsText();
    EXPECT_EQ(parenthesisedFirst.tree(), "1(2(65(200:Show 67(157(154:1) 154:2))))");
    Compile empty(services, "Show()\n");
    ASSERT_EQ(empty.status, 0) << empty.diagnosticsText();
    EXPECT_EQ(empty.tree(), "1(2(66(71(200:Show 50))))");
    Compile element(services, "Show(1, 2) = 3\n");
    ASSERT_EQ(element.status, 0) << element.diagnosticsText();
    EXPECT_EQ(element.tree(), "1(2(57(71(200:Show 50(154:1 154:2)) 154:3)))");
}

}  // namespace
}  // namespace vkscript::testing
