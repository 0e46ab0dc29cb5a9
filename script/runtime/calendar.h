// Calendar arithmetic of Date serials: days from 30 December 1899, the fraction the time of day.
#pragma once
#include <cstdint>

namespace vkscript {

struct Engine;

struct DateParts {
    int32_t year = 0, month = 0, day = 0;
};
struct TimeParts {
    int32_t hour = 0, minute = 0, second = 0;
};

// Day number from 1 January of year 1 in the proleptic Gregorian calendar (that day is 0).
int32_t daysBeforeDate(int32_t year, int32_t month, int32_t day);
bool isLeapYear(int32_t year);
int32_t daysInMonth(int32_t year, int32_t month);
// The service's current date (year 1900, January 1 when it has none).
DateParts currentDate(Engine* engine);

// 1 with the serial in out, 0 when the parts give no valid date. Years 0..99 take the current
// century; months and days past their range move into the next or previous ones.
int datePartsToSerial(Engine* engine, int32_t year, int32_t month, int32_t day, double* out);
// Date of the serial's whole part taken toward zero.
DateParts serialToDateParts(double serial);
int timePartsToSerial(int32_t hour, int32_t minute, int32_t second, double* out);
// The fraction's magnitude in whole seconds (ties to even); 86400 seconds gives hour 24.
TimeParts serialToTimeParts(double serial);
double fractionOfDay(double serial);

}  // namespace vkscript
