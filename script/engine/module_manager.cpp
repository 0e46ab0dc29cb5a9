// Module lists, creation, lookup and unloading, the engine's own modules, and runs of module code
// in the current context.
#include "engine/module_manager.h"

#include <new>

#include "engine/debugger.h"
#include "module/module_memory.h"
#include "module/module_records.h"
#include "runtime/host_requests.h"
#include "runtime/interpreter.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

// The three lists thread through different link pairs of the module.
void pushFront(ModuleList& list, Module* module, ModuleLink Module::*link) {
    (module->*link).previous = nullptr;
    (module->*link).next = list.first;
    if (list.first)
        (list.first->*link).previous = module;
    else
        list.last = module;
    // The old head is read above for both its back link and the empty test, so the head moves
    // last.
    list.first = module;
}

// A module without a previous link is either the head or not on the list, and the comparison with
// list.first tells the two apart. Removing an unlisted module therefore changes nothing.
void removeFrom(ModuleList& list, Module* module, ModuleLink Module::*link) {
    ModuleLink& own = module->*link;
    if (own.previous)
        (own.previous->*link).next = own.next;
    else if (list.first == module)
        list.first = own.next;
    else
        return;  // not on this list
    if (own.next)
        (own.next->*link).previous = own.previous;
    else
        list.last = own.previous;
    // Cleared links are what lets a later removal of the same module reach the early return
    // instead of rewriting its former neighbours.
    own.next = own.previous = nullptr;
}

// Compares addresses and reads links of listed modules only, so the module asked about is not
// itself read.
bool onList(const ModuleList& list, const Module* module, ModuleLink Module::*link) {
    for (Module* at = list.first; at; at = (at->*link).next)
        if (at == module) return true;
    return false;
}

// A module without a name matches nothing, not even another nameless one.
bool sameModuleName(Engine* engine, const char16_t* a, const char16_t* b) {
    if (!a || !b) return false;
    return engine->fileNameConverter->compareNoCase(a, b) == 0;
}

// A base name followed by one counting character from the second module on.
void countedName(char16_t* name, const char16_t* base, int16_t count, char16_t first) {
    int length = 0;
    for (; base[length]; ++length) name[length] = base[length];
    // With base *GLOBAL and first 'A', count 0 gives *GLOBAL and count 1 gives *GLOBALB, so the
    // letter A itself is not used. The buffer needs room for the base, this character and the
    // terminating zero.
    if (count > 0) name[length++] = char16_t(first + count);
    name[length] = 0;
}

// Without a current context the terminator is skipped. Its final status is dropped, so a failing
// terminator does not stop the unload.
void runTerminator(Engine* engine, Module* module) {
    ExecContext* context = engine->currentContext;
    if (!context) return;
    uint16_t status = runProcedureByIndex(context, module, module->termProcedure, 0, nullptr, RunNoHostEvents);
    while (status >= 2 && status <= 5) status = runProcedure(context);
}

}  // namespace

// Without a callback the answer is 0, which a caller cannot tell from a host that answered 0.
uint16_t notifyHost(Engine* engine, int32_t request, uintptr_t argument, void* record) {
    return engine->hostCallback ? sendHostRequest(*engine, request, argument, record) : 0;
}

// codeBytes sizes both the code and the variable area: 1024 and 1024 give 1024 bytes each of code,
// variables and data.
Module* createModule(Engine* engine, uint16_t codeBytes, uint16_t dataBytes, const char16_t* name) {
    // The name table starts empty, at its own growth step.
    return createModuleWithAreas(engine, ModuleAreas{codeBytes, codeBytes, dataBytes, 0, 0}, name);
}

Module* createModuleWithAreas(Engine* engine, const ModuleAreas& areas, const char16_t* name) {
    auto* module = new (allocateEngineBlock(engine, sizeof(Module), true)) Module();
    // A failure part-way frees what was taken before the error goes on.
    struct Guard {
        Engine* engine;
        Module* module;
        bool done = false;
        ~Guard() {
            if (done) return;
            freeModuleStorage(module);
            freeEngineBlock(engine, module);
        }
    } guard{engine, module};
    initModuleStorage(module, engine, areas.code, areas.variables, areas.data, areas.names);
    if (areas.auxiliary) {
        module->auxArea = static_cast<uint8_t*>(allocModuleArea(engine, areas.auxiliary, true));
        module->auxSize = areas.auxiliary;
    }
    if (name) setModuleName(module, name, charset::engine);
    // Set only after the last step that can raise. Were it left out, the guard would free the
    // module that is being returned.
    guard.done = true;
    return module;
}

void destroyModule(Module* module) {
    Engine* engine = module->engine;
    freeModuleStorage(module);
    freeEngineBlock(engine, module);
}

// The module moves from compiling to loaded here; one that lies deeper in the compiling stack
// stays there. It must not be on allModules already, since pushFront would overwrite its links
// without checking.
void linkModule(Engine* engine, Module* module) {
    if (engine->compilingModules.first == module) popCompilingModule(engine, module);
    pushFront(engine->allModules, module, &Module::allModulesLink);
}

void unlinkModule(Engine* engine, Module* module) { removeFrom(engine->allModules, module, &Module::allModulesLink); }

// This list works as a stack threaded through next alone: previous stays null, so a module can
// leave only from the top.
void pushCompilingModule(Engine* engine, Module* module) {
    module->compilingLink.next = engine->compilingModules.first;
    module->compilingLink.previous = nullptr;
    engine->compilingModules.first = module;
    if (!engine->compilingModules.last) engine->compilingModules.last = module;
}

void popCompilingModule(Engine* engine, Module* module) {
    // A module that is not on top is left alone, which lets linkModule's caller and unloadModule
    // pass modules that are not being compiled.
    if (engine->compilingModules.first != module) return;
    engine->compilingModules.first = module->compilingLink.next;
    if (!engine->compilingModules.first) engine->compilingModules.last = nullptr;
    module->compilingLink.next = nullptr;
}

void publishModule(Engine* engine, Module* module) {
    // Pushing a listed module a second time would overwrite its links and cut the list, so
    // publishing again does nothing.
    if (!isPublishedModule(engine, module)) pushFront(engine->publishedModules, module, &Module::publishedLink);
}

void unpublishModule(Engine* engine, Module* module) {
    if (!isPublishedModule(engine, module)) return;
    removeFrom(engine->publishedModules, module, &Module::publishedLink);
    // The order must follow the request numbers, because the index is added to
    // RequestConstantsChanged. Flags 0x05 (constants and procedures) send that request and the one
    // two above it. The DefinitionsModule bit is not among the kinds, so a definitions module that
    // defines nothing sends none.
    static constexpr uint8_t kinds[] = {DefinedConstants, DefinedVariables, DefinedProcedures, DefinedClasses};
    for (int i = 0; i < 4; ++i)
        if (module->definitionFlags & kinds[i]) notifyHost(engine, RequestConstantsChanged + i, 0, nullptr);
}

bool isPublishedModule(Engine* engine, const Module* module) {
    return module && onList(engine->publishedModules, module, &Module::publishedLink);
}

bool isLoadedModule(Engine* engine, const Module* module) {
    return module && onList(engine->allModules, module, &Module::allModulesLink);
}

bool isModuleBusy(Engine* engine, const Module* module) {
    if (module->inUseCount || (module->flags & ModuleBeingCompiled)) return true;
    for (Module* at = engine->compilingModules.first; at; at = at->compilingLink.next)
        if (at == module) return true;
    return false;
}

// Both lists have their newest module first, so of two loaded modules with one name the later one
// is found. A module that is only published, such as the one from createDefinitionsModule, is not
// found here.
Module* lookupModule(Engine* engine, const char16_t* name) {
    for (Module* at = engine->allModules.first; at; at = at->allModulesLink.next)
        if (sameModuleName(engine, at->name, name)) return at;
    for (Module* at = engine->compilingModules.first; at; at = at->compilingLink.next)
        if (sameModuleName(engine, at->name, name)) return at;
    return nullptr;
}

bool isKnownModule(Engine* engine, const Module* module) {
    if (!module) return false;
    // The definitions module needs its own test because it is published but not linked into
    // allModules.
    return module == engine->currentModule || module == engine->globalModule || module == engine->definitionsModule ||
           isLoadedModule(engine, module);
}

void releaseModuleVariables(Engine* engine, Module* module) {
    if (engine->currentContext)
        releaseScopeVariables(engine->currentContext, module, 0, module->variableArea, StorageModule);
}

// The order matters: the terminator needs the variables, releasing the variables needs the areas,
// and the record is freed only once no list or engine pointer leads to it.
void unloadModule(Engine* engine, Module* module, bool forced) {
    if (!module) return;
    if (isModuleBusy(engine, module)) {
        if (!forced) raiseError(engine, status::moduleInUse);
        module->inUseCount = 0;
    }
    if ((module->flags & (ModuleInitialised | ModuleTerminated)) == ModuleInitialised && module->termProcedure) {
        // Set before the run, so that a nested unload of the same module does not start the
        // terminator a second time.
        module->flags |= ModuleTerminated;
        runTerminator(engine, module);
    }
    releaseModuleVariables(engine, module);
    // Modules flagged ModuleExecuteTemporary go without a notice; for the others the host gets
    // back the hostData value that belongs to the module.
    if (!(module->flags & ModuleExecuteTemporary))
        notifyHost(engine, RequestModuleUnloaded, 0, reinterpret_cast<void*>(uintptr_t(module->hostData)));
    unlinkModule(engine, module);
    unpublishModule(engine, module);
    popCompilingModule(engine, module);
    if (engine->currentModule == module) engine->currentModule = engine->globalModule;
    if (engine->definitionsModule == module) engine->definitionsModule = nullptr;
    // When the global module itself goes, the fallback two lines up may have left currentModule
    // pointing at it, so both are cleared together.
    if (engine->globalModule == module) engine->globalModule = engine->currentModule = nullptr;
    dropModuleBreakpoints(engine, module);
    destroyModule(module);
}

void createGlobalModule(Engine* engine) {
    char16_t name[MaxModuleNameChars + 1];
    countedName(name, GlobalModuleBaseName, engine->globalModuleCount, u'A');
    Module* module = createModule(engine, NewModuleAreaBytes, NewModuleAreaBytes, name);
    // There is no top-level code to run, and with the flag clear a first call would try to run it.
    module->flags |= ModuleTopLevelDone;
    linkModule(engine, module);
    ++engine->globalModuleCount;
    // An earlier global module stays loaded on allModules; only the two engine pointers move to
    // the new one.
    engine->globalModule = engine->currentModule = module;
}

void createDefinitionsModule(Engine* engine) {
    char16_t name[MaxModuleNameChars + 1];
    countedName(name, DefinitionsModuleBaseName, engine->definitionsModuleCount, u'0');
    Module* module = createModule(engine, DefinitionsAreaBytes, DefinitionsAreaBytes, name);
    module->flags |= ModuleTopLevelDone;
    module->definitionFlags |= DefinitionsModule;
    // Published only, so unloadLoadedModules passes it by and unloadDefinitionModules frees it
    // later.
    publishModule(engine, module);
    ++engine->definitionsModuleCount;
    engine->definitionsModule = module;
}

// ---- Engine creation and destruction hooks ---------------------------------------------------

void initModules(Engine& engine) {
    engine.contextDepth = 0;
    createGlobalModule(&engine);
    createDefinitionsModule(&engine);
}

// Each unload removes the head of the list, so the loop ends when the list is empty, and takes
// along modules that a terminator adds meanwhile.
void unloadLoadedModules(Engine& engine) {
    while (Module* module = engine.allModules.first) unloadModule(&engine, module, true);
    // A module left on the compiling stack by a compile that never returned goes too.
    while (Module* module = engine.compilingModules.first) {
        // The pop reads the next link from the module's own record, so it has to come before the
        // record is freed. No terminator runs for these modules and the host is not told.
        popCompilingModule(&engine, module);
        destroyModule(module);
    }
}

void unloadDefinitionModules(Engine& engine) {
    // Unpublishing tells the host which kinds of its definitions go with each.
    while (Module* module = engine.publishedModules.first) unloadModule(&engine, module, true);
}

// ---- Execution contexts ----------------------------------------------------------------------

void freeExecContext(Engine* engine, ExecContext* context) {
    if (context->previousContext)
        context->previousContext->nextContext = context->nextContext;
    else if (engine->firstContext == context)
        engine->firstContext = context->nextContext;
    if (context->nextContext)
        context->nextContext->previousContext = context->previousContext;
    else if (engine->lastContext == context)
        engine->lastContext = context->previousContext;
    context->nextContext = context->previousContext = nullptr;
    // The remaining frames run during destruction and need their own context to be the current
    // one, although it is already off the list.
    engine->currentContext = context;
    destroyExecContext(context);
    freeEngineBlock(engine, context);
    // Null when the freed context was the last one on the list.
    engine->currentContext = engine->firstContext;
}

void endOtherContexts(Engine& engine) {
    ExecContext* keep = engine.defaultContext;
    for (ExecContext* at = engine.firstContext; at;) {
        // Read before the context is freed, since the link lies in its record.
        ExecContext* next = at->nextContext;
        if (at != keep) freeExecContext(&engine, at);
        at = next;
    }
    // freeExecContext leaves the first listed context current, so the default one is set again
    // before its frames are stopped.
    engine.currentContext = keep;
    if (keep) runSuspendedFrames(keep, true, true);
}

bool isContextBusy(Engine* engine, const ExecContext* context) {
    // The depth can exceed the capacity, so it is cut to keep the loop inside contextStack.
    int16_t depth = engine->contextDepth < int16_t(contextStackSize) ? engine->contextDepth : int16_t(contextStackSize);
    for (int16_t i = 0; i < depth; ++i)
        if (engine->contextStack[i] == context) return true;
    return context->nesting != 0;
}

// Does not pop: contextDepth keeps its value. With a depth of 3, entry 2 becomes current and 2 is
// returned.
int16_t restoreCurrentContext(Engine* engine) {
    int16_t depth = engine->contextDepth;
    if (depth <= 0) return -1;
    // Entries past the stack's capacity were counted but never stored.
    if (depth > int16_t(contextStackSize)) depth = int16_t(contextStackSize);
    engine->currentContext = engine->contextStack[depth - 1];
    return int16_t(depth - 1);
}

namespace {
constexpr uint16_t EvaluationCells = 32;
}

uint16_t runCurrentContext(Engine* engine, Module* module, uint16_t codeOffset, uint16_t option) {
    ExecContext* context = engine->currentContext;
    if (!context) return status::contextRefused;
    // The offset becomes an address inside codeArea, so the area must not move while the code
    // runs.
    uint16_t status = runModuleCode(context, module, module->codeArea + codeOffset, EvaluationCells, option != 0);
    while (status >= 2 && status <= 5) status = runProcedure(context);
    return status == RunEndedByEnd ? uint16_t(RunOk) : status;
}

// A current context is required. On failure the returned text is the context's or the engine's own
// pointer, not a copy.
char16_t* runCodeForResult(Engine* engine, Module* module, uint16_t codeOffset, Value* result) {
    ExecContext* context = engine->currentContext;
    clearResultValue(context);
    uint16_t status = runCurrentContext(engine, module, codeOffset, 1);
    *result = context->resultCell;
    // The cell was copied as it stands, so it is emptied here without releasing anything;
    // otherwise the next clear of the context's result would release what the caller now owns.
    context->resultCell.type = 0;
    context->resultCell.payload.bits = 0;
    if (status == RunOk) return nullptr;
    return context->errText ? context->errText : engine->fallbackMessage;
}

}  // namespace vkscript
