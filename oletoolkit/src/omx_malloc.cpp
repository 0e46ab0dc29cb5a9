// COmxMalloc and its IMalloc part, which calls the host's operations of the same names.
#include "oletoolkit/omx_malloc.h"

namespace {
// One interface map serves every COmxMalloc; the constructor hands its address to the base.
COmxInterfaceMapOf<1> g_mallocMap;
}

COmxIMallocPart::COmxIMallocPart(COmxMalloc* owner) : COmxIMallocPartBase(owner), target(owner) {}

// Each forwarder tests target first, so a part without an owner answers with null, 0 or no action.
void* COmxIMallocPart::Alloc(SIZE_T size) { return target ? target->Alloc(size) : nullptr; }
void* COmxIMallocPart::Realloc(void* block, SIZE_T size) { return target ? target->Realloc(block, size) : nullptr; }
void COmxIMallocPart::Free(void* block) {
    if (target) target->Free(block);
}
SIZE_T COmxIMallocPart::GetSize(void* block) { return target ? target->GetSize(block) : 0; }
int COmxIMallocPart::DidAlloc(void* block) { return target ? target->DidAlloc(block) : 0; }
void COmxIMallocPart::HeapMinimize() {
    if (target) target->HeapMinimize();
}

COmxMalloc::COmxMalloc(COmxControl* control, IUnknown* outer) : COmxComBase(control, &g_mallocMap, outer), part(this) {}

OMXRESULT COmxMalloc::Setup() {
    // The base is set up before the part. Any failure shuts both down again, and the first error
    // is still what the caller gets.
    OMXRESULT result = COmxComBase::Setup();
    if (result.succeeded()) result = part.Setup();
    if (result.failed()) Shutdown(TRUE);
    return result;
}

OMXRESULT COmxMalloc::Shutdown(BOOL force) {
    // Reverse order of Setup: the part goes first, and the returned result is the base's.
    part.Shutdown(force);
    return COmxComBase::Shutdown(force);
}
