// Global memory handles: a per-process table of blocks with lock counts and stale-handle checks.
#include "platform/global_memory.h"
#include "platform/files.h"
#include <algorithm>
#include <atomic>
#include "../failure_countdown.h"
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// A handle is a token: kind tag, slot generation and slot number, so stale handles are caught.
constexpr uint32_t kTag = 0x40000000;
// The low 20 bits hold the slot number plus one, so zero there marks a value that is not a handle.
constexpr uint32_t kSlotBits = 20;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
// Ten generation bits fill the space between the slot number and the tag in the top two bits. The
// counter in Block is wider, so it is masked both when a token is made and when it is checked.
constexpr uint32_t kGenerationMask = 0x3FF;

// One slot of the table, reused after a free. The generation outlives the block, size is what the
// caller asked for, and capacity is the room really allocated.
struct Block {
    unsigned char* data = nullptr;
    SIZE_T size = 0;
    SIZE_T capacity = 0;
    UINT flags = 0;
    UINT locks = 0;
    uint32_t generation = 0;
    bool live = false;
};

// Guards the table and the free list. A Block pointer is valid only while this is held, because
// adding a slot can move the vector; the data buffers themselves don't move with it.
std::mutex tableLock;
std::vector<Block> blocks;
std::vector<uint32_t> freeSlots;
FailureCountdown failCountdown;
// Atomic, so the counters can be read without taking tableLock.
std::atomic<long> liveBlocks{0};
std::atomic<long> badFrees{0};

bool shouldFail() { return failCountdown.fails(); }

// Slot 0 with generation 1 gives 0x40000000 | 0x100000 | 1 = 0x40100001.
HGLOBAL tokenOf(uint32_t slot, uint32_t generation) {
    return reinterpret_cast<HGLOBAL>(
        static_cast<uintptr_t>(kTag | ((generation & kGenerationMask) << kSlotBits) | (slot + 1)));
}

// The live block of a handle, or null with error 6. Caller holds tableLock.
Block* find(HGLOBAL mem) {
    uint32_t v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mem));
    if ((v & 0xC0000000u) != kTag || (v & kSlotMask) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    uint32_t slot = (v & kSlotMask) - 1;
    uint32_t generation = (v >> kSlotBits) & kGenerationMask;
    // Catches a slot that was never made, one that is free now, and one reused since the handle
    // was given out.
    if (slot >= blocks.size() || !blocks[slot].live || (blocks[slot].generation & kGenerationMask) != generation) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &blocks[slot];
}

// Grows or shrinks the buffer; keeps spare room when growing so repeated growth stays cheap.
bool resize(Block& b, SIZE_T bytes, bool zero, bool mayMove) {
    // Shrinking, or growing within the spare room, leaves the buffer where it is and so works on a
    // locked block too.
    if (bytes > b.capacity) {
        if (!mayMove || shouldFail()) return false;
        SIZE_T capacity = bytes;
        // With a capacity of 100, a request for 120 gets 200 and a request for 300 gets 300. Empty
        // blocks and those of 1 GiB or more grow to just the size asked for.
        if (b.capacity && b.capacity < 0x40000000u) capacity = std::max<SIZE_T>(bytes, b.capacity * 2);
        auto* data = static_cast<unsigned char*>(std::realloc(b.data, capacity ? capacity : 1));
        // A failed realloc leaves the old buffer intact, so the block is still usable.
        if (!data) return false;
        b.data = data;
        b.capacity = capacity;
    }
    // Only bytes past the old size are cleared. This is needed even without a new buffer, since
    // the spare room may hold data from before a shrink.
    if (zero && bytes > b.size) std::memset(b.data + b.size, 0, bytes - b.size);
    b.size = bytes;
    return true;
}

}  // namespace

extern "C" HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    std::lock_guard<std::mutex> guard(tableLock);
    if (shouldFail() || bytes > 0x7FFFFFFFu) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A block of zero bytes still gets a real address, while its recorded size stays 0.
    auto* data = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (flags & GMEM_ZEROINIT) std::memset(data, 0, bytes);
    uint32_t slot;
    if (!freeSlots.empty()) {
        slot = freeSlots.back();
        freeSlots.pop_back();
    } else {
        // The slot number plus one must fit in 20 bits. No slot owns the new buffer yet, so it is
        // freed here.
        if (blocks.size() >= kSlotMask) {
            std::free(data);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        slot = static_cast<uint32_t>(blocks.size());
        blocks.emplace_back();
    }
    Block& b = blocks[slot];
    b.data = data;
    b.size = bytes;
    b.capacity = bytes;
    b.flags = flags;
    b.locks = 0;
    b.live = true;
    ++liveBlocks;
    return tokenOf(slot, b.generation);
}

extern "C" LPVOID GlobalLock(HGLOBAL mem) {
    std::lock_guard<std::mutex> guard(tableLock);
    Block* b = find(mem);
    if (!b) return nullptr;
    if (b->locks < GMEM_LOCKCOUNT) ++b->locks;
    return b->data;
}

extern "C" BOOL GlobalUnlock(HGLOBAL mem) {
    std::lock_guard<std::mutex> guard(tableLock);
    Block* b = find(mem);
    if (!b) return FALSE;
    if (b->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    // FALSE with error zero means the last lock is gone; FALSE with ERROR_NOT_LOCKED means there
    // was none. TRUE means that locks remain.
    if (--b->locks == 0) {
        SetLastError(ERROR_SUCCESS);
        return FALSE;
    }
    return TRUE;
}

extern "C" SIZE_T GlobalSize(HGLOBAL mem) {
    std::lock_guard<std::mutex> guard(tableLock);
    Block* b = find(mem);
    return b ? b->size : 0;
}

extern "C" HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
    std::lock_guard<std::mutex> guard(tableLock);
    Block* b = find(mem);
    if (!b) return nullptr;
    // Changes only the moveable flag; the byte count is ignored.
    if (flags & GMEM_MODIFY) {
        b->flags = (b->flags & ~GMEM_MOVEABLE) | (flags & GMEM_MOVEABLE);
        return mem;
    }
    if (bytes > 0x7FFFFFFFu) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Lock holders have the address, so a locked block may move only if the caller passes
    // GMEM_MOVEABLE.
    bool mayMove = b->locks == 0 || (flags & GMEM_MOVEABLE);
    if (!resize(*b, bytes, flags & GMEM_ZEROINIT, mayMove)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The handle is the same even when the buffer moved, so addresses from earlier locks must be
    // fetched again.
    return mem;
}

extern "C" HGLOBAL GlobalFree(HGLOBAL mem) {
    if (!mem) return nullptr;
    std::lock_guard<std::mutex> guard(tableLock);
    Block* b = find(mem);
    if (!b) {
        ++badFrees;
        // Getting the handle back is the sign of failure; null is success.
        return mem;
    }
    std::free(b->data);
    *b = Block{nullptr, 0, 0, 0, 0, b->generation + 1, false};
    // The raised generation is already stored, so old handles fail once this slot is used again.
    freeSlots.push_back(static_cast<uint32_t>(b - blocks.data()));
    --liveBlocks;
    return nullptr;
}

extern "C" UINT GlobalFlags(HGLOBAL mem) {
    std::lock_guard<std::mutex> guard(tableLock);
    Block* b = find(mem);
    return b ? (b->locks & GMEM_LOCKCOUNT) : GMEM_INVALID_HANDLE;
}

// Searches the whole table and matches only the start of a block, not an address inside it.
extern "C" HGLOBAL GlobalHandle(LPCVOID address) {
    std::lock_guard<std::mutex> guard(tableLock);
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].live && blocks[i].data == address) return tokenOf(static_cast<uint32_t>(i), blocks[i].generation);
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

void globalMemoryFailAfter(unsigned n) { failCountdown.failAfter(n); }
long globalMemoryLiveBlocks() { return liveBlocks.load(); }
long globalMemoryBadFrees() { return badFrees.load(); }
