// Creating, loading, saving and running objects: the entry points over the object handler.
#include <cstring>
#include <string>
#include "../data_transfer/data_transfer_internal.h"
#include "object_handler.h"
#include "platform/clipboard.h"
#include "platform/code_page.h"
#include "platform/gdi.h"
#include "platform/global_memory.h"
#include "test_switches.h"

using namespace embedding;

namespace {

// The handler's interface asked for, with the site set; the creation's reference released.
HRESULT handOut(ObjectHandler* handler, HRESULT hr, IOleClientSite* site, REFIID riid, void** out) {
    // Takes over the one reference a new handler starts with, so callers must not touch the
    // handler afterwards. hr is the result of the steps before: on failure the site and the query
    // are skipped and the handler is closed and released.
    IUnknown* unknown = innerUnknownOf(handler);
    if (SUCCEEDED(hr) && site) {
        IOleObject* ole = nullptr;
        hr = unknown->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole));
        if (SUCCEEDED(hr)) {
            // The site goes in before the caller gets its interface; a refusal fails the whole
            // creation.
            hr = ole->SetClientSite(site);
            ole->Release();
        }
    }
    if (SUCCEEDED(hr)) hr = unknown->QueryInterface(riid, out);
    if (FAILED(hr)) {
        IOleObject* ole = nullptr;
        if (SUCCEEDED(unknown->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)))) {
            // Stops a source that was already started, without saving, before the last reference
            // goes.
            ole->Close(OLECLOSE_NOSAVE);
            ole->Release();
        }
    }
    unknown->Release();
    return hr;
}

bool startOut(void** out) {
    // Callers test this first in their argument checks, so *out is null even when another argument
    // is refused.
    if (!out) return false;
    *out = nullptr;
    return true;
}

bool offers(IDataObject* data, CLIPFORMAT format, DWORD tymed) {
    FORMATETC asked{format, nullptr, DVASPECT_CONTENT, -1, tymed};
    // A format of 0 is turned down without asking the data object, and S_FALSE from QueryGetData
    // counts as not offered.
    return format && data->QueryGetData(&asked) == S_OK;
}

CLIPFORMAT embeddedFormat(IDataObject* data) {
    // Tried in this order, so "Embedded Object" wins when both are offered as storages. Registered
    // formats are nonzero, which leaves 0 free to mean that neither is there.
    for (const char* name : {"Embedded Object", "Embed Source"}) {
        CLIPFORMAT format = CLIPFORMAT(RegisterClipboardFormatA(name));
        if (offers(data, format, TYMED_ISTORAGE)) return format;
    }
    return 0;
}

CLIPFORMAT linkSourceFormat() { return CLIPFORMAT(RegisterClipboardFormatA("Link Source")); }
CLIPFORMAT fileNameFormat() { return CLIPFORMAT(RegisterClipboardFormatA("FileName")); }

// The path a "FileName" block holds: ANSI text up to its terminator or the block's end.
bool fileNameOf(IDataObject* data, std::u16string& path) {
    FORMATETC asked{fileNameFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&asked, &medium))) return false;
    std::string text;
    // A medium of another kind leaves the text empty and is refused below, after it has been
    // released.
    if (medium.tymed == TYMED_HGLOBAL) {
        SIZE_T size = GlobalSize(medium.hGlobal);
        if (const auto* bytes = static_cast<const char*>(GlobalLock(medium.hGlobal))) {
            // The block need not hold a terminator; strnlen stops at the block's size.
            text.assign(bytes, strnlen(bytes, size));
            GlobalUnlock(medium.hGlobal);
        }
    }
    ReleaseStgMedium(&medium);
    if (text.empty()) return false;
    // The first call counts the UTF-16 units and the second writes them. The length passed
    // excludes the terminator, so "a.txt" gives 5 and the string is sized to exactly that.
    int units = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    path.assign(size_t(units > 0 ? units : 0), u'\0');
    return units > 0 && MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), path.data(), units) == units;
}

// The picture format a static object can be made of.
bool pictureFormat(IDataObject* data, FORMATETC* wanted, FORMATETC& out) {
    // A named format is tested alone, with no fallback to the other one: asking for CF_BITMAP from
    // data that has just a metafile gives false.
    if (wanted && wanted->cfFormat) {
        out = FORMATETC{wanted->cfFormat, nullptr, DVASPECT_CONTENT, -1,
                        wanted->cfFormat == CF_BITMAP ? DWORD(TYMED_GDI) : DWORD(TYMED_MFPICT)};
        return (out.cfFormat == CF_METAFILEPICT || out.cfFormat == CF_BITMAP) && data->QueryGetData(&out) == S_OK;
    }
    // With no wish given, the metafile is preferred to the bitmap.
    out = FORMATETC{CF_METAFILEPICT, nullptr, DVASPECT_CONTENT, -1, TYMED_MFPICT};
    if (data->QueryGetData(&out) == S_OK) return true;
    out = FORMATETC{CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI};
    return data->QueryGetData(&out) == S_OK;
}

}  // namespace

extern "C" HRESULT OleCreate(REFCLSID clsid, REFIID riid, DWORD render, FORMATETC* format, IOleClientSite* site,
                             IStorage* storage, void** out) {
    // Each step needs the one before: the storage must be set before the run, because start()
    // gives it to the server, and the cache node must exist by then, because connect() fills blank
    // nodes and advises on them.
    if (!startOut(out) || !storage) return E_INVALIDARG;
    // Checked before a handler exists, so there is nothing to release on this way out.
    if (classSwitchedOff(clsid)) return REGDB_E_CLASSNOTREG;
    ObjectHandler* handler = newObjectHandler(HandlerKind::embedding, clsid, nullptr);
    HRESULT hr = handlerInitNew(handler, storage);
    if (SUCCEEDED(hr)) hr = handlerAddCache(handler, render, format);
    if (SUCCEEDED(hr)) hr = handlerRun(handler);
    return handOut(handler, hr, site, riid, out);
}

extern "C" HRESULT OleCreateFromFile(REFCLSID, LPCOLESTR fileName, REFIID riid, DWORD render, FORMATETC* format,
                                     IOleClientSite* site, IStorage* storage, void** out) {
    if (!startOut(out) || !storage || !fileName) return E_INVALIDARG;
    CLSID clsid = CLSID_NULL;
    // The class comes from the file; the class argument is not used.
    HRESULT hr = GetClassFile(fileName, &clsid);
    if (FAILED(hr)) return hr;
    if (classSwitchedOff(clsid)) return REGDB_E_CLASSNOTREG;
    ObjectHandler* handler = newObjectHandler(HandlerKind::embedding, clsid, nullptr);
    hr = handlerInitNew(handler, storage);
    if (SUCCEEDED(hr)) hr = handlerAddCache(handler, render, format);
    if (SUCCEEDED(hr)) hr = handlerRun(handler);
    // Comes after the run, since it needs the live source's IPersistFile. It also refreshes the
    // cache nodes from the loaded content.
    if (SUCCEEDED(hr)) hr = handlerLoadFile(handler, fileName);
    return handOut(handler, hr, site, riid, out);
}

extern "C" HRESULT OleCreateLink(IMoniker* moniker, REFIID riid, DWORD render, FORMATETC* format, IOleClientSite* site,
                                 IStorage* storage, void** out) {
    if (!startOut(out) || !storage || !moniker) return E_INVALIDARG;
    ObjectHandler* handler = newObjectHandler(HandlerKind::link, CLSID_NULL, nullptr);
    HRESULT hr = handlerInitNew(handler, storage);
    IOleLink* link = nullptr;
    if (SUCCEEDED(hr)) hr = innerUnknownOf(handler)->QueryInterface(IID_IOleLink, reinterpret_cast<void**>(&link));
    if (SUCCEEDED(hr)) {
        // CLSID_NULL means the source's class is not known yet; bindSource then takes the class it
        // finds without calling it a difference.
        hr = link->SetSourceMoniker(moniker, CLSID_NULL);
        link->Release();
    }
    if (SUCCEEDED(hr)) hr = handlerAddCache(handler, render, format);
    if (SUCCEEDED(hr)) handlerRun(handler);  // a source that cannot be reached now leaves the link unbound
    return handOut(handler, hr, site, riid, out);
}

extern "C" HRESULT OleCreateLinkToFile(LPCOLESTR fileName, REFIID riid, DWORD render, FORMATETC* format,
                                       IOleClientSite* site, IStorage* storage, void** out) {
    // A null storage is caught by OleCreateLink, which is called after the moniker is made, so the
    // moniker is still released.
    if (!startOut(out) || !fileName) return E_INVALIDARG;
    IMoniker* moniker = nullptr;
    HRESULT hr = CreateFileMoniker(fileName, &moniker);
    if (FAILED(hr)) return hr;
    hr = OleCreateLink(moniker, riid, render, format, site, storage, out);
    moniker->Release();
    return hr;
}

extern "C" HRESULT OleCreateFromData(IDataObject* data, REFIID riid, DWORD render, FORMATETC* format,
                                     IOleClientSite* site, IStorage* storage, void** out) {
    if (!startOut(out) || !data || !storage) return E_INVALIDARG;
    // Three routes in order of preference: an embedded object's storage, then a file name, then a
    // picture. The order must match OleQueryCreateFromData.
    CLIPFORMAT embedded = embeddedFormat(data);
    std::u16string path;
    if (!embedded && offers(data, fileNameFormat(), TYMED_HGLOBAL)) {
        if (!fileNameOf(data, path)) return DV_E_STGMEDIUM;
        return OleCreateFromFile(CLSID_NULL, path.c_str(), riid, render, format, site, storage, out);
    }
    if (!embedded) {
        FORMATETC picture{};
        if (pictureFormat(data, nullptr, picture))
            return OleCreateStaticFromData(data, riid, render, format, site, storage, out);
        return DV_E_FORMATETC;
    }
    FORMATETC asked{embedded, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTORAGE};
    STGMEDIUM medium{};
    HRESULT hr = data->GetData(&asked, &medium);
    if (FAILED(hr)) return hr;
    if (medium.tymed != TYMED_ISTORAGE || !medium.pstg) hr = DV_E_TYMED;
    // The content is copied to the caller's storage and loaded from there, so the object does not
    // depend on the medium released next.
    if (SUCCEEDED(hr)) hr = medium.pstg->CopyTo(0, nullptr, nullptr, storage);
    ReleaseStgMedium(&medium);
    if (FAILED(hr)) return hr;
    IUnknown* loaded = nullptr;
    // Loaded without a site; it is set after the run, when SetClientSite also reaches the running
    // source.
    hr = OleLoad(storage, IID_IUnknown, nullptr, reinterpret_cast<void**>(&loaded));
    if (FAILED(hr)) return hr;
    hr = OleRun(loaded);
    IOleObject* ole = nullptr;
    if (SUCCEEDED(hr) && site && SUCCEEDED(loaded->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)))) {
        hr = ole->SetClientSite(site);
        ole->Release();
    }
    if (SUCCEEDED(hr)) hr = loaded->QueryInterface(riid, out);
    loaded->Release();
    return hr;
}

extern "C" HRESULT OleCreateLinkFromData(IDataObject* data, REFIID riid, DWORD render, FORMATETC* format,
                                         IOleClientSite* site, IStorage* storage, void** out) {
    if (!startOut(out) || !data || !storage) return E_INVALIDARG;
    FORMATETC asked{linkSourceFormat(), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
    STGMEDIUM medium{};
    HRESULT hr = data->GetData(&asked, &medium);
    if (FAILED(hr)) return hr;
    if (medium.tymed != TYMED_ISTREAM || !medium.pstm) hr = DV_E_TYMED;
    // "Link Source": the source's moniker as OleSaveToStream writes it, then the source's class.
    IMoniker* moniker = nullptr;
    CLSID sourceClass = CLSID_NULL;
    if (SUCCEEDED(hr)) {
        LARGE_INTEGER start{};
        // The stream may arrive positioned at its end, so it is rewound before the moniker is
        // read.
        medium.pstm->Seek(start, STREAM_SEEK_SET, nullptr);
        hr = OleLoadFromStream(medium.pstm, IID_IMoniker, reinterpret_cast<void**>(&moniker));
        // A class that cannot be read after the moniker is tolerated: the link is made without
        // one.
        if (SUCCEEDED(hr) && FAILED(ReadClassStm(medium.pstm, &sourceClass))) sourceClass = CLSID_NULL;
    }
    ReleaseStgMedium(&medium);
    if (FAILED(hr)) return hr;
    IOleLink* link = nullptr;
    // Asks for IOleLink whatever the caller wants, because the class may still have to be set;
    // riid is queried at the end.
    hr = OleCreateLink(moniker, IID_IOleLink, render, format, site, storage, reinterpret_cast<void**>(&link));
    moniker->Release();
    if (FAILED(hr)) return hr;
    // If OleCreateLink could bind, the link already has the class its source reported, and
    // SetSourceMoniker would unbind it again. So the class from the data is recorded just for an
    // unbound link.
    if (!IsEqualCLSID(sourceClass, CLSID_NULL)) {
        IUnknown* bound = nullptr;
        bool wasBound = link->GetBoundSource(&bound) == S_OK;
        if (bound) bound->Release();
        if (!wasBound) {
            IMoniker* again = nullptr;
            link->GetSourceMoniker(&again);
            // Passes the link its own moniker back, which works because SetSourceMoniker adds the
            // new reference before it releases the old.
            link->SetSourceMoniker(again, sourceClass);
            if (again) again->Release();
        }
    }
    hr = link->QueryInterface(riid, out);
    link->Release();
    return hr;
}

extern "C" HRESULT OleCreateStaticFromData(IDataObject* data, REFIID riid, DWORD render, FORMATETC* format,
                                           IOleClientSite* site, IStorage* storage, void** out) {
    if (!startOut(out) || !data || !storage) return E_INVALIDARG;
    FORMATETC picture{};
    // The format argument counts just for OLERENDER_FORMAT; otherwise pictureFormat picks.
    if (!pictureFormat(data, render == OLERENDER_FORMAT ? format : nullptr, picture)) return DV_E_FORMATETC;
    STGMEDIUM medium{};
    HRESULT hr = data->GetData(&picture, &medium);
    if (FAILED(hr)) return hr;
    // This class decides how OleLoad reopens the object: both values lead back to
    // HandlerKind::picture.
    CLSID clsid = picture.cfFormat == CF_BITMAP ? CLSID_Picture_Dib : CLSID_Picture_Metafile;
    ObjectHandler* handler = newObjectHandler(HandlerKind::picture, clsid, nullptr);
    hr = handlerInitNew(handler, storage);
    if (SUCCEEDED(hr)) hr = handlerSetPicture(handler, picture, medium);
    // Released here whether or not the handler took the picture.
    ReleaseStgMedium(&medium);
    return handOut(handler, hr, site, riid, out);
}

extern "C" HRESULT OleQueryCreateFromData(IDataObject* data) {
    if (!data) return E_INVALIDARG;
    // Asks what is offered without fetching it. S_OK is therefore no promise: an offered
    // "FileName" block with no text still makes OleCreateFromData return DV_E_STGMEDIUM.
    if (embeddedFormat(data) || offers(data, fileNameFormat(), TYMED_HGLOBAL)) return S_OK;
    FORMATETC picture{};
    return pictureFormat(data, nullptr, picture) ? OLE_S_STATIC : S_FALSE;
}

extern "C" HRESULT OleQueryLinkFromData(IDataObject* data) {
    if (!data) return E_INVALIDARG;
    return offers(data, linkSourceFormat(), TYMED_ISTREAM) ? S_OK : S_FALSE;
}

extern "C" HRESULT OleLoad(IStorage* storage, REFIID riid, IOleClientSite* site, void** out) {
    if (!startOut(out) || !storage) return E_INVALIDARG;
    CLSID clsid = CLSID_NULL;
    // The class stamped on the storage picks the kind of handler; a null class is refused, as
    // nothing could serve it.
    HRESULT hr = ReadClassStg(storage, &clsid);
    if (FAILED(hr)) return hr;
    HandlerKind kind = HandlerKind::embedding;
    if (IsEqualCLSID(clsid, CLSID_StdOleLink))
        kind = HandlerKind::link;
    else if (IsEqualCLSID(clsid, CLSID_Picture_Metafile) || IsEqualCLSID(clsid, CLSID_Picture_Dib))
        kind = HandlerKind::picture;
    else if (IsEqualCLSID(clsid, CLSID_NULL))
        return REGDB_E_CLASSNOTREG;
    // No server is started and classSwitchedOff is not asked here, so an object whose class is
    // unavailable can still be loaded and drawn from its cache. start() reports the missing class
    // when it is run.
    ObjectHandler* handler = newObjectHandler(kind, clsid, nullptr);
    IPersistStorage* persist = nullptr;
    hr = innerUnknownOf(handler)->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(&persist));
    if (SUCCEEDED(hr)) {
        hr = persist->Load(storage);
        persist->Release();
    }
    return handOut(handler, hr, site, riid, out);
}

extern "C" HRESULT OleSave(IPersistStorage* persist, IStorage* storage, BOOL sameAsLoad) {
    if (!persist || !storage) return E_INVALIDARG;
    CLSID clsid = CLSID_NULL;
    HRESULT hr = persist->GetClassID(&clsid);
    // The class goes in first, as OleLoad reads it before anything else. SaveCompleted is not
    // called; that is left to the caller.
    if (SUCCEEDED(hr)) hr = WriteClassStg(storage, clsid);
    if (SUCCEEDED(hr)) hr = persist->Save(storage, sameAsLoad);
    return hr;
}

extern "C" HRESULT OleRun(IUnknown* object) {
    if (!object) return E_INVALIDARG;
    IRunnableObject* runnable = nullptr;
    // An object without IRunnableObject counts as running already. Static pictures are such
    // objects, since the handler refuses them that interface.
    if (FAILED(object->QueryInterface(IID_IRunnableObject, reinterpret_cast<void**>(&runnable)))) return S_OK;
    HRESULT hr = runnable->Run(nullptr);
    runnable->Release();
    return hr;
}

extern "C" BOOL OleIsRunning(IOleObject* object) {
    if (!object) return FALSE;
    IRunnableObject* runnable = nullptr;
    // Agrees with OleRun: with no IRunnableObject there is no stopped state to report.
    if (FAILED(object->QueryInterface(IID_IRunnableObject, reinterpret_cast<void**>(&runnable)))) return TRUE;
    BOOL running = runnable->IsRunning();
    runnable->Release();
    return running;
}

extern "C" HRESULT OleLockRunning(IUnknown* object, BOOL lock, BOOL lastUnlockCloses) {
    if (!object) return E_INVALIDARG;
    IRunnableObject* runnable = nullptr;
    if (FAILED(object->QueryInterface(IID_IRunnableObject, reinterpret_cast<void**>(&runnable))))
        return CoLockObjectExternal(object, lock, lastUnlockCloses);
    HRESULT hr = runnable->LockRunning(lock, lastUnlockCloses);
    runnable->Release();
    return hr;
}

extern "C" HRESULT OleSetContainedObject(IUnknown* object, BOOL contained) {
    if (!object) return E_INVALIDARG;
    IRunnableObject* runnable = nullptr;
    if (FAILED(object->QueryInterface(IID_IRunnableObject, reinterpret_cast<void**>(&runnable)))) return S_OK;
    HRESULT hr = runnable->SetContainedObject(contained);
    runnable->Release();
    return hr;
}

extern "C" HRESULT OleCreateDefaultHandler(REFCLSID clsid, IUnknown* outer, REFIID riid, void** out) {
    if (!startOut(out)) return E_INVALIDARG;
    // An aggregated handler must hand out its own IUnknown, since its other interfaces count on
    // the outer object.
    if (outer && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    ObjectHandler* handler = newObjectHandler(HandlerKind::embedding, clsid, outer);
    IUnknown* inner = innerUnknownOf(handler);
    // The outer object receives the creation reference itself, so nothing is released here.
    if (outer) {
        *out = inner;
        return S_OK;
    }
    HRESULT hr = inner->QueryInterface(riid, out);
    inner->Release();
    return hr;
}

extern "C" HRESULT OleDraw(IUnknown* object, DWORD aspect, HDC dc, LPCRECT bounds) {
    if (!object || !dc || !bounds) return E_INVALIDARG;
    IViewObject* view = nullptr;
    HRESULT hr = object->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view));
    // Whatever the query's error was, the caller sees DV_E_NOIVIEWOBJECT.
    if (FAILED(hr)) return DV_E_NOIVIEWOBJECT;
    RECTL rect{bounds->left, bounds->top, bounds->right, bounds->bottom};
    hr = view->Draw(aspect, -1, nullptr, nullptr, nullptr, dc, &rect, nullptr, nullptr, 0);
    view->Release();
    return hr;
}
