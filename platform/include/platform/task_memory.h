// The task allocator: blocks handed between callers and callees (names in STATSTG and the like).
#pragma once
#include "platform/export.h"
#include <string_view>
#include "platform/unknown.h"

extern "C" {
VKPLATFORM_API void* CoTaskMemAlloc(SIZE_T size);
VKPLATFORM_API void* CoTaskMemRealloc(void* block, SIZE_T size);
VKPLATFORM_API void CoTaskMemFree(void* block);
}

// A terminated copy of the text in task memory (the caller frees it); null when memory runs out.
VKPLATFORM_API LPOLESTR taskMemoryCopy(std::u16string_view text);

// Tests make the n-th allocation from now fail (0 turns it off) and read what is still allocated.
VKPLATFORM_API void taskMemoryFailAfter(unsigned n);
VKPLATFORM_API long taskMemoryLiveBlocks();
