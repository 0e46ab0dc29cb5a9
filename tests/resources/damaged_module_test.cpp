// Damaged, truncated and missing modules are refused with an error word, never read past their end.
#include <gtest/gtest.h>
#include <cstdio>
#include "module_builder.h"
#include "platform/result_codes.h"
#include "scratch_folder.h"

namespace {

// Each damage test copies good_ and spoils the copy. SetUp asserts that the undamaged bytes open,
// so a later refusal must come from the damage.
class DamagedModule : public ::testing::Test {
protected:
    void SetUp() override {
        // Strings are stored in blocks of 16, with id / 16 + 1 as the block number, so ids 1 and
        // 20 land in blocks 1 and 2. With the two RCDATA resources this makes four directory
        // entries.
        good_ = compileScripts({{"t.rc",
                                 "STRINGTABLE { 1 \"one\" 20 \"twenty\" }\n"
                                 "RCDATA Named { \"abc\" }\nRCDATA 3 { byte 1 2 3 4 5 }\n"}});
        ASSERT_TRUE(openBytes(good_));
    }
    // Offset of directory entry i (the format's 16-byte header, then 16-byte entries).
    static size_t entry(size_t i) { return 16 + 16 * i; }
    void expectRefused(const std::vector<uint8_t>& bytes, const char* what) {
        // Clearing the error first ensures that ERROR_BAD_FORMAT comes from this open and was not
        // left by an earlier one.
        SetLastError(0);
        EXPECT_FALSE(openBytes(bytes)) << what;
        EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT) << what;
    }
    std::vector<uint8_t> good_;
};

TEST_F(DamagedModule, EveryTruncationIsRefused) {
    // The lengths run from 0 to one byte short of the whole, so cuts inside the header, the
    // directory and the data are all covered.
    for (size_t n = 0; n < good_.size(); ++n) {
        std::vector<uint8_t> cut(good_.begin(), good_.begin() + n);
        expectRefused(cut, ("cut to " + std::to_string(n)).c_str());
    }
    std::vector<uint8_t> longer = good_;
    // The size has to match the header exactly; a surplus byte is refused just like a missing one.
    longer.push_back(0);
    expectRefused(longer, "one byte more than the header says");
}

TEST_F(DamagedModule, BadHeaderFieldsAndDirectoryEntries) {
    // Entries: 0 the string block 1, 1 block 2, 2 RCDATA 3, 3 RCDATA "Named".
    struct Patch {
        const char* what;
        size_t at;
        int width;
        uint32_t value;
    };
    // Offsets 0, 4, 8 and 12 are header fields. Within an entry, +0 is the type, +2 the name
    // length, +4 the id or name offset, +8 the data offset and +12 the data size. For example,
    // entry(3) + 4 = 64 + 4 = 68. The last two rows spoil the key order: ids 3, 2 run backwards,
    // and ids 1, 1 repeat a key.
    const Patch patches[] = {
        {"magic", 0, 1, 'X'},
        {"version", 4, 2, 2},
        {"count far too large", 8, 4, 0xFFFFFFFFu},
        {"count one too large", 8, 4, 5},
        {"count reaching into the data", 8, 4, 200},
        {"total size", 12, 4, 0x7FFFFFFFu},
        {"type 0", entry(2), 2, 0},
        {"data offset past the end", entry(2) + 8, 4, 0x7FFFFFF0u},
        {"data offset not aligned", entry(2) + 8, 4, 2},
        {"data size past the end", entry(2) + 12, 4, 0x10000u},
        {"data size wrapping round", entry(2) + 12, 4, 0xFFFFFFFFu},
        {"name offset past the end", entry(3) + 4, 4, 0xFFFFFFF0u},
        {"name offset odd", entry(3) + 4, 4, 17},
        {"name length past the end", entry(3) + 2, 2, 0xFFFF},
        {"entries out of order", entry(0) + 4, 4, 3},
        {"two entries with one key", entry(1) + 4, 4, 1},
    };
    for (const Patch& p : patches) {
        std::vector<uint8_t> bad = good_;
        // Writes the value with its lowest byte first: 0x10000 in 4 bytes becomes 00 00 01 00.
        // Only the field's own width is touched, so its neighbours stay valid.
        for (int i = 0; i < p.width; ++i) bad[p.at + i] = static_cast<uint8_t>(p.value >> (8 * i));
        expectRefused(bad, p.what);
    }
}

TEST_F(DamagedModule, StringBlockWithBadLengthsReadsAsMissing) {
    // Damage inside a string block is found when a string is read: the entry lengths are
    // checked against the block's size one by one.
    ASSERT_EQ(read32(good_, entry(1) + 4), 2u);  // the directory's second entry is string block 2
    // The data offset counts from the start of the module, so it can index the byte vector
    // directly. It points at the length of string 16, the first in block 2.
    size_t at = read32(good_, entry(1) + 8);
    std::vector<uint8_t> bad = good_;
    bad[at] = 0xFF;  // string 16 claims 255 units
    ModulePtr damaged = openBytes(bad);
    ASSERT_TRUE(damaged);
    // String 20 is lost too although its own bytes are intact, because an entry is reached only by
    // stepping over the lengths before it.
    for (uint32_t id = 16; id < 32; ++id) EXPECT_FALSE(resourceString(damaged.get(), id, nullptr)) << id;
    std::u16string_view text;
    // Block 1 is undamaged and must still be readable: a bad block does not spoil the rest of the
    // module.
    EXPECT_TRUE(resourceString(damaged.get(), 1, &text));
    EXPECT_EQ(text, u"one");

    // A block shorter than its 16 entries: the entries past its end are missing.
    std::vector<uint8_t> shortBlock = compileScripts({{"t.rc", "RESOURCE 6 1 { word 2 L\"hi\" word 0 }"}});
    ModulePtr s = openBytes(shortBlock);
    ASSERT_TRUE(s);
    // Type 6 is the string table type and block 1 begins with id 0, so the length word 2 and the
    // text "hi" form string 0.
    EXPECT_TRUE(resourceString(s.get(), 0, &text));
    EXPECT_EQ(text, u"hi");
    // The length word of 0 that follows "hi" reads as missing as well, in the same way as entries
    // beyond the end of the block.
    for (uint32_t id = 1; id < 16; ++id) EXPECT_FALSE(resourceString(s.get(), id, nullptr)) << id;
}

TEST_F(DamagedModule, EveryByteFlippedStaysSafe) {
    // Whatever one damaged byte does, the open is refused or every lookup stays inside the module.
    for (size_t i = 0; i < good_.size(); ++i) {
        std::vector<uint8_t> bad = good_;
        // XOR with a non-zero value changes the byte whatever it held, so no round of the loop
        // tests the undamaged module by accident.
        bad[i] ^= 0xA5;
        ModulePtr m = openBytes(bad);
        if (!m) continue;
        // Ids 0 to 31 cover the two blocks that exist, and 32 to 39 ask for a third that the good
        // module does not have.
        for (uint32_t id = 0; id < 40; ++id) {
            std::u16string_view text;
            if (resourceString(m.get(), id, &text)) {
                // A text counted in 2-byte units must be shorter than the module's byte count; a
                // longer one would have to reach outside it.
                EXPECT_LT(text.size(), bad.size());
            }
        }
        for (size_t k = 0; k < resourceCount(m.get()); ++k) {
            ResourceEntry e;
            ASSERT_TRUE(resourceAt(m.get(), k, &e));
            // An entry that can be listed must also be found by its own key, so a module that
            // opens has a directory on which listing and lookup agree.
            EXPECT_TRUE(e.named ? resourceFindNamed(m.get(), e.type, e.name, nullptr, nullptr)
                                : resourceFind(m.get(), e.type, e.id, nullptr, nullptr));
        }
    }
}

TEST_F(DamagedModule, EmptyModuleIsValid) {
    std::vector<uint8_t> empty = compileScripts({{"t.rc", "# nothing\n"}});
    // With no resources, just the 16-byte header remains.
    EXPECT_EQ(empty.size(), 16u);
    ModulePtr m = openBytes(empty);
    ASSERT_TRUE(m);
    EXPECT_EQ(resourceCount(m.get()), 0u);
    EXPECT_FALSE(resourceString(m.get(), 1, nullptr));
}

TEST(ModuleFiles, MissingFolderOrNullGiveTheirErrors) {
    ScratchFolder scratch("vkrc_missing-");
    ASSERT_TRUE(scratch.made());
    std::string backslashed = scratch.at("no-such-module-here.res");
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    struct Case {
        std::string path;
        DWORD error;
    };
    // A missing file and a missing folder have different errors, and the backslashed path must
    // give the same one as its slashed twin. The folder itself exists but cannot be opened as a
    // module, hence ERROR_ACCESS_DENIED.
    const Case cases[] = {
        {scratch.at("no-such-module-here.res"), ERROR_FILE_NOT_FOUND},
        {scratch.at("no-such-folder-here/m.res"), ERROR_PATH_NOT_FOUND},
        {backslashed, ERROR_FILE_NOT_FOUND},
        {scratch.path(), ERROR_ACCESS_DENIED},
        {"", ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(resourceModuleOpen(c.path.c_str()), nullptr) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    SetLastError(0);
    EXPECT_EQ(resourceModuleOpen(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_EQ(resourceModuleFromMemory(nullptr, 4), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Closing null must do nothing, and the lookups below must report "not found" or 0 for a null
    // module instead of using it.
    resourceModuleClose(nullptr);
    EXPECT_FALSE(resourceFind(nullptr, RT_RCDATA, 1, nullptr, nullptr));
    EXPECT_FALSE(resourceString(nullptr, 1, nullptr));
    EXPECT_EQ(resourceCount(nullptr), 0u);
}

TEST(ModuleFiles, OpenedFromAFileWithBackslashes) {
    std::vector<uint8_t> bytes = compileScripts({{"t.rc", "STRINGTABLE { 9 \"nine\" }"}});
    ScratchFolder scratch("vkrc_backslash-");
    ASSERT_TRUE(scratch.made());
    std::string path = scratch.at("module.res");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the buffered bytes; without it the open below could find a short file and
    // refuse it.
    std::fclose(f);
    // The file is created under its slashed path and opened under the backslashed one, so success
    // shows that the separators are translated.
    std::string windowsForm = path;
    for (char& c : windowsForm)
        if (c == '/') c = '\\';
    ModulePtr m(resourceModuleOpen(windowsForm.c_str()));
    ASSERT_TRUE(m);
    std::u16string_view text;
    ASSERT_TRUE(resourceString(m.get(), 9, &text));
    EXPECT_EQ(text, u"nine");
}

// Modules of a few bytes, of about a page and of more than a megabyte give, read from a file,
// what the same bytes give in memory.
TEST(ModuleFiles, SmallPageSizedAndLargeModulesReadWhole) {
    ScratchFolder scratch("vkrc_sizes-");
    ASSERT_TRUE(scratch.made());
    for (size_t payload : {size_t(10), size_t(4000), size_t(4096), size_t(70000), size_t(1u << 20) + 100}) {
        std::string data(payload, 'x');
        // Puts a letter at every 97th byte, such as 'a' at 0 and 't' at 97 (97 % 26 = 19), so that
        // a part read twice, skipped or misplaced is likely to show in the comparison.
        for (size_t i = 0; i < payload; i += 97) data[i] = char('a' + i % 26);
        std::vector<uint8_t> bytes =
            compileScripts({{"t.rc", "STRINGTABLE { 9 \"nine\" }\nRCDATA 3 { \"" + data + "\" }\n"}});
        std::string path = scratch.at("module" + std::to_string(payload) + ".res");
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        ModulePtr fromFile(resourceModuleOpen(path.c_str()));
        ModulePtr inMemory = openBytes(bytes);
        ASSERT_TRUE(fromFile) << payload;
        ASSERT_TRUE(inMemory) << payload;
        std::vector<uint8_t> found = findBytes(fromFile.get(), RT_RCDATA, 3);
        // Must be an assert: the comparison below reads payload bytes from found and would run
        // past its end if it were shorter.
        ASSERT_GE(found.size(), payload) << payload;
        EXPECT_EQ(found, findBytes(inMemory.get(), RT_RCDATA, 3)) << payload;
        EXPECT_EQ(std::string(found.begin(), found.begin() + payload), data) << payload;
        std::u16string_view text;
        ASSERT_TRUE(resourceString(fromFile.get(), 9, &text)) << payload;
        EXPECT_EQ(text, u"nine");
    }
}

}  // namespace
