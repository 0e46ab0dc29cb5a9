// COmxShutdownGuard: lock counts chained to the guard of the owner's context.
#include "oletoolkit/shutdown_guard.h"

#include "oletoolkit/object_model.h"

// Counts locks and holds one lock on the parent context's guard for as long as its own count is
// above zero. The first lock and the last release also signal the owner.
OMXRESULT COmxShutdownGuard::Setup() {
    lockCount = 0;
    shuttingDown = false;
    return OMX_S_OK;
}

OMXRESULT COmxShutdownGuard::Shutdown(BOOL force) const {
    if (!force && lockCount != 0) return omxFailure(OMX_E_SHUTDOWNNOTOK);
    return OMX_S_OK;
}

COmxShutdownGuard* COmxShutdownGuard::GetGuard() const {
    COmxBase* context = owner ? owner->GetContext() : nullptr;
    return context ? context->GetGuard() : nullptr;
}

OMXRESULT COmxShutdownGuard::AddLock() {
    bool refused = shuttingDown;
    if (!refused && lockCount == 0) {
        COmxShutdownGuard* parent = GetGuard();
        // The parent is asked before the count rises, so a refusal leaves nothing to undo; this
        // guard then refuses later locks too, until shuttingDown is cleared.
        refused = parent && parent->AddLock().failed();
    }
    if (refused) {
        shuttingDown = true;
        return OMX_E_FAILED;
    }
    if (++lockCount == 1 && owner) owner->Signal(FALSE);
    return OMX_S_OK;
}

uint32_t COmxShutdownGuard::Release() {
    if (lockCount == 0) return 0;
    if (--lockCount == 0) {
        if (COmxShutdownGuard* parent = GetGuard()) parent->Release();
        if (owner) owner->Signal(TRUE);
    }
    return lockCount;
}
