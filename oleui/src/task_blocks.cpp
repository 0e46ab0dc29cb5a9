// Blocks in the task allocator, which is fetched for each call and released before returning.
#include <cstring>
#include <string>
#include "oleui/ole_std.h"
#include "task_allocator.h"

// A failed fetch leaves the object empty, so users must test it before the arrow.
TaskAllocator::TaskAllocator() {
    if (FAILED(CoGetMalloc(MEMCTX_TASK, &malloc_))) malloc_ = nullptr;
}

TaskAllocator::~TaskAllocator() {
    if (malloc_) malloc_->Release();
}

extern "C" void* OleStdMallocBlock(ULONG size) {
    TaskAllocator allocator;
    return allocator ? allocator->Alloc(size) : nullptr;
}

extern "C" void OleStdFreeBlock(void* block) {
    if (!block) return;
    TaskAllocator allocator;
    if (allocator) allocator->Free(block);
}

// As Realloc defines it, a null block is allocated afresh and a size of 0 frees the block. When
// growing fails, the result is null and the old block is still the caller's.
extern "C" void* OleStdReallocBlock(void* block, ULONG size) {
    TaskAllocator allocator;
    return allocator ? allocator->Realloc(block, size) : nullptr;
}

// The largest ULONG stands for "unknown" when there is no allocator.
extern "C" ULONG OleStdGetSize(void* block) {
    TaskAllocator allocator;
    return allocator ? ULONG(allocator->GetSize(block)) : ULONG(-1);
}

// The block must come from the allocator given, or from the task allocator when that is null.
extern "C" void OleStdFreeByAllocator(void* block, IMalloc* allocator) {
    if (allocator) {
        allocator->Free(block);
        return;
    }
    OleStdFreeBlock(block);
}

// The copy must be freed through the same allocator. "abc" takes (3 + 1) * 2 = 8 bytes.
extern "C" LPOLESTR OleStdCopyString(LPCOLESTR text, IMalloc* allocator) {
    if (!text) return nullptr;
    size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
    void* copy = nullptr;
    if (allocator) {
        copy = allocator->Alloc(SIZE_T(bytes));
    } else {
        copy = OleStdMallocBlock(ULONG(bytes));
    }
    if (copy) std::memcpy(copy, text, bytes);
    return static_cast<LPOLESTR>(copy);
}
