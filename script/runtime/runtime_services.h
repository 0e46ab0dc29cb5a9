// What the run time takes from its engine: the error service's memory and raise, message texts
// of the language module, engine strings and the clock the time slice reads.
#pragma once
#include <cstdint>

#include "core/engine_record.h"
#include "core/error_raise.h"
#include "runtime/script_string.h"

namespace vkscript {

inline ErrorService* errorService(Engine* engine) { return engine->services->errors; }

// Blocks of the general heap through the error service (flags 2, plus zero fill when asked).
void* allocateEngineBlock(Engine* engine, uint32_t bytes, bool zeroFilled);
void* resizeEngineBlock(Engine* engine, void* block, uint32_t bytes, bool zeroFilled);
void freeEngineBlock(Engine* engine, void* block);

// The two inserts of the next message text: numbers, or strings of the engine's own, which
// are released when the inserts are reset (after a message is built or Err is set).
void resetErrorDetail(Engine* engine);
void setErrorDetailString(Engine* engine, int index, const char16_t* text, uint32_t length);

// Flags of the resource service's module and text loads.
inline constexpr uint32_t resourceFlags = 16;
// A message text of the language module as a new ScriptString, or null when absent (the
// fallback number, when nonzero, is tried once).
char16_t* loadMessageString(Engine& engine, uint32_t number, uint32_t fallback);

// Milliseconds of a monotonic clock; tests replace it to drive the time slice.
using SliceClock = uint32_t (*)();
extern SliceClock sliceClock;
uint32_t monotonicMilliseconds();

}  // namespace vkscript
