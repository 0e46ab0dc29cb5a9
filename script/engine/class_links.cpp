// Script classes of other modules: a class used from another module stands in the user's type
// import table as a kind-38 entry (a copy of the class record behind an import head) with its
// base class imported the same way and its constructor and destructor as member entries. Other
// members are imported into the entry's member table when code names them; they are resolved
// through their class's entry. The host classes of a module loaded from an image are checked
// against the class registry.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/host_name_import.h"
#include "engine/linker.h"
#include "module/host_class_records.h"
#include "module/module_records.h"
#include "runtime/class_registry.h"

namespace vkscript {

namespace {

constexpr uint16_t ClassRecordSize = 92;
constexpr uint16_t ClassEntryKind = RecordLastImport;                // 38: a script class
constexpr uint16_t MemberVariableEntryKind = RecordFirstImport + 2;  // 29: a variable with its record

SymbolTable* memberTable(Module* module, uint16_t classRecord) {
    return reinterpret_cast<SymbolTable*>(module->dataArea + classRecord + TypeMembers);
}

struct NameOf {
    const char16_t* text;
    uint16_t length;
    uint16_t hash;
};

NameOf nameOfRecord(const Module* module, uint16_t record) {
    uint16_t at = recordWord(module, record, HeadName);
    NameOf name{nameText(&module->nameTable, at), nameLength(&module->nameTable, at), 0};
    name.hash = hashName(name.text, name.length);
    return name;
}

// The definition an entry of `module` stands for while the module is compiled: its cached
// offset through its bound USE entry (an entry of a class member through its class's). False
// when the entry is not bound.
bool boundDefinition(Module* module, uint16_t record, Module** defining, uint16_t* definition) {
    for (int depth = 0; depth < 64 && (recordWord(module, record, HeadFlags) & SymbolDefinedElsewhere); ++depth) {
        uint16_t head = uint16_t(record - ImportHeadSize);
        uint16_t cached = recordWord(module, head, ImportCachedOffset);
        Module* bound = useEntryModule(module, recordWord(module, head, ImportUseEntry));
        if (!cached || !bound) return false;
        module = bound;
        record = cached;
    }
    *defining = module;
    *definition = record;
    return true;
}

uint16_t importMember(Module* into, uint16_t classEntry, Module* from, uint16_t member);

}  // namespace

uint16_t importScriptClass(Module* into, Module* from, uint16_t definition) {
    // A class the other module imported itself is taken from its own module.
    if (!boundDefinition(from, definition, &from, &definition) || recordKind(from, definition) != RecordScriptClass)
        return 0;
    NameOf name = nameOfRecord(from, definition);
    uint16_t known = lookupName(&into->nameTable, name.text, name.length);
    if (known != NoName) {
        if (uint8_t* entry = findSymbolRecord(&into->typeImportTable, into->dataArea, name.hash, known)) {
            uint16_t at = uint16_t(entry - into->dataArea);
            Module* origin = nullptr;
            uint16_t originRecord = 0;
            bool same = recordKind(into, at) == RecordScriptClass &&
                        boundDefinition(into, at, &origin, &originRecord) && origin == from &&
                        originRecord == definition;
            return same ? at : 0;  // another class of that name is known here already
        }
        if (findSymbolRecord(&into->typeTable, into->dataArea, name.hash, known)) return 0;
    }
    uint16_t useEntry = useEntryFor(into, from);
    if (!useEntry) return 0;
    uint16_t record = copyLayoutEntry(into, from, definition, ClassEntryKind, ClassRecordSize, useEntry);
    for (uint16_t word : {ClassBase, ClassConstructor, ClassDestructor}) setRecordWord(into, record, word, 0);
    // A class only declared (a prototype module's) keeps that mark: its user knows no layout.
    uint16_t flags = uint16_t((recordWord(from, definition, HeadFlags) & (SymbolPublic | SymbolForwardOnly)) |
                              SymbolDefinedElsewhere);
    insertSymbolRecord(&into->typeImportTable, into->dataArea, record, name.hash, RecordScriptClass, flags);
    uint16_t nameAt = 0;
    internName(&into->nameTable, name.text, name.length, name.hash, &nameAt);
    setRecordWord(into, record, HeadName, nameAt);
    if (uint16_t base = recordWord(from, definition, ClassBase)) {
        uint16_t copied = importScriptClass(into, from, base);
        if (!copied) return 0;
        setRecordWord(into, record, ClassBase, copied);
    }
    for (uint16_t word : {ClassConstructor, ClassDestructor})
        if (uint16_t member = recordWord(from, definition, word))
            setRecordWord(into, record, word, importMember(into, record, from, member));
    return record;
}

uint16_t importClassMember(Module* module, uint16_t classEntry, const char16_t* name, uint16_t length) {
    Module* from = nullptr;
    uint16_t definition = 0;
    if (!(recordWord(module, classEntry, HeadFlags) & SymbolDefinedElsewhere) ||
        !boundDefinition(module, classEntry, &from, &definition))
        return 0;
    uint16_t nameAt = lookupName(&from->nameTable, name, length);
    if (nameAt == NoName) return 0;
    uint8_t* found = findSymbolRecord(memberTable(from, definition), from->dataArea, hashName(name, length), nameAt);
    // The private members of another module's class are its own.
    if (!found || !(readWord(found + HeadFlags) & SymbolPublic) ||
        (readWord(found + HeadFlags) & SymbolDefinedElsewhere))
        return 0;
    return importMember(module, classEntry, from, uint16_t(found - from->dataArea));
}

namespace {

// A member variable: its head and record, its storage offset the defining class's layout. The
// type it refers to (a record, class or host class, also as the element of a List or an array)
// is the user's own import of it; a fixed array's shape is copied.
uint16_t importMemberVariable(Module* into, uint16_t classEntry, Module* from, uint16_t member, const NameOf& name) {
    uint16_t type = recordWord(from, member, HeadType);
    uint16_t extra = recordWord(from, member, VariableTypeRecord);
    bool fixedArray = (type & DeclaredArray) && !(recordWord(from, member, HeadFlags) & SymbolDynamicArray);
    uint16_t typeRecord = importTypeWordRecord(into, from, type, extra);
    if (extra && !typeRecord) return 0;
    uint16_t shape = fixedArray ? copyArrayShape(into, from, recordWord(from, member, VariableArrayShape)) : 0;
    if (fixedArray && !shape) return 0;
    uint16_t size = recordSize(from, member);
    uint16_t head = allocModuleRecord(into, uint16_t(ImportHeadSize + size), 3);
    uint16_t record = uint16_t(head + ImportHeadSize);
    setRecordWord(into, head, HeadKind, MemberVariableEntryKind);
    setRecordWord(into, head, ImportUseEntry, classEntry);
    setRecordWord(into, head, ImportCachedOffset, member);
    std::memcpy(into->dataArea + record, from->dataArea + member, size);
    setRecordWord(into, record, VariableTypeRecord, typeRecord);
    if (fixedArray) setRecordWord(into, record, VariableArrayShape, shape);
    uint16_t flags = uint16_t((recordWord(from, member, HeadFlags) & ~SymbolPublic) | SymbolDefinedElsewhere);
    insertSymbolRecord(memberTable(into, classEntry), into->dataArea, record, name.hash, RecordVariable, flags);
    uint16_t nameAt = 0;
    internName(&into->nameTable, name.text, name.length, name.hash, &nameAt);
    setRecordWord(into, record, HeadName, nameAt);
    return record;
}

uint16_t importMember(Module* into, uint16_t classEntry, Module* from, uint16_t member) {
    NameOf name = nameOfRecord(from, member);
    switch (recordKind(from, member)) {
        case RecordVariable:
            return importMemberVariable(into, classEntry, from, member, name);
        case RecordFunction:
        case RecordSub: {
            NameKey key{from, nullptr, member, name.text, name.length, name.hash, 0};
            uint16_t record = importProcedureInto(into, from, member, &key, classEntry);
            if (record) setRecordWord(into, uint16_t(record - ImportHeadSize), ImportCachedOffset, member);
            return record;
        }
        case RecordProperty:
            return importPropertyInto(into, from, member, classEntry);
        default:
            return 0;
    }
}

}  // namespace

void resolveClassMemberReference(Module* module, uint16_t record, Module** defining, uint16_t* found) {
    uint16_t head = uint16_t(record - ImportHeadSize);
    uint16_t classRecord = recordWord(module, head, ImportUseEntry);
    Module* source = resolveImportedRecord(module, &classRecord);
    uint16_t cached = recordWord(module, head, ImportCachedOffset);
    if (!cached) {
        NameOf name = nameOfRecord(module, record);
        uint16_t nameAt = lookupName(&source->nameTable, name.text, name.length);
        uint8_t* at = nameAt == NoName
                          ? nullptr
                          : findSymbolRecord(memberTable(source, classRecord), source->dataArea, name.hash, nameAt);
        if (at && !(readWord(at + HeadFlags) & SymbolDefinedElsewhere)) cached = uint16_t(at - source->dataArea);
        // A property's write half is the half 152 bytes on.
        if (cached && recordKind(source, cached) == RecordProperty &&
            (recordWord(module, record, HeadFlags) & PropertyAssignHalf))
            cached = uint16_t(cached + ProcedureRecordSize);
    }
    if (cached && recordKind(module, record) == RecordProperty && !samePropertyHalf(module, record, source, cached)) {
        *defining = source;
        *found = 0xFFFF;  // found, but not as the code needs it
        return;
    }
    *defining = source;
    *found = cached;
}

void clearExternalMemberSlots(Module* module, uint16_t classEntry) {
    const SymbolTable* table = memberTable(module, classEntry);
    for (uint8_t* member = nextSymbolRecord(table, module->dataArea, nullptr); member;
         member = nextSymbolRecord(table, module->dataArea, member)) {
        uint16_t at = uint16_t(member - module->dataArea);
        if (at < ImportHeadSize || !(readWord(member + HeadFlags) & SymbolDefinedElsewhere)) continue;
        setRecordWord(module, uint16_t(at - ImportHeadSize), ImportCachedOffset, 0);
        if (readWord(member + HeadKind) == RecordProperty)  // and the write half's head
            setRecordWord(module, uint16_t(at + ProcedureRecordSize - ImportHeadSize), ImportCachedOffset, 0);
    }
}

}  // namespace vkscript

namespace vkscript {

ApiStatus registerModuleClasses(Module* module) {
    Engine* engine = module->engine;
    auto refused = [&](uint16_t record) {
        GUID id;
        std::memcpy(&id, module->dataArea + record + HostClassId, sizeof id);
        return classVersionCheck(engine, &id, readDword(module->dataArea + record + HostClassVersion)) == 0;
    };
    // The module's host-class list, then any host-class record of the data area not on it.
    std::vector<uint16_t> listed;
    for (uint16_t at = module->hostClassList; at && listed.size() < 0x4000;
         at = recordWord(module, at, HostClassNext)) {
        if (uint32_t(at) + HostClassRecordSize > module->dataSize || recordKind(module, at) != RecordHostClass)
            return status::classVersion;
        if (refused(at)) return status::classVersion;
        listed.push_back(at);
    }
    for (uint32_t at = DataAreaStart; at + SymbolHeadSize <= module->dataSize;) {
        uint16_t size = recordSize(module, uint16_t(at));
        if (!size) break;
        if (recordKind(module, uint16_t(at)) == RecordHostClass && at + HostClassRecordSize <= module->dataSize &&
            std::find(listed.begin(), listed.end(), uint16_t(at)) == listed.end() && refused(uint16_t(at)))
            return status::classVersion;
        at += size;
    }
    return status::ok;
}

}  // namespace vkscript
