// Types compared across modules: two type references (module, record, type word) are the same
// type, or a value of one may be assigned to the other. Host classes compare by class identifier (the registry knows
// which derives from which), script classes and user types by their defining record.
#include <cstring>

#include "engine/linker.h"
#include "module/host_class_records.h"
#include "module/module_records.h"
#include "runtime/class_registry.h"

namespace vkscript {

namespace {

constexpr uint16_t HostClassObject = CompileTypeObject | DeclaredHostClass;  // 0x0209
constexpr uint16_t ByClassIdentifier = 0x8000;  // 0x8209: the record word is a registry ordinal

// The record a reference's type names, in the module that defines it: a class given by its
// registry ordinal is the class the registry binds; an import entry is resolved. False when
// the reference names no record (or a class that is not bound).
bool definitionOf(Engine* engine, TypeReference& r) {
    if ((r.type & ~ByClassIdentifier) == HostClassObject && (r.type & ByClassIdentifier)) {
        ClassRegistryEntry* entry =
            engine->classRegistry ? registryFindByOrdinal(engine->classRegistry, r.record) : nullptr;
        if (!isBound(entry)) return false;
        r.module = entry->definingModule;
        r.record = entry->recordOffset;
        r.type = HostClassObject;
    }
    if (!r.module || !r.record) return false;
    if (recordWord(r.module, r.record, HeadFlags) & SymbolDefinedElsewhere) {
        Module* defining = nullptr;
        resolveExternalReference(r.module, &r.record, &defining);
        r.module = defining;
    }
    return r.module && r.record;
}

const GUID* hostClassId(const TypeReference& r) {
    if (recordKind(r.module, r.record) != RecordHostClass) return nullptr;
    return reinterpret_cast<const GUID*>(r.module->dataArea + r.record + HostClassId);
}

bool sameRecords(Engine* engine, TypeReference a, TypeReference b) {
    if (!definitionOf(engine, a) || !definitionOf(engine, b)) return false;
    const GUID* idA = hostClassId(a);
    const GUID* idB = hostClassId(b);
    if (idA || idB) return idA && idB && sameClassId(*idA, *idB);
    return a.module == b.module && a.record == b.record;
}

bool namesRecord(uint16_t type) {
    return (type & DeclaredWithRecord) || (type & ~ByClassIdentifier) == HostClassObject;
}

}  // namespace

bool isSameType(Engine* engine, const TypeReference& a, const TypeReference& b) {
    uint16_t plainA = uint16_t(a.type & ~ByClassIdentifier);
    uint16_t plainB = uint16_t(b.type & ~ByClassIdentifier);
    if (plainA != plainB) return false;
    if (!namesRecord(a.type)) return (a.type & DeclaredFixedText) ? a.record == b.record : true;
    return sameRecords(engine, a, b);
}

bool isTypeAssignable(Engine* engine, const TypeReference& target, const TypeReference& source) {
    if (isSameType(engine, target, source)) return true;
    if ((target.type & ~ByClassIdentifier) != (source.type & ~ByClassIdentifier)) return false;
    TypeReference t = target;
    TypeReference s = source;
    if (!namesRecord(t.type) || !definitionOf(engine, t) || !definitionOf(engine, s)) return false;
    const GUID* base = hostClassId(t);
    const GUID* derived = hostClassId(s);
    if (base || derived)
        return base && derived && engine->classRegistry &&
               classIsSameOrDerived(engine->classRegistry, base, derived) != 0;
    // A script class whose base chain reaches the target's class; a damaged chain may loop.
    for (uint32_t steps = 0; steps <= 0xFFFF && recordKind(s.module, s.record) == RecordScriptClass; ++steps) {
        if (s.module == t.module && s.record == t.record) return true;
        uint16_t base = recordWord(s.module, s.record, ClassBase);
        if (!base) return false;
        s.record = base;
        if (!definitionOf(engine, s)) return false;
    }
    return false;
}

}  // namespace vkscript
