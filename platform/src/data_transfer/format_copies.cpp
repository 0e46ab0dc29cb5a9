// Deep copies of target devices, formats and media, and the matching of formats.
#include <cstring>
#include "data_transfer_internal.h"
#include "platform/gdi.h"
#include "platform/global_memory.h"
#include "platform/task_memory.h"

namespace vkdata {

namespace {

// Duplicates formats and media so that the copy shares no memory or handle with its source, and
// decides whether an offered format fits a request. Target devices are checked by deviceIntact
// before their bytes are copied. copyMedium picks a helper by medium type; streams and storages
// are first written into a global block, then a new stream or storage is opened over that block
// and owns it.
constexpr DWORD deviceHead = offsetof(DVTARGETDEVICE, tdData);
// Offsets are WORDs and reach at most 0xFFFF, so a device of this size already covers every
// possible offset.
constexpr DWORD largestDevice = 0x10000;

// An offset of 0 means the part is absent. For a tdSize of 40, offsets from deviceHead to 39 pass,
// while 40 or one inside the head fails.
bool deviceIntact(const DVTARGETDEVICE* device) {
    if (device->tdSize < deviceHead || device->tdSize > largestDevice) return false;
    for (WORD offset :
         {device->tdDriverNameOffset, device->tdDeviceNameOffset, device->tdPortNameOffset, device->tdExtDevmodeOffset})
        if (offset != 0 && (offset < deviceHead || offset >= device->tdSize)) return false;
    return true;
}

HGLOBAL copyBlock(const void* bytes, SIZE_T size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return nullptr;
    // A block of size 0 has no bytes to lock or fill, yet its handle is still a valid result.
    if (size) {
        void* to = GlobalLock(block);
        std::memcpy(to, bytes, size);
        GlobalUnlock(block);
    }
    return block;
}

HGLOBAL copyGlobal(HGLOBAL from) {
    SIZE_T size = GlobalSize(from);
    const void* bytes = GlobalLock(from);
    if (!bytes) return nullptr;
    HGLOBAL copy = copyBlock(bytes, size);
    GlobalUnlock(from);
    return copy;
}

HGLOBAL copyPicture(HGLOBAL from) {
    if (GlobalSize(from) < sizeof(METAFILEPICT)) return nullptr;
    auto* picture = static_cast<METAFILEPICT*>(GlobalLock(from));
    if (!picture) return nullptr;
    METAFILEPICT copy = *picture;
    GlobalUnlock(from);
    // The picture holds a metafile handle, so a plain byte copy would leave two owners of one
    // metafile; the copy gets its own.
    copy.hMF = CopyMetaFileA(copy.hMF, nullptr);
    if (!copy.hMF) return nullptr;
    HGLOBAL block = copyBlock(&copy, sizeof copy);
    // Until the block exists nothing else refers to the new metafile, so it has to be deleted
    // here.
    if (!block) DeleteMetaFile(copy.hMF);
    return block;
}

HBITMAP copyBitmap(HBITMAP from) {
    BITMAP info{};
    if (GetObjectA(from, sizeof info, &info) != sizeof info) return nullptr;
    // Rows times planes: a bmWidthBytes of 30, a height of 4 and one plane make 120 bytes.
    std::vector<uint8_t> bits(size_t(info.bmWidthBytes) * info.bmHeight * info.bmPlanes);
    if (GetBitmapBits(from, LONG(bits.size()), bits.data()) <= 0 && !bits.empty()) return nullptr;
    return CreateBitmap(info.bmWidth, info.bmHeight, info.bmPlanes, info.bmBitsPixel, bits.data());
}

// The bytes of a stream from its start, into a new global block.
HGLOBAL streamToGlobal(IStream* stream) {
    STATSTG stat{};
    // The size is limited to 1 GiB before anything is allocated.
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > 0x40000000) return nullptr;
    IStream* copy = nullptr;
    // FALSE keeps the block alive when the temporary stream is released; from then on it belongs
    // to this function.
    if (FAILED(CreateStreamOnHGlobal(nullptr, FALSE, &copy))) return nullptr;
    LARGE_INTEGER start{};
    ULARGE_INTEGER saved{};
    // A move of 0 from the current place only reads the position, so that it can be restored after
    // the copy, whether or not that succeeded.
    stream->Seek(start, STREAM_SEEK_CUR, &saved);
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    HRESULT hr = stream->CopyTo(copy, stat.cbSize, nullptr, nullptr);
    LARGE_INTEGER back{};
    back.QuadPart = LONGLONG(saved.QuadPart);
    stream->Seek(back, STREAM_SEEK_SET, nullptr);
    HGLOBAL block = nullptr;
    if (SUCCEEDED(hr)) GetHGlobalFromStream(copy, &block);
    copy->Release();
    if (FAILED(hr) && block) GlobalFree(block);
    return SUCCEEDED(hr) ? block : nullptr;
}

// A storage copied into a compound file in a new global block.
HRESULT storageToGlobal(IStorage* storage, HGLOBAL& out) {
    ILockBytes* bytes = nullptr;
    HRESULT hr = CreateILockBytesOnHGlobal(nullptr, FALSE, &bytes);
    if (FAILED(hr)) return hr;
    IStorage* copy = nullptr;
    hr = StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &copy);
    if (SUCCEEDED(hr)) {
        hr = storage->CopyTo(0, nullptr, nullptr, copy);
        // The copy is committed and released before the block is taken from the lock bytes, so the
        // block holds the finished file.
        if (SUCCEEDED(hr)) hr = copy->Commit(STGC_DEFAULT);
        copy->Release();
    }
    HGLOBAL block = nullptr;
    GetHGlobalFromILockBytes(bytes, &block);
    bytes->Release();
    if (FAILED(hr)) {
        // Releasing the lock bytes did not free the block, as they were created with FALSE.
        if (block) GlobalFree(block);
        return hr;
    }
    out = block;
    return S_OK;
}

}  // namespace

DVTARGETDEVICE* copyTargetDevice(const DVTARGETDEVICE* device) {
    if (!device || !deviceIntact(device)) return nullptr;
    auto* copy = static_cast<DVTARGETDEVICE*>(CoTaskMemAlloc(device->tdSize));
    if (copy) std::memcpy(copy, device, device->tdSize);
    return copy;
}

bool sameTargetDevice(const DVTARGETDEVICE* a, const DVTARGETDEVICE* b) {
    if (!a || !b) return a == b;
    // Sizes are compared first, so memcmp stays inside both devices. Neither tdSize is checked
    // here; both devices must already be intact.
    return a->tdSize == b->tdSize && std::memcmp(a, b, a->tdSize) == 0;
}

HRESULT copyFormat(FORMATETC& to, const FORMATETC& from) {
    to = from;
    // Cleared at once so that no failure leaves the source's pointer in the copy, where
    // clearFormat would free it. The two must be different objects, and a device already held by
    // the target is not freed.
    to.ptd = nullptr;
    if (!from.ptd) return S_OK;
    // Checked here although copyTargetDevice checks again: its null result can then only mean that
    // memory ran out.
    if (!deviceIntact(from.ptd)) return DV_E_DVTARGETDEVICE;
    to.ptd = copyTargetDevice(from.ptd);
    return to.ptd ? S_OK : E_OUTOFMEMORY;
}

void clearFormat(FORMATETC& format) {
    CoTaskMemFree(format.ptd);
    // Clearing the pointer makes a second call harmless.
    format.ptd = nullptr;
}

bool wellFormed(const FORMATETC* format) {
    return format && format->cfFormat != 0 && format->dwAspect != 0 && format->tymed != 0 &&
           (!format->ptd || deviceIntact(format->ptd));
}

// Aspects and media are bit sets that need one common bit: offered media 1|4 answer a request for
// 4 but not for 2. An index of -1 on either side matches any index.
bool answers(const FORMATETC& offered, const FORMATETC& asked) {
    return offered.cfFormat == asked.cfFormat && (offered.dwAspect & asked.dwAspect) != 0 &&
           (offered.lindex == asked.lindex || asked.lindex == -1 || offered.lindex == -1) &&
           (offered.tymed & asked.tymed) != 0 && sameTargetDevice(offered.ptd, asked.ptd);
}

HRESULT copyMedium(const STGMEDIUM& from, STGMEDIUM& to) {
    // What the target held before is overwritten, not released. Its tymed is set only at the end,
    // so a failed copy leaves it as TYMED_NULL.
    to = STGMEDIUM{};
    switch (from.tymed) {
        case TYMED_NULL:
            return S_OK;
        case TYMED_HGLOBAL:
            to.hGlobal = copyGlobal(from.hGlobal);
            break;
        case TYMED_MFPICT:
            to.hMetaFilePict = copyPicture(from.hMetaFilePict);
            break;
        case TYMED_GDI:
            to.hBitmap = copyBitmap(from.hBitmap);
            break;
        case TYMED_ISTREAM: {
            if (!from.pstm) return DV_E_STGMEDIUM;
            HGLOBAL block = streamToGlobal(from.pstm);
            if (!block) return E_OUTOFMEMORY;
            // TRUE hands the block to the stream, which frees it on its last release; if the call
            // fails, it must be freed here.
            HRESULT hr = CreateStreamOnHGlobal(block, TRUE, &to.pstm);
            if (FAILED(hr)) {
                GlobalFree(block);
                return hr;
            }
            break;
        }
        case TYMED_ISTORAGE: {
            if (!from.pstg) return DV_E_STGMEDIUM;
            HGLOBAL block = nullptr;
            HRESULT hr = storageToGlobal(from.pstg, block);
            if (FAILED(hr)) return hr;
            ILockBytes* bytes = nullptr;
            hr = CreateILockBytesOnHGlobal(block, TRUE, &bytes);
            if (FAILED(hr)) {
                GlobalFree(block);
                return hr;
            }
            hr =
                StgOpenStorageOnILockBytes(bytes, nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &to.pstg);
            // The opened storage keeps its own reference to the lock bytes. If opening failed,
            // this release is the last and frees the block too, so no GlobalFree follows.
            bytes->Release();
            if (FAILED(hr)) return hr;
            break;
        }
        default:
            return DV_E_TYMED;
    }
    // The handles and interface pointers share one union, so this one test covers every medium
    // type above.
    if (!to.hGlobal) return E_OUTOFMEMORY;
    to.tymed = from.tymed;
    return S_OK;
}

HRESULT copyMediumToGlobal(const STGMEDIUM& from, DWORD offered, STGMEDIUM& to) {
    to = STGMEDIUM{};
    // A stream becomes a plain global block only if the offer includes TYMED_HGLOBAL. A null
    // stream falls through to copyMedium, which answers DV_E_STGMEDIUM.
    if (from.tymed == TYMED_ISTREAM && (offered & TYMED_HGLOBAL) && from.pstm) {
        to.hGlobal = streamToGlobal(from.pstm);
        if (!to.hGlobal) return E_OUTOFMEMORY;
        to.tymed = TYMED_HGLOBAL;
        return S_OK;
    }
    return copyMedium(from, to);
}

}  // namespace vkdata
