// Loading and releasing the localised names of dates.
#include "runtime/date_names.h"

#include <initializer_list>
#include <new>

#include "core/engine_record.h"
#include "runtime/calendar.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

// Fills the engine's locale cache with day, month, era and calendar texts taken from numbered
// message strings, and gives them back again. loadDateNames returns the cached table if it is
// complete; otherwise it clears what is there, builds a new table and marks it loaded at the very
// end. Some sets are loaded only for certain country codes, and the eras are counted by reading
// start dates until one does not parse. The table owns its strings, and freeDateNames releases
// them along with the block.
inline constexpr uint32_t FirstDesignator = 54529, FirstTruthText = 54537, FirstDayName = 54552, FirstMonthName = 54566,
                          ThirdDaySet = 54590, FourthDaySet = 54597, FirstEraStart = 54670, FirstCalendarText = 54612;
inline constexpr uint32_t EraNameSets[3] = {54666, 54604, 54608};

bool isCountry(Engine* engine, std::initializer_list<uint16_t> codes) {
    for (uint16_t c : codes)
        if (engine->countryCode == c) return true;
    return false;
}

void loadRun(Engine* engine, char16_t** into, uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) into[i] = loadMessageString(*engine, first + i, 0);
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// An era's first day is written "DD.MM.YYYY.": two, two and four digits, each ended by a full stop.
bool readEraStart(Engine* engine, const char16_t* text, double* serial) {
    if (!text) return false;
    static constexpr const char pattern[] = "99.99.9999.";
    int32_t parts[3] = {};
    int part = 0;
    for (int i = 0; pattern[i]; ++i) {
        char16_t c = text[i];
        // The end of a short text matches neither a digit nor a full stop, so the loop stops there
        // and never reads past it.
        if (pattern[i] == '9') {
            if (!isDigit(c)) return false;
            parts[part] = parts[part] * 10 + (c - u'0');
        } else {
            if (c != u'.') return false;
            ++part;
        }
    }
    // The text must end right after the pattern's 11 characters; anything longer is refused.
    if (text[sizeof pattern - 1]) return false;
    // "05.03.2001." gives the parts 5, 3 and 2001, which are passed on in the order year, month,
    // day.
    return datePartsToSerial(engine, parts[2], parts[1], parts[0], serial) == 1;
}

void loadEras(Engine* engine, LocaleNameTable& names) {
    for (uint32_t n = 0;; ++n) {
        char16_t* text = loadMessageString(*engine, FirstEraStart + n, 0);
        double serial = 0;
        // A missing or malformed text is the normal end of the era list, not an error.
        bool isEra = readEraStart(engine, text, &serial);
        if (text) releaseString(engine, text);
        if (!isEra) break;
        // Reached only when one more valid start date turns up after the table is full; raising
        // here keeps the write below inside eraStarts.
        if (n == MostEras) raiseInternalError(engine, 3, 99);
        names.eraStarts[n] = serial;
        names.eraCount = uint16_t(n + 1);
    }
    // Runs after the count is final, so each name set gets exactly one name per start date, and
    // none if no era was found.
    for (int set = 0; set < 3; ++set) loadRun(engine, names.eraNames[set], EraNameSets[set], names.eraCount);
}

template <size_t N>
void releaseAll(Engine* engine, char16_t* (&texts)[N]) {
    for (char16_t*& t : texts) {
        // Slots without a text are skipped, so sets that the country did not need must hold null.
        if (t) releaseString(engine, t);
        t = nullptr;
    }
}

}  // namespace

LocaleNameTable& loadDateNames(Engine* engine) {
    LocaleCache& cache = engine->locale;
    if (cache.namesLoaded && cache.names) return *cache.names;
    // Removes a table that an earlier load left without its loaded mark.
    freeDateNames(engine);
    void* block = allocateEngineBlock(engine, sizeof(LocaleNameTable), true);
    // Stored in the cache before the strings are loaded, so that freeDateNames can reach a partly
    // filled table.
    cache.names = new (block) LocaleNameTable;
    LocaleNameTable& names = *cache.names;
    loadRun(engine, names.days[0], FirstDayName, 7);
    loadRun(engine, names.days[1], FirstDayName + 7, 7);
    if (isCountry(engine, {81, 82, 86, 886})) loadRun(engine, names.days[2], ThirdDaySet, 7);
    if (isCountry(engine, {81, 82})) loadRun(engine, names.days[3], FourthDaySet, 7);
    loadRun(engine, names.months[0], FirstMonthName, 12);
    loadRun(engine, names.months[1], FirstMonthName + 12, 12);
    if (isCountry(engine, {81})) loadEras(engine, names);
    // Code 86 fills only the entries from 4 on; code 886 gets the first four as well from the next
    // line.
    if (isCountry(engine, {86, 886})) loadRun(engine, names.calendarTexts + 4, FirstCalendarText + 4, 14);
    if (isCountry(engine, {886})) loadRun(engine, names.calendarTexts, FirstCalendarText, 4);
    loadRun(engine, names.designators, FirstDesignator, 8);
    loadRun(engine, names.truthTexts, FirstTruthText, 6);
    // Set last, so a load that was broken off is never taken for a complete table.
    cache.namesLoaded = 1;
    return names;
}

void freeDateNames(Engine* engine) {
    LocaleCache& cache = engine->locale;
    cache.namesLoaded = 0;
    LocaleNameTable* names = cache.names;
    if (!names) return;
    // The cache lets go of the table before its strings are released, so it does not point at a
    // table being taken apart.
    cache.names = nullptr;
    for (auto& set : names->days) releaseAll(engine, set);
    for (auto& set : names->months) releaseAll(engine, set);
    for (auto& set : names->eraNames) releaseAll(engine, set);
    releaseAll(engine, names->calendarTexts);
    releaseAll(engine, names->designators);
    releaseAll(engine, names->truthTexts);
    names->~LocaleNameTable();
    freeEngineBlock(engine, names);
}

}  // namespace vkscript
