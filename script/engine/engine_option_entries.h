// Host entries of the engine's options and accessors: callback, country, search path, collation,
// restrictions, creation word, language, version and the current result cell.
#pragma once
#include "vkscript.h"

namespace vkscript {

HostCallback getHostCallback(Engine* engine);                              // 78
HostCallback setHostCallback(Engine* engine, HostCallback callback);       // 79
uint16_t getCountryCode(Engine* engine);                                   // 80
ApiStatus setCountryCode(Engine* engine, uint16_t code);                   // 81
const char* getSearchPath(Engine* engine);                                 // 82
ApiStatus setSearchPath(Engine* engine, const char* path);                 // 83
ApiStatus setCollationCallback(Engine* engine, HostFunction routine);      // 84
ApiStatus addRestrictions(Engine* engine, uint16_t bits);                  // 85
uint16_t getCreationWord(Engine* engine);                                  // 86
const char* getLanguageCode(Engine* engine);                               // 126
const char16_t* getEngineVersion(Engine* engine, EngineVersion* version);  // 127
Value* currentResultValue(Engine* engine);                                 // 128

// Engine teardown: the search path the host set goes.
void freeSearchPath(Engine& engine);

}  // namespace vkscript
