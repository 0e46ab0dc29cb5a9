// The host's run and call hooks: routines that runs and raised errors go through, or the value 3
// that refuses every one with 18.
#pragma once
#include <cstdint>

#include "core/engine_record.h"

namespace vkscript {

// The routines a hook field holds.
using RunHookRoutine = ApiStatus (*)(Engine* engine, Module* module, uint32_t selector, uint16_t argumentCount,
                                     Value* arguments, uint32_t options, uint32_t extra);
using CallHookRoutine = ApiStatus (*)(Engine* engine, uintptr_t context, uint16_t errorNumber, const void* text,
                                      int32_t charset);

uintptr_t setRunHook(Engine* engine, uintptr_t hook);   // 99
uintptr_t setCallHook(Engine* engine, uintptr_t hook);  // 100
// Through the run hook, or entry 87 resumed by entry 88 while the run is suspended (2 to 5).
ApiStatus runThroughHook(Engine* engine, Module* module, uint32_t selector, uint16_t argumentCount, Value* arguments,
                         uint32_t options, uint32_t extra);  // 89
// Through the call hook, or entry 101.
ApiStatus runWithHook(Engine* engine, uintptr_t context, uint16_t errorNumber, const void* text,
                      int32_t charset);  // 90

}  // namespace vkscript
