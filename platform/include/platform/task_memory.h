// The task allocator: blocks handed between callers and callees (names in STATSTG and the like).
#pragma once
#include <string_view>
#include "platform/unknown.h"

extern "C" {
void* CoTaskMemAlloc(SIZE_T size);
void* CoTaskMemRealloc(void* block, SIZE_T size);
void CoTaskMemFree(void* block);
}

// A terminated copy of the text in task memory (the caller frees it); null when memory runs out.
LPOLESTR taskMemoryCopy(std::u16string_view text);

// Tests make the n-th allocation from now fail (0 turns it off) and read what is still allocated.
void taskMemoryFailAfter(unsigned n);
long taskMemoryLiveBlocks();
