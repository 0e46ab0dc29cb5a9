// The points where engine creation and destruction hand over to the subsystems that own the
// parts of an engine. Each has a weak default in subsystem_seams.cpp that does the least
// creation needs; the owning subsystem defines the same function in its own file, and that
// definition replaces the default at link time.
//
// Init hooks run in the order listed, inside the creation's trapping frame: they raise through
// the engine's ErrorService on failure. Teardown hooks run in the order listed and must accept
// an engine whose init hook never ran or stopped part-way (its fields still zero); they do not
// raise.
#pragma once
#include <cstdint>
#include "engine/engine_record.h"

namespace vkscript {

// ---- Creation, in this order -------------------------------------------------------------------

// Keyword spellings from the language module (keywordTable).
void initKeywordTable(Engine& engine);
// stringHeap with the permanent emptyString.
void initStringHeap(Engine& engine);
// The global module (current) and the first host-definitions module (definitionsModule).
void initModules(Engine& engine);
void initClassRegistry(Engine& engine);
void initObjectRegistry(Engine& engine);
// The zero-filled table of open file numbers.
void initFileTable(Engine& engine);
// The records of kinds 39..42 and the placeholder class in the first host-definitions module,
// kept in the engine's built-in record references. Runs inside a trapping frame of its own.
void addBuiltinDefinitionRecords(Engine& engine);

// ---- Strings for the engine's own texts --------------------------------------------------------

// A new ScriptString (reference count 1, tag 1) of length characters copied from text.
char16_t* makeEngineString(Engine& engine, const char16_t* text, uint32_t length);
// Drops one reference; null and permanent strings are ignored.
void releaseEngineString(Engine& engine, char16_t* string);

// ---- Destruction, in this order ----------------------------------------------------------------

// Makes the default context current, frees every other context and stops the default one's frames.
void endOtherContexts(Engine& engine);
// Unloads every module of allModules, forced (modules in use go too).
void unloadLoadedModules(Engine& engine);
void clearObjectRegistry(Engine& engine);
// Ends OLE when this engine initialised it.
void releaseEngineOle(Engine& engine);
// Unloads the modules left in publishedModules (the host-definitions modules).
void unloadDefinitionModules(Engine& engine);
void teardownClassRegistry(Engine& engine);
void freeDefaultContext(Engine& engine);
void teardownObjectRegistry(Engine& engine);
// Closes every open file and frees the table.
void teardownFileTable(Engine& engine);
// The localised type names and type-description templates, when they were loaded.
void freeTypeNameTables(Engine& engine);
void teardownKeywordTable(Engine& engine);
// Last: the string heap with every string still in it.
void teardownStringHeap(Engine& engine);

// ---- Operation-table entries whose owners are other subsystems ---------------------------------

// Entry 111: a new execution context linked into the engine's context list.
ApiStatus createExecContext(Engine* engine, ExecContext** result);

}  // namespace vkscript
