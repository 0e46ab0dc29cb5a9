// Creating and destroying engines. A creation that fails at any step takes down everything it
// built and returns no engine: the host is left with nothing to free.
#include <new>
#include "engine/engine_internal.h"
#include "core/subsystem_hooks.h"

namespace vkscript {

namespace {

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
  struct Text {
    char16_t* Engine::*field;
    uint16_t number;
  };
  static constexpr Text texts[] = {
      {&Engine::fallbackMessage, message::fallback},   {&Engine::nullText, message::nullText},
      {&Engine::trueText, message::trueText},          {&Engine::falseText, message::falseText},
      {&Engine::positionTemplate, message::positionTemplate}, {&Engine::executeText1, message::executeText1},
      {&Engine::executeText2, message::executeText2},  {&Engine::oleText1, message::oleText1},
      {&Engine::oleText2, message::oleText2},
  };
  for (const Text& text : texts) {
    engine.*text.field = loadMessageString(engine, text.number, 0);
    if (!(engine.*text.field)) engine.services->errors->raise(runtime_error::outOfMemory);
  }
}

}  // namespace

void initEngineContext(Engine& engine, HostCallback hostCallback, int32_t charsetTag) {
  engine.userData = 0;
  engine.hostCallback = hostCallback;
  engine.requestCharset = charsetTag;
  engine.outputCharset = charsetTag;
  engine.allModules = engine.publishedModules = engine.compilingModules = ModuleList{};
  engine.firstContext = engine.lastContext = nullptr;
  engine.defaultContext = nullptr;
  engine.breakRequest = 0;

  initKeywordTable(engine);
  initStringHeap(engine);
  loadPlatformConstants(engine);
  loadCreationTexts(engine);

  engine.typeNames = nullptr;
  engine.typeTemplates = nullptr;
  initModules(engine);
  initClassRegistry(engine);
  initObjectRegistry(engine);
  initFileTable(engine);
  ErrorService* errors = engine.services->errors;
  engine.auxHeap1 = errors->createSubHeap(auxHeapName1, subHeapKind);
  engine.auxHeap2 = errors->createSubHeap(auxHeapName2, subHeapKind);

  engine.locale.numericRead = 0;
  engine.locale.textRead = 0;
  engine.locale.namesLoaded = 0;
  engine.breakpoints = nullptr;
  engine.executionMode = 0;
  engine.accounting = 0;
}

void teardownEngineContext(Engine& engine) {
  ErrorService* errors = engine.services->errors;
  endOtherContexts(engine);
  unloadLoadedModules(engine);
  clearObjectRegistry(engine);
  releaseEngineOle(engine);
  unloadDefinitionModules(engine);
  teardownClassRegistry(engine);
  engine.globalModule = engine.currentModule = engine.definitionsModule = nullptr;
  engine.allModules = engine.publishedModules = engine.compilingModules = ModuleList{};
  freeDefaultContext(engine);
  teardownObjectRegistry(engine);
  if (engine.auxHeap1) errors->destroySubHeap(engine.auxHeap1);
  if (engine.auxHeap2) errors->destroySubHeap(engine.auxHeap2);
  engine.auxHeap1 = engine.auxHeap2 = 0;
  teardownFileTable(engine);
  freePlatformConstants(engine);
  freeTypeNameTables(engine);
  teardownKeywordTable(engine);
  teardownStringHeap(engine);
}

void createBuiltinDefinitions(Engine& engine, uint32_t oleAllowed) {
  // A failure here ends the built-in definitions quietly; the engine works without them.
  runTrapped(engine.services->errors, [&] { addBuiltinDefinitionRecords(engine); });
  engine.oleAllowed = oleAllowed;
  if (oleAllowed && engine.platformConstants.defined)
    engine.platformConstants.defined[placeholderPlatformConstant] = 1;
}

extern "C" VKSCRIPT_API ApiStatus createEngine(uint32_t hostValue1, uint32_t hostValue2, HostCallback hostCallback,
                                               const char* languageCode, uint16_t creationWord, int32_t charsetTag,
                                               Engine** result, HostServices* services, uint32_t oleAllowed,
                                               IUnknown* owner) {
  // Whatever the outcome, no engine is returned unless one is made.
  if (result) *result = nullptr;
  if (!hasEveryService(services)) return status::badArgument;
  if (ApiStatus found = lookUpHostRuntimeFunctions(*services)) return found;
  if (!result) return status::badArgument;

  if (!owner) owner = services->system->interfaceForTag(ownerInterfaceTag);
  if (!owner) return status::notAvailable;
  owner->AddRef();

  const char* usedCode = languageCode;
  ResourceModuleHandle languageModule = languageCode ? loadLanguageResources(*services, languageCode) : nullptr;
  if (!languageModule) {
    usedCode = defaultLanguageCode;
    languageModule = loadLanguageResources(*services, defaultLanguageCode);
  }
  if (!languageModule) {
    owner->Release();
    return status::notAvailable;
  }

  ErrorService* errors = services->errors;
  Engine* engine = nullptr;
  ApiStatus contextStatus = status::ok;
  uint16_t trapped = runTrapped(errors, [&] {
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

    initEngineContext(*engine, hostCallback, charsetTag);
    engine->hostValue1 = hostValue1;
    engine->hostValue2 = hostValue2;
    engine->creationWord = creationWord;

    contextStatus = engine->operations->createExecContext(engine, &engine->defaultContext);
    if (contextStatus != status::ok) return;
    engine->currentContext = engine->defaultContext;
    createBuiltinDefinitions(*engine, oleAllowed);
  });
  if (trapped || contextStatus != status::ok) {
    abandonCreation(*services, engine, languageModule, owner);
    return trapped ? status::trapped : contextStatus;
  }
  services->system->AddRef();
  *result = engine;
  return status::ok;
}

extern "C" VKSCRIPT_API ApiStatus destroyEngine(Engine* engine) {
  if (!engine) return status::ok;
  HostServices& services = *engine->services;
  engine->launchService->endAllLaunches();
  runTrapped(services.errors, [&] { teardownEngineContext(*engine); });
  services.resources->freeModule(engine->languageModule);
  engine->owner->Release();
  services.errors->freeBlock(engine);
  services.system->Release();
  return status::ok;
}

}  // namespace vkscript
