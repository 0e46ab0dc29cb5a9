// The OLE clipboard: one data object held, its flushed copy in global memory, and the chain of
// clipboard viewers.
#include <mutex>
#include <vector>
#include "../compound/com_object.h"
#include "../data_transfer/data_transfer_internal.h"
#include "platform/clipboard.h"

namespace {

// What a flush leaves: each format's medium, copied out of the source.
class FlushedData final : public cfb::ComObject<IDataObject> {
public:
    // An entry owns its format and its medium. The struct has no destructor, so copying it into
    // the vector frees nothing; ~FlushedData does that once per entry.
    struct Entry {
        FORMATETC format;
        STGMEDIUM medium;
    };
    std::vector<Entry> entries;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return answer(riid, ppv, {&IID_IUnknown, &IID_IDataObject});
    }
    // The output is zeroed before the lookup, so a caller that gets DV_E_FORMATETC holds an empty
    // medium. The stored medium goes through copyMedium because the entry keeps its own until the
    // destructor runs.
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!medium) return E_INVALIDARG;
        *medium = STGMEDIUM{};
        const Entry* entry = find(format);
        if (!entry) return DV_E_FORMATETC;
        return vkdata::copyMedium(entry->medium, *medium);
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC* format) override { return find(format) ? S_OK : DV_E_FORMATETC; }
    HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override {
        if (!in || !out) return E_INVALIDARG;
        *out = *in;
        // The assignment above copies this pointer too; clearing it keeps the two structures from
        // sharing one target device.
        out->ptd = nullptr;
        return DATA_S_SAMEFORMATETC;
    }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (direction != DATADIR_GET) return E_NOTIMPL;
        std::vector<FORMATETC> formats;
        for (const Entry& e : entries) formats.push_back(e.format);
        return vkdata::newFormatEnumerator(formats, out);
    }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    ~FlushedData() override {
        for (Entry& e : entries) {
            vkdata::clearFormat(e.format);
            ReleaseStgMedium(&e.medium);
        }
    }
    // Gives the first entry that answers the request, in the order the source listed its formats,
    // or null for a malformed request.
    const Entry* find(const FORMATETC* format) const {
        if (!vkdata::wellFormed(format)) return nullptr;
        for (const Entry& e : entries)
            if (vkdata::answers(e.format, *format)) return &e;
        return nullptr;
    }
};

// Guards `placed` and `flushed`, each of which owns one reference. Whenever the lock is free at
// most one of them is set, because both are cleared before either gets a new object.
std::recursive_mutex clipboardLock;
IDataObject* placed = nullptr;   // the object OleSetClipboard put there
IDataObject* flushed = nullptr;  // the copy a flush left in its place
HWND headViewer = nullptr;

void tellViewers() {
    HWND head = headViewer;
    if (head && IsWindow(head)) SendMessageA(head, WM_DRAWCLIPBOARD, 0, 0);
}

// Empties the clipboard; the objects released after the lock is let go.
std::vector<IDataObject*> takeContents() {
    // The caller must hold clipboardLock. The references move into the vector with their counts
    // unchanged, so the caller owes each object one Release.
    std::vector<IDataObject*> gone;
    if (placed) gone.push_back(placed);
    if (flushed) gone.push_back(flushed);
    placed = flushed = nullptr;
    return gone;
}

// Call it without the lock: a last Release runs the object's own cleanup, which may call back into
// the clipboard.
void releaseAll(std::vector<IDataObject*>& objects) {
    for (IDataObject* o : objects) o->Release();
    objects.clear();
}

}  // namespace

extern "C" HRESULT OleSetClipboard(IDataObject* data) {
    std::vector<IDataObject*> gone;
    {
        std::lock_guard<std::recursive_mutex> hold(clipboardLock);
        gone = takeContents();
        // Taken before the old contents are released, so placing the object that is already there
        // cannot drop its count to zero in between.
        if (data) data->AddRef();
        placed = data;
    }
    releaseAll(gone);
    // Sent without the lock: SendMessage waits for the viewer, and a viewer on another thread that
    // calls OleGetClipboard would otherwise wait for this one in turn.
    tellViewers();
    return S_OK;
}

extern "C" HRESULT OleGetClipboard(IDataObject** data) {
    if (!data) return E_INVALIDARG;
    // Held through the AddRef, so that another thread cannot replace and release the object
    // between the read and the new reference.
    std::lock_guard<std::recursive_mutex> hold(clipboardLock);
    *data = placed ? placed : flushed;
    if (!*data) return E_FAIL;
    (*data)->AddRef();
    return S_OK;
}

extern "C" HRESULT OleIsCurrentClipboard(IDataObject* data) {
    std::lock_guard<std::recursive_mutex> hold(clipboardLock);
    // Only a placed object counts: after a flush the former source gets S_FALSE, as does null.
    return data && data == placed ? S_OK : S_FALSE;
}

extern "C" HRESULT OleFlushClipboard() {
    IDataObject* source = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(clipboardLock);
        // The clipboard's reference moves to `source` and is released below, so the source's
        // methods can run without the lock.
        source = placed;
        placed = nullptr;
    }
    // With no object placed, the copy from an earlier flush stays as it is.
    if (!source) return S_OK;
    auto* copy = new FlushedData;
    IEnumFORMATETC* formats = nullptr;
    HRESULT hr = source->EnumFormatEtc(DATADIR_GET, &formats);
    if (SUCCEEDED(hr) && formats) {
        FORMATETC format{};
        ULONG fetched = 0;
        while (formats->Next(1, &format, &fetched) == S_OK && fetched == 1) {
            STGMEDIUM medium{};
            // GetData takes a non-const pointer, so it gets a copy; `format` is still needed for
            // the entry and for clearFormat.
            FORMATETC asked = format;
            if (SUCCEEDED(source->GetData(&asked, &medium))) {
                FlushedData::Entry entry{};
                if (SUCCEEDED(vkdata::copyMediumToGlobal(medium, format.tymed, entry.medium)) &&
                    SUCCEEDED(vkdata::copyFormat(entry.format, format))) {
                    // A source may offer several media in one format, but the copy holds one. An
                    // offer of TYMED_HGLOBAL | TYMED_ISTREAM (1 | 4) whose copy is TYMED_HGLOBAL
                    // is stored as 1, so lookups match what is there.
                    entry.format.tymed = entry.medium.tymed;
                    copy->entries.push_back(entry);
                } else {
                    ReleaseStgMedium(&entry.medium);
                }
                ReleaseStgMedium(&medium);
            }
            vkdata::clearFormat(format);
        }
        formats->Release();
    }
    source->Release();
    std::vector<IDataObject*> gone;
    {
        std::lock_guard<std::recursive_mutex> hold(clipboardLock);
        gone = takeContents();
        flushed = copy;
    }
    releaseAll(gone);
    return S_OK;
}

extern "C" HWND SetClipboardViewer(HWND viewer) {
    if (!IsWindow(viewer)) return nullptr;
    HWND before = headViewer;
    headViewer = viewer;
    // The new head is told at once so that it can show the present contents. It must keep the
    // returned window and pass later messages on to it, as only the head is sent them.
    SendMessageA(viewer, WM_DRAWCLIPBOARD, 0, 0);
    return before;
}

extern "C" BOOL ChangeClipboardChain(HWND remove, HWND next) {
    if (!remove) return FALSE;
    // Only the head is known here. With C as head, then B, then A, removing C makes A's
    // predecessor B the head, while removing B sends WM_CHANGECBCHAIN to C, which has to relink
    // itself to A.
    if (headViewer == remove) {
        headViewer = next;
        return TRUE;
    }
    if (headViewer && IsWindow(headViewer))
        SendMessageA(headViewer, WM_CHANGECBCHAIN, reinterpret_cast<WPARAM>(remove), reinterpret_cast<LPARAM>(next));
    return TRUE;
}

extern "C" HWND GetClipboardViewer() { return headViewer; }

void clipboardChanged() { tellViewers(); }

long clipboardHeldObjects() {
    std::lock_guard<std::recursive_mutex> hold(clipboardLock);
    return (placed ? 1 : 0) + (flushed ? 1 : 0);
}

void clipboardReset() {
    std::vector<IDataObject*> gone;
    {
        std::lock_guard<std::recursive_mutex> hold(clipboardLock);
        gone = takeContents();
        headViewer = nullptr;
    }
    releaseAll(gone);
}
