// A breakpoint of the engine's list (newest first): the debugger keeps the list, the interpreter
// asks it at every breakpoint marker.
#pragma once
#include <cstdint>

#include "core/engine_record.h"

namespace vkscript {

inline constexpr uint16_t BreakpointEnabled = 1;
inline constexpr uint16_t BreakpointDisabled = 2;

struct Breakpoint {
    Module* module;
    uint16_t statement;
    uint16_t state;
    uint16_t key;
    Breakpoint* next;
};

// An enabled breakpoint of this statement number, in any module: the marker that asks already
// belongs to a breakpoint of its own module.
inline bool breakpointEnabledAt(const Engine* engine, uint16_t statement) {
    for (const Breakpoint* at = engine->breakpoints; at; at = at->next)
        if (at->statement == statement && at->state == BreakpointEnabled) return true;
    return false;
}

}  // namespace vkscript
