// The localised day, month, era, calendar, designator and truth texts of the language module,
// loaded together on first use and again after the country code changes.
#pragma once
#include <cstdint>

namespace vkscript {

struct Engine;

inline constexpr uint16_t MostEras = 19;

struct LocaleNameTable {
    char16_t* days[4][7] = {};     // sets 1..4: 1 and 2 always, 3 and 4 for some countries
    char16_t* months[2][12] = {};  // set 1 (also the parser's) and set 2
    uint16_t eraCount = 0;
    double eraStarts[MostEras] = {};  // serial of each era's first day
    char16_t* eraNames[3][MostEras] = {};
    char16_t* calendarTexts[18] = {};  // texts 54612..54629
    char16_t* designators[8] = {};     // four morning/afternoon pairs
    char16_t* truthTexts[6] = {};      // three true/false pairs
};

// Loads the table once (the engine's names-loaded flag); raises internal error 51 (3, 99) for a
// twentieth era.
LocaleNameTable& loadDateNames(Engine* engine);
// Releases every text of the table and the table itself.
void freeDateNames(Engine* engine);

}  // namespace vkscript
