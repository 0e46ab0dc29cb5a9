// The class table: factories registered by the process, found before the registry's entries.
// A request for CLSCTX_LOCAL_SERVER alone reaches only factories registered for that context or
// classes the registry serves locally (LocalServer32); nothing is ever launched.
#include <mutex>
#include <vector>
#include "../classid/class_keys.h"
#include "../registry/registry_tree.h"
#include "com_internal.h"
#include "platform/com.h"

namespace {

struct Registration {
    DWORD cookie;
    CLSID clsid;
    IUnknown* factory;
    DWORD context;
    DWORD flags;
};

struct Table {
    std::mutex mutex;
    std::vector<Registration> entries;
    DWORD nextCookie = 1;
};

Table& table() {
    static Table instance;
    return instance;
}

bool servedLocally(REFCLSID clsid) {
    return vkregistry::keyExists(vkregistry::Root::classes, vkclassid::classKey(clsid, "LocalServer32"));
}

// The registered factory for the request, with a reference; a single-use one is taken out.
IUnknown* findFactory(REFCLSID clsid, DWORD context) {
    const bool localOnly = (context & CLSCTX_ALL) == CLSCTX_LOCAL_SERVER;
    const bool local = localOnly && servedLocally(clsid);
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.mutex);
    for (auto it = t.entries.begin(); it != t.entries.end(); ++it) {
        if (!IsEqualCLSID(it->clsid, clsid)) continue;
        if (localOnly && !local && !(it->context & CLSCTX_LOCAL_SERVER)) continue;
        IUnknown* factory = it->factory;
        if (it->flags == REGCLS_SINGLEUSE) {
            t.entries.erase(it);  // the table's reference passes to the caller
        } else {
            factory->AddRef();
        }
        return factory;
    }
    return nullptr;
}

}  // namespace

extern "C" HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, DWORD* cookie) {
    if (cookie) *cookie = 0;
    if (!factory || !cookie || !(context & CLSCTX_ALL)) return E_INVALIDARG;
    factory->AddRef();
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.mutex);
    // Cookies are never reused, so a stale cookie revoked again finds nobody.
    *cookie = t.nextCookie++;
    if (!t.nextCookie) t.nextCookie = 1;
    t.entries.push_back(Registration{*cookie, clsid, factory, context, flags});
    return S_OK;
}

extern "C" HRESULT CoRevokeClassObject(DWORD cookie) {
    IUnknown* factory = nullptr;
    {
        Table& t = table();
        std::lock_guard<std::mutex> hold(t.mutex);
        for (auto it = t.entries.begin(); it != t.entries.end(); ++it) {
            if (it->cookie != cookie) continue;
            factory = it->factory;
            t.entries.erase(it);
            break;
        }
    }
    if (!factory) return CO_E_OBJNOTREG;
    factory->Release();
    return S_OK;
}

extern "C" HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!(context & CLSCTX_ALL)) return E_INVALIDARG;
    CLSID target = clsid;
    CoGetTreatAsClass(clsid, &target);
    if (IUnknown* factory = findFactory(target, context)) {
        HRESULT hr = factory->QueryInterface(riid, out);
        factory->Release();
        return hr;
    }
    if ((context & CLSCTX_LOCAL_SERVER) && servedLocally(target)) return CO_E_SERVER_EXEC_FAILURE;
    return REGDB_E_CLASSNOTREG;
}

extern "C" HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    // The outer unknown goes to the factory, which enforces the aggregation rules.
    hr = factory->CreateInstance(outer, riid, out);
    factory->Release();
    return hr;
}

long comRegisteredFactories() {
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.mutex);
    return static_cast<long>(t.entries.size());
}

void resetClassTable() {
    std::vector<Registration> entries;
    {
        Table& t = table();
        std::lock_guard<std::mutex> hold(t.mutex);
        entries.swap(t.entries);
    }
    for (auto& entry : entries) entry.factory->Release();
}
