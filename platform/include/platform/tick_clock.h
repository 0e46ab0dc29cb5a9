// The tick clock: milliseconds as an unsigned 32-bit count that wraps. While a test sets the
// file-time clock (file_time.h), ticks are read from that same clock and move only when it does.
#pragma once
#include "platform/export.h"
#include "platform/types.h"

extern "C" {
VKPLATFORM_API DWORD GetTickCount();
}

// Tests: moves the test clock (set with setTestFileTime) on by `milliseconds`.
VKPLATFORM_API void advanceTestTicks(DWORD milliseconds);
// True when `now` is at or after `due`, across a wrap of the count.
constexpr bool tickReached(DWORD now, DWORD due) { return static_cast<int32_t>(now - due) >= 0; }
