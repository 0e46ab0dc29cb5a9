// Heaps as lists of malloc'd blocks behind a header; destroying a sub-heap frees its list.
#include "vkhost/host_heaps.h"
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vkhost {

namespace {
constexpr uint32_t liveMagic = 0x4B4C4256;  // "VBLK"
constexpr uint32_t maxBlockSize = 0x7FFFFF00;
constexpr uint32_t frameOwnedMark = 1;
}  // namespace

struct HostHeaps::Block {
    Block* prev;
    Block* next;
    Heap* heap;
    uint32_t size;
    uint32_t magic;
    uint32_t marks;
    uint32_t padding[2];
};
// Blocks stay as aligned as malloc's own.

struct HostHeaps::Heap {
    HeapHandle handle;
    std::string name;
    Block* first = nullptr;
    uint32_t blocks = 0;
};

// The addresses of the live blocks of every heap, so a foreign pointer is recognised without
// reading before it: an open-addressing set (no allocation per block, one probe run per look-up).
class HostHeaps::LiveSet {
public:
    bool contains(const void* p) const {
        if (!p || slots_.empty()) return false;
        for (uint32_t i = slotOf(p);; i = (i + 1) & mask()) {
            if (!slots_[i]) return false;
            if (slots_[i] == p) return true;
        }
    }
    void insert(const void* p) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        uint32_t i = slotOf(p);
        while (slots_[i]) {
            if (slots_[i] == p) return;
            i = (i + 1) & mask();
        }
        slots_[i] = p;
        ++count_;
    }
    void erase(const void* p) {
        if (slots_.empty()) return;
        uint32_t i = slotOf(p);
        while (slots_[i] != p) {
            if (!slots_[i]) return;
            i = (i + 1) & mask();
        }
        // Backward-shift deletion keeps every probe run unbroken.
        for (uint32_t j = (i + 1) & mask(); slots_[j]; j = (j + 1) & mask()) {
            uint32_t home = slotOf(slots_[j]);
            bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (between) continue;
            slots_[i] = slots_[j];
            i = j;
        }
        slots_[i] = nullptr;
        --count_;
    }

private:
    uint32_t mask() const { return uint32_t(slots_.size()) - 1; }
    // The high bits of the product: neighbouring blocks land far apart.
    uint32_t slotOf(const void* p) const { return (uint32_t(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B1u) >> shift_; }
    void grow() {
        std::vector<const void*> old(slots_.empty() ? 256 : 2 * slots_.size(), nullptr);
        shift_ = 32 - uint32_t(__builtin_ctz(uint32_t(old.size())));
        old.swap(slots_);
        count_ = 0;
        for (const void* p : old)
            if (p) insert(p);
    }

    std::vector<const void*> slots_;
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
    delete live_;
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
    delete heap;
    return true;
}

void* HostHeaps::allocate(HeapHandle handle, uint32_t size, uint32_t flags) {
    if (nextCallFails()) return nullptr;
    auto found = heaps_.find(handle);
    if (found == heaps_.end() || size > maxBlockSize) return nullptr;
    auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (!block) return nullptr;
    Heap* heap = found->second;
    *block = Block{
        nullptr, heap->first, heap, size, liveMagic, (flags & vkscript::alloc::frameOwned) ? frameOwnedMark : 0, {}};
    if (heap->first) heap->first->prev = block;
    heap->first = block;
    ++heap->blocks;
    ++liveBlocks_;
    void* data = block + 1;
    live_->insert(data);
    if (flags & vkscript::alloc::zeroFill) std::memset(data, 0, size);
    return data;
}

HostHeaps::Block* HostHeaps::blockOf(const void* pointer) const {
    if (!live_->contains(pointer)) return nullptr;
    return static_cast<Block*>(const_cast<void*>(pointer)) - 1;
}

void HostHeaps::unlink(Block* block) {
    Heap* heap = block->heap;
    if (block->prev)
        block->prev->next = block->next;
    else
        heap->first = block->next;
    if (block->next) block->next->prev = block->prev;
    live_->erase(block + 1);
    --heap->blocks;
    --liveBlocks_;
}

void HostHeaps::freeBlock(Block* block) {
    if ((block->marks & frameOwnedMark) && onFrameOwnedRelease_) onFrameOwnedRelease_(block + 1);
    unlink(block);
    block->magic = 0;
    std::free(block);
}

void* HostHeaps::reallocate(void* pointer, uint32_t size, uint32_t flags) {
    Block* block = blockOf(pointer);
    if (!block) return nullptr;
    if (nextCallFails() || size > maxBlockSize) return nullptr;
    uint32_t oldSize = block->size;
    Heap* heap = block->heap;
    live_->erase(pointer);
    // realloc may move the block: take it out of its list first, put it back after.
    Block* prev = block->prev;
    Block* next = block->next;
    auto* moved = static_cast<Block*>(std::realloc(block, sizeof(Block) + size));
    if (!moved) {
        live_->insert(pointer);
        return nullptr;
    }
    if (prev)
        prev->next = moved;
    else
        heap->first = moved;
    if (next) next->prev = moved;
    moved->size = size;
    void* data = moved + 1;
    live_->insert(data);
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
