// What a host asks of its classes and of the Values it is handed: whether a class is bound, its
// name, parent, callback and value, the host handle and class of an object Value; and what it
// does to the engine's object of one of its handles: properties read and set, the handle dropped.
#include <cstring>

#include "engine/host_definitions.h"
#include "module/host_class_records.h"
#include "module/module_records.h"
#include "runtime/class_registry.h"
#include "runtime/host_objects.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_services.h"
#include "vkscript/error_frames.h"

namespace vkscript {

namespace {

ClassRegistryEntry* boundEntry(Engine* engine, const GUID* id) {
    return engine && id ? classRegistryFindBound(engine->classRegistry, id) : nullptr;
}

}  // namespace

uint32_t isHostClassRegistered(Engine* engine, const GUID* id) { return boundEntry(engine, id) ? 1 : 0; }

const char16_t* hostClassName(Engine* engine, const GUID* id) {
    ClassRegistryEntry* entry = boundEntry(engine, id);
    if (!entry) return engine ? engine->emptyString : nullptr;
    Module* module = entry->definingModule;
    return nameText(&module->nameTable, recordWord(module, entry->recordOffset, HeadName));
}

const GUID* hostClassBaseId(Engine* engine, const GUID* id) {
    ClassRegistryEntry* entry = boundEntry(engine, id);
    return entry && entry->parent ? &entry->parent->classId : &NullClassId;
}

uintptr_t hostClassCallback(Engine* engine, const GUID* id) {
    ClassRegistryEntry* entry = boundEntry(engine, id);
    if (!entry) return 0;
    return readDword(entry->definingModule->dataArea + entry->recordOffset + HostClassCallback);
}

uint32_t hostClassUserData(Engine* engine, const GUID* id) {
    ClassRegistryEntry* entry = boundEntry(engine, id);
    return entry ? entry->classValue : 0;
}

ApiStatus getObjectFromValue(Engine* engine, const Value* value, uint32_t* handle, GUID* classId) {
    if (handle) *handle = 0;
    if (classId) *classId = NullClassId;
    if (!engine || !value) return status::badArgument;
    const Value* cell = value;
    if ((cell->type & ByRef) && (cell->type & TypeMask) == uint16_t(ValueType::Variant) && cell->payload.ref.target)
        cell = static_cast<const Value*>(cell->payload.ref.target);
    uint16_t type = cell->type & TypeMask;
    if (cell->type & ContainerMask) return status::badArgument;
    if (type == uint16_t(ValueType::HostObjectHandle) && !(cell->type & ByRef)) {
        if (handle) *handle = cell->payload.words[0];
        if (classId && cell->payload.ref.owner) std::memcpy(classId, cell->payload.ref.owner, 16);
        return status::ok;
    }
    if (type != uint16_t(ValueType::HostObject)) return status::badArgument;
    void* held = cell->payload.object;
    if (cell->type & ByRef) std::memcpy(&held, cell->payload.ref.target, sizeof held);
    auto* object = static_cast<HostObject*>(held);
    if (object && !isDetachedObject(object)) {
        if (handle) *handle = object->address.hostHandle;
        if (classId) std::memcpy(classId, object->address.classIdentifier, 16);
    }
    return status::ok;
}

namespace {

// A property message to the object of the address's handle, inside a trapping frame; 18 when no
// object has the handle or an error was trapped, else the message's status.
template <class Message>
ApiStatus onObjectOfAddress(Engine* engine, const HostObjectAddress* address, Value* value, Message message) {
    if (!engine || !value) return status::badArgument;
    HostObject* object = address ? objectMapFind(engine->objectRegistry, address->hostHandle) : nullptr;
    if (!object) return status::notFound;
    uint16_t answer = 0;
    if (runTrapped(errorService(engine), [&] { answer = message(object); })) return status::notFound;
    return answer;
}

}  // namespace

ApiStatus getHostObjectProperty(Engine* engine, const HostObjectAddress* address, uint32_t member, Value* result) {
    return onObjectOfAddress(engine, address, result, [&](HostObject* object) {
        return hostObjectGetPropertyRaw(object, member, address->classIdentifier, result);
    });
}

ApiStatus setHostObjectProperty(Engine* engine, const HostObjectAddress* address, uint32_t member, Value* value) {
    return onObjectOfAddress(engine, address, value, [&](HostObject* object) {
        return hostObjectSetProperty(object, member, address->classIdentifier, value);
    });
}

ApiStatus releaseHostObjectHandle(Engine* engine, const uint32_t* handle) {
    if (!engine || !handle || !*handle) return status::badArgument;
    HostObject* object = objectMapFind(engine->objectRegistry, *handle);
    if (!object) return status::notFound;
    if (runTrapped(errorService(engine), [&] { hostObjectDropHandle(object); })) return status::notFound;
    ++engine->droppedHandleCount;
    return status::ok;
}

}  // namespace vkscript
