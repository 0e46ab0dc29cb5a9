// Fuzz target: other programs' data as the UI library's helpers read it. The first byte picks the
// reader: a target device for the device contexts and copies, print settings for a new target
// device, "OwnerLink" or "FileName" data for an object descriptor, or a server command line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "oleui/ole_std.h"
#include "oleui/storage_and_monikers.h"
#include "oleui/units_and_classes.h"

namespace {

HGLOBAL globalOf(const uint8_t* data, size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (block && size) {
        std::memcpy(GlobalLock(block), data, size);
        GlobalUnlock(block);
    }
    return block;
}

// Answers the request numbered `answering` (counting from 0) with the bytes, refuses the others.
struct BytesData final : IDataObject {
    BytesData(const uint8_t* data, size_t size, int answering) : data(data), size(size), answering(answering) {}
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetData(FORMATETC*, STGMEDIUM* medium) override {
        if (requests++ != answering) return DV_E_FORMATETC;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = globalOf(data, size);
        medium->pUnkForRelease = nullptr;
        return medium->hGlobal ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    const uint8_t* data;
    size_t size;
    int answering, requests = 0;
};

void readTargetDevice(const uint8_t* data, size_t size) {
    // A block of exactly the input's size, so a read past it is caught.
    auto* device = static_cast<DVTARGETDEVICE*>(std::malloc(size ? size : 1));
    std::memcpy(device, data, size);
    if (size >= sizeof(DWORD)) {
        // The size word may claim more than there is only as far as the block goes.
        DWORD claimed = std::min<DWORD>(device->tdSize, DWORD(size));
        std::memcpy(device, &claimed, sizeof claimed);
    }
    if (HDC ic = OleStdCreateICForTarget(size >= 12 ? device : nullptr)) DeleteDC(ic);
    OleStdDeleteTargetDevice(OleStdCopyTargetDevice(size >= 12 ? device : nullptr));
    std::free(device);
}

void readPrintSettings(const uint8_t* data, size_t size) {
    size_t split = size ? data[0] % (size + 1) : 0;
    PRINTDLGA print{};
    print.hDevNames = globalOf(data, split);
    print.hDevMode = globalOf(data + split, size - split);
    OleStdDeleteTargetDevice(OleStdCreateTargetDevice(&print));
    GlobalFree(print.hDevNames);
    GlobalFree(print.hDevMode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t kind = data[0] % 5;
    ++data, --size;
    switch (kind) {
        case 0:
            readTargetDevice(data, size);
            break;
        case 1:
            readPrintSettings(data, size);
            break;
        case 2:
        case 3: {
            // The second request is "OwnerLink", the third "FileName".
            BytesData offered(data, size, kind - 1);
            STGMEDIUM medium{};
            CLIPFORMAT format = 0;
            if (HGLOBAL descriptor = OleStdFetchObjectDescriptor(&offered, &medium, &format)) GlobalFree(descriptor);
            ReleaseStgMedium(&medium);
            break;
        }
        default: {
            std::string line(reinterpret_cast<const char*>(data), size);
            BOOL embedding = FALSE;
            char file[260];
            ParseCommandLine(line.c_str(), &embedding, file, sizeof file);
            break;
        }
    }
    return 0;
}
