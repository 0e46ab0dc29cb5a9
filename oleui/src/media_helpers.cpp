// Data fetched as a private copy, objects rendered into a stream, a storage or a metafile
// picture, and an icon picture put into an object's cache.
#include <cstring>
#include <vector>
#include "oleui/ole_std.h"
#include "oleui/storage_and_monikers.h"
#include "platform/ole_embedding.h"

namespace {

DWORD mediumForFormat(CLIPFORMAT format) {
    if (format == CF_METAFILEPICT) return TYMED_MFPICT;
    if (format == CF_BITMAP) return TYMED_GDI;
    return TYMED_HGLOBAL;
}

constexpr UINT kSharedBlock = GMEM_SHARE | GMEM_MOVEABLE | GMEM_ZEROINIT;

// Returns a new block that the caller owns, or null when the source cannot be locked. The source
// is unlocked on the way out but never freed.
HGLOBAL copyGlobal(HGLOBAL source) {
    SIZE_T size = GlobalSize(source);
    const void* from = GlobalLock(source);
    if (!from) return nullptr;
    HGLOBAL copy = GlobalAlloc(kSharedBlock, size);
    if (void* to = copy ? GlobalLock(copy) : nullptr) {
        std::memcpy(to, from, size);
        GlobalUnlock(copy);
    }
    GlobalUnlock(source);
    return copy;
}

// A metafile picture owns its metafile: the copy gets a metafile of its own.
HGLOBAL copyMetafilePicture(HGLOBAL source) {
    // A block smaller than the structure is refused before it is read, since the structure copy
    // below would run past its end.
    if (GlobalSize(source) < sizeof(METAFILEPICT)) return nullptr;
    auto* picture = static_cast<const METAFILEPICT*>(GlobalLock(source));
    if (!picture) return nullptr;
    METAFILEPICT copy = *picture;
    GlobalUnlock(source);
    // A null file name makes the copy a memory metafile. From here on this function owns it, so
    // the failure path at the end must delete it as well as the block.
    copy.hMF = CopyMetaFileA(copy.hMF, nullptr);
    if (!copy.hMF) return nullptr;
    HGLOBAL block = GlobalAlloc(kSharedBlock, sizeof copy);
    if (void* to = block ? GlobalLock(block) : nullptr) {
        std::memcpy(to, &copy, sizeof copy);
        GlobalUnlock(block);
        return block;
    }
    if (block) GlobalFree(block);
    DeleteMetaFile(copy.hMF);
    return nullptr;
}

HBITMAP copyBitmap(HBITMAP source) {
    BITMAP info{};
    if (GetObjectA(source, sizeof info, &info) != sizeof info) return nullptr;
    // The buffer takes whole rows as the bitmap stores them, padding included: a 10 by 10
    // monochrome bitmap has 2-byte rows, so 20 bytes. Reading fewer than that counts as failure.
    std::vector<BYTE> bits(size_t(info.bmWidthBytes) * size_t(info.bmHeight));
    if (GetBitmapBits(source, LONG(bits.size()), bits.data()) != LONG(bits.size())) return nullptr;
    return CreateBitmap(info.bmWidth, info.bmHeight, info.bmPlanes, info.bmBitsPixel, bits.data());
}

// Whether the handle the medium holds is what its type says.
bool isReadableMedium(const STGMEDIUM& medium) {
    // The handles share one union, so this null test covers a bitmap or metafile picture as well
    // as global memory.
    if (!medium.hGlobal) return false;
    switch (medium.tymed) {
        case TYMED_GDI:
            return GetObjectType(medium.hBitmap) == OBJ_BITMAP;
        case TYMED_MFPICT:
            if (GlobalSize(medium.hMetaFilePict) < sizeof(METAFILEPICT)) return false;
            [[fallthrough]];
        default:
            if (!GlobalLock(medium.hGlobal)) return false;
            GlobalUnlock(medium.hGlobal);
            return true;
    }
}

// Fills an empty medium with a new one of `tymed` when the request allows it; a filled medium
// must already be of that type.
template <class Make>
HRESULT prepareMedium(const FORMATETC* format, STGMEDIUM* medium, DWORD tymed, bool* made, Make make) {
    *made = false;
    if (!format || !medium) return E_INVALIDARG;
    if (medium->tymed == TYMED_NULL) {
        // The request's tymed is a set of bits, so a caller may allow several kinds as long as
        // this one is among them.
        if (!(format->tymed & tymed)) return DV_E_FORMATETC;
        if (!make(medium)) return E_OUTOFMEMORY;
        medium->tymed = tymed;
        // With no release object, ReleaseStgMedium frees the stream or storage itself.
        medium->pUnkForRelease = nullptr;
        *made = true;
        return S_OK;
    }
    return medium->tymed == tymed ? S_OK : DV_E_FORMATETC;
}

// A medium this call made is taken back when the rendering fails.
void dropMadeMedium(STGMEDIUM* medium) {
    ReleaseStgMedium(medium);
    // Marking the medium empty lets the caller pass it in again and keeps it from releasing the
    // same pointer twice.
    medium->tymed = TYMED_NULL;
    medium->pstm = nullptr;
}

}  // namespace

// The returned handle is the same one left in the medium, so the caller must free it once, through
// either of them. Null comes back for a failed request, an unreadable handle or a copy that could
// not be made.
extern "C" HGLOBAL OleStdGetData(IDataObject* data, CLIPFORMAT format, DVTARGETDEVICE* device, DWORD aspect,
                                 STGMEDIUM* medium) {
    if (!data || !medium) return nullptr;
    FORMATETC request{format, device, aspect, -1, mediumForFormat(format)};
    *medium = STGMEDIUM{};
    if (FAILED(data->GetData(&request, medium))) return nullptr;
    if (!isReadableMedium(*medium)) {
        ReleaseStgMedium(medium);
        *medium = STGMEDIUM{};
        return nullptr;
    }
    // No release object means the receiver already owns the data, so it is handed on without
    // copying.
    if (!medium->pUnkForRelease) return medium->hGlobal;

    // The owner frees its data with the medium: keep a copy of our own, by the medium's kind.
    HANDLE copy = nullptr;
    switch (medium->tymed) {
        case TYMED_GDI:
            copy = copyBitmap(medium->hBitmap);
            break;
        case TYMED_MFPICT:
            copy = copyMetafilePicture(medium->hMetaFilePict);
            break;
        case TYMED_HGLOBAL:
            copy = copyGlobal(medium->hGlobal);
            break;
        default:
            break;
    }
    // The type is saved because the medium is cleared below. The copy has to be made before the
    // release, which may free the source.
    DWORD tymed = medium->tymed;
    ReleaseStgMedium(medium);
    *medium = STGMEDIUM{};
    if (!copy) return nullptr;
    medium->tymed = tymed;
    medium->hGlobal = copy;
    return copy;
}

extern "C" HRESULT OleStdGetObjectAsStream(IPersistStream* object, REFCLSID clsid, FORMATETC* format,
                                           STGMEDIUM* medium) {
    if (!object) return E_INVALIDARG;
    bool made = false;
    HRESULT hr = prepareMedium(format, medium, TYMED_ISTREAM, &made,
                               [](STGMEDIUM* m) { return SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &m->pstm)); });
    if (FAILED(hr)) return hr;
    hr = OleSaveToStream(object, medium->pstm);
    // The class id is written even after a failed save, but the save's error is the one reported.
    HRESULT classWritten = WriteClassStm(medium->pstm, clsid);
    if (SUCCEEDED(hr)) hr = classWritten;
    // A stream the caller supplied is left in its hands on failure, possibly partly written.
    if (FAILED(hr) && made) dropMadeMedium(medium);
    return hr;
}

extern "C" HGLOBAL OleStdGetObjectAsMetafile(IUnknown* object, DWORD aspect, const SIZEL* extent,
                                             DVTARGETDEVICE* device) {
    if (!object) return nullptr;
    IViewObject2* view = nullptr;
    if (FAILED(object->QueryInterface(IID_IViewObject2, reinterpret_cast<void**>(&view))) || !view) return nullptr;
    SIZEL size{0, 0};
    // A given extent wins over the object's own. If the object cannot tell its extent either, the
    // picture is recorded as 0 by 0.
    if (extent) {
        size = *extent;
    } else if (FAILED(view->GetExtent(aspect, -1, device, &size))) {
        size = {0, 0};
    }
    HGLOBAL block = nullptr;
    if (HDC recorder = CreateMetaFileA(nullptr)) {
        SetWindowOrgEx(recorder, 0, 0, nullptr);
        // The window extent and the drawing bounds use the same numbers, so the object fills the
        // whole picture. An extent of 2540 by 1270 HIMETRIC units gives bounds 0, 0, 2540, 1270:
        // one inch by half an inch.
        SetWindowExtEx(recorder, size.cx, size.cy, nullptr);
        RECTL bounds{0, 0, size.cx, size.cy};
        view->Draw(aspect, -1, nullptr, device, nullptr, recorder, &bounds, nullptr, nullptr, 0);
        // Closing also ends the recording context, so there is no context left to delete.
        HMETAFILE metafile = CloseMetaFile(recorder);
        block = metafile ? GlobalAlloc(kSharedBlock, sizeof(METAFILEPICT)) : nullptr;
        if (auto* picture = block ? static_cast<METAFILEPICT*>(GlobalLock(block)) : nullptr) {
            *picture = METAFILEPICT{MM_ANISOTROPIC, size.cx, size.cy, metafile};
            GlobalUnlock(block);
        } else {
            // The metafile is not yet owned by a picture here, so block and metafile are freed
            // separately.
            if (block) GlobalFree(block);
            block = nullptr;
            if (metafile) DeleteMetaFile(metafile);
        }
    }
    view->Release();
    return block;
}

// An icon is optional: a missing argument or an object without a cache counts as success, and only
// the cache's own refusal is reported.
extern "C" HRESULT OleStdSetIconInCache(IUnknown* object, HGLOBAL iconMetafile) {
    if (!object || !iconMetafile) return S_OK;
    IOleCache* cache = nullptr;
    if (FAILED(object->QueryInterface(IID_IOleCache, reinterpret_cast<void**>(&cache))) || !cache) return S_OK;
    FORMATETC format{CF_METAFILEPICT, nullptr, DVASPECT_ICON, -1, TYMED_MFPICT};
    STGMEDIUM medium{};
    medium.tymed = TYMED_MFPICT;
    medium.hMetaFilePict = iconMetafile;
    // FALSE leaves the metafile with the caller, who must still free it whether or not the call
    // succeeds.
    HRESULT hr = cache->SetData(&format, &medium, FALSE);
    cache->Release();
    return hr;
}

extern "C" HRESULT OleStdGetObjectAsStorage(IPersistStorage* object, FORMATETC* format, STGMEDIUM* medium,
                                            BOOL /*useMemory*/) {
    if (!object) return E_INVALIDARG;
    bool made = false;
    // The temporary storage is always in memory.
    HRESULT hr = prepareMedium(format, medium, TYMED_ISTORAGE, &made, [](STGMEDIUM* m) {
        m->pstg = OleStdCreateTempStorage(TRUE, STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE | STGM_READWRITE);
        return m->pstg != nullptr;
    });
    if (FAILED(hr)) return hr;
    // FALSE tells the object that this is not the storage it was loaded from, so it must write
    // itself out in full.
    hr = OleSave(object, medium->pstg, FALSE);
    // The object leaves its no-scribble state whether or not the save went through.
    HRESULT completed = object->SaveCompleted(nullptr);
    if (SUCCEEDED(hr)) hr = completed;
    if (FAILED(hr) && made) dropMadeMedium(medium);
    return hr;
}
