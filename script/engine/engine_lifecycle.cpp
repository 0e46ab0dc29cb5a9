// Creating and destroying engines. A creation that fails at any step takes down everything it
// built and returns no engine: the host is left with nothing to free.
#include <iterator>
#include <new>
#include "engine/automation_entries.h"
#include "engine/browse_objects.h"
#include "engine/engine_compiler_services.h"
#include "engine/debugger.h"
#include "engine/engine_internal.h"
#include "engine/engine_option_entries.h"
#include "engine/module_manager.h"
#include "engine/not_built.h"
#include "runtime/date_names.h"
#include "runtime/file_table.h"
#include "runtime/exec_context.h"
#include "runtime/host_requests.h"
#include "runtime/string_heap.h"

namespace vkscript {

namespace {

// Builds an engine from the host's services and takes it down again, driven by one ordered table
// of parts. createEngine checks the services, takes a reference on the owner, loads a language
// module, then fills the engine block and runs the set-ups under a trap. A raise anywhere in there
// leads to abandonCreation, which runs the same table backwards over whatever exists.
// destroyEngine takes the same backward path for a finished engine, then gives back the language
// module, the owner, the block and the system reference.
constexpr const char* auxHeapName1 = "vkscript run time 1";
constexpr const char* auxHeapName2 = "vkscript run time 2";
constexpr uint16_t placeholderPlatformConstant = 12;  // defined when OLE is allowed

bool hasEveryService(const HostServices* services) {
    return services && services->system && services->memory && services->errors && services->libraries &&
           services->files && services->stringConverter && services->fileNameConverter && services->locale &&
           services->resources && services->launcher;
}

// Everything a creation has taken so far, given back in reverse.
void abandonCreation(HostServices& services, Engine* engine, ResourceModuleHandle languageModule, IUnknown* owner) {
    // engine is null when allocating the block itself raised; then only the language module and
    // the owner are given back. The system service needs no release, since its reference is taken
    // only after success.
    if (engine) {
        // Teardown hooks do not raise; a trap here still must not leave the library.
        runTrapped(services.errors, [&] { teardownEngineContext(*engine); });
        services.errors->freeBlock(engine);
    }
    if (languageModule) services.resources->freeModule(languageModule);
    owner->Release();
}

// The nine message texts every engine keeps from its creation on.
void loadCreationTexts(Engine& engine) {
    // Pairs a member of Engine with a message number, so one loop can fill all the fields.
    struct Text {
        char16_t* Engine::*field;
        uint16_t number;
    };
    static constexpr Text texts[] = {
        {&Engine::fallbackMessage, message::fallback},
        {&Engine::nullText, message::nullText},
        {&Engine::trueText, message::trueText},
        {&Engine::falseText, message::falseText},
        {&Engine::positionTemplate, message::positionTemplate},
        {&Engine::executeText1, message::executeText1},
        {&Engine::executeText2, message::executeText2},
        {&Engine::oleText1, message::oleText1},
        {&Engine::oleText2, message::oleText2},
    };
    for (const Text& text : texts) {
        engine.*text.field = loadMessageString(engine, text.number, 0);
        // A raise leaves the texts loaded so far in their fields. They are strings of the string
        // heap and go with it, which is why this part has no release of its own.
        if (!(engine.*text.field)) engine.services->errors->raise(runtime_error::outOfMemory);
    }
}

void createAuxiliaryHeaps(Engine& engine) {
    ErrorService* errors = engine.services->errors;
    // Each heap is stored as soon as it is made, so if the second creation raises, the release
    // still finds and destroys the first.
    engine.auxHeap1 = errors->createSubHeap(auxHeapName1, subHeapKind);
    engine.auxHeap2 = errors->createSubHeap(auxHeapName2, subHeapKind);
}

void destroyAuxiliaryHeaps(Engine& engine) {
    ErrorService* errors = engine.services->errors;
    if (engine.auxHeap1) errors->destroySubHeap(engine.auxHeap1);
    if (engine.auxHeap2) errors->destroySubHeap(engine.auxHeap2);
    // Zeroed handles make a second release do nothing.
    engine.auxHeap1 = engine.auxHeap2 = 0;
}

// The default context through entry 111; it becomes the current one.
void createDefaultContext(Engine& engine) {
    // The entry answers a status instead of raising; raising it here stops the remaining set-ups
    // and lets the creation be abandoned.
    if (ApiStatus made = engine.operations->createExecContext(&engine, &engine.defaultContext))
        engine.services->errors->raise(made);
    engine.currentContext = engine.defaultContext;
}

void releaseModules(Engine& engine) {
    unloadDefinitionModules(engine);
    // The releases that run after this one, those of the rows above it, find null here and not
    // pointers to unloaded modules.
    engine.globalModule = engine.currentModule = engine.definitionsModule = nullptr;
    engine.allModules = engine.publishedModules = engine.compilingModules = ModuleList{};
}

// The parts of an engine, each with its set-up and its release. Creation sets them up from the
// first row down; teardown releases them from the last row up, so that a part outlives every part
// set up after it. A release accepts a part whose set-up never ran or stopped part-way (its
// fields still zero) and does not raise; a set-up raises through the ErrorService.
struct EnginePart {
    const char* name;
    void (*setUp)(Engine&);
    void (*release)(Engine&);
};
// Row order is the dependency order, so a new part belongs below everything it uses. The creation
// texts stand below the string heap that holds them; on teardown, loaded modules go before the
// global and definitions modules, and the default context goes after both. A null set-up marks a
// part that is filled later, on first use or by the host, and a null release one that goes with
// another part.
constexpr EnginePart engineParts[] = {
    {"string heap", [](Engine& e) { createStringHeap(&e); }, [](Engine& e) { destroyStringHeap(&e); }},
    {"keyword table", initKeywordTable, teardownKeywordTable},
    {"type names and templates (loaded on first use)", nullptr, freeTypeNameTables},
    {"date names (loaded on first use)", nullptr, [](Engine& e) { freeDateNames(&e); }},
    {"platform constants", loadPlatformConstants, freePlatformConstants},
    {"creation texts (strings of the string heap)", loadCreationTexts, nullptr},
    {"file table", initFileTable, teardownFileTable},
    {"auxiliary heaps", createAuxiliaryHeaps, destroyAuxiliaryHeaps},
    {"object registry", initObjectRegistry, teardownObjectRegistry},
    {"default context", createDefaultContext, freeDefaultContext},
    {"class registry", initClassRegistry, teardownClassRegistry},
    {"breakpoints (made by the host)", nullptr, freeBreakpoints},
    {"global and host-definitions modules", initModules, releaseModules},
    {"OLE", nullptr, releaseEngineOle},
    {"host objects", nullptr, clearObjectRegistry},
    {"loaded modules", nullptr, unloadLoadedModules},
    {"other contexts", nullptr, endOtherContexts},
    {"search path (set by the host)", nullptr, freeSearchPath},
    {"browse objects and descriptions (made by the host)", nullptr, freeBrowseObjects},
};

}  // namespace

void initEngineContext(Engine& engine, HostCallback hostCallback, int32_t charsetTag) {
    engine.userData = 0;
    engine.hostCallback = hostCallback;
    engine.requestCharset = charsetTag;
    engine.outputCharset = charsetTag;
    // The lists and pointers are cleared before the loop, so the set-ups start from empty ones and
    // what they store is not wiped afterwards.
    engine.allModules = engine.publishedModules = engine.compilingModules = ModuleList{};
    engine.firstContext = engine.lastContext = nullptr;
    engine.defaultContext = nullptr;
    engine.breakRequest = 0;
    engine.typeNames = nullptr;
    engine.typeTemplates = nullptr;
    engine.locale.names = nullptr;

    // A raising set-up leaves the loop at once, so the caller must hold a trap and run
    // teardownEngineContext afterwards.
    for (const EnginePart& part : engineParts)
        if (part.setUp) part.setUp(engine);

    engine.locale.numericRead = 0;
    engine.locale.textRead = 0;
    engine.locale.namesLoaded = 0;
    engine.breakpoints = nullptr;
    engine.executionMode = 0;
    engine.accounting = 0;
}

void teardownEngineContext(Engine& engine) {
    // Walks the whole table, including rows whose set-up was never reached.
    for (auto part = std::rbegin(engineParts); part != std::rend(engineParts); ++part)
        if (part->release) part->release(engine);
}

void createBuiltinDefinitions(Engine& engine, uint32_t oleAllowed) {
    // A failure here ends the built-in definitions quietly; the engine works without them.
    runTrapped(engine.services->errors, [&] {
        // If the first call raises, the second is skipped too, while the lines after the trap
        // still run.
        addBuiltinDefinitionRecords(engine);
        addAutomationDefinitionRecords(engine);
    });
    engine.oleAllowed = oleAllowed;
    // Runs after initEngineContext because the defined array is made by the platform constants'
    // set-up.
    if (oleAllowed && engine.platformConstants.defined)
        engine.platformConstants.defined[placeholderPlatformConstant] = 1;
}

extern "C" VKSCRIPT_API ApiStatus createEngine(uint32_t hostValue1, uint32_t hostValue2, HostCallback hostCallback,
                                               const char* languageCode, uint16_t creationWord, int32_t charsetTag,
                                               Engine** result, HostServices* services, uint32_t oleAllowed,
                                               IUnknown* owner) {
    // Whatever the outcome, no engine is returned unless one is made.
    if (result) *result = nullptr;
    // Everything below calls through these pointers unchecked, so one missing service refuses the
    // creation before anything is taken.
    if (!hasEveryService(services)) return status::badArgument;
    if (ApiStatus found = lookUpHostRuntimeFunctions(*services)) return found;
    if (!result) return status::badArgument;

    // A passed owner and a looked-up one are treated alike from here on: one reference is taken,
    // and it is given back on failure or by destroyEngine.
    if (!owner) owner = services->system->interfaceForTag(ownerInterfaceTag);
    if (!owner) return status::notAvailable;
    owner->AddRef();

    const char* usedCode = languageCode;
    ResourceModuleHandle languageModule = languageCode ? loadLanguageResources(*services, languageCode) : nullptr;
    if (!languageModule) {
        // The engine records the code whose module really loaded: if the asked one has no module,
        // languageCode holds EN.
        usedCode = defaultLanguageCode;
        languageModule = loadLanguageResources(*services, defaultLanguageCode);
    }
    if (!languageModule) {
        owner->Release();
        return status::notAvailable;
    }

    ErrorService* errors = services->errors;
    // Declared outside the trapped block so that abandonCreation can reach a half-built engine.
    Engine* engine = nullptr;
    uint16_t trapped = runTrapped(errors, [&] {
        // Zero fill is what lets a release recognise a part that was never set up.
        void* block = errors->allocate(generalHeap, sizeof(Engine), alloc::zeroFill | alloc::kept);
        engine = new (block) Engine();
        engine->operations = &engineOperations;
        engine->services = services;
        engine->owner = owner;
        engine->heapService = services->memory;
        engine->fileNameConverter = services->fileNameConverter;
        engine->stringConverter = services->stringConverter;
        engine->fileService = services->files;
        engine->resourceService = services->resources;
        engine->libraryLoader = services->libraries;
        engine->localeService = services->locale;
        engine->launchService = services->launcher;
        engine->languageModule = languageModule;
        engine->languageCode[0] = usedCode[0];
        engine->languageCode[1] = usedCode[1];
        engine->languageCode[2] = 0;

        engine->hostValue1 = hostValue1;
        engine->hostValue2 = hostValue2;
        engine->creationWord = creationWord;
        // The services and the language module must be in place by now: the keyword table's
        // set-up, for one, reads its texts through them.
        initEngineContext(*engine, hostCallback, charsetTag);
        createBuiltinDefinitions(*engine, oleAllowed);
    });
    // Whatever was raised, the host gets the one status trapped.
    if (trapped) {
        abandonCreation(*services, engine, languageModule, owner);
        return status::trapped;
    }
    services->system->AddRef();
    *result = engine;
    return status::ok;
}

extern "C" VKSCRIPT_API ApiStatus destroyEngine(Engine* engine) {
    if (!engine) return status::ok;
    // Taken from the engine first, because the services are still needed after its block is freed.
    HostServices& services = *engine->services;
    engine->launchService->endAllLaunches();
    // A raise skips the releases that remain, but the module, the owner and the block are still
    // given back below.
    runTrapped(services.errors, [&] { teardownEngineContext(*engine); });
    services.resources->freeModule(engine->languageModule);
    engine->owner->Release();
    services.errors->freeBlock(engine);
    // Balances the reference createEngine took on success.
    services.system->Release();
    return status::ok;
}

}  // namespace vkscript
