// The debugger's host entries: execution modes and breakpoints (operation table 161..167), and
// what the module manager and the engine's teardown ask of them.
#pragma once
#include <cstdint>

#include "core/engine_record.h"

namespace vkscript {

// Lets the current context's suspended run go on in the engine's execution mode.
ApiStatus resumeCurrentContext(Engine* engine);                                                              // 88
uint16_t setExecutionMode(Engine* engine, uint16_t mode);                                                    // 161
uint16_t getExecutionMode(Engine* engine);                                                                   // 162
ApiStatus setBreakpoint(Engine* engine, uint16_t key, Module* module, uint16_t statement, uint16_t option);  // 163
ApiStatus clearBreakpoint(Engine* engine, uint16_t key);                                                     // 164
ApiStatus enableBreakpoint(Engine* engine, uint16_t key, uint16_t enable);                                   // 165
ApiStatus getBreakpoint(Engine* engine, uint16_t key, BreakpointInfo* info);                                 // 166
uint16_t findBreakpointKey(Engine* engine, Module* module, uint16_t statement);                              // 167

// Removes and frees every breakpoint of the module (its code goes with it).
void dropModuleBreakpoints(Engine* engine, Module* module);
// Engine teardown: frees every breakpoint left.
void freeBreakpoints(Engine& engine);

}  // namespace vkscript
