// compileModule: a module from text in memory, a host reader or a file, announced to the host,
// compiled and entered into the loaded modules; the compile's diagnostics for the host.
#include "engine/module_compile.h"

#include <cstring>
#include <memory>
#include <optional>

#include "module/module_records.h"
#include "module/module_rollback.h"
#include "engine/linker.h"
#include "engine/module_entries.h"
#include "engine/module_manager.h"
#include "compiler/source_file_stream.h"
#include "engine/not_built.h"
#include "runtime/locale_settings.h"
#include "runtime/runtime_services.h"
#include "runtime/wide_format.h"

namespace vkscript {

CompilerRoutine runCompiler = compileWithFrontEnd;

namespace {

constexpr uint16_t MaxPathChars = 260;
constexpr int PositionedMessageChars = 512;

// Option bits and the module flags they set.
struct OptionFlag {
    uint32_t option;
    uint16_t flag;
};
constexpr OptionFlag optionFlags[] = {
    {compile_option::option08, ModuleOption08},
    {compile_option::immediate, ModuleImmediate},
    {compile_option::option20, ModuleOption20},
    {compile_option::includeAtStatement, ModuleIncludeAtStatement},
    {compile_option::gateA, ModuleGateA},
    {compile_option::gateB, ModuleGateB},
    {compile_option::byteSwapped, ModuleByteSwappedSource},
};

// The reader of in-memory records: the next character, 0 at the terminating zero.
char16_t nextMemoryCharacter(Engine*, Module*, void* record) {
    auto* source = static_cast<InMemorySource*>(record);
    char16_t c = *source->position;
    if (c) ++source->position;
    return c;
}

char16_t nextFileCharacter(Engine*, Module*, void* record) {
    return static_cast<SourceFileStream*>(record)->nextUnit();
}

}  // namespace

bool ModuleCompile::readerEnded() const {
    return reader != nextFileCharacter || static_cast<SourceFileStream*>(readerRecord)->ended();
}

uint16_t ModuleCompile::malformedLine() const {
    return reader == nextFileCharacter ? static_cast<SourceFileStream*>(readerRecord)->malformedLine() : 0;
}

namespace {

// The first argument of a file compile, as 16-bit text in the engine's own form.
void sourcePath(Engine* engine, const void* path, char16_t* text) {
    nameFromHost(engine, path, engine->requestCharset, text, MaxPathChars);
}

// Guarded for the frame of the compile: an error restores them as they were before it.
void guardCompileState(Engine* engine) {
    ErrorService* errors = errorService(engine);
    errors->guardWord(reinterpret_cast<uint32_t*>(&engine->compilingModules.first), 1);
    errors->guardWord(reinterpret_cast<uint32_t*>(&engine->compilingModules.last), 1);
    errors->guardWord(reinterpret_cast<uint32_t*>(&engine->currentModule), 1);
}

// Request 3 while the new module stands in as the definitions module, so that the host's
// definitions made in answer go into it.
void announceModule(Engine* engine, Module* module) {
    Module* definitions = engine->definitionsModule;
    module->flags |= ModuleAnnounced;
    engine->definitionsModule = module;
    struct Restore {
        Engine* engine;
        Module* module;
        Module* definitions;
        ~Restore() {
            engine->definitionsModule = definitions;
            module->flags &= uint16_t(~ModuleAnnounced);
        }
    } restore{engine, module, definitions};
    notifyHost(engine, RequestModuleCreated, 0, module);
}

// Gives back a new module whose compile failed: what statements run at once stored in its
// variables released, unpublished (the host told), off every list.
void discardNewModule(Engine* engine, Module* module) {
    releaseModuleVariables(engine, module);
    unpublishModule(engine, module);
    popCompilingModule(engine, module);
    unlinkModule(engine, module);
    if (engine->currentModule == module) engine->currentModule = engine->globalModule;
    if (engine->definitionsModule == module) engine->definitionsModule = nullptr;
    destroyModule(module);
}

}  // namespace

uint16_t ModuleCompile::report(uint16_t includeLine, uint16_t messageNumber, uint16_t line, const char16_t* text,
                               const char16_t* name) {
    return compileErrorCallback(engine, module, includeLine, messageNumber, line, text, name);
}

ApiStatus compileModule(Engine* engine, const void* nameOrPath, uint32_t hostData, void* readerRecord,
                        const void* useList, SourceReader reader, CompileErrorCallback errorCallback, uint32_t options,
                        Module** moduleAddress) {
    if (!engine || !moduleAddress) return status::badArgument;
    bool fromFile = reader == sourceFromFile;
    if (fromFile && (options & compile_option::byteSwapped)) return status::badArgument;
    bool intoExisting = (options & compile_option::intoExisting) != 0;
    Module* module = nullptr;
    bool created = false;
    std::optional<ModuleRollback> rollback;
    uint16_t compileStatus = status::ok;

    uint16_t trapped = runTrapped(errorService(engine), [&] {
        char16_t name[MaxModuleNameChars + 1] = {};
        std::unique_ptr<SourceFileStream> file;
        if (fromFile) {
            char16_t path[MaxPathChars + 1];
            sourcePath(engine, nameOrPath, path);
            if (int opened = SourceFileStream::open(*engine, path, false, file)) raiseError(engine, uint32_t(opened));
            nameFromHost(engine, file->baseName().c_str(), charset::engine, name, MaxModuleNameChars);
            readerRecord = file.get();
            reader = nextFileCharacter;
        } else if (reader == sourceInMemory) {
            if (!readerRecord) raiseError(engine, status::badArgument);
            auto* record = static_cast<InMemorySource*>(readerRecord);
            if (!record->text) raiseError(engine, status::badArgument);
            record->position = record->text;
            record->marker = 0;
            reader = nextMemoryCharacter;
        }
        if (!fromFile && !intoExisting)
            nameFromHost(engine, nameOrPath, engine->requestCharset, name, MaxModuleNameChars);

        if (intoExisting) {
            Module* target = *moduleAddress ? *moduleAddress : engine->currentModule;
            if (!target || (*moduleAddress && !isLoadedModule(engine, target))) raiseError(engine, status::badArgument);
            // Growing its areas would move them from under the frames that run it.
            if (isModuleBusy(engine, target)) raiseError(engine, status::moduleInUse);
            module = target;
            rollback.emplace(module);
            module->flags |= ModuleIntoExisting;
        } else {
            if (!name[0]) raiseError(engine, status::badArgument);
            if (Module* loaded = lookupModule(engine, name)) {
                if (!(options & compile_option::replace)) raiseError(engine, status::moduleLoaded);
                // The name must be free while the new module compiles: a failed replacement leaves neither.
                unloadModule(engine, loaded, false);
                *moduleAddress = nullptr;
            }
            module = createModule(engine, NewModuleAreaBytes, NewModuleAreaBytes, name);
            created = true;
            guardCompileState(engine);
            pushCompilingModule(engine, module);
            engine->currentModule = module;
            announceModule(engine, module);
        }
        for (const OptionFlag& entry : optionFlags)
            if (options & entry.option) module->flags |= entry.flag;

        module->sourceReader = readerRecord;
        module->hostData = hostData;
        module->errorCallback = reinterpret_cast<void*>(errorCallback);
        module->errorCallbackFlag = errorCallback ? 1 : 0;
        readLocaleSettings(engine);
        module->flags |= ModuleBeingCompiled;

        ModuleCompile compile{engine, module, reader, readerRecord, useList, options};
        compileStatus = runCompiler(compile);
        if (compileStatus) raiseError(engine, compileStatus);

        // Top-level code starts at code offset 0 and runs at the first call; a compile that left
        // none (or ran it statement by statement) has none to run.
        if (module->codeSize == 0 || (module->flags & ModuleImmediate)) module->flags |= ModuleTopLevelDone;
        engine->operations->refreshModuleNamePointer(engine, module);
        if (!intoExisting) linkModule(engine, module);
    });

    if (module) {
        module->flags &= uint16_t(~(ModuleBeingCompiled | ModuleIntoExisting));
        module->sourceReader = nullptr;
    }
    if (trapped) {
        if (created)
            discardNewModule(engine, module);
        else if (rollback)
            rollback->restore(module, unbindUseEntry);
        return trapped;
    }
    *moduleAddress = module;
    return status::ok;
}

uint16_t compileErrorCallback(Engine* engine, Module* module, uint16_t includeLine, uint16_t messageNumber,
                              uint16_t line, const char16_t* messageText, const char16_t* nameText) {
    if (!module->errorCallbackFlag || !module->errorCallback) {
        // The temporary module of the Execute statement keeps its message in its request.
        if (module->flags & ModuleExecuteTemporary) noteExecuteCompileError(engine, module, line, messageText);
        return status::compileStopped;
    }
    auto callback = reinterpret_cast<CompileErrorCallback>(module->errorCallback);
    if (module->flags & ModuleIncludeAtStatement) nameText = nullptr;
    int32_t set = engine->requestCharset;
    if (set == charset::engine)
        return callback(engine, module, includeLine, messageNumber, line, messageText, nameText);
    char16_t* text = nullptr;
    char16_t* name = nullptr;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        text = messageText ? newHostStringFromInternal(engine, messageText, set, MeasureText) : nullptr;
        name = nameText ? newHostStringFromInternal(engine, nameText, set, MeasureText) : nullptr;
    });
    if (trapped) {
        releaseString(engine, text);
        return status::shortSourceRead;
    }
    uint16_t answer = callback(engine, module, includeLine, messageNumber, line, text, name);
    releaseString(engine, text);
    releaseString(engine, name);
    return answer;
}

char16_t* formatPositionedMessage(Engine* engine, const char16_t* moduleName, uint16_t line,
                                  const char16_t* messageText) {
    // One buffer for the library: the engine is used from one thread at a time.
    static char16_t formatted[PositionedMessageChars];
    char16_t* result = nullptr;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        FormatInsert inserts[] = {FormatInsert::ofText(moduleName), FormatInsert::ofNumber(line)};
        if (wideFormat(formatted, PositionedMessageChars, engine->positionTemplate, inserts, 2) != 0) formatted[0] = 0;
        uint32_t head = 0;
        while (formatted[head]) ++head;
        uint32_t tail = 0;
        while (messageText && messageText[tail]) ++tail;
        if (head + tail > MaxStringLength) tail = MaxStringLength - head;
        result = newStringFromText(engine, nullptr, head + tail);
        if (head) std::memcpy(result, formatted, head * sizeof(char16_t));
        if (tail) std::memcpy(result + head, messageText, tail * sizeof(char16_t));
    });
    if (trapped) return newStringFromText(engine, engine->fallbackMessage, stringLength(engine->fallbackMessage));
    return result;
}

}  // namespace vkscript
