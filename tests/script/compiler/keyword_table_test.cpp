// Keyword table: case-insensitive lookup, the hash probe, missing and duplicate texts.
#include <gtest/gtest.h>

#include "compiler/token_ids.h"
#include "compiler_test_support.h"
#include "case_names.h"

namespace vkscript::testing {
namespace {

// Checks how KeywordTable turns words into token numbers, using texts supplied by TestServices.
// The table takes its texts when it is constructed, so a test that changes or erases one does it
// before building the table. Lookups then go through lookup or lookupText, which give the token or
// -1, while hash and nextSlot are checked on their own with computed numbers. The texts are keyed
// by token number plus one.
struct LookupCase {
    const char16_t* word;
    int token;
};

class KeywordLookup : public ::testing::TestWithParam<LookupCase> {
protected:
    // Must stay declared before table, because members are initialized in this order and table is
    // built from services.
    TestServices services;
    KeywordTable table{services};
};

TEST_P(KeywordLookup, FindsTheToken) { EXPECT_EQ(table.lookup(GetParam().word), GetParam().token); }

INSTANTIATE_TEST_SUITE_P(
    Words, KeywordLookup,
    ::testing::Values(LookupCase{u"Dim", token::Dim}, LookupCase{u"dim", token::Dim}, LookupCase{u"DIM", token::Dim},
                      LookupCase{u"ForAll", token::ForAll}, LookupCase{u"forall", token::ForAll},
                      LookupCase{u"Left$", token::LeftTextText}, LookupCase{u"NoCase", token::NoCase},
                      LookupCase{u"Di", -1}, LookupCase{u"Dimension", -1}, LookupCase{u"Dimm", -1},
                      LookupCase{u"D\u00edm", -1},  // a character above 127 never matches
                      LookupCase{u"Di~m", -1},      // an escape makes a word no keyword
                      LookupCase{u"", -1}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return case_names::numbered(info.param.word, info.index); });

// This also needs the texts to be distinct: of two tokens sharing one, the lower would be found
// and the comparison would fail for the higher.
TEST(KeywordTable, EveryKeywordOfTheCatalogueIsFound) {
    TestServices services;
    KeywordTable table(services);
    int keywords = 0;
    for (int t = 0; t < KeywordTable::TokenCount; ++t) {
        std::u16string_view text = table.text(t);
        // Tokens without a text, or with a space in it, are not looked up as single words.
        if (text.empty() || text.find(u' ') != std::u16string_view::npos) continue;
        ++keywords;
        EXPECT_EQ(table.lookup(text), t) << u8(std::u16string(text));
    }
    // Without this the test would pass even if the loop had skipped every token.
    EXPECT_GT(keywords, 100);
}

TEST(KeywordTable, HashFollowsTheShiftRule) {
    // h = n, then each upper-cased character shifted by 0, 4, 8, 12, 0...
    auto ascii = [](char16_t c) { return c; };
    // The first 5 is the word's length. The sum is 296875, which the cast cuts to 16 bits, 34731.
    // The function passed in returns characters unchanged, so the capitals have to come from hash
    // itself.
    std::uint16_t expected = static_cast<std::uint16_t>(5 + 'A' + ('B' << 4) + ('C' << 8) + ('D' << 12) + 'E');
    EXPECT_EQ(KeywordTable::hash(u"abcde", +ascii), expected);
    std::uint16_t h = 1000;
    // The cast applies before the division: 263001 becomes 857 in 16 bits, and 857 / 82 is slot
    // 10. The largest 16-bit value gives 65535 / 82 = 799, so the result stays below 800.
    EXPECT_EQ(KeywordTable::nextSlot(h), static_cast<std::uint16_t>(1000 * 263 + 1) / 82);
    EXPECT_LT(KeywordTable::nextSlot(h), KeywordTable::SlotCount);
}

TEST(KeywordTable, LongerThanEveryKeywordIsRejectedAtOnce) {
    TestServices services;
    KeywordTable table(services);
    std::u16string longWord(table.longestKeyword() + 1, u'A');
    EXPECT_EQ(table.lookupText(longWord), -1);
    // A short word through the same function shows that the length check lets real keywords pass.
    EXPECT_EQ(table.lookupText(u"select"), token::Select);
}

TEST(KeywordTable, MissingResourceLeavesAnEmptyTextThatNothingMatches) {
    TestServices services;
    services.texts.erase(token::Print + 1);
    KeywordTable table(services);
    EXPECT_TRUE(table.text(token::Print).empty());
    EXPECT_EQ(table.lookup(u"Print"), -1);
    EXPECT_EQ(table.lookup(u"Dim"), token::Dim);
}

// Tokens enter the table in ascending order, so the later one finds the slot already taken by an
// equal text.
TEST(KeywordTable, OfTwoTokensWithOneTextTheLowerIsFound) {
    TestServices services;
    services.texts[token::Wend + 1] = u"Loop";   // token 47 now shares token 39's text
    services.texts[token::Print + 1] = u"Stop";  // token 16 shares token 15's text
    KeywordTable table(services);
    EXPECT_EQ(table.lookup(u"loop"), token::Loop);
    EXPECT_EQ(table.lookup(u"STOP"), token::Stop);
    EXPECT_EQ(table.lookup(u"Until"), token::Until);
}

// A language whose texts outgrow the table's first block: every text stays whole, ends in a 0
// where it lies (browsing hands the text of New out as a terminated text) and is found.
TEST(KeywordTable, LongTextsGrowTheBlockAndStayWholeAndTerminated) {
    TestServices services;
    for (int t = 0; t < KeywordTable::TokenCount; ++t) {
        // The two last letters encode t % 26 and t / 26, which makes each text unique. Token 27
        // gets Word, 87 times b, then BB.
        std::u16string text = u"Word" + std::u16string(60 + t % 30, u'a' + t % 26);
        text += static_cast<char16_t>(u'A' + t % 26);
        text += static_cast<char16_t>(u'A' + t / 26);
        services.texts[t + 1] = text;
    }
    KeywordTable table(services);
    for (int t = 0; t < KeywordTable::TokenCount; ++t) {
        std::u16string_view text = table.text(t);
        ASSERT_EQ(text, services.texts[t + 1]) << t;
        EXPECT_EQ(text.data()[text.size()], u'\0') << t;
        EXPECT_EQ(table.lookup(text), t) << t;
    }
    // The filler is longest where t % 30 is 29: 4 + 89 + 2 = 95 characters.
    EXPECT_EQ(table.longestKeyword(), 4 + 89 + 2);
}

TEST(KeywordTable, FrequentLengthsComeFromTheTexts) {
    TestServices services;
    KeywordTable table(services);
    EXPECT_EQ(table.frequentLength(0), 3);  // Rem
    EXPECT_EQ(table.frequentLength(1), 2);  // If
    EXPECT_EQ(table.frequentLength(4), 3);  // End
    EXPECT_EQ(table.frequentLength(5), 2);  // As
}

}  // namespace
}  // namespace vkscript::testing
