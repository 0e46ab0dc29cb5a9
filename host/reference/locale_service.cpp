// Date, time and locale settings from the system clock and the process's locale.
#include <langinfo.h>
#include <locale.h>
#include <sys/time.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include "vkhost/small_services.h"

// Answers date, time, locale and environment queries through the C library. The machine's clock is
// not changed: setDate and setTime only add to offsetSeconds_, and now() applies that offset to
// what clock_ returns, so the getters and later setters all work from the shifted time. Locale
// settings are looked up afresh at each call and handed back through the caller's value or text
// buffer. Environment entries are copied into a member, and the caller gets a pointer into that
// copy.
extern char** environ;

namespace vkhost {

namespace {

// std::tm counts years from 1900 and months from 0, so March 2024 becomes tm_year 124 and tm_mon
// 2; fromTm undoes both.
std::tm toTm(const HostDateTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    return tm;
}

HostDateTime fromTm(const std::tm& tm, uint16_t hundredths) {
    return {static_cast<uint16_t>(tm.tm_year + 1900),
            static_cast<uint16_t>(tm.tm_mon + 1),
            static_cast<uint16_t>(tm.tm_mday),
            static_cast<uint16_t>(tm.tm_hour),
            static_cast<uint16_t>(tm.tm_min),
            static_cast<uint16_t>(tm.tm_sec),
            hundredths};
}

// Seconds between two local times, computed in UTC so that daylight saving does not enter.
int64_t secondsOf(const HostDateTime& t) {
    std::tm tm = toTm(t);
    tm.tm_isdst = 0;
    return static_cast<int64_t>(timegm(&tm));
}

// Goes to a count of seconds and back, so minutes, days, months and leap years carry over:
// 2024-02-28 23:59:30 moved by 60 gives 2024-02-29 00:00:30. The hundredths pass through
// unchanged.
HostDateTime shifted(const HostDateTime& t, int64_t seconds) {
    if (!seconds) return t;
    time_t moved = static_cast<time_t>(secondsOf(t) + seconds);
    std::tm tm{};
    gmtime_r(&moved, &tm);
    return fromTm(tm, t.hundredths);
}

bool validDate(uint16_t year, uint16_t month, uint16_t day) {
    // February has 29 here so that the table lets a leap day through; the last line of the
    // function turns it down in other years.
    static const uint8_t lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be tested before the day, since it indexes the table: month 0 would read
    // before its start.
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > lengths[month - 1]) return false;
    // By this rule 1900 is not a leap year and 2000 is.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month != 2 || day <= 28 || leap;
}

// Returns 1 when text was written and 0 when nothing was, leaving the buffer as it was. An empty
// source counts as no answer.
int32_t copyText(const char* source, char* text, uint32_t capacity) {
    if (!source || !*source || !text || capacity == 0) return 0;
    size_t n = std::strlen(source);
    // One byte is kept for the terminator: "January" into a capacity of 4 becomes "Jan".
    if (n >= capacity) n = capacity - 1;
    std::memcpy(text, source, n);
    text[n] = 0;
    return 1;
}

// The short date pattern from the locale's strftime form: %d DD, %m MM, %y YY, %Y YYYY.
std::string datePattern(const char* format) {
    std::string out;
    for (const char* p = format; p && *p; ++p) {
        // A percent sign that ends the format has no letter after it and is copied like ordinary
        // text.
        if (*p != '%' || !p[1]) {
            out += *p;
            continue;
        }
        switch (*++p) {
            case 'd':
                out += "dd";
                break;
            case 'e':
                out += "d";
                break;
            case 'm':
                out += "MM";
                break;
            case 'y':
                out += "yy";
                break;
            case 'Y':
                out += "yyyy";
                break;
            case 'D':
                out += "MM/dd/yy";
                break;
            case 'F':
                out += "yyyy-MM-dd";
                break;
            // Other conversions add nothing, while the ordinary characters around them are still
            // copied.
            default:
                break;
        }
    }
    return out;
}

// How far the clock must move for `change` to hold of the time it shows now.
template <class Change>
int64_t shiftFor(const HostDateTime& current, Change change) {
    // Both times come from the same reading, so the difference holds only the change: at 10:15:00,
    // setting the hour to 12 gives 7200.
    HostDateTime wanted = current;
    change(wanted);
    return secondsOf(wanted) - secondsOf(current);
}

}  // namespace

HostDateTime systemClock() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    time_t seconds = tv.tv_sec;
    std::tm tm{};
    localtime_r(&seconds, &tm);
    // Microseconds to hundredths, 0 to 99: 123456 becomes 12.
    return fromTm(tm, static_cast<uint16_t>(tv.tv_usec / 10000));
}

LocaleServiceImpl::LocaleServiceImpl() : clock_(systemClock) {}

HostDateTime LocaleServiceImpl::now() const { return shifted(clock_(), offsetSeconds_); }

int32_t LocaleServiceImpl::currentDate(uint16_t* year, uint16_t* month, uint16_t* day) {
    // One reading fills all the fields, so they agree even at midnight. Any of the pointers may be
    // null.
    HostDateTime t = now();
    if (year) *year = t.year;
    if (month) *month = t.month;
    if (day) *day = t.day;
    return 0;
}

int32_t LocaleServiceImpl::setDate(uint16_t year, uint16_t month, uint16_t day) {
    // Checked first because timegm would quietly carry 30 February over into March.
    if (!validDate(year, month, day)) return -1;
    // Added to the offset, not stored in its place, because now() already includes the earlier
    // shifts. From 10 May to 12 May adds 172800, and the time of day stays.
    offsetSeconds_ += shiftFor(now(), [&](HostDateTime& t) {
        t.year = year;
        t.month = month;
        t.day = day;
    });
    return 0;
}

int32_t LocaleServiceImpl::currentTime(uint16_t* hour, uint16_t* minute, uint16_t* second, uint16_t* hundredths) {
    HostDateTime t = now();
    if (hour) *hour = t.hour;
    if (minute) *minute = t.minute;
    if (second) *second = t.second;
    if (hundredths) *hundredths = t.hundredths;
    return 0;
}

int32_t LocaleServiceImpl::setTime(uint16_t hour, uint16_t minute, uint16_t second) {
    if (hour > 23 || minute > 59 || second > 59) return -1;
    // The date stays, so the clock may move back: at 23:00:00, setting 0:00:00 adds -82800.
    offsetSeconds_ += shiftFor(now(), [&](HostDateTime& t) {
        t.hour = hour;
        t.minute = minute;
        t.second = second;
    });
    return 0;
}

// The clock of the locale's time format: 12-hour when it shows a designator.
namespace {
bool twelveHourClock() {
    const char* timeFormat = nl_langinfo(T_FMT);
    return timeFormat && (std::strstr(timeFormat, "%p") || std::strstr(timeFormat, "%r") ||
                          std::strstr(timeFormat, "%I") || std::strstr(timeFormat, "%l"));
}
}  // namespace

// Each setting asks the C library only for what it needs (the engine reads all seventeen at
// every compile); the settings left to the engine's defaults ask nothing.
int32_t LocaleServiceImpl::localeSetting(uint16_t number, int16_t* value, char* text, uint32_t capacity) {
    // Numbers up to 7 answer through value, the higher ones through text. A result of 0 means no
    // answer, and the output is then left untouched.
    if (number <= 7) {
        if (!value) return 0;
        switch (number) {
            case 0: {
                const char* timeFormat = nl_langinfo(T_FMT);
                *value = timeFormat && (std::strstr(timeFormat, "%H") || std::strstr(timeFormat, "%I") ||
                                        std::strstr(timeFormat, "%T") || std::strstr(timeFormat, "%R"));
                return 1;  // two-digit hours
            }
            case 1:
                *value = twelveHourClock() ? 0 : 1;
                return 1;
            case 3: {
                // The C library uses CHAR_MAX for a digit count the locale does not specify, as in
                // the "C" locale; 2 is answered then.
                const lconv* conventions = localeconv();
                *value = conventions->frac_digits == CHAR_MAX ? 2 : conventions->frac_digits;
                return 1;
            }
            default:
                return 0;
        }
    }
    switch (number) {
        case 8:
            return copyText(localeconv()->decimal_point, text, capacity);
        case 9:
            return copyText(localeconv()->thousands_sep, text, capacity);
        case 12:  // a 24-hour clock shows no designator
            return twelveHourClock() ? copyText(nl_langinfo(AM_STR), text, capacity) : 0;
        case 13:
            return twelveHourClock() ? copyText(nl_langinfo(PM_STR), text, capacity) : 0;
        case 14:
            return copyText(localeconv()->currency_symbol, text, capacity);
        case 15:
            // The temporary string lives until the end of this statement, long enough for copyText
            // to read it.
            return copyText(datePattern(nl_langinfo(D_FMT)).c_str(), text, capacity);
        default:
            return 0;  // the engine's own defaults
    }
}

// A name takes precedence over the index and gives the value alone; the index, from 0, gives the
// whole "NAME=value" entry. The returned pointer leads into environmentEntry_ and holds only until
// a later call replaces it.
int32_t LocaleServiceImpl::environmentText(uint32_t index, const char* name, const char** result) {
    if (!result) return 0;
    *result = nullptr;
    if (name) {
        const char* found = std::getenv(name);
        if (!found) return 0;
        environmentEntry_ = found;
    } else {
        // Stops at the null that ends environ, so an index past the last entry gives 0.
        uint32_t i = 0;
        while (environ[i] && i < index) ++i;
        if (!environ[i]) return 0;
        environmentEntry_ = environ[i];
    }
    *result = environmentEntry_.c_str();
    return 1;
}

uint16_t LocaleServiceImpl::countryValue(uint16_t countryCode) { return countryCode ? countryCode : 1; }

}  // namespace vkhost
