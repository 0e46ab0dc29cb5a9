// The engine's automation entries for its host (operation table 38 and 39) and the built-in
// definitions of the engine's own object routines.
#pragma once
#include <cstdint>

#include "core/engine_record.h"

struct VARIANT;

namespace vkscript {

struct Value;

ApiStatus valuesToVariantsForHost(Engine* engine, const Value* values, VARIANT* variants, uint32_t count);  // 38
ApiStatus variantsToValuesForHost(Engine* engine, const VARIANT* variants, Value* values, uint32_t count);  // 39

// The records of the engine's automation procedure and of its object routines, in the current
// host-definitions module; the automation procedure becomes the engine's built-in procedure.
void addAutomationDefinitionRecords(Engine& engine);

}  // namespace vkscript
