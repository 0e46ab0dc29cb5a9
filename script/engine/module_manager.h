// The engine's module lists (loaded, published, compiling), module creation and unloading, the
// global and host-definitions modules, and the stack of nested execution contexts.
#pragma once
#include <cstdint>

#include "module/module_store.h"
#include "core/engine_record.h"
#include "vkscript/host_requests.h"

namespace vkscript {

// Module flags this manager sets besides those of the module store.
inline constexpr uint16_t ModuleOption08 = 0x0010;
inline constexpr uint16_t ModuleImmediate = 0x0020;  // each module-level statement runs at once
inline constexpr uint16_t ModuleIntoExisting = 0x0040;
inline constexpr uint16_t ModuleOption20 = 0x0080;
inline constexpr uint16_t ModuleIncludeAtStatement = 0x0400;
inline constexpr uint16_t ModuleByteSwappedSource = 0x0800;
inline constexpr uint16_t ModuleGateA = 0x1000;
inline constexpr uint16_t ModuleGateB = 0x2000;

// Definitions byte.
inline constexpr uint8_t DefinedConstants = 0x01;
inline constexpr uint8_t DefinedVariables = 0x02;
inline constexpr uint8_t DefinedProcedures = 0x04;
inline constexpr uint8_t DefinedClasses = 0x08;
inline constexpr uint8_t DefinitionsModule = 0x10;

// Area sizes of new modules.
inline constexpr uint16_t NewModuleAreaBytes = 1024;
inline constexpr uint16_t DefinitionsAreaBytes = 16;

// Base names of the engine's own modules; '*' keeps them apart from every script module name.
inline constexpr char16_t GlobalModuleBaseName[8] = u"*GLOBAL";
inline constexpr char16_t DefinitionsModuleBaseName[10] = u"*HOSTDEFS";

// A request of the module lifecycle; nothing is sent to a host without a callback.
uint16_t notifyHost(Engine* engine, int32_t request, uintptr_t argument, void* record);

// A new module named name (16-bit, at most 40 characters kept, upper-cased) with areas of the given
// capacities, on no list. Raises 14 when memory runs out, leaving nothing allocated.
Module* createModule(Engine* engine, uint16_t codeBytes, uint16_t dataBytes, const char16_t* name);
// The same with each area's capacity given (a name table of 0 bytes starts at its growth step;
// an auxiliary area of 0 bytes is none); without a name, the module has none yet.
struct ModuleAreas {
    uint16_t code, variables, data, names, auxiliary;
};
Module* createModuleWithAreas(Engine* engine, const ModuleAreas& areas, const char16_t* name);
// Frees a module on no list: its storage and its record.
void destroyModule(Module* module);

// allModules (newest first); entering it takes the module off the compiling stack when on top.
void linkModule(Engine* engine, Module* module);
void unlinkModule(Engine* engine, Module* module);
void pushCompilingModule(Engine* engine, Module* module);
void popCompilingModule(Engine* engine, Module* module);
void publishModule(Engine* engine, Module* module);
void unpublishModule(Engine* engine, Module* module);
bool isPublishedModule(Engine* engine, const Module* module);
bool isLoadedModule(Engine* engine, const Module* module);

// The first loaded, then compiling, module of that 16-bit name (case ignored).
Module* lookupModule(Engine* engine, const char16_t* name);
// The current, global or definitions module, or a loaded one.
bool isKnownModule(Engine* engine, const Module* module);

// Releases what the module's variables hold (in the current context).
void releaseModuleVariables(Engine* engine, Module* module);

// Code of it runs, or a compile fills it: its areas must stay where they are.
bool isModuleBusy(Engine* engine, const Module* module);

// Unloads a module: 31 (raised) while in use or being compiled unless forced; runs its
// terminator when due, releases its variables, tells the host (request 4), takes it off the
// lists and frees it.
void unloadModule(Engine* engine, Module* module, bool forced);

// Engine creation: the global module (current) and the first host-definitions module.
void initModules(Engine& engine);
// Engine teardown: makes the default context current, frees every other context and stops the
// default one's frames; unloads every module of allModules, forced (modules in use go too); then
// the modules left in publishedModules (the host-definitions modules).
void endOtherContexts(Engine& engine);
void unloadLoadedModules(Engine& engine);
void unloadDefinitionModules(Engine& engine);
void createGlobalModule(Engine* engine);
void createDefinitionsModule(Engine* engine);

// ---- Execution contexts --------------------------------------------------------------------

// Takes a context off the engine's list, runs its remaining frames to the end as the current
// context, frees it, and makes the first context of the list current.
void freeExecContext(Engine* engine, ExecContext* context);

// On the context stack, or marked active (a run in progress).
bool isContextBusy(Engine* engine, const ExecContext* context);
// Makes the context on top of the stack current; its index, or -1 when the stack is empty.
int16_t restoreCurrentContext(Engine* engine);
// Runs module code from a code offset in the current context, resuming while the status is
// 2 to 5; status 10 (End) becomes 0.
uint16_t runCurrentContext(Engine* engine, Module* module, uint16_t codeOffset, uint16_t option);
// Runs code for its value: null on success, else the context's error text; *result receives the
// context's result cell either way (the caller owns what it holds).
char16_t* runCodeForResult(Engine* engine, Module* module, uint16_t codeOffset, Value* result);

}  // namespace vkscript
