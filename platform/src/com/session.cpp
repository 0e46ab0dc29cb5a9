// Initialisation counted per thread, the build version and the per-thread message filter.
#include "com_internal.h"
#include "platform/com.h"

namespace {
thread_local long initializations = 0;
thread_local IMessageFilter* messageFilter = nullptr;
}  // namespace

// The first call on a thread gives S_OK and nested ones S_FALSE, but each adds one to the count
// that OleUninitialize takes down.
extern "C" HRESULT OleInitialize(IMalloc*) { return initializations++ ? S_FALSE : S_OK; }

extern "C" void OleUninitialize() {
    if (initializations > 0) --initializations;
}

extern "C" DWORD OleBuildVersion() { return OLE_BUILD_MAJOR << 16 | 1; }

extern "C" HRESULT CoRegisterMessageFilter(IMessageFilter* filter, IMessageFilter** old) {
    IMessageFilter* previous = messageFilter;
    if (filter) filter->AddRef();
    messageFilter = filter;
    // The thread's reference to the old filter goes to the caller if `old` is given; otherwise it
    // is released here.
    if (old)
        *old = previous;
    else if (previous)
        previous->Release();
    return S_OK;
}

void resetMessageFilter() {
    if (IMessageFilter* previous = messageFilter) {
        // Cleared before the Release, so code run by it cannot find the old filter. Only the
        // calling thread's filter is reset.
        messageFilter = nullptr;
        previous->Release();
    }
}
