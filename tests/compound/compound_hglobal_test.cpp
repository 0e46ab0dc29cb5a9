// Storages and streams in global memory.
#include "compound_support.h"

namespace {

// Runs compound files and plain streams on global memory blocks, with the handle as the link
// between separate objects. What is written through one object is read through another on the same
// block, either after the first is gone or beside it. Who frees the block depends on the flag
// given at creation: with FALSE it outlives the byte array, with TRUE it goes with the last user.
TEST(HGlobalStorage, StorageRoundTripsThroughTheMemoryHandle) {
    HGLOBAL h = nullptr;
    {
        Ref<ILockBytes> bytes;
        ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, FALSE, bytes.out()), S_OK);
        ASSERT_EQ(GetHGlobalFromILockBytes(bytes.get(), &h), S_OK);
        // The array is still empty, so it is not a storage, and the answer is S_FALSE instead of
        // an error.
        EXPECT_EQ(StgIsStorageILockBytes(bytes.get()), S_FALSE);
        // Declared after the bytes, so at the end of the block the root is destroyed first and can
        // still write to them.
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.get(), kRW | STGM_CREATE, 0, root.out()), S_OK);
        ASSERT_EQ(writeStream(root.get(), u"Data", patternBytes(3000, 1)), S_OK);
        // The root is still open here; the bytes are recognisable as a storage before it is
        // released.
        EXPECT_EQ(StgIsStorageILockBytes(bytes.get()), S_OK);
    }
    // The block outlives the byte array when not deleted on release.
    ASSERT_GE(GlobalSize(h), 1536u);
    EXPECT_EQ(GlobalSize(h) % 512, 0u);
    Ref<ILockBytes> again;
    // TRUE hands the block to this second array, so the test must not free it.
    ASSERT_EQ(CreateILockBytesOnHGlobal(h, TRUE, again.out()), S_OK);
    Ref<IStorage> root;
    ASSERT_EQ(StgOpenStorageOnILockBytes(again.get(), nullptr, kRead, nullptr, 0, root.out()), S_OK);
    EXPECT_EQ(readStream(root.get(), u"Data"), patternBytes(3000, 1));
    root.reset();
    again.reset();
    EXPECT_EQ(GlobalSize(h), 0u) << "deleted with the last user";
}

TEST(HGlobalStorage, CreateWithoutCreateFlagRefusesFilledMemory) {
    MemoryFile file(std::vector<uint8_t>{1, 2, 3});
    Ref<IStorage> root;
    // Three bytes are enough to count as existing content. Replacing them takes STGM_CREATE.
    EXPECT_EQ(StgCreateDocfileOnILockBytes(file.bytes.get(), kRW, 0, root.out()), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(StgOpenStorageOnILockBytes(file.bytes.get(), nullptr, kRead, nullptr, 0, root.out()),
              STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(StgCreateDocfileOnILockBytes(nullptr, kRW, 0, root.out()), STG_E_INVALIDPOINTER);
    // With STGM_CREATE the old bytes are no obstacle; read access is what does not go with
    // creating.
    EXPECT_EQ(StgCreateDocfileOnILockBytes(file.bytes.get(), kRead | STGM_CREATE, 0, root.out()), STG_E_INVALIDFLAG);
}

TEST(HGlobalStorage, ConvertKeepsOldBytesInContents) {
    MemoryFile file(std::vector<uint8_t>{'o', 'l', 'd'});
    Ref<IStorage> root;
    // A success code other than S_OK, so the test compares the exact value.
    ASSERT_EQ(StgCreateDocfileOnILockBytes(file.bytes.get(), kRW | STGM_CONVERT, 0, root.out()), STG_S_CONVERTED);
    EXPECT_EQ(readStream(root.get(), u"CONTENTS"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    root.reset();
    ASSERT_EQ(file.open(kRead, root), S_OK);
    EXPECT_EQ(readStream(root.get(), u"CONTENTS"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST(HGlobalStream, ReadsWritesSeeksAndClones) {
    // Starts with no bytes; the write below has to enlarge the block to 5.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 0);
    Ref<IStream> s;
    ASSERT_EQ(CreateStreamOnHGlobal(h, TRUE, s.out()), S_OK);
    ASSERT_EQ(s->Write("hello", 5, nullptr), S_OK);
    EXPECT_EQ(GlobalSize(h), 5u);
    Ref<IStream> clone;
    // The clone shares the block but has its own position, which starts at 5 like that of the
    // original, so it is moved back to read.
    ASSERT_EQ(s->Clone(clone.out()), S_OK);
    LARGE_INTEGER zero{};
    ASSERT_EQ(clone->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    char buf[8] = {};
    ULONG n = 0;
    // Asking for 8 bytes when 5 are left succeeds, and the count tells how many arrived.
    ASSERT_EQ(clone->Read(buf, 8, &n), S_OK);
    EXPECT_EQ(std::string(buf, n), "hello");
    // The clone's seek did not move this stream, so the byte lands at offset 5, where the clone
    // stopped reading.
    ASSERT_EQ(s->Write("!", 1, nullptr), S_OK);
    ASSERT_EQ(clone->Read(buf, 8, &n), S_OK);
    EXPECT_EQ(std::string(buf, n), "!");
    ULARGE_INTEGER size;
    size.QuadPart = 2;
    // Leaves both positions beyond the new end. The clone reports the new size, since the size
    // belongs to the shared block.
    ASSERT_EQ(s->SetSize(size), S_OK);
    STATSTG st{};
    ASSERT_EQ(clone->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, 2u);
    HGLOBAL got = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(clone.get(), &got), S_OK);
    EXPECT_EQ(got, h);
    // A value that is no global memory handle is refused at creation.
    EXPECT_EQ(CreateStreamOnHGlobal(reinterpret_cast<HGLOBAL>(0x1234), FALSE, clone.out()), E_INVALIDARG);
}

}  // namespace
