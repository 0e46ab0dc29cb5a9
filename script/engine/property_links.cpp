// Properties of other modules: a property of a used module, or of an imported class, stands in
// the user as one entry holding both halves (the write half 152 bytes after the read half, as
// the compiler calls them); each half binds on its first call and must still be the half the
// code was compiled against.
#include <cstring>

#include "engine/linker.h"
#include "module/module_memory.h"
#include "module/module_records.h"

namespace vkscript {

namespace {

constexpr uint16_t HalfPresent = 0x0008;  // head flag of a half the property has (declared or defined)

}  // namespace

uint16_t importPropertyInto(Module* into, Module* from, uint16_t definition, uint16_t classEntry) {
    // A property of the module level goes through the USE entry of its module; a host-definitions
    // module has none.
    uint16_t useEntry = classEntry ? classEntry : useEntryFor(into, from);
    if (!useEntry) return 0;
    uint16_t fromName = recordWord(from, definition, HeadName);
    const char16_t* text = nameText(&from->nameTable, fromName);
    uint16_t length = nameLength(&from->nameTable, fromName);
    uint16_t hash = hashName(text, length);
    uint16_t head = allocModuleRecord(into, uint16_t(ImportHeadSize + PropertyRecordSize), 3);
    uint16_t record = uint16_t(head + ImportHeadSize);
    std::memcpy(into->dataArea + record, from->dataArea + definition, PropertyRecordSize);
    uint16_t nameAt = 0;
    internName(&into->nameTable, text, length, hash, &nameAt);
    // The write half's own import head stands in the last 8 bytes of the read half's copy, where
    // its label table (another module's offsets) would be.
    for (uint16_t half : {uint16_t(0), ProcedureRecordSize}) {
        uint16_t at = uint16_t(record + half);
        std::memset(into->dataArea + at + ProcedureLocals, 0, sizeof(SymbolTable));
        std::memset(into->dataArea + at + ProcedureLabels, 0, sizeof(SymbolTable));
        for (uint16_t word : {ProcedureCodePosition, ProcedureSecondEntry}) setRecordWord(into, at, word, 0);
        setRecordWord(into, at, ProcedureClass, classEntry);
        setRecordWord(into, at, HeadName, nameAt);
        // Whether a half is still only declared is the defining module's state when it runs.
        uint16_t flags =
            uint16_t((recordWord(from, uint16_t(definition + half), HeadFlags) & ~(SymbolPublic | SymbolDeclaredOnly)) |
                     SymbolDefinedElsewhere);
        setRecordWord(into, at, HeadFlags, flags);
        uint16_t halfHead = uint16_t(at - ImportHeadSize);
        setRecordWord(into, halfHead, HeadKind, half ? RecordImportedPropertyWriteHalf : RecordImportedProperty);
        setRecordWord(into, halfHead, ImportUseEntry, useEntry);
        // A member is found through its class's entry, which keeps it; a property of the module
        // level is looked up by name when first called.
        setRecordWord(into, halfHead, ImportCachedOffset, classEntry ? uint16_t(definition + half) : 0);
    }
    auto* table =
        classEntry ? reinterpret_cast<SymbolTable*>(into->dataArea + classEntry + TypeMembers) : &into->importTable;
    insertSymbolRecord(table, into->dataArea, record, hash, RecordProperty, recordWord(into, record, HeadFlags));
    setRecordWord(into, record, HeadName, nameAt);
    return record;
}

bool samePropertyHalf(const Module* module, uint16_t record, const Module* source, uint16_t found) {
    constexpr uint16_t HalfFlags = PropertyAssignHalf | HalfPresent;
    return recordKind(source, found) == RecordProperty &&
           (recordWord(source, found, HeadFlags) & HalfFlags) == (recordWord(module, record, HeadFlags) & HalfFlags) &&
           recordWord(source, found, HeadType) == recordWord(module, record, HeadType);
}

}  // namespace vkscript
