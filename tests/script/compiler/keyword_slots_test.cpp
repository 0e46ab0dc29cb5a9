// Keyword table: where each token's text lies among the 800 slots and where a lookup stops, checked
// against a plain build of the table (hash, probe, insert in token order) and values of today's.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "compiler/token_ids.h"
#include "compiler_test_support.h"

namespace vkscript::testing {
namespace {

char16_t plainUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// The table as its algorithm reads, one character at a time.
struct PlainTable {
    std::vector<int> slots = std::vector<int>(KeywordTable::SlotCount, -1);
    std::vector<int> slotOf = std::vector<int>(KeywordTable::TokenCount, -1);

    explicit PlainTable(const KeywordTable& table) {
        for (int t = 0; t < KeywordTable::TokenCount; ++t) {
            std::u16string_view text = table.text(t);
            std::uint16_t h = KeywordTable::hash(text, plainUpper);
            int slot = KeywordTable::firstSlot(h);
            while (slots[slot] >= 0 && !KeywordTable::sameWord(table.text(slots[slot]), text))
                slot = KeywordTable::nextSlot(h);
            if (slots[slot] < 0) slots[slot] = t;
            slotOf[t] = slot;
        }
    }
};

void expectSlotsOfPlainBuild(const KeywordTable& table) {
    PlainTable plain(table);
    for (int t = 0; t < KeywordTable::TokenCount; ++t) {
        std::u16string_view text = table.text(t);
        // A text with an escape is never looked up, one above 127 never matches: both still
        // take their slots, which moves the others'.
        bool lookedUp = std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 128 && c != u'~'; });
        if (!lookedUp) continue;
        int found = table.lookup(text);
        EXPECT_EQ(found, plain.slots[plain.slotOf[t]]) << t;
        EXPECT_EQ(table.lastProbeSlot(), plain.slotOf[t]) << t;
    }
}

TEST(KeywordSlots, EveryTokenLiesWhereThePlainBuildPutsIt) {
    TestServices services;
    KeywordTable table(services);
    expectSlotsOfPlainBuild(table);
}

TEST(KeywordSlots, TextsWithCharactersAbove127AndSharedTextsKeepTheirSlots) {
    TestServices services;
    services.texts[token::Wend + 1] = u"Loop";
    services.texts[token::Print + 1] = u"Pr\u00efnt";
    services.texts[token::Dim + 1] = u"\u0100\u0101";
    services.texts[token::Sub + 1] = u"";
    KeywordTable table(services);
    expectSlotsOfPlainBuild(table);
}

// Slots and probe ends of the English texts as the table has always placed them.
TEST(KeywordSlots, LookupsStopWhereTheyAlwaysHave) {
    TestServices services;
    KeywordTable table(services);
    struct Case {
        const char16_t* word;
        int token;
        int slot;
    };
    const Case cases[] = {
        {u"Dim", token::Dim, 151},
        {u"sub", token::Sub, 742},
        {u"FORALL", token::ForAll, 520},
        {u"Left$", token::LeftTextText, 325},
        {u"Dimm", -1, 664},
        {u"Di", -1, 773},
        {u"x", -1, 89},
        {u"Print", token::Print, 777},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.lookup(c.word), c.token) << u8(c.word);
        EXPECT_EQ(table.lastProbeSlot(), c.slot) << u8(c.word);
    }
}

}  // namespace
}  // namespace vkscript::testing
