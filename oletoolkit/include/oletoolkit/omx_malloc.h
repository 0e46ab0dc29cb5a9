// COmxMalloc: an IMalloc built from the host's own allocator, which the host supplies by deriving.
#pragma once
#include "oletoolkit/part_bases.h"

// Presents a host's allocator as an IMalloc: the host derives and writes the six pure virtual
// methods, and a part embedded in the same object carries the COM interface.
class COmxMalloc;

class OMX_API COmxIMallocPart : public COmxIMallocPartBase {
public:
    explicit COmxIMallocPart(COmxMalloc* owner);

    void* Alloc(SIZE_T size) override;
    void* Realloc(void* block, SIZE_T size) override;
    void Free(void* block) override;
    SIZE_T GetSize(void* block) override;
    int DidAlloc(void* block) override;
    void HeapMinimize() override;

    COmxMalloc* target;
};

class OMX_API COmxMalloc : public COmxComBase {
public:
    COmxMalloc(COmxControl* control, IUnknown* outer);

    OMXRESULT Setup() override;
    OMXRESULT Shutdown(BOOL force) override;

    virtual void* Alloc(SIZE_T size) = 0;
    virtual void* Realloc(void* block, SIZE_T size) = 0;
    virtual void Free(void* block) = 0;
    virtual SIZE_T GetSize(void* block) = 0;
    virtual int DidAlloc(void* block) = 0;
    virtual void HeapMinimize() = 0;

    // Adds no reference: the pointer leads into this object, so a caller that keeps it must AddRef
    // it.
    IMalloc* AsMalloc() { return &part; }

private:
    // Held by value, so it lives exactly as long as the allocator object.
    COmxIMallocPart part;
};
