// What the module store needs of its engine: area memory from the error service, name
// conversion and upper-casing, the language stamp, library release, the run time's held texts and the
// error-detail name. A null engine (modules made directly by tests and tools) uses the process heap
// and plain ASCII case mapping.
#pragma once
#include <cstdint>

namespace vkscript {

struct Engine;
struct HeldTexts;

void* allocModuleArea(Engine* engine, uint32_t bytes, bool zeroFilled);
void* resizeModuleArea(Engine* engine, void* block, uint32_t oldBytes, uint32_t newBytes, bool zeroFilled);
void freeModuleArea(Engine* engine, void* block);
uint32_t engineLanguageStamp(Engine* engine);
void freeDeclaredLibrary(Engine* engine, uint32_t handle);
// Host text to at most `capacity` 16-bit characters, zero-terminated.
void convertHostName(Engine* engine, const char* name, char16_t* text, uint16_t capacity);
void upperCaseNameText(Engine* engine, char16_t* text, uint16_t length);
// Gives up the strings the run time held for a module's code and frees their table.
void releaseHeldTexts(Engine* engine, HeldTexts* texts);
void setErrorDetailName(Engine* engine, const char16_t* text, uint16_t length);

inline constexpr uint16_t MaxNameCopy = 64;

}  // namespace vkscript
