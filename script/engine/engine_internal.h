// What the engine's creation, destruction and provider files share inside the library.
#pragma once
#include <cstdint>
#include "core/engine_record.h"
#include "runtime/runtime_services.h"

namespace vkscript {

// The library's one operation table (the first word of every engine).
extern const EngineOperationTable engineOperations;

// The library's own module handle, kept by the library entry.
HMODULE engineLibraryInstance();

// Stores the six functions looked up through the system service. 0, 14 (trapped) or 15 (one of
// the five used functions missing: the set stays as it was).
ApiStatus lookUpHostRuntimeFunctions(HostServices& services);

// Language resource module files: "vklng" 3 0 <code> ".res"; the default code.
inline constexpr char defaultLanguageCode[3] = "EN";
inline constexpr const char* languageModuleKind = "vkscript language";
// Forms the file name for a two-letter code into buffer (at least 16 bytes); false when the code
// is not two letters.
bool languageModuleFileName(const char* code, char* buffer, size_t capacity);
// The module for the code: by its file name, then beside the engine library; null when neither loads.
ResourceModuleHandle loadLanguageResources(HostServices& services, const char* code);

// The platform constants of conditional compilation.
void loadPlatformConstants(Engine& engine);
void freePlatformConstants(Engine& engine);
// 1 when the name is a platform constant that is defined; names that are none of them are put
// to the host (request 52), whose answer decides.
int isPlatformConstantDefined(Engine& engine, const char16_t* name);

// Operation-table entries of this folder: strings and values for the host (host_value_entries.cpp)
// and the engine's own small accessors (engine_options.cpp).
uint32_t stringLengthForHost(Engine* engine, const char16_t* text);                              // 10
char16_t* newStringForHost(Engine* engine, const void* text, uint32_t length, int32_t charset);  // 11
char16_t* newConvertedStringForHost(Engine* engine, const char16_t* text, uint32_t length,
                                    int32_t targetCharset);                        // 12
char16_t* addStringRefForHost(Engine* engine, char16_t* string);                   // 13
ApiStatus releaseStringForHost(Engine* engine, char16_t* string);                  // 14
char16_t* resizeStringForHost(Engine* engine, char16_t* string, uint32_t length);  // 15
ApiStatus convertValueForHost(Engine* engine, Value* value, uint16_t targetType);  // 43
uint32_t getEngineUserData(Engine* engine);                                        // 76
uint32_t setEngineUserData(Engine* engine, uint32_t value);                        // 77
uint16_t getNotifyOptions(Engine* engine);                                         // 180
uint16_t setNotifyOptions(Engine* engine, uint16_t options);                       // 181

void initEngineContext(Engine& engine, HostCallback hostCallback, int32_t charsetTag);
void teardownEngineContext(Engine& engine);
void createBuiltinDefinitions(Engine& engine, uint32_t oleAllowed);

}  // namespace vkscript
