// Switches for tests of the storage library: allocation failure and live-block counts. Not
// exported: the tests link the library's objects.
#pragma once
#include <cstddef>

// The n-th library allocation from now fails (0 turns it off); the countdown left (0 once it failed).
void benMemoryFailAfter(unsigned n);
unsigned benMemoryFailCountdown();
long benMemoryLiveBlocks();
// Plain zero-filled blocks from the library's allocation pair (buffers of no fixed type).
void* benAllocZeroed(std::size_t size);
void benFree(void* block);
// Number of per-thread session records alive (all threads).
long benSessionRecordCount();
