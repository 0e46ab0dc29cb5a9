// Host collections: ForAll over a host object of a collection class (messages 272 to 274), item
// access by key (271), and the conversion of the values the host hands back.
#include <cstddef>
#include <cstring>

#include "core/error_ids.h"
#include "core/error_raise.h"
#include "module/host_class_records.h"
#include "runtime/class_registry.h"
#include "runtime/exec_context.h"
#include "runtime/forall.h"
#include "runtime/host_class_messages.h"
#include "runtime/host_objects.h"
#include "runtime/host_requests.h"
#include "runtime/interpreter.h"
#include "runtime/runtime_services.h"
#include "vkscript/host_collections.h"

namespace vkscript {

// The loop state's host part is the record the host sees.
using HostLoop = decltype(ForAllState::host);
static_assert(offsetof(HostLoop, element) == offsetof(CollectionIterationRecord, element));
static_assert(offsetof(HostLoop, supplied) == offsetof(CollectionIterationRecord, supplied));
static_assert(offsetof(HostLoop, elementType) == offsetof(CollectionIterationRecord, elementType));
static_assert(offsetof(HostLoop, position) == offsetof(CollectionIterationRecord, position));

namespace {

// The HostObject a cell holds, directly, through an object reference or through a Variant;
// null when the cell holds none (`isHost` false when it is no host object at all).
HostObject* hostObjectOfCell(const Value* cell, bool* isHost) {
    if ((cell->type & ~InVariant) == (uint16_t(ValueType::Variant) | ByRef))
        cell = static_cast<const Value*>(cell->payload.ref.target);
    *isHost = (cell->type & TypeMask) == uint16_t(ValueType::HostObject) && !(cell->type & ContainerMask);
    if (!*isHost) return nullptr;
    if (cell->type & ByRef) return *static_cast<HostObject* const*>(cell->payload.ref.target);
    return static_cast<HostObject*>(cell->payload.object);
}

// The collection a loop or an item access works on: 91 for none or a detached one, 205 for an
// object of a class without items.
HostObject* usableCollection(Engine* engine, HostObject* object) {
    if (!object || isDetachedObject(object)) raiseError(engine, run_error::ObjectVariableNotSet);
    if (!(recordWord(object->classModule, object->classRecord, HostClassFlags) & HostClassCollection))
        raiseError(engine, run_error::ObjectHasNoDefaultMemberOrIsNotCollection);
    return object;
}

uint16_t itemType(const HostObject* object) {
    return recordWord(object->classModule, object->classRecord, HostClassItemType);
}
uint16_t itemExtra(const HostObject* object) {
    return recordWord(object->classModule, object->classRecord, HostClassItemExtra);
}

// The host form {handle, class identifier} as a HostObject cell; false for a class that is not
// registered while the handle is not null.
bool hostFormToObject(Engine* engine, Value* value, bool reference) {
    uint32_t handle = value->payload.words[0];
    auto* id = static_cast<const GUID*>(value->payload.ref.owner);
    bool known = id && classRegistryFindBound(engine->classRegistry, id);
    if (handle && !known && !objectMapFind(engine->objectRegistry, handle)) return false;
    if (!known && !handle) {
        value->payload.bits = 0;
        value->type = uint16_t(ValueType::Object);  // Nothing
        return true;
    }
    hostValueToObject(engine, value, reference);
    return true;
}

// A loop step's element in the state: 1 when converted, else the loop ends (274 sent) and 203.
int takeElement(ExecContext* context, ForAllState* state) {
    auto* object = static_cast<HostObject*>(state->host.object);
    if (convertHostValue(context->engine, &state->host.element, object->classModule, itemType(object),
                         itemExtra(object), true))
        return 1;
    endForAll(context, state, true);
    raiseError(context->engine, run_error::CollectionElementCannotBeConvertedToLoopVariablesType);
}

// What a failing answer leaves in the element is not the engine's: it is dropped unreleased.
void clearElement(HostLoop& loop) {
    std::memset(&loop.element, 0, sizeof loop.element);
    loop.supplied = 0;
}

}  // namespace

bool convertHostValue(Engine* engine, Value* value, Module* module, uint16_t declaredType, uint16_t extra,
                      bool reference) {
    uint16_t type = value->type & TypeMask;
    bool hostForm = type == uint16_t(ValueType::HostObjectHandle);
    if (declaredType == 0) {  // Variant
        if (!hostForm) {
            value->type |= InVariant;
            return true;
        }
        return hostFormToObject(engine, value, reference);
    }
    if ((declaredType & 0x0F0F) == (DeclaredHostClass | CompileTypeObject) && !(declaredType & 0xF000)) {
        if (type != uint16_t(ValueType::Empty) && !hostForm) return false;
        if (type == uint16_t(ValueType::Empty) || !value->payload.words[0]) {  // a null object of the class
            value->payload.bits = 0;
            value->type = uint16_t(ValueType::HostObject);
            value->extra = extra;
            value->pointer = module;
            return true;
        }
        if (!hostFormToObject(engine, value, false)) return false;
        auto* object = static_cast<HostObject*>(value->payload.object);
        if ((value->type & TypeMask) != uint16_t(ValueType::HostObject) || !object ||
            !objectIsOfClass(object, module->dataArea + extra + HostClassId)) {
            std::memset(value, 0, sizeof *value);  // the object, unreferenced, stays the registry's
            return false;
        }
        if (reference) addObjectReference(object);
        return true;
    }
    uint16_t compile = declaredType & CompileTypeMask;
    if ((declaredType & 0xFFF0) || compile < 1 || compile > 7) return false;
    if (hostForm) return false;
    value->type = valueTypeOfCompileType(compile);
    return true;
}

int beginHostCollectionLoop(ExecContext* context, ForAllState* state, Value* collection) {
    Engine* engine = context->engine;
    bool isHost = false;
    HostObject* object = usableCollection(engine, hostObjectOfCell(collection, &isHost));
    HostLoop& loop = state->host;
    std::memset(&loop, 0, sizeof loop);
    loop.elementType = itemType(object);
    loop.object = object;
    uint16_t answer = sendObjectMessage(object, MessageBeginIteration, &loop);
    if (answer || !loop.supplied) {
        if (!answer) releaseValue(engine, &loop.element);
        clearElement(loop);
        loop.object = nullptr;
        return 0;
    }
    addObjectReference(object);
    state->state = LoopHostCollection;
    return takeElement(context, state);
}

int nextHostCollectionElement(ExecContext* context, ForAllState* state) {
    Engine* engine = context->engine;
    HostLoop& loop = state->host;
    auto* object = static_cast<HostObject*>(loop.object);
    releaseValue(engine, &loop.element);
    clearElement(loop);
    // A collection its host let go of has no more elements.
    uint16_t answer = object->address.hostHandle ? sendObjectMessage(object, MessageNextItem, &loop) : 18;
    if (answer || !loop.supplied) {
        if (!answer) releaseValue(engine, &loop.element);
        clearElement(loop);
        endForAll(context, state, false);
        return 0;
    }
    return takeElement(context, state);
}

void endHostCollectionLoop(ExecContext* context, ForAllState* state, bool early) {
    HostLoop& loop = state->host;
    auto* object = static_cast<HostObject*>(loop.object);
    releaseValue(context->engine, &loop.element);
    clearElement(loop);
    loop.object = nullptr;
    if (!object) return;
    if (early && object->address.hostHandle) sendObjectMessage(object, MessageEndIteration, &loop);
    releaseObjectReference(object);
}

void collectionItem(ExecContext* context) {
    Engine* engine = context->engine;
    Value* key = topCell(context);
    Value* holder = stackCellFromTop(context, 1);
    bool isHost = false;
    HostObject* found = hostObjectOfCell(holder, &isHost);
    if (!isHost) raiseError(engine, run_error::ObjectHasNoDefaultMemberOrIsNotCollection);
    HostObject* object = usableCollection(engine, found);
    dereferenceCell(context, key);
    uint16_t keyType = recordWord(object->classModule, object->classRecord, HostClassKeyType);
    uint16_t keyClass = recordWord(object->classModule, object->classRecord, HostClassKeyExtra);
    if (keyClass) {
        bool keyIsHost = false;
        HostObject* keyObject = hostObjectOfCell(key, &keyIsHost);
        if (!keyIsHost && (key->type & TypeMask) != uint16_t(ValueType::Object))
            raiseError(engine, run_error::TypeMismatch);
        if (keyIsHost && keyObject && !isDetachedObject(keyObject) &&
            !objectIsOfClass(keyObject, object->classModule->dataArea + keyClass + HostClassId))
            raiseError(engine, run_error::TypeMismatch);
        Value passed{};
        passed.type = uint16_t(ValueType::HostObjectHandle);
        if (keyObject && !isDetachedObject(keyObject)) {
            passed.payload.words[0] = keyObject->address.hostHandle;
            passed.payload.ref.owner = keyObject->address.classIdentifier;
        }
        *key = passed;     // an operand cell holds no reference of its own
    } else if (keyType) {  // String
        if ((key->type & TypeMask) != uint16_t(ValueType::String)) valueToString(key, engine);
        key->type &= uint16_t(~InVariant);
    }
    Value result{};
    GetItemRecord record{&result, key, 0};
    uint16_t answer = sendObjectMessage(object, MessageGetItem, &record);
    if (answer) raiseError(engine, mapHostStatusToError(engine, answer, run_error::CollectionItemAccessFailed));
    if (!record.found) {
        releaseValue(engine, &result);
        raiseError(engine, run_error::CollectionItemAccessFailed);
    }
    if (!convertHostValue(engine, &result, object->classModule, itemType(object), itemExtra(object), false)) {
        if ((result.type & TypeMask) != uint16_t(ValueType::HostObjectHandle)) releaseValue(engine, &result);
        raiseError(engine, run_error::CollectionElementCannotBeConvertedToLoopVariablesType);
    }
    popCell(context);
    *topCell(context) = result;
}

bool itemOfHostObjectCell(ExecContext* context, const Value* cell, uint8_t count, bool target) {
    if (target || (cell->type & ContainerMask) || (cell->type & TypeMask) != uint16_t(ValueType::HostObject))
        return false;
    if (count != 1) {  // a collection takes one key
        auto* object = static_cast<HostObject*>(cell->payload.object);
        if (count > 1 && object && !isDetachedObject(object) &&
            (recordWord(object->classModule, object->classRecord, HostClassFlags) & HostClassCollection))
            raiseError(context->engine, run_error::TooManySubscriptsForCollection);
        return false;
    }
    Value holder = *cell;  // operand cells of objects hold no reference
    holder.type &= uint16_t(~InVariant);
    ensureStackRoom(context, 1);
    Value key = *topCell(context);
    *topCell(context) = holder;
    *pushCell(context) = key;
    collectionItem(context);
    return true;
}

}  // namespace vkscript
