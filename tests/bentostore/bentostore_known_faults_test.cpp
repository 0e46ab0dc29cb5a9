// Storage-library faults mended on purpose: wildcard names, sessions under allocation failures,
// the seek cache after label transfers, free directory slots, destroyed elements leaving the file, and enumerator
// snapshots.
#include "casklib/test_hooks.h"
#include "handlers.h"
#include "omxcask/test_hooks.h"
#include "platform/task_memory.h"
#include "test_support.h"

using KnownFaults = BentoFolder;

// A name with * or ? names no file, even when a file matches it as a pattern.
TEST_F(KnownFaults, WildcardNamesAreNoExistingFiles) {
    IStorage* made = createRoot(path("real.ben"));
    made->Release();
    for (const char* leaf : {"real.be?", "*.ben", "r*"}) {
        IStorage* root = nullptr;
        EXPECT_TRUE(FAILED(StgOpenBento(path(leaf).c_str(), nullptr, READ_EXCL, nullptr, 0, &root))) << leaf;
        EXPECT_EQ(root, nullptr) << leaf;
    }
}

// Whichever allocation fails while a file is tested, the answer is the lack of memory (never
// "not a container"), every session begun is stopped again and no record stays behind.
TEST_F(KnownFaults, AllocationFailuresWhileTestingAFileAreReportedAndStopEverySession) {
    IStorage* made = createRoot(path("s.ben"));
    made->Release();
    for (unsigned n = 1; n <= 12; ++n) {
        uint32_t running = CMWSessionsBegun() - CMWSessionsStopped();
        benMemoryFailAfter(n);
        HRESULT hr = StgIsStorageBento(path("s.ben").c_str());
        benMemoryFailAfter(0);
        EXPECT_TRUE(hr == S_OK || isLackOfMemory(hr)) << n << ": " << hr;
        EXPECT_EQ(CMWSessionsBegun() - CMWSessionsStopped(), running) << n;
        EXPECT_EQ(benSessionRecordCount(), 0) << n;
    }
}

// The label handlers move the file position, so a seek equal to the one before still moves it.
TEST_F(KnownFaults, LabelTransfersInvalidateTheSeekCache) {
    std::u16string name = path("label.bin");
    BenHandlerRefCon* rc = OmxstorCreateRefCon(0, name.c_str(), nullptr);
    rc->mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE;
    ASSERT_EQ(open_StandardHnd(rc, "wb+"), rc);
    ASSERT_EQ(write_StandardHnd(rc, "abcdef", 1, 6), 6u);
    const uint8_t magic[8] = {'L', 'A', 'B', 'E', 'L', '-', '-', '-'};
    uint8_t readMagic[8];
    uint16_t v[4] = {};
    uint32_t w[2] = {};
    char byte = 0;
    ASSERT_EQ(seek_StandardHnd(rc, 2, CMW_SEEK_BEGIN), 0);
    writeLabel_StandardHnd(rc, magic, 1, 2, 3, 4, 5, 6);
    ASSERT_EQ(seek_StandardHnd(rc, 2, CMW_SEEK_BEGIN), 0);
    ASSERT_EQ(read_StandardHnd(rc, &byte, 1, 1), 1u);
    EXPECT_EQ(byte, 'c') << "after writing the label";
    ASSERT_EQ(seek_StandardHnd(rc, 3, CMW_SEEK_BEGIN), 0);
    readLabel_StandardHnd(rc, readMagic, &v[0], &v[1], &v[2], &v[3], &w[0], &w[1]);
    ASSERT_EQ(seek_StandardHnd(rc, 3, CMW_SEEK_BEGIN), 0);
    ASSERT_EQ(read_StandardHnd(rc, &byte, 1, 1), 1u);
    EXPECT_EQ(byte, 'd') << "after reading the label";
    close_StandardHnd(rc);
    OmxstorDeleteRefCon(rc);
}

// A record of type 0 is a free slot: not listed, not opened, and reused by a new element.
TEST_F(KnownFaults, TypeZeroRecordsAreFreeSlots) {
    writeContainerWithRootDirectory(path("free.ben"),
                                    join({record(u"free.ben", 1, 0), record(u"ghost", 0, 0), record(u"odd", 9, 5)}));
    IStorage* root = openRoot(path("free.ben"));
    ASSERT_NE(root, nullptr);
    auto names = listElements(root);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].first, u"odd");
    IStream* stream = nullptr;
    EXPECT_EQ(root->OpenStream(u"ghost", nullptr, READ_EXCL, 0, &stream), STG_E_FILENOTFOUND);
    writeStream(root, u"ghost", patternBytes(8, 1));
    EXPECT_EQ(listElements(root).size(), 2u);
    root->Release();
    root = openRoot(path("free.ben"), READ_EXCL);
    EXPECT_EQ(readStream(root, u"ghost"), patternBytes(8, 1));
    root->Release();
}

// A name that fills its 68 units without a terminator is cut before the last unit.
TEST_F(KnownFaults, UnterminatedNamesEndInsideTheirField) {
    std::u16string full(68, u'n');
    writeContainerWithRootDirectory(path("names.ben"), join({record(u"names.ben", 1, 0), record(full, 9, 5)}));
    IStorage* root = openRoot(path("names.ben"), READ_EXCL);
    ASSERT_NE(root, nullptr);
    auto names = listElements(root);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].first, full.substr(0, 67));
    root->Release();
}

// Destroying a closed stream or storage, and committing a transacted change of a stream, take
// the old contents out of the container, so repeating them does not grow the file.
TEST_F(KnownFaults, DestroyedAndReplacedContentsLeaveTheFile) {
    constexpr size_t Big = 200000;
    struct Case {
        const char* what;
        bool transacted;  // each round opens its own transacted root
        void (*round)(IStorage* root, int round);
    };
    const Case cases[] = {
        {"a destroyed stream", false,
         [](IStorage* root, int round) {
             writeStream(root, u"big", patternBytes(Big, round));
             ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
             ASSERT_EQ(root->DestroyElement(u"big"), S_OK);
         }},
        {"a destroyed storage with a stream inside", false,
         [](IStorage* root, int round) {
             IStorage* child = nullptr;
             ASSERT_EQ(root->CreateStorage(u"box", RW_EXCL | STGM_CREATE, 0, 0, &child), S_OK);
             writeStream(child, u"inner", patternBytes(Big, round));
             child->Release();
             ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
             ASSERT_EQ(root->DestroyElement(u"box"), S_OK);
         }},
        {"a stream changed in transacted roots", true,
         [](IStorage* root, int round) { writeStream(root, u"big", patternBytes(Big, round)); }},
    };
    for (const Case& c : cases) {
        std::u16string file = path("grow.ben");
        IStorage* direct = createRoot(file);
        ASSERT_NE(direct, nullptr);
        if (c.transacted) direct->Release();
        for (int round = 0; round < 12; ++round) {
            IStorage* root = c.transacted ? openRoot(file, STGM_TRANSACTED | RW_EXCL) : direct;
            ASSERT_NE(root, nullptr);
            c.round(root, round);
            ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK) << c.what;
            if (c.transacted) root->Release();
        }
        if (!c.transacted) direct->Release();
        EXPECT_LT(fileBytes(narrow("grow.ben")).size(), 6u * Big) << c.what;
    }
}

// Reset takes a new snapshot and frees the names the old one still held.
TEST_F(KnownFaults, EnumeratorResetFreesTheNamesOfTheOldSnapshot) {
    IStorage* root = createRoot(path("enum.ben"));
    for (const char16_t* n : {u"one", u"two", u"three"}) writeStream(root, n, patternBytes(7, 0));
    long before = taskMemoryLiveBlocks();
    IEnumSTATSTG* e = nullptr;
    ASSERT_EQ(root->EnumElements(0, nullptr, 0, &e), S_OK);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(e->Reset(), S_OK);
    e->Release();
    EXPECT_EQ(taskMemoryLiveBlocks(), before);
    root->Release();
}
