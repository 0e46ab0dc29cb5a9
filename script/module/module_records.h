// Data-area record kinds, their sizes and the byte offsets of the fields the run time reads.
// Records are stored formats (module images carry them byte for byte), so fields are offsets.
#pragma once
#include <cstddef>
#include <cstdint>

#include "module/module_store.h"

namespace vkscript {

enum RecordKind : uint16_t {
    RecordConstantAlternate = 1,
    RecordConstantValue = 2,
    RecordVariable = 3,
    RecordConstant = 4,
    RecordAliasVariable = 5,
    RecordLoopState = 6,
    RecordFunction = 7,
    RecordSub = 8,
    RecordProperty = 9,
    RecordUserType = 10,
    RecordScriptClass = 11,
    RecordLabel = 13,
    RecordArrayShape = 14,
    RecordHostProcedure = 15,
    RecordHostClass = 16,
    RecordHostClassMember = 17,
    RecordHostClassMethod = 18,
    RecordDefinition = 19,
    RecordBlobReference = 20,
    RecordHostVariable = 21,
    RecordName = 22,
    RecordUseEntry = 24,
    RecordFiller = 25,
    RecordLibrary = 26,
    RecordFirstImport = 27,
    RecordLastImport = 38,
    RecordHostProcedureVariant = 39,
    RecordMarkerA = 40,
    RecordMarkerB = 41,
    RecordMarkerC = 42,
};

// Import entry (kinds 27 to 38): its head stands before the copy of the definition's symbol
// record; a procedure's copy (kind 33) counts its parameter words, which follow at 80.
inline constexpr uint16_t ImportHeadSize = 8;
inline constexpr uint16_t ImportedProcedureWords = 78;
inline constexpr uint16_t ImportedProcedureFirstWord = 80;
// A property of an imported class (kind 35): both halves behind one head, as the compiler calls
// them; the write half's own head stands in the read half's last 8 bytes.
inline constexpr uint16_t RecordImportedProperty = RecordFirstImport + 8;
inline constexpr uint16_t RecordImportedPropertyWriteHalf = RecordFirstImport + 9;

// Fixed sizes by kind; 0 where the size depends on the record (see recordSize).
inline constexpr uint16_t NameRecordSize = 12;
inline constexpr uint16_t ProcedureRecordSize = 152;
inline constexpr uint16_t PropertyRecordSize = 2 * ProcedureRecordSize;

// SymbolRecord head.
inline constexpr uint16_t HeadKind = 0;
inline constexpr uint16_t HeadFlags = 2;
inline constexpr uint16_t HeadNextInList = 4;
inline constexpr uint16_t HeadNextInBucket = 6;
inline constexpr uint16_t HeadName = 8;
inline constexpr uint16_t HeadType = 10;
inline constexpr uint16_t SymbolHeadSize = 12;

// Head flags.
inline constexpr uint16_t StorageClassMask = 0x0003;
inline constexpr uint16_t SymbolParameter = 0x0001;  // on records of a procedure's local table
inline constexpr uint16_t SymbolDeclaredOnly = 0x0004;
inline constexpr uint16_t SymbolDynamicArray = 0x0008;
inline constexpr uint16_t SymbolPublic = 0x0010;
inline constexpr uint16_t SymbolDefinedElsewhere = 0x0040;
inline constexpr uint16_t PropertyAssignHalf = 0x0200;
// On a type or class declared, not yet defined.
inline constexpr uint16_t SymbolForwardOnly = 0x0400;
inline constexpr uint16_t SymbolHidden = 0x8000;  // a nameless variable the compiler made

enum StorageClass : uint16_t {
    StorageModule = 0,
    StorageParameter = 1,
    StorageLocal = 2,
    StorageMember = 3,
};

// Variable records (kinds 3, 5, 6, 21).
inline constexpr uint16_t VariableStorage = 12;
inline constexpr uint16_t VariableTypeRecord = 14;  // or the fixed text length
inline constexpr uint16_t VariableArrayShape = 16;  // fixed arrays: the shape record
inline constexpr uint16_t VariableArrayWord = 16;

// Procedure records (kinds 7 and 8, and each half of 9).
inline constexpr uint16_t ProcedureClass = 12;
inline constexpr uint16_t ProcedureLocals = 16;  // SymbolTable
// The first local record of the procedure: its parameters first (a function's result before them).
inline constexpr uint16_t ProcedureFirstLocal = ProcedureLocals + offsetof(SymbolTable, first);
inline constexpr uint16_t ProcedureParameterCount = 76;
inline constexpr uint16_t ProcedureLocalSize = 78;
inline constexpr uint16_t ProcedureStackDepth = 80;  // 32-bit
inline constexpr uint16_t ProcedureCodePosition = 84;
inline constexpr uint16_t ProcedureSecondEntry = 86;
// A function whose result is a record: the module-storage record the result is handed over in.
inline constexpr uint16_t ProcedureResultHandOver = 88;
inline constexpr uint16_t ProcedureLabels = 92;  // SymbolTable

// Library records (kind 26), listed from Module::libraryList: the next one, the name, the handle
// of the loaded library (0 until loaded).
inline constexpr uint16_t LibraryRecordSize = 12;
inline constexpr uint16_t LibraryNext = 2;
inline constexpr uint16_t LibraryName = 4;
inline constexpr uint16_t LibraryLoadedHandle = 8;

// Constant records: where opcode 126 finds the stored Value.
inline constexpr uint16_t ConstantValueAt = 8;  // kind 2
inline constexpr uint16_t ConstantAt = 16;      // kinds 1 and 4

// User types and script classes.
inline constexpr uint16_t TypeMembers = 16;  // SymbolTable
inline constexpr uint16_t TypeStorageSize = 76;
inline constexpr uint16_t TypeLength = 80;  // what the length built-in reports for a value
inline constexpr uint16_t ClassAlignment = 78;
inline constexpr uint16_t ClassBase = 82;
inline constexpr uint16_t ClassConstructor = 84;
inline constexpr uint16_t ClassDestructor = 86;
inline constexpr uint16_t ClassConstructorTakesArguments = 88;

// Array shape records (kind 14).
inline constexpr uint16_t ShapeDimensions = 4;
inline constexpr uint16_t ShapeElementSize = 6;
inline constexpr uint16_t ShapeElementType = 8;
inline constexpr uint16_t ShapeElementExtra = 10;
inline constexpr uint16_t ShapeModuleLink = 12;
inline constexpr uint16_t ShapeBounds = 16;

// Host or declared procedures (kinds 15, 18, 39): 38 + 2n bytes rounded up to 4.
inline constexpr uint16_t HostProcedureTypeCount = 32;
inline constexpr uint16_t HostProcedureParameterCount = 34;
inline constexpr uint16_t HostProcedureTypes = 38;

// Declared procedures (kind 15) before their counts: the entry bound on first call, the 32-bit
// value (the outside library's ordinal, the host's procedure key or the engine's routine), the
// library record, the flags, the entry's name (alias, or the name as written) and the word that
// marks one of the engine's own object routines.
inline constexpr uint16_t DeclaredBoundEntry = 12;  // 32-bit, 0 until bound
inline constexpr uint16_t DeclaredValue = 16;       // 32-bit
inline constexpr uint16_t DeclaredLibrary = 20;     // 0: none
inline constexpr uint16_t DeclaredFlags = 22;
inline constexpr uint16_t DeclaredEntryName = 24;
inline constexpr uint16_t DeclaredBuiltinMarker = 26;
inline constexpr uint16_t DeclaredCallingForm = 0x0003;  // DeclaredFlags: forms 0..2 (3 is refused)
inline constexpr uint16_t DeclaredServedByHost = 0x0004;
inline constexpr uint16_t DeclaredByOrdinal = 0x0008;
inline constexpr uint16_t BuiltinRoutineMarker = 0xFFFF;

// UseEntry (kind 24).
inline constexpr uint16_t UseEntryNext = 4;
inline constexpr uint16_t UseEntryName = 6;
inline constexpr uint16_t UseEntryModule = 8;  // 32-bit, bound at run time

// Declared type words (word 10 of a head).
inline constexpr uint16_t CompileTypeMask = 0x000F;
inline constexpr uint16_t CompileTypeObject = 9;
inline constexpr uint16_t DeclaredUserType = 0x0100;
inline constexpr uint16_t DeclaredHostClass = 0x0200;
inline constexpr uint16_t DeclaredScriptClass = 0x0400;
inline constexpr uint16_t DeclaredFixedText = 0x1000;
inline constexpr uint16_t DeclaredArray = 0x2000;
inline constexpr uint16_t DeclaredList = 0x4000;
inline constexpr uint16_t DeclaredByValue = 0x0800;
inline constexpr uint16_t DeclaredOptional = 0x0080;  // a host parameter that may be left out
// In parameter-word lists a word with any of these bits is followed by a second word (a fixed
// text's length, a record's or class's type).
inline constexpr uint16_t DeclaredWithSecondWord = 0x1700;

// Size of the record at `record` by its kind; 0 for a kind that is never stored.
uint16_t recordSize(const Module* module, uint16_t record);

inline uint16_t recordKind(const Module* module, uint16_t record) { return recordWord(module, record, HeadKind); }

inline Module* useEntryModule(const Module* module, uint16_t entry) {
    return reinterpret_cast<Module*>(readDword(module->dataArea + entry + UseEntryModule));
}

}  // namespace vkscript
