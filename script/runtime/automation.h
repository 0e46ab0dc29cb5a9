// The automation client: the engine's own object routines, member access by name on Object
// values, the conversions between Values and VARIANTs, ForAll over an automation collection and
// the engine's OLE state.
#pragma once
#include <cstdint>

#include "runtime/value.h"

namespace vkscript {

struct Engine;

// The word a declared-procedure record carries (HostProcedureMarker) when it stands for one of
// the engine's own object routines; its 32-bit value (HostProcedureValue) is then the selector.
inline constexpr uint16_t BuiltinRoutineMarker = 0xFFFF;

// Selectors of the engine's own object routines.
namespace builtin_routine {
inline constexpr uint32_t CreateObject = 0;
inline constexpr uint32_t GetObject = 1;
inline constexpr uint32_t IsDefined = 3;
}  // namespace builtin_routine

// Runs object routine `selector`: `cells` is the call's first cell, which receives the result;
// the `argumentCount` arguments follow it (references are followed here). Raises any failure
// (5 for an unknown selector).
void automationBuiltin(Engine* engine, uint32_t selector, uint16_t argumentCount, Value* cells);

}  // namespace vkscript
