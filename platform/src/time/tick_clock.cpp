// GetTickCount over the monotonic clock, or over the test clock while one is set.
#include "platform/tick_clock.h"
#include <ctime>
#include "platform/file_time.h"
#include "posix_file_time.h"

extern "C" DWORD GetTickCount() {
    ULONGLONG ticks = 0;
    if (vktime::testClockTicks(&ticks)) return static_cast<DWORD>(ticks / 10000);
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<DWORD>(static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000);
}

void advanceTestTicks(DWORD milliseconds) { advanceTestFileTime(static_cast<ULONGLONG>(milliseconds) * 10000); }
