// The engine's locale settings 0..16: numbers and texts from the date and locale service, the
// language module's defaults, and what the host set, kept in the engine's locale cache.
#pragma once
#include <cstdint>

#include "vkscript.h"

namespace vkscript {

struct Engine;

inline constexpr uint16_t LocaleSettingCount = 17;
inline constexpr uint16_t FirstTextSetting = 8;

// Numbered settings the run time reads by name.
namespace locale_setting {
inline constexpr uint16_t twoDigitHour = 0, clock24 = 1, currencyPosition = 2, currencyDigits = 3, negativeCurrency = 4,
                          decimal = 8, thousands = 9, dateSeparator = 10, timeSeparator = 11, morning = 12,
                          afternoon = 13, currencySymbol = 14, shortDate = 15, longDate = 16;
}

// Fills every setting not yet read or set by the host; 1.
int readLocaleSettings(Engine* engine);
// A numeric setting (0..7), read first when needed.
int16_t localeNumber(Engine* engine, uint16_t number);
// A text setting (8..16), terminated, read first when needed.
const char16_t* localeText(Engine* engine, uint16_t number);

// Host entries: 15 for a number outside 0..16; 18 for one get does not give.
ApiStatus setLocaleSetting(Engine* engine, uint32_t number, uintptr_t value);
ApiStatus getLocaleSetting(Engine* engine, uint32_t number, uintptr_t* out);

}  // namespace vkscript
