// COmxShutdownGuard: the lock that keeps an object from a shut-down that is not forced while it is
// busy; guards chain to the guard of the object's context, which is locked once per first lock.
#pragma once
#include <cstdint>

#include "oletoolkit/omx_api.h"
#include "oletoolkit/omx_result.h"

class COmxBase;
class COmxControl;

class OMX_API COmxShutdownGuard {
public:
    COmxShutdownGuard(COmxControl* control, COmxBase* owner) : owner(owner) {}

    OMXRESULT Setup();
    OMXRESULT Shutdown(BOOL force) const;
    OMXRESULT AddLock();
    // The new count; 0 when nothing was locked.
    uint32_t Release();
    // The guard of the owner's context, or null.
    COmxShutdownGuard* GetGuard() const;

    uint32_t lockCount = 0;
    bool shuttingDown = false;
    COmxBase* const owner;
};
