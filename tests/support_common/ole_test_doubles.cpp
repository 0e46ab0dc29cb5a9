// The recording site, scripted data object and drop source and target of the tests.
#include "ole_test_doubles.h"
#include "ole_test_server.h"
#include "platform/gdi.h"
#include "platform/global_memory.h"
#include "platform/metafile.h"

namespace {

template <class... Ids>
HRESULT answerFor(IUnknown* self, REFIID riid, void** ppv, void* face, Ids... ids) {
    if (!ppv) return E_POINTER;
    for (const IID* id : {&IID_IUnknown, ids...})
        if (IsEqualIID(riid, *id)) {
            *ppv = face;
            self->AddRef();
            return S_OK;
        }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

std::string point(POINTL pt) { return std::to_string(pt.x) + "," + std::to_string(pt.y); }

}  // namespace

// ---- RecordingSite ----
HRESULT RecordingSite::QueryInterface(REFIID riid, void** ppv) {
    if (IsEqualIID(riid, IID_IAdviseSink)) {
        *ppv = static_cast<IAdviseSink*>(this);
        AddRef();
        return S_OK;
    }
    return answerFor(static_cast<IOleClientSite*>(this), riid, ppv, static_cast<IOleClientSite*>(this),
                     &IID_IOleClientSite);
}
HRESULT RecordingSite::SaveObject() {
    log.push_back("SaveObject");
    return onSave ? onSave() : S_OK;
}
HRESULT RecordingSite::GetMoniker(DWORD, DWORD, IMoniker** out) {
    log.push_back("GetMoniker");
    *out = nullptr;
    return E_NOTIMPL;
}
HRESULT RecordingSite::GetContainer(IOleContainer** out) {
    *out = nullptr;
    return E_NOINTERFACE;
}
HRESULT RecordingSite::ShowObject() {
    log.push_back("ShowObject");
    return S_OK;
}
HRESULT RecordingSite::OnShowWindow(BOOL show) {
    log.push_back(show ? "OnShowWindow 1" : "OnShowWindow 0");
    return S_OK;
}
HRESULT RecordingSite::RequestNewObjectLayout() { return E_NOTIMPL; }
void RecordingSite::OnDataChange(FORMATETC*, STGMEDIUM* medium) {
    log.push_back("OnDataChange");
    if (!medium || medium->tymed != TYMED_MFPICT || !medium->hMetaFilePict) {
        pictureColours.push_back(-1);
        return;
    }
    auto* picture = static_cast<METAFILEPICT*>(GlobalLock(medium->hMetaFilePict));
    pictureColours.push_back(LONG(colourOfPicture(picture->hMF, picture->xExt, picture->yExt)));
    GlobalUnlock(medium->hMetaFilePict);
}
void RecordingSite::OnViewChange(DWORD aspect, LONG) { log.push_back("OnViewChange " + std::to_string(aspect)); }
void RecordingSite::OnRename(IMoniker*) { log.push_back("OnRename"); }
void RecordingSite::OnSave() { log.push_back("OnSave"); }
void RecordingSite::OnClose() { log.push_back("OnClose"); }

// ---- ScriptedDataObject ----
void ScriptedDataObject::offerPicture(DWORD colour, DWORD aspect) {
    offers.push_back({FORMATETC{CF_METAFILEPICT, nullptr, aspect, -1, TYMED_MFPICT}, [colour](STGMEDIUM& m) {
                          HDC dc = CreateMetaFileA(nullptr);
                          SetMapMode(dc, MM_ANISOTROPIC);
                          SetWindowExtEx(dc, 100, 50, nullptr);
                          HBRUSH brush = CreateSolidBrush(colour);
                          HGDIOBJ old = SelectObject(dc, brush);
                          Rectangle(dc, 0, 0, 100, 50);
                          SelectObject(dc, old);
                          DeleteObject(brush);
                          HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
                          auto* p = static_cast<METAFILEPICT*>(GlobalLock(block));
                          *p = METAFILEPICT{MM_ANISOTROPIC, 2000, 1000, CloseMetaFile(dc)};
                          GlobalUnlock(block);
                          m.tymed = TYMED_MFPICT;
                          m.hMetaFilePict = block;
                          return S_OK;
                      }});
}

void ScriptedDataObject::offerBytes(CLIPFORMAT format, std::vector<uint8_t> bytes) {
    offers.push_back({FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, [bytes](STGMEDIUM& m) {
                          HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
                          if (!bytes.empty()) {
                              auto* to = static_cast<uint8_t*>(GlobalLock(block));
                              std::copy(bytes.begin(), bytes.end(), to);
                              GlobalUnlock(block);
                          }
                          m.tymed = TYMED_HGLOBAL;
                          m.hGlobal = block;
                          return S_OK;
                      }});
}

void ScriptedDataObject::offerBitmap() {
    offers.push_back({FORMATETC{CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI}, [](STGMEDIUM& m) {
                          // Monochrome rows (0 bits black): a black frame round a white inside.
                          const WORD rows[8] = {0x0000, 0x007E, 0x007E, 0x007E, 0x007E, 0x007E, 0x007E, 0x0000};
                          m.tymed = TYMED_GDI;
                          m.hBitmap = CreateBitmap(8, 8, 1, 1, rows);
                          return S_OK;
                      }});
}

const ScriptedDataObject::Offer* ScriptedDataObject::find(const FORMATETC* format) const {
    if (!format) return nullptr;
    for (const Offer& o : offers)
        if (o.format.cfFormat == format->cfFormat && (o.format.dwAspect & format->dwAspect) &&
            (o.format.tymed & format->tymed))
            return &o;
    return nullptr;
}

HRESULT ScriptedDataObject::QueryInterface(REFIID riid, void** ppv) {
    return answerFor(this, riid, ppv, static_cast<IDataObject*>(this), &IID_IDataObject);
}
HRESULT ScriptedDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
    const Offer* offer = find(format);
    if (!offer) return DV_E_FORMATETC;
    ++fetches;
    *medium = STGMEDIUM{};
    return offer->render(*medium);
}
HRESULT ScriptedDataObject::QueryGetData(FORMATETC* format) { return find(format) ? S_OK : DV_E_FORMATETC; }
HRESULT ScriptedDataObject::GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) {
    *out = *in;
    out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
}

// A minimal enumerator over the offered formats (no target devices among them).
namespace {
struct OfferEnumerator final : IEnumFORMATETC {
    std::vector<FORMATETC> formats;
    size_t at = 0;
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return answerFor(this, riid, ppv, static_cast<IEnumFORMATETC*>(this), &IID_IEnumFORMATETC);
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        ULONG n = --refs;
        if (!n) delete this;
        return n;
    }
    HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) override {
        ULONG n = 0;
        while (n < count && at < formats.size()) out[n++] = formats[at++];
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        at = std::min(formats.size(), at + count);
        return S_OK;
    }
    HRESULT Reset() override {
        at = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFORMATETC** out) override {
        auto* copy = new OfferEnumerator;
        copy->formats = formats;
        copy->at = at;
        *out = copy;
        return S_OK;
    }
};
}  // namespace

HRESULT ScriptedDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
    if (direction != DATADIR_GET) return E_NOTIMPL;
    auto* e = new OfferEnumerator;
    for (const Offer& o : offers) e->formats.push_back(o.format);
    *out = e;
    return S_OK;
}

// ---- drop source and target ----
HRESULT RecordingDropSource::QueryInterface(REFIID riid, void** ppv) {
    return answerFor(this, riid, ppv, static_cast<IDropSource*>(this), &IID_IDropSource);
}
HRESULT RecordingDropSource::QueryContinueDrag(BOOL escape, DWORD keys) {
    log.push_back("QueryContinueDrag " + std::to_string(escape) + " " + std::to_string(keys));
    if (escape) return DRAGDROP_S_CANCEL;
    if (!(keys & MK_LBUTTON)) return DRAGDROP_S_DROP;
    return S_OK;
}
HRESULT RecordingDropSource::GiveFeedback(DWORD effect) {
    log.push_back("GiveFeedback " + std::to_string(effect));
    return DRAGDROP_S_USEDEFAULTCURSORS;
}

HRESULT RecordingDropTarget::QueryInterface(REFIID riid, void** ppv) {
    return answerFor(this, riid, ppv, static_cast<IDropTarget*>(this), &IID_IDropTarget);
}
HRESULT RecordingDropTarget::DragEnter(IDataObject*, DWORD, POINTL pt, DWORD* effect) {
    out().push_back(name + " DragEnter " + point(pt));
    *effect &= answer;
    return S_OK;
}
HRESULT RecordingDropTarget::DragOver(DWORD, POINTL pt, DWORD* effect) {
    out().push_back(name + " DragOver " + point(pt));
    *effect &= answer;
    return S_OK;
}
HRESULT RecordingDropTarget::DragLeave() {
    out().push_back(name + " DragLeave");
    return S_OK;
}
HRESULT RecordingDropTarget::Drop(IDataObject* data, DWORD, POINTL pt, DWORD* effect) {
    out().push_back(name + " Drop " + point(pt));
    dropped = data;
    *effect &= answer;
    if (onDrop) onDrop();
    return S_OK;
}
