// The helpers over real embedded objects of the test server: an object saved into a storage
// medium, an object set up as contained, and paste entries marked by what OLE can make of data.
#include <gtest/gtest.h>
#include "oleui/language.h"
#include "oleui/ole_std.h"
#include "oleui/storage_and_monikers.h"
#include "platform/ole_embedding.h"
#include "resource_library.h"
#include "com_ref.h"
#include "leak_check.h"
#include "ole_test_doubles.h"
#include "ole_test_server.h"

namespace {

// Creates an object of the test server's class inside a temporary storage and checks what the OLE
// helpers make of it, or feeds them scripted data objects instead. An object test takes its object
// from newObject, queries it for a further interface, and closes it without saving once that
// interface is released. The storage stays with the fixture because the object lives in it. The
// paste test creates no object, but it chooses a language and loads the resource library first.
class ObjectRendering : public LeakCheckTest {
protected:
    const char* registrySeed() const override { return testOleServerRegistry; }
    void TearDown() override {
        // Members are destroyed only after TearDown, so the storage is let go by hand before the
        // base class takes its turn.
        storage.reset();
        OleUIUnloadResources();
        LeakCheckTest::TearDown();
    }
    Ref<IOleObject> newObject() {
        Ref<IOleObject> object;
        // A null name makes a temporary docfile. EXPECT is used because gtest's ASSERT macros
        // cannot stand in a function that returns a value.
        EXPECT_EQ(StgCreateDocfile(nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, storage.out()),
                  S_OK);
        EXPECT_EQ(OleCreate(CLSID_TestOleServer, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, storage.get(),
                            object.outVoid()),
                  S_OK);
        return object;
    }
    TestOleServer server;
    Ref<IStorage> storage;
};

TEST_F(ObjectRendering, AnObjectSavedIntoANewStorageMedium) {
    Ref<IOleObject> object = newObject();
    Ref<IPersistStorage> persist;
    ASSERT_EQ(object->QueryInterface(IID_IPersistStorage, persist.outVoid()), S_OK);
    FORMATETC format{0, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTORAGE};
    STGMEDIUM medium{};
    ASSERT_EQ(OleStdGetObjectAsStorage(persist.get(), &format, &medium, FALSE), S_OK);
    ASSERT_EQ(medium.tymed, DWORD(TYMED_ISTORAGE));
    CLSID saved{};
    EXPECT_EQ(ReadClassStg(medium.pstg, &saved), S_OK);
    EXPECT_TRUE(IsEqualGUID(saved, CLSID_TestOleServer));
    Ref<IStream> contents;
    EXPECT_EQ(medium.pstg->OpenStream(u"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, contents.out()), S_OK);
    // The stream belongs to the medium's storage, so it goes before the storage does.
    contents.reset();
    ReleaseStgMedium(&medium);
    EXPECT_GE(server.log.saves, 1);

    // The same request for global memory is refused; the medium is cleared first so that nothing
    // of the released one is passed in.
    format.tymed = TYMED_HGLOBAL;
    medium = STGMEDIUM{};
    EXPECT_EQ(OleStdGetObjectAsStorage(persist.get(), &format, &medium, TRUE), DV_E_FORMATETC);
    persist.reset();
    object->Close(OLECLOSE_NOSAVE);
}

TEST_F(ObjectRendering, SetUpAsContainedWithItsViewAdvised) {
    Ref<IOleObject> object = newObject();
    RecordingSite sink;
    EXPECT_TRUE(OleStdSetupContainedObject(object.get(), DVASPECT_CONTENT, u"Chart", u"Report", &sink, TRUE));
    Ref<IViewObject> view;
    ASSERT_EQ(object->QueryInterface(IID_IViewObject, view.outVoid()), S_OK);
    DWORD aspects = 0, advf = 0;
    IAdviseSink* advised = nullptr;
    ASSERT_EQ(view->GetAdvise(&aspects, &advf, &advised), S_OK);
    EXPECT_EQ(aspects, DWORD(DVASPECT_CONTENT));
    EXPECT_EQ(advf, DWORD(ADVF_PRIMEFIRST));
    EXPECT_EQ(advised, static_cast<IAdviseSink*>(&sink));
    // GetAdvise hands out a counted reference, which the caller must release.
    if (advised) advised->Release();
    // The sink is declared after the object and so destroyed before it; ending the advise keeps
    // the view from holding a dead sink.
    view->SetAdvise(DVASPECT_CONTENT, 0, nullptr);
    view.reset();
    object->Close(OLECLOSE_NOSAVE);
}

TEST_F(ObjectRendering, EmbeddingEntriesAreMarkedWhenOleCanCreateFromTheData) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    ASSERT_EQ(LoadResourceLibrary(), OLEUI_SUCCESS);
    const OleUIClipboardFormats& formats = oleuiClipboardFormats();
    // The entries ask in a medium the data does not offer, so only OLE's answer marks them.
    OLEUIPASTEENTRY entries[3] = {};
    entries[0].fmtetc = {CLIPFORMAT(formats.embeddedObject), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    entries[0].dwFlags = OLEUIPASTE_PASTE;
    entries[1].fmtetc = {CLIPFORMAT(formats.fileName), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    entries[2].fmtetc = {CLIPFORMAT(formats.linkSource), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    entries[2].dwFlags = OLEUIPASTE_LINKTYPE1;

    ScriptedDataObject embeddable;
    // The offer's renderer always fails, so a mark can come only from the formats on offer, not
    // from fetched data.
    embeddable.offers.push_back({{CLIPFORMAT(formats.embeddedObject), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTORAGE},
                                 [](STGMEDIUM&) { return E_NOTIMPL; }});
    OleStdMarkPasteEntries(&embeddable, entries, 3);
    EXPECT_EQ(entries[0].dwScratchSpace, 1u);
    EXPECT_EQ(entries[1].dwScratchSpace, 1u) << "a file name is embeddable too";
    EXPECT_EQ(entries[2].dwScratchSpace, 0u);
    EXPECT_EQ(OleStdGetPasteEntryIndex(&embeddable, entries, 3), 0);

    ScriptedDataObject linkable;
    linkable.offers.push_back({{CLIPFORMAT(formats.linkSource), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM},
                               [](STGMEDIUM&) { return E_NOTIMPL; }});
    // The same entries are marked again: entry 0 goes from 1 back to 0, so each call must
    // overwrite earlier marks.
    OleStdMarkPasteEntries(&linkable, entries, 3);
    EXPECT_EQ(entries[0].dwScratchSpace, 0u);
    EXPECT_EQ(entries[2].dwScratchSpace, 1u);
    EXPECT_EQ(OleStdGetPasteEntryIndex(&linkable, entries, 3), -1) << "the link entry is no plain paste";
}

}  // namespace
