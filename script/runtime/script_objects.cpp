// Script objects: the release of their contents (terminator, then the instance variables of each
// class level up the base chain) and the lookup of their members by name along that chain.
#include <cstring>
#include <initializer_list>

#include "module/module_records.h"
#include "runtime/interpreter.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_services.h"
#include "vkscript/error_frames.h"

namespace vkscript {

namespace {

bool isKnownModule(Engine* engine, Module* module) {
    for (Module* m = engine->allModules.first; m; m = m->allModulesLink.next)
        if (m == module) return true;
    return false;
}

// Runs a procedure on an object inside the current context; an error in it is the run's own.
void runTerminator(ExecContext* context, Module* module, uint16_t procedure, ObjectHead* object) {
    Engine* engine = context->engine;
    if (engine->contextDepth >= int16_t(contextStackSize)) return;
    uint16_t trapped =
        runTrapped(errorService(engine), [&] { prepareProcedureRun(context, module, procedure, object, true); });
    if (trapped) {
        trapRuntimeError(context, trapped, TrapRecordOnly);
        runProcedure(context);
        return;
    }
    context->regs.flags &= uint16_t(~FrameHostEvents);
    runProcedure(context);
}

}  // namespace

void releaseScriptObjectContents(ObjectHead* head) {
    auto* object = static_cast<ScriptObject*>(head);
    if (!object->instanceData) return;
    Engine* engine = object->registry->engine;
    ExecContext* context = engine->currentContext ? engine->currentContext : engine->defaultContext;
    Module* module = object->classModule;
    uint8_t* data = object->instanceData;
    if (context && module && isKnownModule(engine, module)) {
        // The terminator runs first, with the object whole; a failure in it stops only the walk.
        runTrapped(errorService(engine), [&] {
            uint16_t terminator = recordWord(module, object->classRecord, ClassDestructor);
            if (terminator) runTerminator(context, module, terminator, object);
        });
        runTrapped(errorService(engine), [&] {
            Module* levelModule = module;
            uint16_t level = object->classRecord;
            do releaseScopeVariables(context, levelModule, level, data, StorageMember);
            while (nextClassLevel(&levelModule, &level));
        });
    }
    object->instanceData = nullptr;
    errorService(engine)->freeBlock(data);
}

void* findScriptObjectMember(ObjectHead* object, const char16_t* name, uint32_t length, uint32_t hash, int,
                             Module** module, uint16_t* record) {
    Module* classModule = object->classModule;
    uint16_t level = object->classRecord;
    if (!classModule || !level) return nullptr;
    // Each level is looked up in its own module; the entries a module keeps for another
    // module's members are no members of its own.
    do {
        uint16_t nameOffset = lookupName(&classModule->nameTable, name, uint16_t(length));
        if (!nameOffset || nameOffset == NoName) continue;
        SymbolTable table;
        std::memcpy(&table, classModule->dataArea + level + TypeMembers, sizeof table);
        uint8_t* found = findSymbolRecord(&table, classModule->dataArea, uint16_t(hash), nameOffset);
        if (found && !(readWord(found + HeadFlags) & SymbolDefinedElsewhere)) {
            *module = classModule;
            *record = uint16_t(found - classModule->dataArea);
            return found;
        }
    } while (nextClassLevel(&classModule, &level));
    return nullptr;
}

}  // namespace vkscript

namespace vkscript {

void orphanObjectsOfModule(HostObjectRegistry* registry, Module* module) {
    Engine* engine = registry->engine;
    for (RingLink* ring : {&registry->referencedRing, &registry->unreferencedRing, &registry->pendingRing}) {
        for (RingLink* link = ring->next; link != ring; link = link->next) {
            ObjectHead* object = objectOfRingLink(link);
            if (object->kindWord != 0 || object->classModule != module) continue;
            object->moduleLink.module = nullptr;
            object->operations->releaseContents(object);
            object->classModule = engine->placeholderClass.module;
            object->classRecord = engine->placeholderClass.offset;
        }
    }
}

}  // namespace vkscript
