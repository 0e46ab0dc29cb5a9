// Functions of other modules whose result is a record. The user's entry of such a function keeps
// the result's type word and record (the user's own import of the type) after its parameter
// words, so the result is checked with them when the entry binds. The defining module hands the
// result over in a record of its storage; each call in the user copies it from there through an
// entry that stands for that record and is found through the function's own entry.
#include "engine/linker.h"
#include "module/module_records.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

constexpr uint16_t TypedVariableEntryKind = RecordFirstImport + 2;  // 29: a variable with its record
constexpr uint16_t ProcedureEntryKind = RecordFirstImport + 6;      // 33: a procedure or function
constexpr uint16_t RecordResultType = CompileTypeObject | DeclaredUserType;
constexpr uint16_t HandOverEntrySize = ImportHeadSize + SymbolHeadSize + 4;

bool fitsIn(const Module* module, uint16_t record, uint16_t bytes) {
    return record >= DataAreaStart && uint32_t(record) + bytes <= module->dataSize;
}

bool returnsRecord(const Module* module, uint16_t function) {
    return recordKind(module, function) == RecordFunction &&
           (recordWord(module, function, HeadType) & (RecordResultType | CompileTypeMask)) == RecordResultType;
}

[[noreturn]] void refuse(Module* module, uint16_t nameAt, ApiStatus number) {
    resetErrorDetail(module->engine);
    setErrorDetailString(module->engine, 0, nameText(&module->nameTable, nameAt),
                         nameLength(&module->nameTable, nameAt));
    raiseError(module->engine, number);
}

}  // namespace

std::vector<uint16_t> recordResultWords(const Module* module, uint16_t function) {
    if (!returnsRecord(module, function)) return {};
    uint16_t result = recordWord(module, function, ProcedureFirstLocal);
    if (!result) return {};
    return {recordWord(module, result, HeadType), recordWord(module, result, VariableTypeRecord)};
}

uint16_t importedResultType(const Module* module, uint16_t entry) {
    if (!returnsRecord(module, entry) || !(recordWord(module, entry, HeadFlags) & SymbolDefinedElsewhere)) return 0;
    uint16_t words = recordWord(module, entry, ImportedProcedureWords);
    return words >= 2 ? importedParameterWord(module, entry, uint16_t(words - 1)) : 0;
}

uint16_t importResultHandOver(Module* module, uint16_t functionEntry) {
    uint16_t type = importedResultType(module, functionEntry);
    if (!type) return 0;
    uint16_t head = allocModuleRecord(module, HandOverEntrySize, 3);
    uint16_t record = uint16_t(head + ImportHeadSize);
    setRecordWord(module, head, HeadKind, TypedVariableEntryKind);
    setRecordWord(module, head, ImportUseEntry, functionEntry);
    setRecordWord(module, record, HeadKind, RecordVariable);
    setRecordWord(module, record, HeadFlags, uint16_t(StorageModule | SymbolDefinedElsewhere | SymbolHidden));
    setRecordWord(module, record, HeadName, NoName);
    setRecordWord(module, record, HeadType, RecordResultType);
    setRecordWord(module, record, VariableTypeRecord, type);
    return record;
}

bool resolveResultHandOver(Module* module, uint16_t* record, Module** defining) {
    uint16_t at = *record;
    if (at < DataAreaStart + ImportHeadSize) return false;
    uint16_t head = uint16_t(at - ImportHeadSize);
    uint16_t function = recordWord(module, head, ImportUseEntry);
    if (recordKind(module, head) != TypedVariableEntryKind || !fitsIn(module, function, ImportedProcedureFirstWord) ||
        recordKind(module, function) != RecordFunction)
        return false;
    uint16_t nameAt = recordWord(module, function, HeadName);
    // Only the entry of another module's function leads to a hand-over record.
    if (!(recordWord(module, function, HeadFlags) & SymbolDefinedElsewhere) ||
        recordKind(module, uint16_t(function - ImportHeadSize)) != ProcedureEntryKind ||
        !importedResultType(module, function))
        refuse(module, nameAt, status::referencedNameKind);
    // The function as its entry binds it: its parameters and result type checked, the result's
    // type by the layout the user was compiled against (152 laid out anew, 151 gone).
    Module* source = resolveImportedRecord(module, &function);
    uint16_t handOver = recordWord(source, function, ProcedureResultHandOver);
    uint16_t result = recordWord(source, function, ProcedureFirstLocal);
    uint16_t flags = fitsIn(source, handOver, SymbolHeadSize + 4) ? recordWord(source, handOver, HeadFlags) : 0;
    if (!returnsRecord(source, function) || !result || !fitsIn(source, handOver, SymbolHeadSize + 4) ||
        recordKind(source, handOver) != RecordVariable || (flags & (StorageClassMask | SymbolDefinedElsewhere)) ||
        recordWord(source, handOver, HeadType) != RecordResultType ||
        recordWord(source, handOver, VariableTypeRecord) != recordWord(source, result, VariableTypeRecord))
        refuse(module, nameAt, status::referencedNameKind);
    *record = handOver;
    *defining = source;
    return true;
}

}  // namespace vkscript
