// The registries of classes and objects as parts of an engine: their set-up at creation, their
// release at teardown, and what a module takes with it when it is released.
#include "engine/not_built.h"
#include "module/module_store.h"
#include "runtime/class_registry.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_services.h"

namespace vkscript {

void initClassRegistry(Engine& engine) {
    auto* registry = static_cast<HostClassRegistry*>(
        errorService(&engine)->allocate(generalHeap, sizeof(HostClassRegistry), alloc::zeroFill | alloc::kept));
    engine.classRegistry = registry;
    if (!registryInit(registry, errorService(&engine))) raiseError(&engine, 14);
}

void teardownClassRegistry(Engine& engine) {
    if (!engine.classRegistry) return;
    registryTerm(engine.classRegistry);
    errorService(&engine)->freeBlock(engine.classRegistry);
    engine.classRegistry = nullptr;
}

void initObjectRegistry(Engine& engine) { engine.objectRegistry = objectRegistryCreate(&engine); }

void clearObjectRegistry(Engine& engine) {
    if (engine.objectRegistry) objectRegistryClear(engine.objectRegistry);
}

void teardownObjectRegistry(Engine& engine) {
    if (!engine.objectRegistry) return;
    objectRegistryFree(engine.objectRegistry);
    engine.objectRegistry = nullptr;
}

void removeModuleRegistrations(Module* module) {
    Engine* engine = module->engine;
    if (!engine) return;
    if (engine->objectRegistry) orphanObjectsOfModule(engine->objectRegistry, module);
    registryRemoveModule(engine->classRegistry, module);
}

}  // namespace vkscript
