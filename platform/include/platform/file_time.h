// The file-time clock: FILETIME values (100 ns units since 1601-01-01, UTC) of the current time,
// replaceable by a test clock that moves only when told.
#pragma once
#include "platform/export.h"
#include "platform/result_codes.h"

extern "C" {
// E_INVALIDARG for a null `now`.
VKPLATFORM_API HRESULT CoFileTimeNow(FILETIME* now);
VKPLATFORM_API void GetSystemTimeAsFileTime(FILETIME* now);
// DOS date (year - 1980 in bits 9-15, month 5-8, day 0-4) and time (hours 11-15, minutes 5-10,
// seconds / 2 in 0-4) to and from FILETIME, with no time-zone conversion. FALSE for a date or
// time that does not exist or a FILETIME outside 1980-2107.
VKPLATFORM_API BOOL CoDosDateTimeToFileTime(WORD dosDate, WORD dosTime, FILETIME* out);
VKPLATFORM_API BOOL CoFileTimeToDosDateTime(const FILETIME* time, WORD* dosDate, WORD* dosTime);
}

// Tests: the clock stands at `now` and moves only by advanceTestFileTime, until useSystemFileTime.
VKPLATFORM_API void setTestFileTime(const FILETIME& now);
VKPLATFORM_API void advanceTestFileTime(ULONGLONG hundredNanoseconds);
VKPLATFORM_API void useSystemFileTime();

inline ULONGLONG fileTimeTicks(const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; }
inline FILETIME fileTimeFromTicks(ULONGLONG ticks) { return FILETIME{DWORD(ticks), DWORD(ticks >> 32)}; }
// CoFileTimeNow as a value, for the platform's and libraries' own stamps.
inline FILETIME fileTimeNow() {
    FILETIME now{};
    CoFileTimeNow(&now);
    return now;
}
