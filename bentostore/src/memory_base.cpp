// The library's allocation pair, with a failure switch for tests.
#include "memory_base.h"
#include <atomic>
#include <cstdlib>
#include "omxcask/test_hooks.h"

namespace {
std::atomic<unsigned> failCountdown{0};
std::atomic<long> liveBlocks{0};
thread_local unsigned failuresOnThread = 0;

// Counts one allocation against the switch. With failCountdown at 3, the first two calls lower it
// to 2 and 1 and succeed, and the third takes it from 1 to 0 and fails; at 0 nothing is counted.
bool allocationShouldFail() {
    unsigned n = failCountdown.load();
    while (n) {
        // A lost exchange reloads n and tries again, so concurrent callers cannot share the step
        // from 1 to 0.
        if (failCountdown.compare_exchange_weak(n, n - 1)) return n == 1;
    }
    return false;
}
}  // namespace

void* CBenMemoryBase::operator new(std::size_t size) noexcept {
    // A size of 0 becomes one byte, so a null answer means failure.
    void* block = allocationShouldFail() ? nullptr : std::calloc(1, size ? size : 1);
    if (block)
        ++liveBlocks;
    else
        ++failuresOnThread;
    return block;
}

void CBenMemoryBase::operator delete(void* block) noexcept {
    if (!block) return;
    --liveBlocks;
    std::free(block);
}

void* benAllocZeroed(std::size_t size) { return CBenMemoryBase::operator new(size); }
void benFree(void* block) { CBenMemoryBase::operator delete(block); }

void benMemoryFailAfter(unsigned n) { failCountdown = n; }
unsigned benMemoryFailCountdown() { return failCountdown.load(); }
long benMemoryLiveBlocks() { return liveBlocks.load(); }
unsigned benAllocationFailuresOnThread() { return failuresOnThread; }
