// Locale settings: read from the date and locale service on first need, defaults from the
// language module, host overrides kept (a setting's bit stays set until the cache is cleared).
#include "runtime/locale_settings.h"

#include <cstring>

#include "core/engine_record.h"
#include "runtime/runtime_services.h"
#include "runtime/script_string.h"
#include "vkscript/error_frames.h"

namespace vkscript {

namespace {

// The service gives a text setting in at most this many bytes of host text.
inline constexpr uint32_t ServiceTextBytes = 80;
inline constexpr uint16_t FirstDefaultText = 0xD50F;  // setting 8's; 12 and 13 have none

// Where a text setting lives and how many characters it holds (a terminator follows).
char16_t* textSlot(LocaleCache& cache, uint16_t number, uint32_t* size) {
    if (number < 12) {
        *size = 2;
        return cache.shortTexts[number - 8];
    }
    if (number < 15) {
        *size = 16;
        return cache.mediumTexts[number - 12];
    }
    *size = 32;
    return cache.longTexts[number - 15];
}

void storeText(LocaleCache& cache, uint16_t number, const char16_t* text) {
    uint32_t size = 0;
    char16_t* slot = textSlot(cache, number, &size);
    uint32_t n = 0;
    for (; text && n < size && text[n]; ++n) slot[n] = text[n];
    slot[n] = 0;
    cache.textRead = uint16_t(cache.textRead | 1u << (number - FirstTextSetting));
}

void readNumber(Engine* engine, uint16_t number) {
    int16_t value = 0;
    if (!engine->localeService || !engine->localeService->localeSetting(number, &value, nullptr, 0)) value = 0;
    engine->locale.numeric[number] = value;
    engine->locale.numericRead = uint16_t(engine->locale.numericRead | 1u << number);
}

void readText(Engine* engine, uint16_t number) {
    char text[ServiceTextBytes + 1] = {};
    char16_t* string = nullptr;
    if (engine->localeService && engine->localeService->localeSetting(number, nullptr, text, ServiceTextBytes)) {
        text[ServiceTextBytes] = 0;
        string = newStringFromHostText(engine, text, MeasureText);
    } else if (number != locale_setting::morning && number != locale_setting::afternoon) {
        string = loadMessageString(*engine, FirstDefaultText + (number - FirstTextSetting), 0);
    }
    storeText(engine->locale, number, string);
    if (string && string != engine->emptyString) releaseString(engine, string);
}

bool textRead(const LocaleCache& cache, uint16_t number) { return (cache.textRead >> (number - FirstTextSetting)) & 1; }

}  // namespace

int readLocaleSettings(Engine* engine) {
    for (uint16_t n = 0; n < FirstTextSetting; ++n)
        if (!((engine->locale.numericRead >> n) & 1)) readNumber(engine, n);
    if (engine->locale.textRead != 511)
        for (uint16_t n = FirstTextSetting; n < LocaleSettingCount; ++n)
            if (!textRead(engine->locale, n)) readText(engine, n);
    return 1;
}

int16_t localeNumber(Engine* engine, uint16_t number) {
    if (!((engine->locale.numericRead >> number) & 1)) readNumber(engine, number);
    return engine->locale.numeric[number];
}

const char16_t* localeText(Engine* engine, uint16_t number) {
    if (!textRead(engine->locale, number)) readText(engine, number);
    uint32_t size = 0;
    return textSlot(engine->locale, number, &size);
}

ApiStatus setLocaleSetting(Engine* engine, uint32_t number, uintptr_t value) {
    if (number >= LocaleSettingCount) return status::notAvailable;
    if (number < FirstTextSetting) {
        engine->locale.numeric[number] = int16_t(uint16_t(value));
        engine->locale.numericRead = uint16_t(engine->locale.numericRead | 1u << number);
    } else {
        storeText(engine->locale, uint16_t(number), reinterpret_cast<const char16_t*>(value));
    }
    return status::ok;
}

ApiStatus getLocaleSetting(Engine* engine, uint32_t number, uintptr_t* out) {
    if (!out) return status::badArgument;
    if (number == 7 || number >= LocaleSettingCount) return status::notFound;
    // Reading a setting the first time makes a string, which can fail.
    return runTrapped(engine->services->errors, [&] {
        if (number < FirstTextSetting)
            *out = uintptr_t(uint16_t(localeNumber(engine, uint16_t(number))));
        else
            *out = reinterpret_cast<uintptr_t>(localeText(engine, uint16_t(number)));
    });
}

}  // namespace vkscript
