// Host objects: identity by handle, creation through the host, Delete, properties and methods
// through class messages, the host value form, members found in registered classes, and the
// event bindings of host objects.
#include "runtime/host_objects.h"

#include <cstring>

#include "module/host_class_records.h"
#include "runtime/class_registry.h"
#include "runtime/coercions.h"
#include "runtime/host_class_messages.h"
#include "runtime/host_requests.h"
#include "runtime/interpreter.h"
#include "runtime/runtime_services.h"
#include "vkscript/error_frames.h"

namespace vkscript {

namespace {

#pragma pack(push, 1)
// Packed to one byte, so `first` follows `count` at offset 2 with no padding. The host gets the
// record by address and depends on exactly this layout.
struct CreateRecord {  // 257
    uint16_t count;
    Value* first;
    uint32_t version;
};
// One layout serves both directions: for a read the host fills the cell behind `value`, for a
// write it takes the new value from it. `declaringClass` holds the class id bytes themselves, not
// a pointer to them.
struct PropertyRecord {  // 263 and 264
    Value* value;
    uint32_t member;
    uint8_t declaringClass[16];
};
#pragma pack(pop)

// The cast is unchecked, so it holds only for objects whose operations table is
// hostObjectOperations.
HostObject* asHost(ObjectHead* object) { return static_cast<HostObject*>(object); }

// `record` and `at` are byte offsets into the module's data area. The id is copied out with memcpy
// because nothing here guarantees that the address is aligned for a GUID.
GUID classIdAt(Module* module, uint16_t record, uint16_t at) {
    GUID id;
    std::memcpy(&id, module->dataArea + record + at, sizeof id);
    return id;
}

// The object leaves its ring first, because neither hostDelete nor hostDestroy touches the ring
// link and the block is freed before this returns.
void hostReleaseLast(ObjectHead* object) {
    ringUnlink(&object->ringLink);
    object->operations->deleteObject(object);
}

// Ends the tie to the host but leaves the memory to hostDelete. An object whose handle is already
// 0, for instance after the script's Delete, gets no Detach message.
void hostDestroy(ObjectHead* head) {
    HostObject* object = asHost(head);
    if (object->address.hostHandle) {
        // Detach goes out while the handle is still set and the map entry still exists. The entry
        // is then removed before the handle is cleared, since the map finds objects by that
        // handle.
        sendObjectMessage(object, MessageDetach, nullptr);
        objectMapRemove(&object->registry->handleMap, object);
        object->address.hostHandle = 0;
    }
    // The handle is 0 by now and freeEventHandlers sends nothing, so the host hears no EventsOff
    // for bindings that die with their object.
    freeEventHandlers(object);
    --object->registry->liveObjects;
}

// The service is fetched before destroy and used after it; the block stays allocated until
// freeBlock, so `object` is still readable in between.
void hostDelete(ObjectHead* object) {
    ErrorService* errors = errorService(object->registry->engine);
    object->operations->destroy(object);
    errors->freeBlock(object);
}

// The script's Delete: message 258; the host may delete it again meanwhile, which is ignored.
void hostReleaseContents(ObjectHead* head) {
    HostObject* object = asHost(head);
    // The deleting flag stops a nested Delete that arrives while the host is still handling the
    // first one. A handle of 0 means there is nothing left to delete, and both cases return
    // without an error.
    if (!object->address.hostHandle || (object->flags & host_object_flag::deleting)) return;
    Engine* engine = object->registry->engine;
    uint16_t answer = 0;
    object->flags |= host_object_flag::deleting;
    try {
        answer = sendObjectMessage(object, MessageDelete, nullptr);
    } catch (...) {
        // The flag must come off on the throwing path too, or each later Delete of this object
        // would be ignored.
        object->flags &= uint16_t(~host_object_flag::deleting);
        throw;
    }
    object->flags &= uint16_t(~host_object_flag::deleting);
    // When the host refuses, the error is raised before the handle is dropped, so the object stays
    // attached and usable.
    if (answer) raiseError(engine, mapHostStatusToError(engine, answer, 220));
    // Only the handle goes; the object itself lives on, detached, until its last reference is
    // released. With the handle at 0, hostDestroy then sends no Detach.
    hostObjectDropHandle(object);
}

int hostIsDetached(ObjectHead* object) { return asHost(object)->address.hostHandle == 0; }

// `member` is the offset of a property record in `module`. The host's member number, the declared
// type and the class record for a host-class result are all read from it.
int hostGetByRecord(ObjectHead* head, Module* module, uint16_t member, Value* result) {
    return hostObjectGetProperty(asHost(head), readDword(module->dataArea + member + HostPropertyMember),
                                 recordWord(module, member, HeadType),
                                 recordWord(module, member, HostPropertyTypeRecord), module, result);
}

int hostSetByRecord(ObjectHead* head, uint16_t member, Value* value) {
    HostObject* object = asHost(head);
    Module* module = object->classModule;
    // Read-only properties are turned down here from the record's flags, before any message
    // reaches the host.
    if (recordWord(module, member, HeadFlags) & HostPropertyReadOnly)
        raiseError(object->registry->engine, run_error::PropertyIsReadOnly);
    return hostObjectSetProperty(object, readDword(module->dataArea + member + HostPropertyMember), nullptr, value);
}

// Returns the address of the record and also stores its offset. Offset 0 means not found and gives
// null; `*module` is written only on a hit, so callers must test the result before using it.
void* hostFindMember(ObjectHead* object, const char16_t* name, uint32_t length, uint32_t, int, Module** module,
                     uint16_t* record) {
    *record = findHostClassMember(object->registry->engine, object->classModule, object->classRecord, name,
                                  uint16_t(length), module);
    return *record ? (*module)->dataArea + *record : nullptr;
}

int hostAskForMember(ObjectHead* object, uint16_t) {
    if (!(recordWord(object->classModule, object->classRecord, HostClassFlags) & HostClassAsksHost))
        return run_error::MemberNotFound;
    return run_error::MemberNotFound;  // members named only by the host: answered through message 270 later
}

// Follows the same contract as hostFindMember, but searches the event lists of the class chain
// instead of the member tables.
void* hostFindEvent(ObjectHead* object, const char16_t* name, uint32_t length, uint32_t, Module** module,
                    uint16_t* record) {
    *record = findHostClassEvent(object->registry->engine, object->classModule, object->classRecord, name,
                                 uint16_t(length), module);
    return *record ? (*module)->dataArea + *record : nullptr;
}

// The entries are matched to ObjectOperations by position, so their order must follow the order of
// its fields.
const ObjectOperations hostObjectOperations = {
    hostReleaseLast, hostDestroy,     hostDelete,     hostReleaseContents, hostIsDetached,
    hostGetByRecord, hostSetByRecord, hostFindMember, hostAskForMember,    hostFindEvent,
};

// A new object for a handle of a bound class (Attach when the handle is not null).
HostObject* makeHostObject(HostObjectRegistry* registry, ClassRegistryEntry* entry, uint32_t handle) {
    Engine* engine = registry->engine;
    ErrorService* errors = errorService(engine);
    Module* module = entry->definingModule;
    // The callback is obtained before the block is allocated, so a failure at this point leaves no
    // half-built object to undo.
    ClassCallback callback = requireClassCallback(engine, module, entry->recordOffset);
    auto* object = static_cast<HostObject*>(
        errors->allocate(registry->subHeap, sizeof(HostObject), alloc::zeroFill | alloc::kept));
    // The block is zero filled, so fields not set below, such as the handler list, the flags and
    // the reference count, start at 0.
    object->operations = &hostObjectOperations;
    object->kindWord = 1;
    object->registry = registry;
    object->classModule = module;
    object->classRecord = entry->recordOffset;
    object->address.engine = engine;
    object->address.classValue = entry->classValue;
    std::memcpy(object->address.classIdentifier, &entry->classId, 16);
    // Version and charset are read from the defining module's record, the same one that
    // `classModule` and `classRecord` now point to.
    object->classVersion = readDword(module->dataArea + entry->recordOffset + HostClassVersion);
    object->charset = int32_t(readDword(module->dataArea + entry->recordOffset + HostClassCharset));
    object->classCallback = callback;
    // This count pairs with the decrement in hostDestroy, which runs on the failure path below as
    // well.
    ++registry->liveObjects;
    ringAppend(registry->newObjectRing, &object->ringLink);
    object->address.hostHandle = handle;
    if (handle) {
        if (!objectMapAdd(&registry->handleMap, object)) {
            // Clearing the handle keeps hostDestroy from sending Detach, and from removing a map
            // entry, for an object that was never attached or entered.
            object->address.hostHandle = 0;
            hostDelete(object);
            raiseError(engine, run_error::OutOfMemory);
        }
        // Attach comes after the map entry is made, so if the host refers to this handle while
        // handling the message, the lookup finds this object and makes no second one.
        sendObjectMessage(object, MessageAttach, nullptr);
    }
    return object;
}

}  // namespace

// Any module's copy of a class record will do: its class id leads to the registry entry of the
// bound definition. A null module, a record offset of 0, or a record of another kind gives null.
ClassRegistryEntry* boundClassOfRecord(Engine* engine, Module* module, uint16_t classRecord) {
    if (!module || !classRecord || recordKind(module, classRecord) != RecordHostClass) return nullptr;
    GUID id = classIdAt(module, classRecord, HostClassId);
    return classRegistryFindBound(engine->classRegistry, &id);
}

// Handle 0 means no host object and is never looked up.
HostObject* objectMapFind(HostObjectRegistry* registry, uint32_t handle) {
    return handle ? objectMapLookup(&registry->handleMap, handle) : nullptr;
}

// Keeps one object per handle. A known handle returns its object as it is, and `classRecord` is
// not compared with that object's class; it matters only when a new object has to be made. Handle
// 0 is never known, so it makes a fresh, unattached object on each call.
HostObject* objectMapGetOrCreate(HostObjectRegistry* registry, Module* module, uint16_t classRecord, uint32_t handle) {
    if (HostObject* known = objectMapFind(registry, handle)) return known;
    ClassRegistryEntry* entry = boundClassOfRecord(registry->engine, module, classRecord);
    if (!entry) raiseError(registry->engine, 159);
    return makeHostObject(registry, entry, handle);
}

HostObject* createHostObject(HostObjectRegistry* registry, Module* module, uint16_t classRecord, uint16_t count,
                             Value* first) {
    Engine* engine = registry->engine;
    ClassRegistryEntry* entry = boundClassOfRecord(engine, module, classRecord);
    if (!entry) raiseError(engine, 159);
    Module* defining = entry->definingModule;
    ClassCallback callback = requireClassCallback(engine, defining, entry->recordOffset);
    // The address is a temporary stand-by for the object that does not exist yet: the class fields
    // go to the host, and the host writes the new handle into `hostHandle`.
    HostObjectAddress address{};
    address.engine = engine;
    address.classValue = entry->classValue;
    std::memcpy(address.classIdentifier, &entry->classId, 16);
    CreateRecord record{count, first, readDword(defining->dataArea + entry->recordOffset + HostClassVersion)};
    int32_t charset = int32_t(readDword(defining->dataArea + entry->recordOffset + HostClassCharset));
    uint16_t answer = sendClassMessage(engine, callback, MessageCreate, &address, &record, charset);
    // A zero status is not enough. An answer without a handle also counts as a failed creation,
    // since the object could not be entered in the map.
    if (answer || !address.hostHandle) raiseError(engine, mapHostStatusToError(engine, answer, 217));
    if (HostObject* known = objectMapFind(registry, address.hostHandle)) {
        // As a new object, the known one gains no reference here: the store that keeps it does.
        if (known->refCount == 0 && known->ringLink.next) {
            ringUnlink(&known->ringLink);
            ringAppend(registry->activeRing, &known->ringLink);
        }
        return known;
    }
    // The host sees two messages for a new object: Create above, then Attach from makeHostObject.
    return makeHostObject(registry, entry, address.hostHandle);
}

// Unlike createHostObject, this reports an unbound class, a refusal by the host or a missing
// handle as null and leaves the choice of error to the caller.
HostObject* objectFromText(HostObjectRegistry* registry, Module* module, uint16_t classRecord, char16_t* text) {
    Engine* engine = registry->engine;
    ClassRegistryEntry* entry = boundClassOfRecord(engine, module, classRecord);
    if (!entry) return nullptr;
    Module* defining = entry->definingModule;
    HostObjectAddress address{};
    address.engine = engine;
    address.classValue = entry->classValue;
    std::memcpy(address.classIdentifier, &entry->classId, 16);
    int32_t charset = int32_t(readDword(defining->dataArea + entry->recordOffset + HostClassCharset));
    uint16_t answer = sendClassMessage(engine, requireClassCallback(engine, defining, entry->recordOffset),
                                       MessageObjectFromText, &address, text, charset);
    if (answer || !address.hostHandle) return nullptr;
    if (HostObject* known = objectMapFind(registry, address.hostHandle)) return known;
    // The class id is read back from the address after the message, because the host may have
    // changed it to name a more specific class. The object is made with that class, not with the
    // one asked for, and null is returned when it is not bound.
    GUID named;
    std::memcpy(&named, address.classIdentifier, 16);
    ClassRegistryEntry* chosen = classRegistryFindBound(engine->classRegistry, &named);
    if (!chosen) return nullptr;
    return makeHostObject(registry, chosen, address.hostHandle);
}

// The map entry must go before the handle is cleared, because the handle is its key. A second call
// does nothing. No message is sent; telling the host is up to the caller.
void hostObjectDropHandle(HostObject* object) {
    if (!object->address.hostHandle) return;
    objectMapRemove(&object->registry->handleMap, object);
    object->address.hostHandle = 0;
}

// True for the class itself and for classes derived from it: `classId` is taken as the base and
// the object's own id as the candidate.
int objectIsOfClass(HostObject* object, const uint8_t* classId) {
    GUID base, own;
    std::memcpy(&base, classId, 16);
    std::memcpy(&own, object->address.classIdentifier, 16);
    return classIsSameOrDerived(object->registry->engine->classRegistry, &base, &own);
}

// ---- The host value form -----------------------------------------------------------------------

void objectToHostValue(Value* cell) {
    uint16_t type = cell->type & TypeMask;
    if (type != uint16_t(ValueType::HostObject)) return;
    // The pointer is read before the payload is cleared, as both share the cell. No reference is
    // added or released here.
    auto* object = static_cast<HostObject*>(cell->payload.object);
    cell->payload.bits = 0;
    cell->type = uint16_t(ValueType::HostObjectHandle);
    // A null or detached object becomes handle 0 with no class id, which hostArgumentFits accepts
    // for any host class.
    if (object && object->address.hostHandle) {
        cell->payload.words[0] = object->address.hostHandle;
        // The cell borrows the id stored inside the object, so the object must outlive the cell's
        // use.
        cell->payload.ref.owner = object->address.classIdentifier;
    }
}

// Accepts both forms of a host value, object and handle. A null object fits any host class;
// otherwise the value's class must be the wanted one or derived from it.
bool hostArgumentFits(Engine* engine, const Value& given, Module* module, uint16_t classRecord) {
    if (!module || !classRecord || recordKind(module, classRecord) != RecordHostClass) return false;
    const uint8_t* wanted = module->dataArea + classRecord + HostClassId;
    if ((given.type & TypeMask) == uint16_t(ValueType::HostObject)) {
        auto* object = static_cast<HostObject*>(given.payload.object);
        return !object || objectIsOfClass(object, wanted);
    }
    GUID base, id;
    std::memcpy(&base, wanted, 16);
    // Without a class id only handle 0 passes: handle 0 counts as null, while handle 7 with no id
    // is rejected because its class cannot be checked.
    if (!given.payload.ref.owner) return given.payload.words[0] == 0;
    std::memcpy(&id, given.payload.ref.owner, 16);
    return classIsSameOrDerived(engine->classRegistry, &base, &id) != 0;
}

// Turns the handle form back into an object, reusing the known object of the handle. `reference`
// says whether the cell is to own a reference; without it the cell only borrows the object.
void hostValueToObject(Engine* engine, Value* cell, bool reference) {
    uint32_t handle = cell->payload.words[0];
    auto* id = static_cast<const GUID*>(cell->payload.ref.owner);
    ClassRegistryEntry* entry = classRegistryFindBound(engine->classRegistry, id);
    HostObject* object = objectMapFind(engine->objectRegistry, handle);
    // A known object needs no registry entry. With neither, a nonzero handle raises 160, while
    // handle 0 becomes a plain null Object, since there is no class to give it.
    if (!object && !entry) {
        if (handle) raiseError(engine, 160);
        cell->payload.bits = 0;
        cell->type = uint16_t(ValueType::Object);
        return;
    }
    if (!object && handle) object = makeHostObject(engine->objectRegistry, entry, handle);
    if (object && reference) addObjectReference(object);
    cell->payload.bits = 0;
    cell->payload.object = object;
    cell->type = uint16_t(ValueType::HostObject);
    // A null of a bound class keeps that class in `extra` and `pointer`. For a live object the
    // class comes from the object, so a cell that named a parent class ends up with the actual
    // one.
    cell->extra = object ? object->classRecord : entry->recordOffset;
    cell->pointer = object ? object->classModule : entry->definingModule;
}

// ---- Properties and methods ---------------------------------------------------------------------

void convertToDeclaredType(Engine* engine, Value* value, uint16_t declared) {
    uint16_t compile = declared & CompileTypeMask;
    // Arrays, lists and compile types outside 1 to LastPlainCompileType are left exactly as the
    // host gave them.
    if ((declared & (DeclaredArray | DeclaredList)) || compile < 1 || compile > LastPlainCompileType) return;
    uint16_t want = valueTypeOfCompileType(compile);
    // The whole type word is compared, so a value of the right type that carries extra flag bits
    // still goes through tryCoerce.
    if (value->type == want) return;  // the commonest: the host gave the declared type
    if (int error = tryCoerce(value, engine, ValueType(want))) {
        // The value is released before raising, so the host's result does not stay behind in the
        // cell.
        releaseValue(engine, value);
        raiseError(engine, uint16_t(error));
    }
}

// Returns the mapped error instead of raising it, and leaves the value in the host's own form,
// without conversion or object lookup. hostObjectGetProperty adds both.
uint16_t hostObjectGetPropertyRaw(HostObject* object, uint32_t member, const uint8_t* declaringClass, Value* result) {
    Engine* engine = object->registry->engine;
    // The old content is released first because the host writes straight into this cell.
    releaseValue(engine, result);
    PropertyRecord record{result, member, {}};
    // Without a declaring class, the object's own class id is sent.
    std::memcpy(record.declaringClass, declaringClass ? declaringClass : object->address.classIdentifier, 16);
    uint16_t answer = sendObjectMessage(object, MessageGetProperty, &record);
    return answer ? mapHostStatusToError(engine, answer, 218) : 0;
}

// Reads the property and then fits it to the declaration in one of three ways: a host class gives
// an object or a typed null, another declared type is coerced, and type 0 keeps what the host
// gave. The return value is 0 whenever it returns, since failures are raised.
uint16_t hostObjectGetProperty(HostObject* object, uint32_t member, uint16_t declaredType, uint16_t classRef,
                               Module* module, Value* result) {
    Engine* engine = object->registry->engine;
    if (uint16_t failed = hostObjectGetPropertyRaw(object, member, nullptr, result)) raiseError(engine, failed);
    uint16_t type = result->type & TypeMask;
    bool hostClass = (declaredType & CompileTypeMask) == CompileTypeObject && (declaredType & DeclaredHostClass);
    if (hostClass) {
        // An empty answer is a null reference here. The cell still records the declared class, so
        // a later use knows what kind of null it holds.
        if (type == 0) {
            result->payload.bits = 0;
            result->type = uint16_t(ValueType::HostObject);
            result->extra = classRef;
            result->pointer = module;
            return 0;
        }
        if (type != uint16_t(ValueType::HostObjectHandle)) raiseError(engine, 161);
        // The cell takes its own reference, which the later release of the result gives back.
        hostValueToObject(engine, result, true);
        return 0;
    }
    if (declaredType != 0) {
        convertToDeclaredType(engine, result, declaredType);
        return 0;
    }
    if (type == uint16_t(ValueType::HostObjectHandle)) {
        hostValueToObject(engine, result, true);
        return 0;
    }
    // With no declared type, a plain value is marked as held in a Variant. Types from 15 up keep
    // their type word unchanged.
    if (type < 15) result->type |= InVariant;
    return 0;
}

uint16_t hostObjectSetProperty(HostObject* object, uint32_t member, const uint8_t* declaringClass, Value* value) {
    Engine* engine = object->registry->engine;
    // The conversion works on a copy, so the caller's cell still holds its object and remains the
    // one to release it.
    Value passed = *value;
    objectToHostValue(&passed);
    PropertyRecord record{&passed, member, {}};
    std::memcpy(record.declaringClass, declaringClass ? declaringClass : object->address.classIdentifier, 16);
    uint16_t answer = sendObjectMessage(object, MessageSetProperty, &record);
    if (answer) raiseError(engine, mapHostStatusToError(engine, answer, 218));
    return 0;
}

// The arguments are converted in place, so afterwards the caller's cells hold handles, not
// objects. Any reference that an object argument owned must be tracked by the caller, because its
// pointer is overwritten here.
void hostObjectCallMethod(HostObject* object, uint32_t member, uint16_t count, Value* first) {
    Engine* engine = object->registry->engine;
    for (uint16_t i = 0; i < count; ++i) objectToHostValue(&first[i]);
    CallMethodRecord record{first, count, member};
    uint16_t answer = sendObjectMessage(object, MessageCallMethod, &record);
    if (answer) raiseError(engine, mapHostStatusToError(engine, answer, 219));
}

// ---- Members of registered classes ------------------------------------------------------------

namespace {
// The class records of a class and its parents, through the registry's parent links. A module's
// copy of a bound class stands for its definition: the walk starts there.
template <class Visit>
uint16_t walkClassChain(Engine* engine, Module* module, uint16_t record, Module** found, Visit visit,
                        uint16_t* declaring = nullptr) {
    // Searches the class first and then each parent, so a member of a derived class hides one of
    // the same name above it. If only the parent has the name, the first visit returns 0, the walk
    // moves to the parent's module and record, and `found` and `declaring` then name the parent.
    // The returned offset is valid only within the module in `found`.
    GUID id = classIdAt(module, record, HostClassId);
    ClassRegistryEntry* entry = registryLookup(engine->classRegistry, &id);
    // When the class is not bound, the search starts at the caller's own copy of the record.
    if (isBound(entry)) {
        module = entry->definingModule;
        record = entry->recordOffset;
    }
    while (module && record) {
        if (uint16_t hit = visit(module, record)) {
            *found = module;
            if (declaring) *declaring = record;
            return hit;
        }
        entry = entry ? entry->parent : nullptr;
        // An unbound parent has no definition to read, so the walk ends there and the name counts
        // as not found.
        if (!isBound(entry)) break;
        module = entry->definingModule;
        record = entry->recordOffset;
    }
    return 0;
}
}  // namespace

// Returns the offset of the member record, or 0. `declaringClass`, when given, receives the record
// of the class in the chain that holds the member, which may be a parent.
uint16_t findHostClassMember(Engine* engine, Module* classModule, uint16_t classRecord, const char16_t* name,
                             uint16_t length, Module** module, uint16_t* declaringClass) {
    if (!classModule || recordKind(classModule, classRecord) != RecordHostClass) return 0;
    return walkClassChain(
        engine, classModule, classRecord, module,
        [&](Module* m, uint16_t record) -> uint16_t {
            // Names are compared by their offset in a module's name table, and that offset differs
            // between modules, so the text is looked up again for each class. A name missing from
            // the table cannot belong to a class of that module.
            uint16_t offset = lookupName(&m->nameTable, name, length);
            if (!offset) return 0;
            SymbolTable table;
            // The table header is copied out of the data area; the records it leads to stay there,
            // so the hit can be turned back into an offset.
            std::memcpy(&table, m->dataArea + record + HostClassMembers, sizeof table);
            uint8_t* hit = findSymbolRecord(&table, m->dataArea, hashName(name, length), offset);
            return hit ? uint16_t(hit - m->dataArea) : 0;
        },
        declaringClass);
}

uint16_t findHostClassEvent(Engine* engine, Module* classModule, uint16_t classRecord, const char16_t* name,
                            uint16_t length, Module** module) {
    if (!classModule || recordKind(classModule, classRecord) != RecordHostClass) return 0;
    return walkClassChain(engine, classModule, classRecord, module, [&](Module* m, uint16_t record) -> uint16_t {
        uint16_t offset = lookupName(&m->nameTable, name, length);
        if (!offset) return 0;
        // Events form a linked list of offsets, with 0 as its end, and are searched one by one
        // instead of by hash.
        for (uint16_t e = recordWord(m, record, HostClassEvents); e; e = recordWord(m, e, HostEventNext))
            if (recordWord(m, e, HostEventName) == offset) return e;
        return 0;
    });
}

// ---- Event bindings ----------------------------------------------------------------------------

namespace {
// A binding that is dropped while busy gets a zero `handlerRecord` and stays in the list, so
// presence in the list alone does not mean that it may run.
bool isActive(const EventHandlerNode* node) { return node->handlerModule && node->handlerRecord; }

// The node sits in two chains, the object's list and the one through moduleNext and
// modulePrevious, and leaves both. Its memory is not freed here.
void unlinkBinding(HostObject* object, EventHandlerNode* node) {
    if (node->previous)
        node->previous->next = node->next;
    else
        object->handlers = node->next;
    if (node->next) node->next->previous = node->previous;
    if (node->modulePrevious) node->modulePrevious->moduleNext = node->moduleNext;
    if (node->moduleNext) node->moduleNext->modulePrevious = node->modulePrevious;
}

// Inactive bindings of the key count too. The host is told to stop only when the last node of the
// key is gone, not when the last active one is.
bool otherBindingOf(HostObject* object, EventHandlerNode* node) {
    for (EventHandlerNode* n = object->handlers; n; n = n->next)
        if (n != node && n->eventKey == node->eventKey) return true;
    return false;
}

void sendEventsMessage(HostObject* object, int32_t message, uint32_t key) {
    // The key itself travels in the pointer argument; it is not an address to read from. A
    // detached object has no host side to tell, so nothing is sent.
    if (object->address.hostHandle) sendObjectMessage(object, message, reinterpret_cast<void*>(uintptr_t(key)));
}
}  // namespace

// New bindings go to the front, so the latest one is found first by firstActiveEventHandler.
// Duplicates are not checked: binding the same handler twice gives two nodes.
void bindEventHandler(HostObject* object, uint32_t key, ObjectHead* handlerObject, Module* module, uint16_t handler) {
    Engine* engine = object->registry->engine;
    auto* node = static_cast<EventHandlerNode*>(
        errorService(engine)->allocate(generalHeap, sizeof(EventHandlerNode), alloc::zeroFill | alloc::kept));
    node->kind = 2;
    node->handlerModule = module;
    node->object = object;
    node->handlerObject = handlerObject;
    node->eventKey = key;
    node->handlerRecord = handler;
    node->next = object->handlers;
    if (node->next) node->next->previous = node;
    object->handlers = node;
    bool following = false;
    for (EventHandlerNode* n = node->next; n; n = n->next)
        if (n->eventKey == key) following = true;
    // The host hears EventsOn only for the first node of a key. Two bindings of key 5 send one
    // EventsOn; removing one sends nothing, and removing the other sends EventsOff.
    if (!following) sendEventsMessage(object, MessageEventsOn, key);
}

// Frees the node whatever its busyCount, so callers test that first. Returns the next binding of
// the same key, or null, not simply the next node in the list.
EventHandlerNode* removeEventHandler(HostObject* object, EventHandlerNode* node) {
    uint32_t key = node->eventKey;
    EventHandlerNode* next = node->next;
    while (next && next->eventKey != key) next = next->next;
    // Key, successor and this test are all taken before the node is unlinked and freed, since the
    // message below still needs them.
    bool last = !otherBindingOf(object, node);
    unlinkBinding(object, node);
    errorService(object->registry->engine)->freeBlock(node);
    if (last) sendEventsMessage(object, MessageEventsOff, key);
    return next;
}

// A `handler` of 0 drops each binding of the key and raises nothing if there are none. A given
// handler must match by record and module, and error 166 is raised when no binding does.
void unbindEventHandlers(HostObject* object, uint32_t key, Module* module, uint16_t handler) {
    bool matched = false;
    for (EventHandlerNode* n = object->handlers; n;) {
        // Taken first because removeEventHandler may free `n`.
        EventHandlerNode* next = n->next;
        if (n->eventKey == key) {
            bool match = !handler || (n->handlerRecord == handler && n->handlerModule == module);
            if (match) matched = true;
            if (match && n->busyCount) {
                // A busy node is still in use further up the call stack, so it is only made
                // inactive. It is freed by a later pass that finds it idle.
                n->handlerRecord = 0;
            } else if (match || (!n->busyCount && !isActive(n))) {
                removeEventHandler(object, n);
            }
        }
        n = next;
    }
    if (handler && !matched) raiseError(object->registry->engine, 166);
}

namespace {
// The first active binding of the key from n on; idle inactive ones met on the way are removed.
EventHandlerNode* activeFrom(HostObject* object, EventHandlerNode* n, uint32_t key) {
    while (n) {
        // Saved before the removal below, which frees `n`. That removal may also send EventsOff,
        // if the idle node was the last one of its key.
        EventHandlerNode* next = n->next;
        if (n->eventKey == key) {
            if (isActive(n)) return n;
            if (!n->busyCount) removeEventHandler(object, n);
        }
        n = next;
    }
    return nullptr;
}
}  // namespace

// Continues from `node`, which must still be linked; keeping its busyCount above zero while its
// handler runs prevents its removal by the functions here.
EventHandlerNode* nextActiveEventHandler(HostObject* object, EventHandlerNode* node) {
    return activeFrom(object, node->next, node->eventKey);
}

EventHandlerNode* firstActiveEventHandler(HostObject* object, uint32_t key) {
    return activeFrom(object, object->handlers, key);
}

// Used when the object itself goes away: nodes are freed without regard to their state, and no
// EventsOff is sent.
void freeEventHandlers(HostObject* object) {
    ErrorService* errors = errorService(object->registry->engine);
    for (EventHandlerNode* n = object->handlers; n;) {
        EventHandlerNode* next = n->next;
        // Only the module chain is repaired, because its other nodes may belong to objects that
        // live on. The object's own list is discarded whole.
        if (n->modulePrevious) n->modulePrevious->moduleNext = n->moduleNext;
        if (n->moduleNext) n->moduleNext->modulePrevious = n->modulePrevious;
        errors->freeBlock(n);
        n = next;
    }
    object->handlers = nullptr;
}

}  // namespace vkscript
