// The task allocator: blocks handed between callers and callees (names in STATSTG and the like).
#pragma once
#include "platform/unknown.h"

extern "C" {
void* CoTaskMemAlloc(SIZE_T size);
void* CoTaskMemRealloc(void* block, SIZE_T size);
void CoTaskMemFree(void* block);
}

// Tests make the n-th allocation from now fail (0 turns it off) and read what is still allocated.
void taskMemoryFailAfter(unsigned n);
long taskMemoryLiveBlocks();
