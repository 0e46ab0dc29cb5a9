// Date serials to and from year, month, day, hour, minute and second.
#include "runtime/calendar.h"

#include <cmath>

#include "core/engine_record.h"
#include "runtime/coercions.h"
#include "runtime/math_library.h"

namespace vkscript {

namespace {

// Indexed by month - 1 for a common year; daysBeforeDate adds the leap day itself.
inline constexpr int32_t DaysBeforeMonth[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
inline constexpr int32_t MonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Serial 0 is day number 693594 less one: serial = day number - 693593.
inline constexpr int32_t SerialBase = 693593;
// With SerialBase these are 1 January 100 and 31 December 9999.
inline constexpr int32_t FirstSerial = -657434, LastSerial = 2958465;

}  // namespace

bool isLeapYear(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month must be 1 to 12, as it indexes the table unchecked.
int32_t daysInMonth(int32_t year, int32_t month) {
    return month == 2 && isLeapYear(year) ? 29 : MonthLengths[month - 1];
}

int32_t daysBeforeDate(int32_t year, int32_t month, int32_t day) {
    int32_t y = year - 1;
    // For 1 March 2024 this gives 738885 + 59 + 1 + 1 - 1 = 738945, which is serial 45352. The day
    // is not limited to its month; day 0 is the last day of the month before.
    return y * 365 + y / 4 - y / 100 + y / 400 + DaysBeforeMonth[month - 1] + (month > 2 && isLeapYear(year)) + day - 1;
}

DateParts currentDate(Engine* engine) {
    uint16_t year = 1900, month = 1, day = 1;
    if (engine && engine->localeService) engine->localeService->currentDate(&year, &month, &day);
    return DateParts{year, month, day};
}

int datePartsToSerial(Engine* engine, int32_t year, int32_t month, int32_t day, double* out) {
    if (year < 0) return 0;
    if (year < 100) {
        // If the current year is 2025, year 24 becomes 2024. A century outside 1 to 99 falls back
        // to 19.
        int32_t century = currentDate(engine).year / 100;
        year += (century < 1 || century > 99 ? 19 : century) * 100;
    }
    if (month >= 13) {
        // Month 14 becomes February of the next year.
        year += (month - 1) / 12;
        month = (month - 1) % 12 + 1;
    } else if (month <= 0) {
        // Month 0 becomes December of the year before, and month -12 December two years before.
        year += month / 12 - 1;
        month = month % 12 + 12;
    }
    // Far-off years and days are outside the range whatever they add up to; checked first so the
    // sum cannot overflow.
    if (year < 1 || year > 10000 || day > 4000000 || day < -4000000) return 0;
    // January 10000 with day 0 still gives the last valid serial, so the range is tested on the
    // sum.
    int32_t serial = daysBeforeDate(year, month, day) - SerialBase;
    if (serial < FirstSerial || serial > LastSerial) return 0;
    *out = double(serial);
    return 1;
}

DateParts serialToDateParts(double serial) {
    // The serial must lie in the valid range, or the cast to int32_t may overflow.
    int32_t n = int32_t(std::trunc(serial)) + SerialBase;
    int32_t year = int32_t(double(n) / 365.2425) + 1;
    // The estimate can be a year off either way.
    while (daysBeforeDate(year, 1, 1) > n) --year;
    while (daysBeforeDate(year + 1, 1, 1) <= n) ++year;
    // Counts from 0 within the year, hence d + 1 at the end.
    int32_t d = n - daysBeforeDate(year, 1, 1);
    int32_t month = 1;
    while (month < 12 && d >= daysInMonth(year, month)) d -= daysInMonth(year, month++);
    return DateParts{year, month, d + 1};
}

int timePartsToSerial(int32_t hour, int32_t minute, int32_t second, double* out) {
    *out = double(hour * 3600 + minute * 60 + second) / 86400.0;
    return 1;
}

// Serial -1.25 gives 0.25, the same time of day as 1.25.
double fractionOfDay(double serial) { return std::fabs(serial - std::trunc(serial)); }

TimeParts serialToTimeParts(double serial) {
    int32_t seconds = int32_t(mathlib::nearbyint(fractionOfDay(serial) * 86400.0));
    return TimeParts{seconds / 3600, seconds / 60 % 60, seconds % 60};
}

}  // namespace vkscript
