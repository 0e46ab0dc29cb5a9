// Many commits of a container: removed objects take their references with them, and old tables
// and labels are reused, so the table and the file stay the size of what the container holds.
#include "cask_fixture.h"

namespace {

// The size of the newest table, from the label at the end of the file.
uint32_t newestTableSize(CMWMemoryFile* file) {
    const uint8_t* end = CMWMemoryFileBytes(file) + CMWMemoryFileSize(file);
    return uint32_t(end[-4]) | uint32_t(end[-3]) << 8 | uint32_t(end[-2]) << 16 | uint32_t(end[-1]) << 24;
}

}  // namespace

TEST_F(CaskTest, ObjectsMadeAndRemovedAtEveryCommitLeaveNothingBehind) {
    CMWContainer c = create(file);
    CMWObject holder = addObject(c, "name", "text", "holder");
    CMWValue links = CMWCreateValue(&err, holder, property(c, "links"), type(c, "keys"));
    std::string data(1000, 'd');
    CMWCommitContainer(&err, c);
    uint32_t firstTable = newestTableSize(file), firstSize = CMWMemoryFileSize(file);
    for (int i = 0; i < 500; ++i) {
        CMWObject o = addObject(c, "name", "text", data);
        uint8_t key[4];
        CMWCreateReference(&err, links, o, key);
        CMWCommitContainer(&err, c);
        CMWRemoveObject(&err, o);
        CMWDropObject(&err, o);
        CMWCommitContainer(&err, c);
        ASSERT_EQ(err, CMW_NO_ERROR) << i;
    }
    EXPECT_TRUE(CMWCheckContainer(c));
    // The table lists no reference to a removed object (a free range or two may differ).
    EXPECT_LE(newestTableSize(file), firstTable + 16);
    // The file grows by each commit's label alone, beyond the data and two tables.
    EXPECT_LE(CMWMemoryFileSize(file), firstSize + 1000 * 24 + 2 * (data.size() + firstTable) + 64);
    CMWDropValue(&err, links);
    CMWDropObject(&err, holder);
    close(c);
    EXPECT_EQ(pictureOfFile(file).objects.size(), 1u);
}
