// Objects made from data: static pictures (metafile and bitmap), embeddings from "Embedded
// Object", links from "Link Source", and the queries that tell which can be made.
#include <string>
#include "link_source_document.h"
#include "ole_object_fixture.h"
#include "ole_test_doubles.h"
#include "platform/clipboard.h"
#include "platform/compound_file.h"
#include "platform/gdi.h"
#include "platform/ole_embedding.h"
#include "platform/task_memory.h"
#include "platform/windows.h"

namespace {

using ObjectsFromData = OleObjectTest;

// Follows a static picture from data object to storage and back. It has no server behind it, so
// drawing works from the stored picture while a verb is refused with OLE_E_STATIC.
TEST_F(ObjectsFromData, StaticPictureDrawsSavesAndRefusesVerbs) {
    ScriptedDataObject data;
    data.offerPicture(0x00FFFF);
    EXPECT_EQ(OleQueryCreateFromData(&data), OLE_S_STATIC);
    EXPECT_EQ(OleQueryLinkFromData(&data), S_FALSE);
    {
        // The block ends the lives of the picture and of its IPersistStorage before the same
        // storage is read again below.
        Ref<IOleObject> picture;
        ASSERT_EQ(OleCreateStaticFromData(&data, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, storage.get(),
                                          picture.outVoid()),
                  S_OK);
        DWORD status = 0;
        EXPECT_EQ(picture->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
        EXPECT_EQ(status & OLEMISC_STATIC, DWORD(OLEMISC_STATIC));
        EXPECT_EQ(picture->DoVerb(OLEIVERB_PRIMARY, nullptr, nullptr, 0, nullptr, nullptr), OLE_E_STATIC);
        EXPECT_EQ(drawnColour(picture.get()), 0x00FFFF);
        Ref<IPersistStorage> persist;
        ASSERT_EQ(picture->QueryInterface(IID_IPersistStorage, persist.outVoid()), S_OK);
        // TRUE because the picture was created on this very storage. SaveCompleted with null then
        // tells it to go on using that storage; between the two calls it may not write there.
        ASSERT_EQ(OleSave(persist.get(), storage.get(), TRUE), S_OK);
        EXPECT_EQ(persist->SaveCompleted(nullptr), S_OK);
    }
    CLSID saved{};
    EXPECT_EQ(ReadClassStg(storage.get(), &saved), S_OK);
    // The class written to the storage is what OleLoad goes by when it chooses the object to
    // create.
    EXPECT_EQ(saved, CLSID_Picture_Metafile);
    Ref<IOleObject> loaded;
    ASSERT_EQ(OleLoad(storage.get(), IID_IOleObject, nullptr, loaded.outVoid()), S_OK);
    EXPECT_EQ(drawnColour(loaded.get()), 0x00FFFF) << "the saved picture draws again";
    // The data object lives on the stack, so a count above one would mean that somebody still
    // holds a pointer to it.
    EXPECT_EQ(data.refs, 1u);
}

// Reads two points of the 64 x 32 raster, one near the corner and one in the middle, so that a
// bitmap drawn as a single flat colour would fail. The second half uses a data object without
// offers, which both the creation and the query have to turn down.
TEST_F(ObjectsFromData, StaticBitmapDrawsItsPixels) {
    ScriptedDataObject data;
    data.offerBitmap();
    Ref<IOleObject> picture;
    ASSERT_EQ(OleCreateStaticFromData(&data, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, storage.get(),
                                      picture.outVoid()),
              S_OK);
    CLSID clsid{};
    EXPECT_EQ(picture->GetUserClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Picture_Dib);
    EXPECT_EQ(drawnColour(picture.get(), 1, 1), 0x000000) << "the frame of the bitmap";
    EXPECT_EQ(drawnColour(picture.get(), 32, 16), 0xFFFFFF) << "its inside";
    ScriptedDataObject none;
    EXPECT_EQ(OleCreateStaticFromData(&none, IID_IOleObject, OLERENDER_DRAW, nullptr, nullptr, storage.get(),
                                      picture.outVoid()),
              DV_E_FORMATETC);
    EXPECT_EQ(OleQueryCreateFromData(&none), S_FALSE);
}

// Saves a running object with a colour of its own, closes it, and makes a new object from the
// storage alone. The colour can reach the new object only through what was saved, since the
// original is gone by then.
TEST_F(ObjectsFromData, EmbeddingComesFromTheEmbeddedObjectStorage) {
    // An object saved into a storage of its own, offered as "Embedded Object".
    Ref<IStorage> source;
    ASSERT_EQ(StgCreateDocfile(nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, source.out()), S_OK);
    {
        Ref<IPersistStorage> original;
        ASSERT_EQ(OleCreate(CLSID_TestOleServer, IID_IPersistStorage, OLERENDER_DRAW, nullptr, nullptr, source.get(),
                            original.outVoid()),
                  S_OK);
        setTestObjectColour(original.get(), 0x808000);
        ASSERT_EQ(OleSave(original.get(), source.get(), TRUE), S_OK);
        original->SaveCompleted(nullptr);
        Ref<IOleObject> ole;
        original->QueryInterface(IID_IOleObject, ole.outVoid());
        // OLECLOSE_NOSAVE is enough because OleSave has already written the state; closing here
        // also ends the original before its storage is offered.
        ole->Close(OLECLOSE_NOSAVE);
    }
    ScriptedDataObject data;
    IStorage* offered = source.get();
    data.offers.push_back({FORMATETC{CLIPFORMAT(RegisterClipboardFormatA("Embedded Object")), nullptr, DVASPECT_CONTENT,
                                     -1, TYMED_ISTORAGE},
                           [offered](STGMEDIUM& m) {
                               // Whoever receives the medium releases the storage with it, so each
                               // delivery needs a reference of its own; without it the one held by
                               // source would be used up.
                               offered->AddRef();
                               m.tymed = TYMED_ISTORAGE;
                               m.pstg = offered;
                               return S_OK;
                           }});
    EXPECT_EQ(OleQueryCreateFromData(&data), S_OK);
    RecordingSite site;
    Ref<IOleObject> made;
    // The new object lives in the fixture's storage, and source serves only as the model it is
    // made from.
    ASSERT_EQ(OleCreateFromData(&data, IID_IOleObject, OLERENDER_DRAW, nullptr, &site, storage.get(), made.outVoid()),
              S_OK);
    EXPECT_TRUE(OleIsRunning(made.get()));
    EXPECT_EQ(testObjectColour(made.get()), 0x808000u);
    EXPECT_EQ(server.log.lastSite, &site) << "the site reaches the running object";
    EXPECT_EQ(made->Close(OLECLOSE_NOSAVE), S_OK);
    // The object may hold the site until its last reference goes, so it is let go before the
    // site's count is read. The site is on the stack and must not be referenced after the test.
    made.reset();
    EXPECT_EQ(site.refs, 1u);
}

// Offers a moniker as a link source and checks that the link made from it draws the item and names
// it. The document is registered as running before anything binds to its moniker.
TEST_F(ObjectsFromData, LinkComesFromTheLinkSourceMoniker) {
    TestLinkDocument document(u"/nowhere/source.drw");
    ASSERT_NE(document.addItem(u"Range", 0x0080FF), nullptr);
    ASSERT_EQ(document.registerRunning(), S_OK);
    ScriptedDataObject data;
    IMoniker* moniker = document.itemMoniker(u"Range");
    data.offers.push_back(
        {FORMATETC{CLIPFORMAT(RegisterClipboardFormatA("Link Source")), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM},
         [moniker](STGMEDIUM& m) {
             IStream* stream = nullptr;
             // TRUE ties the memory to the stream, which frees it on its last release. The one
             // reference made here passes to the medium, so the function does not release the
             // stream itself.
             CreateStreamOnHGlobal(nullptr, TRUE, &stream);
             IPersistStream* persist = nullptr;
             moniker->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
             // The order is part of the format: first the moniker, which OleSaveToStream writes
             // with its class id in front, then the class id of the link's source.
             OleSaveToStream(persist, stream);
             persist->Release();
             WriteClassStm(stream, CLSID_TestOleServer);
             m.tymed = TYMED_ISTREAM;
             m.pstm = stream;
             return S_OK;
         }});
    EXPECT_EQ(OleQueryLinkFromData(&data), S_OK);
    Ref<IOleLink> link;
    ASSERT_EQ(
        OleCreateLinkFromData(&data, IID_IOleLink, OLERENDER_DRAW, nullptr, nullptr, storage.get(), link.outVoid()),
        S_OK);
    EXPECT_EQ(drawnColour(link.get()), 0x0080FF);
    LPOLESTR name = nullptr;
    ASSERT_EQ(link->GetSourceDisplayName(&name), S_OK);
    // The name is the document's path and the item joined by a single backslash, written as two in
    // the literal.
    EXPECT_EQ(std::u16string(name), u"/nowhere/source.drw\\Range");
    // The name was allocated by the link for the caller, who frees it with the task allocator.
    CoTaskMemFree(name);
    // The link lets go of its source while the document still exists. The moniker's reference
    // belongs to the test and goes last, as the offer above uses the bare pointer without counting
    // it.
    link->UnbindSource();
    link.reset();
    moniker->Release();
}

}  // namespace
