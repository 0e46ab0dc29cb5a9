// Setting up an embedded object (view advise, host names, contained), and switching its display
// aspect: a cache node for the new aspect, the icon picture or a request to update, the view
// advise, and the old aspect's nodes removed.
#include <vector>
#include "oleui/ole_std.h"
#include "oleui/storage_and_monikers.h"
#include "platform/ole_embedding.h"

namespace {

// The cache connections of every node drawn in `aspect`.
std::vector<DWORD> connectionsOfAspect(IOleCache* cache, DWORD aspect) {
    // Connections are gathered first and uncached by the caller afterwards, so the cache is not
    // changed while its enumerator is open. If enumeration fails, the list is empty and nothing
    // gets removed.
    std::vector<DWORD> connections;
    IEnumSTATDATA* nodes = nullptr;
    if (FAILED(cache->EnumCache(&nodes)) || !nodes) return connections;
    STATDATA node;
    while (nodes->Next(1, &node, nullptr) == S_OK) {
        if (node.formatetc.dwAspect == aspect) connections.push_back(node.dwConnection);
        // Next hands the caller ownership of the target device and a reference on the sink, so
        // both are given back for nodes of other aspects too.
        OleStdDeleteTargetDevice(node.formatetc.ptd);
        if (node.pAdvSink) node.pAdvSink->Release();
    }
    nodes->Release();
    return connections;
}

}  // namespace

// Adds the node for the new aspect before touching anything else. If the cache refuses it, the
// caller's aspect and the old nodes stay as they were.
extern "C" HRESULT OleStdSwitchDisplayAspect(IUnknown* object, DWORD* currentAspect, DWORD newAspect,
                                             HGLOBAL iconMetafile, BOOL deleteOldAspect, BOOL setAdvise,
                                             IAdviseSink* sink, BOOL* mustUpdate) {
    if (mustUpdate) *mustUpdate = FALSE;
    if (!object || !currentAspect) return E_INVALIDARG;
    IOleCache* cache = nullptr;
    if (FAILED(object->QueryInterface(IID_IOleCache, reinterpret_cast<void**>(&cache))) || !cache) return E_INVALIDARG;

    bool iconGiven = newAspect == DVASPECT_ICON && iconMetafile;
    // A zero clipboard format with TYMED_NULL asks for a view cache and leaves the choice of data
    // format to the object.
    FORMATETC format{0, nullptr, newAspect, -1, TYMED_NULL};
    DWORD connection = 0;
    // With an icon supplied, ADVF_NODATA keeps the cache from asking the object for a picture,
    // since OleStdSetIconInCache fills the node below.
    HRESULT hr = cache->Cache(&format, iconGiven ? ADVF_NODATA : ADVF_PRIMEFIRST, &connection);
    if (FAILED(hr)) {
        cache->Release();
        return hr;
    }
    // Saved before the caller's value is overwritten, because the clean-up at the end needs it.
    DWORD oldAspect = *currentAspect;
    *currentAspect = newAspect;
    if (iconGiven) {
        OleStdSetIconInCache(object, iconMetafile);
    } else if (mustUpdate) {
        *mustUpdate = TRUE;
    }
    // Here a null sink leaves the existing view advise alone, while OleStdSetupContainedObject
    // passes its sink on even when null.
    if (setAdvise && sink) {
        IViewObject* view = nullptr;
        if (SUCCEEDED(object->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view))) && view) {
            view->SetAdvise(newAspect, 0, sink);
            view->Release();
        }
    }
    // With the same aspect the node just added would go too.
    if (deleteOldAspect && oldAspect != newAspect)
        for (DWORD old : connectionsOfAspect(cache, oldAspect)) cache->Uncache(old);
    cache->Release();
    return S_OK;
}

// TRUE needs both an IViewObject and accepted host names. A missing interface does not stop the
// remaining steps.
extern "C" BOOL OleStdSetupContainedObject(IUnknown* object, DWORD drawAspect, LPCOLESTR containerApp,
                                           LPCOLESTR containerDocument, IAdviseSink* sink, BOOL primeFirst) {
    if (!object) return FALSE;
    bool viewed = false, named = false;
    IViewObject* view = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view))) && view) {
        view->SetAdvise(drawAspect, primeFirst ? DWORD(ADVF_PRIMEFIRST) : 0, sink);
        view->Release();
        viewed = true;
    }
    IOleObject* ole = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole))) && ole) {
        named = SUCCEEDED(ole->SetHostNames(containerApp, containerDocument));
        ole->Release();
    }
    OleSetContainedObject(object, TRUE);
    return viewed && named;
}
