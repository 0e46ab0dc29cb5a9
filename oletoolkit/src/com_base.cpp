// COmxComBase: one IUnknown for a whole object, from its class's map and then its inner objects.
#include "oletoolkit/object_model.h"

#include "oletoolkit/shutdown_guard.h"
#include "platform/pointer_probes.h"

// Gives an object made of several interface parts a single identity and reference count. Parts
// enter their identifiers and byte offsets in the map while being constructed, and Setup then
// freezes it. QueryInterface tries the map first and the inner objects after it; the last Release
// drops the inner objects before calling OnLastRelease. A delegate count of 1 means
// delegates.single is in use, a larger one delegates.array.
COmxComBase::COmxComBase(COmxControl* control, COmxInterfaceMap* map, IUnknown* aggregating)
    : COmxBase(control), map(map), outer(aggregating ? aggregating : static_cast<IUnknown*>(this)) {}

COmxComBase::~COmxComBase() { COmxComBase::Shutdown(TRUE); }

OMXRESULT COmxComBase::Setup() {
    if (map) map->Freeze();
    return OMX_S_OK;
}

OMXRESULT COmxComBase::Shutdown(BOOL force) {
    COmxShutdownGuard* guard = GetGuard();
    // Raised only while the base shuts down, and lowered again even when the base refuses.
    if (guard) guard->shuttingDown = true;
    OMXRESULT result = COmxBase::Shutdown(force);
    if (guard) guard->shuttingDown = false;
    return result;
}

HRESULT COmxComBase::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    int32_t offset = map ? map->Find(iid) : -1;
    // Offset 0 is a valid hit; only a negative value means not found.
    if (offset >= 0) {
        auto* part = reinterpret_cast<IUnknown*>(reinterpret_cast<char*>(this) + offset);
        part->AddRef();
        *out = part;
        return S_OK;
    }
    if (delegateCount == 0) return E_NOINTERFACE;
    if (delegateCount == 1) {
        HRESULT hr = delegates.single->QueryInterface(iid, out);
        if (control) control->RecordError(hr, "QueryInterface", &IID_IUnknown);
        return hr;
    }
    HRESULT hr = E_NOINTERFACE;
    // With three inner objects, if the second answers S_OK the third is never asked; if none does,
    // the last one's answer is returned.
    for (int i = 0; i < delegateCount && hr != S_OK; ++i) {
        hr = delegates.array[i]->QueryInterface(iid, out);
        if (control) control->RecordError(hr, "QueryInterface", &IID_IUnknown);
    }
    return hr;
}

ULONG COmxComBase::AddRef() { return static_cast<ULONG>(++refCount); }

ULONG COmxComBase::Release() {
    if (--refCount != 0) return static_cast<ULONG>(refCount);
    // A callback's AddRef and Release then go 1, 2, 1; from 0 they would return to 0 and start
    // this teardown again.
    refCount = 1;  // inner objects may call back while they go
    releaseDelegates();
    refCount = 0;
    OnLastRelease();
    return 0;
}

void COmxComBase::releaseDelegates() {
    if (delegateCount == 1) {
        IUnknown* inner = delegates.single;
        delegates.single = nullptr;
        if (inner) inner->Release();
    } else {
        for (int i = 0; i < delegateCount; ++i) {
            IUnknown* inner = delegates.array[i];
            delegates.array[i] = nullptr;
            if (inner) inner->Release();
        }
    }
}

OMXRESULT COmxComBase::SetDelegate(IUnknown* inner) {
    if (delegateCount > 0) return OMX_S_FALSE;
    if (IsBadReadPtr(inner, 4)) return OMX_E_FAILED;
    inner->AddRef();
    delegates.single = inner;
    delegateCount = 1;
    return OMX_S_OK;
}

OMXRESULT COmxComBase::SetDelegates(int count, IUnknown** inners) {
    if (!inners || count < 1) return OMX_E_FAILED;
    // One inner object must go into delegates.single, where a count of 1 is looked up.
    if (count == 1) return SetDelegate(inners[0]);
    if (delegateCount > 0) return OMX_S_FALSE;
    for (int i = 0; i < count; ++i) {
        // If entry 2 is refused, the loop releases entries 1 and 0, so a failure keeps no
        // references.
        if (IsBadReadPtr(inners[i], 4)) {
            while (i-- > 0) inners[i]->Release();
            return OMX_E_FAILED;
        }
        inners[i]->AddRef();
    }
    // The caller's array itself is kept, not a copy: it must last until the final Release, which
    // nulls its entries.
    delegates.array = inners;
    delegateCount = count;
    return OMX_S_OK;
}

COmxInterfacePart::COmxInterfacePart(COmxComBase* owner, const void* self, std::initializer_list<const IID*> iids)
    : control(owner->control), outer(owner->ControllingUnknown()) {
    COmxInterfaceMap* map = owner->InterfaceMap();
    if (!map) return;
    // A part at 0x1010 in an owner at 0x1000 gets offset 16, which QueryInterface adds back to
    // `this`.
    auto offset = static_cast<int32_t>(static_cast<const char*>(self) - reinterpret_cast<const char*>(owner));
    for (const IID* iid : iids) map->Add(*iid, offset);
}
