// Override lookup: from the object's class towards the declaring class, the first class that
// defines a member of the same name and kind supplies the implementation.
#include "runtime/member_override.h"

#include "module/module_records.h"
#include "runtime/object_registry.h"

namespace vkscript {

namespace {
// Base chains are short; a damaged chain that loops is cut off here.
inline constexpr int MaxClassDepth = 256;

const SymbolTable* memberTable(Module* module, uint16_t classRecord) {
    return reinterpret_cast<const SymbolTable*>(module->dataArea + classRecord + TypeMembers);
}
}  // namespace

uint8_t* findOverridingMember(Module** module, uint16_t* record, Module* classModule, uint16_t classRecord) {
    Module* memberModule = *module;
    uint16_t member = *record;
    uint16_t declaringClass = recordWord(memberModule, member, ProcedureClass);
    if (classModule == memberModule && classRecord == declaringClass) return memberModule->dataArea + member;
    uint16_t kind = recordKind(memberModule, member);
    uint16_t nameAt = recordWord(memberModule, member, HeadName);
    const NameTable* names = &memberModule->nameTable;
    if (nameAt < 4 || nameAt >= names->used) {
        *module = nullptr;
        *record = 0;
        return nullptr;
    }
    const char16_t* text = nameText(names, nameAt);
    uint16_t length = nameLength(names, nameAt);
    uint16_t hash = hashName(text, length);
    bool secondHalf = false;
    if (kind == RecordProperty) {
        uint8_t* first =
            findSymbolRecord(memberTable(memberModule, declaringClass), memberModule->dataArea, hash, nameAt);
        secondHalf = first != memberModule->dataArea + member;
    }
    Module* at = classModule;
    uint16_t cls = classRecord;
    for (int depth = 0; cls && depth < MaxClassDepth; ++depth) {
        // A base class of another module is looked at there.
        resolveClassLevel(&at, &cls);
        if (at == memberModule && cls == declaringClass) return memberModule->dataArea + member;
        uint16_t name = lookupName(&at->nameTable, text, length);
        if (name != NoName) {
            uint8_t* found = findSymbolRecord(memberTable(at, cls), at->dataArea, hash, name);
            if (found && readWord(found + HeadKind) == kind &&
                !(readWord(found + HeadFlags) & SymbolDefinedElsewhere)) {
                if (kind == RecordProperty && secondHalf) {
                    found += ProcedureRecordSize;
                    if (!(readWord(found + HeadFlags) & SymbolDynamicArray)) found = nullptr;
                }
                if (found) {
                    *module = at;
                    *record = uint16_t(found - at->dataArea);
                    return found;
                }
            }
        }
        cls = recordWord(at, cls, ClassBase);
    }
    *module = nullptr;
    *record = 0;
    return nullptr;
}

}  // namespace vkscript
