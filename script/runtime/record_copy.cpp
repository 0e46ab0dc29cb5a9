// Whole-record copies of user types, member by member, and the base-class walk of script classes.
#include <cstring>

#include "module/module_records.h"
#include "module/module_store.h"
#include "core/error_ids.h"
#include "runtime/arrays.h"
#include "runtime/assignment.h"
#include "runtime/container_elements.h"
#include "runtime/lists.h"
#include "runtime/object_registry.h"
#include "core/error_raise.h"
#include "runtime/script_string.h"

namespace vkscript {
namespace {

// Number given with the internal error when a member's type fits no branch of copyRecord.
constexpr int LaterSubsystem = 1143;

bool holdsContainer(const Value& v) { return (v.type & ContainerMask) != 0; }

// Bytes of a plain record member by its compile type (Integer 1, Long 2, Single 3, Double 4,
// Currency 5, Date 7).
uint32_t plainMemberBytes(uint16_t compile) {
    switch (compile) {
        case 1:
            return 2;
        case 2:
        case 3:
            return 4;
        case 4:
        case 5:
        case 7:
            return 8;
        default:
            // Zero tells copyRecord that the type is not plain data, and it then raises instead of
            // copying.
            return 0;
    }
}

// A fixed array member, element by element by its type.
void copyFixedArrayMember(Engine* engine, Module* module, uint16_t shapeRecord, uint8_t* to, const uint8_t* from) {
    // shapeRecord is an offset into the module's data area. Both arrays are read through this one
    // shape, so they must have the same layout.
    const auto* shape = reinterpret_cast<const ArrayShape*>(module->dataArea + shapeRecord);
    uint32_t count = arrayElementCount(shape);
    uint16_t size = shape->elementSize;
    switch (elementKindOf(shape->elementType)) {
        case ElementKind::Record:
            // Elements lie inline, size bytes apart, and elementExtra names their record type.
            // This recursion lets strings and Variants inside them get their own handling.
            for (uint32_t i = 0; i < count; ++i)
                copyRecord(engine, module, shape->elementExtra, to + i * size, from + i * size);
            return;
        case ElementKind::String:
            for (uint32_t i = 0; i < count; ++i) {
                char16_t* incoming;
                char16_t* old;
                std::memcpy(&incoming, from + i * size, sizeof incoming);
                std::memcpy(&old, to + i * size, sizeof old);
                if (incoming) addStringRef(engine, incoming);
                std::memcpy(to + i * size, &incoming, sizeof incoming);
                releaseString(engine, old);
            }
            return;
        case ElementKind::Variant:
            for (uint32_t i = 0; i < count; ++i) {
                auto* held = reinterpret_cast<Value*>(to + i * size);
                Value copy = *reinterpret_cast<const Value*>(from + i * size);
                releaseValue(engine, held);
                if (!addElementReference(engine, &copy)) raiseError(engine, run_error::TypeMismatch);
                *held = copy;
            }
            return;
        case ElementKind::HostObject:
        case ElementKind::ScriptObject:
            // Object elements are refused here just as copyRecord refuses object members.
            raiseInternalError(engine, 3, 10);
        default:
            // The remaining kinds are copied as one block of bytes, without any reference
            // counting.
            std::memcpy(to, from, count * size);
            return;
    }
}

}  // namespace

bool sameRecordType(Module* a, uint16_t typeA, Module* b, uint16_t typeB) {
    // Comes before the null test, so two missing types (null modules, record 0) count as the same,
    // while a missing and a present one differ.
    if (a == b && typeA == typeB) return true;
    if (!a || !b || !typeA || !typeB) return false;
    // An imported type's entry is replaced by the module and record it resolves to. Without this,
    // two modules using one type would compare as different.
    if (recordWord(a, typeA, HeadFlags) & SymbolDefinedElsewhere) a = resolveImportedRecord(a, &typeA);
    if (recordWord(b, typeB, HeadFlags) & SymbolDefinedElsewhere) b = resolveImportedRecord(b, &typeB);
    return a == b && typeA == typeB;
}

// A type of another module is walked through the importing module's copy, which holds every member.
void copyRecord(Engine* engine, Module* typeModule, uint16_t typeRecord, uint8_t* destination, const uint8_t* source) {
    // The table head is copied out of the data area, and nextSymbolRecord walks this local copy; a
    // null member starts the walk.
    SymbolTable members;
    std::memcpy(&members, typeModule->dataArea + typeRecord + TypeMembers, sizeof members);
    for (uint8_t* member = nextSymbolRecord(&members, typeModule->dataArea, nullptr); member;
         member = nextSymbolRecord(&members, typeModule->dataArea, member)) {
        // The table can hold records of other kinds, which have no storage to copy.
        if (readWord(member + HeadKind) != RecordVariable) continue;
        uint16_t declared = readWord(member + HeadType);
        uint16_t flags = readWord(member + HeadFlags);
        // One offset serves both sides, so source and destination must both be laid out as
        // typeRecord describes.
        uint16_t at = readWord(member + VariableStorage);
        uint8_t* to = destination + at;
        const uint8_t* from = source + at;
        uint16_t compile = declared & CompileTypeMask;
        // These flags share the word with the compile type, so they are tested before any branch
        // that looks at the type alone.
        if (declared & (DeclaredArray | DeclaredList)) {
            // Only fixed arrays can be copied as members. Members ahead of this one have already
            // been copied when it raises.
            if ((declared & DeclaredList) || (flags & SymbolDynamicArray)) raiseError(engine, run_error::TypeMismatch);
            copyFixedArrayMember(engine, typeModule, readWord(member + VariableArrayShape), to, from);
            continue;
        }
        // No declared type means the member is a Variant and holds a whole Value cell.
        if (declared == 0) {
            auto* held = reinterpret_cast<Value*>(to);
            auto* incoming = reinterpret_cast<Value*>(const_cast<uint8_t*>(from));
            Value copy{};
            if (holdsContainer(*incoming)) {
                // The array or List is duplicated into a local first, and a failure raises here,
                // before the destination's old value is released.
                raiseStatus(engine, (incoming->type & ListFlag) ? copyList(engine, &copy, incoming)
                                                                : copyArray(engine, &copy, incoming));
                releaseValue(engine, held);
                *held = copy;
                continue;
            }
            copyValue(engine, &copy, incoming);
            // Released only after the copy is made, so copying a record onto itself does not lose
            // the value being read.
            releaseValue(engine, held);
            *held = copy;
        } else if (declared & DeclaredFixedText) {
            // For fixed text VariableTypeRecord holds the length in characters, not a record: 10
            // characters are 20 bytes.
            std::memcpy(to, from, 2u * readWord(member + VariableTypeRecord));
        } else if (compile == 6) {
            char16_t* incoming;
            char16_t* old;
            std::memcpy(&incoming, from, sizeof incoming);
            std::memcpy(&old, to, sizeof old);
            incoming = incoming ? addStringRef(engine, incoming) : nullptr;
            std::memcpy(to, &incoming, sizeof incoming);
            // Released last: if both records share the string, or are the same record, the new
            // reference already keeps it alive.
            releaseString(engine, old);
        } else if (compile == CompileTypeObject && (declared & DeclaredUserType)) {
            // A nested record lies inline at its member offset, and its type record is looked up
            // in the same module.
            copyRecord(engine, typeModule, readWord(member + VariableTypeRecord), to, from);
        } else if (compile == CompileTypeObject) {
            // Records hold no object references.
            raiseInternalError(engine, 3,
                               (declared & DeclaredHostClass)     ? 10
                               : (declared & DeclaredScriptClass) ? 11
                                                                  : 12);
        } else if (uint32_t bytes = plainMemberBytes(compile)) {
            // Plain data owns nothing, so the bytes replace the old value directly: 2 for an
            // Integer, 8 for a Double.
            std::memcpy(to, from, bytes);
        } else {
            raiseInternalError(engine, 3, LaterSubsystem);
        }
    }
}

bool isDerivedScriptClass(Engine* engine, Module* targetModule, uint16_t targetRecord, Module* sourceModule,
                          uint16_t sourceRecord) {
    // Only when both classes are missing is this an internal error; a missing source alone answers
    // false below.
    if ((!targetModule || !targetRecord) && (!sourceModule || !sourceRecord)) raiseInternalError(engine, 3, 9);
    // Classes of other modules are compared as the classes their entries stand for.
    if (targetModule && targetRecord) resolveClassLevel(&targetModule, &targetRecord);
    Module* module = sourceModule;
    uint16_t record = sourceRecord;
    if (!module || !record) return false;
    // The source is resolved like the target, because the walk compares module and record
    // directly.
    resolveClassLevel(&module, &record);
    // A damaged chain may loop: after as many steps as there are record offsets the target
    // cannot be in it.
    for (uint32_t steps = 0; steps <= 0xFFFF; ++steps) {
        // Tested before the first step up, so a class counts as derived from itself.
        if (module == targetModule && record == targetRecord) return true;
        // Moves module and record together, since a base class may belong to another module; false
        // means the chain has ended without a match.
        if (!nextClassLevel(&module, &record)) return false;
    }
    // Reached only after 65536 levels without a match or an end.
    return false;
}

}  // namespace vkscript
