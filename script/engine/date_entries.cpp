// Host entries of dates and locale settings: each runs inside a trapping frame of its own.
#include "engine/date_entries.h"

#include <cstring>
#include <string>

#include "core/engine_record.h"
#include "runtime/calendar.h"
#include "runtime/coercions.h"
#include "runtime/date_text.h"
#include "runtime/runtime_services.h"
#include "runtime/script_string.h"
#include "vkscript/error_frames.h"

namespace vkscript {

// Either text may be null, but not both. The answer starts as badArgument and becomes ok only once
// a valid date is stored; a trapped error's own number is returned in its place.
ApiStatus parseDateForHost(Engine* engine, const void* dateText, const void* timeText, uint32_t option, Value* result,
                           int32_t charset) {
    if (!engine || !result || (!dateText && !timeText)) return status::badArgument;
    ApiStatus answer = status::badArgument;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        // Both texts as one, the date first: the parser reads a date, a time or both.
        char16_t* date = dateText ? newStringFromSet(engine, dateText, charset, MeasureText) : nullptr;
        char16_t* time = timeText ? newStringFromSet(engine, timeText, charset, MeasureText) : nullptr;
        uint32_t dateLength = date ? stringLength(date) : 0, timeLength = time ? stringLength(time) : 0;
        // The extra unit is for the space between the texts. Lengths 8 and 5 ask for 14 units: the
        // date fills 0 to 7, the space is at 8, the time fills 9 to 13 and the closing zero goes
        // to 14.
        char16_t* joined = newStringFromText(engine, nullptr, dateLength + timeLength + 1);
        uint32_t at = 0;
        for (uint32_t i = 0; i < dateLength; ++i) joined[at++] = date[i];
        // The space is added only when both texts have characters, so an empty one leaves no blank
        // at either end.
        if (dateLength && timeLength) joined[at++] = u' ';
        for (uint32_t i = 0; i < timeLength; ++i) joined[at++] = time[i];
        joined[at] = 0;
        if (date) releaseString(engine, date);
        if (time) releaseString(engine, time);
        Value parsed{};
        int recognised = parseDateText(engine, joined, nullptr, int(option), &parsed);
        releaseString(engine, joined);
        // Leaves the lambda only. The answer is still badArgument and the host's Value is
        // untouched.
        if (!recognised || !isValidDateSerial(parsed.payload.dbl)) return;
        // The host's Value is overwritten without a release, so it should own nothing when it is
        // passed in.
        result->payload.dbl = parsed.payload.dbl;
        result->type = uint16_t(ValueType::Date);
        answer = status::ok;
    });
    return trapped ? trapped : answer;
}

// bufferSize counts 16-bit units for the engine's own character set and bytes for any other. The
// closing zero needs a place too: a text of 10 fits in 11 but not in 10. A buffer that is too
// small is left unwritten and gives badArgument.
ApiStatus formatDateForHost(Engine* engine, double serial, const void* format, uint32_t bufferSize, void* buffer,
                            int32_t charset) {
    if (!engine || !buffer || !bufferSize || !isValidDateSerial(serial)) return status::badArgument;
    ApiStatus answer = status::badArgument;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        std::u16string text;
        if (format) {
            char16_t* converted = newStringFromSet(engine, format, charset, MeasureText);
            // Copied into a local string so that the converted one can be released before
            // formatting starts.
            text.assign(converted, stringLength(converted));
            releaseString(engine, converted);
        }
        Value cell{};
        cell.payload.dbl = serial;
        cell.type = uint16_t(ValueType::Date);
        // An empty format is the default one, as for a missing one.
        formatDate(&cell, engine, text.empty() ? nullptr : text.c_str());
        // formatDate has turned the cell from a date into a string in place. That string is owned
        // here and released at the end of the lambda, whether or not it fitted.
        char16_t* result = cell.payload.string;
        uint32_t length = stringLength(result);
        if (charset == charset::engine) {
            if (length < bufferSize) {
                std::memcpy(buffer, result, 2u * length);
                static_cast<char16_t*>(buffer)[length] = 0;
                answer = status::ok;
            }
        } else {
            // For other character sets the returned pointer really leads to bytes, so the length
            // is taken again with strlen. It can differ from the count of 16-bit units when a
            // character needs more than one byte.
            char16_t* host = newHostStringFromInternal(engine, result, charset, length);
            const char* bytes = reinterpret_cast<const char*>(host);
            size_t n = std::strlen(bytes);
            if (n < bufferSize) {
                // n + 1 takes the closing zero along.
                std::memcpy(buffer, bytes, n + 1);
                answer = status::ok;
            }
            releaseString(engine, host);
        }
        releaseString(engine, result);
    });
    return trapped ? trapped : answer;
}

// No trapping frame is set up here: the serial is checked first, and the engine is only tested for
// null, not used in the conversion.
ApiStatus serialToDatePartsForHost(Engine* engine, double serial, HostDateParts* parts) {
    if (!engine || !parts || !isValidDateSerial(serial)) return status::badArgument;
    DateParts d = serialToDateParts(serial);
    *parts = HostDateParts{int16_t(d.year), int16_t(d.month), int16_t(d.day)};
    return status::ok;
}

// The same serial check guards the time half, so an invalid serial leaves *parts unwritten.
ApiStatus serialToTimePartsForHost(Engine* engine, double serial, HostTimeParts* parts) {
    if (!engine || !parts || !isValidDateSerial(serial)) return status::badArgument;
    TimeParts t = serialToTimeParts(serial);
    *parts = HostTimeParts{int16_t(t.hour), int16_t(t.minute), int16_t(t.second)};
    return status::ok;
}

ApiStatus datePartsToSerialForHost(Engine* engine, const HostDateParts* parts, double* serial) {
    if (!engine || !parts || !serial) return status::badArgument;
    ApiStatus answer = status::badArgument;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        // No range is checked here, unlike for times: datePartsToSerial judges the parts, and when
        // it returns false the answer stays badArgument.
        if (datePartsToSerial(engine, parts->year, parts->month, parts->day, serial)) answer = status::ok;
    });
    return trapped ? trapped : answer;
}

ApiStatus timePartsToSerialForHost(Engine* engine, const HostTimeParts* parts, double* serial) {
    if (!engine || !parts || !serial) return status::badArgument;
    // Parts are not carried over into the next unit, so 24:00:00 and 23:59:60 are both refused,
    // while 0:00:00 and 23:59:59 are the accepted limits. *serial is not written on refusal.
    if (parts->hour < 0 || parts->hour > 23 || parts->minute < 0 || parts->minute > 59 || parts->second < 0 ||
        parts->second > 59)
        return status::badArgument;
    timePartsToSerial(parts->hour, parts->minute, parts->second, serial);
    return status::ok;
}

}  // namespace vkscript
