// COmxNewDeleteHooks: lets the host route the toolkit's object allocations per process and thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "oletoolkit/omx_api.h"

class OMX_API COmxNewDeleteHooks {
public:
    // Registers the object for the calling process and thread.
    explicit COmxNewDeleteHooks(uintptr_t context = 0);
    virtual ~COmxNewDeleteHooks();
    COmxNewDeleteHooks(const COmxNewDeleteHooks&) = delete;
    COmxNewDeleteHooks& operator=(const COmxNewDeleteHooks&) = delete;

    virtual void* Allocate(size_t size, uintptr_t context) = 0;
    virtual void Free(void* block, uintptr_t context) = 0;

    // The hooks registered first for the calling process and thread, or null.
    static COmxNewDeleteHooks* GetAttached();

    const uintptr_t context;
};

// The toolkit's hooked allocation, used by every toolkit object.
OMX_API void* omxAllocateObject(size_t size);
OMX_API void omxFreeObject(void* block);
