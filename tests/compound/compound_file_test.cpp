// Compound files on disk: creation rules, temporary files, share modes and the path helpers.
#include <fstream>
#include <unistd.h>
#include "compound_support.h"
#include "counted_storage.h"
#include "scratch_folder.h"
#include "platform/files.h"
#include "platform/wide_text.h"

namespace {

// Creates, reopens and deletes compound files in a scratch folder and checks the result codes
// along with the bytes that reach the disk. A typical test makes a root with StgCreateDocfile,
// fills it through writeStream, drops its references and opens the file again to see what was
// kept. That release matters: a root made with kRootRW is exclusive, so while it lives a second
// open gets a share violation. Transacted roots add a step, because their changes reach the file
// at Commit and not at release.
class CompoundFileOnDisk : public ::testing::Test {
protected:
    // Members are built in the order they are declared, so the scratch folder has to stand before
    // the string that is filled from its path.
    ScratchFolder scratch{"compound-files-"};
    const std::string folder = scratch.path();
    // A fatal failure here makes the test framework skip the test body, so no test runs against a
    // folder that was not made.
    void SetUp() override { ASSERT_TRUE(scratch.made()); }
    // Returns by value. Calling c_str() on the result inside a call's argument list is fine, since
    // the temporary lives until the end of that statement; keeping the pointer longer needs a
    // named variable.
    std::u16string path(const char* name) const { return utf8ToUtf16(folder + "/" + name); }
    // F_OK asks whether the path exists and nothing about permissions. The storage calls take
    // UTF-16 and access takes bytes, hence the conversion back.
    bool exists(const std::u16string& p) const { return access(utf16ToUtf8(p).c_str(), F_OK) == 0; }
};

// No STGM_TRANSACTED here, so roots opened with this are in direct mode. The transacted tests add
// that flag themselves.
constexpr DWORD kRootRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

TEST_F(CompoundFileOnDisk, CreateRefusesAnExistingFileUnlessAskedToReplace) {
    auto name = path("doc.cfb");
    Ref<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(name.c_str(), kRootRW, 0, root.out()), S_OK);
    ASSERT_EQ(writeStream(root.get(), u"S", {1, 2, 3}), S_OK);
    // The exclusive root goes first, so that the refusal below is about the existing file and not
    // about sharing.
    root.reset();
    EXPECT_EQ(StgCreateDocfile(name.c_str(), kRootRW, 0, root.out()), STG_E_FILEALREADYEXISTS);
    // Reopening shows that the refused create left the old content alone.
    ASSERT_EQ(StgOpenStorage(name.c_str(), nullptr, kRootRW, nullptr, 0, root.out()), S_OK);
    EXPECT_EQ(readStream(root.get(), u"S"), (std::vector<uint8_t>{1, 2, 3}));
    root.reset();
    ASSERT_EQ(StgCreateDocfile(name.c_str(), kRootRW | STGM_CREATE, 0, root.out()), S_OK);
    EXPECT_TRUE(elementNames(root.get()).empty());
}

TEST_F(CompoundFileOnDisk, RootStatNamesTheFullPath) {
    auto name = path("named.cfb");
    Ref<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(name.c_str(), kRootRW, 0, root.out()), S_OK);
    STATSTG st{};
    ASSERT_EQ(root->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(std::u16string(st.pwcsName), name);
    EXPECT_EQ(st.type, static_cast<DWORD>(STGTY_STORAGE));
    // Stat with STATFLAG_DEFAULT hands out the name in task memory that the caller must free. The
    // comparison above works on a copy, so it has no hold on the block.
    CoTaskMemFree(st.pwcsName);
}

TEST_F(CompoundFileOnDisk, UnnamedDocfileIsATemporaryFileGoneOnRelease) {
    Ref<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(nullptr, kRootRW, 0, root.out()), S_OK);
    STATSTG st{};
    ASSERT_EQ(root->Stat(&st, STATFLAG_DEFAULT), S_OK);
    // The name is copied before its block is freed, because the path is still needed after the
    // root is gone.
    std::u16string temp(st.pwcsName);
    CoTaskMemFree(st.pwcsName);
    EXPECT_TRUE(exists(temp));
    Ref<IStream> stream;
    ASSERT_EQ(root->CreateStream(u"S", kRW, 0, 0, stream.out()), S_OK);
    // This drops the test's own reference only. The open stream still holds the storage, so the
    // file goes when the stream is released too.
    root.reset();
    EXPECT_TRUE(exists(temp)) << "children keep the root alive";
    stream.reset();
    EXPECT_FALSE(exists(temp));
}

TEST_F(CompoundFileOnDisk, ShareModesAreEnforcedBetweenOpens) {
    auto name = path("shared.cfb");
    Ref<IStorage> first, second;
    ASSERT_EQ(StgCreateDocfile(name.c_str(), kRootRW, 0, first.out()), S_OK);
    // Denying nothing does not help the second opener: the first one asked for exclusive use, and
    // its share mode binds those who come later.
    EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_NONE, nullptr, 0, second.out()),
              STG_E_SHAREVIOLATION);
    // Telling whether a file is a compound file means reading it, so this call meets the same
    // share check. It reports the violation instead of answering S_FALSE.
    EXPECT_EQ(StgIsStorageFile(name.c_str()), STG_E_SHAREVIOLATION);
    first.reset();
    ASSERT_EQ(StgOpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, first.out()), S_OK);
    // Two readers that both deny writing get along, since neither of them writes.
    EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, second.out()), S_OK);
    Ref<IStorage> writer;
    // The writer's own share mode is no obstacle, as the others only read. It is their denial of
    // writing that refuses its write access.
    EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_DENY_WRITE, nullptr, 0, writer.out()),
              STG_E_SHAREVIOLATION);
    first.reset();
    second.reset();
    // Released: the file is closed and can be deleted.
    EXPECT_TRUE(DeleteFileW(name.c_str()));
}

TEST_F(CompoundFileOnDisk, DirectChangesReachTheFileOnReleaseTransactedOnlyOnCommit) {
    auto direct = path("direct.cfb"), transacted = path("transacted.cfb");
    Ref<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(direct.c_str(), kRootRW, 0, root.out()), S_OK);
    // No Commit follows in this direct half; releasing the root has to be enough to bring the
    // 10000 bytes to the file.
    ASSERT_EQ(writeStream(root.get(), u"S", patternBytes(10000, 1)), S_OK);
    root.reset();
    ASSERT_EQ(StgOpenStorage(direct.c_str(), nullptr, kRead, nullptr, 0, root.out()), S_OK);
    EXPECT_EQ(readStream(root.get(), u"S"), patternBytes(10000, 1));

    ASSERT_EQ(StgCreateDocfile(transacted.c_str(), kRootRW | STGM_TRANSACTED, 0, root.out()), S_OK);
    ASSERT_EQ(writeStream(root.get(), u"Kept", {1}), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    // Written after the last Commit and then released without another, so this stream is discarded
    // while "Kept" stays.
    ASSERT_EQ(writeStream(root.get(), u"Lost", {2}), S_OK);
    root.reset();
    ASSERT_EQ(StgOpenStorage(transacted.c_str(), nullptr, kRead, nullptr, 0, root.out()), S_OK);
    EXPECT_EQ(elementNames(root.get()), std::vector<std::u16string>{u"Kept"});
}

TEST_F(CompoundFileOnDisk, OpeningMissingForeignAndCompoundFiles) {
    auto missing = path("missing.cfb"), text = path("text.txt"), doc = path("doc.cfb");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the calls below look at it.
    std::ofstream(utf16ToUtf8(text)) << "not a compound file";
    Ref<IStorage> root;
    EXPECT_EQ(StgOpenStorage(missing.c_str(), nullptr, kRead, nullptr, 0, root.out()), STG_E_FILENOTFOUND);
    // For an open, this code means that the file is there but is not a compound file.
    EXPECT_EQ(StgOpenStorage(text.c_str(), nullptr, kRead, nullptr, 0, root.out()), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(StgOpenStorage(nullptr, nullptr, kRead, nullptr, 0, root.out()), STG_E_INVALIDNAME);
    // The text file would fail on its content as well. Getting the flag error shows that the flags
    // are judged first.
    EXPECT_EQ(StgOpenStorage(text.c_str(), nullptr, kRead | STGM_CREATE, nullptr, 0, root.out()), STG_E_INVALIDFLAG);
    EXPECT_EQ(StgIsStorageFile(missing.c_str()), STG_E_FILENOTFOUND);
    // A missing folder has its own code, different from the one for a missing file.
    EXPECT_EQ(StgCreateDocfile(path("no/such/folder.cfb").c_str(), kRootRW, 0, root.out()), STG_E_PATHNOTFOUND);
    // S_FALSE is a success code, so a SUCCEEDED test could not tell the two answers apart; compare
    // the exact value.
    EXPECT_EQ(StgIsStorageFile(text.c_str()), S_FALSE);
    ASSERT_EQ(StgCreateDocfile(doc.c_str(), kRootRW, 0, root.out()), S_OK);
    root.reset();
    EXPECT_EQ(StgIsStorageFile(doc.c_str()), S_OK);
    // Reading a file never writes to it.
    std::ifstream in(utf16ToUtf8(text));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a compound file");
}

TEST_F(CompoundFileOnDisk, OpenTakesOverThePriorityStoragesReference) {
    auto name = path("p.cfb");
    Ref<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(name.c_str(), kRootRW, 0, root.out()), S_OK);
    root.reset();
    CountedStorage priority;
    // The open gives up one reference on the priority storage when it succeeds, so the test adds
    // one for it to spend.
    priority.AddRef();
    ASSERT_EQ(StgOpenStorage(name.c_str(), &priority, kRead, nullptr, 0, root.out()), S_OK);
    EXPECT_EQ(priority.refs, 1u);
}

TEST_F(CompoundFileOnDisk, GetClassFileReadsTheRootClass) {
    // The bytes of this id all differ, so fields or bytes that get swapped on the way are noticed.
    const CLSID clsid = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
    auto doc = path("classed.cfb"), text = path("plain.xyz");
    std::ofstream(utf16ToUtf8(text)) << "x";
    Ref<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(doc.c_str(), kRootRW, 0, root.out()), S_OK);
    ASSERT_EQ(WriteClassStg(root.get(), clsid), S_OK);
    root.reset();
    CLSID found{};
    EXPECT_EQ(GetClassFile(doc.c_str(), &found), S_OK);
    EXPECT_TRUE(IsEqualCLSID(found, clsid));
    EXPECT_EQ(GetClassFile(path("none.cfb").c_str(), &found), MK_E_CANTOPENFILE);
    // The file can be opened but holds no storage, so the search goes on to the extension, and no
    // class is known for it.
    EXPECT_EQ(GetClassFile(text.c_str(), &found), MK_E_INVALIDEXTENSION);
}

TEST_F(CompoundFileOnDisk, StgSetTimesSetsTheFilesTimes) {
    auto doc = path("timed.cfb");
    Ref<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(doc.c_str(), kRootRW, 0, root.out()), S_OK);
    root.reset();
    // 2001-09-09 01:46:40 UTC as a file time.
    FILETIME mtime{0xD53E8000u, 0x01C138C6u};
    // A null pointer leaves that time as it is, so only the modification time is set and compared.
    ASSERT_EQ(StgSetTimes(doc.c_str(), nullptr, nullptr, &mtime), S_OK);
    HANDLE f = CreateFileW(doc.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME c{}, a{}, m{};
    ASSERT_TRUE(GetFileTime(f, &c, &a, &m));
    CloseHandle(f);
    EXPECT_EQ(m.dwHighDateTime, mtime.dwHighDateTime);
    // File times count 100 ns units, and a file system may keep coarser ones. Dividing by
    // 10,000,000 drops the fine part: 0xD53E8000 is 3577643008 and gives 357.
    EXPECT_EQ(m.dwLowDateTime / 10000000u, mtime.dwLowDateTime / 10000000u);
    EXPECT_EQ(StgSetTimes(path("none.cfb").c_str(), nullptr, nullptr, &mtime), STG_E_FILENOTFOUND);
}

TEST_F(CompoundFileOnDisk, AFullDiskFailsTheCommitAndTheFileKeepsItsLastState) {
    auto doc = path("full.cfb");
    Ref<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(doc.c_str(), kRootRW | STGM_TRANSACTED, 0, root.out()), S_OK);
    ASSERT_EQ(writeStream(root.get(), u"Old", patternBytes(20000, 1)), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    ASSERT_EQ(writeStream(root.get(), u"New", patternBytes(30000, 2)), S_OK);
    // Shrinks "Old" from 20000 to 500 bytes while the committed copy is still the valid one. A
    // commit that wrote over that copy's sectors before it had finished would damage what is read
    // back at the end.
    ASSERT_EQ(writeStream(root.get(), u"Old", patternBytes(500, 3)), S_OK);
    // Each write of the commit in turn hits the full disk.
    for (unsigned n = 1; n <= 4; ++n) {
        fileWriteFailAfter(n, ERROR_DISK_FULL);
        // The same pending changes are committed again on each pass, so a failure must leave the
        // root fit for another try.
        EXPECT_EQ(root->Commit(STGC_DEFAULT), STG_E_MEDIUMFULL) << n;
    }
    fileWriteFailAfter(0);
    Ref<IStorage> other;
    // Drops the uncommitted changes and the exclusive hold, so the open below sees the last
    // committed state.
    root.reset();
    ASSERT_EQ(StgOpenStorage(doc.c_str(), nullptr, kRead, nullptr, 0, other.out()), S_OK);
    EXPECT_EQ(elementNames(other.get()), std::vector<std::u16string>{u"Old"});
    EXPECT_EQ(readStream(other.get(), u"Old"), patternBytes(20000, 1));
}

TEST_F(CompoundFileOnDisk, ARetryAfterAFailedCommitWritesTheNewState) {
    auto doc = path("retry.cfb");
    Ref<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(doc.c_str(), kRootRW | STGM_TRANSACTED, 0, root.out()), S_OK);
    ASSERT_EQ(writeStream(root.get(), u"S", patternBytes(12000, 4)), S_OK);
    fileWriteFailAfter(2, ERROR_DISK_FULL);
    EXPECT_EQ(root->Commit(STGC_DEFAULT), STG_E_MEDIUMFULL);
    // Nothing clears the failure in between, so this success relies on fileWriteFailAfter failing
    // one write and then letting the later ones through.
    EXPECT_EQ(root->Commit(STGC_OVERWRITE), S_OK);
    root.reset();
    ASSERT_EQ(StgOpenStorage(doc.c_str(), nullptr, kRead, nullptr, 0, root.out()), S_OK);
    EXPECT_EQ(readStream(root.get(), u"S"), patternBytes(12000, 4));
}

TEST_F(CompoundFileOnDisk, ACopyIntoAnotherFileDoesNotKeepTheSourceOpen) {
    auto source = path("source.cfb"), target = path("target.cfb");
    Ref<IStorage> from, to;
    ASSERT_EQ(StgCreateDocfile(source.c_str(), kRootRW, 0, from.out()), S_OK);
    ASSERT_EQ(writeStream(from.get(), u"Big", patternBytes(50000, 5)), S_OK);
    from.reset();
    ASSERT_EQ(StgOpenStorage(source.c_str(), nullptr, kRead, nullptr, 0, from.out()), S_OK);
    ASSERT_EQ(StgCreateDocfile(target.c_str(), kRootRW | STGM_TRANSACTED, 0, to.out()), S_OK);
    // No interface and no element name is excluded, so the whole content is copied.
    ASSERT_EQ(from->CopyTo(0, nullptr, nullptr, to.get()), S_OK);
    from.reset();
    EXPECT_TRUE(DeleteFileW(source.c_str())) << "error " << GetLastError();
    // The source file is already deleted and the target not yet committed, so these bytes must
    // come from the target's own pending data.
    EXPECT_EQ(readStream(to.get(), u"Big"), patternBytes(50000, 5));
    ASSERT_EQ(to->Commit(STGC_DEFAULT), S_OK);
}

}  // namespace
