// Link objects: a file + item link to a running document, its binding, class check, change
// times and what it keeps in its storage.
#include <memory>
#include <string>
#include "link_source_document.h"
#include "ole_object_fixture.h"
#include "platform/compound_file.h"
#include "platform/gdi.h"
#include "platform/ole_embedding.h"
#include "platform/task_memory.h"
#include "platform/wide_text.h"
#include "platform/windows.h"
#include "scratch_folder.h"

namespace {

// The tests take a link object through its life: made from a moniker or a file name, bound to a
// source, updated, saved and loaded again. The fixture's TestLinkDocument plays the source, and
// the link can find it only while it is registered as running. One link is watched through several
// interfaces: IOleLink for binding, IOleObject for class and running state, and drawnColour for
// the cached picture, where -1 means there is none. Creation comes before registration in the
// tests that use createLink, so they begin with an unbound link.
constexpr char16_t documentPath[] = u"/nowhere/linked-document.drw";

class Links : public OleObjectTest {
protected:
    // The document is made after the base set-up and dropped before the base tear-down, so it
    // lives wholly inside the environment the base provides.
    void SetUp() override {
        OleObjectTest::SetUp();
        document = std::make_unique<TestLinkDocument>(documentPath);
        // The item every createLink call points to; its colour is what a bound link must draw.
        ASSERT_NE(document->addItem(u"Sel1", 0x00AA00), nullptr);
    }
    void TearDown() override {
        document.reset();
        OleObjectTest::TearDown();
    }
    // Makes the link in the fixture's storage. Only an EXPECT can be used here, so a failed
    // creation gives back an empty Ref.
    Ref<IOleLink> createLink() {
        Ref<IMoniker> moniker(document->itemMoniker(u"Sel1"));
        Ref<IOleLink> link;
        EXPECT_EQ(
            OleCreateLink(moniker.get(), IID_IOleLink, OLERENDER_DRAW, nullptr, nullptr, storage.get(), link.outVoid()),
            S_OK);
        return link;
    }
    std::unique_ptr<TestLinkDocument> document;
};

TEST_F(Links, FileAndItemLinkBindsOnlyOnceItsSourceRuns) {
    Ref<IOleLink> link = createLink();
    ASSERT_TRUE(link);
    Ref<IOleObject> ole;
    ASSERT_EQ(link->QueryInterface(IID_IOleObject, ole.outVoid()), S_OK);
    EXPECT_FALSE(OleIsRunning(ole.get()));
    // S_FALSE is a success code, so the exact value is compared; a plain success test could not
    // tell "not running" from "bound".
    EXPECT_EQ(link->BindIfRunning(), S_FALSE);
    EXPECT_EQ(drawnColour(link.get()), -1) << "nothing cached before the first bind";
    // Registering alone does not bind the link; the next call has to look the source up.
    ASSERT_EQ(document->registerRunning(), S_OK);
    EXPECT_EQ(link->BindIfRunning(), S_OK);
    EXPECT_TRUE(OleIsRunning(ole.get()));
    EXPECT_EQ(document->itemLookups(), 1) << "the item is looked up in the running document";
    EXPECT_EQ(drawnColour(link.get()), 0x00AA00) << "binding fills the blank cache";
    CLSID source{};
    EXPECT_EQ(ole->GetUserClassID(&source), S_OK);
    EXPECT_EQ(source, CLSID_TestOleServer);
    LPOLESTR name = nullptr;
    ASSERT_EQ(link->GetSourceDisplayName(&name), S_OK);
    // The item's name follows the file's path after a backslash, giving
    // "/nowhere/linked-document.drw\Sel1".
    EXPECT_EQ(std::u16string(name), std::u16string(documentPath) + u"\\Sel1");
    // The string is allocated for the caller, who must free it with the task allocator.
    CoTaskMemFree(name);
    EXPECT_EQ(link->UnbindSource(), S_OK);
    EXPECT_FALSE(OleIsRunning(ole.get()));
}

TEST_F(Links, SourceOfAnotherClassGivesClassDiffUnlessAskedToBindEvenSo) {
    Ref<IOleLink> link = createLink();
    ASSERT_EQ(document->registerRunning(), S_OK);
    // This first bind gives the link a source class to compare with. The class check below needs
    // one to differ from.
    ASSERT_EQ(link->BindToSource(0, nullptr), S_OK);
    EXPECT_EQ(link->UnbindSource(), S_OK);
    oleSwitchLinkSourceChangesClass(true);
    EXPECT_EQ(link->BindToSource(0, nullptr), OLE_E_CLASSDIFF);
    Ref<IOleObject> ole;
    ASSERT_EQ(link->QueryInterface(IID_IOleObject, ole.outVoid()), S_OK);
    // OleRun offers no way to pass the flag, so it meets the same refusal, and the link must stay
    // unbound after it.
    EXPECT_EQ(OleRun(ole.get()), OLE_E_CLASSDIFF);
    EXPECT_FALSE(OleIsRunning(ole.get()));
    EXPECT_EQ(link->BindToSource(OLELINKBIND_EVENIFCLASSDIFF, nullptr), S_OK);
    EXPECT_EQ(link->UnbindSource(), S_OK);
}

TEST_F(Links, StatusSaysItIsALinkBesidesTheSourceClassBits) {
    Ref<IOleLink> link = createLink();
    Ref<IOleObject> ole;
    ASSERT_EQ(link->QueryInterface(IID_IOleObject, ole.outVoid()), S_OK);
    DWORD status = 0;
    EXPECT_EQ(ole->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    // Only the link bit is tested, since the source is not bound yet. After binding the whole
    // value is compared.
    EXPECT_TRUE(status & OLEMISC_ISLINKOBJECT) << "before the first bind";
    ASSERT_EQ(document->registerRunning(), S_OK);
    ASSERT_EQ(link->BindToSource(0, nullptr), S_OK);
    EXPECT_EQ(ole->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    EXPECT_EQ(status, DWORD(OLEMISC_ISLINKOBJECT | OLEMISC_RECOMPOSEONRESIZE));
    EXPECT_EQ(ole->GetMiscStatus(DVASPECT_ICON, &status), S_OK);
    // The class bits depend on the aspect: the icon aspect brings others than the content aspect
    // did, while the link bit is added to both.
    EXPECT_EQ(status, DWORD(OLEMISC_ISLINKOBJECT | 16));
    EXPECT_EQ(link->UnbindSource(), S_OK);
    Ref<IOleObject> embedded;
    // The counterpart: a plain handler of the same class reports the same class bit without the
    // link bit.
    ASSERT_EQ(OleCreateDefaultHandler(CLSID_TestOleServer, nullptr, IID_IOleObject, embedded.outVoid()), S_OK);
    EXPECT_EQ(embedded->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    EXPECT_EQ(status, DWORD(OLEMISC_RECOMPOSEONRESIZE)) << "an embedded object is no link";
}

TEST_F(Links, LinkToAFileBindsTheFileThroughItsClass) {
    ScratchFolder folder("oleobjects");
    ASSERT_TRUE(folder.made());
    std::string path = folder.path() + "/linked.drw";
    DWORD colour = 0x5500AA;
    // The file must exist before the link is made, because creation already tries to bind it.
    ASSERT_TRUE(writeTestDrawingFile(path, colour));
    std::u16string name = utf8ToUtf16(path);
    Ref<IOleLink> link;
    ASSERT_EQ(OleCreateLinkToFile(name.c_str(), IID_IOleLink, OLERENDER_DRAW, nullptr, nullptr, storage.get(),
                                  link.outVoid()),
              S_OK);
    LPOLESTR shown = nullptr;
    ASSERT_EQ(link->GetSourceDisplayName(&shown), S_OK);
    EXPECT_EQ(std::u16string(shown), name);
    CoTaskMemFree(shown);
    Ref<IOleObject> ole;
    ASSERT_EQ(link->QueryInterface(IID_IOleObject, ole.outVoid()), S_OK);
    EXPECT_TRUE(OleIsRunning(ole.get())) << "creation binds a source it can reach";
    EXPECT_EQ(drawnColour(link.get()), LONG(colour)) << "the file's object was loaded from the file";
    EXPECT_EQ(link->UnbindSource(), S_OK);
    // BindIfRunning must not start anything: the file is still there and could be loaded, yet the
    // answer is S_FALSE. BindToSource below does load it.
    EXPECT_EQ(link->BindIfRunning(), S_FALSE) << "no one has the file open";
    EXPECT_FALSE(OleIsRunning(ole.get()));
    ASSERT_EQ(link->BindToSource(0, nullptr), S_OK);
    CLSID source{};
    EXPECT_EQ(ole->GetUserClassID(&source), S_OK);
    EXPECT_EQ(source, CLSID_TestOleServer);
    // Closing through IOleObject ends the binding just as UnbindSource does.
    EXPECT_EQ(ole->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_FALSE(OleIsRunning(ole.get()));
    // Both Refs point to the same link object, so dropping only one would leave it alive while the
    // next link is made in the same storage.
    link.reset();
    ole.reset();
    std::u16string missing = utf8ToUtf16(folder.path() + "/gone.drw");
    ASSERT_EQ(OleCreateLinkToFile(missing.c_str(), IID_IOleLink, OLERENDER_DRAW, nullptr, nullptr, storage.get(),
                                  link.outVoid()),
              S_OK)
        << "a link may name a file that is not there yet";
    ASSERT_EQ(link->QueryInterface(IID_IOleObject, ole.outVoid()), S_OK);
    EXPECT_FALSE(OleIsRunning(ole.get()));
    // Creation accepted the missing file, so the error shows up only at the bind. Any failure code
    // will do.
    EXPECT_TRUE(FAILED(link->BindToSource(0, nullptr)));
    EXPECT_EQ(drawnColour(link.get()), -1);
}

TEST_F(Links, UpToDateFollowsTheSourcesChangeTime) {
    Ref<IOleLink> link = createLink();
    ASSERT_EQ(document->registerRunning(), S_OK);
    // The low part of the time comes first. Going from {100, 1} to {200, 1} below makes the source
    // newer than what the link last took over.
    document->noteChange(FILETIME{100, 1});
    Ref<IOleObject> ole;
    ASSERT_EQ(link->QueryInterface(IID_IOleObject, ole.outVoid()), S_OK);
    EXPECT_EQ(ole->IsUpToDate(), S_FALSE) << "never updated";
    // Updating binds the source and takes over its change time with its picture, so the comparison
    // turns to S_OK until the next noteChange. The object's own Update further down must have the
    // same effect.
    EXPECT_EQ(link->Update(nullptr), S_OK);
    EXPECT_EQ(ole->IsUpToDate(), S_OK);
    document->noteChange(FILETIME{200, 1});
    EXPECT_EQ(ole->IsUpToDate(), S_FALSE);
    EXPECT_EQ(ole->Update(), S_OK);
    EXPECT_EQ(ole->IsUpToDate(), S_OK);
    EXPECT_EQ(ole->Close(OLECLOSE_NOSAVE), S_OK);
}

TEST_F(Links, MonikerUpdateOptionAndPictureSurviveSaveAndLoad) {
    {
        // The inner block releases the link and its persist interface before the storage is loaded
        // again.
        Ref<IOleLink> link = createLink();
        ASSERT_EQ(document->registerRunning(), S_OK);
        // Fills the cache before saving; without it there would be no picture to draw after the
        // load.
        ASSERT_EQ(link->Update(nullptr), S_OK);
        EXPECT_EQ(link->SetUpdateOptions(OLEUPDATE_ONCALL), S_OK);
        // The refused value must not replace the option set just before, and the loaded link is
        // checked for OLEUPDATE_ONCALL.
        EXPECT_EQ(link->SetUpdateOptions(7), E_INVALIDARG);
        Ref<IPersistStorage> persist;
        ASSERT_EQ(link->QueryInterface(IID_IPersistStorage, persist.outVoid()), S_OK);
        ASSERT_EQ(OleSave(persist.get(), storage.get(), TRUE), S_OK);
        // Ends the state in which the object may not write to its storage, which a save begins.
        EXPECT_EQ(persist->SaveCompleted(nullptr), S_OK);
        // From here on no source runs, so whatever the loaded link knows must come from the
        // storage.
        document->revokeRunning();
    }
    CLSID saved{};
    EXPECT_EQ(ReadClassStg(storage.get(), &saved), S_OK);
    // The storage carries the link's own class, while GetUserClassID below reports the source's.
    // The two must not be mixed up.
    EXPECT_EQ(saved, CLSID_StdOleLink);
    Ref<IOleLink> loaded;
    ASSERT_EQ(OleLoad(storage.get(), IID_IOleLink, nullptr, loaded.outVoid()), S_OK);
    DWORD options = 0;
    EXPECT_EQ(loaded->GetUpdateOptions(&options), S_OK);
    EXPECT_EQ(options, DWORD(OLEUPDATE_ONCALL));
    LPOLESTR name = nullptr;
    ASSERT_EQ(loaded->GetSourceDisplayName(&name), S_OK);
    EXPECT_EQ(std::u16string(name), std::u16string(documentPath) + u"\\Sel1");
    CoTaskMemFree(name);
    EXPECT_EQ(drawnColour(loaded.get()), 0x00AA00) << "the saved picture draws while unbound";
    Ref<IOleObject> ole;
    ASSERT_EQ(loaded->QueryInterface(IID_IOleObject, ole.outVoid()), S_OK);
    CLSID source{};
    EXPECT_EQ(ole->GetUserClassID(&source), S_OK);
    EXPECT_EQ(source, CLSID_TestOleServer) << "the source's class is kept";
    EXPECT_EQ(loaded->BindIfRunning(), S_FALSE);
}

TEST_F(Links, DamagedLinkRecordsFailTheLoad) {
    // The class has to be right so that OleLoad picks the link object, and the failure then comes
    // from its record.
    ASSERT_EQ(WriteClassStg(storage.get(), CLSID_StdOleLink), S_OK);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> head = {'V', 'K', 'L', 'K', 1, 0, 0, 0, 1, 0, 0, 0};
    std::vector<uint8_t> tail(16 + 12, 0);
    // Both long records share 12 + 28 = 40 bytes. Here 8 more follow, the last 4 giving a length
    // of 0x7FFFFFFF with no data after it.
    std::vector<uint8_t> hugeMoniker = head;
    hugeMoniker.insert(hugeMoniker.end(), tail.begin(), tail.end());
    hugeMoniker.insert(hugeMoniker.end(), {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F});
    // Here the length is an honest 4 and its 4 bytes are present, but they are too few for the 16
    // bytes of a class identifier.
    std::vector<uint8_t> junkMoniker = head;
    junkMoniker.insert(junkMoniker.end(), tail.begin(), tail.end());
    junkMoniker.insert(junkMoniker.end(), {1, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4});
    for (const Case& c : {Case{"short", {'V', 'K'}}, Case{"moniker past the end", hugeMoniker},
                          Case{"moniker of no class", junkMoniker}}) {
        Ref<IStream> stream;
        // STGM_CREATE replaces the stream the previous case left behind.
        ASSERT_EQ(storage->CreateStream(u"\1OleLink", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                        stream.out()),
                  S_OK);
        ASSERT_EQ(stream->Write(c.bytes.data(), ULONG(c.bytes.size()), nullptr), S_OK);
        // The stream was opened for exclusive use, so it must be closed before the load tries to
        // open it.
        stream.reset();
        Ref<IOleLink> loaded;
        EXPECT_TRUE(FAILED(OleLoad(storage.get(), IID_IOleLink, nullptr, loaded.outVoid()))) << c.what;
        // A failed load must also leave the caller's pointer null.
        EXPECT_EQ(loaded.get(), nullptr) << c.what;
    }
}

}  // namespace
