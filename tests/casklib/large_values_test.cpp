// Large values on a real file: written and read in place, copy-on-write of only what changed, reuse of space.
#include <filesystem>
#include "cask_fixture.h"
#include "file_handlers.h"
#include "scratch_folder.h"

namespace {

// Checks that big values survive writing, changing, cutting and reopening on a real file, and that
// the file grows no more than it should. Contents come from a formula over position and seed, so a
// 64 MiB value is checked piece by piece without a second copy in memory. The fixture reuses one
// TestFileRef for each open: openFile sets its flags, the handlers keep the handle in it, and
// fileBytes asks the file system for the size at its path. So one container must be closed before
// the next is opened.
constexpr uint32_t kMiB = 1u << 20;
constexpr uint32_t kChunk = 64 * 1024;

// The product wraps at 32 bits and the cast keeps bits 13 to 20 of the sum, so the same position
// and seed give the same byte wherever a buffer starts.
uint8_t patternByte(uint32_t at, uint32_t seed) { return uint8_t((at * 2654435761u + seed) >> 13); }

void fill(std::vector<uint8_t>& buffer, uint32_t at, uint32_t seed) {
    for (uint32_t i = 0; i < buffer.size(); ++i) buffer[i] = patternByte(at + i, seed);
}

}  // namespace

class LargeValues : public CaskTest {
protected:
    void SetUp() override {
        CaskTest::SetUp();
        CMWInstallMetahandler(&err, session, kFileType, testFileMetahandler);
        ASSERT_TRUE(scratch.made());
        ref.path = dir + "/large.cask";
    }
    CMWContainer openFile(bool create, bool writable) {
        // The flags must be set before the library call, since fileOpen reads them from ref during
        // it.
        ref.create = create;
        ref.writable = writable;
        return create ? CMWCreateContainer(&err, session, &ref, kFileType, CMW_WRITE_ACCESS, 1, 0)
                      : CMWOpenExistingContainer(&err, session, &ref, kFileType, writable ? CMW_WRITE_ACCESS : 0);
    }
    uint64_t fileBytes() const { return std::filesystem::file_size(ref.path); }
    CMWValue theValue(CMWContainer c) {
        CMWProperty p = property(c, "data");
        CMWObject o = CMWFindObjectByProperty(&err, c, nullptr, p);
        return o ? CMWOpenValue(&err, o, p, type(c, "bytes")) : nullptr;
    }
    // The value, under the property, of a new object.
    CMWValue newValue(CMWContainer c, const char* prop) {
        CMWObject o = CMWCreateObject(&err, c);
        return CMWCreateValue(&err, o, property(c, prop), type(c, "bytes"));
    }
    // Writes [0, size) of the pattern with `seed`, a chunk at a time.
    void writePattern(CMWValue v, uint32_t size, uint32_t seed) {
        std::vector<uint8_t> chunk(kChunk);
        // Whole chunks are written, so size must be a multiple of kChunk or the value would end
        // beyond it.
        for (uint32_t at = 0; at < size; at += kChunk) {
            fill(chunk, at, seed);
            CMWWriteValue(&err, v, chunk.data(), at, kChunk);
        }
    }
    // Checks [from, to) of the value against the pattern with `seed`, in 1 MiB reads.
    void expectPattern(CMWValue v, uint32_t from, uint32_t to, uint32_t seed, uint32_t valueBase = 0) {
        std::vector<uint8_t> got(kMiB), want(kMiB);
        for (uint32_t at = from; at < to; at += kMiB) {
            // The last read may be short: from 10 MiB + 65,659 to 64 MiB there are 53 full reads
            // and then one of 982,917 bytes.
            uint32_t n = std::min(kMiB, to - at);
            got.resize(n);
            want.resize(n);
            ASSERT_EQ(CMWReadValue(&err, v, got.data(), at, n), n);
            // valueBase is the place in the value where the pattern's byte 0 lies.
            fill(want, at - valueBase, seed);
            ASSERT_EQ(got, want) << "at " << at;
        }
    }
    ScratchFolder scratch{"casklarge-"};
    // Members are initialised in the order they are declared, so scratch must stay above dir.
    const std::string dir = scratch.path();
    TestFileRef ref;
};

TEST_F(LargeValues, WrittenInChunksReadBackAndChangedInPlace) {
    constexpr uint32_t kSize = 64 * kMiB;
    CMWContainer c = openFile(true, true);
    ASSERT_NE(c, nullptr);
    CMWValue v = newValue(c, "data");
    writePattern(v, kSize, 1);
    std::vector<uint8_t> chunk(kChunk);
    ASSERT_EQ(err, CMW_NO_ERROR);
    // Rewriting uncommitted bytes happens in place: the file does not grow.
    uint64_t before = fileBytes();
    fill(chunk, 0, 1);
    CMWWriteValue(&err, v, chunk.data(), 0, kChunk);
    EXPECT_EQ(fileBytes(), before);
    close(c);
    uint64_t committed = fileBytes();
    EXPECT_LT(committed, kSize + 64 * 1024u);

    c = openFile(false, true);
    v = theValue(c);
    ASSERT_EQ(CMWValueSize(&err, v), kSize);
    expectPattern(v, 0, kSize, 1);
    // Over committed bytes: only the changed range is written anew.
    for (int round = 0; round < 4; ++round) {
        fill(chunk, 0, 100 + round);
        // The odd 123 puts both ends of the change inside a chunk as first written, so bytes
        // beside it in the same chunks must survive.
        CMWWriteValue(&err, v, chunk.data(), 10 * kMiB + 123, kChunk);
        CMWCommitContainer(&err, c);
        ASSERT_EQ(err, CMW_NO_ERROR);
    }
    // Each round frees what the one before used: the file grows by about two chunks, not four.
    EXPECT_LT(fileBytes(), committed + 3 * kChunk);
    close(c);

    c = openFile(false, false);
    v = theValue(c);
    expectPattern(v, 0, 10 * kMiB + 123, 1);
    // The last round used seed 103 and filled its chunk from pattern position 0, hence the base at
    // the start of the change.
    expectPattern(v, 10 * kMiB + 123, 10 * kMiB + 123 + kChunk, 103, 10 * kMiB + 123);
    expectPattern(v, 10 * kMiB + 123 + kChunk, kSize, 1);
    close(c);
}

TEST_F(LargeValues, CutSpaceIsReusedAfterTheCommit) {
    constexpr uint32_t kSize = 32 * kMiB;
    CMWContainer c = openFile(true, true);
    CMWValue v = newValue(c, "data");
    writePattern(v, kSize, 7);
    close(c);
    c = openFile(false, true);
    v = theValue(c);
    CMWCutValue(&err, v, 8 * kMiB, 16 * kMiB);
    EXPECT_EQ(CMWValueSize(&err, v), 16 * kMiB);
    close(c);
    uint64_t afterCut = fileBytes();

    c = openFile(false, true);
    v = theValue(c);
    expectPattern(v, 0, 8 * kMiB, 7);
    // The negative base wraps as unsigned, so subtracting it adds 16 MiB: the byte now at 8 MiB
    // must be the one written at 24 MiB.
    expectPattern(v, 8 * kMiB, 16 * kMiB, 7, -16 * kMiB);
    writePattern(newValue(c, "more"), 12 * kMiB, 9);
    close(c);
    EXPECT_LT(fileBytes(), afterCut + kChunk);  // the 12 MiB went into the 16 MiB cut out
    EXPECT_NO_CASK_ERROR();
}

TEST_F(LargeValues, SparseValuesReachTheLimitWithoutWritingTheGap) {
    CMWContainer c = openFile(true, true);
    CMWValue v = newValue(c, "data");
    const char tail[] = "the very end....";
    CMWWriteValue(&err, v, tail, CMW_MAX_CONTAINER_SIZE - 64, 16);
    EXPECT_NO_CASK_ERROR();
    // This write would end 8 bytes beyond the limit and must be refused whole. The size checked
    // after the reopening, limit - 48, is where the first write ended.
    CMWWriteValue(&err, v, tail, CMW_MAX_CONTAINER_SIZE - 8, 16);
    EXPECT_EQ(err, CMW_ERR_FULL);
    err = CMW_NO_ERROR;
    close(c);
    EXPECT_LT(fileBytes(), 4096u);

    c = openFile(false, false);
    v = theValue(c);
    EXPECT_EQ(CMWValueSize(&err, v), CMW_MAX_CONTAINER_SIZE - 48);
    char got[32] = {};
    // Only 16 of the 32 bytes asked for exist. The rest of got stays zero and ends the string for
    // the comparison.
    EXPECT_EQ(CMWReadValue(&err, v, got, CMW_MAX_CONTAINER_SIZE - 64, 32), 16u);
    EXPECT_STREQ(got, tail);
    // got still holds the tail here, so the zeros expected next must really be delivered by the
    // read from the gap.
    EXPECT_EQ(CMWReadValue(&err, v, got, 1000, 32), 32u);
    EXPECT_EQ(std::string(got, 32), std::string(32, '\0'));
    EXPECT_NO_CASK_ERROR();
    close(c);
}
