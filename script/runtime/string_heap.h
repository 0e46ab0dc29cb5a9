// The engine's string heap: the sub-heap strings come from, the permanent empty string, and the
// registry of live blocks through which a string coming back from the host is recognised.
#pragma once
#include <cstdint>

#include "vkscript/script_error.h"

namespace vkscript {

struct Engine;

// Makes the sub-heap and the permanent empty string (engine creation).
char16_t* createStringHeap(Engine* engine);
// Destroys the sub-heap with every string still in it (last step of tear-down).
void destroyStringHeap(Engine* engine);
// Gives the blocks freed strings left for reuse back to the heap service (the end of the
// outermost run, and tear-down).
void releaseFreedStringBlocks(Engine* engine);

// Blocks of freed engine strings kept for the next string of their size while a run goes on,
// by block size (16 bytes a class). A kept block is no live string; it is poisoned for the
// address sanitizer, so a use after its release is still caught. The block addresses are kept
// here, not in the blocks, so nothing reads a kept block.
class FreedStringBlocks {
public:
    static constexpr uint32_t LargestBlock = 512;
    static constexpr uint32_t Classes = LargestBlock / 16;
    static constexpr uint32_t PerClass = 32;

    // A kept block of exactly size bytes (a multiple of 16), or null.
    void* take(uint32_t size) {
        uint32_t c = size / 16 - 1;
        if (size > LargestBlock || !counts_[c]) return nullptr;
        --total_;
        return blocks_[c][--counts_[c]];
    }
    // False when its class is full or the block is too large to keep.
    bool keep(void* block, uint32_t size) {
        uint32_t c = size / 16 - 1;
        if (size > LargestBlock || counts_[c] == PerClass) return false;
        blocks_[c][counts_[c]++] = block;
        ++total_;
        return true;
    }
    bool holds(const void* block) const;
    // Some kept block, taken out; null when none is left.
    void* takeAny();
    uint32_t count() const { return total_; }

private:
    void* blocks_[Classes][PerClass];
    uint8_t counts_[Classes] = {};
    uint32_t total_ = 0;
};

// The registry of the engine's string blocks: an open-addressing set of text addresses of
// every block had from the heap service and not given back, with the blocks of freed strings
// kept for reuse; a kept block is in both and answers as no live string.
class LiveStringRegistry {
public:
    bool contains(const void* text) const;
    // False when no memory could be had for growing.
    bool insert(Engine* engine, const void* text);
    // Room for count strings at once (an engine's creation registers its 257 permanent ones).
    bool reserve(Engine* engine, uint32_t count);
    void erase(const void* text);
    void freeTable(Engine* engine);
    // Live strings.
    uint32_t count() const { return count_ - freed_.count(); }
    FreedStringBlocks& freed() { return freed_; }

private:
    uint32_t slotOf(const void* text) const;
    bool grow(Engine* engine, uint32_t capacity);
    bool owns(const void* text) const;

    const void** slots_ = nullptr;
    uint32_t capacity_ = 0;  // a power of two, or 0
    uint32_t count_ = 0;
    uint32_t shift_ = 32;  // 32 - log2(capacity_)
    FreedStringBlocks freed_;
};

// The permanent one-character String of a code below 256 (made with the heap, never freed).
char16_t* characterString(Engine* engine, char16_t code);

// Registry of the engine's string heap (null before creation).
LiveStringRegistry* liveStrings(Engine* engine);

}  // namespace vkscript
