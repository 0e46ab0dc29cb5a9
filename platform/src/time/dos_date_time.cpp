// DOS dates and times (two 16-bit words, two-second steps, 1980-2107) to and from FILETIME.
#include <cstdint>

#include "platform/file_time.h"

namespace {

// Converts packed DOS date and time words to FILETIME and back by way of whole seconds since 1601.
// Decoding checks each field before doing calendar arithmetic; encoding splits the seconds into a
// day number and a time of day, then refuses years the date word cannot hold. Both directions
// write their results only after the checks have passed.
constexpr int64_t kTicksPerSecond = 10000000LL;

// Days from 1601-01-01 to the given proleptic Gregorian date.
int64_t daysFrom1601(int64_t year, int64_t month, int64_t day) {
    // Counts years from March, so January and February belong to the year before and a leap day
    // falls at the year's end.
    year -= month <= 2;
    int64_t era = year / 400;
    int64_t yearOfEra = year - era * 400;
    // Gives the day within the March-based year: 1 March is 0 and 1 April is (153 + 2) / 5 = 31.
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 584694;  // 584694: days from 0000-03-01 to 1601-01-01
}

void dateOf(int64_t days, int64_t* year, int64_t* month, int64_t* day) {
    days += 584694;
    int64_t era = days / 146097;
    int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days before dividing, or late days would land a year too high: the last
    // day of an era, 146096, gives 145999 / 365 = 399, not 400.
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverts the month formula of daysFrom1601; 0 is March, and 10 and 11 are January and
    // February.
    int64_t mp = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = yearOfEra + era * 400 + (*month <= 2);
}

bool isLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int64_t daysInMonth(int64_t year, int64_t month) {
    static const int8_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

}  // namespace

extern "C" BOOL CoDosDateTimeToFileTime(WORD dosDate, WORD dosTime, FILETIME* out) {
    if (!out) return FALSE;
    // The year takes 7 bits, the month 4 and the day 5: 0x2821 is 2000, month 1, day 1.
    int64_t year = 1980 + (dosDate >> 9), month = (dosDate >> 5) & 15, day = dosDate & 31;
    int64_t hours = dosTime >> 11, minutes = (dosTime >> 5) & 63, seconds = 2 * (dosTime & 31);
    // The month is tested first because daysInMonth uses it as a table index.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return FALSE;
    // Second fields 30 and 31 would mean 60 and 62, and are refused here.
    if (hours > 23 || minutes > 59 || seconds > 59) return FALSE;
    int64_t total = ((daysFrom1601(year, month, day) * 24 + hours) * 60 + minutes) * 60 + seconds;
    *out = fileTimeFromTicks(ULONGLONG(total * kTicksPerSecond));
    return TRUE;
}

extern "C" BOOL CoFileTimeToDosDateTime(const FILETIME* time, WORD* dosDate, WORD* dosTime) {
    if (!time || !dosDate || !dosTime) return FALSE;
    int64_t total = int64_t(fileTimeTicks(*time) / kTicksPerSecond);
    if (total < 0) return FALSE;
    int64_t days = total / 86400, second = total % 86400;
    int64_t year = 0, month = 0, day = 0;
    dateOf(days, &year, &month, &day);
    if (year < 1980 || year > 2107) return FALSE;
    *dosDate = WORD(((year - 1980) << 9) | (month << 5) | day);
    *dosTime = WORD(((second / 3600) << 11) | (((second / 60) % 60) << 5) | ((second % 60) / 2));
    return TRUE;
}
