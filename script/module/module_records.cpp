// Record sizes by kind: what lets the data area be walked from offset 4 to its used size.
#include "module/module_records.h"

namespace vkscript {

namespace {
uint16_t roundToFour(uint32_t bytes) { return uint16_t((bytes + 3) & ~3u); }
}  // namespace

// Dispatches on the kind word alone, then reads a count or type word from the record where the
// size varies, so those words must be in place before a walk reaches the record.
uint16_t recordSize(const Module* module, uint16_t record) {
    uint16_t kind = recordKind(module, record);
    switch (kind) {
        case RecordConstantAlternate:
        case RecordConstant:
            return 32;
        case RecordConstantValue:
            return 24;
        case RecordVariable:
            // An array variable needs the extra word at 16 (VariableArrayShape), which lies past
            // the 16 bytes of a plain one.
            return (recordWord(module, record, HeadType) & DeclaredArray) ? 20 : 16;
        case RecordAliasVariable:
        case RecordLoopState:
        case RecordLabel:
            return 16;
        case RecordFunction:
        case RecordSub:
            return ProcedureRecordSize;
        case RecordProperty:
            return PropertyRecordSize;
        case RecordUserType:
            return 84;
        case RecordScriptClass:
            return 92;
        case RecordArrayShape:
            return uint16_t(16 + 4 * recordWord(module, record, ShapeDimensions));
        case RecordHostProcedure:
        case RecordHostClassMethod:
        case RecordHostProcedureVariant:
            // Must agree with procedureRecordSize: two type words give 38 + 4 = 42, rounded up to
            // 44.
            return roundToFour(38u + 2u * recordWord(module, record, HostProcedureTypeCount));
        case RecordHostClass:
            return 144;
        case RecordHostClassMember:
            return 36;
        case RecordDefinition: {
            uint16_t listed = recordWord(module, record, 12);
            // Must agree with nameListSize: an empty list takes 16, not the 24 that rounding 22
            // would give, while two names take 26, rounded to 28.
            return listed ? roundToFour(22u + 2u * listed) : 16;
        }
        case RecordBlobReference:
            return 8;
        case RecordHostVariable:
            return 24;
        case RecordName:
        case RecordLibrary:
        case RecordMarkerA:
        case RecordMarkerB:
        case RecordMarkerC:
            return 12;
        case RecordUseEntry:
            return 20;
        case RecordFiller:
            return 2;
        default:
            break;
    }
    if (kind >= RecordFirstImport && kind <= RecordLastImport) {
        // 28: a variable's symbol head only; 33: a procedure's scope part and its parameter words.
        if (kind == RecordFirstImport + 1) return uint16_t(ImportHeadSize + SymbolHeadSize);
        if (kind == RecordFirstImport + 6)
            return uint16_t(
                ImportHeadSize +
                ((2u * recordWord(module, uint16_t(record + ImportHeadSize), ImportedProcedureWords) + 83u) & ~3u));
        uint16_t copy = uint16_t(record + ImportHeadSize);
        // A copy is never itself an import, so the call below recurses one level at most.
        if (recordKind(module, copy) >= RecordFirstImport) return 0;
        uint16_t copied = recordSize(module, copy);
        // An unknown size stays 0 instead of becoming a bare head's 8, which would send a walk
        // into the middle of the copy.
        return copied ? uint16_t(ImportHeadSize + copied) : 0;
    }
    return 0;
}

}  // namespace vkscript
