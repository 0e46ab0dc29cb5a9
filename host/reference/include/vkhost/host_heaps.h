// The reference host's heaps: the general heap (handle 1) and named sub-heaps, every block
// counted, so a test can tell what is still allocated. Allocation can be made to fail at the
// n-th call. Handles of sub-heaps carry a serial in bits 16..30, as the engine expects.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include "vkscript/host_services.h"

namespace vkhost {

using vkscript::HeapHandle;

class HostHeaps {
public:
    HostHeaps();
    ~HostHeaps();
    HostHeaps(const HostHeaps&) = delete;
    HostHeaps& operator=(const HostHeaps&) = delete;

    // A new sub-heap, or 0 (an injected failure counts as an allocation call).
    HeapHandle createHeap(const char* name);
    // Frees every block left in it. False for the general heap or an unknown handle.
    bool destroyHeap(HeapHandle heap);
    // Null on failure. flags: vkscript::alloc (zero fill; frame-owned blocks are marked).
    void* allocate(HeapHandle heap, uint32_t size, uint32_t flags);
    // Null on failure, the old block kept.
    void* reallocate(void* block, uint32_t size, uint32_t flags);
    // False when the pointer is not a live block of these heaps (nothing is done then).
    bool release(void* block);
    bool isLiveBlock(const void* block) const;
    uint32_t blockSize(const void* block) const;
    bool isFrameOwned(const void* block) const;
    void clearFrameOwned(void* block);

    // Walk: first starts in entry.heap (0: the first heap with blocks); next goes on across heaps,
    // so a caller walking one heap stops when entry.heap changes.
    bool firstEntry(vkscript::HeapWalkEntry& entry) const;
    bool nextEntry(vkscript::HeapWalkEntry& entry) const;

    // What is still allocated: blocks of every heap and sub-heaps not destroyed.
    uint32_t liveBlocks() const { return liveBlocks_; }
    uint32_t liveSubHeaps() const { return static_cast<uint32_t>(heaps_.size() - 1); }
    uint32_t liveBlocksOf(HeapHandle heap) const;
    // Frees of pointers that were no live block.
    uint32_t badReleases() const { return badReleases_; }

    // The n-th allocation call from now fails (1: the next); 0 never. Calls of allocate,
    // reallocate and createHeap count.
    void failAtCall(uint32_t n) { failAt_ = n ? calls_ + n : 0; }
    // Every call from the n-th on fails, until failAtCall(0).
    void failFromCall(uint32_t n) { failFrom_ = n ? calls_ + n : 0; }
    uint32_t allocationCalls() const { return calls_; }

    // Told before a frame-owned block is freed (by any path), so its frame forgets it.
    void setFrameOwnedReleaseListener(std::function<void(void*)> listener) {
        onFrameOwnedRelease_ = std::move(listener);
    }

private:
    struct Block;
    struct Heap;
    class LiveSet;
    bool nextCallFails();
    Heap* heapOf(HeapHandle handle);
    Block* blockOf(const void* pointer) const;
    void unlink(Block* block);
    void freeBlock(Block* block);

    std::map<HeapHandle, Heap*> heaps_;
    LiveSet* live_;
    Heap* lastHeap_ = nullptr;  // the heap of the last allocation
    // Freed blocks by size class (16 bytes each), chained through their bucket links.
    Block* freeCache_[33] = {};
    uint32_t cachedBlocks_[33] = {};
    uint32_t nextSerial_ = 1;
    uint32_t liveBlocks_ = 0;
    uint32_t badReleases_ = 0;
    uint32_t calls_ = 0;
    uint32_t failAt_ = 0;
    uint32_t failFrom_ = 0;
    std::function<void(void*)> onFrameOwnedRelease_;
};

}  // namespace vkhost
