// String tables: blocks of 16 by id, texts as UTF-16, escapes, and ids that are not there.
#include <gtest/gtest.h>
#include "module_builder.h"

namespace {

std::u16string stringOf(const ResourceModule* m, uint32_t id) {
    std::u16string_view text;
    if (!resourceString(m, id, &text)) return u"<missing>";
    return std::u16string(text);
}

TEST(StringTable, IdsOnEitherSideOfBlockBoundaries) {
    const uint32_t ids[] = {0, 1, 15, 16, 17, 31, 32, 0xD2FF, 0xD300, 0xD301, 0xD3DD, 0xFFF0, 0xFFFF};
    std::string script = "STRINGTABLE {\n";
    for (uint32_t id : ids) script += "  " + std::to_string(id) + " \"s" + std::to_string(id) + "\"\n";
    script += "}\n";
    ModulePtr m = compileAndOpen(script);
    ASSERT_TRUE(m);
    for (uint32_t id : ids) {
        std::string want = "s" + std::to_string(id);
        EXPECT_EQ(stringOf(m.get(), id), std::u16string(want.begin(), want.end())) << id;
    }
    // Block 1 holds 0..15, block 2 holds 16..31: each string lands in the block (id >> 4) + 1.
    std::vector<uint8_t> block2 = findBytes(m.get(), RT_STRING, 2);
    ASSERT_FALSE(block2.empty());
    EXPECT_EQ(read16(block2, 0), 3u);  // entry 0 is string 16, "s16"
    EXPECT_EQ(read16(block2, 2), u's');
}

TEST(StringTable, MissingIdsInsideAndOutsideAPresentBlock) {
    ModulePtr m = compileAndOpen("STRINGTABLE { 16 \"a\" 18 \"b\" }");
    ASSERT_TRUE(m);
    for (uint32_t id : {17u, 19u, 31u, 15u, 0u, 32u, 0xFFFFu, 0x10000u, 0xFFFFFFFFu})
        EXPECT_FALSE(resourceString(m.get(), id, nullptr)) << id;
    EXPECT_EQ(stringOf(m.get(), 18), u"b");
    // The block itself is a plain resource of 16 entries.
    EXPECT_EQ(findBytes(m.get(), RT_STRING, 2).size(), 16u * 2 + 2 + 2);
    EXPECT_TRUE(findBytes(m.get(), RT_STRING, 1).empty());
}

// The string blocks sit among other types in the directory (lower types before them, higher after,
// a named resource of the string type after the numbered blocks): texts are found in every block,
// and nothing else is taken for one.
TEST(StringTable, BlocksAmongOtherResourcesAreFoundByTheirIds) {
    ModulePtr m = compileAndOpen(
        "RESOURCE 5 40 { word 1 }\nRESOURCE 6 Notes { word 0x0001 word 0x0041 }\n"
        "STRINGTABLE { 1 \"one\" 40 \"forty\" 54017 \"far\" }\nRCDATA 3 { word 9 }\nRESOURCE 6 99 { word 0 }\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(stringOf(m.get(), 1), u"one");
    EXPECT_EQ(stringOf(m.get(), 40), u"forty");
    EXPECT_EQ(stringOf(m.get(), 54017), u"far");
    // Block 99 (ids 1568..1583) holds one empty entry and then ends: none of its ids is a text.
    for (uint32_t id : {0u, 2u, 39u, 41u, 54016u, 54018u, 1568u, 1569u, 1583u, 630u})
        EXPECT_EQ(stringOf(m.get(), id), u"<missing>") << id;
    EXPECT_EQ(findBytes(m.get(), 5, 40), (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(findBytes(m.get(), RT_RCDATA, 3), (std::vector<uint8_t>{9, 0}));
}

TEST(StringTable, TextsAreDecodedFromUtf8WithEscapes) {
    struct Case {
        const char* literal;
        std::u16string text;
    };
    const Case cases[] = {
        {R"("line\nnext")", u"line\nnext"},
        {R"("a\tb\rc")", u"a\tb\rc"},
        {R"("say \"hi\" \\ 'x' \'")", u"say \"hi\" \\ 'x' '"},
        {R"("\x41\u00e9\u20AC")", u"A\u00e9\u20ac"},
        {"\"caf\xC3\xA9 \xE2\x82\xAC\"", u"caf\u00e9 \u20ac"},
        {"\"\xF0\x9F\x98\x80\"", u"\U0001F600"},
        {R"("joined " "in " "parts")", u"joined in parts"},
        {R"("%s, line %d: ")", u"%s, line %d: "},
    };
    std::string script = "STRINGTABLE {\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        script += "  " + std::to_string(100 + i) + ", " + cases[i].literal + ",\n";
    script += "}\n";
    ModulePtr m = compileAndOpen(script);
    ASSERT_TRUE(m);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(stringOf(m.get(), 100 + i), cases[i].text) << cases[i].literal;
    EXPECT_EQ(stringOf(m.get(), 105).size(), 2u);  // one surrogate pair
}

TEST(StringTable, TablesOfSeveralScriptsShareBlocks) {
    std::vector<uint8_t> bytes =
        compileScripts({{"a.rc", "STRINGTABLE { 1 \"one\" 40 \"forty\" }"},
                        {"b.rc", "STRINGTABLE { 2 \"two\" }\nSTRINGTABLE { 41 \"forty-one\" }"}});
    ModulePtr m = openBytes(bytes);
    ASSERT_TRUE(m);
    EXPECT_EQ(stringOf(m.get(), 1), u"one");
    EXPECT_EQ(stringOf(m.get(), 2), u"two");
    EXPECT_EQ(stringOf(m.get(), 40), u"forty");
    EXPECT_EQ(stringOf(m.get(), 41), u"forty-one");
    EXPECT_EQ(resourceCount(m.get()), 2u);  // blocks 1 and 3
}

TEST(StringTable, LongestTextRoundTrips) {
    std::string text(65535, 'x');
    ModulePtr m = compileAndOpen("STRINGTABLE { 7 \"" + text + "\" }");
    ASSERT_TRUE(m);
    std::u16string_view view;
    ASSERT_TRUE(resourceString(m.get(), 7, &view));
    EXPECT_EQ(view.size(), 65535u);
    EXPECT_EQ(view.back(), u'x');
}

}  // namespace
