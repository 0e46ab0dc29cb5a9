// COmxBase: the root of the toolkit's classes, its hooked allocation and the attach family.
#include "oletoolkit/object_model.h"

#include "oletoolkit/new_delete_hooks.h"
#include "oletoolkit/retain_ptr.h"
#include "oletoolkit/shutdown_guard.h"

// Supplies the defaults that toolkit classes start from and the shared route for putting an
// interface pointer into an object's holder. Each attach call first has attachTarget fetch the
// holder and its IID, then passes the pointer to the holder's SetInterface. With the defaults
// kept, GetInterface fails, so attaching fails too. Blocks from this operator new must go back
// through the matching operator delete, since both use the toolkit's own allocation functions.
void* COmxBase::operator new(size_t size) { return omxAllocateObject(size); }
void COmxBase::operator delete(void* block) { omxFreeObject(block); }

OMXRESULT COmxBase::Shutdown(BOOL force) { return OMX_S_OK; }

// Clears the caller's pointer even though it fails, so an uninitialised holder variable does not
// stay wild. A null argument is accepted.
OMXRESULT COmxBase::GetInterface(COmxRetainPtr** holder) {
    if (holder) *holder = nullptr;
    return OMX_E_NOTIMPLEMENTED;
}

const IID* COmxBase::GetIID() { return &GUID_NULL; }

// An object without a guard has nothing that could hold a lock, so it counts as idle.
BOOL COmxBase::IsIdle() {
    COmxShutdownGuard* guard = GetGuard();
    return !guard || guard->lockCount == 0;
}

OMXRESULT COmxBase::attachTarget(COmxRetainPtr** holder, const IID** iid) {
    OMXRESULT result = GetInterface(holder);
    if (result.failed()) return result;
    *iid = GetIID();
    // GUID_NULL is what the default GetIID returns, so a class that offers a holder but no IID is
    // refused here. After success callers use both pointers unchecked.
    if (!*iid || IsEqualIID(**iid, GUID_NULL) || !*holder) return OMX_E_FAILED;
    return OMX_S_OK;
}

OMXRESULT COmxBase::attachFrom(IUnknown* source, BOOL byQuery) {
    COmxRetainPtr* holder;
    const IID* iid;
    OMXRESULT result = attachTarget(&holder, &iid);
    if (result.failed()) return result;
    if (!source) return OMX_E_FAILED;
    if (byQuery) return holder->SetInterface(source, *iid);
    return holder->SetInterface(source, iid, TRUE, FALSE);
}

OMXRESULT COmxBase::AttachInterface(COmxBase* source, BOOL byQuery) {
    COmxRetainPtr* holder;
    const IID* iid;
    OMXRESULT result = attachTarget(&holder, &iid);
    if (result.failed()) return result;
    // Starts as null because GetInterface may succeed without a holder; attachFrom then gets a
    // null source and fails.
    COmxRetainPtr* sourceHolder = nullptr;
    if (!source) return OMX_E_FAILED;
    result = source->GetInterface(&sourceHolder);
    if (result.failed()) return result;
    return attachFrom(sourceHolder ? sourceHolder->Get() : nullptr, byQuery);
}

OMXRESULT COmxBase::AttachInterface(IUnknown** source, BOOL byQuery) {
    return attachFrom(source ? *source : nullptr, byQuery);
}

OMXRESULT COmxBase::ReleaseInterface() {
    COmxRetainPtr* holder = nullptr;
    OMXRESULT result = GetInterface(&holder);
    if (result.succeeded() && holder) holder->Release();
    return result;
}

OMXRESULT COmxBase::AttachPointer(IUnknown* p) {
    COmxRetainPtr* holder;
    const IID* iid;
    OMXRESULT result = attachTarget(&holder, &iid);
    if (result.failed()) return result;
    return holder->SetInterface(p, iid, TRUE, FALSE);
}

OMXRESULT COmxBase::AttachReference(IUnknown* p) {
    COmxRetainPtr* holder;
    const IID* iid;
    OMXRESULT result = attachTarget(&holder, &iid);
    if (result.failed()) return result;
    return holder->SetInterface(p, iid, FALSE, FALSE);
}

OMXRESULT COmxBase::AttachViaQuery(IUnknown* p) {
    COmxRetainPtr* holder;
    const IID* iid;
    OMXRESULT result = attachTarget(&holder, &iid);
    if (result.failed()) return result;
    return holder->SetInterface(p, *iid);
}
