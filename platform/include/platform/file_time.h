// The file-time clock: FILETIME values (100 ns units since 1601-01-01, UTC) of the current time,
// replaceable by a test clock that moves only when told.
#pragma once
#include "platform/result_codes.h"

extern "C" {
// E_INVALIDARG for a null `now`.
HRESULT CoFileTimeNow(FILETIME* now);
void GetSystemTimeAsFileTime(FILETIME* now);
}

// Tests: the clock stands at `now` and moves only by advanceTestFileTime, until useSystemFileTime.
void setTestFileTime(const FILETIME& now);
void advanceTestFileTime(ULONGLONG hundredNanoseconds);
void useSystemFileTime();

inline ULONGLONG fileTimeTicks(const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; }
inline FILETIME fileTimeFromTicks(ULONGLONG ticks) { return FILETIME{DWORD(ticks), DWORD(ticks >> 32)}; }
// CoFileTimeNow as a value, for the platform's and libraries' own stamps.
inline FILETIME fileTimeNow() {
    FILETIME now{};
    CoFileTimeNow(&now);
    return now;
}
