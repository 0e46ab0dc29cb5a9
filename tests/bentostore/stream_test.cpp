// IStream: reads, writes, seeks, sizes, copies, clones and their argument errors.
#include <sys/mman.h>
#include <unistd.h>
#include "platform/task_memory.h"
#include "test_support.h"

namespace {
// Every test begins with a new root and an empty stream "s", both open read-write, with the
// position at 0. The fixture owns both pointers.
class StreamTest : public BentoFolder {
protected:
    void SetUp() override {
        // The base class goes first because path() depends on the folder it prepares.
        BentoFolder::SetUp();
        root_ = createRoot(path("streams.ben"));
        ASSERT_NE(root_, nullptr);
        ASSERT_EQ(root_->CreateStream(u"s", RW_EXCL, 0, 0, &stream_), S_OK);
    }
    void TearDown() override {
        // The stream goes before its root, and the base class comes last, when the file is closed.
        // A test that releases a pointer itself must set it to null, or it would be released twice
        // here.
        if (stream_) stream_->Release();
        if (root_) root_->Release();
        BentoFolder::TearDown();
    }
    static LARGE_INTEGER move(int64_t v) {
        LARGE_INTEGER m;
        m.QuadPart = v;
        return m;
    }
    uint64_t seek(int64_t by, DWORD origin, HRESULT expected = S_OK) {
        ULARGE_INTEGER at;
        // The odd start value shows whether Seek filled in the position. It must do so even when
        // it fails, since the tests compare the value returned after refused seeks too.
        at.QuadPart = 0xDEAD;
        EXPECT_EQ(stream_->Seek(move(by), origin, &at), expected);
        return at.QuadPart;
    }
    IStorage* root_ = nullptr;
    IStream* stream_ = nullptr;
};
}  // namespace

TEST_F(StreamTest, SeekRules) {
    ASSERT_EQ(stream_->Write("0123456789", 10, nullptr), S_OK);
    EXPECT_EQ(seek(0, STREAM_SEEK_END), 10u);
    // Writing left the position at 10, and 10 - 3 = 7. A target below 0, a target of 2^32 and an
    // unknown origin are all refused in the lines that follow.
    EXPECT_EQ(seek(-3, STREAM_SEEK_CUR), 7u);
    EXPECT_EQ(seek(0, STREAM_SEEK_SET), 0u);
    EXPECT_EQ(seek(-1, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION), 0u);  // reports the unchanged position
    EXPECT_EQ(seek(-1, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION), 0u);
    EXPECT_EQ(seek(0x100000000ll, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION), 0u);
    EXPECT_EQ(seek(0, 3, STG_E_INVALIDFUNCTION), 0u);
    EXPECT_EQ(seek(-20, STREAM_SEEK_END, STG_E_INVALIDFUNCTION), 10u);  // stays at the end
}

TEST_F(StreamTest, WritePastTheEndFillsTheGapWithZeros) {
    ASSERT_EQ(stream_->Write("0123456789", 10, nullptr), S_OK);
    // The position may lie past the end; this alone does not make the stream longer. The write of
    // 5 bytes at 20 then sets the size to 25, with bytes 10 to 19 filled by zeros.
    seek(20, STREAM_SEEK_SET);
    ULONG written = 0;
    ASSERT_EQ(stream_->Write("abcde", 5, &written), S_OK);
    EXPECT_EQ(written, 5u);
    STATSTG stat{};
    ASSERT_EQ(stream_->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 25u);
    EXPECT_EQ(std::u16string(stat.pwcsName), u"s");
    EXPECT_EQ(stat.type, DWORD(STGTY_STREAM));
    CoTaskMemFree(stat.pwcsName);
    seek(0, STREAM_SEEK_SET);
    char bytes[32] = {};
    ULONG got = 0;
    ASSERT_EQ(stream_->Read(bytes, 32, &got), S_OK);
    EXPECT_EQ(got, 25u);  // a short read reports its count
    for (int i = 10; i < 20; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(std::string(bytes + 20, 5), "abcde");
}

TEST_F(StreamTest, SetSizeGrowsAndShrinksWithoutMovingThePosition) {
    ULARGE_INTEGER size;
    // 2^32 is one more than a 32-bit size can hold, so it is refused and the stream stays as it
    // was.
    size.QuadPart = 0x100000000ull;
    EXPECT_EQ(stream_->SetSize(size), STG_E_INVALIDFUNCTION);
    ASSERT_EQ(stream_->Write("0123456789", 10, nullptr), S_OK);
    size.QuadPart = 4;
    ASSERT_EQ(stream_->SetSize(size), S_OK);
    // The position stays at 10 although only 4 bytes are left, so it now lies beyond the end.
    EXPECT_EQ(seek(0, STREAM_SEEK_CUR), 10u);
    EXPECT_EQ(seek(0, STREAM_SEEK_END), 4u);
    // Growing from 4 to 8 must give zeros, not the old "4567" that the stream held before it was
    // cut.
    size.QuadPart = 8;
    ASSERT_EQ(stream_->SetSize(size), S_OK);
    seek(0, STREAM_SEEK_SET);
    // Filled with ones so that the zero checked at index 6 must have come from the read.
    char bytes[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    ULONG got = 0;
    ASSERT_EQ(stream_->Read(bytes, 8, &got), S_OK);
    EXPECT_EQ(got, 8u);
    EXPECT_EQ(std::string(bytes, 4), "0123");
    EXPECT_EQ(bytes[6], 0);
}

TEST_F(StreamTest, BuffersTheProcessCannotUseAreInvalidPointers) {
    // A read-only page and a page with no access: the probes see the mapping, not just null.
    long page = sysconf(_SC_PAGESIZE);
    // One mapping of two pages, so the read-only page is directly followed by the one without
    // access.
    void* mapped = mmap(nullptr, size_t(2 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char* readOnly = static_cast<char*>(mapped);
    char* noAccess = readOnly + page;
    ASSERT_EQ(mprotect(readOnly, size_t(page), PROT_READ), 0);
    ASSERT_EQ(mprotect(noAccess, size_t(page), PROT_NONE), 0);
    ASSERT_EQ(stream_->Write("0123456789", 10, nullptr), S_OK);
    seek(0, STREAM_SEEK_SET);
    EXPECT_EQ(stream_->Read(readOnly, 4, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(stream_->Read(noAccess - 2, 4, nullptr), STG_E_INVALIDPOINTER);  // runs into the last page
    EXPECT_EQ(stream_->Write(noAccess, 4, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(stream_->Write(readOnly, 4, nullptr), S_OK);  // reading from it is fine
    // Stat fills in the structure it is given, so a buffer that can be read but not written is
    // refused like a null one.
    EXPECT_EQ(stream_->Stat(reinterpret_cast<STATSTG*>(readOnly), STATFLAG_NONAME), STG_E_INVALIDPOINTER);
    munmap(mapped, size_t(2 * page));
}

TEST_F(StreamTest, ArgumentAndAccessErrors) {
    EXPECT_EQ(stream_->Read(nullptr, 4, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(stream_->Write(nullptr, 4, nullptr), STG_E_INVALIDPOINTER);
    ULONG count = 9;
    // A null buffer is accepted when nothing is to be read, and the count is still stored: 9
    // becomes 0.
    EXPECT_EQ(stream_->Read(nullptr, 0, &count), S_OK);
    EXPECT_EQ(count, 0u);
    ULARGE_INTEGER zero{};
    EXPECT_EQ(stream_->LockRegion(zero, zero, LOCK_WRITE), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream_->UnlockRegion(zero, zero, LOCK_WRITE), STG_E_INVALIDFUNCTION);
    STATSTG stat{};
    EXPECT_EQ(stream_->Stat(&stat, 2), STG_E_INVALIDFLAG);
    EXPECT_EQ(stream_->Stat(nullptr, 0), STG_E_INVALIDPOINTER);
    stream_->Release();
    // Set to null so that TearDown does not release it again. The stream is given up here because
    // "s" is opened exclusively two more times below.
    stream_ = nullptr;
    IStream* writeOnly = nullptr;
    ASSERT_EQ(root_->OpenStream(u"s", nullptr, STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, &writeOnly), S_OK);
    char byte;
    EXPECT_EQ(writeOnly->Read(&byte, 1, nullptr), STG_E_ACCESSDENIED);
    EXPECT_EQ(writeOnly->Write("x", 1, nullptr), S_OK);
    writeOnly->Release();
    IStream* readWrite = nullptr;
    ASSERT_EQ(root_->OpenStream(u"s", nullptr, RW_EXCL, 0, &readWrite), S_OK);
    EXPECT_EQ(readWrite->Read(&byte, 1, nullptr), S_OK);
    // The write-only open could not read, so this second open proves that its one-byte write
    // arrived.
    EXPECT_EQ(byte, 'x');
    readWrite->Release();
}

TEST_F(StreamTest, CloneSharesBytesWithItsOwnPosition) {
    ASSERT_EQ(stream_->Write("hello", 5, nullptr), S_OK);
    IStream* clone = nullptr;
    ASSERT_EQ(stream_->Clone(&clone), S_OK);
    ULARGE_INTEGER at{};
    // The clone starts where its source stood, at 5, and writes " you" there. The source is then
    // moved to 0 and reads all 9 bytes, which shows that the bytes are shared.
    ASSERT_EQ(clone->Seek(move(0), STREAM_SEEK_CUR, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 5u);
    ASSERT_EQ(clone->Write(" you", 4, nullptr), S_OK);
    seek(0, STREAM_SEEK_SET);
    char bytes[9] = {};
    ASSERT_EQ(stream_->Read(bytes, 9, nullptr), S_OK);
    EXPECT_EQ(std::string(bytes, 9), "hello you");
    IStream* again = nullptr;
    ASSERT_EQ(clone->QueryInterface(IID_IBenStream, reinterpret_cast<void**>(&again)), S_OK);
    again->Release();
    void* none = nullptr;
    // A stream does not answer for the storage interface, so there is nothing to release here.
    EXPECT_EQ(clone->QueryInterface(IID_IStorage, &none), E_NOINTERFACE);
    clone->Release();
}

TEST_F(StreamTest, CopyToAnotherStreamAndOntoAClone) {
    std::vector<uint8_t> data = patternBytes(40000, 5);
    ASSERT_EQ(stream_->Write(data.data(), ULONG(data.size()), nullptr), S_OK);
    IStream* other = nullptr;
    ASSERT_EQ(root_->CreateStream(u"t", RW_EXCL, 0, 0, &other), S_OK);
    seek(0, STREAM_SEEK_SET);
    ULARGE_INTEGER all, read, written;
    // Asking for the largest possible count copies up to the end of the source; both totals give
    // the real 40000.
    all.QuadPart = ~0ull;
    ASSERT_EQ(stream_->CopyTo(other, all, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 40000u);
    EXPECT_EQ(written.QuadPart, 40000u);
    // Released first, because "t" is open exclusively and is opened again by name on the next
    // line.
    other->Release();
    EXPECT_EQ(readStream(root_, u"t"), data);

    IStream* clone = nullptr;
    // The copy above left the source at its end, so the clone starts at 40000. Writing 1000 bytes
    // from there takes it to 41000, while the source, moved to 0, ends at 1000.
    ASSERT_EQ(stream_->Clone(&clone), S_OK);
    seek(0, STREAM_SEEK_SET);
    ULARGE_INTEGER some;
    some.QuadPart = 1000;
    ASSERT_EQ(stream_->CopyTo(clone, some, &read, &written), S_OK);  // same element: through a scratch stream
    EXPECT_EQ(read.QuadPart, 1000u);
    EXPECT_EQ(written.QuadPart, 1000u);
    EXPECT_EQ(seek(0, STREAM_SEEK_CUR), 1000u);
    ULARGE_INTEGER at{};
    clone->Seek(move(0), STREAM_SEEK_CUR, &at);
    EXPECT_EQ(at.QuadPart, 41000u);
    clone->Release();
    EXPECT_EQ(stream_->CopyTo(nullptr, some, nullptr, nullptr), STG_E_INVALIDPOINTER);
}

TEST_F(StreamTest, RevertedParentMakesStreamsAnswerReverted) {
    IStorage* child = nullptr;
    ASSERT_EQ(root_->CreateStorage(u"c", RW_EXCL | STGM_TRANSACTED, 0, 0, &child), S_OK);
    IStream* inner = nullptr;
    ASSERT_EQ(child->CreateStream(u"x", RW_EXCL, 0, 0, &inner), S_OK);
    // Reverting the transacted storage also cuts off the stream created in it. Every later call on
    // the stream answers STG_E_REVERTED, but its reference must still be released.
    ASSERT_EQ(child->Revert(), S_OK);
    char byte = 0;
    EXPECT_EQ(inner->Write(&byte, 1, nullptr), STG_E_REVERTED);
    EXPECT_EQ(inner->Read(&byte, 1, nullptr), STG_E_REVERTED);
    STATSTG stat{};
    EXPECT_EQ(inner->Stat(&stat, 1), STG_E_REVERTED);
    EXPECT_EQ(inner->Commit(0), STG_E_REVERTED);
    inner->Release();
    child->Release();
}

TEST_F(StreamTest, LargeStreamWrittenInChunksReadsBackAfterReopen) {
    constexpr size_t chunk = 64 * 1024, chunks = 64;  // 4 MiB
    for (size_t i = 0; i < chunks; ++i) {
        // The seed is the chunk number, so a chunk that is lost, repeated or out of place fails at
        // its own index.
        std::vector<uint8_t> bytes = patternBytes(chunk, uint32_t(i));
        ULONG written = 0;
        ASSERT_EQ(stream_->Write(bytes.data(), ULONG(chunk), &written), S_OK);
        ASSERT_EQ(written, chunk);
    }
    stream_->Release();
    // Set to null before the reopen, so that TearDown has nothing stale to release if a step below
    // fails.
    stream_ = nullptr;
    ASSERT_EQ(root_->Commit(STGC_DEFAULT), S_OK);
    root_->Release();
    root_ = openRoot(path("streams.ben"), READ_EXCL);
    ASSERT_NE(root_, nullptr);
    ASSERT_EQ(root_->OpenStream(u"s", nullptr, READ_EXCL, 0, &stream_), S_OK);
    std::vector<uint8_t> back(chunk);
    for (size_t i = 0; i < chunks; ++i) {
        ULONG got = 0;
        ASSERT_EQ(stream_->Read(back.data(), ULONG(chunk), &got), S_OK);
        ASSERT_EQ(got, chunk);
        ASSERT_EQ(back, patternBytes(chunk, uint32_t(i))) << i;
    }
    // Starts at 1 so that the 0 must be stored by the call: a read at the end succeeds with no
    // bytes and is not an error.
    ULONG got = 1;
    EXPECT_EQ(stream_->Read(back.data(), 1, &got), S_OK);
    EXPECT_EQ(got, 0u);
}
