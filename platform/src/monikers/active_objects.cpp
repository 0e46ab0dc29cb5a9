// The active object of a class: a registration in the running object table under an item
// moniker naming the class ("!{...}"), so both kinds of registration share one table and one
// series of cookies.
#include "moniker_internal.h"
#include "platform/class_ids.h"

namespace {
HRESULT classMoniker(REFCLSID clsid, IMoniker** out) {
    OLECHAR text[GUID_STRING_CHARS];
    if (!StringFromGUID2(clsid, text, GUID_STRING_CHARS)) return E_UNEXPECTED;
    return CreateItemMoniker(u"!", text, out);
}
}  // namespace

extern "C" HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD, DWORD* cookie) {
    if (!cookie) return E_INVALIDARG;
    *cookie = 0;
    if (!object) return E_INVALIDARG;
    IMoniker* name = nullptr;
    HRESULT hr = classMoniker(clsid, &name);
    if (FAILED(hr)) return hr;
    hr = monikers::table()->Register(0, object, name, cookie);
    name->Release();
    return hr;
}

extern "C" HRESULT RevokeActiveObject(DWORD cookie, void*) { return monikers::table()->Revoke(cookie); }

extern "C" HRESULT GetActiveObject(REFCLSID clsid, void*, IUnknown** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    IMoniker* name = nullptr;
    HRESULT hr = classMoniker(clsid, &name);
    if (FAILED(hr)) return hr;
    hr = monikers::table()->GetObject(name, out);
    name->Release();
    return hr;
}
