// Heaps as lists of malloc'd blocks behind a header; destroying a sub-heap frees its list.
// Freed small blocks wait in a cache by size class for the next allocation of their class.
#include "vkhost/host_heaps.h"
#include <cstdlib>
#include <cstring>
#include <vector>
#include "platform/memory_poison.h"

namespace vkhost {

namespace {
constexpr uint32_t liveMagic = 0x4B4C4256;  // "VBLK"
constexpr uint32_t maxBlockSize = 0x7FFFFF00;
constexpr uint32_t frameOwnedMark = 1;
// Blocks of up to this many bytes are malloc'd at their class size (a multiple of 16), so a
// freed one serves any later request of its class.
constexpr uint32_t largestCachedSize = 512;
constexpr uint32_t cachedPerClass = 64;

uint32_t classOf(uint32_t size) { return (size + 15) / 16; }
// Bytes malloc'd for a block's data.
uint32_t capacityFor(uint32_t size) { return size <= largestCachedSize ? classOf(size) * 16 : size; }
}  // namespace

struct HostHeaps::Block {
    Block* prev;
    Block* next;
    Heap* heap;
    uint32_t size;
    uint32_t magic;
    uint32_t marks;
    Block* bucketNext;  // the next live block of its bucket in the index
    uint32_t padding;
};
// Blocks stay as aligned as malloc's own.

struct HostHeaps::Heap {
    HeapHandle handle;
    std::string name;
    Block* first = nullptr;
    uint32_t blocks = 0;
};

// The live blocks of every heap by address, so a foreign pointer is recognised without reading
// before it: buckets chained through the blocks' own headers (nothing allocated per block).
class HostHeaps::LiveSet {
public:
    Block* find(const void* data) const {
        if (!data || buckets_.empty()) return nullptr;
        for (Block* block = buckets_[bucketOf(data)]; block; block = block->bucketNext)
            if (block + 1 == data) return block;
        return nullptr;
    }
    void insert(Block* block) {
        if (count_ >= buckets_.size()) grow();
        Block*& head = buckets_[bucketOf(block + 1)];
        block->bucketNext = head;
        head = block;
        ++count_;
    }
    void erase(Block* block) {
        if (buckets_.empty()) return;
        for (Block** link = &buckets_[bucketOf(block + 1)]; *link; link = &(*link)->bucketNext)
            if (*link == block) {
                *link = block->bucketNext;
                --count_;
                return;
            }
    }

private:
    // The high bits of the product: neighbouring blocks land in different buckets.
    uint32_t bucketOf(const void* data) const {
        return (uint32_t(reinterpret_cast<uintptr_t>(data)) * 0x9E3779B1u) >> shift_;
    }
    void grow() {
        std::vector<Block*> old(buckets_.empty() ? 256 : 2 * buckets_.size(), nullptr);
        shift_ = 32 - uint32_t(__builtin_ctz(uint32_t(old.size())));
        old.swap(buckets_);
        count_ = 0;
        for (Block* head : old)
            for (Block* block = head; block;) {
                Block* next = block->bucketNext;
                insert(block);
                block = next;
            }
    }

    std::vector<Block*> buckets_;
    uint32_t count_ = 0;
    uint32_t shift_ = 32;
};

HostHeaps::HostHeaps() : live_(new LiveSet) {
    heaps_[vkscript::generalHeap] = new Heap{vkscript::generalHeap, "general", nullptr, 0};
}

HostHeaps::~HostHeaps() {
    for (auto& [handle, heap] : heaps_) {
        while (heap->first) freeBlock(heap->first);
        delete heap;
    }
    for (Block*& head : freeCache_)
        while (head) {
            Block* next = head->bucketNext;
            VK_UNPOISON(head + 1, capacityFor(head->size));
            std::free(head);
            head = next;
        }
    delete live_;
}

HostHeaps::Heap* HostHeaps::heapOf(HeapHandle handle) {
    if (lastHeap_ && lastHeap_->handle == handle) return lastHeap_;
    auto found = heaps_.find(handle);
    if (found == heaps_.end()) return nullptr;
    lastHeap_ = found->second;
    return lastHeap_;
}

bool HostHeaps::nextCallFails() {
    ++calls_;
    return (failAt_ && calls_ == failAt_) || (failFrom_ && calls_ >= failFrom_);
}

HeapHandle HostHeaps::createHeap(const char* name) {
    if (nextCallFails()) return 0;
    HeapHandle handle;
    do {
        handle = (nextSerial_ << 16) | 2;
        nextSerial_ = (nextSerial_ % 0x7FFF) + 1;
    } while (heaps_.count(handle));
    heaps_[handle] = new Heap{handle, name ? name : "", nullptr, 0};
    return handle;
}

bool HostHeaps::destroyHeap(HeapHandle handle) {
    auto found = heaps_.find(handle);
    if (handle == vkscript::generalHeap || found == heaps_.end()) return false;
    Heap* heap = found->second;
    while (heap->first) freeBlock(heap->first);
    heaps_.erase(found);
    if (lastHeap_ == heap) lastHeap_ = nullptr;
    delete heap;
    return true;
}

void* HostHeaps::allocate(HeapHandle handle, uint32_t size, uint32_t flags) {
    if (nextCallFails()) return nullptr;
    Heap* heap = heapOf(handle);
    if (!heap || size > maxBlockSize) return nullptr;
    Block* block = nullptr;
    bool cleared = false;
    if (size <= largestCachedSize && (block = freeCache_[classOf(size)])) {
        VK_UNPOISON(block + 1, capacityFor(size));
        freeCache_[classOf(size)] = block->bucketNext;
        --cachedBlocks_[classOf(size)];
    } else if (flags & vkscript::alloc::zeroFill) {
        // calloc leaves memory fresh from the system untouched: a large zero-filled block (an
        // execution context's stack) costs no page until it is used.
        block = static_cast<Block*>(std::calloc(1, sizeof(Block) + capacityFor(size)));
        cleared = true;
    } else {
        block = static_cast<Block*>(std::malloc(sizeof(Block) + capacityFor(size)));
    }
    if (!block) return nullptr;
    uint32_t marks = (flags & vkscript::alloc::frameOwned) ? frameOwnedMark : 0;
    *block = Block{nullptr, heap->first, heap, size, liveMagic, marks, nullptr, 0};
    if (heap->first) heap->first->prev = block;
    heap->first = block;
    ++heap->blocks;
    ++liveBlocks_;
    void* data = block + 1;
    live_->insert(block);
    if ((flags & vkscript::alloc::zeroFill) && !cleared) std::memset(data, 0, size);
    return data;
}

HostHeaps::Block* HostHeaps::blockOf(const void* pointer) const { return live_->find(pointer); }

void HostHeaps::unlink(Block* block) {
    Heap* heap = block->heap;
    if (block->prev)
        block->prev->next = block->next;
    else
        heap->first = block->next;
    if (block->next) block->next->prev = block->prev;
    live_->erase(block);
    --heap->blocks;
    --liveBlocks_;
}

void HostHeaps::freeBlock(Block* block) {
    if ((block->marks & frameOwnedMark) && onFrameOwnedRelease_) onFrameOwnedRelease_(block + 1);
    unlink(block);
    block->magic = 0;
    if (block->size <= largestCachedSize && cachedBlocks_[classOf(block->size)] < cachedPerClass) {
        uint32_t sizeClass = classOf(block->size);
        block->bucketNext = freeCache_[sizeClass];
        freeCache_[sizeClass] = block;
        ++cachedBlocks_[sizeClass];
        VK_POISON(block + 1, capacityFor(block->size));
        return;
    }
    std::free(block);
}

void* HostHeaps::reallocate(void* pointer, uint32_t size, uint32_t flags) {
    Block* block = blockOf(pointer);
    if (!block) return nullptr;
    if (nextCallFails() || size > maxBlockSize) return nullptr;
    uint32_t oldSize = block->size;
    if (capacityFor(size) == capacityFor(oldSize)) {  // the block has the room already
        block->size = size;
        if ((flags & vkscript::alloc::zeroFill) && size > oldSize)
            std::memset(static_cast<char*>(pointer) + oldSize, 0, size - oldSize);
        return pointer;
    }
    Heap* heap = block->heap;
    live_->erase(block);
    // realloc may move the block: take it out of its list first, put it back after.
    Block* prev = block->prev;
    Block* next = block->next;
    auto* moved = static_cast<Block*>(std::realloc(block, sizeof(Block) + capacityFor(size)));
    if (!moved) {
        live_->insert(block);
        return nullptr;
    }
    if (prev)
        prev->next = moved;
    else
        heap->first = moved;
    if (next) next->prev = moved;
    moved->size = size;
    void* data = moved + 1;
    live_->insert(moved);
    if ((flags & vkscript::alloc::zeroFill) && size > oldSize)
        std::memset(static_cast<char*>(data) + oldSize, 0, size - oldSize);
    return data;
}

bool HostHeaps::release(void* pointer) {
    if (!pointer) return true;
    Block* block = blockOf(pointer);
    if (!block) {
        ++badReleases_;
        return false;
    }
    freeBlock(block);
    return true;
}

bool HostHeaps::isLiveBlock(const void* pointer) const { return blockOf(pointer) != nullptr; }

uint32_t HostHeaps::blockSize(const void* pointer) const {
    Block* block = blockOf(pointer);
    return block ? block->size : 0;
}

bool HostHeaps::isFrameOwned(const void* pointer) const {
    Block* block = blockOf(pointer);
    return block && (block->marks & frameOwnedMark);
}

void HostHeaps::clearFrameOwned(void* pointer) {
    if (Block* block = blockOf(pointer)) block->marks &= ~frameOwnedMark;
}

uint32_t HostHeaps::liveBlocksOf(HeapHandle handle) const {
    auto found = heaps_.find(handle);
    return found == heaps_.end() ? 0 : found->second->blocks;
}

bool HostHeaps::firstEntry(vkscript::HeapWalkEntry& entry) const {
    for (auto& [handle, heap] : heaps_) {
        if (entry.heap && entry.heap != handle) continue;
        if (heap->first) {
            entry = {handle, heap->first + 1, heap->first->size};
            return true;
        }
        if (entry.heap) return false;
    }
    return false;
}

bool HostHeaps::nextEntry(vkscript::HeapWalkEntry& entry) const {
    Block* block = blockOf(entry.block);
    if (!block) return false;
    if (block->next) {
        entry = {block->heap->handle, block->next + 1, block->next->size};
        return true;
    }
    // The walk goes on into the next heap; a caller walking one heap stops when entry.heap changes.
    auto it = heaps_.upper_bound(block->heap->handle);
    for (; it != heaps_.end(); ++it)
        if (it->second->first) {
            entry = {it->first, it->second->first + 1, it->second->first->size};
            return true;
        }
    return false;
}

}  // namespace vkhost
