// The handler's life with a container: closing saves through the site and tells the sinks,
// objects made from files, and the handler aggregated by an outer object.
#include <string>
#include "com_identity.h"
#include "ole_object_fixture.h"
#include "ole_test_doubles.h"
#include "ole_test_server.h"
#include "platform/clipboard.h"
#include "platform/compound_file.h"
#include "platform/ole_embedding.h"
#include "platform/wide_text.h"
#include "scratch_folder.h"

namespace {

using EmbeddingLife = OleObjectTest;

// Follows a close from start to end: the handler asks the site to save, the site's callback writes
// the object to storage, and the sink then hears OnSave and OnClose. The object is run again
// afterwards to show that the saved colour was really kept.
TEST_F(EmbeddingLife, CloseSavesThroughTheSiteAndTellsTheSinks) {
    // One double serves as both client site and advise sink, so a single log shows the order
    // between the two roles. It is declared before the object and so outlives it.
    RecordingSite site;
    Ref<IOleObject> object;
    ASSERT_EQ(
        OleCreate(CLSID_TestOleServer, IID_IOleObject, OLERENDER_DRAW, nullptr, &site, storage.get(), object.outVoid()),
        S_OK);
    EXPECT_EQ(server.log.lastSite, &site);
    DWORD connection = 0;
    ASSERT_EQ(object->Advise(&site, &connection), S_OK);
    EXPECT_EQ(connection, 1u);
    // Plays the container's part in SaveObject. TRUE says that the target is the storage the
    // object already lives in, and SaveCompleted(nullptr) then lets the object go on using that
    // same storage.
    site.onSave = [&] {
        Ref<IPersistStorage> persist;
        object->QueryInterface(IID_IPersistStorage, persist.outVoid());
        HRESULT hr = OleSave(persist.get(), storage.get(), TRUE);
        if (SUCCEEDED(hr)) hr = persist->SaveCompleted(nullptr);
        return hr;
    };
    // The change gives the save something to carry, and reading 0x445566 after the next run proves
    // it arrived.
    setTestObjectColour(object.get(), 0x445566);
    EXPECT_EQ(object->Close(OLECLOSE_SAVEIFDIRTY), S_OK);
    EXPECT_EQ(site.log, (std::vector<std::string>{"SaveObject", "OnSave", "OnClose"}));
    EXPECT_EQ(server.log.saves, 1);
    EXPECT_FALSE(OleIsRunning(object.get()));
    EXPECT_EQ(server.log.lastSite, nullptr) << "the stopped server let go of the site";
    // What was saved comes back when it runs again.
    EXPECT_EQ(OleRun(object.get()), S_OK);
    EXPECT_EQ(testObjectColour(object.get()), 0x445566u);
    // The connection made before the close is still valid after the object stopped and ran again.
    // It can be ended only once.
    EXPECT_EQ(object->Unadvise(connection), S_OK);
    EXPECT_EQ(object->Unadvise(connection), OLE_E_NOCONNECTION);
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    // The site is held as client site and was held as sink. Both must be let go before its count
    // can return to the test's own 1.
    EXPECT_EQ(object->SetClientSite(nullptr), S_OK);
    object.reset();
    EXPECT_EQ(site.refs, 1u);
}

TEST_F(EmbeddingLife, ObjectFromAFileTakesTheFilesClassAndData) {
    ScratchFolder folder("oleobjects");
    ASSERT_TRUE(folder.made());
    std::string path = folder.path() + "/picture.drw";
    DWORD colour = 0x3300CC;
    ASSERT_TRUE(writeTestDrawingFile(path, colour));
    std::u16string name = utf8ToUtf16(path);
    Ref<IOleObject> object;
    // CLSID_NULL leaves the choice of class to the file, and GetUserClassID below confirms which
    // one was found.
    ASSERT_EQ(OleCreateFromFile(CLSID_NULL, name.c_str(), IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr,
                                storage.get(), object.outVoid()),
              S_OK);
    EXPECT_EQ(testObjectColour(object.get()), colour);
    CLSID clsid{};
    EXPECT_EQ(object->GetUserClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestOleServer);
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    // The same through data offering the path as "FileName", in a block without a terminator.
    ScriptedDataObject data;
    CLIPFORMAT fileName = CLIPFORMAT(RegisterClipboardFormatA("FileName"));
    // With no terminator in the block, the path's end can be known only from the block's size.
    data.offerBytes(fileName, std::vector<uint8_t>(path.begin(), path.end()));
    EXPECT_EQ(OleQueryCreateFromData(&data), S_OK);
    // The second object gets a storage of its own, since the first one's data already fills the
    // fixture's storage. With a null name the compound file is a temporary one.
    Ref<IStorage> second;
    ASSERT_EQ(StgCreateDocfile(nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, second.out()), S_OK);
    ASSERT_EQ(
        OleCreateFromData(&data, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, second.get(), object.outVoid()),
        S_OK);
    EXPECT_EQ(testObjectColour(object.get()), colour);
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    object.reset();
    // The file does not exist and its ending is unknown. The check accepts any failure code.
    std::u16string missing = utf8ToUtf16(folder.path() + "/none.unknownkind");
    EXPECT_TRUE(FAILED(OleCreateFromFile(CLSID_NULL, missing.c_str(), IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr,
                                         storage.get(), object.outVoid())));
}

// An outer object that aggregates the platform's handler.
struct Outer final : IUnknown {
    ULONG refs = 1;
    // This is the handler's own IUnknown, the one interface that does not pass its counting to the
    // outer object. It is a raw pointer, so the test releases it by hand.
    IUnknown* inner = nullptr;
    // Answers IUnknown itself, so the outer object is the identity that callers see, and sends
    // other requests to the handler. It counts only its own answer, because the handler's
    // interfaces already count on the outer object. The inner pointer must be set before anything
    // but IUnknown is asked for.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return inner->QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return ++refs; }
    // Nothing is deleted at zero, as the object lives on the test's stack.
    ULONG Release() override { return --refs; }
};

TEST_F(EmbeddingLife, HandlerAggregatedByAnOuterObjectFollowsTheIdentityRules) {
    Outer outer;
    Ref<IUnknown> refused;
    // An object created for aggregation may be asked only for IUnknown at first. With any other
    // interface the outer object would never get the pointer that controls the handler's lifetime.
    EXPECT_EQ(OleCreateDefaultHandler(CLSID_TestOleServer, &outer, IID_IOleObject, refused.outVoid()),
              CLASS_E_NOAGGREGATION);
    ASSERT_EQ(
        OleCreateDefaultHandler(CLSID_TestOleServer, &outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)),
        S_OK);
    // In COM each interface of one object must lead to the same IUnknown, which here has to be the
    // outer object's.
    EXPECT_TRUE(followsComIdentityRules(&outer, {IID_IOleObject, IID_IDataObject, IID_IPersistStorage, IID_IViewObject2,
                                                 IID_IOleCache2, IID_IRunnableObject}));
    {
        Ref<IOleObject> ole;
        ASSERT_EQ(outer.QueryInterface(IID_IOleObject, ole.outVoid()), S_OK);
        // One reference is the test's and the other belongs to ole. The block ends before the
        // final count so that ole has been released.
        EXPECT_EQ(outer.refs, 2u) << "the handler's faces count on the outer object";
    }
    // The handler's own count was never touched by its other interfaces, so releasing the one
    // reference from creation ends it, while the outer object still exists.
    EXPECT_EQ(outer.inner->Release(), 0u);
    EXPECT_EQ(outer.refs, 1u);
}

}  // namespace
