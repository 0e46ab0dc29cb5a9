// Switches for tests of the storage library: allocation failure and live-block counts.
#pragma once
#include <cstddef>
#include "omxcask/export.h"

// The n-th library allocation from now fails (0 turns it off); the countdown left (0 once it failed).
OMXCASK_API void benMemoryFailAfter(unsigned n);
OMXCASK_API unsigned benMemoryFailCountdown();
OMXCASK_API long benMemoryLiveBlocks();
// Plain zero-filled blocks from the library's allocation pair (buffers of no fixed type).
OMXCASK_API void* benAllocZeroed(std::size_t size);
OMXCASK_API void benFree(void* block);
// Number of per-thread session records alive (all threads).
OMXCASK_API long benSessionRecordCount();
