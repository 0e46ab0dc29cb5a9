// The handler's cache filled by hand: SetData and InitCache while the object does not run,
// one presentation per aspect and target device, and what is saved of them.
#include <cstring>
#include <vector>
#include "ole_object_fixture.h"
#include "ole_test_doubles.h"
#include "platform/global_memory.h"
#include "platform/ole_embedding.h"

namespace {

using PresentationCache = OleObjectTest;

// A target device of the given driver name.
std::vector<BYTE> deviceNamed(const char* driver) {
    // The block is the header up to tdData plus the name and its terminator: for "printer" 12 + 7
    // + 1 = 20 bytes. The vector starts zeroed, so the offsets not set below stay 0, which means
    // that the device has no such part.
    std::vector<BYTE> bytes(offsetof(DVTARGETDEVICE, tdData) + std::strlen(driver) + 1);
    auto* device = reinterpret_cast<DVTARGETDEVICE*>(bytes.data());
    device->tdSize = DWORD(bytes.size());
    device->tdDriverNameOffset = WORD(offsetof(DVTARGETDEVICE, tdData));
    std::memcpy(bytes.data() + offsetof(DVTARGETDEVICE, tdData), driver, std::strlen(driver) + 1);
    return bytes;
}

// Walks one handler through its whole cache life without starting the server: two nodes are made,
// one is filled through SetData and the other through InitCache, then both are saved and read back
// by a second handler. The colour 0x00FF00 belongs to the content node alone, so seeing it at the
// end shows that neither InitCache nor the round trip disturbed that node.
TEST_F(PresentationCache, SetDataAndInitCacheFillNodesOfAHandlerThatDoesNotRun) {
    Ref<IOleCache2> cache;
    ASSERT_EQ(OleCreateDefaultHandler(CLSID_TestOleServer, nullptr, IID_IOleCache2, cache.outVoid()), S_OK);
    FORMATETC content{CF_METAFILEPICT, nullptr, DVASPECT_CONTENT, -1, TYMED_MFPICT};
    FORMATETC icon{CF_METAFILEPICT, nullptr, DVASPECT_ICON, -1, TYMED_MFPICT};
    DWORD first = 0, second = 0;
    ASSERT_EQ(cache->Cache(&content, 0, &first), S_OK);
    ASSERT_EQ(cache->Cache(&icon, 0, &second), S_OK);
    EXPECT_NE(first, second) << "one node per aspect";
    // With no data object passed, the update would have to take its data from the running object,
    // and there is none.
    EXPECT_EQ(cache->UpdateCache(nullptr, UPDFCACHE_ALL, nullptr), OLE_E_NOTRUNNING);
    ScriptedDataObject data;
    data.offerPicture(0x00FF00);
    STGMEDIUM medium{};
    ASSERT_EQ(data.GetData(&content, &medium), S_OK);
    // TRUE hands the medium to the cache, so the test must not release it afterwards; the
    // TYMED_NULL checked next shows that it no longer holds anything.
    EXPECT_EQ(cache->SetData(&content, &medium, TRUE), S_OK);
    EXPECT_EQ(medium.tymed, DWORD(TYMED_NULL)) << "released as asked";
    EXPECT_EQ(drawnColour(cache.get()), 0x00FF00);
    // The content offer is withdrawn first, so InitCache finds a picture for the icon node only.
    data.offers.clear();
    data.offerPicture(0xFF00FF, DVASPECT_ICON);
    EXPECT_EQ(cache->InitCache(&data), S_OK) << "the icon node fills; the content node keeps its picture";
    Ref<IViewObject2> view;
    ASSERT_EQ(cache->QueryInterface(IID_IViewObject2, view.outVoid()), S_OK);
    SIZEL size{};
    EXPECT_EQ(view->GetExtent(DVASPECT_ICON, -1, nullptr, &size), S_OK);
    EXPECT_EQ(size.cx, 2000);
    FORMATETC text{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    ASSERT_EQ(data.GetData(&icon, &medium), S_OK);
    // FALSE leaves the medium with the caller whether or not the call succeeds, hence the
    // ReleaseStgMedium that follows.
    EXPECT_EQ(cache->SetData(&text, &medium, FALSE), DV_E_FORMATETC) << "no node for the format";
    ReleaseStgMedium(&medium);
    // What the handler saves comes back with each node's aspect.
    Ref<IPersistStorage> persist;
    ASSERT_EQ(cache->QueryInterface(IID_IPersistStorage, persist.outVoid()), S_OK);
    // FALSE says that the storage is not the one the object was loaded from, so everything has to
    // be written to it.
    ASSERT_EQ(OleSave(persist.get(), storage.get(), FALSE), S_OK);
    Ref<IOleCache2> loaded;
    ASSERT_EQ(OleLoad(storage.get(), IID_IOleCache2, nullptr, loaded.outVoid()), S_OK);
    Ref<IEnumSTATDATA> entries;
    ASSERT_EQ(loaded->EnumCache(entries.out()), S_OK);
    // There is room for one entry more than expected, so a surplus node would show as a count of 3
    // instead of going unnoticed.
    STATDATA got[3]{};
    ULONG fetched = 0;
    entries->Next(3, got, &fetched);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(got[0].formatetc.dwAspect, DWORD(DVASPECT_CONTENT));
    EXPECT_EQ(got[1].formatetc.dwAspect, DWORD(DVASPECT_ICON));
    EXPECT_EQ(drawnColour(loaded.get()), 0x00FF00);
}

// Uses nodes that differ in nothing but the target device, and looks at which of them a call
// reaches. The FORMATETCs borrow their ptd from the vectors, so each vector has to live as long as
// the calls that use it.
TEST_F(PresentationCache, NodesAreKeptPerTargetDevice) {
    Ref<IOleCache2> cache;
    ASSERT_EQ(OleCreateDefaultHandler(CLSID_TestOleServer, nullptr, IID_IOleCache2, cache.outVoid()), S_OK);
    std::vector<BYTE> printer = deviceNamed("printer");
    FORMATETC screen{CF_METAFILEPICT, nullptr, DVASPECT_CONTENT, -1, TYMED_MFPICT};
    FORMATETC onPrinter = screen;
    onPrinter.ptd = reinterpret_cast<DVTARGETDEVICE*>(printer.data());
    DWORD a = 0, b = 0, again = 0;
    ASSERT_EQ(cache->Cache(&screen, 0, &a), S_OK);
    ASSERT_EQ(cache->Cache(&onPrinter, 0, &b), S_OK);
    EXPECT_NE(a, b);
    // Equal bytes at another address: a comparison of pointers would make a third node here, while
    // the cache answers with the id it gave before.
    std::vector<BYTE> samePrinter = deviceNamed("printer");
    FORMATETC alsoPrinter = screen;
    alsoPrinter.ptd = reinterpret_cast<DVTARGETDEVICE*>(samePrinter.data());
    EXPECT_EQ(cache->Cache(&alsoPrinter, 0, &again), CACHE_S_SAMECACHE) << "devices compare by their bytes";
    EXPECT_EQ(again, b);
    ScriptedDataObject data;
    data.offerPicture(0x0000FF);
    STGMEDIUM medium{};
    ASSERT_EQ(data.GetData(&screen, &medium), S_OK);
    // The picture was fetched with the screen format but is stored under the printer's; the
    // FORMATETC passed to SetData picks the node. The extent is therefore asked with the printer's
    // ptd.
    EXPECT_EQ(cache->SetData(&onPrinter, &medium, TRUE), S_OK);
    Ref<IViewObject2> view;
    ASSERT_EQ(cache->QueryInterface(IID_IViewObject2, view.outVoid()), S_OK);
    SIZEL size{};
    EXPECT_EQ(view->GetExtent(DVASPECT_CONTENT, -1, onPrinter.ptd, &size), S_OK);
    std::vector<BYTE> damaged = deviceNamed("x");
    // The whole block is 12 + 2 = 14 bytes, so a name offset of 0x7000 points far outside it and
    // the cache has to refuse the device.
    reinterpret_cast<DVTARGETDEVICE*>(damaged.data())->tdDriverNameOffset = 0x7000;
    FORMATETC bad = screen;
    bad.ptd = reinterpret_cast<DVTARGETDEVICE*>(damaged.data());
    EXPECT_EQ(cache->Cache(&bad, 0, &again), DV_E_DVTARGETDEVICE);
    EXPECT_EQ(cache->Uncache(a), S_OK);
    EXPECT_EQ(cache->Uncache(b), S_OK);
}

}  // namespace
