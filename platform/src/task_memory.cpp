// The task allocator, with failure injection and a live-block count for tests. Every block is
// recorded with its size, so GetSize is exact and a foreign pointer is recognised (never freed).
#include "platform/task_memory.h"
#include "task_memory_internal.h"
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include "failure_countdown.h"

namespace {
// Wraps malloc, realloc and free with a map from each live block's address to the size asked for.
// Allocating and resizing consult one shared failure countdown before they touch the heap, and the
// map is read and changed under its mutex. Strings from taskMemoryCopy pass through the same
// allocator, so they count as live blocks and are released with CoTaskMemFree.
FailureCountdown failCountdown;
bool shouldFail() { return failCountdown.fails(); }

struct Blocks {
    std::mutex mutex;
    std::unordered_map<void*, SIZE_T> sizes;
};
Blocks& blocks() {
    static Blocks* instance = new Blocks;  // outlives every static that frees task memory at exit
    return *instance;
}
}  // namespace

extern "C" void* CoTaskMemAlloc(SIZE_T size) {
    if (shouldFail()) return nullptr;
    // malloc may answer a request for 0 bytes with null, which would look like a failure, so one
    // byte is taken while the map records 0.
    void* p = std::malloc(size ? size : 1);
    if (!p) return nullptr;
    Blocks& b = blocks();
    std::lock_guard<std::mutex> hold(b.mutex);
    b.sizes[p] = size;
    return p;
}
extern "C" void* CoTaskMemRealloc(void* block, SIZE_T size) {
    // Handed over before shouldFail, so the countdown is consulted once for the call.
    if (!block) return CoTaskMemAlloc(size);
    if (shouldFail()) return nullptr;
    Blocks& b = blocks();
    std::lock_guard<std::mutex> hold(b.mutex);
    auto found = b.sizes.find(block);
    if (found == b.sizes.end()) return nullptr;
    void* p = std::realloc(block, size ? size : 1);
    // A failed realloc leaves the old block valid, so its entry must stay.
    if (!p) return nullptr;
    // The lock spans realloc and this update: another thread's malloc may receive the old address
    // at once, and its new entry must not be the one erased here.
    b.sizes.erase(found);
    b.sizes[p] = size;
    return p;
}
extern "C" void CoTaskMemFree(void* block) {
    if (!block) return;
    Blocks& b = blocks();
    std::lock_guard<std::mutex> hold(b.mutex);
    // An address not in the map, including one already freed, is left alone.
    if (!b.sizes.erase(block)) return;
    std::free(block);
}
void taskMemoryFailAfter(unsigned n) { failCountdown.failAfter(n); }
long taskMemoryLiveBlocks() {
    Blocks& b = blocks();
    std::lock_guard<std::mutex> hold(b.mutex);
    return static_cast<long>(b.sizes.size());
}
bool taskMemoryBlockSize(const void* block, SIZE_T& size) {
    Blocks& b = blocks();
    std::lock_guard<std::mutex> hold(b.mutex);
    auto found = b.sizes.find(const_cast<void*>(block));
    if (found == b.sizes.end()) return false;
    size = found->second;
    return true;
}
LPOLESTR taskMemoryCopy(std::u16string_view text) {
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size() * sizeof(OLECHAR));
    copy[text.size()] = 0;
    return copy;
}
