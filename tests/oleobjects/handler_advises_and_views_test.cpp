// The handler's own keeping of what its clients ask: data advises made while the object does not
// run, passed on while it runs; frozen views that draw what they showed until they thaw.
#include <string>
#include <vector>
#include "ole_object_fixture.h"
#include "ole_test_doubles.h"
#include "platform/ole_embedding.h"

namespace {

// These tests drive an embedded test object's handler through its data, view and cache interfaces,
// in and out of the running state. Changing the object's colour is the stimulus; what a sink
// recorded, or the colour that gets drawn, is the evidence. The object is created with a cached
// picture, so there is something to draw or to prime from even while it is closed. The sinks live
// on the stack with a count of one, so the closing check of refs shows that no reference to them
// was kept.
class HandlerKeeps : public OleObjectTest {
protected:
    // Creating with OLERENDER_DRAW caches a picture, and closing then leaves a handler that is not
    // running but can still draw. ASSERT macros cannot be used in a function that returns a value,
    // so a failure here yields an empty Ref and the callers assert on it.
    Ref<IOleObject> createClosedObject() {
        Ref<IOleObject> object;
        EXPECT_EQ(OleCreate(CLSID_TestOleServer, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, storage.get(),
                            object.outVoid()),
                  S_OK);
        if (object) {
            EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
        }
        return object;
    }
    // The picture of the whole content (index -1). One object serves the advises here and the data
    // put into the cache by hand.
    FORMATETC picture{CF_METAFILEPICT, nullptr, DVASPECT_CONTENT, -1, TYMED_MFPICT};
};

TEST_F(HandlerKeeps, DataAdvisesMadeWhileNotRunningReachTheObjectEachTimeItRuns) {
    // Set before creation, because the cached picture is taken from the object as it is created.
    server.startColour = 0x0000FF;
    Ref<IOleObject> object = createClosedObject();
    ASSERT_TRUE(object);
    ASSERT_FALSE(OleIsRunning(object.get()));
    Ref<IDataObject> data;
    ASSERT_EQ(object->QueryInterface(IID_IDataObject, data.outVoid()), S_OK);
    RecordingSite sink;
    DWORD connection = 0;
    // ADVF_PRIMEFIRST asks for a notice at once. It comes before any run, which is why each later
    // expected list begins with 0x0000FF.
    ASSERT_EQ(data->DAdvise(&picture, ADVF_PRIMEFIRST, &sink, &connection), S_OK);
    EXPECT_NE(connection, 0u);
    EXPECT_EQ(sink.pictureColours, std::vector<LONG>{0x0000FF}) << "primed from the cache";
    Ref<IEnumSTATDATA> entries;
    ASSERT_EQ(data->EnumDAdvise(entries.out()), S_OK);
    STATDATA entry{};
    ASSERT_EQ(entries->Next(1, &entry, nullptr), S_OK);
    EXPECT_EQ(entry.dwConnection, connection);
    EXPECT_EQ(entry.pAdvSink, static_cast<IAdviseSink*>(&sink));
    EXPECT_EQ(entry.advf, DWORD(ADVF_PRIMEFIRST));
    // The enumerator hands out the sink with a reference added for the caller. Without this
    // release the last check would find two references, not one.
    entry.pAdvSink->Release();
    // The one advise has been read, so a second request finds nothing. That also rules out a
    // duplicate entry.
    EXPECT_EQ(entries->Next(1, &entry, nullptr), S_FALSE);
    entries.reset();

    ASSERT_EQ(OleRun(object.get()), S_OK);
    setTestObjectColour(object.get(), 0x00FF00);
    // The exact list shows too that handing the advise to the object at OleRun does not prime the
    // sink a second time.
    EXPECT_EQ(sink.pictureColours, (std::vector<LONG>{0x0000FF, 0x00FF00})) << "the running object tells the sink";
    // Closing ends the object's own connection, so the third colour can arrive only if the handler
    // kept the advise and handed it over again.
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    ASSERT_EQ(OleRun(object.get()), S_OK);
    setTestObjectColour(object.get(), 0xFF0000);
    EXPECT_EQ(sink.pictureColours, (std::vector<LONG>{0x0000FF, 0x00FF00, 0xFF0000}))
        << "connected again on the next run";

    // One call has to end both the handler's entry and the connection in the running object. The
    // unchanged count shows the second is gone, the OLE_E_NOCONNECTION below shows the first.
    EXPECT_EQ(data->DUnadvise(connection), S_OK);
    setTestObjectColour(object.get(), 0x123456);
    EXPECT_EQ(sink.pictureColours.size(), 3u) << "unadvised while running: the object no longer tells it";
    EXPECT_EQ(data->DUnadvise(connection), OLE_E_NOCONNECTION);
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_EQ(sink.refs, 1u);
}

TEST_F(HandlerKeeps, DataAdvisesMadeWhileRunningAreKeptAfterTheObjectStops) {
    Ref<IDataObject> data;
    ASSERT_EQ(OleCreate(CLSID_TestOleServer, IID_IDataObject, OLERENDER_DRAW, nullptr, nullptr, storage.get(),
                        data.outVoid()),
              S_OK);
    RecordingSite sink;
    DWORD connection = 0;
    // The reverse order of the test above: the object already runs when the advise is made. With
    // no flags there is no priming, so the list starts with the first change.
    ASSERT_EQ(data->DAdvise(&picture, 0, &sink, &connection), S_OK);
    setTestObjectColour(data.get(), 0x00AA00);
    EXPECT_EQ(sink.pictureColours, std::vector<LONG>{0x00AA00});
    Ref<IOleObject> object;
    ASSERT_EQ(data->QueryInterface(IID_IOleObject, object.outVoid()), S_OK);
    // The same connection number has to outlive this stop and the next run; the client does not
    // advise again.
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    ASSERT_EQ(OleRun(object.get()), S_OK);
    setTestObjectColour(data.get(), 0x0000AA);
    EXPECT_EQ(sink.pictureColours, (std::vector<LONG>{0x00AA00, 0x0000AA}));
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_EQ(data->DUnadvise(connection), S_OK) << "the handler still holds it while not running";
    EXPECT_EQ(sink.refs, 1u);
}

TEST_F(HandlerKeeps, OnceOnlyDataAdviseEndsWithItsFirstNoticeFromTheRunningObject) {
    Ref<IOleObject> object = createClosedObject();
    ASSERT_TRUE(object);
    Ref<IDataObject> data;
    ASSERT_EQ(object->QueryInterface(IID_IDataObject, data.outVoid()), S_OK);
    RecordingSite sink;
    DWORD connection = 0;
    // Made while closed, so the once-only rule must hold across two parties: the running object
    // sends the notice, while the handler keeps the entry.
    ASSERT_EQ(data->DAdvise(&picture, ADVF_ONLYONCE, &sink, &connection), S_OK);
    ASSERT_EQ(OleRun(object.get()), S_OK);
    setTestObjectColour(object.get(), 0x00FF00);
    // This second change must go unheard, so the list stays at the single colour 0x00FF00.
    setTestObjectColour(object.get(), 0xFF0000);
    EXPECT_EQ(sink.pictureColours, std::vector<LONG>{0x00FF00});
    EXPECT_EQ(data->DUnadvise(connection), OLE_E_NOCONNECTION) << "spent";
    Ref<IEnumSTATDATA> entries;
    ASSERT_EQ(data->EnumDAdvise(entries.out()), S_OK);
    STATDATA entry{};
    // The spent entry has left the handler's list as well; otherwise the next run would pass it on
    // again.
    EXPECT_EQ(entries->Next(1, &entry, nullptr), S_FALSE);
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    ASSERT_EQ(OleRun(object.get()), S_OK);
    setTestObjectColour(object.get(), 0x0000FF);
    EXPECT_EQ(sink.pictureColours.size(), 1u) << "not passed on again at the next run";
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_EQ(sink.refs, 1u);
}

TEST_F(HandlerKeeps, BadDataAdvisesAreRefusedWhileNotRunning) {
    Ref<IOleObject> object = createClosedObject();
    ASSERT_TRUE(object);
    Ref<IDataObject> data;
    ASSERT_EQ(object->QueryInterface(IID_IDataObject, data.outVoid()), S_OK);
    RecordingSite sink;
    // Starts at a nonzero value so that the zero expected below proves the refused call cleared
    // it.
    DWORD connection = 7;
    // Differs from the fixture's picture format only in its aspect of 0, so the aspect alone
    // causes the refusal.
    FORMATETC bad{CF_METAFILEPICT, nullptr, 0, -1, TYMED_MFPICT};
    EXPECT_EQ(data->DAdvise(&bad, 0, &sink, &connection), DV_E_FORMATETC);
    EXPECT_EQ(connection, 0u);
    EXPECT_EQ(data->DAdvise(&picture, 0, nullptr, &connection), E_INVALIDARG);
    // No advise was accepted, so even the lowest likely number must be unknown.
    EXPECT_EQ(data->DUnadvise(1), OLE_E_NOCONNECTION);
    EXPECT_EQ(sink.refs, 1u);
}

TEST_F(HandlerKeeps, FrozenViewDrawsWhatItShowedUntilItThaws) {
    server.startColour = 0x0000FF;
    Ref<IOleObject> object;
    ASSERT_EQ(OleCreate(CLSID_TestOleServer, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, storage.get(),
                        object.outVoid()),
              S_OK);
    Ref<IViewObject2> view;
    ASSERT_EQ(object->QueryInterface(IID_IViewObject2, view.outVoid()), S_OK);
    Ref<IOleCache2> cache;
    ASSERT_EQ(object->QueryInterface(IID_IOleCache2, cache.outVoid()), S_OK);
    RecordingSite viewSink;
    EXPECT_EQ(view->SetAdvise(DVASPECT_CONTENT, 0, &viewSink), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(view->Freeze(DVASPECT_CONTENT, -1, nullptr, &cookie), S_OK);
    // A second freeze of the same aspect succeeds with its own code and returns the first cookie;
    // it does not nest. The single Unfreeze below therefore thaws the view, and another one finds
    // no connection.
    DWORD again = 0;
    EXPECT_EQ(view->Freeze(DVASPECT_CONTENT, -1, nullptr, &again), VIEW_S_ALREADY_FROZEN);
    EXPECT_EQ(again, cookie);

    setTestObjectColour(object.get(), 0x00FF00);
    // Brings the new colour into the cache while the view is frozen. Drawing must still give
    // 0x0000FF, so the frozen picture has to be held apart from the cache's current data.
    EXPECT_EQ(cache->UpdateCache(nullptr, UPDFCACHE_ALL, nullptr), S_OK);
    EXPECT_EQ(drawnColour(object.get()), 0x0000FF) << "a frozen view keeps its picture through a cache update";
    SIZEL size{};
    EXPECT_EQ(view->GetExtent(DVASPECT_CONTENT, -1, nullptr, &size), S_OK);
    EXPECT_EQ(size.cx, testOleServerWidth);
    EXPECT_TRUE(viewSink.log.empty()) << "no view change while frozen";

    EXPECT_EQ(view->Unfreeze(cookie), S_OK);
    // The 1 is DVASPECT_CONTENT. One notice stands for everything that changed during the freeze.
    EXPECT_EQ(viewSink.log, std::vector<std::string>{"OnViewChange 1"}) << "told of the change on thawing";
    EXPECT_EQ(drawnColour(object.get()), 0x00FF00) << "the cache kept the data that came while frozen";
    EXPECT_EQ(view->Unfreeze(cookie), OLE_E_NOCONNECTION);
    // A null sink ends the view advise, which lets the count of references fall back to one.
    EXPECT_EQ(view->SetAdvise(DVASPECT_CONTENT, 0, nullptr), S_OK);
    EXPECT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_EQ(viewSink.refs, 1u);
}

TEST_F(HandlerKeeps, FrozenViewOfAnObjectThatDoesNotRunKeepsItsPictureThroughSetData) {
    server.startColour = 0x0000FF;
    Ref<IOleObject> object = createClosedObject();
    ASSERT_TRUE(object);
    Ref<IViewObject> view;
    ASSERT_EQ(object->QueryInterface(IID_IViewObject, view.outVoid()), S_OK);
    Ref<IOleCache> cache;
    ASSERT_EQ(object->QueryInterface(IID_IOleCache, cache.outVoid()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(view->Freeze(DVASPECT_CONTENT, -1, nullptr, &cookie), S_OK);
    ScriptedDataObject other;
    other.offerPicture(0xFF00FF);
    STGMEDIUM medium{};
    ASSERT_EQ(other.GetData(&picture, &medium), S_OK);
    // TRUE hands the medium over to the cache, so the test must not release it afterwards.
    EXPECT_EQ(cache->SetData(&picture, &medium, TRUE), S_OK);
    EXPECT_EQ(drawnColour(object.get()), 0x0000FF);
    EXPECT_EQ(view->Unfreeze(cookie), S_OK);
    // The new picture was stored during the freeze and only kept from view, so thawing shows it
    // without another SetData.
    EXPECT_EQ(drawnColour(object.get()), 0xFF00FF);
}

}  // namespace
