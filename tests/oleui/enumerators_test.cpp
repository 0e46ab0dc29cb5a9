// The format and advise-entry enumerators, and the library lock they hold while they live.
#include <cstring>
#include <vector>
#include <gtest/gtest.h>
#include "oleui/ole_std.h"
#include "platform/modules.h"
#include "platform/task_memory.h"
#include "leak_check.h"

namespace {

// These tests drive the FORMATETC and STATDATA enumerators through their COM methods and watch the
// library lock beside them. DllCanUnloadNow answers S_FALSE while an enumerator lives and S_OK
// once the last one is released, so it doubles as a check on lifetimes. Elements fetched with Next
// are deep copies that belong to the test, which frees their devices and releases their sinks
// itself. The failure switches taskMemoryFailAfter and comFailGetMalloc act on shared state, so a
// test that turns one on turns it off again before it goes on to ordinary calls.
class OleStdEnumerators : public LeakCheckTest {};

// Release never deletes, so the sink can sit on the stack and its count can still be read after
// the enumerators holding it have gone. The count starts at 1 for the test's own reference.
struct CountingSink final : IAdviseSink {
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    void OnDataChange(FORMATETC*, STGMEDIUM*) override {}
    void OnViewChange(DWORD, LONG) override {}
    void OnRename(IMoniker*) override {}
    void OnSave() override {}
    void OnClose() override {}
    ULONG refs = 1;
};

struct DeviceBytes {
    // The first four bytes form the little-endian size word, 16; the other twelve keep the fill,
    // so devices made with different fills compare as different.
    explicit DeviceBytes(BYTE fill) : bytes(16, fill) { bytes[0] = 16, bytes[1] = bytes[2] = bytes[3] = 0; }
    // The pointer leads into the vector's storage and is valid only while this object lives.
    DVTARGETDEVICE* get() { return reinterpret_cast<DVTARGETDEVICE*>(bytes.data()); }
    std::vector<BYTE> bytes;
};

// Only the first element carries a device, and each has its own cfFormat, so a fetched element
// tells the position it came from.
std::vector<FORMATETC> threeFormats(DVTARGETDEVICE* device) {
    return {{CF_TEXT, device, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
            {CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI},
            {CF_METAFILEPICT, nullptr, DVASPECT_ICON, -1, TYMED_MFPICT}};
}

TEST_F(OleStdEnumerators, NextCopiesDeeplyAndReportsWhatItFetched) {
    DeviceBytes device(7);
    std::vector<FORMATETC> formats = threeFormats(device.get());
    IEnumFORMATETC* e = OleStdEnumFormatEtc_Create(3, formats.data());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);

    FORMATETC out[4] = {};
    ULONG fetched = 99;
    // Asking for nothing succeeds, and the count is still written: 99 becomes 0.
    EXPECT_EQ(e->Next(0, out, &fetched), S_OK);
    EXPECT_EQ(fetched, 0u);
    // The refused call must not move the position, since the next fetch still expects the first
    // element.
    EXPECT_EQ(e->Next(3, nullptr, &fetched), E_INVALIDARG);

    // The count pointer may be null when one element is asked for.
    EXPECT_EQ(e->Next(1, out, nullptr), S_OK);
    EXPECT_EQ(out[0].cfFormat, CF_TEXT);
    ASSERT_NE(out[0].ptd, nullptr);
    // A different pointer with equal bytes shows that the device was copied and not shared.
    EXPECT_NE(out[0].ptd, device.get());
    EXPECT_TRUE(OleStdCompareTargetDevice(out[0].ptd, device.get()));
    OleStdDeleteTargetDevice(out[0].ptd);

    // The position is 1 of 3, so a request for four yields the two that are left and S_FALSE.
    // Neither carries a device, so there is nothing to free.
    EXPECT_EQ(e->Next(4, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(out[0].cfFormat, CF_BITMAP);
    EXPECT_EQ(out[1].cfFormat, CF_METAFILEPICT);
    EXPECT_EQ(e->Next(1, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    // After Reset the first element is copied anew, with a second device copy that needs its own
    // delete.
    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Next(1, out, &fetched), S_OK);
    EXPECT_EQ(out[0].cfFormat, CF_TEXT);
    OleStdDeleteTargetDevice(out[0].ptd);
    EXPECT_EQ(e->Release(), 0u);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(OleStdEnumerators, SkipStopsAtTheEnd) {
    std::vector<FORMATETC> formats = threeFormats(nullptr);
    IEnumFORMATETC* e = OleStdEnumFormatEtc_Create(3, formats.data());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Skip(2), S_OK);
    // From position 2 only one element is left, so skipping two reports S_FALSE and stops at the
    // end, where Next then finds nothing.
    EXPECT_EQ(e->Skip(2), S_FALSE);
    FORMATETC out{};
    ULONG fetched = 9;
    EXPECT_EQ(e->Next(1, &out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(e->Reset(), S_OK);
    // Even the largest count just runs to the end; skipping zero from there still succeeds.
    EXPECT_EQ(e->Skip(0xFFFFFFFFu), S_FALSE);
    EXPECT_EQ(e->Skip(0), S_OK);
    e->Release();
}

TEST_F(OleStdEnumerators, CloneStartsWhereTheOriginalStandsAndLivesApart) {
    DeviceBytes device(3);
    std::vector<FORMATETC> formats = threeFormats(device.get());
    IEnumFORMATETC* e = OleStdEnumFormatEtc_Create(3, formats.data());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Clone(nullptr), E_INVALIDARG);
    // The clone takes over this position, so its first fetch is the third element.
    ASSERT_EQ(e->Skip(2), S_OK);
    IEnumFORMATETC* clone = nullptr;
    ASSERT_EQ(e->Clone(&clone), S_OK);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, e);

    FORMATETC out{};
    EXPECT_EQ(clone->Next(1, &out, nullptr), S_OK);
    EXPECT_EQ(out.cfFormat, CF_METAFILEPICT);
    // Resetting and releasing the clone must not disturb the original, which still fetches the
    // third element below.
    EXPECT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ(clone->Release(), 0u);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the original still lives

    EXPECT_EQ(e->Next(1, &out, nullptr), S_OK);
    EXPECT_EQ(out.cfFormat, CF_METAFILEPICT);

    taskMemoryFailAfter(1);
    // Loading the variable with a real pointer first proves that a failed Clone sets it to null.
    clone = e;
    EXPECT_EQ(e->Clone(&clone), E_OUTOFMEMORY);
    taskMemoryFailAfter(0);
    EXPECT_EQ(clone, nullptr);
    e->Release();
}

TEST_F(OleStdEnumerators, AnswerOnlyTheirOwnInterfaces) {
    std::vector<FORMATETC> formats = threeFormats(nullptr);
    IEnumFORMATETC* e = OleStdEnumFormatEtc_Create(1, formats.data());
    // With a count of zero, a null array is accepted.
    IEnumSTATDATA* s = OleStdEnumStatData_Create(0, nullptr);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(s, nullptr);
    void* out = e;
    EXPECT_EQ(e->QueryInterface(IID_IEnumSTATDATA, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(s->QueryInterface(IID_IEnumFORMATETC, &out), E_NOINTERFACE);
    ASSERT_EQ(e->QueryInterface(IID_IEnumFORMATETC, &out), S_OK);
    EXPECT_EQ(out, e);
    ASSERT_EQ(s->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, s);
    // For e, creation gives 1, the successful query 2 and this call 3; s stands at 2 after its own
    // query.
    EXPECT_EQ(e->AddRef(), 3u);
    EXPECT_EQ(e->Release(), 2u);
    EXPECT_EQ(e->Release(), 1u);
    EXPECT_EQ(s->Release(), 1u);
    EXPECT_EQ(s->Release(), 0u);
    // One reference to e remains, so the lock holds although s is gone.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(e->Release(), 0u);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(OleStdEnumerators, StatDataElementsHoldTheirSinks) {
    CountingSink sink;
    DeviceBytes device(9);
    STATDATA items[] = {{{CF_TEXT, device.get(), DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, ADVF_PRIMEFIRST, &sink, 11},
                        {{CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI}, 0, nullptr, 12}};
    IEnumSTATDATA* e = OleStdEnumStatData_Create(2, items);
    ASSERT_NE(e, nullptr);
    // The enumerator's own copy of the element adds a reference: 1 becomes 2. The null sink of the
    // second element is passed over.
    EXPECT_EQ(sink.refs, 2u);

    STATDATA out[2] = {};
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(2, out, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(sink.refs, 3u);
    EXPECT_EQ(out[0].pAdvSink, &sink);
    EXPECT_EQ(out[0].advf, DWORD(ADVF_PRIMEFIRST));
    EXPECT_EQ(out[0].dwConnection, 11u);
    EXPECT_TRUE(OleStdCompareTargetDevice(out[0].formatetc.ptd, device.get()));
    EXPECT_EQ(out[1].pAdvSink, nullptr);
    EXPECT_EQ(out[1].dwConnection, 12u);
    // Next added a reference for the caller; giving it back takes the count from 3 to 2.
    out[0].pAdvSink->Release();
    OleStdDeleteTargetDevice(out[0].formatetc.ptd);

    IEnumSTATDATA* clone = nullptr;
    ASSERT_EQ(e->Clone(&clone), S_OK);
    // The clone holds the sink as well, so 2 becomes 3; releasing both enumerators leaves the
    // test's own 1.
    EXPECT_EQ(sink.refs, 3u);
    clone->Release();
    e->Release();
    EXPECT_EQ(sink.refs, 1u);

    STATDATA copy{};
    EXPECT_FALSE(OleStdCopyStatData(&copy, nullptr));
    EXPECT_FALSE(OleStdCopyStatData(nullptr, items));
}

TEST_F(OleStdEnumerators, CreationFailsWholeAndKeepsNothing) {
    std::vector<FORMATETC> formats = threeFormats(nullptr);
    EXPECT_EQ(OleStdEnumFormatEtc_Create(3, nullptr), nullptr);
    // Element indices are 16-bit: more would wrap the copy.
    EXPECT_EQ(OleStdEnumFormatEtc_Create(0x10000, formats.data()), nullptr);
    comFailGetMalloc(true);
    EXPECT_EQ(OleStdEnumFormatEtc_Create(3, formats.data()), nullptr);
    comFailGetMalloc(false);
    // Creation makes two allocations, the record and its element array. When the second fails, the
    // first must be given back.
    for (unsigned failing : {1u, 2u}) {
        taskMemoryFailAfter(failing);
        EXPECT_EQ(OleStdEnumFormatEtc_Create(3, formats.data()), nullptr) << "allocation " << failing;
        taskMemoryFailAfter(0);
    }
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    // 0xFFFF is the largest count accepted. Skipping 0xFFFE leaves one element, so a request for
    // two gets one and the 16-bit index does not wrap round to the start.
    std::vector<FORMATETC> most(0xFFFF, formats[1]);
    IEnumFORMATETC* e = OleStdEnumFormatEtc_Create(0xFFFF, most.data());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Skip(0xFFFE), S_OK);
    FORMATETC out[2] = {};
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(2, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    e->Release();
}

TEST_F(OleStdEnumerators, DestroyedWithoutAnAllocatorStillUnlocks) {
    std::vector<FORMATETC> formats = threeFormats(nullptr);
    IEnumFORMATETC* e = OleStdEnumFormatEtc_Create(1, formats.data());
    ASSERT_NE(e, nullptr);
    long blocks = taskMemoryLiveBlocks();
    comFailGetMalloc(true);
    EXPECT_EQ(e->Release(), 0u);
    comFailGetMalloc(false);
    EXPECT_EQ(taskMemoryLiveBlocks(), blocks);  // nothing could be freed
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    // The record was left as it was; free it so the counters balance.
    void* record = e;
    // The record's memory is still readable because the release could free nothing. The array
    // pointer is read at byte 16, so this line depends on the record's layout.
    void* array = *reinterpret_cast<void**>(static_cast<BYTE*>(record) + 16);
    OleStdFreeBlock(array);
    OleStdFreeBlock(record);
}

TEST_F(OleStdEnumerators, DialogsLibraryLockCountsOnlySuccessfulLoads) {
    ASSERT_EQ(DllCanUnloadNow(), S_OK);
    EXPECT_EQ(OleUILockDialogsLibrary(1), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(OleUICanUnloadNow(), S_FALSE);
    EXPECT_EQ(OleUILockDialogsLibrary(0), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    hideProjectModule("OMXDLGS.DLL", true);
    // The failed load leaves the count as it was, so no unlock is due.
    EXPECT_EQ(OleUILockDialogsLibrary(1), CO_E_DLLNOTFOUND);
    hideProjectModule("OMXDLGS.DLL", false);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    // An unlock without a lock still lowers the count; a later lock brings it back.
    EXPECT_EQ(OleUILockDialogsLibrary(2), S_OK);
    // The argument 2 unlocks just as 0 does. The count is now -1, and any value but zero keeps the
    // library loaded.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(OleUILockDialogsLibrary(1), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
