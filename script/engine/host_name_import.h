// The import step for names the host defined: host procedures, host variables and host classes
// are copied into the module that uses them (constants are copied as the linker copies every
// constant), with their names and the classes their types name re-made in that module.
#pragma once
#include <cstdint>

#include "core/engine_record.h"
#include "module/module_store.h"

namespace vkscript {

// The copy in `into` of the definition the key found (a host procedure, variable or class), or
// 0 when it is of none of these kinds.
uint16_t importHostDefinition(Module* into, const NameKey* key);
// The record in `into` of the host class at `record` of `from`: the one copied before (by its
// identifier), else a new copy entered among the module's types and host classes.
uint16_t copyHostClass(Module* into, Module* from, uint16_t record);

}  // namespace vkscript
