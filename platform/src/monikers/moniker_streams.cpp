// Objects saved into streams as their class identifier followed by their own data, and
// recreated from them: the platform's monikers directly, other classes through the class table.
#include "moniker_internal.h"
#include "platform/com.h"
#include "platform/compound_file.h"

extern "C" HRESULT OleSaveToStream(IPersistStream* object, IStream* stream) {
    if (!stream) return E_INVALIDARG;
    if (!object) return WriteClassStm(stream, CLSID_NULL);
    CLSID clsid;
    HRESULT hr = object->GetClassID(&clsid);
    if (SUCCEEDED(hr)) hr = WriteClassStm(stream, clsid);
    if (SUCCEEDED(hr)) hr = object->Save(stream, TRUE);
    return hr;
}

extern "C" HRESULT OleLoadFromStream(IStream* stream, REFIID riid, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!stream) return E_INVALIDARG;
    CLSID clsid;
    HRESULT hr = ReadClassStm(stream, &clsid);
    if (FAILED(hr)) return hr;
    IPersistStream* object = monikers::newMonikerOfClass(clsid);
    if (!object) {
        if (IsEqualCLSID(clsid, CLSID_NULL)) return REGDB_E_CLASSNOTREG;
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistStream,
                              reinterpret_cast<void**>(&object));
        if (FAILED(hr)) return hr;
    }
    hr = object->Load(stream);
    if (SUCCEEDED(hr)) hr = object->QueryInterface(riid, out);
    object->Release();
    return hr;
}
