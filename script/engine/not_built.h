// What this build lacks and is declared nowhere else: set-ups and releases of parts of an engine
// not built yet, and the operation-table entries they own. Defined in not_built.cpp.
#pragma once
#include <cstdint>

#include "core/engine_record.h"

namespace vkscript {

struct ExecContext;

// Built-in definitions of the first host-definitions module.
void addBuiltinDefinitionRecords(Engine& engine);

void initClassRegistry(Engine& engine);
void teardownClassRegistry(Engine& engine);

void initObjectRegistry(Engine& engine);
void clearObjectRegistry(Engine& engine);
void teardownObjectRegistry(Engine& engine);

// Ends OLE when this engine initialised it.
void releaseEngineOle(Engine& engine);

}  // namespace vkscript
