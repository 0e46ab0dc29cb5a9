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
#include "core/engine_record.h"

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

// ---- Requests -----------------------------------------------------------------------------------

// A numbered request to the host's callback, its texts converted into requestCharset on the way.
uint16_t sendHostRequest(Engine& engine, int32_t request, uintptr_t argument, void* record);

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
// Each has a weak default refusing with 32 (111 excepted); its owner defines a function of
// exactly the entry's type (operation_table.h) under the entry's name.

ApiStatus createExecContext(Engine* engine, ExecContext** result);  // 111
uint32_t stringLengthForHost(Engine* engine, const char16_t* text);  // 10
char16_t* newStringForHost(Engine* engine, const void* text, uint32_t length, int32_t charset);  // 11
char16_t* newConvertedStringForHost(Engine* engine, const char16_t* text, uint32_t length, int32_t targetCharset);  // 12
char16_t* addStringRefForHost(Engine* engine, char16_t* string);  // 13
ApiStatus releaseStringForHost(Engine* engine, char16_t* string);  // 14
char16_t* resizeStringForHost(Engine* engine, char16_t* string, uint32_t length);  // 15
ApiStatus makeHostObjectValue(Engine* engine, uint32_t hostHandle, const GUID* classId, Value* result);  // 20
ApiStatus parseDateForHost(Engine* engine, const void* dateText, const void* timeText, uint32_t option,
                           Value* result, int32_t charset);  // 32
ApiStatus releaseValuesForHost(Engine* engine, Value* values, uint32_t count);  // 40
ApiStatus convertValueForHost(Engine* engine, Value* value, uint16_t targetType);  // 43
ApiStatus callModuleProcedure(Engine* engine, Module* module, uint32_t selector, uint16_t argumentCount,
                              Value* arguments, uint32_t options);  // 87
ApiStatus resumeCurrentContext(Engine* engine);  // 88
uintptr_t setRunHook(Engine* engine, uintptr_t hook);  // 99
uintptr_t setCallHook(Engine* engine, uintptr_t hook);  // 100
ApiStatus raiseErrorForHost(Engine* engine, uintptr_t context, uint16_t errorNumber, const void* text,
                            int32_t charset);  // 101
ApiStatus releaseBrowseObject(Engine* engine, BrowseObject* object);  // 140

// Entries of this folder's own (engine_options.cpp).
uint32_t getEngineUserData(Engine* engine);  // 76
uint32_t setEngineUserData(Engine* engine, uint32_t value);  // 77
uint16_t getNotifyOptions(Engine* engine);  // 180
uint16_t setNotifyOptions(Engine* engine, uint16_t options);  // 181

}  // namespace vkscript
