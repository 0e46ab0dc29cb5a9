// What the task allocator knows of its blocks, for the allocator's COM face.
#pragma once
#include "platform/types.h"

// The size asked for a live block of the task allocator; false for any other pointer.
bool taskMemoryBlockSize(const void* block, SIZE_T& size);
