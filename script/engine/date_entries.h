// Host entries of dates (the locale setting entries are the run time's own, runtime/locale_settings.h).
#pragma once
#include "vkscript.h"

namespace vkscript {

ApiStatus parseDateForHost(Engine* engine, const void* dateText, const void* timeText, uint32_t option, Value* result,
                           int32_t charset);  // 32
// The Date's text by a format (null or empty: the default text) into buffer in the given set;
// 32 when it does not fit below bufferSize units (or an error is trapped).
ApiStatus formatDateForHost(Engine* engine, double serial, const void* format, uint32_t bufferSize, void* buffer,
                            int32_t charset);                                                    // 33
ApiStatus serialToDatePartsForHost(Engine* engine, double serial, HostDateParts* parts);         // 34
ApiStatus serialToTimePartsForHost(Engine* engine, double serial, HostTimeParts* parts);         // 35
ApiStatus datePartsToSerialForHost(Engine* engine, const HostDateParts* parts, double* serial);  // 36
ApiStatus timePartsToSerialForHost(Engine* engine, const HostTimeParts* parts, double* serial);  // 37

}  // namespace vkscript
