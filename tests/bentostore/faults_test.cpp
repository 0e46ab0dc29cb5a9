// Failures in the middle of work: allocation and write faults, failed commits, foreign priority
// storages, long root names and element-name rules that keep the root's own record.
#include <sys/wait.h>
#include <unistd.h>
#include "casklib/test_hooks.h"
#include "counted_storage.h"
#include "file_layer.h"
#include "omxcask/test_hooks.h"
#include "platform/files.h"
#include "platform/task_memory.h"
#include "test_support.h"

using Faults = BentoFolder;

// Three equal streams are committed, then two deletions and a 9,000-byte stream go into a second
// commit that is made to fail partway. The reopened file must list three elements again, so
// neither the deletions nor the new stream may show.
TEST_F(Faults, FailedDirectCommitLeavesTheLastCommitOnDisk) {
    IStorage* root = createRoot(path("f.ben"));
    for (const char16_t* n : {u"a", u"b", u"c"}) writeStream(root, n, patternBytes(2000, 1));
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    ASSERT_EQ(root->DestroyElement(u"a"), S_OK);
    ASSERT_EQ(root->DestroyElement(u"b"), S_OK);
    writeStream(root, u"d", patternBytes(9000, 2));
    fileWriteFailAfter(1);
    EXPECT_TRUE(FAILED(root->Commit(STGC_DEFAULT)));
    // The hook is switched off before the root closes. With the fault still armed, the close might
    // leave the file alone merely because its own writes failed, and the test would prove nothing
    // about it.
    fileWriteFailAfter(0);
    root->Release();  // the half-written state must not be made durable by the close
    root = openRoot(path("f.ben"), READ_EXCL);
    ASSERT_NE(root, nullptr);
    auto names = listElements(root);
    ASSERT_EQ(names.size(), 3u);
    // The destroyed a is back at the head of the list. c was not part of the failed changes, so
    // its bytes show that the commit did not write over data still in use.
    EXPECT_EQ(names[0].first, u"a");
    EXPECT_EQ(readStream(root, u"c"), patternBytes(2000, 1));
    root->Release();
}

// Writes still waiting in memory when a root marked to abort closes never reach the file.
TEST_F(Faults, AnAbortedCloseWritesNothing) {
    IStorage* root = createRoot(path("a.ben"));
    writeStream(root, u"a", patternBytes(2000, 1));
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    writeStream(root, u"b", patternBytes(300, 2));
    fileWriteFailAfter(1);
    // This failure is what marks the root. The stream b and the later c are changes that the close
    // could still try to write.
    EXPECT_TRUE(FAILED(root->Commit(STGC_DEFAULT)));
    fileWriteFailAfter(0);
    // The snapshot is taken after the failed commit, not after the good one. Bytes that the failed
    // commit had already put into the file are thus part of it, and the comparison covers just the
    // write of c and the close.
    auto committed = fileBytes(narrow("a.ben"));
    writeStream(root, u"c", patternBytes(300, 3));
    root->Release();
    EXPECT_EQ(fileBytes(narrow("a.ben")), committed);
}

// A transacted root collects changes in a working copy, and Commit carries them over to the file.
// A failed commit must therefore leave two states intact: the open root still reads its
// uncommitted stream, and the file still opens with a and b.
TEST_F(Faults, FailedTransactedCommitIsNotMadeDurable) {
    IStorage* root = createRoot(path("t.ben"));
    for (const char16_t* n : {u"a", u"b"}) writeStream(root, n, patternBytes(3000, 3));
    root->Release();
    root = openRoot(path("t.ben"), STGM_TRANSACTED | RW_EXCL);
    ASSERT_EQ(root->DestroyElement(u"a"), S_OK);
    writeStream(root, u"big", patternBytes(50000, 4));
    fileWriteFailAfter(2);
    EXPECT_TRUE(FAILED(root->Commit(STGC_DEFAULT)));
    fileWriteFailAfter(0);
    EXPECT_EQ(readStream(root, u"big"), patternBytes(50000, 4));  // the working copy keeps the changes
    root->Release();
    root = openRoot(path("t.ben"), READ_EXCL);  // the last commit, untouched
    auto names = listElements(root);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].first, u"a");
    EXPECT_EQ(readStream(root, u"a"), patternBytes(3000, 3));
    root->Release();
}

// The loop moves the fault through positions 1 to 11, so that successive rounds interrupt
// CreateStorage at a later allocation. An entry left by a failed round would appear in the list
// and would also make the next create collide with it.
TEST_F(Faults, AllocationFailuresLeaveNoPhantomEntries) {
    IStorage* root = createRoot(path("m.ben"));
    ASSERT_NE(root, nullptr);
    int failures = 0;
    for (unsigned n = 1; n < 12; ++n) {
        IStorage* child = nullptr;
        benMemoryFailAfter(n);
        HRESULT hr = root->CreateStorage(u"child", RW_EXCL, 0, 0, &child);
        // Switched off before the checks, because a fault that CreateStorage did not reach could
        // otherwise strike inside the listing.
        benMemoryFailAfter(0);
        if (FAILED(hr)) {
            ++failures;
            EXPECT_TRUE(isLackOfMemory(hr)) << n << ": " << hr;
            EXPECT_EQ(child, nullptr);
            EXPECT_TRUE(listElements(root).empty()) << n;
            continue;
        }
        child->Release();
        // The next round creates the same name without STGM_CREATE, so a child left here would
        // turn its result into STG_E_FILEALREADYEXISTS.
        ASSERT_EQ(root->DestroyElement(u"child"), S_OK);
    }
    // Without at least one failure the checks in the failure branch would not have run, and the
    // test would pass while testing nothing.
    EXPECT_GT(failures, 0);
    // The root must still work after the interrupted calls: this stream has to be the sole element
    // once the file is reopened.
    writeStream(root, u"after", patternBytes(4, 4));
    root->Release();
    root = openRoot(path("m.ben"), READ_EXCL);
    auto names = listElements(root);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].first, u"after");
    root->Release();
}

TEST_F(Faults, OpenFailuresUnderAllocationFaultsReleaseEverything) {
    IStorage* made = createRoot(path("o.ben"));
    writeStream(made, u"x", patternBytes(10, 1));
    made->Release();
    // Both counts are taken once, after the container has been made and closed. A block or handle
    // lost in one round therefore fails that round and those after it.
    long blocks = benMemoryLiveBlocks();
    unsigned handles = fileOpenHandleCount();
    for (unsigned n = 1; n < 20; ++n) {
        IStorage* root = nullptr;
        benMemoryFailAfter(n);
        HRESULT hr = StgOpenBento(path("o.ben").c_str(), nullptr, STGM_TRANSACTED | RW_EXCL, nullptr, 0, &root);
        benMemoryFailAfter(0);
        // A successful open hands over one reference, which must go before the counts are
        // compared. A failed one must leave the pointer null, so there is nothing to release.
        if (SUCCEEDED(hr)) root->Release();
        else EXPECT_EQ(root, nullptr);
        EXPECT_EQ(benMemoryLiveBlocks(), blocks) << n;
        EXPECT_EQ(fileOpenHandleCount(), handles) << n;
    }
}

TEST_F(Faults, WritesBeyondTheContainerLimitAreRefused) {
    IStorage* root = createRoot(path("big.ben"));
    IStream* s = nullptr;
    ASSERT_EQ(root->CreateStream(u"s", RW_EXCL, 0, 0, &s), S_OK);
    LARGE_INTEGER far;
    // The write starts 16 bytes below 2 GiB and ends 16 bytes above it: 0x7FFFFFF0 + 32 =
    // 0x80000010. A check of the start position alone would let it through.
    far.QuadPart = 0x7FFFFFF0;
    ASSERT_EQ(s->Seek(far, STREAM_SEEK_SET, nullptr), S_OK);
    char bytes[32] = {};
    EXPECT_EQ(s->Write(bytes, 32, nullptr), STG_E_MEDIUMFULL);
    // Here 0xFFFFFFF0 + 32 is 0x100000010, which a 32-bit sum would cut to 0x10, a small and
    // seemingly valid end position.
    far.QuadPart = 0xFFFFFFF0;
    ASSERT_EQ(s->Seek(far, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(s->Write(bytes, 32, nullptr), STG_E_MEDIUMFULL);  // position + count past 32 bits
    STATSTG stat{};
    ASSERT_EQ(s->Stat(&stat, STATFLAG_NONAME), S_OK);
    // Seeking far ahead does not grow the stream and a refused write adds nothing, so the size is
    // still zero.
    EXPECT_EQ(stat.cbSize.QuadPart, 0u);
    s->Release();
    root->Release();
}

TEST_F(Faults, ForeignPriorityStorageIsReleasedToo) {
    IStorage* made = createRoot(path("p.ben"));
    made->Release();
    CountedStorage foreign;
    // The open takes over one of these two references and releases it, which leaves 1. Starting at
    // 2 keeps the count of this stack object from falling to zero.
    foreign.refs = 2;
    IStorage* root = nullptr;
    ASSERT_EQ(StgOpenBento(path("p.ben").c_str(), &foreign, READ_EXCL, nullptr, 0, &root), S_OK);
    EXPECT_EQ(foreign.refs, 1u);
    root->Release();
}

// Renaming the file from outside does not change the root name stored in it, while a child already
// carries the new file name. A search for the root by file name would find that child, so SetClass
// could mark the wrong record.
TEST_F(Faults, RootRecordIsTakenByPositionAfterARename) {
    IStorage* root = createRoot(path("first.ben"));
    writeStream(root, u"renamed.ben", patternBytes(10, 1));  // a child named like the later file name
    root->Release();
    ASSERT_EQ(std::rename(narrow("first.ben").c_str(), narrow("renamed.ben").c_str()), 0);
    root = openRoot(path("renamed.ben"));
    ASSERT_NE(root, nullptr);
    const CLSID mark = {0xCAFE, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    ASSERT_EQ(root->SetClass(mark), S_OK);
    EXPECT_EQ(readStream(root, u"renamed.ben"), patternBytes(10, 1));  // not shadowed by record 0
    writeStream(root, u"new", patternBytes(5, 2));
    root->Release();
    root = openRoot(path("renamed.ben"), READ_EXCL);
    STATSTG stat{};
    ASSERT_EQ(root->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_TRUE(stat.clsid == mark);
    // The two elements are the old child and the new stream. The root's own record is not listed
    // among its children.
    EXPECT_EQ(listElements(root).size(), 2u);
    root->Release();
}

// The search also skips a root object whose directory is shorter than a name field.
TEST_F(Faults, LongRootNamesAreComparedInFull) {
    CMWError err = CMW_NO_ERROR;
    CMWSession session = CMWBeginSession(&err, &CMWPlainSessionMetahandler, nullptr);
    CMWInstallMetahandler(&err, session, "Test", &CMWMemoryMetahandler);
    CMWMemoryFile* file = CMWMemoryFileNew();
    CMWContainer container = CMWCreateContainer(&err, session, file, "Test", CMW_WRITE_ACCESS, 1, 0);
    ASSERT_NE(container, nullptr);
    CMWObject shortRoot = CMWCreateObject(&err, container);
    CMWValue shortDirectory = CMWCreateValue(&err, shortRoot, CMWDefineProperty(&err, container, "OleRootStorage"),
                                             CMWDefineType(&err, container, "Ole2DirectoryStruct"));
    // The six bytes not given are zero, so this value holds five UTF-16 units that begin like the
    // names searched for below. It tests that the search looks at the length before it compares.
    const uint8_t few[10] = {'n', 0, 'n', 0};
    CMWWriteValue(&err, shortDirectory, few, 0, sizeof few);
    CMWDropValue(&err, shortDirectory);
    CMWDropObject(&err, shortRoot);
    ASSERT_EQ(err, CMW_NO_ERROR);
    // The two names agree in their first 41 characters, 40 times n and the underscore, and differ
    // from the 42nd on. A comparison cut at the 31 characters allowed for element names would
    // return the first root for both.
    std::u16string common(40, u'n');
    for (const char16_t* tail : {u"_first", u"_second"}) {
        IStorage* root = nullptr;
        ASSERT_EQ(StgCreateBentoEx((common + tail).c_str(), RW_EXCL, 0, &root, container, nullptr, file), S_OK);
        writeStream(root, tail, patternBytes(4, 1));
        root->Release();
    }
    CMWObject found = nullptr;
    ASSERT_EQ(StgGetRootStorage((common + u"_second").c_str(), container, &found), S_OK);
    IStorage* root = nullptr;
    ASSERT_EQ(StgOpenBentoEx(nullptr, nullptr, READ_EXCL, nullptr, 0, &root, container, found, file), S_OK);
    auto names = listElements(root);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].first, u"_second");
    root->Release();
    // Teardown runs from the inside out: the object, its container, the session, and last the
    // memory file that held the container's bytes.
    CMWDropObject(&err, found);
    CMWCloseContainer(&err, container);
    CMWStopSession(&err, session, nullptr);
    CMWMemoryFileDelete(file);
}

TEST_F(Faults, TemporaryNamesAreCreatedAndKept) {
    char16_t name[BEN_MAX_PATH_UNITS] = {};
    std::u16string folder = utf8ToUtf16(folder_);
    ASSERT_EQ(BenGetTempFileName(name, folder.c_str()), S_OK);
    std::string narrowName = utf16ToUtf8(name);
    // With a start position of 0, rfind can match at the front alone, so this is a test for the
    // prefix.
    EXPECT_EQ(narrowName.rfind(folder_ + "/~DF", 0), 0u);
    EXPECT_TRUE(fileExists(narrowName));  // nobody else can take the name meanwhile
}

// The forked child commits in an endless loop until SIGKILL ends it, which runs no destructor and
// no Release. The moment of the kill varies between runs, so the checks accept whichever commit
// was last and ask just that its content is whole.
TEST_F(Faults, KilledInTheMiddleOfCommitsTheFileOpensWithACommittedState) {
    IStorage* root = createRoot(path("kill.ben"));
    writeStream(root, u"base", patternBytes(1000, 1));
    root->Release();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        IStorage* r = nullptr;
        // _exit leaves without running the exit handlers and buffered output that the child
        // inherited from the test process.
        if (FAILED(StgOpenBento(path("kill.ben").c_str(), nullptr, RW_EXCL, nullptr, 0, &r))) _exit(1);
        for (int round = 0;; ++round) {
            // The names repeat after 50 rounds. From then on STGM_CREATE replaces streams that are
            // already committed, so a kill can also fall in the middle of a replacement.
            std::u16string name = u"r" + utf8ToUtf16(std::to_string(round % 50));
            IStream* s = nullptr;
            r->CreateStream(name.c_str(), RW_EXCL | STGM_CREATE, 0, 0, &s);
            std::vector<uint8_t> bytes = patternBytes(20000, uint32_t(round));
            if (s) s->Write(bytes.data(), ULONG(bytes.size()), nullptr);
            if (s) s->Release();
            r->Commit(STGC_DEFAULT);
        }
    }
    usleep(150000);
    kill(child, SIGKILL);
    int status = 0;
    // Waiting ensures that the child is gone, and its open file with it, before the exclusive open
    // below.
    waitpid(child, &status, 0);
    root = openRoot(path("kill.ben"), READ_EXCL);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(readStream(root, u"base"), patternBytes(1000, 1));
    for (auto& [name, type] : listElements(root)) {
        if (name == u"base") continue;
        // The bytes depend on the round, and the parent cannot know which round was committed
        // last. The length still shows an entry whose data is absent or cut short.
        EXPECT_EQ(readStream(root, name.c_str()).size(), 20000u);
    }
    root->Release();
}
