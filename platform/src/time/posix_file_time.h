// FILETIME and POSIX times, for the platform's own calls that meet the file system or the clock.
#pragma once
#include <ctime>
#include "platform/types.h"

namespace vktime {

FILETIME fileTimeFromTimespec(const timespec& t);
timespec timespecFromFileTime(const FILETIME& t);
// The test clock's reading in 100 ns units, or false while the system clock runs.
bool testClockTicks(ULONGLONG* ticks);

}  // namespace vktime
