// Embedded objects through the platform's handler: created into a compound file, saved and
// reloaded, drawn from the cache before they run, run and closed, with the test switches.
#include <string>
#include <vector>
#include "ole_object_fixture.h"
#include "ole_test_doubles.h"
#include "platform/compound_file.h"
#include "platform/gdi.h"
#include "platform/global_memory.h"
#include "platform/ole_embedding.h"
#include "platform/task_memory.h"
#include "platform/windows.h"

namespace {

// Adds child storages to the fixture that supplies the storage and the test server. The tests work
// through a handler that stands between container and server: while the server runs, calls reach
// it, and when it is stopped the handler answers from its cached picture, the saved data or the
// registry. The server's log and start colour show which side answered.
class Embedding : public OleObjectTest {
protected:
    // Makes the named child, replacing an existing one. A failure is recorded with EXPECT, since
    // ASSERT cannot be used in a function that returns a value, so the caller may then receive an
    // empty reference.
    Ref<IStorage> childStorage(IStorage* root, const char16_t* name) {
        Ref<IStorage> child;
        EXPECT_EQ(root->CreateStorage(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, child.out()),
                  S_OK);
        return child;
    }
};

TEST_F(Embedding, CreatedObjectRunsInitNewsAndDrawsItsPicture) {
    // Must be set before OleCreate, because a new object takes its colour from here.
    server.startColour = 0x00FF00;
    Ref<IOleObject> object;
    // OLERENDER_DRAW has the picture cached at creation, which is what drawing uses later on.
    ASSERT_EQ(OleCreate(CLSID_TestOleServer, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, storage.get(),
                        object.outVoid()),
              S_OK);
    EXPECT_EQ(server.log.initNew, 1);
    EXPECT_TRUE(OleIsRunning(object.get()));
    EXPECT_EQ(testObjectColour(object.get()), 0x00FF00u) << "the running object is reached through the handler";
    // Colours are held as 0x00BBGGRR, so this is pure green.
    EXPECT_EQ(drawnColour(object.get()), 0x00FF00);
    SIZEL size{};
    EXPECT_EQ(object->GetExtent(DVASPECT_CONTENT, &size), S_OK);
    EXPECT_EQ(size.cx, testOleServerWidth);
    // The handler adds its own interfaces to the server's.
    for (const IID* id : {&IID_IViewObject2, &IID_IOleCache2, &IID_IRunnableObject, &IID_IPersistStorage}) {
        Ref<IUnknown> face;
        EXPECT_EQ(object->QueryInterface(*id, face.outVoid()), S_OK);
    }
    // Close stops the server but does not release the handler, so the reference can still be asked
    // whether it runs.
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_FALSE(OleIsRunning(object.get()));
}

TEST_F(Embedding, SavedAndReloadedObjectDrawsAndGivesItsExtentBeforeItRuns) {
    // A borrowed pointer: the fixture's storage keeps the reference.
    IStorage* root = storage.get();
    {
        // The inner block drops all references to the child storage. It was opened for exclusive
        // use, so it could not be opened again below while one remained.
        Ref<IStorage> child = childStorage(root, u"Object 1");
        server.startColour = 0x0000FF;
        Ref<IPersistStorage> persist;
        ASSERT_EQ(OleCreate(CLSID_TestOleServer, IID_IPersistStorage, OLERENDER_DRAW, nullptr, nullptr, child.get(),
                            persist.outVoid()),
                  S_OK);
        // The object starts red and is turned blue before saving. If the old picture were stored,
        // the reloaded object would draw 0x0000FF and not 0xFF0000.
        setTestObjectColour(persist.get(), 0xFF0000);
        ASSERT_EQ(OleSave(persist.get(), child.get(), TRUE), S_OK);
        // OleSave alone does not finish a save. SaveCompleted tells the object that it may use its
        // storage again, and only after it is the object checked to be no longer dirty.
        EXPECT_EQ(persist->SaveCompleted(nullptr), S_OK);
        EXPECT_EQ(persist->IsDirty(), S_FALSE);
        Ref<IOleObject> ole;
        ASSERT_EQ(persist->QueryInterface(IID_IOleObject, ole.outVoid()), S_OK);
        EXPECT_EQ(ole->Close(OLECLOSE_NOSAVE), S_OK);
        // The server is closed without a second save, so what is reopened below is what OleSave
        // wrote.
        EXPECT_EQ(child->Commit(STGC_DEFAULT), S_OK);
    }
    Ref<IStorage> reopened;
    ASSERT_EQ(
        root->OpenStorage(u"Object 1", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, reopened.out()),
        S_OK);
    // The test never writes a class id itself, yet one must be there, since OleLoad reads it to
    // pick the handler.
    CLSID saved{};
    EXPECT_EQ(ReadClassStg(reopened.get(), &saved), S_OK);
    EXPECT_EQ(saved, CLSID_TestOleServer);
    // The creation above may have touched this counter, so later checks compare with this value
    // and not with 0.
    long loadsBefore = server.log.loads;
    Ref<IOleObject> loaded;
    ASSERT_EQ(OleLoad(reopened.get(), IID_IOleObject, nullptr, loaded.outVoid()), S_OK);
    EXPECT_FALSE(OleIsRunning(loaded.get()));
    EXPECT_EQ(server.log.loads, loadsBefore) << "loading does not start the server";
    EXPECT_EQ(drawnColour(loaded.get()), 0xFF0000) << "the cached picture of the changed object";
    SIZEL size{};
    // The server is still stopped here, so the size must come from what was stored with the
    // picture.
    EXPECT_EQ(loaded->GetExtent(DVASPECT_CONTENT, &size), S_OK);
    EXPECT_EQ(size.cx, testOleServerWidth);
    EXPECT_EQ(size.cy, testOleServerHeight);
    // Running loads the saved data into the server.
    EXPECT_EQ(OleRun(loaded.get()), S_OK);
    EXPECT_EQ(server.log.loads, loadsBefore + 1);
    EXPECT_EQ(testObjectColour(loaded.get()), 0xFF0000u);
    EXPECT_EQ(loaded->Close(OLECLOSE_NOSAVE), S_OK);
}

// Closing has to win over outstanding locks: two are taken, none is given back, and the server
// must still stop.
TEST_F(Embedding, CloseStopsTheServerAndDropsItsRunningLocks) {
    Ref<IOleObject> object;
    ASSERT_EQ(OleCreate(CLSID_TestOleServer, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, storage.get(),
                        object.outVoid()),
              S_OK);
    EXPECT_EQ(OleSetContainedObject(object.get(), TRUE), S_OK);
    EXPECT_EQ(OleLockRunning(object.get(), TRUE, FALSE), S_OK);
    EXPECT_EQ(OleLockRunning(object.get(), TRUE, FALSE), S_OK);
    // This counts locked objects and not locks, so two locks on one object make 1.
    EXPECT_EQ(comLockedIdentities(), 1);
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_FALSE(OleIsRunning(object.get()));
    EXPECT_EQ(comLockedIdentities(), 0) << "closing drops the running locks";
    EXPECT_EQ(testOleObjectsAlive(), 0) << "the server's object is gone";
    // It runs again on demand, from its storage (saved before running again).
    Ref<IPersistStorage> persist;
    // The handler outlives the stopped server and must still be able to save itself.
    ASSERT_EQ(object->QueryInterface(IID_IPersistStorage, persist.outVoid()), S_OK);
    EXPECT_EQ(OleSave(persist.get(), storage.get(), TRUE), S_OK);
    EXPECT_EQ(persist->SaveCompleted(nullptr), S_OK);
}

TEST_F(Embedding, LastRunningUnlockClosesWhenAsked) {
    Ref<IOleObject> object;
    ASSERT_EQ(OleCreate(CLSID_TestOleServer, IID_IOleObject, OLERENDER_NONE, nullptr, nullptr, storage.get(),
                        object.outVoid()),
              S_OK);
    EXPECT_EQ(OleLockRunning(object.get(), TRUE, FALSE), S_OK);
    // FALSE takes the lock away, and the last TRUE asks for a close once no lock is left. One lock
    // was taken, so this single unlock is the last and closes the server.
    EXPECT_EQ(OleLockRunning(object.get(), FALSE, TRUE), S_OK);
    EXPECT_FALSE(OleIsRunning(object.get()));
    EXPECT_EQ(server.log.closes, 1);
}

// Walks the cache through its states: no entry, an entry without data, a filled entry, and
// removal. Drawing gives OLE_E_BLANK in the first two even though the server is running, because
// drawing uses the cache and does not ask the server.
TEST_F(Embedding, EmptyCacheDrawsBlankAndUpdateFillsIt) {
    Ref<IOleObject> object;
    ASSERT_EQ(OleCreate(CLSID_TestOleServer, IID_IOleObject, OLERENDER_NONE, nullptr, nullptr, storage.get(),
                        object.outVoid()),
              S_OK);
    HRESULT drawn = S_OK;
    // Only the result code matters here. It starts as S_OK, so the blank code must have been
    // written by the call.
    drawnColour(object.get(), 32, 16, &drawn);
    EXPECT_EQ(drawn, OLE_E_BLANK);
    Ref<IOleCache2> cache;
    ASSERT_EQ(object->QueryInterface(IID_IOleCache2, cache.outVoid()), S_OK);
    FORMATETC picture{CF_METAFILEPICT, nullptr, DVASPECT_CONTENT, -1, TYMED_MFPICT};
    DWORD connection = 0;
    EXPECT_EQ(cache->Cache(&picture, ADVF_NODATA, &connection), S_OK);
    EXPECT_NE(connection, 0u);
    DWORD again = 0;
    // Asking twice for the same format makes no second entry. The call returns a success code of
    // its own and the existing connection number.
    EXPECT_EQ(cache->Cache(&picture, ADVF_NODATA, &again), CACHE_S_SAMECACHE);
    EXPECT_EQ(again, connection);
    drawnColour(object.get(), 32, 16, &drawn);
    EXPECT_EQ(drawn, OLE_E_BLANK) << "a node asked for no data stays blank";
    // With no data object given, the data is taken from the running object, so this must come
    // before the close.
    EXPECT_EQ(cache->UpdateCache(nullptr, UPDFCACHE_ALL, nullptr), S_OK);
    EXPECT_EQ(drawnColour(object.get(), 32, 16, &drawn), LONG(server.startColour));
    EXPECT_EQ(drawn, S_OK);
    Ref<IEnumSTATDATA> entries;
    ASSERT_EQ(cache->EnumCache(entries.out()), S_OK);
    STATDATA entry{};
    ULONG fetched = 0;
    EXPECT_EQ(entries->Next(1, &entry, &fetched), S_OK);
    EXPECT_EQ(entry.dwConnection, connection);
    EXPECT_EQ(entry.formatetc.cfFormat, CF_METAFILEPICT);
    // A second entry is asked for and none comes, which proves that the repeated Cache call added
    // nothing.
    EXPECT_EQ(entries->Next(1, &entry, &fetched), S_FALSE);
    EXPECT_EQ(cache->Uncache(connection), S_OK);
    EXPECT_EQ(cache->Uncache(connection), OLE_E_NOCONNECTION);
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
}

// One colour change has two effects: the cached picture is renewed, and the view's sink is told.
// After disconnecting, the second change must leave the sink's log as it was.
TEST_F(Embedding, DataChangesRefreshTheCacheAndTellTheViewUntilDisconnected) {
    Ref<IOleObject> object;
    ASSERT_EQ(OleCreate(CLSID_TestOleServer, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, storage.get(),
                        object.outVoid()),
              S_OK);
    Ref<IViewObject2> view;
    ASSERT_EQ(object->QueryInterface(IID_IViewObject2, view.outVoid()), S_OK);
    // The sink is declared after the object and the view, so it is destroyed before them. It must
    // be disconnected before the test ends.
    RecordingSite sink;
    EXPECT_EQ(view->SetAdvise(DVASPECT_CONTENT, 0, &sink), S_OK);
    // The three bytes differ from one another, so swapped colour channels would show up in the
    // drawn colour.
    setTestObjectColour(object.get(), 0x123456);
    EXPECT_EQ(sink.log, std::vector<std::string>{"OnViewChange 1"});
    EXPECT_EQ(drawnColour(object.get()), 0x123456);
    // The view holds a single sink, and setting null in its place is the way to disconnect.
    EXPECT_EQ(view->SetAdvise(DVASPECT_CONTENT, 0, nullptr), S_OK);
    EXPECT_EQ(sink.refs, 1u) << "disconnecting releases the sink";
    setTestObjectColour(object.get(), 0x654321);
    EXPECT_EQ(sink.log, std::vector<std::string>{"OnViewChange 1"});
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
}

TEST_F(Embedding, CachedPicturesAreFreshCopiesEachTime) {
    Ref<IDataObject> data;
    ASSERT_EQ(OleCreate(CLSID_TestOleServer, IID_IDataObject, OLERENDER_DRAW, nullptr, nullptr, storage.get(),
                        data.outVoid()),
              S_OK);
    Ref<IOleObject> ole;
    ASSERT_EQ(data->QueryInterface(IID_IOleObject, ole.outVoid()), S_OK);
    // The server is stopped first, so both pictures below can come only from the cache.
    EXPECT_EQ(ole->Close(OLECLOSE_NOSAVE), S_OK);
    FORMATETC picture{CF_METAFILEPICT, nullptr, DVASPECT_CONTENT, -1, TYMED_MFPICT};
    STGMEDIUM first{}, second{};
    ASSERT_EQ(data->GetData(&picture, &first), S_OK);
    ASSERT_EQ(data->GetData(&picture, &second), S_OK);
    auto* a = static_cast<METAFILEPICT*>(GlobalLock(first.hMetaFilePict));
    auto* b = static_cast<METAFILEPICT*>(GlobalLock(second.hMetaFilePict));
    // Each caller releases its medium along with the metafile in it. A shared handle would be
    // freed twice, and the cache would lose its picture.
    EXPECT_NE(a->hMF, b->hMF);
    EXPECT_EQ(colourOfPicture(a->hMF, a->xExt, a->yExt), server.startColour);
    GlobalUnlock(first.hMetaFilePict);
    GlobalUnlock(second.hMetaFilePict);
    ReleaseStgMedium(&first);
    ReleaseStgMedium(&second);
    // Format 0 is no clipboard format, so the request is refused as malformed before the cache is
    // searched.
    FORMATETC bad{0, nullptr, DVASPECT_CONTENT, -1, TYMED_MFPICT};
    EXPECT_EQ(data->GetData(&bad, &first), DV_E_FORMATETC);
    FORMATETC canonical{};
    EXPECT_EQ(data->GetCanonicalFormatEtc(&picture, &canonical), DATA_S_SAMEFORMATETC);
    EXPECT_EQ(canonical.ptd, nullptr);
}

TEST_F(Embedding, RegistryAnswersWhileNotRunning) {
    Ref<IOleObject> object;
    // Only the handler is created and no server is started, so the type name, status and verbs
    // have to come from the registry.
    ASSERT_EQ(OleCreateDefaultHandler(CLSID_TestOleServer, nullptr, IID_IOleObject, object.outVoid()), S_OK);
    EXPECT_FALSE(OleIsRunning(object.get()));
    LPOLESTR type = nullptr;
    ASSERT_EQ(object->GetUserType(USERCLASSTYPE_SHORT, &type), S_OK);
    EXPECT_EQ(std::u16string(type), u"Drawing");
    // The string was allocated for the caller with the task allocator and must go back to it. The
    // same holds for the verb's name below.
    CoTaskMemFree(type);
    DWORD status = 0;
    EXPECT_EQ(object->GetMiscStatus(DVASPECT_ICON, &status), S_OK);
    EXPECT_EQ(status, 16u);
    Ref<IEnumOLEVERB> verbs;
    ASSERT_EQ(object->EnumVerbs(verbs.out()), S_OK);
    OLEVERB verb{};
    ULONG fetched = 0;
    ASSERT_EQ(verbs->Next(1, &verb, &fetched), S_OK);
    EXPECT_EQ(verb.lVerb, 0);
    EXPECT_EQ(std::u16string(verb.lpszVerbName), u"&Edit");
    CoTaskMemFree(verb.lpszVerbName);
    SIZEL size{};
    // The object has never run and has nothing cached, so there is no size to give, unlike the
    // reloaded object in the earlier test.
    EXPECT_EQ(object->GetExtent(DVASPECT_CONTENT, &size), OLE_E_BLANK);
}

TEST_F(Embedding, SwitchesMakeTheClassUnregisteredOrItsServerFailToStart) {
    Ref<IOleObject> object;
    oleSwitchClassNotRegistered(CLSID_TestOleServer, true);
    EXPECT_EQ(OleCreate(CLSID_TestOleServer, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, storage.get(),
                        object.outVoid()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object.get(), nullptr);
    // The first switch is turned off before the second goes on, because an unregistered class
    // would hide the failure to start.
    oleSwitchClassNotRegistered(CLSID_TestOleServer, false);
    oleSwitchServerCannotStart(CLSID_TestOleServer, true);
    EXPECT_EQ(OleCreate(CLSID_TestOleServer, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, storage.get(),
                        object.outVoid()),
              CO_E_SERVER_EXEC_FAILURE);
    Ref<IUnknown> handler;
    // The handler needs no server to exist, so its creation succeeds and the failure appears only
    // at OleRun.
    ASSERT_EQ(OleCreateDefaultHandler(CLSID_TestOleServer, nullptr, IID_IUnknown, handler.outVoid()), S_OK);
    EXPECT_EQ(OleRun(handler.get()), CO_E_SERVER_EXEC_FAILURE);
}

TEST_F(Embedding, DamagedPresentationStreamFailsTheLoad) {
    // The class id lets OleLoad choose the handler and get as far as reading the cached pictures,
    // so the failure comes from the stream and not from a missing class.
    ASSERT_EQ(WriteClassStg(storage.get(), CLSID_TestOleServer), S_OK);
    Ref<IStream> stream;
    ASSERT_EQ(
        storage->CreateStream(u"\2OlePres000", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, stream.out()),
        S_OK);
    const uint8_t damaged[] = {'V', 'K', 'P', 'P', 1, 0, 0, 0, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    ASSERT_EQ(stream->Write(damaged, sizeof damaged, nullptr), S_OK);
    // The stream was created for exclusive use, so it must be released before the load can open
    // it.
    stream.reset();
    Ref<IOleObject> object;
    // Damage to the cached picture fails the load as a whole. The caller gets no object, not one
    // with an empty cache.
    EXPECT_EQ(OleLoad(storage.get(), IID_IOleObject, nullptr, object.outVoid()), STG_E_DOCFILECORRUPT);
    EXPECT_EQ(object.get(), nullptr);
}

}  // namespace
