// Streams of compound files: reads, writes, seeks, sizes, copies, clones and the size limit.
#include <algorithm>
#include <cstring>
#include "compound_support.h"

namespace {

// Exercises IStream on a stream named S that is created in a fresh in-memory file for each test.
// The helpers wrap the seek, size and read calls and check their results, so a test body mostly
// lists positions and expected bytes. They share the stream's one pointer: readAll rewinds it and
// leaves it at the end, so a test that cares about the position must seek again. The last part
// looks for the largest accepted stream on a byte array that stores almost nothing, so that sizes
// near 2 GiB stay cheap.
class Streams : public ::testing::Test {
protected:
    MemoryFile file;
    Ref<IStorage> root;
    Ref<IStream> stream;
    void SetUp() override {
        ASSERT_EQ(file.create(kRW, root), S_OK);
        ASSERT_EQ(root->CreateStream(u"S", kRW, 0, 0, stream.out()), S_OK);
    }
    // Returns the new position. It starts from zero, so a refused seek that stores nothing returns
    // 0, which is what the failing cases expect.
    uint64_t seek(int64_t move, DWORD origin, HRESULT expected = S_OK) {
        LARGE_INTEGER m;
        m.QuadPart = move;
        ULARGE_INTEGER at{};
        EXPECT_EQ(stream->Seek(m, origin, &at), expected);
        return at.QuadPart;
    }
    uint64_t size() {
        STATSTG st{};
        // Asks for no name, so there is nothing to free.
        EXPECT_EQ(stream->Stat(&st, STATFLAG_NONAME), S_OK);
        return st.cbSize.QuadPart;
    }
    std::vector<uint8_t> readAll() {
        seek(0, STREAM_SEEK_SET);
        std::vector<uint8_t> out(static_cast<size_t>(size()));
        ULONG n = 0;
        // One read must deliver the whole stream. For an empty stream the count is 0 and data()
        // may be null, and Read has to accept that.
        EXPECT_EQ(stream->Read(out.data(), static_cast<ULONG>(out.size()), &n), S_OK);
        EXPECT_EQ(n, out.size());
        return out;
    }
    void setSize(uint64_t n, HRESULT expected = S_OK) {
        ULARGE_INTEGER s;
        s.QuadPart = n;
        EXPECT_EQ(stream->SetSize(s), expected);
    }
};

TEST_F(Streams, ShortReadReportsItsCount) {
    ASSERT_EQ(stream->Write("abcdef", 6, nullptr), S_OK);
    seek(4, STREAM_SEEK_SET);
    char buf[10] = {};
    ULONG n = 99;
    // A short read is still S_OK, even at the end with 0 bytes, so callers must look at the count.
    EXPECT_EQ(stream->Read(buf, 10, &n), S_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(std::string(buf, 2), "ef");
    EXPECT_EQ(stream->Read(buf, 10, &n), S_OK);
    EXPECT_EQ(n, 0u);
}

TEST_F(Streams, SeekFromEveryOrigin) {
    ASSERT_EQ(stream->Write("0123456789", 10, nullptr), S_OK);
    EXPECT_EQ(seek(3, STREAM_SEEK_SET), 3u);
    EXPECT_EQ(seek(2, STREAM_SEEK_CUR), 5u);
    EXPECT_EQ(seek(-1, STREAM_SEEK_END), 9u);
    EXPECT_EQ(seek(5, STREAM_SEEK_END), 15u);  // past the end is allowed
    EXPECT_EQ(seek(-20, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION), 0u);
    EXPECT_EQ(seek(0, 7, STG_E_INVALIDFUNCTION), 0u);
    // A write past the end leaves zeros in the gap.
    seek(12, STREAM_SEEK_SET);
    // Seeking past the end did not grow the stream: it still has 10 bytes, and the write at 12
    // makes it 13 with zeros at 10 and 11.
    ASSERT_EQ(stream->Write("X", 1, nullptr), S_OK);
    auto bytes = readAll();
    ASSERT_EQ(bytes.size(), 13u);
    EXPECT_EQ(bytes[10], 0);
    EXPECT_EQ(bytes[11], 0);
    EXPECT_EQ(bytes[12], 'X');
}

TEST_F(Streams, SetSizeShrinksAndGrowsWithZerosAcrossTheMiniStreamBoundary) {
    auto data = patternBytes(10000, 3);
    ASSERT_EQ(stream->Write(data.data(), static_cast<ULONG>(data.size()), nullptr), S_OK);
    // The order matters. 100 takes the stream below the 4096-byte cut-off into the mini stream,
    // 4096 brings it back into ordinary sectors, and 0 wipes it before it grows to 70000.
    for (uint64_t target : {5000ull, 100ull, 4096ull, 12000ull, 0ull, 70000ull}) {
        setSize(target);
        EXPECT_EQ(size(), target);
        // Committing in each round carries every size change through the file, not just through
        // memory.
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        auto now = readAll();
        ASSERT_EQ(now.size(), target);
        // The first bytes survive every shrink to 100; all bytes ever beyond a cut read as zero.
        if (target == 5000) {
            EXPECT_TRUE(std::equal(now.begin(), now.end(), data.begin()));
        }
        if (target == 4096 || target == 12000) {
            EXPECT_TRUE(std::equal(now.begin(), now.begin() + 100, data.begin()));
            EXPECT_TRUE(std::all_of(now.begin() + 100, now.end(), [](uint8_t b) { return b == 0; }));
        }
        // The step before cut the stream to 0, so not even the first 100 bytes may come back.
        if (target == 70000) {
            EXPECT_TRUE(std::all_of(now.begin(), now.end(), [](uint8_t b) { return b == 0; }));
        }
    }
}

TEST_F(Streams, PartialOverwriteKeepsTheBytesAroundIt) {
    auto data = patternBytes(20000, 5);
    ASSERT_EQ(stream->Write(data.data(), static_cast<ULONG>(data.size()), nullptr), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    // Offsets 4090 to 4099 straddle the sector boundary at 4096: six bytes end one 512-byte sector
    // and four begin the next, so both must be merged with the committed content.
    seek(4090, STREAM_SEEK_SET);
    ASSERT_EQ(stream->Write("HELLOWORLD", 10, nullptr), S_OK);
    std::memcpy(&data[4090], "HELLOWORLD", 10);
    EXPECT_EQ(readAll(), data);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    stream.reset();
    root.reset();
    ASSERT_EQ(file.open(kRead, root), S_OK);
    EXPECT_EQ(readStream(root.get(), u"S"), data);
}

TEST_F(Streams, CloneHasItsOwnPointerOverTheSameBytes) {
    ASSERT_EQ(stream->Write("abc", 3, nullptr), S_OK);
    Ref<IStream> clone;
    ASSERT_EQ(stream->Clone(clone.out()), S_OK);
    LARGE_INTEGER zero{};
    ULARGE_INTEGER at{};
    ASSERT_EQ(clone->Seek(zero, STREAM_SEEK_CUR, &at), S_OK);
    // The clone starts where the original stands, after the three bytes just written.
    EXPECT_EQ(at.QuadPart, 3u);
    ASSERT_EQ(clone->Write("def", 3, nullptr), S_OK);
    EXPECT_EQ(size(), 6u);  // seen at once through the original
    // The clone's write moved its own pointer to 6 and left this one at 3, so the read below finds
    // def.
    EXPECT_EQ(seek(0, STREAM_SEEK_CUR), 3u);
    char buf[3];
    ULONG n = 0;
    ASSERT_EQ(stream->Read(buf, 3, &n), S_OK);
    EXPECT_EQ(std::string(buf, n), "def");
    // The clone keeps the element open after the original goes.
    stream.reset();
    Ref<IStream> other;
    EXPECT_EQ(root->OpenStream(u"S", nullptr, kRW, 0, other.out()), STG_E_ACCESSDENIED);
}

TEST_F(Streams, CopyToMovesBothPointersAndCountsBytes) {
    ASSERT_EQ(stream->Write("0123456789", 10, nullptr), S_OK);
    seek(2, STREAM_SEEK_SET);
    Ref<IStream> target;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, target.out()), S_OK);
    ULARGE_INTEGER cb, read{}, written{};
    cb.QuadPart = 5;
    // Copies 23456 and leaves the source at 7. The second call asks for 100 but only 789 is left,
    // so it counts 3 and succeeds; the target ends up with 8 bytes.
    ASSERT_EQ(stream->CopyTo(target.get(), cb, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 5u);
    EXPECT_EQ(written.QuadPart, 5u);
    EXPECT_EQ(seek(0, STREAM_SEEK_CUR), 7u);
    cb.QuadPart = 100;
    ASSERT_EQ(stream->CopyTo(target.get(), cb, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 3u);
    HGLOBAL h = nullptr;
    // The handle stays the stream's own, to be freed with its last reference. The test only locks
    // and unlocks it.
    ASSERT_EQ(GetHGlobalFromStream(target.get(), &h), S_OK);
    ASSERT_EQ(GlobalSize(h), 8u);
    EXPECT_EQ(std::memcmp(GlobalLock(h), "23456789", 8), 0);
    GlobalUnlock(h);
}

TEST_F(Streams, StatTellsNameTypeSizeAndMode) {
    ASSERT_EQ(stream->Write("abcd", 4, nullptr), S_OK);
    STATSTG st{};
    ASSERT_EQ(stream->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(std::u16string(st.pwcsName), u"S");
    CoTaskMemFree(st.pwcsName);
    EXPECT_EQ(st.type, static_cast<DWORD>(STGTY_STREAM));
    EXPECT_EQ(st.cbSize.QuadPart, 4u);
    EXPECT_EQ(st.grfMode, kRW);
    ASSERT_EQ(stream->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.pwcsName, nullptr);
    ULARGE_INTEGER z{};
    // Region locks are not supported on these streams, whereas Commit and Revert succeed.
    EXPECT_EQ(stream->LockRegion(z, z, LOCK_WRITE), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
    EXPECT_EQ(stream->Revert(), S_OK);
}

TEST_F(Streams, GrowingPastTwoGigabytesIsRefused) {
    setSize(0x80000000ull, STG_E_MEDIUMFULL);
    seek(0x7FFFFFF0, STREAM_SEEK_SET);
    ULONG n = 1;
    // 0x7FFFFFF0 + 19 is 0x80000003, past 2 GiB. The write is refused whole: the count drops from
    // 1 to 0 and no part that would have fitted is kept.
    EXPECT_EQ(stream->Write("0123456789abcdefXYZ", 19, &n), STG_E_MEDIUMFULL);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(size(), 0u);
    // Two streams that each fit but together pass the limit: the commit refuses before writing.
    setSize(1200ull << 20);
    Ref<IStream> second;
    ASSERT_EQ(root->CreateStream(u"T", kRW, 0, 0, second.out()), S_OK);
    ULARGE_INTEGER big;
    big.QuadPart = 1200ull << 20;
    ASSERT_EQ(second->SetSize(big), S_OK);
    auto before = file.content();
    EXPECT_EQ(root->Commit(STGC_DEFAULT), STG_E_MEDIUMFULL);
    EXPECT_EQ(file.content(), before);
    // A refused commit must leave the storage usable: once both streams are small, the same call
    // succeeds.
    setSize(10);
    ASSERT_EQ(second->SetSize(ULARGE_INTEGER{}), S_OK);
    EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
}

// Bytes that keep their size and their first sectors only: room for a file of the largest size
// without holding it in memory. Reads past what is kept give zeros.
class SizeOnlyBytes final : public ILockBytes {
public:
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed because the object lives on the stack and no release may delete it. It
    // must therefore outlive the storage and streams that use it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb, ULONG* pcbRead) override {
        // Clamps the end to the current size. An offset at or beyond it yields n = 0 with S_OK.
        uint64_t end = std::min<uint64_t>(offset.QuadPart + cb, size_);
        ULONG n = end > offset.QuadPart ? static_cast<ULONG>(end - offset.QuadPart) : 0;
        std::memset(pv, 0, n);
        if (offset.QuadPart < kept_.size())
            std::memcpy(pv, kept_.data() + offset.QuadPart, std::min<size_t>(n, kept_.size() - offset.QuadPart));
        if (pcbRead) *pcbRead = n;
        return S_OK;
    }
    HRESULT WriteAt(ULARGE_INTEGER offset, const void* pv, ULONG cb, ULONG* pcbWritten) override {
        // Only the part inside the first 64 KiB is stored; the size grows for the rest as if it
        // had been written.
        if (offset.QuadPart < kept_.size())
            std::memcpy(kept_.data() + offset.QuadPart, pv, std::min<size_t>(cb, kept_.size() - offset.QuadPart));
        size_ = std::max<uint64_t>(size_, offset.QuadPart + cb);
        if (pcbWritten) *pcbWritten = cb;
        return S_OK;
    }
    HRESULT Flush() override { return S_OK; }
    HRESULT SetSize(ULARGE_INTEGER cb) override {
        size_ = cb.QuadPart;
        return S_OK;
    }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* st, DWORD) override {
        *st = STATSTG{};
        st->type = STGTY_LOCKBYTES;
        st->cbSize.QuadPart = size_;
        return S_OK;
    }
    uint64_t size() const { return size_; }

private:
    // Full length from the start, while size_ begins at 0; reads are limited by size_, so the
    // unused part never shows.
    std::vector<uint8_t> kept_ = std::vector<uint8_t>(64 * 1024);
    uint64_t size_ = 0;
};

// Every size a stream accepts leaves room for the tables of its file: the largest commits, a
// write past it is refused whole and keeps what was written before.
TEST(StreamLimit, TheLargestStreamAStreamAcceptsCommits) {
    // Declared first, so it is destroyed last, after the storage and the stream that point to it.
    SizeOnlyBytes bytes;
    Ref<IStorage> root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(&bytes, kRW | STGM_CREATE, 0, root.out()), S_OK);
    Ref<IStream> stream;
    ASSERT_EQ(root->CreateStream(u"S", kRW, 0, 0, stream.out()), S_OK);
    auto setSize = [&](uint64_t n) {
        ULARGE_INTEGER s;
        s.QuadPart = n;
        return stream->SetSize(s);
    };
    uint64_t low = 1ull << 30, high = 1ull << 31;  // low is accepted, high is not
    ASSERT_EQ(setSize(low), S_OK);
    ASSERT_EQ(setSize(high), STG_E_MEDIUMFULL);
    // Halves the gap while low stays accepted and high refused. It starts at 2^30, so 30 rounds
    // bring it to 1, and low is then the largest accepted size. A refused call leaves the stream
    // at the last accepted one.
    while (high - low > 1) {
        uint64_t mid = low + (high - low) / 2;
        (setSize(mid) == S_OK ? low : high) = mid;
    }
    // 1 MiB below 2 GiB is still too much: that is 4192256 sectors, and at 4 bytes each their
    // table alone takes nearly 16 MiB.
    EXPECT_EQ(setSize(2146435072), STG_E_MEDIUMFULL);

    LARGE_INTEGER at;
    at.QuadPart = static_cast<int64_t>(low) - 10;
    ASSERT_EQ(stream->Seek(at, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(stream->Write("xy", 2, nullptr), S_OK);
    ULONG n = 1;
    // The pointer is at low - 8 after the two bytes, so ten more would end at low + 2. Nothing is
    // written, not even the eight that fit.
    EXPECT_EQ(stream->Write("0123456789", 10, &n), STG_E_MEDIUMFULL);
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(setSize(low), S_OK);
    ASSERT_EQ(stream->Seek(at, STREAM_SEEK_SET, nullptr), S_OK);
    char back[2] = {};
    ASSERT_EQ(stream->Read(back, 2, &n), S_OK);
    EXPECT_EQ(std::string(back, 2), "xy");

    EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    // The limit holds for the file with its tables, not just for the stream data.
    EXPECT_LE(bytes.size(), 0x7FFFFFFFu);
}

}  // namespace
