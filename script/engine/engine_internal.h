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

void initEngineContext(Engine& engine, HostCallback hostCallback, int32_t charsetTag);
void teardownEngineContext(Engine& engine);
void createBuiltinDefinitions(Engine& engine, uint32_t oleAllowed);

}  // namespace vkscript
