// The task allocator's IMalloc: one object for the process, over CoTaskMemAlloc and its family.
#include <atomic>
#include "../task_memory_internal.h"
#include "platform/com.h"
#include "platform/task_memory.h"

namespace {

// While set, CoGetMalloc reports E_OUTOFMEMORY for an otherwise valid request. Atomic, so one
// thread can switch it while others ask.
std::atomic<bool> failGetMalloc{false};

// Lives for the whole process, so its reference count only tells callers it is alive.
class TaskAllocator final : public IMalloc {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        // Success takes no reference: AddRef and Release count nothing here, and the object is a
        // static that is not deleted.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMalloc)) {
            *ppv = static_cast<IMalloc*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    void* Alloc(SIZE_T cb) override { return CoTaskMemAlloc(cb); }
    void* Realloc(void* pv, SIZE_T cb) override {
        // Shrinking a live block to zero frees it, so the null result means "gone" here and the
        // old pointer is dead. A null block goes on to CoTaskMemRealloc.
        if (pv && !cb) {
            CoTaskMemFree(pv);
            return nullptr;
        }
        return CoTaskMemRealloc(pv, cb);
    }
    void Free(void* pv) override { CoTaskMemFree(pv); }
    SIZE_T GetSize(void* pv) override {
        SIZE_T size = 0;
        // -1 answers both a null pointer and one that taskMemoryBlockSize does not know.
        return pv && taskMemoryBlockSize(pv, size) ? size : static_cast<SIZE_T>(-1);
    }
    int DidAlloc(void* pv) override {
        SIZE_T size = 0;
        return pv && taskMemoryBlockSize(pv, size) ? 1 : 0;
    }
    void HeapMinimize() override {}
};

TaskAllocator taskAllocator;

}  // namespace

extern "C" HRESULT CoGetMalloc(DWORD memContext, IMalloc** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (memContext != MEMCTX_TASK) return E_INVALIDARG;
    // Tested after the arguments, so a bad context still gives E_INVALIDARG while failure is
    // switched on.
    if (failGetMalloc.load()) return E_OUTOFMEMORY;
    *out = &taskAllocator;
    return S_OK;
}

void comFailGetMalloc(bool fail) { failGetMalloc = fail; }
