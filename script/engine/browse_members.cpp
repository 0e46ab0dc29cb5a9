// Members of one class or user-defined type for the host: from a class or type symbol, of one
// record value or of one script object. The class's own members come first, then its parents';
// a host class marked for it is asked for further members (class messages 277 to 279) before its
// parent's. Data members of a value or object read and write through its instance data.
#include <cstring>
#include <string>

#include "engine/browse_objects.h"
#include "engine/browse_values.h"
#include "engine/linker.h"
#include "module/host_class_records.h"
#include "module/module_records.h"
#include "runtime/class_registry.h"
#include "runtime/host_class_messages.h"
#include "runtime/host_objects.h"
#include "runtime/interpreter.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_services.h"
#include "runtime/script_string.h"

namespace vkscript {

namespace {

// The class kinds, in the browser's numbering; describeMember's differs (see memberClassKind).
enum MemberClassKind : int32_t { ScriptClassKind = 0, HostClassKind = 1, UserTypeKind = 2 };
// Option bits choose the group through groupOf: 1, 2 or 3 for data members, 4 for methods, 8 for
// events. A browser keeps its group for life, and inGroup matches each record kind against it.
enum MemberGroup : int32_t { DataMembers = 0, Methods = 1, Events = 2 };
// Tells which fields describe the current member. In the first two states it is the record at
// module and currentOffset; in OnSuppliedMember it is the host's answer in supplied, and
// currentOffset still names an earlier record.
enum WalkState : int32_t { OnRecord = 0, OnDefaultMember = 1, OnSuppliedMember = 2 };

// The members the host supplies, filled by its class callback (offsets of the protocol).
// The record starts 2 bytes past a 4-byte boundary so that the object address at offset 30,
// which the callback gets as its own argument, is aligned for the host.
struct SuppliedMember {
    // Two bytes of padding leave 58 usable bytes. The last field, the class identifier, starts at
    // 30 + 12 = 42 and takes 16 bytes, so it ends exactly at 58.
    alignas(4) uint8_t raw[60];
    uint8_t* bytes() { return raw + 2; }
};
// Offsets 4 (table of class identifiers), 20 (parameter count) and 22 (pointer to the type list)
// also belong to the record; describedType and fillSupplied read them by number. The name at 0
// runs up to the table at 4, so the layout counts on 4-byte pointers.
constexpr uint32_t SuppliedName = 0;
// Set to 1 for data members or 2 for methods before the host is asked; a value of 0 on return
// means there is nothing to supply.
constexpr uint32_t SuppliedKind = 8;
constexpr uint32_t SuppliedDispatch = 12;
// For data members, 0x0001 refuses writing and 0x0100 refuses reading. For methods, 0x0040, 0x0080
// and the low four bits shape the attributes in fillSupplied.
constexpr uint32_t SuppliedFlags = 16;
// A 4-byte field on a 2-byte boundary: type word in the low half, index into the identifier table
// in the high half. It has meaning for data members; a method's types come from the list at offset
// 22.
constexpr uint32_t SuppliedType = 18;
// Relative to this offset: object handle at 0, engine at 4, class value at 8, class identifier at
// 12. beginSupplied fills them.
constexpr uint32_t SuppliedAddress = 30;

// One enumeration is a begin message, a next message for each member, then an end message once the
// host has no more. If begin is refused, neither of the others is sent.
constexpr int32_t MessageSuppliedBegin = 277;
constexpr int32_t MessageSuppliedNext = 278;
constexpr int32_t MessageSuppliedEnd = 279;

// Three positions are kept apart: the class the browser was opened on (definitionModule,
// definitionOffset), the class the walk has climbed to (container, containerOffset) and the
// current member (module, currentOffset). Offsets are relative to their own module, so each pair
// must change together. The struct is copied whole in next to restore the position when no member
// follows.
struct MemberBrowser : BrowseCursor {
    uint8_t* dataArea;
    Module* module;  // of the current member
    uint16_t currentOffset;
    Module* container;  // the class the current member was found in
    uint16_t containerOffset;
    // Start of the storage that holds the variables, for a record value or a script object. It is
    // null for a class browser and for a host object, so neither reads or writes cells directly.
    uint8_t* valueBase;
    SuppliedMember supplied;
    // Kind of the class the browser was opened on. It is set once in createMembers and does not
    // follow the walk up to the parents.
    int32_t classKind;
    int32_t memberGroup;
    int32_t walkState;
    // The browsed script or host object. For a record value this stays null, because its storage
    // is passed as valueBase instead.
    void* instance;
    // Starting class, which restart returns to. For an import or a host class it is the resolved
    // defining record, not the one the caller named.
    Module* definitionModule;
    uint16_t definitionOffset;
};

// The field lies on a 2-byte boundary inside raw, so the pointer is copied out rather than read in
// place.
char16_t* suppliedName(MemberBrowser* self) {
    char16_t* name = nullptr;
    std::memcpy(&name, self->supplied.bytes() + SuppliedName, sizeof name);
    return name;
}

// The browser owns the name the host left in the record. Clearing the field after the release
// makes a second call harmless and lets nextSupplied tell a new name from an old one.
void releaseSuppliedName(MemberBrowser* self) {
    if (char16_t* name = suppliedName(self)) releaseString(self->engine, name);
    std::memset(self->supplied.bytes() + SuppliedName, 0, sizeof(char16_t*));
}

// Events are the default case and match RecordDefinition, which serves script classes. A host
// class keeps its events in a separate list that never passes through here.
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
    // The guard ends the walk after 0x4000 (16384) records, so links that form a loop give 0
    // instead of an endless search.
    for (uint16_t guard = 0; at && guard < 0x4000; ++guard) {
        uint16_t kind = recordKind(module, at);
        uint16_t flags = recordWord(module, at, HeadFlags);
        // A hidden record or one of another group is stepped over; it does not end the list.
        if (!(flags & SymbolHidden) && inGroup(self->memberGroup, kind)) return at;
        uint16_t next = recordWord(module, at, HeadNextInList);
        // A record whose link names itself is the end of the list, just as a link of 0 is.
        if (next == at) return 0;
        at = next;
    }
    return 0;
}

uint16_t firstMember(MemberBrowser* self, Module* module, uint16_t classRecord) {
    // Host class events hang on a list of their own and are returned without the hidden or group
    // tests.
    if (self->memberGroup == Events && recordKind(module, classRecord) == RecordHostClass)
        return recordWord(module, classRecord, HostClassEvents);
    // Class and type records keep the head of their member list in the same field as a procedure's
    // first local.
    return memberFrom(self, module, recordWord(module, classRecord, ProcedureFirstLocal));
}

// `at` must be a record of this very class and module, because the link read from it is an offset
// into that module's data area.
uint16_t nextMember(MemberBrowser* self, Module* module, uint16_t classRecord, uint16_t at) {
    if (self->memberGroup == Events && recordKind(module, classRecord) == RecordHostClass) {
        uint16_t next = recordWord(module, at, HostEventNext);
        return next == at ? 0 : next;
    }
    uint16_t next = recordWord(module, at, HeadNextInList);
    // Searching on from the link, not from `at`, keeps the current member from being found again.
    return next == at ? 0 : memberFrom(self, module, next);
}

// The parent of a class: a script class's base record, a host class's registered parent.
bool parentOf(Engine* engine, Module** module, uint16_t* record) {
    // Both outputs change only when the result is true, so advance can pass its own walking
    // position in and loop until false.
    uint16_t kind = recordKind(*module, *record);
    if (kind == RecordScriptClass) {
        uint16_t base = recordWord(*module, *record, ClassBase);
        if (!base) return false;
        // The base may be an import record in this module. Resolving it gives the defining module
        // and an offset that is valid there, so the two are handed back together.
        Module* defining = *module;
        if (recordWord(*module, base, HeadFlags) & SymbolDefinedElsewhere)
            resolveExternalReference(*module, &base, &defining);
        if (!defining || !base) return false;
        *module = defining;
        *record = base;
        return true;
    }
    if (kind == RecordHostClass) {
        // The parent is stored as an identifier, not as an offset, and the registry turns it into
        // a module and record. An empty identifier means the class has no parent.
        const auto* parent = reinterpret_cast<const GUID*>((*module)->dataArea + *record + HostClassParentId);
        static const GUID none{};
        if (sameClassId(*parent, none)) return false;
        ClassRegistryEntry* entry = classRegistryFindBound(engine->classRegistry, parent);
        // A parent that is not registered, or not bound to a module, ends the chain quietly;
        // members found so far stay valid.
        if (!isBound(entry)) return false;
        *module = entry->definingModule;
        *record = entry->recordOffset;
        return true;
    }
    return false;
}

// Sends one message of the supplied-member protocol and returns the host's answer, 0 for success.
// A browsed host object brings its own callback; a class browser has no object, so the callback is
// bound for the class the walk stands in.
uint16_t sendSupplied(MemberBrowser* self, int32_t message) {
    Engine* engine = self->engine;
    auto* address = reinterpret_cast<HostObjectAddress*>(self->supplied.bytes() + SuppliedAddress);
    ClassCallback callback = self->instance && self->classKind == HostClassKind
                                 ? static_cast<HostObject*>(self->instance)->classCallback
                                 : bindClassCallback(engine, self->container, self->containerOffset, nullptr);
    // Classes without a callback of their own are served by the engine-wide one, which takes the
    // address as an integer. Both get the same record to fill.
    if (!callback || callback == ServedByHostCallback)
        return engine->hostCallback(engine, message, reinterpret_cast<uintptr_t>(address), self->supplied.bytes());
    return callback(engine, message, address, self->supplied.bytes());
}

// Step 3 of the walk: the host's next member, or the end of them (279).
bool nextSupplied(MemberBrowser* self) {
    // The previous name goes before the host is asked. Otherwise it would leak when overwritten,
    // or be taken for a new member when the host leaves the field alone.
    releaseSuppliedName(self);
    uint16_t answer = sendSupplied(self, MessageSuppliedNext);
    uint32_t kind = readDword(self->supplied.bytes() + SuppliedKind);
    // A member counts only with a zero answer, a name and a nonzero kind; if one of them fails,
    // the enumeration is over.
    if (answer == 0 && suppliedName(self) && kind) {
        self->walkState = OnSuppliedMember;
        return true;
    }
    // The end message goes out before the last release, so a name left in the record by either
    // message is freed too.
    sendSupplied(self, MessageSuppliedEnd);
    releaseSuppliedName(self);
    // Back to OnRecord, so no later call reads the released name as the current member.
    self->walkState = OnRecord;
    return false;
}

bool beginSupplied(MemberBrowser* self) {
    // Fields the host does not fill must read as zero. The wipe loses no name, because advance
    // gets here only when no supplied member is current, and restart releases one beforehand.
    std::memset(self->supplied.raw, 0, sizeof self->supplied.raw);
    // Just two kinds are needed, since advance does not ask the host for events.
    writeDword(self->supplied.bytes() + SuppliedKind, self->memberGroup == DataMembers ? 1 : 2);
    uint8_t* address = self->supplied.bytes() + SuppliedAddress;
    // Without a browsed host object the handle stays 0 from the wipe, and the host sees a question
    // about the class alone.
    if (self->instance && self->classKind == HostClassKind)
        writeDword(address, static_cast<HostObject*>(self->instance)->address.hostHandle);
    writeDword(address + 4, uint32_t(reinterpret_cast<uintptr_t>(self->engine)));
    const auto* id = reinterpret_cast<const GUID*>(self->container->dataArea + self->containerOffset + HostClassId);
    // The class value is 0 when the registry has no entry; the identifier is copied in either way,
    // so the host can still tell the class.
    ClassRegistryEntry* entry = classRegistryFindBound(self->engine->classRegistry, id);
    writeDword(address + 8, entry ? entry->classValue : 0);
    std::memcpy(address + 12, id, sizeof(GUID));
    // A refusal, or a kind cleared by the host, skips the supplied members: the parent follows.
    if (sendSupplied(self, MessageSuppliedBegin) != 0 || readDword(self->supplied.bytes() + SuppliedKind) == 0) {
        releaseSuppliedName(self);
        return false;
    }
    // Begin delivers no member itself. The first one comes from the next message, and false here
    // means the host accepted but had none.
    return nextSupplied(self);
}

// Moves on from the current class's members: the host's, then the parents' (0 or 33).
ApiStatus advance(MemberBrowser* self, bool fromStart) {
    // The order is the default method, the class's own records, the host's members, then the
    // parent classes. walkState tells where to resume, and fromStart forces the beginning.
    Module* module = self->container;
    uint16_t classRecord = self->containerOffset;
    uint16_t at = 0;
    // Supplied members come after the class's own records, so when they run out only the parents
    // remain and the record list is not looked at again.
    if (self->walkState == OnSuppliedMember) {
        if (nextSupplied(self)) return status::ok;
    } else {
        uint16_t defaultMember = self->memberGroup == Methods ? hostDefaultMember(module, classRecord) : 0;
        // Tested only at the start, so the default method of a parent class is not put in front of
        // that parent's list.
        if (fromStart && defaultMember) {  // the walk's class's default method comes first
            self->currentOffset = defaultMember;
            self->module = module;
            self->walkState = OnDefaultMember;
            return status::ok;
        }
        // The default method is not a position in the list, so after it the list begins at its
        // first record instead of following a link from it.
        at = fromStart || self->walkState == OnDefaultMember
                 ? firstMember(self, module, classRecord)
                 : nextMember(self, module, classRecord, self->currentOffset);
        self->walkState = OnRecord;
        if (at) {
            self->currentOffset = at;
            self->module = module;
            return status::ok;
        }
        // The own records are used up. The host is asked only for a host class whose record
        // carries the flag, and not for events.
        bool asksHost = recordKind(module, classRecord) == RecordHostClass &&
                        (recordWord(module, classRecord, HostClassFlags) & HostClassAsksHost) &&
                        self->memberGroup != Events;
        if (asksHost && beginSupplied(self)) return status::ok;
    }
    // The climb uses local variables; the cursor moves to a parent only once it yields a member.
    // Classes without a member of the group are passed over.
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

// Serves both creation and restart. It sets the walk state and position from the definition
// fields, so definitionModule, definitionOffset, memberGroup, classKind and instance must be set
// before.
ApiStatus initMembers(MemberBrowser* self) {
    self->valid = 0;
    self->walkState = OnRecord;
    self->container = self->definitionModule;
    self->containerOffset = self->definitionOffset;
    self->module = self->definitionModule;
    self->dataArea = self->definitionModule->dataArea;
    self->currentOffset = 0;
    standOnModule(self, self->definitionModule);
    if (self->instance) standOnObject(self, static_cast<ObjectHead*>(self->instance));
    ApiStatus found = advance(self, true);
    // An empty group leaves valid at 0 and returns noElement; the operations then answer with
    // their empty results.
    self->valid = found == status::ok;
    return found;
}

BrowseObject* destroyMembers(BrowseObject* o, uint32_t option) {
    auto* self = static_cast<MemberBrowser*>(o);
    // Only a current supplied member holds a name. Releasing it needs the engine, so a browser
    // whose engine pointer is null skips this step.
    if (o->engine && self->walkState == OnSuppliedMember) releaseSuppliedName(self);
    // The base destroy runs last, because self is used up to this point.
    return baseBrowseTable().destroy(o, option);
}

bool onSupplied(MemberBrowser* self) { return self->walkState == OnSuppliedMember; }

// ---- Values of a host object's members ------------------------------------------------------

const uint8_t* suppliedClassId(MemberBrowser* self) { return self->supplied.bytes() + SuppliedAddress + 12; }

// A property of the browsed host object, read with runs refused and the host's raises caught.
ApiStatus readHostMember(MemberBrowser* self, Value* value) {
    auto* object = static_cast<HostObject*>(self->instance);
    // A class browser for a host class also gets here, with no object to ask.
    if (!object) return status::notFound;
    Engine* engine = self->engine;
    uint16_t answer = 0;
    uint16_t trapped = 0;
    if (onSupplied(self)) {
        if (readWord(self->supplied.bytes() + SuppliedFlags) & 0x0100) return status::notFound;
        uint32_t dispatch = readDword(self->supplied.bytes() + SuppliedDispatch);
        trapped = guardedHostCall(engine, true, [&] {
            // The conversion runs inside the same guard, so a raise in either step is caught. It
            // turns a bare host handle into an object value, and only after a successful read.
            answer = hostObjectGetPropertyRaw(object, dispatch, suppliedClassId(self), value);
            if (!answer && (value->type & TypeMask) == uint16_t(ValueType::HostObjectHandle))
                hostValueToObject(engine, value, false);
        });
    } else {
        if (recordKind(self->module, self->currentOffset) != RecordHostClassMember) return status::notFound;
        if (recordWord(self->module, self->currentOffset, HeadFlags) & 0x4000) return status::notFound;
        // The record form returns no answer code, so a failure shows only as a trap.
        trapped = guardedHostCall(engine, true, [&] {
            object->operations->getPropertyByRecord(object, self->module, self->currentOffset, value);
        });
    }
    // After a refusal the value may own something and is released; after a trap its contents
    // cannot be relied on, so it is only cleared. The trap code takes precedence over the answer.
    if (trapped || answer) {
        if (!trapped) releaseValue(engine, value);
        *value = Value{};
        return trapped ? trapped : answer;
    }
    // The object in the result is lent rather than counted for the caller, which matches how
    // openMembersOfValue gives back only the strings of a value it read.
    lendResultObject(value);
    return status::ok;
}

ApiStatus writeHostMember(MemberBrowser* self, const Value* value) {
    auto* object = static_cast<HostObject*>(self->instance);
    if (!object) return status::notFound;
    // Container and reference values are turned down before the host is involved.
    if (value->type & (ContainerMask | ByRef)) return status::notFound;
    Engine* engine = self->engine;
    uint16_t declared = 0;
    uint32_t dispatch = 0;
    if (onSupplied(self)) {
        if (readWord(self->supplied.bytes() + SuppliedFlags) & 0x0001) return status::notFound;
        dispatch = readDword(self->supplied.bytes() + SuppliedDispatch);
        // Only the type word matters for coercion, so the table index in the high half is dropped.
        declared = uint16_t(readDword(self->supplied.bytes() + SuppliedType));
    } else {
        if (recordKind(self->module, self->currentOffset) != RecordHostClassMember) return status::notFound;
        if (recordWord(self->module, self->currentOffset, HeadFlags) & HostPropertyReadOnly) return status::notFound;
        declared = recordWord(self->module, self->currentOffset, HeadType);
    }
    Value passed{};
    uint16_t trapped = guardedHostCall(engine, false, [&] {
        // A copy is coerced, so the caller's value keeps its type even when the host raises
        // halfway.
        copyValue(engine, &passed, value);
        passed.type &= uint16_t(~InVariant);
        // Coercion applies to declared types 1 to 6 with none of the 0x0F00 bits, and only when
        // the value's type differs. A member declared 0x0209 has bit 0x0200 set, so its value is
        // passed on as it is.
        uint16_t compile = declared & CompileTypeMask;
        if (!(declared & 0x0F00) && compile >= 1 && compile <= 6 &&
            (passed.type & TypeMask) != valueTypeOfCompileType(compile))
            coerceValue(engine, &passed, ValueType(valueTypeOfCompileType(compile)));
        if (onSupplied(self))
            hostObjectSetProperty(object, dispatch, suppliedClassId(self), &passed);
        else
            object->operations->setPropertyByRecord(object, self->currentOffset, &passed);
    });
    // Outside the guard, so the copy is released after a trap as well; it started empty, which
    // covers a trap inside copyValue. A trap code of 0 then serves as the ok status.
    releaseValue(engine, &passed);
    return trapped;
}

// ---- Descriptions of members the host supplied -------------------------------------------------

// A type word naming a host class through the member's identifier table, as descriptions hold it:
// 521 with the class record when the class is bound in the browsed class's module, else 0x8209
// with its registry ordinal; 23 when the class is not registered.
ApiStatus describedType(MemberBrowser* self, uint32_t type, uint32_t* out) {
    *out = type;
    // Both bits, 0x8000 and 0x0200, must be set for the high half to be a table index. All other
    // types are returned unchanged.
    if ((type & 0x8200) != 0x8200) return status::ok;
    const GUID* const* table = nullptr;
    std::memcpy(&table, self->supplied.bytes() + 4, sizeof table);
    // The high half picks the identifier: type 0x00038209 uses table[3]. A missing table or an
    // empty slot ends as an unknown host object.
    const GUID* id = table ? table[type >> 16] : nullptr;
    ClassRegistryEntry* entry = id ? classRegistryFindBound(self->engine->classRegistry, id) : nullptr;
    if (!isBound(entry)) return status::unknownHostObject;
    // A record offset means something only inside its own module, so this form is kept for classes
    // of the browsed module. A class record at 0x0120 gives 0x01200209.
    if (entry->definingModule == self->definitionModule) {
        *out = uint32_t(DeclaredHostClass | CompileTypeObject) | uint32_t(entry->recordOffset) << 16;
        return status::ok;
    }
    // Classes bound in another module are named by ordinal: ordinal 5 gives 0x00058209.
    uint16_t ordinal = registryOrdinal(self->engine->classRegistry, entry);
    *out = uint32_t(0x8000 | DeclaredHostClass | CompileTypeObject) | uint32_t(ordinal) << 16;
    return status::ok;
}

// Fills a member description from the host's record instead of a member record. Bytes 0 to 47 are
// laid out alike for both kinds; from 54 on, a data member holds its type and then attributes,
// while a method holds attributes first and its types much further along.
ApiStatus fillSupplied(MemberBrowser* self, uint8_t* d) {
    const uint8_t* m = self->supplied.bytes();
    uint16_t flags = readWord(m + SuppliedFlags);
    bool data = readDword(m + SuppliedKind) == 1;
    putPointer(d, 0, self->engine);
    putWord(d, 4, DescribesMember);
    putDword(d, 8, descriptionClassKind(HostClassKind));
    putDword(d, 12, data ? 0 : 2);
    putPointer(d, 16, suppliedName(self));
    // The description names the class the browser was opened on, even when a parent's host
    // supplied the member.
    putPointer(d, 20, self->definitionModule);
    putWord(d, 26, self->definitionOffset);
    std::memcpy(d + 28, self->definitionModule->dataArea + self->definitionOffset + HostClassId, sizeof(GUID));
    putDword(d, 44, readDword(m + SuppliedDispatch));
    if (data) {
        uint32_t type = 0;
        if (ApiStatus refused = describedType(self, readDword(m + SuppliedType), &type)) return refused;
        putDword(d, 54, type);
        // Base value 16, plus 1 when writing is refused. Flags 0x0101 give 17 | 0x0200 = 0x0211.
        uint16_t attributes = (flags & 0x0001) ? 17 : 16;
        if (flags & 0x0100) attributes |= 0x0200;
        if (flags & 0x8000) attributes |= 0x0100;
        putWord(d, 58, attributes);
        return status::ok;
    }
    uint16_t attributes = 0x0002;
    // 0x0040 wins when both bits are set. Flags 0x0040 with an empty low nibble end as 0x0002 |
    // 0x2000 | 0x0400 = 0x2402.
    if (flags & 0x0040)
        attributes |= 0x2000;
    else if (flags & 0x0080)
        attributes |= 0x1000;
    if (!(flags & 0x000F)) attributes |= 0x0400;
    putWord(d, 54, attributes);
    // The column has room for 31 entries of 4 bytes: 204 + 124 = 328, where the count follows
    // directly.
    constexpr uint32_t TypeColumn = 204, CountAt = 328, MostEntries = 31;
    uint16_t n = readWord(m + 20);
    const uint32_t* types = nullptr;
    std::memcpy(&types, m + 22, sizeof types);
    // Entry 0 comes on top of the n counted ones, so n may be at most 30. The sum is unsigned, so
    // n = 65535 gives 65536 and is refused instead of wrapping to 0.
    if (!types || n + 1u > MostEntries) return status::badArgument;
    for (uint32_t i = 0; i <= n; ++i) {
        uint32_t type = 0;
        if (ApiStatus refused = describedType(self, types[i], &type)) return refused;
        // Entry 0 loses the 0x0800 bit unless its type word is exactly 10; the other entries keep
        // it.
        if (i == 0 && (type & 0xFFFF) != 10) type &= ~0x0800u;
        putDword(d, TypeColumn + 4 * i, type);
    }
    // A zero entry closes a column that is not full. With n = 30 there is no room for it, and the
    // count alone marks the end.
    if (n + 1u < MostEntries) putDword(d, TypeColumn + 4 * (n + 1u), 0);
    putWord(d, CountAt, n);
    return status::ok;
}

ApiStatus describeSupplied(MemberBrowser* self, void** description) {
    *description = nullptr;
    // Declared outside the trapped call, so a block allocated before a raise is still known and
    // can be released below.
    void* block = nullptr;
    ApiStatus result = status::ok;
    uint16_t trapped = runTrapped(errorService(self->engine), [&] {
        block = allocateDescription(self->engine, description_size::member);
        result = block ? fillSupplied(self, static_cast<uint8_t*>(block)) : status::trapped;
    });
    // A raise is reported as notFound, while a failed allocation keeps the status set inside the
    // call. Either way the caller's pointer stays null.
    if (trapped) result = status::notFound;
    if (result != status::ok) {
        if (block) releaseDescription(self->engine, block);
        return result;
    }
    *description = block;
    return status::ok;
}

// Starts from the base browser's operations and replaces those that depend on members. Most
// entries first test valid and gone, because the cursor's offsets lead into module data that may
// no longer be there.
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
            // advance sets the state to OnRecord before it knows whether a member follows. Without
            // this the next call would follow a link from the default method instead of trying the
            // list from its start.
            if (saved.walkState == OnDefaultMember) self->walkState = OnDefaultMember;
            self->container = saved.container;
            self->containerOffset = saved.containerOffset;
            self->module = saved.module;
            self->currentOffset = saved.currentOffset;
        }
        return moved;
    };
    t.restart = [](BrowseObject* o) -> ApiStatus {
        auto* self = static_cast<MemberBrowser*>(o);
        // initMembers reads the definition module at once, so that module must still be held by
        // the engine.
        if (!isHeldModule(o->engine, self->definitionModule)) return status::notLive;
        // Has to happen before initMembers, which resets the state and may wipe the record with
        // the name still in it.
        if (onSupplied(self)) releaseSuppliedName(self);
        return initMembers(self);
    };
    t.nameOfElement = [](BrowseObject* o) -> char16_t* {
        auto* self = static_cast<MemberBrowser*>(o);
        if (!o->valid || gone(o)) return nullptr;
        // The caller receives a reference of its own, so the browser can release its name on the
        // next move without affecting the returned string.
        if (onSupplied(self)) return addStringRef(o->engine, suppliedName(self));
        // The default method is shown under a fixed word rather than its record's name. The string
        // is built under a trap, and a raise while building it returns null.
        if (self->walkState == OnDefaultMember) {
            const char16_t* word = defaultMemberNameChars(o->engine);
            if (!word) return nullptr;
            char16_t* text = nullptr;
            runTrapped(errorService(o->engine), [&] {
                text = newStringFromText(o->engine, word, uint32_t(std::char_traits<char16_t>::length(word)));
            });
            return text;
        }
        return recordName(self->module, self->currentOffset);
    };
    t.typeOfElement = [](BrowseObject* o) -> uint32_t {
        auto* self = static_cast<MemberBrowser*>(o);
        // 10 is the answer for no type: an invalid cursor and a supplied method give it too.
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
        // A raise while the text is built leaves it null, the same result as for a supplied
        // method.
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
        // Names the class the current member was found in, so the text changes as the walk climbs
        // to a parent.
        return o->valid && !gone(o) ? recordName(self->container, self->containerOffset) : nullptr;
    };
    t.categoryOfElement = [](BrowseObject* o) -> uint32_t {
        auto* self = static_cast<MemberBrowser*>(o);
        if (!o->valid || gone(o)) return 0;
        if (onSupplied(self)) {
            // Supplied methods are 18 and data members 17; a data member that refuses writing adds
            // 256, giving 273.
            if (readDword(self->supplied.bytes() + SuppliedKind) != 1) return 18;
            return (readWord(self->supplied.bytes() + SuppliedFlags) & 0x0001) ? 273 : 17;
        }
        uint16_t kind = recordKind(self->module, self->currentOffset);
        // Variables are 67 in a script class and 70 otherwise, judged by the class the browser was
        // opened on. Kinds without a case of their own are returned as the record kind.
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
        // A supplied member has no record, and currentOffset would name an unrelated earlier one,
        // so the answer is 0.
        return o->valid && !gone(o) && !onSupplied(self) ? self->currentOffset : 0;
    };
    t.recordOfElement = [](BrowseObject* o) -> void* {
        auto* self = static_cast<MemberBrowser*>(o);
        if (!o->valid || gone(o) || onSupplied(self) || !self->currentOffset) return nullptr;
        return self->module->dataArea + self->currentOffset;
    };
    // Gives the class the walk stands in and does not need a valid cursor, so it also answers for
    // an empty group. Either output may be null.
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
        // The null test comes first so that the value can be cleared next; every failure after
        // that leaves the caller an empty value.
        if (!value) return status::badArgument;
        *value = Value{};
        if (!o->valid) return status::noElement;
        if (gone(o)) return status::notLive;
        if (self->memberGroup != DataMembers) return status::notFound;
        // Host members have no storage at a known offset; they are read through the object's class
        // instead.
        if (self->classKind == HostClassKind) return readHostMember(self, value);
        if (onSupplied(self) || !self->valueBase || recordKind(self->module, self->currentOffset) != RecordVariable)
            return status::notFound;
        ApiStatus result = status::notFound;
        uint16_t trapped = runTrapped(errorService(o->engine), [&] {
            // The record's storage offset counts from the start of the instance data. The same
            // base serves members found in a parent class, while the type record is read relative
            // to the member's own module.
            uint8_t* cell = self->valueBase + recordWord(self->module, self->currentOffset, VariableStorage);
            result = readCell(o->engine, cell, recordWord(self->module, self->currentOffset, HeadType),
                              recordWord(self->module, self->currentOffset, VariableTypeRecord), value, self->module);
        });
        // Reading hides the trap code behind notFound, whereas setValue returns it.
        if (trapped) result = status::notFound;
        if (result != status::ok) *value = Value{};
        return result;
    };
    t.setValue = [](BrowseObject* o, Value* value) -> ApiStatus {
        auto* self = static_cast<MemberBrowser*>(o);
        if (!value) return status::badArgument;
        if (!o->valid) return status::noElement;
        if (gone(o)) return status::notLive;
        if (self->memberGroup != DataMembers) return status::notFound;
        // As in getValue, a host object takes its own route before valueBase is tested, since for
        // it valueBase is null.
        if (self->classKind == HostClassKind) return writeHostMember(self, value);
        if (onSupplied(self) || !self->valueBase || recordKind(self->module, self->currentOffset) != RecordVariable)
            return status::notFound;
        ApiStatus result = status::notFound;
        uint16_t trapped = runTrapped(errorService(o->engine), [&] {
            uint8_t* cell = self->valueBase + recordWord(self->module, self->currentOffset, VariableStorage);
            result = writeCell(o->engine, cell, recordWord(self->module, self->currentOffset, HeadType),
                               recordWord(self->module, self->currentOffset, VariableTypeRecord), value, self->module);
        });
        return trapped ? trapped : result;
    };
    t.describeElement = [](BrowseObject* o, void** description) -> ApiStatus {
        auto* self = static_cast<MemberBrowser*>(o);
        if (!description || !o->engine) return status::badArgument;
        // A supplied member has no record to describe, so it is described from the host's answer.
        // All other cases, an invalid cursor included, go to the base operation.
        if (o->valid && !gone(o) && onSupplied(self)) return describeSupplied(self, description);
        return baseBrowseTable().describeElement(o, description);
    };
    t.valueText = valueTextOf;
    t.setValueFromText = setValueFromTextOf;
    return t;
}();

// Looks at the low four bits only. Mixed groups such as 5 or 12, and 0, are refused because a
// browser walks a single group.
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
    // The 2-byte head of the member list must lie inside the data area, since firstMember reads
    // it. The sum is made in 32 bits so that an offset near 65535 cannot wrap.
    return record >= DataAreaStart && !(record & 3) && uint32_t(record) + ProcedureFirstLocal + 2 <= module->dataSize;
}

// Common end of the three create functions. Callers have already checked the module and record;
// this one checks the options, follows imports and settles on the defining record.
ApiStatus createMembers(Engine* engine, int32_t kind, Module* module, uint16_t record, uint8_t* valueBase,
                        void* instance, uint32_t options, int32_t charset, BrowseObject** result) {
    int32_t group = 0;
    if (!groupOf(options, &group)) return status::badArgument;
    // An import stands for the record it names.
    if (recordWord(module, record, HeadFlags) & SymbolDefinedElsewhere) {
        Module* defining = module;
        uint16_t at = record;
        // Resolving may raise, so it runs trapped, and it works on copies so that module and
        // record change only on success.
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
            // The browsed record is replaced by the registered one, so records for the same class
            // in different modules lead to the same members. An unbound class cannot be browsed.
            ClassRegistryEntry* entry = classRegistryFindBound(engine->classRegistry, id);
            if (!isBound(entry)) return status::notFound;
            module = entry->definingModule;
            record = entry->recordOffset;
            break;
        }
        default:
            return status::notFound;
    }
    // A record value has the layout of a user-defined type, so its storage must not be read
    // through a class record.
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
                                                 // Must come last: the walk starts here and reads the
                                                 // fields set above. Its status becomes the result of
                                                 // the set-up, noElement for an empty group included.
                                                 return initMembers(self);
                                             });
}

}  // namespace

ApiStatus createClassBrowser(Engine* engine, Module* module, uint16_t record, uint32_t options, int32_t charset,
                             BrowseObject** result) {
    if (!engine || !result || !record || !module) return status::badArgument;
    *result = nullptr;
    // Order matters: the module must be known to the engine before its data size is read, and the
    // offset must be in range before the record is read.
    if (!isHeldModule(engine, module) || !isRecordAt(module, record)) return status::badArgument;
    if (recordKind(module, record) == RecordVariable) {
        // A variable stands for the class or type its declared type names.
        uint16_t type = recordWord(module, record, HeadType);
        uint16_t extra = recordWord(module, record, VariableTypeRecord);
        // Needs bit 0x01 or 0x08 in the type and a usable type record. Type 0x0209 passes, as
        // 0x0209 & 0x09 is 9; type 2 is refused.
        if (!(type & 0x09) || !extra || !isRecordAt(module, extra)) return status::notFound;
        record = extra;
    }
    return createMembers(engine, BrowseClassMembers, module, record, nullptr, nullptr, options, charset, result);
}

ApiStatus createRecordValueBrowser(Engine* engine, Module* module, uint16_t record, void* instance, uint32_t options,
                                   int32_t charset, BrowseObject** result) {
    if (!engine) return status::badArgument;
    // Missing storage is reported as notLive, apart from the bad arguments, and is tested before
    // them.
    if (!instance) return status::notLive;
    if (!module || !record || !result) return status::badArgument;
    *result = nullptr;
    if (!isHeldModule(engine, module) || !isRecordAt(module, record)) return status::badArgument;
    // The storage goes in as valueBase and the object stays null, so members are read as plain
    // cells and no object is attached to the browser.
    return createMembers(engine, BrowseRecordValueMembers, module, record, static_cast<uint8_t*>(instance), nullptr,
                         options, charset, result);
}

ApiStatus createObjectScopeBrowser(Engine* engine, void* object, uint32_t options, int32_t charset,
                                   BrowseObject** result) {
    if (!engine) return status::badArgument;
    if (!object) return status::notLive;
    if (!result) return status::badArgument;
    *result = nullptr;
    // The object is outside input: one of this engine's registry, found without reading it.
    if (!isRegistryObject(engine, object)) return status::badArgument;
    // Fields of the object may be read from here on, now that the registry has confirmed it.
    auto* head = static_cast<ObjectHead*>(object);
    if (isDetachedObject(head)) return status::notLive;
    if (!head->registry || !head->registry->engine) return status::notFound;
    int32_t group = 0;
    // Checked early so that bad options are reported before anything about the class;
    // createMembers works the group out again.
    if (!groupOf(options, &group)) return status::badArgument;
    Module* module = head->classModule;
    uint16_t record = head->classRecord;
    if (!isHeldModule(engine, module) || !isRecordAt(module, record)) return status::notFound;
    // Kind word 0 is a script object with instance data. A host object gets null, and its values
    // go through readHostMember and writeHostMember.
    uint8_t* valueBase = head->kindWord == 0 ? static_cast<ScriptObject*>(head)->instanceData : nullptr;
    if (head->kindWord == 1) {
        // A host object's class is the one registered under its own identifier.
        auto* host = static_cast<HostObject*>(head);
        ClassRegistryEntry* entry =
            classRegistryFindBound(engine->classRegistry, reinterpret_cast<const GUID*>(host->address.classIdentifier));
        if (!isBound(entry)) return status::notFound;
        module = entry->definingModule;
        record = entry->recordOffset;
    }
    uint16_t kind = recordKind(module, record);
    // The object and the class record must agree: kind word 1 needs a host class, and anything
    // else needs a script class.
    if ((head->kindWord == 1) != (kind == RecordHostClass) || (kind != RecordHostClass && kind != RecordScriptClass))
        return status::notFound;
    return createMembers(engine, BrowseObjectMembers, module, record, valueBase, object, options, charset, result);
}

// Opens a class browser on the registered class; no member of the class is run. The call goes
// through the engine's operation table, as do those of invokeObjectValue.
ApiStatus callHostClassById(Engine* engine, const GUID* classId, uint32_t options, int32_t charset,
                            BrowseObject** result) {
    if (!engine || !classId || !result) return status::badArgument;
    ClassRegistryEntry* entry = classRegistryFindBound(engine->classRegistry, classId);
    if (!isBound(entry)) return status::unknownHostObject;
    return engine->operations->createClassBrowser(engine, entry->definingModule, entry->recordOffset, options, charset,
                                                  result);
}

// Picks the browser by the type of the value. The caller's Value is changed on the way: the
// InVariant bit is cleared, and a host handle is replaced by the object made for it.
ApiStatus invokeObjectValue(Engine* engine, Value* value, uint32_t options, int32_t charset, BrowseObject** result) {
    if (!engine || !value) return status::badArgument;
    const EngineOperationTable& ops = *engine->operations;
    value->type &= uint16_t(~InVariant);
    if ((value->type & ~ByRef) == uint16_t(ValueType::HostObjectHandle)) {
        Value made{};
        ApiStatus converted = ops.makeHostObjectValue(engine, value->payload.words[0],
                                                      static_cast<const GUID*>(value->payload.ref.owner), &made);
        if (converted != status::ok) return converted;
        *value = made;
    }
    // Read after the conversion, so a handle continues as the object type it was turned into.
    uint16_t type = value->type;
    void* object = value->payload.object;
    if (type == (ByRef | uint16_t(ValueType::ScriptObject)) || type == (ByRef | uint16_t(ValueType::HostObject))) {
        // A reference names the storage that holds the object.
        if (!value->payload.ref.target) return status::badArgument;
        std::memcpy(&object, value->payload.ref.target, sizeof object);
        type &= uint16_t(~ByRef);
    }
    if (type == uint16_t(ValueType::ScriptObject) || type == uint16_t(ValueType::HostObject))
        return ops.createObjectScopeBrowser(engine, object, options, charset, result);
    // Here a record counts only by reference: module in pointer, record offset in extra and
    // storage in target. openMembersOfValue accepts the form without ByRef as well.
    if (type == (ByRef | uint16_t(ValueType::RecordRef)))
        return ops.createRecordValueBrowser(engine, static_cast<Module*>(value->pointer), value->extra,
                                            value->payload.ref.target, options, charset, result);
    return status::badArgument;
}

ApiStatus openObjectMembers(BrowseObject* object, const Value* value, uint32_t options, BrowseObject** result) {
    Engine* engine = object->engine;
    // Masking drops the modifier bits, so only the base type decides.
    uint16_t type = value->type & TypeMask;
    Value made{};
    void* instance = value->payload.object;
    if (type == uint16_t(ValueType::HostObjectHandle)) {
        // The host's form: the object of its handle, left to the registry (lent, not counted).
        ApiStatus converted = engine->operations->makeHostObjectValue(
            engine, value->payload.words[0], static_cast<const GUID*>(value->payload.ref.owner), &made);
        if (converted != status::ok) return converted;
        instance = made.payload.object;
        if (instance) uncountResultObject(static_cast<ObjectHead*>(instance));
        type = uint16_t(ValueType::HostObject);
    }
    // Adds bit 0x02 for host objects. Options 1 become 3, which groupOf still takes as data
    // members. The type was set to HostObject above so that converted handles get it too.
    if (type == uint16_t(ValueType::HostObject) && (options & 0x01)) options |= 0x02;
    return createObjectScopeBrowser(engine, instance, options, object->hostCharset, result);
}

ApiStatus openMembersOfValue(BrowseObject* object, BrowseObject** result) {
    Engine* engine = object->engine;
    // A class browser has no values to read, so the result is a new browser on its starting class,
    // with the same options and placed at the first member.
    if (object->kind == BrowseClassMembers) {
        auto* self = static_cast<MemberBrowser*>(object);
        return createMembers(engine, BrowseClassMembers, self->definitionModule, self->definitionOffset, nullptr,
                             nullptr, object->options, object->hostCharset, result);
    }
    uint32_t options = object->options;
    // These browsers number their options differently, so the bits are translated. 0x50 becomes
    // 0x01 | 0x02 = 3, data members; 0x01 becomes 4, methods. A mix such as 0x41 becomes 5, which
    // groupOf refuses.
    if (object->kind == BrowseSymbols || object->kind == BrowseLocals || object->kind == BrowseArrayElements ||
        object->kind == BrowseListElements) {
        uint32_t mapped = 0;
        if (options & 0x40) mapped |= 0x01;
        if (options & 0x10) mapped |= 0x02;
        if (options & 0x01) mapped |= 0x04;
        if (options & 0x100) mapped |= 0x08;
        options = mapped;
    } else if (object->kind == BrowseCollectionElements) {
        // Elements of a collection are opened on their data members whatever the options were.
        options = 2;
    }
    Value value{};
    // Read through the object's own table, so each kind of browser supplies its value in its own
    // way. A failed read returns before there is anything to release.
    ApiStatus read = object->operations->getValue(object, &value);
    if (read != status::ok) return read;
    ApiStatus made = status::notFound;
    uint16_t type = value.type & ~InVariant;
    if (type == uint16_t(ValueType::RecordRef) || type == (ByRef | uint16_t(ValueType::RecordRef))) {
        auto* module = static_cast<Module*>(value.pointer);
        // The module pointer comes out of the value, so it is checked against the engine's held
        // modules before use.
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
    // Values that are neither records nor objects come through with notFound, after their strings
    // have been released like the others.
    return made;
}

}  // namespace vkscript
