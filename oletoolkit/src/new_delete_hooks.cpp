// The hook table: per process and thread, the hooks object that toolkit objects are allocated from.
#include "oletoolkit/new_delete_hooks.h"

#include <pthread.h>
#include <unistd.h>

#include <new>

namespace {

// Chooses where toolkit objects get their memory: from the hooks object registered for the calling
// process and thread, or from the global operators when there is none. Constructing a
// COmxNewDeleteHooks enters it in a free slot, and destroying it clears its slots. The hooks are
// looked up afresh at each allocation and each release, so a block must be freed while the same
// hooks are attached as when it was allocated.
struct HookSlot {
    pid_t process = 0;
    pthread_t thread = 0;
    COmxNewDeleteHooks* hooks = nullptr;
    bool isFree() const { return process == 0 || thread == 0; }
};

// Allocated with the run-time library's operators, never through the hooks themselves.
HookSlot** g_slots = nullptr;
size_t g_slotCount = 0;

bool grow(size_t more) {
    // The new array is complete before the old one is dropped, so a failed allocation leaves the
    // table as it was.
    auto** slots = new (std::nothrow) HookSlot*[g_slotCount + more];
    if (!slots) return false;
    for (size_t i = 0; i < g_slotCount; ++i) slots[i] = g_slots[i];
    for (size_t i = g_slotCount; i < g_slotCount + more; ++i) {
        slots[i] = new (std::nothrow) HookSlot();
        if (!slots[i]) {
            while (i-- > g_slotCount) delete slots[i];
            delete[] slots;
            return false;
        }
    }
    delete[] g_slots;
    g_slots = slots;
    g_slotCount += more;
    return true;
}

bool isCaller(const HookSlot& slot) {
    return !slot.isFree() && slot.process == getpid() && pthread_equal(slot.thread, pthread_self());
}

}  // namespace

COmxNewDeleteHooks::COmxNewDeleteHooks(uintptr_t context) : context(context) {
    if (g_slotCount == 0 && !grow(8)) return;
    for (size_t i = 0; i < g_slotCount; ++i) {
        if (g_slots[i]->isFree()) {
            *g_slots[i] = HookSlot{getpid(), pthread_self(), this};
            return;
        }
    }
    size_t first = g_slotCount;
    if (grow(8)) *g_slots[first] = HookSlot{getpid(), pthread_self(), this};
}

COmxNewDeleteHooks::~COmxNewDeleteHooks() {
    bool inUse = false;
    for (size_t i = 0; i < g_slotCount; ++i) {
        if (g_slots[i]->hooks == this) *g_slots[i] = HookSlot{};
        inUse = inUse || !g_slots[i]->isFree();
    }
    // The table goes with the last registration; the next constructor starts again with eight
    // slots.
    if (inUse) return;
    for (size_t i = 0; i < g_slotCount; ++i) delete g_slots[i];
    delete[] g_slots;
    g_slots = nullptr;
    g_slotCount = 0;
}

COmxNewDeleteHooks* COmxNewDeleteHooks::GetAttached() {
    for (size_t i = 0; i < g_slotCount; ++i)
        if (isCaller(*g_slots[i])) return g_slots[i]->hooks;
    return nullptr;
}

void* omxAllocateObject(size_t size) {
    if (COmxNewDeleteHooks* hooks = COmxNewDeleteHooks::GetAttached()) {
        void* block = hooks->Allocate(size, hooks->context);
        // Hooks report failure with null; throwing here gives callers the same behaviour as
        // operator new.
        if (!block) throw std::bad_alloc();
        return block;
    }
    return ::operator new(size);
}

void omxFreeObject(void* block) {
    if (!block) return;
    if (COmxNewDeleteHooks* hooks = COmxNewDeleteHooks::GetAttached())
        hooks->Free(block, hooks->context);
    else
        ::operator delete(block);
}
