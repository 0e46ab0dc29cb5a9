// Whether a script procedure can handle an event of a host class: the rule both the compiler
// (On Event with a source of a known class) and opcode 204 (a source known only at run time) apply.
#pragma once
#include <cstdint>

#include "core/engine_record.h"
#include "platform/guid.h"

namespace vkscript {

struct Module;

// The answers of checkEventHandler besides 0.
inline constexpr uint16_t HandlerShapeMismatch = 0xD0D2;  // no parameter, or a count that does not fit
inline constexpr uint16_t HandlerTypeMismatch = 0xD0A7;   // the count fits, a parameter's type does not

// The handler gets the object that raises the event first (a parameter of a host class the
// source's class is or derives from), then the event's parameters with their types (by-value and
// held-in-a-variant bits aside). `sourceClass` is the identifier of the source's class.
uint16_t checkEventHandler(Engine* engine, Module* eventModule, uint16_t event, const GUID& sourceClass, Module* module,
                           uint16_t procedure);

// The event of a host class (its record in classModule, a copy or the definition) by name, with
// the module that holds it; 0 when the class has none of that name.
uint16_t findEventOfClass(Engine* engine, Module* classModule, uint16_t classRecord, const char16_t* name,
                          uint16_t length, Module** eventModule);

}  // namespace vkscript
