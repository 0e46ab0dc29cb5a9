// The bytes we write, read back by a small independent parser: header fields, the directory as a
// red-black tree in the format's name order, and the reuse of freed sectors.
#include <functional>
#include "compound_support.h"
#include "raw_layout.h"
#include "platform/wide_text.h"

namespace {

// Parses the bytes of finished compound files with RawLayout and checks header fields, directory
// trees and file growth without relying on the storage code under test. The directory checks work
// from the top down: checkAllStorages starts at entry 0, has checkTree verify the colours and
// collect the names of one storage, compares neighbours with nameLess, then descends into nested
// storages. The growth tests commit repeatedly and compare the file size, or the bytes counted by
// CountingBytes, with a limit. Content is taken after the writes are released or committed, since
// before that the bytes may not hold them.
bool nameLess(const std::u16string& a, const std::u16string& b) {
    // Length decides before any letter does: "b" sorts ahead of "aa".
    if (a.size() != b.size()) return a.size() < b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        // Case is folded for comparison only. Names that differ just in case are less in neither
        // direction, so the strict check on neighbours reports them as duplicates.
        char16_t x = toUpper16(a[i]), y = toUpper16(b[i]);
        if (x != y) return x < y;
    }
    return false;
}

// Checks one storage's sibling tree; returns the names in order and sets the black height.
void checkTree(const std::vector<RawLayout::Entry>& d, uint32_t id, bool parentRed, int blacks, int& height,
               std::vector<std::u16string>& order) {
    // This id marks a missing sibling, which ends a path. The first path to end replaces the
    // caller's -1 with its count of black nodes, and later paths must match it.
    if (id == 0xFFFFFFFF) {
        if (height < 0) height = blacks;
        EXPECT_EQ(blacks, height) << "paths differ in black nodes";
        return;
    }
    // Stops this call before an id beyond the directory is used as an index. The assertion returns
    // from this level only; the callers carry on.
    ASSERT_LT(id, d.size());
    const RawLayout::Entry& e = d[id];
    // Colour 0 is red and 1 is black.
    bool red = e.color == 0;
    EXPECT_FALSE(parentRed && red) << "red node with a red parent";
    // A black node adds one to the count handed down. A black top with one red child ends its
    // paths at 1 everywhere; were the child black, its paths would end at 2 against 1 on the empty
    // side.
    checkTree(d, e.left, red, blacks + !red, height, order);
    // Adding the name between the two descents lists the tree from left to right, which must be
    // the sorted order.
    order.push_back(e.name);
    checkTree(d, e.right, red, blacks + !red, height, order);
}

void checkAllStorages(const std::vector<RawLayout::Entry>& d, uint32_t storage, int& storagesSeen) {
    ++storagesSeen;
    // Each storage has a sibling tree of its own, reached through its child field and not through
    // left and right.
    uint32_t top = d[storage].child;
    // An empty storage has been counted but has no tree to check.
    if (top == 0xFFFFFFFF) return;
    EXPECT_EQ(d[top].color, 1) << "tree top must be black";
    int height = -1;
    std::vector<std::u16string> order;
    checkTree(d, top, false, 0, height, order);
    // Comparing neighbours is enough, because the order is transitive. A single name gives no
    // pair.
    for (size_t i = 1; i < order.size(); ++i) EXPECT_TRUE(nameLess(order[i - 1], order[i])) << narrow(order[i]);
    // The function calls itself, so it needs a declared type and a name it can capture by
    // reference; an auto lambda could not do that.
    std::function<void(uint32_t)> visit = [&](uint32_t id) {
        if (id == 0xFFFFFFFF) return;
        // Type 1 is a nested storage. Its own tree is checked as a separate one, with a fresh
        // black height.
        if (d[id].type == 1) checkAllStorages(d, id, storagesSeen);
        visit(d[id].left);
        visit(d[id].right);
    };
    visit(top);
}

TEST(CompoundFormat, HeaderIsVersionThreeWithFiveHundredTwelveByteSectors) {
    MemoryFile file;
    Ref<IStorage> root;
    ASSERT_EQ(file.create(kRW, root), S_OK);
    ASSERT_EQ(writeStream(root.get(), u"S", patternBytes(5000, 1)), S_OK);
    root.reset();
    auto f = file.content();
    // 1536 bytes are three sectors of 512.
    ASSERT_GE(f.size(), 1536u);
    const uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    EXPECT_TRUE(std::equal(signature, signature + 8, f.begin()));
    EXPECT_EQ(u16(f, 24), 0x3E);
    EXPECT_EQ(u16(f, 26), 3);
    EXPECT_EQ(u16(f, 28), 0xFFFE);
    // Sector sizes are stored as powers of two: 1 << 9 is 512, and the 6 in the next field gives
    // mini sectors of 64 bytes.
    EXPECT_EQ(u16(f, 30), 9);
    EXPECT_EQ(u16(f, 32), 6);
    // The count of directory sectors stays zero in version 3.
    EXPECT_EQ(u32(f, 40), 0u);
    // Streams shorter than this go into mini sectors. The 5000 bytes written above are past it and
    // take ordinary sectors.
    EXPECT_EQ(u32(f, 56), 4096u);
    EXPECT_EQ(f.size() % 512, 0u);
    auto d = RawLayout(f).directory();
    EXPECT_EQ(d[0].type, 5);
    EXPECT_EQ(d[0].name, u"Root Entry");
}

TEST(CompoundFormat, DirectoryIsARedBlackTreeInNameOrder) {
    // The small counts lie around powers of two, where a tree gains a level.
    for (int count : {1, 2, 3, 4, 7, 8, 9, 31, 100, 257}) {
        MemoryFile file;
        Ref<IStorage> root, sub;
        ASSERT_EQ(file.create(kRW, root), S_OK);
        ASSERT_EQ(root->CreateStorage(u"Nested", kRW, 0, 0, sub.out()), S_OK);
        for (int i = 0; i < count; ++i) {
            // Names of mixed length and case, added out of order.
            int k = (i * 37) % count;
            // For k = 1 this gives "n919x1", for k = 0 "n0YY0". The closing k after the letters
            // keeps the names distinct.
            std::u16string name = u"n" + utf8ToUtf16(std::to_string(k * 7919 % 1000)) + (k % 3 ? u"x" : u"YY") +
                                  utf8ToUtf16(std::to_string(k));
            ASSERT_EQ(writeStream(root.get(), name.c_str(), {1}), S_OK) << count;
            ASSERT_EQ(writeStream(sub.get(), name.c_str(), {2}), S_OK);
        }
        // An open child keeps the root alive, so both must be released before the content is read.
        sub.reset();
        root.reset();
        auto d = RawLayout(file.content()).directory();
        int storages = 0;
        checkAllStorages(d, 0, storages);
        // The root and "Nested", each counted once.
        EXPECT_EQ(storages, 2) << count;
    }
}

TEST(CompoundFormat, FreedSectorsAreReused) {
    MemoryFile file;
    Ref<IStorage> root;
    ASSERT_EQ(file.create(kRW | STGM_TRANSACTED, root), S_OK);
    ASSERT_EQ(writeStream(root.get(), u"Keep", patternBytes(30000, 1)), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    size_t largest = 0;
    for (int round = 0; round < 20; ++round) {
        // The committed copy has to survive until the commit is done, so the new one needs other
        // sectors. The seed changes by round, so that a stale sector would show in the bytes.
        ASSERT_EQ(writeStream(root.get(), u"Churn", patternBytes(100000, 10 + round)), S_OK);
        ASSERT_EQ(writeStream(root.get(), u"small", patternBytes(300, round)), S_OK);
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        // The first two rounds are left out while the file grows to its working size.
        if (round >= 2) largest = std::max(largest, file.content().size());
    }
    // Twenty rewrites of 100 kB cost no more room than two copies side by side.
    EXPECT_LT(largest, 3u * 150000);
    ASSERT_EQ(root->DestroyElement(u"Churn"), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    ASSERT_EQ(writeStream(root.get(), u"Again", patternBytes(100000, 99)), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    // "Again" is as long as the destroyed "Churn" and should fit in the room that one freed.
    EXPECT_LE(file.content().size(), largest);
    root.reset();
    ASSERT_EQ(file.open(kRead, root), S_OK);
    EXPECT_EQ(readStream(root.get(), u"Keep"), patternBytes(30000, 1));
    EXPECT_EQ(readStream(root.get(), u"Again"), patternBytes(100000, 99));
    EXPECT_EQ(readStream(root.get(), u"small"), patternBytes(300, 19));
}

TEST(CompoundFormat, ASmallChangeToALargeStreamWritesOnlyWhatChanged) {
    MemoryFile file;
    Ref<IStorage> root;
    ASSERT_EQ(file.create(kRW | STGM_TRANSACTED, root), S_OK);
    auto bytes = patternBytes(1 << 20, 4);
    ASSERT_EQ(writeStream(root.get(), u"Large", bytes), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    // The yardstick for the limit below. Writing the 1 MiB stream anew in a commit would exceed
    // the 64 KiB allowance at once.
    size_t before = file.content().size();
    for (int round = 0; round < 5; ++round) {
        Ref<IStream> s;
        ASSERT_EQ(root->OpenStream(u"Large", nullptr, kRW, 0, s.out()), S_OK);
        LARGE_INTEGER at;
        // The last position is 300000 + 4 * 123457 = 793828, still inside the original 1048576
        // bytes, so these writes replace and do not extend.
        at.QuadPart = 300000 + round * 123457;
        ASSERT_EQ(s->Seek(at, STREAM_SEEK_SET, nullptr), S_OK);
        ASSERT_EQ(s->Write("changed!", 8, nullptr), S_OK);
        std::memcpy(&bytes[static_cast<size_t>(at.QuadPart)], "changed!", 8);
        // Appending grows the last sectors only.
        ASSERT_EQ(s->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, nullptr), S_OK);
        ASSERT_EQ(s->Write("tail", 4, nullptr), S_OK);
        bytes.insert(bytes.end(), {'t', 'a', 'i', 'l'});
        s.reset();
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    EXPECT_LT(file.content().size(), before + 64 * 1024);
    root.reset();
    ASSERT_EQ(file.open(kRead, root), S_OK);
    EXPECT_EQ(readStream(root.get(), u"Large"), bytes);
}

// Passes every call to the bytes beneath and counts the bytes written.
class CountingBytes final : public ILockBytes {
public:
    // Borrows the inner bytes without taking a reference, so their owner must outlive this object.
    explicit CountingBytes(ILockBytes* inner) : inner_(inner) {}
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed answers instead of a count: the object lives on the test's stack and is not destroyed
    // through Release.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT ReadAt(ULARGE_INTEGER at, void* pv, ULONG cb, ULONG* done) override {
        return inner_->ReadAt(at, pv, cb, done);
    }
    HRESULT WriteAt(ULARGE_INTEGER at, const void* pv, ULONG cb, ULONG* done) override {
        // Counts the bytes asked for, before the inner call and whatever its result. Growth
        // through SetSize is not included.
        written += cb;
        return inner_->WriteAt(at, pv, cb, done);
    }
    HRESULT Flush() override { return inner_->Flush(); }
    HRESULT SetSize(ULARGE_INTEGER cb) override { return inner_->SetSize(cb); }
    HRESULT LockRegion(ULARGE_INTEGER o, ULARGE_INTEGER cb, DWORD t) override { return inner_->LockRegion(o, cb, t); }
    HRESULT UnlockRegion(ULARGE_INTEGER o, ULARGE_INTEGER cb, DWORD t) override {
        return inner_->UnlockRegion(o, cb, t);
    }
    HRESULT Stat(STATSTG* st, DWORD flag) override { return inner_->Stat(st, flag); }
    uint64_t written = 0;

private:
    ILockBytes* inner_;
};

// A one-byte change in a file whose FAT spans hundreds of sectors and needs DIFAT sectors writes
// a few sectors: the stream's, the directory, the table sectors whose entries change (and those
// holding the entries of their old and new places), the header.
TEST(CompoundFormat, AOneByteChangeWritesOnlyTheTableSectorsThatChange) {
    MemoryFile file;
    CountingBytes counting(file.bytes.get());
    // 24 MiB are 49152 sectors. At 128 entries a sector the FAT needs at least 384 sectors, more
    // than the 109 the header can list, so the rest go into DIFAT sectors.
    auto bytes = patternBytes(24 << 20, 6);
    {
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(&counting, kRW | STGM_CREATE, 0, root.out()), S_OK);
        ASSERT_EQ(writeStream(root.get(), u"Big", bytes), S_OK);
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    Ref<IStorage> root;
    ASSERT_EQ(StgOpenStorageOnILockBytes(&counting, nullptr, kRW | STGM_TRANSACTED, nullptr, 0, root.out()), S_OK);
    for (int round = 0; round < 3; ++round) {  // the first commit after the open, then later ones
        Ref<IStream> s;
        ASSERT_EQ(root->OpenStream(u"Big", nullptr, kRW, 0, s.out()), S_OK);
        LARGE_INTEGER at;
        // Positions 5, 12 and 19 million lie far apart, so the rounds touch different parts of the
        // table.
        at.QuadPart = 5000000 + round * 7000000;
        ASSERT_EQ(s->Seek(at, STREAM_SEEK_SET, nullptr), S_OK);
        ASSERT_EQ(s->Write("!", 1, nullptr), S_OK);
        bytes[static_cast<size_t>(at.QuadPart)] = '!';
        s.reset();
        // Reset after the stream write and right before the commit, so that the commit's own
        // writes are what gets measured.
        counting.written = 0;
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        // The limit is 16384 bytes.
        EXPECT_LE(counting.written, 32u * 512) << round;  // the whole FAT alone takes 393 sectors
    }
    root.reset();
    ASSERT_EQ(file.open(kRead, root), S_OK);
    EXPECT_EQ(readStream(root.get(), u"Big"), bytes);
    EXPECT_GT(u32(file.content(), 72), 0u) << "the file needs DIFAT sectors";
}

TEST(CompoundFormat, NamesKeepTheirCaseAndUnicode) {
    MemoryFile file;
    Ref<IStorage> root;
    ASSERT_EQ(file.create(kRW, root), S_OK);
    const char16_t* names[] = {u"\u0005SummaryInformation", u"Caf\u00e9", u"\u0001Ole", u"MiXeD"};
    for (auto* n : names) ASSERT_EQ(writeStream(root.get(), n, {3}), S_OK);
    root.reset();
    ASSERT_EQ(file.open(kRead, root), S_OK);
    auto listed = elementNames(root.get());
    // Looks for each name anywhere in the list, as the directory is sorted by its own rule and not
    // by the order of writing.
    for (auto* n : names)
        EXPECT_NE(std::find(listed.begin(), listed.end(), std::u16string(n)), listed.end()) << narrow(n);
}

}  // namespace

namespace {

TEST(CompoundFormat, VersionFourFilesAreReadAndStayVersionFourWhenEdited) {
    auto big = patternBytes(5000, 8);
    MemoryFile file(versionFourFile(big));
    Ref<IStorage> root;
    ASSERT_EQ(file.open(kRW, root), S_OK);
    EXPECT_EQ(readStream(root.get(), u"Big"), big);
    ASSERT_EQ(writeStream(root.get(), u"small", patternBytes(100, 9)), S_OK);
    // Growing from 5000 to 9000 bytes takes the stream from two sectors of 4096 to three, so the
    // allocation is exercised at the larger size.
    ASSERT_EQ(writeStream(root.get(), u"Big", patternBytes(9000, 10)), S_OK);
    root.reset();
    auto f = file.content();
    EXPECT_EQ(u16(f, 26), 4);
    // 1 << 12 is 4096, the sector size the file came with.
    EXPECT_EQ(u16(f, 30), 12);
    EXPECT_EQ(f.size() % 4096, 0u);
    ASSERT_EQ(file.open(kRead, root), S_OK);
    EXPECT_EQ(readStream(root.get(), u"Big"), patternBytes(9000, 10));
    EXPECT_EQ(readStream(root.get(), u"small"), patternBytes(100, 9));
}

}  // namespace
