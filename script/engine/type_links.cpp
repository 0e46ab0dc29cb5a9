// User types of other modules: a public type used from another module stands in the user's type
// import table as a kind-37 entry, a copy of the type record with every member copied (nested
// types imported the same way, fixed-array shapes copied), so the user lays out, copies and
// releases its own records of the type alone. The entry keeps the layout stamp of the
// definition it was made from; a definition laid out anew no longer passes for it.
#include <cstring>
#include <vector>

#include "engine/host_name_import.h"
#include "engine/linker.h"
#include "module/host_class_records.h"
#include "module/module_records.h"

namespace vkscript {

namespace {

constexpr uint16_t TypeEntryKind = RecordLastImport - 1;  // 37: a user type
constexpr uint16_t TypeRecordSize = 84;
constexpr uint16_t ShapeHeadSize = 16;
constexpr int DeepestNesting = 32;  // types nest no deeper (a type never holds itself)

SymbolTable* membersOf(Module* module, uint16_t typeRecord) {
    return reinterpret_cast<SymbolTable*>(module->dataArea + typeRecord + TypeMembers);
}

uint16_t hashOfName(const Module* module, uint16_t nameAt) {
    return hashName(nameText(&module->nameTable, nameAt), nameLength(&module->nameTable, nameAt));
}

uint16_t internFrom(Module* into, const Module* from, uint16_t nameAt) {
    uint16_t copied = 0;
    internName(&into->nameTable, nameText(&from->nameTable, nameAt), nameLength(&from->nameTable, nameAt),
               hashOfName(from, nameAt), &copied);
    return copied;
}

struct Stamp {
    uint32_t h = 0x811C9DC5u;
    void add(uint32_t v) {
        for (int i = 0; i < 4; ++i, v >>= 8) h = (h ^ (v & 0xFF)) * 0x01000193u;
    }
    uint16_t value() const { return uint16_t(h ^ (h >> 16)); }
};

uint16_t stampOf(const Module* module, uint16_t typeRecord, int depth);

// A member's type as the layout sees it: its type word, and what its second word stands for
// (a fixed text's length, a nested record's own layout, a class by name).
void addMemberType(Stamp& s, const Module* module, uint16_t type, uint16_t extra, int depth) {
    s.add(type);
    if (type & DeclaredFixedText) {
        s.add(extra);
    } else if ((type & DeclaredUserType) && extra) {
        s.add(stampOf(module, extra, depth + 1));
    } else if ((type & (DeclaredScriptClass | DeclaredHostClass)) && extra) {
        uint16_t nameAt = recordWord(module, extra, HeadName);
        if (nameAt != NoName) s.add(hashOfName(module, nameAt));
    }
}

uint16_t stampOf(const Module* module, uint16_t typeRecord, int depth) {
    Stamp s;
    if (depth > DeepestNesting) return 0;
    for (uint16_t word : {TypeStorageSize, ClassAlignment, TypeLength}) s.add(recordWord(module, typeRecord, word));
    auto* table = reinterpret_cast<const SymbolTable*>(module->dataArea + typeRecord + TypeMembers);
    for (const uint8_t* member = nextSymbolRecord(table, module->dataArea, nullptr); member;
         member = nextSymbolRecord(table, module->dataArea, member)) {
        // Entries standing for a base class's members are that class's layout.
        if (readWord(member + HeadKind) != RecordVariable || (readWord(member + HeadFlags) & SymbolDefinedElsewhere))
            continue;
        uint16_t nameAt = readWord(member + HeadName);
        s.add(nameAt == NoName ? 0 : hashOfName(module, nameAt));
        s.add(readWord(member + VariableStorage));
        uint16_t type = readWord(member + HeadType);
        if ((type & DeclaredArray) && !(readWord(member + HeadFlags) & SymbolDynamicArray)) {
            uint16_t shape = readWord(member + VariableArrayShape);
            uint16_t dimensions = recordWord(module, shape, ShapeDimensions);
            s.add(type);
            s.add(dimensions);
            s.add(recordWord(module, shape, ShapeElementSize));
            for (uint16_t i = 0; i < 2 * dimensions && i < 16; ++i)
                s.add(recordWord(module, shape, uint16_t(ShapeBounds + 2 * i)));
            addMemberType(s, module, recordWord(module, shape, ShapeElementType),
                          recordWord(module, shape, ShapeElementExtra), depth);
            continue;
        }
        addMemberType(s, module, type, readWord(member + VariableTypeRecord), depth);
    }
    return s.value();
}

// The record a type word's second word names, as the importing module knows it: a user type
// or script class imported, a host class copied; 0 when it cannot be had.
uint16_t importTypeOfWord(Module* into, Module* from, uint16_t type, uint16_t extra) {
    if (!extra) return 0;
    if (type & DeclaredUserType) return importUserType(into, from, extra);
    if (type & DeclaredScriptClass) return importScriptClass(into, from, extra);
    if ((type & DeclaredHostClass) && recordKind(from, extra) == RecordHostClass)
        return copyHostClass(into, from, extra);
    return 0;
}

}  // namespace

uint16_t layoutStamp(const Module* module, uint16_t typeRecord) { return stampOf(module, typeRecord, 0); }

uint16_t copyLayoutEntry(Module* into, Module* from, uint16_t definition, uint16_t kind, uint16_t recordSize,
                         uint16_t useEntry) {
    uint16_t head = allocModuleRecord(into, uint16_t(ImportHeadSize + recordSize), 3);
    uint16_t record = uint16_t(head + ImportHeadSize);
    setRecordWord(into, head, HeadKind, kind);
    setRecordWord(into, head, ImportUseEntry, useEntry);
    setRecordWord(into, head, ImportCachedOffset, definition);  // found at once
    setRecordWord(into, head, ImportLayoutStamp, layoutStamp(from, definition));
    std::memcpy(into->dataArea + record, from->dataArea + definition, recordSize);
    std::memset(into->dataArea + record + TypeMembers, 0, sizeof(SymbolTable));
    return record;
}

uint16_t importTypeWordRecord(Module* into, Module* from, uint16_t type, uint16_t extra) {
    if (type & DeclaredFixedText) return extra;
    if (!(type & (DeclaredUserType | DeclaredScriptClass | DeclaredHostClass))) return extra;
    return importTypeOfWord(into, from, type, extra);
}

uint16_t copyArrayShape(Module* into, Module* from, uint16_t shape) {
    uint16_t dimensions = recordWord(from, shape, ShapeDimensions);
    if (dimensions < 1 || dimensions > 8) return 0;
    uint16_t type = recordWord(from, shape, ShapeElementType);
    uint16_t extra = recordWord(from, shape, ShapeElementExtra);
    uint16_t element = importTypeWordRecord(into, from, type, extra);
    if (extra && !element) return 0;
    uint16_t size = uint16_t(ShapeHeadSize + 4 * dimensions);
    uint16_t copy = allocModuleRecord(into, size, 3);
    std::memcpy(into->dataArea + copy, from->dataArea + shape, size);
    setRecordWord(into, copy, ShapeElementExtra, element);
    writeDword(into->dataArea + copy + ShapeModuleLink, 0);
    return copy;
}

uint16_t importUserType(Module* into, Module* from, uint16_t definition) {
    // A type the other module imported itself is taken from its own module.
    if (recordWord(from, definition, HeadFlags) & SymbolDefinedElsewhere) {
        uint16_t head = uint16_t(definition - ImportHeadSize);
        Module* origin = useEntryModule(from, recordWord(from, head, ImportUseEntry));
        uint16_t cached = recordWord(from, head, ImportCachedOffset);
        if (!origin || !cached) return 0;
        return importUserType(into, origin, cached);
    }
    if (recordKind(from, definition) != RecordUserType || from == into) return 0;
    uint16_t nameAt = recordWord(from, definition, HeadName);
    if (nameAt == NoName) return 0;
    uint16_t hash = hashOfName(from, nameAt);
    uint16_t known =
        lookupName(&into->nameTable, nameText(&from->nameTable, nameAt), nameLength(&from->nameTable, nameAt));
    if (known != NoName) {
        if (uint8_t* entry = findSymbolRecord(&into->typeImportTable, into->dataArea, hash, known)) {
            uint16_t at = uint16_t(entry - into->dataArea);
            uint16_t head = uint16_t(at - ImportHeadSize);
            bool same = recordKind(into, at) == RecordUserType &&
                        useEntryModule(into, recordWord(into, head, ImportUseEntry)) == from &&
                        recordWord(into, head, ImportCachedOffset) == definition;
            return same ? at : 0;  // another type of that name is known here already
        }
        if (findSymbolRecord(&into->typeTable, into->dataArea, hash, known)) return 0;
    }
    uint16_t useEntry = useEntryFor(into, from);
    if (!useEntry) return 0;
    uint16_t record = copyLayoutEntry(into, from, definition, TypeEntryKind, TypeRecordSize, useEntry);
    // A type only declared (a prototype module's) keeps that mark: its user knows no layout.
    insertSymbolRecord(&into->typeImportTable, into->dataArea, record, hash, RecordUserType,
                       uint16_t(SymbolPublic | SymbolDefinedElsewhere |
                                (recordWord(from, definition, HeadFlags) & SymbolForwardOnly)));
    setRecordWord(into, record, HeadName, internFrom(into, from, nameAt));
    // Every member, in order: the user's records of the type are laid out by these.
    std::vector<uint16_t> members;
    for (uint8_t* m = nextSymbolRecord(membersOf(from, definition), from->dataArea, nullptr); m;
         m = nextSymbolRecord(membersOf(from, definition), from->dataArea, m))
        if (readWord(m + HeadKind) == RecordVariable) members.push_back(uint16_t(m - from->dataArea));
    for (uint16_t member : members) {
        uint16_t type = recordWord(from, member, HeadType);
        uint16_t flags = recordWord(from, member, HeadFlags);
        bool fixedArray = (type & DeclaredArray) && !(flags & SymbolDynamicArray);
        uint16_t extra = recordWord(from, member, VariableTypeRecord);
        uint16_t typeRecord = importTypeWordRecord(into, from, type, extra);
        if (extra && !typeRecord) return 0;
        uint16_t shape = fixedArray ? copyArrayShape(into, from, recordWord(from, member, VariableArrayShape)) : 0;
        if (fixedArray && !shape) return 0;
        uint16_t size = recordSize(from, member);
        uint16_t copy = allocModuleRecord(into, size, 3);
        std::memcpy(into->dataArea + copy, from->dataArea + member, size);
        setRecordWord(into, copy, VariableTypeRecord, typeRecord);
        if (fixedArray) setRecordWord(into, copy, VariableArrayShape, shape);
        uint16_t memberName = recordWord(from, member, HeadName);
        insertSymbolRecord(membersOf(into, record), into->dataArea, copy, hashOfName(from, memberName), RecordVariable,
                           flags);
        setRecordWord(into, copy, HeadName, internFrom(into, from, memberName));
    }
    return record;
}

uint16_t importTypeThroughUse(Module* module, const char16_t* useName, uint16_t useLength, const char16_t* name,
                              uint16_t length) {
    uint16_t useAt = lookupName(&module->nameTable, useName, useLength);
    if (useAt == NoName) return 0;
    uint16_t entry = module->useList;
    while (entry && recordWord(module, entry, UseEntryName) != useAt) entry = recordWord(module, entry, UseEntryNext);
    Module* used = entry ? useEntryModule(module, entry) : nullptr;
    if (!used) return 0;
    NameKey key;
    initNameKey(&key, name, length, SearchOwnTables | SearchTypeNamespace);
    if (!searchModuleForName(used, &key)) return 0;
    switch (recordKind(used, key.record)) {
        case RecordScriptClass:
            return importScriptClass(module, used, key.record);
        case RecordUserType:
            return importUserType(module, used, key.record);
        default:
            return 0;
    }
}

}  // namespace vkscript
