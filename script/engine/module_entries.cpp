// Host entries on modules: empty modules, names and host data, lookups, deletion, symbols, and
// calls of a module's procedures.
#include "engine/module_entries.h"

#include "module/module_records.h"
#include "module/module_memory.h"
#include "engine/module_manager.h"
#include "engine/not_built.h"
#include "runtime/locale_settings.h"
#include "runtime/interpreter.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

// A longer 16-bit name is cut, not refused: 200 characters are looked up by their first 128.
// Buffers add one character for the closing 0.
constexpr uint16_t MaxLookupNameChars = 128;
// This and the next are bits of findSymbolByKind's flags and combine: 0x8002 asks for public
// symbols in every module.
constexpr uint16_t SymbolPublicOnly = 0x8000;
constexpr uint16_t SymbolEveryModule = 0x02;
// Selectors 0 and 1 share callModuleProcedure's parameter with record offsets, so they are tested
// before the value is read as an offset.
constexpr uint16_t SelectorInitializer = 0;
constexpr uint16_t SelectorTerminator = 1;

// Tells only whose module it is, not whether it is still listed; callers ask isLoadedModule or
// isKnownModule as well.
bool ownModule(Engine* engine, Module* module) { return module && module->engine == engine; }

uint16_t textLength(const char16_t* text) {
    uint16_t n = 0;
    while (text[n]) ++n;
    return n;
}

// The record of a name in a module's own table (0 when absent).
uint16_t findRecord(Module* module, const SymbolTable* table, const char16_t* upper, uint16_t length) {
    // The text must already be in upper case. A text missing from the name table cannot name a
    // record, so the symbol table is searched only for a known name.
    uint16_t name = lookupName(&module->nameTable, upper, length);
    if (name == NoName) return 0;
    uint8_t* record = findSymbolRecord(table, module->dataArea, hashName(upper, length), name);
    // The address becomes an offset from the start of the data area. 0 is free to mean absent
    // because records start at DataAreaStart.
    return record ? uint16_t(record - module->dataArea) : 0;
}

// Hands the answer back unchanged, so a refusal can release the host's arguments and set its
// result in one expression.
uint16_t releaseRefused(Engine* engine, Value* values, uint16_t count, uint16_t answer) {
    if (count && values) engine->operations->releaseValuesForHost(engine, values, count);
    return answer;
}

}  // namespace

// A cheap filter, not proof that a record starts there: offset 6 fails the multiple-of-4 test,
// while 8 may still lie in the middle of a record. Callers check the kind next.
bool plausibleRecord(const Module* module, uint32_t offset) {
    return offset >= DataAreaStart && offset < module->dataSize && (offset & 3) == 0;
}

void nameFromHost(Engine* engine, const void* name, int32_t charset, char16_t* text, uint16_t capacity) {
    // Set first, so that a null name leaves an empty text for the callers to test.
    text[0] = 0;
    if (!name) return;
    if (charset == charset::engine) {
        auto* source = static_cast<const char16_t*>(name);
        uint16_t n = 0;
        // The capacity does not count the closing 0: with 128, n can reach 128 and text[128] is
        // written, so the buffer needs capacity + 1 characters.
        for (; n < capacity && source[n]; ++n) text[n] = source[n];
        text[n] = 0;
        return;
    }
    convertHostName(engine, static_cast<const char*>(name), text, capacity);
}

// "lib.d/tools.v2.txt" gives "tools.v2": the dot search begins after the last separator, so dots
// in directories do not count. A path ending in a separator gives an empty name.
void pathBaseName(const char16_t* path, char16_t* base, uint16_t capacity) {
    const char16_t* start = path;
    for (const char16_t* at = path; *at; ++at)
        if (*at == u'/' || *at == u'\\') start = at + 1;
    const char16_t* end = start;
    const char16_t* dot = nullptr;
    for (; *end; ++end)
        if (*end == u'.') dot = end;
    // A leading dot is part of the name: ".setup" stays whole instead of becoming empty.
    if (dot && dot != start) end = dot;
    uint16_t n = 0;
    for (const char16_t* at = start; at < end && n < capacity; ++at) base[n++] = *at;
    base[n] = 0;
}

ApiStatus createEmptyModule(Engine* engine, int32_t charset, const void* name, Module** module) {
    if (!engine || !module) return status::badArgument;
    char16_t text[MaxModuleNameChars + 1];
    nameFromHost(engine, name, charset, text, MaxModuleNameChars);
    // Catches a null name too, which nameFromHost turns into an empty text.
    if (!text[0]) return status::badArgument;
    if (lookupModule(engine, text)) return status::moduleLoaded;
    // Errors raised while building come back as a status. The host's pointer is written last, so a
    // failure leaves it as it was.
    return runTrapped(errorService(engine), [&] {
        Module* made = createModule(engine, NewModuleAreaBytes, NewModuleAreaBytes, text);
        // An empty module has no top-level code to run at its first call.
        made->flags |= ModuleTopLevelDone;
        linkModule(engine, made);
        *module = made;
    });
}

uint32_t getModuleHostData(Engine*, Module* module) { return module ? module->hostData : 0; }

// Returns the previous value so the host can put it back; a null module gives 0, the same as a
// stored 0.
uint32_t setModuleHostData(Engine*, Module* module, uint32_t value) {
    if (!module) return 0;
    uint32_t old = module->hostData;
    module->hostData = value;
    return old;
}

const char16_t* refreshModuleNamePointer(Engine*, Module* module) {
    if (!module || !module->nameTable.buffer) return nullptr;
    // The name is an address inside the name table's buffer. The offset holds wherever that buffer
    // lies, so the pointer is derived from it again.
    module->name = reinterpret_cast<char16_t*>(module->nameTable.buffer + module->ownNameOffset);
    return module->name;
}

ApiStatus renameModule(Engine* engine, Module* module, const void* name, int32_t charset) {
    if (!engine || !module) return status::badArgument;
    char16_t text[MaxModuleNameChars + 1];
    nameFromHost(engine, name, charset, text, MaxModuleNameChars);
    return runTrapped(errorService(engine), [&] { setModuleName(module, text, charset::engine); });
}

Module* findModuleByName(Engine* engine, const void* name, int32_t charset) {
    if (!engine || !name) return nullptr;
    char16_t text[MaxLookupNameChars + 1];
    nameFromHost(engine, name, charset, text, MaxLookupNameChars);
    return lookupModule(engine, text);
}

// Only the base name counts: "a/main.x" and "b/main.y" find the same module.
Module* findModuleByFileName(Engine* engine, const void* path, int32_t charset) {
    if (!engine || !path) return nullptr;
    char16_t text[MaxLookupNameChars * 2 + 1];
    nameFromHost(engine, path, charset, text, MaxLookupNameChars * 2);
    char16_t base[MaxModuleNameChars + 1];
    pathBaseName(text, base, MaxModuleNameChars);
    return lookupModule(engine, base);
}

ApiStatus deleteModule(Engine* engine, Module* module) {
    if (!engine || !ownModule(engine, module) || !isLoadedModule(engine, module)) return status::badArgument;
    // The global module carries the engine's own names for as long as the engine lives.
    if (module == engine->globalModule) return status::badArgument;
    return runTrapped(errorService(engine), [&] { unloadModule(engine, module, false); });
}

ApiStatus deleteModuleByName(Engine* engine, const void* name, int32_t charset) {
    if (!engine || !name) return status::badArgument;
    // Both steps go through the operation table. With this file's entries there, an unknown name
    // yields a null module, which deleteModule answers with badArgument.
    Module* module = engine->operations->findModuleByName(engine, name, charset);
    return engine->operations->deleteModule(engine, module);
}

ApiStatus findSymbolInModule(Engine* engine, Module* module, const void* name, uint16_t* recordOffset,
                             int32_t charset) {
    if (!engine || !module || !name || !recordOffset) return status::badArgument;
    // A module of another engine or an unknown one answers notFound, a missing name noSuchName, so
    // the host can tell them apart.
    if (!ownModule(engine, module) || !isKnownModule(engine, module)) return status::notFound;
    char16_t text[MaxLookupNameChars + 1];
    nameFromHost(engine, name, charset, text, MaxLookupNameChars);
    uint16_t length = textLength(text);
    upperCaseNameText(engine, text, length);
    // Only procedures are searched here; findSymbolByKind covers the type table. The host's offset
    // is written only on a hit.
    uint16_t record = findRecord(module, &module->procedureTable, text, length);
    if (!record) return status::noSuchName;
    *recordOffset = record;
    return status::ok;
}

ApiStatus findSymbolByKind(Engine* engine, Module** module, uint16_t flags, const char16_t* name,
                           uint16_t* recordOffset) {
    if (!engine || !module || !name || !recordOffset) return status::badArgument;
    char16_t upper[MaxLookupNameChars + 1];
    nameFromHost(engine, name, charset::engine, upper, MaxLookupNameChars);
    uint16_t length = textLength(upper);
    upperCaseNameText(engine, upper, length);
    // Fills both of the host's outputs on a hit and touches neither on a miss.
    auto search = [&](Module* in) -> bool {
        uint16_t record = findRecord(in, &in->typeTable, upper, length);
        if (!record) return false;
        // A non-public match counts as a miss, so a search over every module goes on to the next
        // one.
        if ((flags & SymbolPublicOnly) && !(recordWord(in, record, HeadFlags) & SymbolPublic)) return false;
        *recordOffset = record;
        *module = in;
        return true;
    };
    // Here *module is output only. The first hit wins, and allModules is walked before
    // publishedModules.
    if (flags & SymbolEveryModule) {
        for (Module* at = engine->allModules.first; at; at = at->allModulesLink.next)
            if (search(at)) return status::ok;
        for (Module* at = engine->publishedModules.first; at; at = at->publishedLink.next)
            if (search(at)) return status::ok;
        return status::noSuchName;
    }
    // Without that flag *module is also input: it must name a known module of this engine.
    if (!ownModule(engine, *module) || !isKnownModule(engine, *module)) return status::badArgument;
    return search(*module) ? status::ok : status::noSuchName;
}

ApiStatus releaseValuesForHost(Engine* engine, Value* values, uint32_t count) {
    // A count of 0 is accepted with null values.
    if (!engine || (count && !values)) return status::badArgument;
    // A release that fails (a host object's terminator, say) ends the entry, not the host.
    runTrapped(errorService(engine), [&] {
        for (uint32_t i = 0; i < count; ++i) releaseValue(engine, values + i);
    });
    return status::ok;
}

ApiStatus callModuleProcedure(Engine* engine, Module* module, uint32_t selector, uint16_t argumentCount,
                              Value* arguments, uint32_t options) {
    if (!engine || !isLoadedModule(engine, module)) return status::badArgument;
    if (argumentCount && !arguments) return status::badArgument;
    ExecContext* context = engine->currentContext;
    if (!context) return status::contextRefused;
    // Bit 0 of the host's options skips the initializer; the run takes the engine's mode.
    uint16_t runOptions = uint16_t((options & RunSkipInitializer) | RunTakeEngineMode);
    // The lambda returns nothing: its plain returns leave only the trapped run, and the answer
    // travels out through result.
    uint16_t result = status::ok;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        readLocaleSettings(engine);
        if (selector == SelectorInitializer) {
            // Asking again after a successful initialization runs nothing and answers ok.
            if (module->flags & ModuleInitialised) return;
            // Without an initializer procedure, the module's top-level code takes its place.
            if (!module->initProcedure) {
                if (!(module->flags & ModuleTopLevelDone)) {
                    // Set before the run, so a call that comes back in while the code is running
                    // does not start it again.
                    module->flags |= ModuleTopLevelDone;
                    result = runModuleCode(context, module, module->codeArea, 16, false);
                    // A script that stops itself with End has initialised its module as far as the
                    // host is concerned.
                    if (result == RunEndedByEnd) result = RunOk;
                }
                if (result == RunOk) module->flags |= ModuleInitialised;
                return;
            }
            result = runProcedureByIndex(context, module, module->initProcedure, 0, nullptr, runOptions);
            return;
        }
        if (selector == SelectorTerminator) {
            // Tested before the initialised check, so a module without a terminator answers ok and
            // is marked terminated even if it never ran.
            if (!module->termProcedure || (module->flags & ModuleTerminated)) {
                module->flags |= ModuleTerminated;
                return;
            }
            if (!(module->flags & ModuleInitialised)) {
                result = status::notInitialised;
                return;
            }
            result = runProcedureByIndex(context, module, module->termProcedure, 0, nullptr, runOptions);
            return;
        }
        // The range test comes before the cast to 16 bits: 0x10008 would otherwise shrink to 8 and
        // name some other record.
        if (selector > 0xFFFF || !plausibleRecord(module, selector)) {
            result = releaseRefused(engine, arguments, argumentCount, status::badArgument);
            return;
        }
        uint16_t procedure = uint16_t(selector);
        uint16_t kind = recordKind(module, procedure);
        // plausibleRecord cannot tell what lies at the offset; the kind decides, and only
        // functions and subs may be called.
        if (kind != RecordFunction && kind != RecordSub) {
            result = releaseRefused(engine, arguments, argumentCount, status::notCallable);
            return;
        }
        // The count must match exactly; a procedure with 2 parameters refuses 1 argument as well
        // as 3.
        if (recordWord(module, procedure, ProcedureParameterCount) != argumentCount) {
            result = releaseRefused(engine, arguments, argumentCount, status::wrongArgumentCount);
            return;
        }
        result = runProcedureByIndex(context, module, procedure, argumentCount, arguments, runOptions);
    });
    // A raised error replaces whatever result held, and the host gets the general trapped status
    // instead of the error's own number.
    return trapped ? uint16_t(status::trapped) : result;
}

}  // namespace vkscript
