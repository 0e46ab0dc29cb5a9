// Damaged, truncated and foreign files: the documented error or an older commit, never a crash.
#include <cstring>
#include "cask_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t get32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

class Damaged : public CaskTest {
protected:
    Bytes bytes() const { return bytesOf(file); }
    void load(const Bytes& b) { CMWMemoryFileAssign(file, b.data(), static_cast<uint32_t>(b.size())); }

    // Two commits: the first with two objects, the second changing one and adding a reference.
    void build(Picture& first, Picture& second, size_t& firstEnd) {
        CMWContainer c = create(file);
        CMWObject a = addObject(c, "name", "text", "first object");
        CMWDropObject(&err, addObject(c, "data", "bytes", std::string(3000, 'd')));
        close(c);
        first = pictureOfFile(file);
        firstEnd = CMWMemoryFileSize(file);
        c = open(file, true);
        a = CMWFindObjectByProperty(&err, c, nullptr, property(c, "name"));
        CMWValue v = value(a, "name", "text");
        write(v, "changed", 0);
        CMWObject holder = CMWCreateObject(&err, c);
        CMWValue link = CMWCreateValue(&err, holder, property(c, "link"), type(c, "bytes"));
        uint8_t key[4];
        CMWCreateReference(&err, link, a, key);
        write(link, std::string("REF:") + std::string(reinterpret_cast<char*>(key), 4));
        close(c);
        second = pictureOfFile(file);
        ASSERT_NE(first, second);
    }

    // Opens what the file holds and walks all of it, reading every value; returns the error word.
    CMWError openAndWalk(Picture& seen) {
        CMWError word = openError(file);
        if (word == CMW_NO_ERROR) seen = pictureOfFile(file);
        return word;
    }
};

TEST_F(Damaged, ForeignFilesAreNotContainers) {
    const std::string cases[] = {
        "",
        "short",
        std::string(100, '\0'),
        std::string(5000, 'x'),
        "CASKFILE\x01\0\0\0\x12\x34\x56\x78",  // a header and nothing else
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.size());
        load(Bytes(text.begin(), text.end()));
        EXPECT_EQ(openError(file), CMW_ERR_NOT_CONTAINER);
    }
    Bytes headerThenJunk(4096, 0xAB);
    memcpy(headerThenJunk.data(), "CASKFILE\x01\0\0\0\x12\x34\x56\x78", 16);
    load(headerThenJunk);
    EXPECT_EQ(openError(file), CMW_ERR_DAMAGED);
}

TEST_F(Damaged, TruncationGivesAnOlderCommitOrAnError) {
    Picture first, second;
    size_t firstEnd;
    build(first, second, firstEnd);
    Bytes whole = bytes();
    for (size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        load(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        Picture seen;
        CMWError word = openAndWalk(seen);
        if (length >= firstEnd) {
            EXPECT_EQ(word, CMW_NO_ERROR);
            EXPECT_EQ(seen, first);
        } else {
            EXPECT_TRUE(word == CMW_ERR_NOT_CONTAINER || word == CMW_ERR_DAMAGED) << word;
        }
    }
}

TEST_F(Damaged, FlippedBytesInTheNewestCommitFallBackToTheOlderOne) {
    Picture first, second;
    size_t firstEnd;
    build(first, second, firstEnd);
    Bytes whole = bytes();
    size_t labelAt = whole.size() - 24, tableAt = get32(whole, labelAt + 16);
    for (size_t at = 0; at < whole.size(); ++at) {
        SCOPED_TRACE(at);
        Bytes flipped = whole;
        flipped[at] ^= 0x5A;
        load(flipped);
        Picture seen;
        CMWError word = openAndWalk(seen);
        if (at < 16) {
            EXPECT_TRUE(word == CMW_ERR_NOT_CONTAINER || word == CMW_ERR_DAMAGED) << word;
        } else if (at >= tableAt) {
            EXPECT_EQ(word, CMW_NO_ERROR);
            EXPECT_EQ(seen, first);  // the newest table or label is damaged
        } else if (word != CMW_NO_ERROR) {
            // Bytes of values are not checksummed, tables are: only a hit in a table can fail.
            EXPECT_EQ(word, CMW_ERR_DAMAGED);
        }
    }
}

TEST_F(Damaged, TablesThatPassTheChecksumAreStillCheckedField_by_field) {
    CMWContainer c = create(file);
    CMWObject a = addObject(c, "name", "text", "alpha");
    CMWObject b = addObject(c, "data", "bytes", std::string(300, 'b'));
    CMWObject holder = CMWCreateObject(&err, c);
    CMWValue link = CMWCreateValue(&err, holder, property(c, "link"), type(c, "bytes"));
    uint8_t key[4];
    CMWCreateReference(&err, link, b, key);
    write(link, std::string("REF:") + std::string(reinterpret_cast<char*>(key), 4));
    CMWDropObject(&err, a);
    close(c);
    Bytes whole = bytes();
    size_t labelAt = whole.size() - 24, tableAt = get32(whole, labelAt + 16), tableSize = get32(whole, labelAt + 20);
    const uint32_t values[] = {
        0, 1, 2, 0x10, 0xFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, uint32_t(tableAt), uint32_t(whole.size())};
    int opened = 0, refused = 0;
    // Every 32-bit field (and the bytes between) after the table's magic, salt and sequence.
    for (size_t at = tableAt + 16; at + 4 <= tableAt + tableSize - 4; ++at) {
        for (uint32_t v : values) {
            Bytes changed = whole;
            put32(changed, at, v);
            if (changed == whole) continue;
            ASSERT_TRUE(CMWFixNewestTableChecksum(changed.data(), static_cast<uint32_t>(changed.size())));
            load(changed);
            Picture seen;
            CMWError word = openAndWalk(seen);
            if (word == CMW_NO_ERROR) {
                ++opened;
                // What opens must also take a change and a commit.
                CMWContainer w = open(file, true);
                ASSERT_NE(w, nullptr);
                CMWDropObject(&err, addObject(w, "name", "text", std::string(100, 'n')));
                if (err == CMW_ERR_FULL) {  // an object id at the end of the range
                    err = CMW_NO_ERROR;
                    CMWAbortContainer(&err, w);
                    continue;
                }
                close(w);
                EXPECT_EQ(openError(file), CMW_NO_ERROR);
            } else {
                ++refused;
                EXPECT_EQ(word, CMW_ERR_DAMAGED) << "field at " << at - tableAt << " = " << v;
            }
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(opened, 0);  // some changes are harmless (a name's letters, a length within bounds)
}
