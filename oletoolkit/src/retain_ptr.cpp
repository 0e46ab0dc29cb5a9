// COmxRetainPtr: holding, setting and checking one interface pointer.
#include "oletoolkit/retain_ptr.h"

#include "oletoolkit/object_model.h"

// Holds one counted interface reference in held_, which is null when the holder is empty. Attach
// takes over the caller's reference and drops the old one, while the SetInterface forms refuse a
// holder that is already filled. The forms taking a source end in one QueryInterface call.
void COmxRetainPtr::Attach(IUnknown* p) {
    if (held_) held_->Release();
    held_ = p;
}

ULONG COmxRetainPtr::Release() {
    if (!held_) return 0;
    IUnknown* p = held_;
    // Emptied before the call, so code run by the object's release finds no stale pointer here.
    held_ = nullptr;
    return p->Release();
}

OMXRESULT COmxRetainPtr::Shutdown(BOOL force) {
    Release();
    return OMX_S_OK;
}

OMXRESULT COmxRetainPtr::SetInterface(IUnknown* p, const IID* iid, BOOL addRef, BOOL check) {
    if (held_ || !p) {
        // Without addRef the caller has given its reference away, so a refusal must still release
        // it.
        if (p && !addRef) p->Release();
        return OMX_E_FAILED;
    }
    OMXRESULT result = OMX_S_UNCHECKED;
    if (check && iid) {
        // Lent to held_ uncounted, because CheckQueryInterface looks there; cleared again before
        // the result is judged.
        held_ = p;
        result = CheckQueryInterface(*iid);
        held_ = nullptr;
    }
    if (result.failed()) {
        if (!addRef) p->Release();
        return result;
    }
    if (addRef) p->AddRef();
    held_ = p;
    return result;
}

OMXRESULT COmxRetainPtr::SetInterface(IUnknown* source, REFIID iid) {
    if (held_ || !source) return OMX_E_FAILED;
    void* answer = nullptr;
    HRESULT hr = source->QueryInterface(iid, &answer);
    if (hr < 0) return OMXRESULT::of(hr, OmxCategory::failure);
    // QueryInterface has already counted this reference, so no AddRef follows.
    held_ = static_cast<IUnknown*>(answer);
    return OMX_S_OK;
}

OMXRESULT COmxRetainPtr::SetInterface(IUnknown** source, REFIID iid) {
    if (!source) return OMX_E_FAILED;
    return SetInterface(*source, iid);
}

OMXRESULT COmxRetainPtr::SetInterface(COmxBase* source, REFIID iid) {
    if (held_ || !source) return OMX_E_FAILED;
    COmxRetainPtr* sourceHolder = nullptr;
    OMXRESULT result = source->GetInterface(&sourceHolder);
    if (result.failed()) return result;
    return SetInterface(sourceHolder ? sourceHolder->Get() : nullptr, iid);
}

OMXRESULT COmxRetainPtr::CheckQueryInterface(REFIID iid) {
    if (!held_) return OMX_E_FAILED;
    void* answer = nullptr;
    HRESULT hr = held_->QueryInterface(iid, &answer);
    if (hr >= 0 && answer) {
        // The check wants just the answer, so the reference it brought is given back.
        static_cast<IUnknown*>(answer)->Release();
        return OMXRESULT::of(hr, OmxCategory::failure);
    }
    if (hr == E_INVALIDARG) return OMXRESULT(0x80270057);
    return omxFailure(OMX_E_COULDNOTCHECKINTERFACE);
}
