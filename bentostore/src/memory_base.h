// CBenMemoryBase: every object and record of the library is a zero-filled block from this pair.
#pragma once
#include <cstddef>

struct CBenMemoryBase {
    // Null on failure (no exception), so `new T` answers null and the constructor does not run.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;
};

// Allocations of this pair that failed on the calling thread so far (a probe tells a lack of
// memory from a damaged file by it).
unsigned benAllocationFailuresOnThread();
