// The task allocator, with failure injection and a live-block count for tests.
#include "platform/task_memory.h"
#include <atomic>
#include "failure_countdown.h"
#include <cstdlib>
#include <cstring>

namespace {
FailureCountdown failCountdown;
std::atomic<long> liveBlocks{0};
bool shouldFail() { return failCountdown.fails(); }
}  // namespace

extern "C" void* CoTaskMemAlloc(SIZE_T size) {
    if (shouldFail()) return nullptr;
    void* p = std::malloc(size ? size : 1);
    if (p) ++liveBlocks;
    return p;
}
extern "C" void* CoTaskMemRealloc(void* block, SIZE_T size) {
    if (!block) return CoTaskMemAlloc(size);
    if (shouldFail()) return nullptr;
    return std::realloc(block, size ? size : 1);
}
extern "C" void CoTaskMemFree(void* block) {
    if (!block) return;
    --liveBlocks;
    std::free(block);
}
void taskMemoryFailAfter(unsigned n) { failCountdown.failAfter(n); }
long taskMemoryLiveBlocks() { return liveBlocks.load(); }
LPOLESTR taskMemoryCopy(std::u16string_view text) {
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size() * sizeof(OLECHAR));
    copy[text.size()] = 0;
    return copy;
}
