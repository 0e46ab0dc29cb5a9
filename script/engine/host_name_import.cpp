// The import step for the host's names: a host procedure, host variable or host class that a
// module's code names is copied into that module, so that the compiler and the run time read
// the copy as a record of the module itself. Copies are private, never exported further.
#include "engine/host_name_import.h"

#include <cstring>
#include <initializer_list>

#include "module/host_class_records.h"
#include "module/host_definition_records.h"
#include "module/module_memory.h"
#include "module/module_records.h"

namespace vkscript {

namespace {

constexpr uint16_t TypeWithSecondWord = DeclaredUserType | DeclaredHostClass | DeclaredScriptClass | DeclaredFixedText;

// A name of `from` interned in `into` (NoName stays NoName, 0 stays 0).
uint16_t reintern(Module* into, const Module* from, uint16_t name) {
    if (name == NoName || name == 0) return name;
    const char16_t* text = nameText(&from->nameTable, name);
    uint16_t length = nameLength(&from->nameTable, name);
    uint16_t offset = 0;
    internName(&into->nameTable, text, length, hashName(text, length), &offset);
    return offset;
}

uint16_t libraryIn(Module* into, const Module* from, uint16_t library) {
    if (!library) return 0;
    uint16_t name = reintern(into, from, recordWord(from, library, LibraryName));
    for (uint16_t at = into->libraryList; at; at = recordWord(into, at, LibraryNext))
        if (recordWord(into, at, LibraryName) == name) return at;
    uint16_t record = allocModuleRecord(into, LibraryRecordSize, 3);
    setRecordWord(into, record, HeadKind, RecordLibrary);
    setRecordWord(into, record, LibraryNext, into->libraryList);
    setRecordWord(into, record, LibraryName, name);
    into->libraryList = record;
    return record;
}

// The class of an object-typed word of `from` as a record of `into`.
uint16_t classWordIn(Module* into, Module* from, uint16_t type, uint16_t classRecord) {
    if ((type & (DeclaredHostClass | 0x8000)) != DeclaredHostClass || !classRecord) return classRecord;
    if (recordKind(from, classRecord) != RecordHostClass) return 0;
    return copyHostClass(into, from, classRecord);
}

uint16_t copyRecord(Module* into, Module* from, uint16_t record, uint16_t size) {
    uint16_t copy = allocModuleRecord(into, size, 3);
    std::memcpy(into->dataArea + copy, from->dataArea + record, size);
    return copy;
}

void enterCopy(Module* into, SymbolTable* table, uint16_t copy, const NameKey* key, uint16_t kind, uint16_t flags) {
    uint16_t name = 0;
    internName(&into->nameTable, key->text, key->length, key->hash, &name);
    insertSymbolRecord(table, into->dataArea, copy, key->hash, kind, flags);
    setRecordWord(into, copy, HeadName, name);
}

// The list record of a host procedure's word and parameter names, its names re-interned.
uint16_t copyNameList(Module* into, Module* from, uint16_t list) {
    if (!list || recordKind(from, list) != RecordDefinition) return 0;
    uint16_t count = recordWord(from, list, NameListCount);
    uint16_t copy = copyRecord(into, from, list, nameListSize(count));
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t at = uint16_t(NameListFirst + 2 * i);
        setRecordWord(into, copy, at, reintern(into, from, recordWord(from, list, at)));
    }
    return copy;
}

// A record of the host-procedure layout (a host procedure, a class method): its library and entry
// name as records of `into`, unbound, and the classes its type words name copied too.
uint16_t copyCallable(Module* into, Module* from, uint16_t record, uint16_t size) {
    uint16_t copy = copyRecord(into, from, record, size);
    setRecordWord(into, copy, DeclaredLibrary, libraryIn(into, from, recordWord(from, record, DeclaredLibrary)));
    if (!(recordWord(from, record, DeclaredFlags) & DeclaredByOrdinal))
        setRecordWord(into, copy, DeclaredEntryName, reintern(into, from, recordWord(from, record, DeclaredEntryName)));
    writeDword(into->dataArea + copy + DeclaredBoundEntry, 0);
    uint16_t words = recordWord(from, record, HostProcedureTypeCount);
    for (uint16_t i = 0; i + 1 < words; ++i) {
        uint16_t type = recordWord(from, record, uint16_t(HostProcedureTypes + 2 * i));
        if (!(type & TypeWithSecondWord)) continue;
        uint16_t second = recordWord(from, record, uint16_t(HostProcedureTypes + 2 * (i + 1)));
        setRecordWord(into, copy, uint16_t(HostProcedureTypes + 2 * (i + 1)), classWordIn(into, from, type, second));
        ++i;
    }
    return copy;
}

uint16_t copyHostProcedure(Module* into, Module* from, uint16_t record, const NameKey* key) {
    uint16_t size = recordSize(from, record);
    uint16_t copy = copyCallable(into, from, record, size);
    setRecordWord(into, copy, ProcedureSecondName, reintern(into, from, recordWord(from, record, ProcedureSecondName)));
    setRecordWord(into, copy, ProcedureExtras, copyNameList(into, from, recordWord(from, record, ProcedureExtras)));
    uint16_t flags = uint16_t(recordWord(from, record, HeadFlags) & ~SymbolPublic);
    enterCopy(into, &into->importTable, copy, key, RecordHostProcedure, flags);
    return copy;
}

uint16_t copyHostVariable(Module* into, Module* from, uint16_t record, const NameKey* key) {
    uint16_t copy = copyRecord(into, from, record, HostVariableSize);
    uint16_t type = recordWord(from, record, HeadType);
    setRecordWord(into, copy, HostVariableClass,
                  classWordIn(into, from, type, recordWord(from, record, HostVariableClass)));
    setRecordWord(into, copy, HostVariableSecondName,
                  reintern(into, from, recordWord(from, record, HostVariableSecondName)));
    uint16_t flags = uint16_t(recordWord(from, record, HeadFlags) & ~SymbolPublic);
    enterCopy(into, &into->importTable, copy, key, RecordHostVariable, flags);
    return copy;
}

// A host class's creation member, nameless as in its definition: its types name classes of
// `into`, and a method of the class's library keeps its library and entry there.
uint16_t copyCreationMember(Module* into, Module* from, uint16_t record) {
    return copyCallable(into, from, record, recordSize(from, record));
}

}  // namespace

uint16_t copyHostClass(Module* into, Module* from, uint16_t record) {
    if (into == from) return record;
    for (uint16_t at = into->hostClassList; at; at = recordWord(into, at, HostClassNext))
        if (std::memcmp(into->dataArea + at + HostClassId, from->dataArea + record + HostClassId, 16) == 0) return at;
    uint16_t copy = copyRecord(into, from, record, HostClassRecordSize);
    // What the class keeps as records of its own module is read from the definition: members and
    // events are found there through the class registry at run time. The creation member is
    // copied (below): the code compiled for New follows it, so it must not change under the code.
    std::memset(into->dataArea + copy + HostClassMembers, 0, sizeof(SymbolTable));
    for (uint16_t word : {HostClassParentRecord, HostClassEvents, HostClassCreator, HostClassItemExtra,
                          HostClassKeyExtra, HostClassCallbackEntry})
        setRecordWord(into, copy, word, 0);
    writeDword(into->dataArea + copy + HostClassCallback, 0);
    setRecordWord(into, copy, HostClassLibrary, libraryIn(into, from, recordWord(from, record, HostClassLibrary)));
    if (!(recordWord(from, record, HostClassCallbackFlags) & 0x01))
        setRecordWord(into, copy, HostClassCallbackEntry,
                      reintern(into, from, recordWord(from, record, HostClassCallbackEntry)));
    else
        setRecordWord(into, copy, HostClassCallbackEntry, recordWord(from, record, HostClassCallbackEntry));
    setRecordWord(into, copy, HostClassDefaultName,
                  reintern(into, from, recordWord(from, record, HostClassDefaultName)));
    uint16_t nameAt = recordWord(from, record, HeadName);
    const char16_t* text = nameText(&from->nameTable, nameAt);
    uint16_t length = nameLength(&from->nameTable, nameAt);
    uint16_t hash = hashName(text, length);
    uint16_t name = 0;
    internName(&into->nameTable, text, length, hash, &name);
    uint16_t flags = uint16_t(recordWord(from, record, HeadFlags) & ~SymbolPublic);
    insertSymbolRecord(&into->typeTable, into->dataArea, copy, hash, RecordHostClass, flags);
    setRecordWord(into, copy, HeadName, name);
    setRecordWord(into, copy, HostClassNext, into->hostClassList);
    into->hostClassList = copy;
    if (uint16_t creator = recordWord(from, record, HostClassCreator))
        setRecordWord(into, copy, HostClassCreator, copyCreationMember(into, from, creator));
    return copy;
}

uint16_t importHostClassMember(Module* into, Module* from, uint16_t classRecord, uint16_t member) {
    uint16_t kind = recordKind(from, member);
    if (kind != RecordHostClassMethod && kind != RecordHostClassMember) return 0;
    uint16_t classCopy = copyHostClass(into, from, classRecord);
    if (into == from) return member;
    uint16_t nameAt = recordWord(from, member, HeadName);
    const char16_t* text = nameText(&from->nameTable, nameAt);
    uint16_t length = nameLength(&from->nameTable, nameAt);
    NameKey key{};
    key.text = text;
    key.length = length;
    key.hash = hashName(text, length);
    // Once per class: a member copied before is found in the copy's member table.
    auto* members = reinterpret_cast<SymbolTable*>(into->dataArea + classCopy + HostClassMembers);
    uint16_t known = lookupName(&into->nameTable, text, length);
    if (known != NoName)
        if (uint8_t* hit = findSymbolRecord(members, into->dataArea, key.hash, known))
            return uint16_t(hit - into->dataArea);
    uint16_t copy = 0;
    if (kind == RecordHostClassMethod) {
        copy = copyCallable(into, from, member, recordSize(from, member));
    } else {
        copy = copyRecord(into, from, member, HostPropertyRecordSize);
        setRecordWord(into, copy, HostPropertyTypeRecord,
                      classWordIn(into, from, recordWord(from, member, HeadType),
                                  recordWord(from, member, HostPropertyTypeRecord)));
    }
    // Copying the classes the member's types name may have moved the data area.
    members = reinterpret_cast<SymbolTable*>(into->dataArea + classCopy + HostClassMembers);
    enterCopy(into, members, copy, &key, kind, recordWord(from, member, HeadFlags));
    return copy;
}

uint16_t importHostDefinition(Module* into, const NameKey* key) {
    Module* from = key->module;
    switch (recordKind(from, key->record)) {
        case RecordHostProcedure:
            return copyHostProcedure(into, from, key->record, key);
        case RecordHostVariable:
            return copyHostVariable(into, from, key->record, key);
        case RecordHostClass:
            return copyHostClass(into, from, key->record);
        default:
            return 0;
    }
}

}  // namespace vkscript
