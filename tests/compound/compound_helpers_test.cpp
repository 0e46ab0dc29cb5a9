// Helper calls on storages and streams: class ids, format and user type, the convert mark,
// the OLE 1 conversions and the release of storage media.
#include "compound_support.h"
#include "platform/files.h"
#include "platform/live_counts.h"
#include "platform/metafile.h"
#include "platform/wide_text.h"
#include "scratch_folder.h"

namespace {

// Checks the small helper calls around storages and streams by writing with one, reading back with
// its partner and looking at the raw bytes between. The Helpers fixture gives each test a fresh
// root in memory, while the tests of ReleaseStgMedium build their media by hand. Those compare
// counts of live blocks and objects before and after a release, so whatever else a test allocates
// must be balanced before the counts are compared.
const CLSID kClass = {0x0003000C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class Helpers : public ::testing::Test {
protected:
    // Declared ahead of the root, so the root is destroyed first, while the bytes beneath it still
    // exist.
    MemoryFile file;
    Ref<IStorage> root;
    void SetUp() override { ASSERT_EQ(file.create(kRW, root), S_OK); }
};

TEST_F(Helpers, ClassInAStreamIsSixteenLittleEndianBytes) {
    Ref<IStream> s;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.out()), S_OK);
    ASSERT_EQ(WriteClassStm(s.get(), kClass), S_OK);
    HGLOBAL h = nullptr;
    // The handle still belongs to the stream, which was created to free it on release, so the test
    // does not free it.
    GetHGlobalFromStream(s.get(), &h);
    ASSERT_EQ(GlobalSize(h), 16u);
    auto* p = static_cast<uint8_t*>(GlobalLock(h));
    // The first field, 0x0003000C, is stored low byte first as 0C 00 03 00. The last eight bytes
    // of the id start at offset 8, after fields of 4, 2 and 2 bytes.
    EXPECT_EQ(p[0], 0x0C);
    EXPECT_EQ(p[2], 0x03);
    EXPECT_EQ(p[8], 0xC0);
    GlobalUnlock(h);
    LARGE_INTEGER zero{};
    // Writing left the position at 16, behind the id, so it must go back to the start.
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    CLSID read{};
    ASSERT_EQ(ReadClassStm(s.get(), &read), S_OK);
    EXPECT_TRUE(IsEqualCLSID(read, kClass));
    // The read above used up all sixteen bytes. A second one finds none and must fail instead of
    // returning a partial id.
    EXPECT_EQ(ReadClassStm(s.get(), &read), STG_E_READFAULT);
}

TEST_F(Helpers, FormatAndUserTypeRoundTrip) {
    ASSERT_EQ(WriteClassStg(root.get(), kClass), S_OK);
    ASSERT_EQ(WriteFmtUserTypeStg(root.get(), 3, const_cast<LPOLESTR>(u"Picture (Metafile)")), S_OK);
    CLIPFORMAT format = 0;
    LPOLESTR type = nullptr;
    ASSERT_EQ(ReadFmtUserTypeStg(root.get(), &format, &type), S_OK);
    EXPECT_EQ(format, 3);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(std::u16string(type), u"Picture (Metafile)");
    CoTaskMemFree(type);
    // A single element is listed: the class is kept with the storage itself, and format and type
    // share one stream.
    EXPECT_EQ(elementNames(root.get()), std::vector<std::u16string>{u"\u0001CompObj"});
    // Rewriting replaces; a type-less record reads back empty.
    ASSERT_EQ(WriteFmtUserTypeStg(root.get(), 0, nullptr), S_OK);
    ASSERT_EQ(ReadFmtUserTypeStg(root.get(), &format, &type), S_OK);
    EXPECT_EQ(format, 0);
    EXPECT_EQ(std::u16string(type), u"");
    // The empty string is an allocated block too and has to be freed.
    CoTaskMemFree(type);
}

TEST_F(Helpers, DamagedCompObjIsRefused) {
    // Eight bytes are too few for a complete record.
    ASSERT_EQ(writeStream(root.get(), u"\u0001CompObj", {1, 0, 0xFE, 0xFF, 3, 10, 0, 0}), S_OK);
    // Both outputs start with values that are not zero, so the checks below prove that a failure
    // clears them.
    CLIPFORMAT format = 9;
    LPOLESTR type = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(ReadFmtUserTypeStg(root.get(), &format, &type), STG_E_DOCFILECORRUPT);
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(format, 0);
    Ref<IStorage> empty;
    ASSERT_EQ(root->CreateStorage(u"E", kRW, 0, 0, empty.out()), S_OK);
    // A storage without the record gets a different code from one whose record is damaged.
    EXPECT_EQ(ReadFmtUserTypeStg(empty.get(), &format, &type), STG_E_FILENOTFOUND);
}

TEST_F(Helpers, SetConvertStgTogglesTheMarkInTheOleStream) {
    ASSERT_EQ(SetConvertStg(root.get(), TRUE), S_OK);
    auto ole = readStream(root.get(), u"\u0001Ole");
    ASSERT_EQ(ole.size(), 20u);
    EXPECT_EQ(ole[0], 0x01);
    EXPECT_EQ(ole[3], 0x02);
    // Tests the convert bit alone, so other flags in the same byte may take any value.
    EXPECT_EQ(ole[4] & 4, 4);
    ASSERT_EQ(SetConvertStg(root.get(), FALSE), S_OK);
    // Clearing the mark keeps the stream and switches off the bit. If the stream were removed,
    // there would be no byte 4 to read.
    EXPECT_EQ(readStream(root.get(), u"\u0001Ole")[4] & 4, 0);
}

TEST_F(Helpers, OleOneConversionsAnswerAFailureThatTestsCanChange) {
    // The function table is all null, so the conversions must answer without calling through it.
    OLESTREAMVTBL calls{};
    OLESTREAM stream{&calls};
    EXPECT_TRUE(FAILED(OleConvertOLESTREAMToIStorage(&stream, root.get(), nullptr)));
    EXPECT_TRUE(FAILED(OleConvertIStorageToOLESTREAM(root.get(), &stream)));
    // The first answer is for the conversion into a storage, the second for the one out of it.
    setOleConvertAnswers(CONVERT10_S_NO_PRESENTATION, E_FAIL);
    EXPECT_EQ(OleConvertOLESTREAMToIStorage(&stream, root.get(), nullptr), CONVERT10_S_NO_PRESENTATION);
    EXPECT_EQ(OleConvertIStorageToOLESTREAM(root.get(), &stream), E_FAIL);
    // Puts failures back as the answers, so the success code set above does not stay in force.
    setOleConvertAnswers(CONVERT10_E_OLESTREAM_FMT, CONVERT10_E_STG_NO_STD_STREAM);
    // A null stream is refused before the prepared answer is used.
    EXPECT_EQ(OleConvertOLESTREAMToIStorage(nullptr, root.get(), nullptr), E_INVALIDARG);
}

// Starts with one reference and does not delete itself at zero, so it can live on the stack and
// its count can be read after a release.
struct CountingUnknown : IUnknown {
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
};

TEST(ReleaseStgMedium, ReleasesEachMediumByItsType) {
    // A baseline, because other blocks may be alive already.
    long blocks = globalMemoryLiveBlocks();
    STGMEDIUM m{};
    m.tymed = TYMED_HGLOBAL;
    m.hGlobal = GlobalAlloc(GHND, 8);
    ReleaseStgMedium(&m);
    EXPECT_EQ(globalMemoryLiveBlocks(), blocks);
    EXPECT_EQ(m.tymed, static_cast<DWORD>(TYMED_NULL));
    EXPECT_EQ(m.hGlobal, nullptr);

    Ref<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.out()), S_OK);
    // This reference is the medium's, for the release to drop. AddRef then returns 2: the test's
    // own reference and the one just taken.
    stream->AddRef();
    m.tymed = TYMED_ISTREAM;
    m.pstm = stream.get();
    ReleaseStgMedium(&m);
    EXPECT_EQ(stream->AddRef(), 2u);
    stream->Release();

    // With an owner only the owner is released.
    CountingUnknown owner;
    HGLOBAL kept = GlobalAlloc(GHND, 8);
    m.tymed = TYMED_HGLOBAL;
    m.hGlobal = kept;
    m.pUnkForRelease = &owner;
    // The count goes to 2 and the release brings it back to 1. The block keeps its 8 bytes and is
    // freed by the test.
    owner.AddRef();
    ReleaseStgMedium(&m);
    EXPECT_EQ(owner.refs, 1u);
    EXPECT_EQ(GlobalSize(kept), 8u);
    GlobalFree(kept);

    // A bitmap medium deletes the bitmap; a picture deletes its metafile and frees its block.
    m = STGMEDIUM{};
    m.tymed = TYMED_GDI;
    m.hBitmap = CreateBitmap(2, 2, 1, 32, nullptr);
    ReleaseStgMedium(&m);
    EXPECT_EQ(windowSystemCounts().gdiObjects, 0u);
    long beforePicture = globalMemoryLiveBlocks();
    HGLOBAL picture = GlobalAlloc(GHND, sizeof(METAFILEPICT));
    auto* p = static_cast<METAFILEPICT*>(GlobalLock(picture));
    p->mm = MM_ANISOTROPIC;
    // The metafile's handle sits inside the global block, so a release has to delete the metafile
    // before it frees the block that names it.
    p->hMF = CloseMetaFile(CreateMetaFileA(nullptr));
    GlobalUnlock(picture);
    m.tymed = TYMED_MFPICT;
    m.hMetaFilePict = picture;
    ReleaseStgMedium(&m);
    EXPECT_EQ(windowSystemCounts().metafiles, 0u);
    EXPECT_EQ(globalMemoryLiveBlocks(), beforePicture);
    ReleaseStgMedium(nullptr);
}

TEST(ReleaseStgMedium, FileMediumDeletesTheFileAndFreesTheName) {
    ScratchFolder folder("compound-medium-");
    ASSERT_TRUE(folder.made());
    std::string path = folder.at("medium.bin");
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // The file was opened without sharing, so it is closed before the medium's release tries to
    // delete it.
    CloseHandle(f);
    // Taken before the name is copied, so an equal count afterwards shows that the copy was freed.
    long names = taskMemoryLiveBlocks();
    STGMEDIUM m{};
    m.tymed = TYMED_FILE;
    m.lpszFileName = taskMemoryCopy(utf8ToUtf16(path));
    ReleaseStgMedium(&m);
    EXPECT_EQ(taskMemoryLiveBlocks(), names);
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
