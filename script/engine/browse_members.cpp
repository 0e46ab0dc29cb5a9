// Members of one class or user-defined type for the host: from a class or type symbol, of one
// record value or of one script object. The class's own members come first, then its parents';
// a host class marked for it is asked for further members (class messages 277 to 279) before its
// parent's. Data members of a value or object read and write through its instance data.
#include <cstring>

#include "engine/browse_objects.h"
#include "engine/browse_values.h"
#include "engine/linker.h"
#include "module/host_class_records.h"
#include "module/module_records.h"
#include "runtime/class_registry.h"
#include "runtime/host_class_messages.h"
#include "runtime/runtime_services.h"
#include "runtime/script_string.h"

namespace vkscript {

namespace {

// The class kinds, in the browser's numbering; describeMember's differs (see memberClassKind).
enum MemberClassKind : int32_t { ScriptClassKind = 0, HostClassKind = 1, UserTypeKind = 2 };
enum MemberGroup : int32_t { DataMembers = 0, Methods = 1, Events = 2 };
enum WalkState : int32_t { OnRecord = 0, OnSuppliedMember = 2 };

// The members the host supplies, filled by its class callback (offsets of the protocol).
// The record starts 2 bytes past a 4-byte boundary so that the object address at offset 30,
// which the callback gets as its own argument, is aligned for the host.
struct SuppliedMember {
    alignas(4) uint8_t raw[60];
    uint8_t* bytes() { return raw + 2; }
};
constexpr uint32_t SuppliedName = 0;
constexpr uint32_t SuppliedKind = 8;
constexpr uint32_t SuppliedDispatch = 12;
constexpr uint32_t SuppliedFlags = 16;
constexpr uint32_t SuppliedType = 18;
constexpr uint32_t SuppliedAddress = 30;

constexpr int32_t MessageSuppliedBegin = 277;
constexpr int32_t MessageSuppliedNext = 278;
constexpr int32_t MessageSuppliedEnd = 279;

struct MemberBrowser : BrowseCursor {
    uint8_t* dataArea;
    Module* module;  // of the current member
    uint16_t currentOffset;
    Module* container;  // the class the current member was found in
    uint16_t containerOffset;
    uint8_t* valueBase;
    SuppliedMember supplied;
    int32_t classKind;
    int32_t memberGroup;
    int32_t walkState;
    void* instance;
    Module* definitionModule;
    uint16_t definitionOffset;
};

char16_t* suppliedName(MemberBrowser* self) {
    char16_t* name = nullptr;
    std::memcpy(&name, self->supplied.bytes() + SuppliedName, sizeof name);
    return name;
}

void releaseSuppliedName(MemberBrowser* self) {
    if (char16_t* name = suppliedName(self)) releaseString(self->engine, name);
    std::memset(self->supplied.bytes() + SuppliedName, 0, sizeof(char16_t*));
}

bool inGroup(int32_t group, uint16_t kind) {
    switch (group) {
        case DataMembers:
            return kind == RecordVariable || kind == RecordProperty || kind == RecordHostClassMember;
        case Methods:
            return kind == RecordFunction || kind == RecordSub || kind == RecordHostClassMethod;
        default:
            return kind == RecordDefinition;
    }
}

// The first member record of the group at or after `at` in the class's own table (0 for none).
uint16_t memberFrom(MemberBrowser* self, Module* module, uint16_t at) {
    for (uint16_t guard = 0; at && guard < 0x4000; ++guard) {
        uint16_t kind = recordKind(module, at);
        uint16_t flags = recordWord(module, at, HeadFlags);
        if (!(flags & SymbolHidden) && inGroup(self->memberGroup, kind)) return at;
        uint16_t next = recordWord(module, at, HeadNextInList);
        if (next == at) return 0;
        at = next;
    }
    return 0;
}

uint16_t firstMember(MemberBrowser* self, Module* module, uint16_t classRecord) {
    if (self->memberGroup == Events && recordKind(module, classRecord) == RecordHostClass)
        return recordWord(module, classRecord, HostClassEvents);
    return memberFrom(self, module, recordWord(module, classRecord, ProcedureFirstLocal));
}

uint16_t nextMember(MemberBrowser* self, Module* module, uint16_t classRecord, uint16_t at) {
    if (self->memberGroup == Events && recordKind(module, classRecord) == RecordHostClass) {
        uint16_t next = recordWord(module, at, HostEventNext);
        return next == at ? 0 : next;
    }
    uint16_t next = recordWord(module, at, HeadNextInList);
    return next == at ? 0 : memberFrom(self, module, next);
}

// The parent of a class: a script class's base record, a host class's registered parent.
bool parentOf(Engine* engine, Module** module, uint16_t* record) {
    uint16_t kind = recordKind(*module, *record);
    if (kind == RecordScriptClass) {
        uint16_t base = recordWord(*module, *record, ClassBase);
        if (!base) return false;
        Module* defining = *module;
        if (recordWord(*module, base, HeadFlags) & SymbolDefinedElsewhere)
            resolveExternalReference(*module, &base, &defining);
        if (!defining || !base) return false;
        *module = defining;
        *record = base;
        return true;
    }
    if (kind == RecordHostClass) {
        const auto* parent = reinterpret_cast<const GUID*>((*module)->dataArea + *record + HostClassParentId);
        static const GUID none{};
        if (sameClassId(*parent, none)) return false;
        ClassRegistryEntry* entry = classRegistryFindBound(engine->classRegistry, parent);
        if (!isBound(entry)) return false;
        *module = entry->definingModule;
        *record = entry->recordOffset;
        return true;
    }
    return false;
}

uint16_t sendSupplied(MemberBrowser* self, int32_t message) {
    Engine* engine = self->engine;
    auto* address = reinterpret_cast<HostObjectAddress*>(self->supplied.bytes() + SuppliedAddress);
    ClassCallback callback = bindClassCallback(engine, self->container, self->containerOffset, nullptr);
    if (!callback || callback == ServedByHostCallback)
        return engine->hostCallback(engine, message, reinterpret_cast<uintptr_t>(address), self->supplied.bytes());
    return callback(engine, message, address, self->supplied.bytes());
}

// Step 3 of the walk: the host's next member, or the end of them (279).
bool nextSupplied(MemberBrowser* self) {
    releaseSuppliedName(self);
    uint16_t answer = sendSupplied(self, MessageSuppliedNext);
    uint32_t kind = readDword(self->supplied.bytes() + SuppliedKind);
    if (answer == 0 && suppliedName(self) && kind) {
        self->walkState = OnSuppliedMember;
        return true;
    }
    sendSupplied(self, MessageSuppliedEnd);
    releaseSuppliedName(self);
    self->walkState = OnRecord;
    return false;
}

bool beginSupplied(MemberBrowser* self) {
    std::memset(self->supplied.raw, 0, sizeof self->supplied.raw);
    writeDword(self->supplied.bytes() + SuppliedKind, self->memberGroup == DataMembers ? 1 : 2);
    uint8_t* address = self->supplied.bytes() + SuppliedAddress;
    writeDword(address + 4, uint32_t(reinterpret_cast<uintptr_t>(self->engine)));
    const auto* id = reinterpret_cast<const GUID*>(self->container->dataArea + self->containerOffset + HostClassId);
    ClassRegistryEntry* entry = classRegistryFindBound(self->engine->classRegistry, id);
    writeDword(address + 8, entry ? entry->classValue : 0);
    std::memcpy(address + 12, id, sizeof(GUID));
    // A refusal, or a kind cleared by the host, skips the supplied members: the parent follows.
    if (sendSupplied(self, MessageSuppliedBegin) != 0 || readDword(self->supplied.bytes() + SuppliedKind) == 0) {
        releaseSuppliedName(self);
        return false;
    }
    return nextSupplied(self);
}

// Moves on from the current class's members: the host's, then the parents' (0 or 33).
ApiStatus advance(MemberBrowser* self, bool fromStart) {
    Module* module = self->container;
    uint16_t classRecord = self->containerOffset;
    uint16_t at = 0;
    if (self->walkState == OnSuppliedMember) {
        if (nextSupplied(self)) return status::ok;
    } else {
        at = fromStart ? firstMember(self, module, classRecord)
                       : nextMember(self, module, classRecord, self->currentOffset);
        if (at) {
            self->currentOffset = at;
            self->module = module;
            return status::ok;
        }
        bool asksHost = recordKind(module, classRecord) == RecordHostClass &&
                        (recordWord(module, classRecord, HostClassFlags) & HostClassAsksHost) &&
                        self->memberGroup != Events;
        if (asksHost && beginSupplied(self)) return status::ok;
    }
    while (parentOf(self->engine, &module, &classRecord)) {
        if (uint16_t first = firstMember(self, module, classRecord)) {
            self->container = module;
            self->containerOffset = classRecord;
            self->module = module;
            self->currentOffset = first;
            self->walkState = OnRecord;
            return status::ok;
        }
    }
    return status::noElement;
}

ApiStatus initMembers(MemberBrowser* self) {
    self->valid = 0;
    self->walkState = OnRecord;
    self->container = self->definitionModule;
    self->containerOffset = self->definitionOffset;
    self->module = self->definitionModule;
    self->dataArea = self->definitionModule->dataArea;
    self->currentOffset = 0;
    standOnModule(self, self->definitionModule);
    ApiStatus found = advance(self, true);
    self->valid = found == status::ok;
    return found;
}

BrowseObject* destroyMembers(BrowseObject* o, uint32_t option) {
    auto* self = static_cast<MemberBrowser*>(o);
    if (o->engine && self->walkState == OnSuppliedMember) releaseSuppliedName(self);
    return baseBrowseTable().destroy(o, option);
}

bool onSupplied(MemberBrowser* self) { return self->walkState == OnSuppliedMember; }

const BrowseOperationTable memberBrowserTable = [] {
    BrowseOperationTable t = baseBrowseTable();
    t.destroy = destroyMembers;
    t.next = [](BrowseObject* o) -> ApiStatus {
        auto* self = static_cast<MemberBrowser*>(o);
        if (!o->valid) return status::noElement;
        if (gone(o)) return status::notLive;
        // At the end the cursor stays where it was.
        MemberBrowser saved = *self;
        ApiStatus moved = advance(self, false);
        if (moved != status::ok) {
            self->container = saved.container;
            self->containerOffset = saved.containerOffset;
            self->module = saved.module;
            self->currentOffset = saved.currentOffset;
        }
        return moved;
    };
    t.restart = [](BrowseObject* o) -> ApiStatus {
        auto* self = static_cast<MemberBrowser*>(o);
        if (!isHeldModule(o->engine, self->definitionModule)) return status::notLive;
        if (onSupplied(self)) releaseSuppliedName(self);
        return initMembers(self);
    };
    t.nameOfElement = [](BrowseObject* o) -> char16_t* {
        auto* self = static_cast<MemberBrowser*>(o);
        if (!o->valid || gone(o)) return nullptr;
        if (onSupplied(self)) return addStringRef(o->engine, suppliedName(self));
        return recordName(self->module, self->currentOffset);
    };
    t.typeOfElement = [](BrowseObject* o) -> uint32_t {
        auto* self = static_cast<MemberBrowser*>(o);
        if (!o->valid || gone(o)) return 10;
        if (onSupplied(self))
            return readDword(self->supplied.bytes() + SuppliedKind) == 1
                       ? readDword(self->supplied.bytes() + SuppliedType)
                       : 10;
        return recordFullType(self->module, self->currentOffset);
    };
    t.typeText = [](BrowseObject* o) -> char16_t* {
        auto* self = static_cast<MemberBrowser*>(o);
        if (!o->valid || gone(o)) return nullptr;
        char16_t* text = nullptr;
        runTrapped(errorService(o->engine), [&] {
            if (onSupplied(self)) {
                if (readDword(self->supplied.bytes() + SuppliedKind) != 1) return;
                uint32_t type = readDword(self->supplied.bytes() + SuppliedType);
                text = typeNameString(o->engine, uint16_t(type), self->container, uint16_t(type >> 16), nullptr);
                return;
            }
            text = recordTypeText(self->module, self->currentOffset);
        });
        return text;
    };
    t.containerText = [](BrowseObject* o) -> char16_t* {
        auto* self = static_cast<MemberBrowser*>(o);
        return o->valid && !gone(o) ? recordName(self->container, self->containerOffset) : nullptr;
    };
    t.categoryOfElement = [](BrowseObject* o) -> uint32_t {
        auto* self = static_cast<MemberBrowser*>(o);
        if (!o->valid || gone(o)) return 0;
        if (onSupplied(self)) {
            if (readDword(self->supplied.bytes() + SuppliedKind) != 1) return 18;
            return (readWord(self->supplied.bytes() + SuppliedFlags) & 0x0001) ? 273 : 17;
        }
        uint16_t kind = recordKind(self->module, self->currentOffset);
        if (kind == RecordVariable) return self->classKind == ScriptClassKind ? 67 : 70;
        if (kind == RecordFunction || kind == RecordSub) return 68;
        return kind;
    };
    t.moduleOfElement = [](BrowseObject* o) -> Module* {
        auto* self = static_cast<MemberBrowser*>(o);
        return o->valid && !gone(o) ? self->module : nullptr;
    };
    t.offsetOfElement = [](BrowseObject* o) -> uint32_t {
        auto* self = static_cast<MemberBrowser*>(o);
        return o->valid && !gone(o) && !onSupplied(self) ? self->currentOffset : 0;
    };
    t.recordOfElement = [](BrowseObject* o) -> void* {
        auto* self = static_cast<MemberBrowser*>(o);
        if (!o->valid || gone(o) || onSupplied(self) || !self->currentOffset) return nullptr;
        return self->module->dataArea + self->currentOffset;
    };
    t.definitionLocation = [](BrowseObject* o, Module** module, uint16_t* offset) {
        auto* self = static_cast<MemberBrowser*>(o);
        bool live = !gone(o);
        if (module) *module = live ? self->container : nullptr;
        if (offset) *offset = live ? self->containerOffset : 0;
    };
    t.ownerRecord = [](BrowseObject* o) -> void* {
        auto* self = static_cast<MemberBrowser*>(o);
        return gone(o) ? nullptr : self->container->dataArea + self->containerOffset;
    };
    t.containerRecord = t.ownerRecord;
    t.getValue = [](BrowseObject* o, Value* value) -> ApiStatus {
        auto* self = static_cast<MemberBrowser*>(o);
        if (!value) return status::badArgument;
        *value = Value{};
        if (!o->valid) return status::noElement;
        if (gone(o)) return status::notLive;
        if (self->memberGroup != DataMembers || onSupplied(self) || self->classKind == HostClassKind)
            return status::notFound;
        if (!self->valueBase || recordKind(self->module, self->currentOffset) != RecordVariable)
            return status::notFound;
        ApiStatus result = status::notFound;
        uint16_t trapped = runTrapped(errorService(o->engine), [&] {
            uint8_t* cell = self->valueBase + recordWord(self->module, self->currentOffset, VariableStorage);
            result = readCell(o->engine, cell, recordWord(self->module, self->currentOffset, HeadType),
                              recordWord(self->module, self->currentOffset, VariableTypeRecord), value, self->module);
        });
        if (trapped) result = status::notFound;
        if (result != status::ok) *value = Value{};
        return result;
    };
    t.setValue = [](BrowseObject* o, Value* value) -> ApiStatus {
        auto* self = static_cast<MemberBrowser*>(o);
        if (!value) return status::badArgument;
        if (!o->valid) return status::noElement;
        if (gone(o)) return status::notLive;
        if (self->memberGroup != DataMembers || onSupplied(self) || self->classKind == HostClassKind ||
            !self->valueBase || recordKind(self->module, self->currentOffset) != RecordVariable)
            return status::notFound;
        ApiStatus result = status::notFound;
        uint16_t trapped = runTrapped(errorService(o->engine), [&] {
            uint8_t* cell = self->valueBase + recordWord(self->module, self->currentOffset, VariableStorage);
            result = writeCell(o->engine, cell, recordWord(self->module, self->currentOffset, HeadType),
                               recordWord(self->module, self->currentOffset, VariableTypeRecord), value);
        });
        return trapped ? trapped : result;
    };
    t.valueText = valueTextOf;
    t.setValueFromText = setValueFromTextOf;
    return t;
}();

bool groupOf(uint32_t options, int32_t* group) {
    switch (options & 0x0F) {
        case 1:
        case 2:
        case 3:
            *group = DataMembers;
            return true;
        case 4:
            *group = Methods;
            return true;
        case 8:
            *group = Events;
            return true;
        default:
            return false;
    }
}

// A class or type record from the host: in the data area, 4-aligned.
bool isRecordAt(Module* module, uint16_t record) {
    return record >= DataAreaStart && !(record & 3) && uint32_t(record) + ProcedureFirstLocal + 2 <= module->dataSize;
}

ApiStatus createMembers(Engine* engine, int32_t kind, Module* module, uint16_t record, uint8_t* valueBase,
                        void* instance, uint32_t options, int32_t charset, BrowseObject** result) {
    int32_t group = 0;
    if (!groupOf(options, &group)) return status::badArgument;
    // An import stands for the record it names.
    if (recordWord(module, record, HeadFlags) & SymbolDefinedElsewhere) {
        Module* defining = module;
        uint16_t at = record;
        uint16_t trapped = runTrapped(errorService(engine), [&] { resolveExternalReference(module, &at, &defining); });
        if (trapped || !defining || !at) return status::notFound;
        module = defining;
        record = at;
    }
    int32_t classKind = 0;
    switch (recordKind(module, record)) {
        case RecordUserType:
            classKind = UserTypeKind;
            break;
        case RecordScriptClass:
            classKind = ScriptClassKind;
            break;
        case RecordHostClass: {
            classKind = HostClassKind;
            const auto* id = reinterpret_cast<const GUID*>(module->dataArea + record + HostClassId);
            ClassRegistryEntry* entry = classRegistryFindBound(engine->classRegistry, id);
            if (!isBound(entry)) return status::notFound;
            module = entry->definingModule;
            record = entry->recordOffset;
            break;
        }
        default:
            return status::notFound;
    }
    if (kind == BrowseRecordValueMembers && classKind != UserTypeKind) return status::notFound;
    return createBrowseObject<MemberBrowser>(engine, &memberBrowserTable, kind, charset, result,
                                             [=](MemberBrowser* self) {
                                                 self->options = uint16_t(options);
                                                 self->classKind = classKind;
                                                 self->memberGroup = group;
                                                 self->definitionModule = module;
                                                 self->definitionOffset = record;
                                                 self->valueBase = valueBase;
                                                 self->instance = instance;
                                                 return initMembers(self);
                                             });
}

}  // namespace

ApiStatus createClassBrowser(Engine* engine, Module* module, uint16_t record, uint32_t options, int32_t charset,
                             BrowseObject** result) {
    if (!engine || !result || !record || !module) return status::badArgument;
    *result = nullptr;
    if (!isHeldModule(engine, module) || !isRecordAt(module, record)) return status::badArgument;
    if (recordKind(module, record) == RecordVariable) {
        // A variable stands for the class or type its declared type names.
        uint16_t type = recordWord(module, record, HeadType);
        uint16_t extra = recordWord(module, record, VariableTypeRecord);
        if (!(type & 0x09) || !extra || !isRecordAt(module, extra)) return status::notFound;
        record = extra;
    }
    return createMembers(engine, BrowseClassMembers, module, record, nullptr, nullptr, options, charset, result);
}

ApiStatus createRecordValueBrowser(Engine* engine, Module* module, uint16_t record, void* instance, uint32_t options,
                                   int32_t charset, BrowseObject** result) {
    if (!engine) return status::badArgument;
    if (!instance) return status::notLive;
    if (!module || !record || !result) return status::badArgument;
    *result = nullptr;
    if (!isHeldModule(engine, module) || !isRecordAt(module, record)) return status::badArgument;
    return createMembers(engine, BrowseRecordValueMembers, module, record, static_cast<uint8_t*>(instance), nullptr,
                         options, charset, result);
}

ApiStatus openMembersOfValue(BrowseObject* object, BrowseObject** result) {
    Engine* engine = object->engine;
    if (object->kind == BrowseClassMembers) {
        auto* self = static_cast<MemberBrowser*>(object);
        return createMembers(engine, BrowseClassMembers, self->definitionModule, self->definitionOffset, nullptr,
                             nullptr, object->options, object->hostCharset, result);
    }
    uint32_t options = object->options;
    if (object->kind == BrowseSymbols || object->kind == BrowseLocals || object->kind == BrowseArrayElements ||
        object->kind == BrowseListElements) {
        uint32_t mapped = 0;
        if (options & 0x40) mapped |= 0x01;
        if (options & 0x10) mapped |= 0x02;
        if (options & 0x01) mapped |= 0x04;
        if (options & 0x100) mapped |= 0x08;
        options = mapped;
    } else if (object->kind == BrowseCollectionElements) {
        options = 2;
    }
    Value value{};
    ApiStatus read = object->operations->getValue(object, &value);
    if (read != status::ok) return read;
    ApiStatus made = status::notFound;
    uint16_t type = value.type & ~InVariant;
    if (type == uint16_t(ValueType::RecordRef) || type == (ByRef | uint16_t(ValueType::RecordRef))) {
        auto* module = static_cast<Module*>(value.pointer);
        made = isHeldModule(engine, module)
                   ? createRecordValueBrowser(engine, module, value.extra, value.payload.ref.target, options,
                                              object->hostCharset, result)
                   : status::badArgument;
    }
    if (type == uint16_t(ValueType::ScriptObject) || type == uint16_t(ValueType::HostObject) ||
        type == uint16_t(ValueType::HostObjectHandle))
        made = openObjectMembers(object, &value, options, result);
    // The Value is lent to the host's side: only its strings are its own.
    releaseOperandCell(engine, &value);
    return made;
}

}  // namespace vkscript
