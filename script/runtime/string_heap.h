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

// The registry of live string blocks: an open-addressing set of text addresses.
class LiveStringRegistry {
public:
    bool contains(const void* text) const;
    // False when no memory could be had for growing.
    bool insert(Engine* engine, const void* text);
    void erase(const void* text);
    void freeTable(Engine* engine);
    uint32_t count() const { return count_; }

private:
    uint32_t slotOf(const void* text) const;
    bool grow(Engine* engine);

    const void** slots_ = nullptr;
    uint32_t capacity_ = 0;  // a power of two, or 0
    uint32_t count_ = 0;
    uint32_t shift_ = 32;  // 32 - log2(capacity_)
};

// The permanent one-character String of a code below 256 (made with the heap, never freed).
char16_t* characterString(Engine* engine, char16_t code);

// Registry of the engine's string heap (null before creation).
LiveStringRegistry* liveStrings(Engine* engine);

}  // namespace vkscript
