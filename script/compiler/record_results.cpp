// Functions whose result is a record: the body builds the result in a local record, each end of
// the function copies it into storage of the module, and each call copies it from there into a
// record of the calling scope before anything else can call the function again.
#include "compiler/codegen.h"

namespace vkscript {

namespace {

std::uint16_t recordBytes(Generator& g, std::uint16_t type) {
    return static_cast<std::uint16_t>((recordWord(g.module, type, TypeStorageSize) + 15u) & ~15u);
}

bool isImported(Generator& g, std::uint16_t record) {
    return (recordWord(g.module, record, HeadFlags) & SymbolDefinedElsewhere) != 0;
}

// A function of this module: its hand-over record (an entry for another module's function keeps
// parameter words where a function record keeps it).
std::uint16_t handOverOf(Generator& g, std::uint16_t function) {
    if (!function || recordKind(g.module, function) != RecordFunction || isImported(g, function)) return 0;
    return recordWord(g.module, function, ProcedureResultHandOver);
}

std::uint16_t firstLocal(Generator& g, std::uint16_t procedure) {
    return recordWord(g.module, procedure, ProcedureFirstLocal);
}

void setRecordType(Generator& g, std::uint16_t variable, std::uint16_t type) {
    setRecordWord(g.module, variable, HeadType, CompileTypeObject | DeclaredUserType);
    setRecordWord(g.module, variable, VariableTypeRecord, type);
}

}  // namespace

// The result variable carries the function's name but lives among the locals: the run time's
// result cell only says the result is a record, the caller takes the record itself.
void declareRecordResult(Generator& g, std::uint16_t function, const std::u16string& name, std::uint16_t type) {
    std::uint16_t result = insertRecord(g, function, 16, 3, name, RecordVariable, StorageLocal);
    setRecordType(g, result, type);
}

void completeRecordResult(Generator& g, std::uint16_t function, std::uint16_t type) {
    std::uint16_t handOver = insertRecord(g, function, 16, 3, std::u16string(), RecordVariable, StorageModule);
    setRecordType(g, handOver, type);
    setRecordWord(g.module, handOver, VariableStorage, allocateModuleStorage(g, recordBytes(g, type), nullptr));
    setRecordWord(g.module, function, ProcedureResultHandOver, handOver);
}

void beginProcedureBody(Generator& g) {
    beginClassMember(g);
    if (!handOverOf(g, g.procedure)) return;
    std::uint16_t result = firstLocal(g, g.procedure);
    std::uint16_t bytes = recordBytes(g, recordWord(g.module, result, VariableTypeRecord));
    setRecordWord(g.module, result, VariableStorage, allocateStorage(g, bytes, nullptr));
}

void endProcedureBody(Generator& g) {
    endClassMember(g);
    std::uint16_t handOver = handOverOf(g, g.procedure);
    if (!handOver) return;
    emitVariableAccess(g, handOver, true);
    emitVariableAccess(g, firstLocal(g, g.procedure), false);
    g.op(opAssign);
    g.shrink(2);
}

std::uint16_t recordResultType(Generator& g, std::uint16_t function) {
    if (!function || recordKind(g.module, function) != RecordFunction) return 0;
    if (isImported(g, function)) return importedResultType(g.module, function);
    std::uint16_t result = firstLocal(g, function);
    constexpr std::uint16_t RecordTypeWord = CompileTypeObject | DeclaredUserType;
    return result && (recordWord(g.module, result, HeadType) & (RecordTypeWord | CompileTypeMask)) == RecordTypeWord
               ? recordWord(g.module, result, VariableTypeRecord)
               : 0;
}

namespace {

constexpr std::uint16_t DryCopy = 0xFFFF;  // a dry generation's copy: no record, only code measured

std::uint16_t newResultCopy(Generator& g, std::uint16_t type) {
    std::uint16_t copy = insertRecord(g, g.procedure, 16, 3, std::u16string(), RecordVariable,
                                      g.procedure ? StorageLocal : StorageModule);
    setRecordType(g, copy, type);
    setRecordWord(g.module, copy, VariableStorage, allocateStorage(g, recordBytes(g, type), nullptr));
    return copy;
}

void pushPlaceholder(Generator& g, bool reference) {
    g.op(reference ? opRefModuleVariable : opPushModuleVariable);
    g.word(0);
    g.grow(1);
}

}  // namespace

std::uint16_t beginRecordResult(Generator& g, std::uint16_t function) {
    std::uint16_t type = recordResultType(g, function);
    if (!type) return 0;
    if (g.silent) {
        pushPlaceholder(g, true);
        return DryCopy;
    }
    std::uint16_t copy = newResultCopy(g, type);
    emitVariableAccess(g, copy, true);
    return copy;
}

// The call's result cell names the record the function that ran (an override too, another
// module's too) handed its result over in: it is copied into the record referred to below it.
// Without that reference (a call on an object on the stack) the copy is taken from the
// hand-over of the function called: of this module's, or through an entry standing for
// another module's, laid out by this module's import of the type.
void takeRecordResult(Generator& g, std::uint16_t function, std::uint16_t copy) {
    if (copy) {
        g.op(opAssign);
        g.shrink(2);
        if (copy == DryCopy)
            pushPlaceholder(g, false);
        else
            emitVariableAccess(g, copy, false);
        return;
    }
    std::uint16_t handOver = handOverOf(g, function);
    std::uint16_t type = handOver                              ? recordWord(g.module, handOver, VariableTypeRecord)
                         : function && isImported(g, function) ? importedResultType(g.module, function)
                                                               : 0;
    if (!type) return;
    g.op(opDrop);  // the result cell only names the type
    g.shrink(1);
    if (g.silent) {  // a dry generation keeps no record
        pushPlaceholder(g, false);
        return;
    }
    if (!handOver) handOver = importResultHandOver(g.module, function);
    copy = newResultCopy(g, type);
    emitVariableAccess(g, copy, true);
    emitVariableAccess(g, handOver, false);
    g.op(opAssign);
    g.shrink(2);
    emitVariableAccess(g, copy, false);
}

}  // namespace vkscript
