// Root and child storages, the commit retry, data fetched as a private copy, objects rendered into
// streams, and the running-object and moniker helpers.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "oleui/ole_std.h"
#include "oleui/storage_and_monikers.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/task_memory.h"
#include "platform/user_prompts.h"
#include "com_ref.h"
#include "leak_check.h"
#include "ole_test_doubles.h"
#include "scratch_folder.h"

namespace {

// The base SetUp runs first, then the record of prompts is emptied, so a later check that
// messageBoxCalls() is empty speaks for the current test alone. The folder is a member, and
// GoogleTest builds a new fixture object for each test, so a test finds no document left by its
// neighbour.
class OleStdStorages : public LeakCheckTest {
protected:
    void SetUp() override {
        LeakCheckTest::SetUp();
        resetPromptRecords();
    }
    // The scratch folder hands out narrow paths while the storage functions take UTF-16, so the
    // path is widened here.
    std::u16string pathOf(const char* leaf) const { return ansiToWide(folder.at(leaf)); }
    ScratchFolder folder{"oleui-storages"};
};

// Probes by opening: any failure, not just a missing stream, counts as false. The reference ends
// with the function, so the exclusive open does not linger and block a later open of the same
// stream.
bool hasStream(IStorage* storage, const char16_t* name) {
    Ref<IStream> stream;
    return storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.out()) == S_OK;
}

TEST_F(OleStdStorages, OpenOrCreateOnMissingExistingAndLockedFiles) {
    ASSERT_TRUE(folder.made());
    std::u16string path = pathOf("doc.ole");
    // Names the sharing but no write access. A stream is nevertheless created and written through
    // the storage below, so the helper has to add read and write access by itself.
    const DWORD mode = STGM_SHARE_EXCLUSIVE;
    {
        // Lives in a block of its own, because the exclusive hold on the file must end before the
        // same path is opened again below. First call: the file is missing, so it is created.
        Ref<IStorage> created(OleStdOpenOrCreateRootStorage(path.c_str(), mode));
        ASSERT_NE(created.get(), nullptr);
        Ref<IStream> stream;
        ASSERT_EQ(
            created->CreateStream(u"Contents", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, stream.out()),
            S_OK);
        stream.reset();
        EXPECT_TRUE(OleStdCommitStorage(created.get()));
    }
    // Second call with the same arguments: the file exists now and must be opened, not emptied.
    // The stream made above is the proof, since a newly created file would not have it.
    Ref<IStorage> opened(OleStdOpenOrCreateRootStorage(path.c_str(), mode));
    ASSERT_NE(opened.get(), nullptr);
    EXPECT_TRUE(hasStream(opened.get(), u"Contents"));

    // Held exclusively above: quietly nothing.
    EXPECT_EQ(OleStdOpenOrCreateRootStorage(path.c_str(), mode), nullptr);
    EXPECT_EQ(OleStdOpenRootStorage(path.c_str(), mode), nullptr);
    // Gives up the exclusive hold; the read-only open further down would otherwise fail like the
    // two calls above.
    opened.reset();
    EXPECT_TRUE(messageBoxCalls().empty());

    Ref<IStorage> reopened(OleStdOpenRootStorage(path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE));
    ASSERT_NE(reopened.get(), nullptr);
    EXPECT_TRUE(hasStream(reopened.get(), u"Contents"));
    // Opening needs a name and gives null without one, whereas creating without a name makes a
    // temporary file, as the next test shows.
    EXPECT_EQ(OleStdOpenRootStorage(nullptr, mode), nullptr);
    // An existing file is not created over without STGM_CREATE.
    EXPECT_EQ(OleStdCreateRootStorage(path.c_str(), STGM_SHARE_DENY_NONE), nullptr);
}

TEST_F(OleStdStorages, UnnamedRootIsATemporaryFileGoneOnRelease) {
    // Kept as a plain pointer so that the last reference goes at a visible line between the two
    // attribute checks.
    IStorage* storage = OleStdCreateRootStorage(nullptr, STGM_SHARE_EXCLUSIVE);
    ASSERT_NE(storage, nullptr);
    STATSTG stat{};
    // STATFLAG_DEFAULT asks for the name as well. Stat allocates it as task memory that belongs to
    // the caller, so it is copied into a string before it is freed; the string is still needed
    // after the storage is gone.
    ASSERT_EQ(storage->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    ASSERT_NE(stat.pwcsName, nullptr);
    std::u16string name = stat.pwcsName;
    CoTaskMemFree(stat.pwcsName);
    EXPECT_NE(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES);
    storage->Release();
    EXPECT_EQ(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Makes the first commit of the root fail and expects the helper to succeed all the same, without
// a message box, and the child to be in the file afterwards.
TEST_F(OleStdStorages, CommitRetriesAFullMediumWithOverwrite) {
    std::u16string path = pathOf("full.ole");
    {
        Ref<IStorage> root(OleStdCreateRootStorage(path.c_str(), STGM_SHARE_EXCLUSIVE));
        ASSERT_NE(root.get(), nullptr);
        Ref<IStorage> child(OleStdCreateChildStorage(root.get(), u"Item"));
        ASSERT_NE(child.get(), nullptr);
        // A child's commit hands its changes to the parent; they reach the file with the root's
        // commit. The order is therefore child first, then release, then root.
        EXPECT_TRUE(OleStdCommitStorage(child.get()));
        child.reset();
        // The failure is switched on after the child has been committed, so it strikes the root's
        // commit. The call with 0 switches it off again before the root is released, since the
        // setting is not tied to this storage and would reach later commits.
        compoundFileFailCommitAfter(1);
        EXPECT_TRUE(OleStdCommitStorage(root.get()));
        compoundFileFailCommitAfter(0);
    }
    EXPECT_TRUE(messageBoxCalls().empty());
    Ref<IStorage> root(OleStdOpenRootStorage(path.c_str(), STGM_READ | STGM_SHARE_EXCLUSIVE));
    ASSERT_NE(root.get(), nullptr);
    // Finding the item after a fresh open shows that the retry wrote the real content and did not
    // merely report success.
    Ref<IStorage> child(OleStdOpenChildStorage(root.get(), u"Item", STGM_READ));
    EXPECT_NE(child.get(), nullptr);
    EXPECT_EQ(OleStdCreateChildStorage(nullptr, u"Item"), nullptr);
    EXPECT_FALSE(OleStdCommitStorage(nullptr));
}

TEST_F(OleStdStorages, TemporaryStoragesAndDestroyingEveryElement) {
    // The same steps run for a storage in memory and for one in a file; the flag is added to the
    // messages to tell which round failed.
    for (BOOL memory : {TRUE, FALSE}) {
        Ref<IStorage> temp(OleStdCreateTempStorage(memory, STGM_READWRITE | STGM_SHARE_EXCLUSIVE));
        ASSERT_NE(temp.get(), nullptr) << memory;
        for (const char16_t* name : {u"A", u"B", u"C"}) {
            // Released at the end of each turn, so none of the three children is still open when
            // the elements are destroyed.
            Ref<IStorage> child(OleStdCreateChildStorage(temp.get(), name));
            ASSERT_NE(child.get(), nullptr);
        }
        Ref<IStream> stream;
        ASSERT_EQ(temp->CreateStream(u"S", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, stream.out()),
                  S_OK);
        stream.reset();
        // Four elements of two kinds are there by now, three storages and one stream. Removing
        // several in a row also shows that taking one away does not make the helper skip the next.
        EXPECT_EQ(OleStdDestroyAllElements(temp.get()), S_OK);
        Ref<IEnumSTATSTG> elements;
        ASSERT_EQ(temp->EnumElements(0, nullptr, 0, elements.out()), S_OK);
        STATSTG stat;
        // S_FALSE for one requested element means that none was delivered. The structure then
        // holds no allocated name, so there is nothing to free.
        EXPECT_EQ(elements->Next(1, &stat, nullptr), S_FALSE) << memory;
    }
    // Over a block the caller gives, which then holds the compound file.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
    {
        // FALSE keeps the block alive when the storage is released. The test still measures it and
        // frees it itself; with TRUE the later GlobalFree would be a second one.
        Ref<IStorage> onBlock(OleStdCreateStorageOnHGlobal(block, FALSE, STGM_READWRITE | STGM_SHARE_EXCLUSIVE));
        ASSERT_NE(onBlock.get(), nullptr);
        onBlock->Commit(STGC_DEFAULT);
    }
    // A compound file starts with a header of 512 bytes, so a block allocated with size 0 must
    // have grown at least that far.
    EXPECT_GE(GlobalSize(block), 512u);
    GlobalFree(block);
}

// A data object answering one format with a scripted medium, its owner counted.
struct CountingOwner final : IUnknown {
    HRESULT QueryInterface(REFIID iid, void** out) override {
        *out = IsEqualGUID(iid, IID_IUnknown) ? this : nullptr;
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // The count starts at 1 for the test's own hold, and Release never deletes because the object
    // lives on the stack. A count of 1 after a call thus means that each reference taken was given
    // back.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

// Offers the medium under the format in its own medium only, handed out as it is with one more
// reference on its owner.
void offerMedium(ScriptedDataObject& data, CLIPFORMAT format, STGMEDIUM medium) {
    // Earlier offers are dropped, so the object answers for just one format at a time and can be
    // reused through a test.
    data.offers.clear();
    // The medium is captured by value, and each request yields the same handle. The added
    // reference is what ReleaseStgMedium later gives back to the owner; without it the count would
    // fall below the test's own hold.
    data.offers.push_back({{format, nullptr, DVASPECT_CONTENT, -1, medium.tymed}, [medium](STGMEDIUM& m) {
                               m = medium;
                               if (m.pUnkForRelease) m.pUnkForRelease->AddRef();
                               return S_OK;
                           }});
}
// The handle members of STGMEDIUM share a union, so storing through hGlobal serves pictures and
// bitmaps too. With a null owner the handle belongs to whoever releases the medium; with an owner,
// release goes to the owner and the handle stays.
STGMEDIUM mediumOf(DWORD tymed, HANDLE handle, IUnknown* owner) {
    STGMEDIUM medium{};
    medium.tymed = tymed;
    medium.hGlobal = handle;
    medium.pUnkForRelease = owner;
    return medium;
}

TEST_F(OleStdStorages, GetDataCopiesAnOwnedMediumByItsKind) {
    CountingOwner owner;
    ScriptedDataObject data;

    // Five letters and the terminator make the 6 bytes.
    HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, 6);
    std::memcpy(GlobalLock(text), "hello", 6);
    GlobalUnlock(text);
    offerMedium(data, CF_TEXT, mediumOf(TYMED_HGLOBAL, text, &owner));
    STGMEDIUM medium{};
    HGLOBAL copy = OleStdGetData(&data, CF_TEXT, nullptr, DVASPECT_CONTENT, &medium);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, text);
    // The request raised the count from 1 to 2; OleStdGetData has to release the original medium
    // after copying, which brings it back to 1.
    EXPECT_EQ(owner.refs, 1u) << "the owner's medium was released";
    EXPECT_EQ(medium.hGlobal, copy);
    // No owner is left in the result, so ReleaseStgMedium frees the copy itself. The original is
    // untouched by that and is freed separately.
    EXPECT_EQ(medium.pUnkForRelease, nullptr);
    EXPECT_STREQ(static_cast<char*>(GlobalLock(copy)), "hello");
    GlobalUnlock(copy);
    ReleaseStgMedium(&medium);
    GlobalFree(text);

    // A picture: the copy has a metafile of its own.
    HDC recorder = CreateMetaFileA(nullptr);
    Rectangle(recorder, 0, 0, 10, 10);
    // The block merely holds a handle to the metafile. Copying its bytes alone would leave two
    // blocks sharing one metafile, which would then be deleted twice.
    HGLOBAL picture = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
    *static_cast<METAFILEPICT*>(GlobalLock(picture)) = {MM_ANISOTROPIC, 100, 100, CloseMetaFile(recorder)};
    GlobalUnlock(picture);
    // Offered only as a picture medium: asked in any other, it would not be found.
    offerMedium(data, CF_METAFILEPICT, mediumOf(TYMED_MFPICT, picture, &owner));
    HMETAFILE original = static_cast<METAFILEPICT*>(GlobalLock(picture))->hMF;
    GlobalUnlock(picture);
    copy = OleStdGetData(&data, CF_METAFILEPICT, nullptr, DVASPECT_CONTENT, &medium);
    ASSERT_NE(copy, nullptr);
    auto* copied = static_cast<METAFILEPICT*>(GlobalLock(copy));
    EXPECT_NE(copied->hMF, original);
    EXPECT_EQ(copied->xExt, 100);
    EXPECT_GT(GetMetaFileBitsEx(copied->hMF, 0, nullptr), 0u);
    GlobalUnlock(copy);
    ReleaseStgMedium(&medium);
    // Releasing as TYMED_MFPICT without an owner deletes the metafile and then frees the block.
    // GlobalFree alone would leave the metafile behind.
    STGMEDIUM originalPicture = mediumOf(TYMED_MFPICT, picture, nullptr);
    ReleaseStgMedium(&originalPicture);

    // A bitmap is no global block: copied as a bitmap.
    const DWORD pixels[4] = {1, 2, 3, 4};
    // Two by two pixels at 32 bits are 16 bytes, exactly the four values. GetBitmapBits below
    // returns that byte count, and the last value, 4, shows that the copy reaches the end.
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, pixels);
    offerMedium(data, CF_BITMAP, mediumOf(TYMED_GDI, bitmap, &owner));
    copy = OleStdGetData(&data, CF_BITMAP, nullptr, DVASPECT_CONTENT, &medium);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, bitmap);
    DWORD read[4] = {};
    EXPECT_EQ(GetBitmapBits(copy, sizeof read, read), LONG(sizeof read));
    EXPECT_EQ(read[3], 4u);
    ReleaseStgMedium(&medium);
    DeleteObject(bitmap);

    // A handle that is not what it claims gives nothing.
    offerMedium(data, CF_TEXT, mediumOf(TYMED_HGLOBAL, reinterpret_cast<HGLOBAL>(0x12345), nullptr));
    EXPECT_EQ(OleStdGetData(&data, CF_TEXT, nullptr, DVASPECT_CONTENT, &medium), nullptr);
    // Fails for another reason than the line above: only CF_TEXT is on offer, so no medium is
    // handed out at all.
    EXPECT_EQ(OleStdGetData(&data, CF_BITMAP, nullptr, DVASPECT_CONTENT, &medium), nullptr);
}

// An object that saves three bytes into a stream.
struct ThreeBytes final : IPersistStream {
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed answers, because the object lives on the stack and is not counted. QueryInterface
    // refuses everything, so the helper under test has to manage with the IPersistStream pointer
    // it is given.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = kClass;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_OK; }
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    HRESULT Save(IStream* stream, BOOL) override { return stream->Write("abc", 3, nullptr); }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    static constexpr CLSID kClass = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
};

TEST_F(OleStdStorages, ObjectAsStreamWritesTheClassAgainAfterTheData) {
    ThreeBytes object;
    FORMATETC format{0, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
    STGMEDIUM medium{};
    ASSERT_EQ(OleStdGetObjectAsStream(&object, ThreeBytes::kClass, &format, &medium), S_OK);
    ASSERT_EQ(medium.tymed, DWORD(TYMED_ISTREAM));
    // The handle is the block under the stream, still owned by the stream. It is looked at here
    // but not freed; releasing the medium takes care of both.
    HGLOBAL bytes = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(medium.pstm, &bytes), S_OK);
    // Class, data, class: 16 + 3 + 16 = 35 bytes. The second class identifier therefore begins at
    // offset 19.
    ASSERT_EQ(GlobalSize(bytes), 16u + 3u + 16u);
    auto* data = static_cast<const BYTE*>(GlobalLock(bytes));
    EXPECT_EQ(std::memcmp(data, &ThreeBytes::kClass, 16), 0);
    EXPECT_EQ(std::memcmp(data + 16, "abc", 3), 0);
    EXPECT_EQ(std::memcmp(data + 19, &ThreeBytes::kClass, 16), 0);
    GlobalUnlock(bytes);
    ReleaseStgMedium(&medium);

    format.tymed = TYMED_HGLOBAL;
    // The stream was released above, so the old pointer is cleared before the structure is used
    // again.
    medium = STGMEDIUM{};
    EXPECT_EQ(OleStdGetObjectAsStream(&object, ThreeBytes::kClass, &format, &medium), DV_E_FORMATETC);
    // The medium's kind is an input too. TYMED_NULL was accepted in the first call, but a medium
    // already marked as a global block is refused although the format now asks for a stream.
    medium.tymed = TYMED_HGLOBAL;
    format.tymed = TYMED_ISTREAM;
    EXPECT_EQ(OleStdGetObjectAsStream(&object, ThreeBytes::kClass, &format, &medium), DV_E_FORMATETC);
}

// Adds nothing to the leak check; it gives the moniker tests a suite name and keeps them free of
// the prompt and folder setup above.
class OleStdMonikers : public LeakCheckTest {};

TEST_F(OleStdMonikers, ReRegisteringWithoutAMonikerLeavesNoStaleCookie) {
    CountingOwner object;
    Ref<IMoniker> name;
    // A file moniker is only a name, so the file need not exist.
    ASSERT_EQ(CreateFileMoniker(u"/docs/chart.ole", name.out()), S_OK);
    // Both input and output: 0 means not registered, and any other value is revoked before a new
    // registration is made.
    DWORD registration = 0;
    ASSERT_EQ(OleStdRegisterRunning(&object, name.get(), &registration), S_OK);
    EXPECT_NE(registration, 0u);
    EXPECT_EQ(runningObjectCount(), 1);
    DWORD first = registration;
    ASSERT_EQ(OleStdRegisterRunning(&object, name.get(), &registration), S_OK);
    EXPECT_NE(registration, first);
    EXPECT_EQ(runningObjectCount(), 1) << "the old registration was revoked";
    // Without a moniker just the first half happens: the old entry is revoked and the cookie
    // becomes 0, so it cannot be revoked a second time by mistake.
    ASSERT_EQ(OleStdRegisterRunning(&object, nullptr, &registration), S_OK);
    EXPECT_EQ(registration, 0u);
    EXPECT_EQ(runningObjectCount(), 0);
    // Revoking a cookie of 0 must be harmless, so callers need not check it first.
    OleStdRevokeRunning(&registration);

    ASSERT_EQ(OleStdRegisterRunning(&object, name.get(), &registration), S_OK);
    FILETIME before{};
    OleStdNoteChangeTimeNow(registration);
    Ref<IRunningObjectTable> table;
    ASSERT_EQ(GetRunningObjectTable(0, table.out()), S_OK);
    EXPECT_EQ(table->GetTimeOfLastChange(name.get(), &before), S_OK);
    // The time started as all zeros, so one bit set in either half shows that a time was noted.
    EXPECT_NE(before.dwLowDateTime | before.dwHighDateTime, 0u);
    OleStdRevokeRunning(&registration);
    EXPECT_EQ(registration, 0u);
    EXPECT_EQ(runningObjectCount(), 0);
    // The running object table holds references to a registered object; after the last revoke the
    // test's own must be the one left.
    EXPECT_EQ(object.refs, 1u);
}

TEST_F(OleStdMonikers, TemporaryMonikerSkipsRunningNames) {
    CountingOwner object;
    Ref<IMoniker> three;
    ASSERT_EQ(CreateFileMoniker(u"~cht3", three.out()), S_OK);
    DWORD registration = 0;
    ASSERT_EQ(OleStdRegisterRunning(&object, three.get(), &registration), S_OK);

    // Starts at the number that is running. "~cht3" is skipped, "~cht4" is taken, and the counter
    // is left at 5, the next number to try.
    UINT counter = 3;
    char16_t name[OLESTD_TEMP_MONIKER_NAME_CHARS];
    Ref<IMoniker> moniker;
    ASSERT_EQ(OleStdCreateTempFileMoniker(u"~cht", &counter, name, moniker.out()), S_OK);
    EXPECT_EQ(std::u16string(name), u"~cht4");
    EXPECT_EQ(counter, 5u);
    moniker.reset();
    // Without a counter the search begins at 1, and the name is free since just number 3 is
    // registered.
    ASSERT_EQ(OleStdCreateTempFileMoniker(u"~cht", nullptr, name, moniker.out()), S_OK);
    EXPECT_EQ(std::u16string(name), u"~cht1");
    moniker.reset();
    // A long prefix is cut so that the name keeps to its 38 characters.
    std::u16string longPrefix(50, u'p');
    // The 50 letters alone exceed the limit, so the result is 38 letters with no room for the
    // number.
    ASSERT_EQ(OleStdCreateTempFileMoniker(longPrefix.c_str(), nullptr, name, moniker.out()), S_OK);
    EXPECT_EQ(std::u16string(name), std::u16string(38, u'p'));
    OleStdRevokeRunning(&registration);
}

TEST_F(OleStdMonikers, FirstComponentAndFileNameLength) {
    Ref<IMoniker> file, item, composite;
    ASSERT_EQ(CreateFileMoniker(u"/docs/a.ole", file.out()), S_OK);
    ASSERT_EQ(CreateItemMoniker(u"!", u"Sheet1", item.out()), S_OK);
    ASSERT_EQ(CreateGenericComposite(file.get(), item.get(), composite.out()), S_OK);
    // The composite is the file followed by the item, so its first component is the file. It is
    // compared with IsEqual, since an equal moniker may be a different object.
    Ref<IMoniker> first(OleStdGetFirstComponentMoniker(composite.get()));
    ASSERT_NE(first.get(), nullptr);
    EXPECT_EQ(first->IsEqual(file.get()), S_OK);
    // A moniker that is not a composite is its own first component: the same pointer comes back,
    // with a reference of its own for the caller to release.
    Ref<IMoniker> self(OleStdGetFirstComponentMoniker(item.get()));
    EXPECT_EQ(self.get(), item.get());
    EXPECT_EQ(OleStdGetFirstComponentMoniker(nullptr), nullptr);
    // "/docs/a.ole" has 11 characters, counted without the terminator and without the item. A
    // moniker that does not begin with a file gives 0.
    EXPECT_EQ(OleStdGetMonikerFileNameLength(composite.get()), 11u);
    EXPECT_EQ(OleStdGetMonikerFileNameLength(item.get()), 0u);
}

TEST_F(OleStdMonikers, ChangeTimeFromTheFileAndOle1DisplayNames) {
    ScratchFolder folder("oleui-monikers");
    std::string path = folder.at("doc.ole");
    // The temporary stream closes at the end of the statement, so the file's write time is settled
    // before it is noted.
    std::ofstream(path) << "x";
    std::u16string widePath = ansiToWide(path);
    CountingOwner object;
    Ref<IMoniker> name;
    ASSERT_EQ(CreateFileMoniker(widePath.c_str(), name.out()), S_OK);
    DWORD registration = 0;
    ASSERT_EQ(OleStdRegisterRunning(&object, name.get(), &registration), S_OK);
    OleStdNoteChangeTimeFromFile(widePath.c_str(), registration);
    Ref<IRunningObjectTable> table;
    ASSERT_EQ(GetRunningObjectTable(0, table.out()), S_OK);
    FILETIME noted{}, written{};
    ASSERT_EQ(table->GetTimeOfLastChange(name.get(), &noted), S_OK);
    WIN32_FIND_DATAA found;
    // Reads the write time directly from the file system as the reference; both halves must match
    // what the table holds.
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    written = found.ftLastWriteTime;
    EXPECT_EQ(noted.dwLowDateTime, written.dwLowDateTime);
    EXPECT_EQ(noted.dwHighDateTime, written.dwHighDateTime);
    OleStdNoteChangeTimeFromFile(ansiToWide(folder.at("none.ole")).c_str(), registration);  // nothing
    OleStdRevokeRunning(&registration);

    // An OLE 1 class first tries "@ProgId!name", then the name as given.
    constexpr CLSID kOle1 = {0x77, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // The key is kOle1 in text form: the first two bytes of its array give 0304, the other six
    // 05060708090A. The Ole1Class key marks the class as OLE 1, and ProgID supplies the name for
    // the first attempt.
    ASSERT_TRUE(
        registryLoadText("vkregistry 1\n"
                         "[HKEY_CLASSES_ROOT\\CLSID\\{00000077-0001-0002-0304-05060708090A}\\Ole1Class]\n"
                         "[HKEY_CLASSES_ROOT\\CLSID\\{00000077-0001-0002-0304-05060708090A}\\ProgID]\n"
                         "@ = sz:\"Sketch\"\n"));
    Ref<IBindCtx> bc;
    ASSERT_EQ(CreateBindCtx(0, bc.out()), S_OK);
    ULONG eaten = 0;
    Ref<IMoniker> parsed;
    std::u16string display = widePath + u"!Item1";
    ASSERT_EQ(OleStdMkParseDisplayName(kOle1, bc.get(), display.data(), &eaten, parsed.out()), S_OK);
    // The count refers to the name as the caller gave it, with no share for a prefix put in front
    // during the first attempt.
    EXPECT_EQ(eaten, display.size());
    LPOLESTR shown = nullptr;
    ASSERT_EQ(parsed->GetDisplayName(bc.get(), nullptr, &shown), S_OK);
    EXPECT_EQ(std::u16string(shown), display);
    CoTaskMemFree(shown);
    std::u16string unknown = u"@nowhere";
    EXPECT_TRUE(FAILED(OleStdMkParseDisplayName(kOle1, bc.get(), unknown.data(), &eaten, parsed.out())));
}

TEST(OleStdLeadingPathItem, SkipsSeparatorsAndCountsThem) {
    struct Case {
        const char16_t* name;
        int count;
        const char16_t* item;
        // Separators skipped at the front plus the characters of the item; the separator that ends
        // the item is left for the next call. For "\abc\more" that is 1 + 3 = 4.
        int consumed;
    };
    const Case cases[] = {
        {u"\\abc\\more", 10, u"abc", 4}, {u"!Sel1", 6, u"Sel1", 5}, {u"Sel1", 5, u"Sel1", 4},
        {u"::/x", 5, u"x", 4},           {u"abcdef", 3, u"ab", 2},  {u"", 4, u"", 0},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so the empty name shows that an empty item is really written. The
        // count includes the terminator: with 3, "abcdef" yields "ab" and 2 consumed.
        char16_t item[16] = u"zzz";
        EXPECT_EQ(OleStdGetLeadingPathItem(c.name, item, c.count), c.consumed) << c.count;
        EXPECT_EQ(std::u16string(item), c.item) << c.count;
    }
}

}  // namespace
