// Summary information: the fixed layout written, strings, counts, security, times as durations
// and DOS dates, thumbnails of each kind, and rewriting over a longer summary.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "leak_check.h"
#include "oletoolkit/summary_info.h"
#include "platform/automation.h"
#include "platform/compound_file.h"
#include "platform/file_time.h"
#include "platform/global_memory.h"
#include "platform/metafile.h"
#include "platform/task_memory.h"
#include "stream_bytes.h"

namespace {

// Each test edits one summary and writes it to one stream in global memory. The base's SetUp runs
// first and its TearDown last, so both objects are made and freed inside the leak check.
class Summaries : public LeakCheckTest {
protected:
    void SetUp() override {
        LeakCheckTest::SetUp();
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
        summary = OleStdInitEmptySummary();
        ASSERT_NE(summary, nullptr);
    }
    void TearDown() override {
        OleStdFreeSummary(&summary);
        EXPECT_EQ(summary, nullptr);
        stream->Release();
        LeakCheckTest::TearDown();
    }
    // Writes over the same stream on each call and returns its whole content, so a second call in
    // a test also exercises rewriting. The summary itself stays usable afterwards.
    Bytes written() {
        EXPECT_TRUE(OleStdWriteSummary(stream, summary));
        return streamBytes(stream);
    }
    // The value offset of property `id` (from the stream's start).
    static size_t valueAt(const Bytes& b, uint32_t id) { return 48 + word(b, 48 + 8 + 8 * (id - 2) + 4); }
    // Reads back every string through the written property table.
    static std::string stringAt(const Bytes& b, uint32_t id) {
        size_t at = valueAt(b, id);
        if (word(b, at) != VT_LPSTR) return "";
        return std::string(reinterpret_cast<const char*>(&b[at + 8]));
    }
    OleStdSummary* summary = nullptr;
    IStream* stream = nullptr;
};

TEST_F(Summaries, OnlyATitleIsLaidOutAtTheFixedOffsets) {
    ASSERT_TRUE(OleStdSetStringValue(summary, 2, u"abc"));
    Bytes b = written();
    // The total is the 48 bytes before the section plus its 280. The section has 8 + 18 * 8 = 152
    // bytes of table, 80 of times and counts, 4 for the empty thumbnail, 12 for the title and 8 *
    // 4 for the other strings.
    ASSERT_EQ(b.size(), 328u);
    EXPECT_EQ(word(b, 0), 0x0000FFFEu);
    EXPECT_EQ(word(b, 4), 0x00000004u);  // no 32-bit high word here
    EXPECT_EQ(word(b, 8), 0xF29F85E0u);  // the FMTID in the class field too
    EXPECT_EQ(word(b, 24), 1u);
    EXPECT_EQ(word(b, 28), 0xF29F85E0u);
    EXPECT_EQ(word(b, 44), 48u);
    EXPECT_EQ(word(b, 48), 280u);
    EXPECT_EQ(word(b, 52), 18u);
    // Pairs of id and section offset. Times take 12 bytes and numbers 8, even when they are not
    // set: 152 + 4 * 12 = 200 and 200 + 4 * 8 = 232. From the thumbnail at 232 onwards the places
    // depend on what is stored.
    const uint32_t fixed[][2] = {{10, 152}, {11, 164}, {12, 176}, {13, 188}, {14, 200},
                                 {15, 208}, {16, 216}, {19, 224}, {17, 232}, {2, 236}};
    for (auto& f : fixed) {
        EXPECT_EQ(word(b, 56 + 8 * (f[0] - 2)), f[0]);
        EXPECT_EQ(word(b, 60 + 8 * (f[0] - 2)), f[1]) << f[0];
    }
    EXPECT_EQ(word(b, 48 + 236), uint32_t(VT_LPSTR));
    // The length counts the terminator: "abc" gives 4.
    EXPECT_EQ(word(b, 48 + 240), 4u);
    EXPECT_EQ(std::memcmp(&b[48 + 244], "abc", 4), 0);
    for (uint32_t id : {3u, 4u, 5u, 6u, 7u, 8u, 9u, 18u}) EXPECT_EQ(word(b, valueAt(b, id)), 0u) << id;
    // The title ends at 236 + 12 = 248, and seven empty strings of one word each lie between it
    // and id 18.
    EXPECT_EQ(valueAt(b, 18), 48 + 248u + 7 * 4);
    EXPECT_STREQ(OleStdGetStringText(summary, 2), "abc");
    // This form of the value has its length in front, low byte first and without the terminator:
    // 3, then 0.
    const char* counted = OleStdGetStringValue(summary, 2);
    EXPECT_EQ(counted[0], 3);
    EXPECT_EQ(counted[1], 0);
    EXPECT_EQ(OleStdGetStringText(summary, 17), nullptr);
    // Id 10 holds a time, so the string setter refuses it.
    EXPECT_FALSE(OleStdSetStringValue(summary, 10, u"x"));
}

TEST_F(Summaries, AShorterSummaryLeavesNoOldTail) {
    ASSERT_TRUE(OleStdSetStringValue(summary, 6, u"a long comment that takes room"));
    Bytes longer = written();
    ASSERT_TRUE(OleStdSetStringValue(summary, 6, nullptr));
    Bytes shorter = written();
    EXPECT_LT(shorter.size(), longer.size());
    // The stream must end where the section's own size says. Without cutting it after the rewrite,
    // the end of the longer comment would remain behind the new section.
    EXPECT_EQ(shorter.size(), 48u + word(shorter, 48));
}

TEST_F(Summaries, CountsAndSecurity) {
    ASSERT_TRUE(OleStdSetDocCounts(summary, 0, 5, 0));
    ASSERT_TRUE(OleStdSetSecurity(summary, 2));
    Bytes b = written();
    // The three counts are written or left out together: 5 words are enough to give the pages and
    // characters a typed 0. Security, id 19, goes by its own value.
    for (uint32_t id : {14u, 15u, 16u, 19u}) EXPECT_EQ(word(b, valueAt(b, id)), uint32_t(VT_I4)) << id;
    EXPECT_EQ(word(b, valueAt(b, 14) + 4), 0u);
    EXPECT_EQ(word(b, valueAt(b, 15) + 4), 5u);
    EXPECT_EQ(word(b, valueAt(b, 19) + 4), 2u);
    DWORD p = 9, w = 9, c = 9;
    OleStdGetDocCounts(summary, &p, &w, &c);
    EXPECT_EQ(p, 0u);
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(c, 0u);
    ASSERT_TRUE(OleStdSetDocCounts(summary, 0, 0, 0));
    ASSERT_TRUE(OleStdSetSecurity(summary, 0));
    b = written();
    // With every count 0 the types become empty, while the slots keep their places.
    for (uint32_t id : {14u, 15u, 16u, 19u}) EXPECT_EQ(word(b, valueAt(b, id)), 0u) << id;
    EXPECT_EQ(OleStdGetSecurity(summary), 0u);
}

TEST_F(Summaries, EditingTimeIsADurationAndDatesGoThroughDosTimes) {
    DWORD y, mo, d, s;
    ASSERT_TRUE(OleStdSetDateTime(summary, 10, 0, 0, 1, 0, 0, 0));
    ASSERT_TRUE(OleStdGetDateTime(summary, 10, &y, &mo, &d, &s));
    // Folds three checks into one: 0 years, 0 months and 1 day give 100, and a stray year or month
    // would change the sum.
    EXPECT_EQ(y * 1000000 + mo * 10000 + d * 100, 100u);
    EXPECT_EQ(s, 0u);
    // One year comes back as 1 year, 0 months and 5 days. That agrees with 365 days counted back
    // in months of 30 days: 12 * 30 = 360, and 5 remain.
    ASSERT_TRUE(OleStdSetDateTime(summary, 10, 1, 0, 0, 0, 0, 0));
    ASSERT_TRUE(OleStdGetDateTime(summary, 10, &y, &mo, &d, &s));
    EXPECT_EQ(y, 1u);
    EXPECT_EQ(mo, 0u);
    EXPECT_EQ(d, 5u);

    // DOS dates begin in 1980, so the year is raised to it while month, day and time stay. The
    // seconds in these tests are even because DOS times count in steps of two.
    ASSERT_TRUE(OleStdSetDateTime(summary, 12, 1975, 6, 15, 12, 30, 10));
    ASSERT_TRUE(OleStdGetDateTime(summary, 12, &y, &mo, &d, &s));
    EXPECT_EQ(y, 1980u);
    EXPECT_EQ(mo, 6u);
    EXPECT_EQ(d, 15u);
    EXPECT_EQ(s, (12u * 60 + 30) * 60 + 10);

    ASSERT_TRUE(OleStdSetDateTime(summary, 13, 1999, 12, 31, 23, 59, 58));
    Bytes b = written();
    size_t at = valueAt(b, 13);
    EXPECT_EQ(word(b, at), uint32_t(VT_FILETIME));
    // The low half of the time comes first; together they are 0x01BF53EB243C1300 ticks, the value
    // the DOS conversion test expects for the same moment.
    EXPECT_EQ(word(b, at + 4), 0x243C1300u);
    EXPECT_EQ(word(b, at + 8), 0x01BF53EBu);

    EXPECT_FALSE(OleStdSetDateTime(summary, 11, 2001, 2, 30, 0, 0, 0));  // no such day
    // The refused date stored nothing, and the failed read clears its outputs: y held 1980 until
    // here.
    EXPECT_FALSE(OleStdGetDateTime(summary, 11, &y, &mo, &d, &s));
    EXPECT_EQ(y, 0u);
    EXPECT_FALSE(OleStdSetDateTime(summary, 14, 2001, 1, 1, 0, 0, 0));
    // Setting zeros throughout succeeds and means no date, so the read after it fails.
    ASSERT_TRUE(OleStdSetDateTime(summary, 13, 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(OleStdGetDateTime(summary, 13, &y, &mo, &d, &s));
}

TEST_F(Summaries, DosDateTimesConvertWithoutTimeZones) {
    FILETIME t{};
    // A DOS date packs year - 1980, month and day; a DOS time packs hour, minute and half the
    // seconds. Here 19 stands for 1999 and 29 for 58 seconds.
    ASSERT_TRUE(CoDosDateTimeToFileTime(WORD((19 << 9) | (12 << 5) | 31), WORD((23 << 11) | (59 << 5) | 29), &t));
    EXPECT_EQ(fileTimeTicks(t), 0x01BF53EB243C1300ull);
    WORD date = 0, time = 0;
    ASSERT_TRUE(CoFileTimeToDosDateTime(&t, &date, &time));
    EXPECT_EQ(date, WORD((19 << 9) | (12 << 5) | 31));
    EXPECT_EQ(time, WORD((23 << 11) | (59 << 5) | 29));
    // The three refusals are 30 February 2000, month 13 and hour 24: values that fit their bit
    // fields but name no real time.
    EXPECT_FALSE(CoDosDateTimeToFileTime(WORD((20 << 9) | (2 << 5) | 30), 0, &t));
    EXPECT_FALSE(CoDosDateTimeToFileTime(WORD((20 << 9) | (13 << 5) | 1), 0, &t));
    EXPECT_FALSE(CoDosDateTimeToFileTime(WORD((20 << 9) | (1 << 5) | 1), WORD(24 << 11), &t));
    // Tick 0 is 1 January 1601, far before the first DOS year.
    FILETIME early = fileTimeFromTicks(0);
    EXPECT_FALSE(CoFileTimeToDosDateTime(&early, &date, &time));
}

TEST_F(Summaries, ThumbnailsOfEveryKindKeepTheStringsReadable) {
    ASSERT_TRUE(OleStdSetStringValue(summary, 2, u"Title"));
    ASSERT_TRUE(OleStdSetStringValue(summary, 18, u"Application"));
    struct Kind {
        LONG kind;
        const char16_t* name;
        uint32_t expectedLength;
    };
    // Lengths cover the whole value: 12 bytes for type, size and tag, then what the kind adds. The
    // Mac kind adds 4, the FMTID kind 16, and "Picture" 8 with its terminator. The five data bytes
    // follow as they are, except under the first kind, where they fill 8.
    const Kind kinds[] = {{OLESTD_THUMB_NONE, nullptr, 12 + 8},
                          {OLESTD_THUMB_MAC, nullptr, 16 + 5},
                          {OLESTD_THUMB_FMTID, u"0123456789abcdef", 28 + 5},
                          {OLESTD_THUMB_NAMED, u"Picture", 12 + 8 + 5}};
    for (const Kind& k : kinds) {
        // A successful set hands this block to the summary, which is why the loop does not free
        // it.
        void* data = CoTaskMemAlloc(5);
        std::memcpy(data, "\1\2\3\4\5", 5);
        ASSERT_TRUE(OleStdSetThumbnail(summary, k.kind, 7, k.name, data, 5)) << k.kind;
        Bytes b = written();
        size_t at = valueAt(b, 17);
        EXPECT_EQ(word(b, at), uint32_t(VT_CF)) << k.kind;
        EXPECT_EQ(word(b, at + 4), k.expectedLength - 8) << k.kind;
        // The title starts right behind the thumbnail, so a wrong thumbnail length would shift
        // every string after it. The two strings below are the first and the last in the stream.
        EXPECT_EQ(valueAt(b, 2), at + k.expectedLength) << k.kind;
        EXPECT_EQ(stringAt(b, 2), "Title") << k.kind;
        EXPECT_EQ(stringAt(b, 18), "Application") << k.kind;
        // The data ends the value, so it is found by counting back from the end: 8 for the kind
        // that pads, 5 for the others.
        EXPECT_EQ(std::memcmp(&b[at + k.expectedLength - (k.kind == OLESTD_THUMB_NONE ? 8 : 5)], "\1\2\3\4\5", 5), 0)
            << k.kind;
        EXPECT_EQ(b.size(), 48u + word(b, 48));
    }
    EXPECT_EQ(word(written(), valueAt(written(), 17) + 8), 8u);  // a named format writes its name's length + 1

    DWORD value = 0, size = 0;
    char* name = nullptr;
    void* data = nullptr;
    // The result is the kind, here the named one left by the last round. TRUE moves the data to
    // the caller, who frees it; the second call then finds none and answers -5.
    EXPECT_EQ(OleStdGetThumbnail(stream, summary, &value, &name, &data, &size, TRUE), -4);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(size, 5u);
    EXPECT_STREQ(name, "Picture");
    CoTaskMemFree(data);
    // Taking the data removes the thumbnail.
    EXPECT_EQ(OleStdGetThumbnail(stream, summary, &value, &name, &data, &size, FALSE), -5);
    EXPECT_EQ(size, 0u);
    Bytes b = written();
    EXPECT_EQ(word(b, valueAt(b, 17)), 0u);
    EXPECT_EQ(stringAt(b, 2), "Title");
}

TEST_F(Summaries, ClipboardThumbnailWritesItsPictureAndBits) {
    const uint8_t bits[] = {1, 0, 9, 0, 0, 3, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0};
    HMETAFILE metafile = SetMetaFileBitsEx(sizeof bits, bits);
    ASSERT_NE(metafile, nullptr);
    // The picture is reached through a lock on the movable handle, and it is unlocked again before
    // the summary takes it over.
    HGLOBAL handle = GlobalAlloc(GHND, sizeof(METAFILEPICT));
    auto* picture = static_cast<METAFILEPICT*>(GlobalLock(handle));
    picture->mm = 8;
    picture->xExt = 100;
    picture->yExt = 200;
    picture->hMF = metafile;
    GlobalUnlock(handle);
    // The picture's header alone takes 16 bytes in the stream, so a size of 15 cannot be right.
    // The refusal leaves the handle with the caller, who passes it again below.
    EXPECT_FALSE(OleStdSetThumbnail(summary, -1, 3, nullptr, handle, 15));
    ASSERT_TRUE(OleStdSetThumbnail(summary, -1, 3, nullptr, handle, 16 + sizeof bits));
    ASSERT_TRUE(OleStdSetStringValue(summary, 4, u"Author"));
    Bytes b = written();
    size_t at = valueAt(b, 17);
    // The size is 4 for the tag, 4 for the format, 16 for the header and 24 for the bits, 48 in
    // all. The header is written as four words from at + 16, which puts yExt at + 24 and the bits
    // at + 32.
    EXPECT_EQ(word(b, at + 4), 8u + 16 + sizeof bits);
    EXPECT_EQ(word(b, at + 8), uint32_t(-1));
    EXPECT_EQ(word(b, at + 12), 3u);
    EXPECT_EQ(word(b, at + 16), 8u);
    EXPECT_EQ(word(b, at + 24), 200u);
    EXPECT_EQ(std::memcmp(&b[at + 32], bits, sizeof bits), 0);
    EXPECT_EQ(stringAt(b, 4), "Author");
    // Freed by its own kind when replaced, and by the summary at the end.
    EXPECT_FALSE(OleStdSetThumbnail(summary, -4, 0, nullptr, nullptr, 0));
    EXPECT_TRUE(OleStdSetThumbnail(summary, -5, 0, nullptr, nullptr, 0));
    EXPECT_FALSE(OleStdSetThumbnail(summary, -6, 0, nullptr, nullptr, 0));
}

TEST_F(Summaries, ClearFreesEveryString) {
    for (DWORD id : {2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 18u}) ASSERT_TRUE(OleStdSetStringValue(summary, id, u"text"));
    OleStdClearSummary(summary);
    for (DWORD id : {2u, 8u, 18u}) EXPECT_EQ(OleStdGetStringText(summary, id), nullptr);
    // A cleared summary can still be written: 232 bytes of table and fixed slots, one word for the
    // thumbnail and one for each of the nine strings, after the 48 in front.
    EXPECT_EQ(written().size(), 48u + 232 + 4 + 9 * 4);
}

}  // namespace
