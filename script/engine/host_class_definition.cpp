// The host's definition of a class: its class record with properties, methods and events in a
// host-definitions module, registered under its identifier. Classes served by a DLL of their own
// and the other definition entries (constants, variables, procedures) belong to the linker.
#include <cstring>
#include <string>
#include <vector>

#include "engine/host_definitions.h"
#include "engine/module_manager.h"
#include "module/host_class_records.h"
#include "module/module_memory.h"
#include "runtime/class_registry.h"
#include "runtime/runtime_services.h"
#include "vkscript/error_frames.h"

namespace vkscript {

namespace {

constexpr uint16_t MaxDefinitionName = 40;

template <class T>
T readField(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// A definition name as 16-bit text: the engine's own form (1) copied, 8-bit host text widened.
bool definitionName(const void* text, int32_t charset, std::u16string& out) {
    out.clear();
    if (!text) return false;
    if (charset == charset::engine) {
        for (auto* c = static_cast<const char16_t*>(text); *c; ++c) out.push_back(*c);
    } else {
        for (auto* c = static_cast<const unsigned char*>(text); *c; ++c) out.push_back(char16_t(*c));
    }
    return !out.empty() && out.size() <= MaxDefinitionName;
}

struct Definer {
    Engine* engine;
    Module* module;
    int32_t charset;
    const GUID* const* identifiers;

    uint16_t intern(const void* text, bool upper, uint16_t* hash) {
        std::u16string name;
        if (!definitionName(text, charset, name)) raiseError(engine, status::invalidName);
        if (upper) upperCaseNameText(engine, name.data(), uint16_t(name.size()));
        uint16_t h = hashName(name.data(), uint16_t(name.size()));
        uint16_t offset = 0;
        internName(&module->nameTable, name.data(), uint16_t(name.size()), h, &offset);
        if (hash) *hash = h;
        return offset;
    }

    // A type word a member can take: a simple type, or an object of a bound host class (its record).
    uint16_t memberType(uint32_t word, uint16_t* classRecord) {
        uint16_t type = uint16_t(word & 0xFFFF);
        *classRecord = 0;
        if ((type & 0x070F) <= 6 && !(type & DeclaredHostClass)) return type;
        if ((type & 0x070F) != (DeclaredHostClass | CompileTypeObject)) raiseError(engine, status::typeNotAllowed);
        const GUID* id = identifiers ? identifiers[word >> 16] : nullptr;
        ClassRegistryEntry* entry = classRegistryFindBound(engine->classRegistry, id);
        if (!entry || entry->definingModule != module) raiseError(engine, status::typeClassMissing);
        *classRecord = entry->recordOffset;
        return type;
    }

    void addProperties(uint16_t classRecord, const uint8_t* description) {
        uint16_t count = readField<uint16_t>(description + 18);
        const uint8_t* properties = readField<const uint8_t*>(description + 20);
        for (uint16_t i = 0; i < count; ++i) {
            const uint8_t* p = properties + 16 * i;
            uint16_t hash = 0;
            uint16_t name = intern(readField<const void*>(p), true, &hash);
            uint16_t typeRecord = 0;
            uint16_t type = memberType(readField<uint32_t>(p + 8), &typeRecord);
            uint16_t flags = readField<uint16_t>(p + 12);
            uint16_t record = allocModuleRecord(module, HostPropertyRecordSize, 3);
            SymbolTable* table = reinterpret_cast<SymbolTable*>(module->dataArea + classRecord + HostClassMembers);
            uint16_t recordFlags = uint16_t(SymbolPublic | ((flags & 1) ? HostPropertyReadOnly : 0) |
                                            ((flags & 0x0100) ? 0x4000 : 0) | (flags & 0x8000));
            insertSymbolRecord(table, module->dataArea, record, hash, RecordHostClassMember, recordFlags);
            setRecordWord(module, record, HeadName, name);
            setRecordWord(module, record, HeadType, type);
            writeDword(module->dataArea + record + HostPropertyMember, readField<uint32_t>(p + 4));
            std::memcpy(module->dataArea + record + HostPropertyClassId, module->dataArea + classRecord + HostClassId,
                        16);
            setRecordWord(module, record, HostPropertyValue, readField<uint16_t>(p + 14));
            setRecordWord(module, record, HostPropertyTypeRecord, typeRecord);
        }
    }

    void addMethods(uint16_t classRecord, const uint8_t* description) {
        uint16_t count = readField<uint16_t>(description + 24);
        const uint8_t* methods = readField<const uint8_t*>(description + 26);
        for (uint16_t i = 0; i < count; ++i) {
            const uint8_t* m = methods + 24 * i;
            uint16_t flags = readField<uint16_t>(m + 18);
            if (flags & 0x0F) raiseError(engine, 45);  // methods in a DLL of the class: the linker's
            uint16_t parameters = uint16_t(readField<uint16_t>(m + 16) & 0xFF);
            const uint32_t* types = readField<const uint32_t*>(m + 8);
            if (!types) raiseError(engine, 47);
            std::vector<uint16_t> words;
            for (uint16_t t = 0; t <= parameters; ++t) {
                uint16_t typeRecord = 0;
                uint16_t word = uint16_t(types[t] & 0xFFFF);
                if (t == 0 && (word & CompileTypeMask) == NoResultType && !(word & 0xFFF0)) {
                    words.push_back(word);
                    continue;
                }
                words.push_back(memberType(types[t], &typeRecord));
                if (typeRecord) words.push_back(typeRecord);
            }
            uint16_t size = uint16_t((HostProcedureTypes + 2 * words.size() + 3) & ~3u);
            uint16_t record = allocModuleRecord(module, size, 3);
            uint16_t hash = 0;
            uint16_t name = intern(readField<const void*>(m), true, &hash);
            SymbolTable* table = reinterpret_cast<SymbolTable*>(module->dataArea + classRecord + HostClassMembers);
            insertSymbolRecord(table, module->dataArea, record, hash, RecordHostClassMethod, SymbolPublic);
            setRecordWord(module, record, HeadName, name);
            setRecordWord(module, record, HeadType, words[0]);
            writeDword(module->dataArea + record + HostMethodMember, readField<uint32_t>(m + 4));
            setRecordWord(module, record, HostMethodFlags, uint16_t(HostMethodObject | (flags & 0x80C0)));
            setRecordWord(module, record, HostProcedureTypeCount, uint16_t(words.size()));
            setRecordWord(module, record, HostProcedureParameterCount, parameters);
            for (size_t w = 0; w < words.size(); ++w)
                setRecordWord(module, record, uint16_t(HostProcedureTypes + 2 * w), words[w]);
        }
    }

    void addEvents(uint16_t classRecord, const uint8_t* description) {
        uint16_t count = readField<uint16_t>(description + 30);
        const uint8_t* events = readField<const uint8_t*>(description + 32);
        // From the last to the first, each at the head: the list ends in declaration order.
        for (uint16_t i = count; i-- > 0;) {
            const uint8_t* e = events + 20 * i;
            uint16_t parameters = readField<uint16_t>(e + 16);
            const uint32_t* types = readField<const uint32_t*>(e + 8);
            uint16_t record = allocModuleRecord(module, uint16_t(HostEventTypes + 2 * parameters + 4), 3);
            setRecordWord(module, record, HeadKind, RecordDefinition);
            setRecordWord(module, record, HostEventName, intern(readField<const void*>(e), true, nullptr));
            setRecordWord(module, record, HostEventFlags, readField<uint16_t>(e + 18));
            writeDword(module->dataArea + record + HostEventNumber, readField<uint32_t>(e + 4));
            setRecordWord(module, record, HostEventTypeCount, types ? parameters : 0);
            for (uint16_t t = 0; types && t < parameters; ++t)
                setRecordWord(module, record, uint16_t(HostEventTypes + 2 * t), uint16_t(types[t]));
            setRecordWord(module, record, HostEventNext, recordWord(module, classRecord, HostClassEvents));
            setRecordWord(module, classRecord, HostClassEvents, record);
        }
    }
};

}  // namespace

ApiStatus defineHostClass(Engine* engine, int32_t messageCharset, const void* libraryName, const void* entryName,
                          uint16_t ordinal, const GUID* const* identifiers, const void* description,
                          uint32_t classValue, Module* module) {
    if (!engine || !description) return status::badArgument;
    if (!module) module = engine->definitionsModule;
    if (!module || (module != engine->definitionsModule && !isLoadedModule(engine, module))) return status::badArgument;
    auto* d = static_cast<const uint8_t*>(description);
    int32_t charset = readField<int32_t>(d);
    // Classes served from a DLL of their own are bound by the linker, which this build lacks.
    if ((libraryName && *static_cast<const char*>(libraryName)) || entryName || ordinal) return status::notAvailable;
    if (!identifiers) return status::badArgument;
    const GUID* id = identifiers[readField<uint16_t>(d + 8)];
    const GUID* parentId = identifiers[readField<uint16_t>(d + 10)];
    if (!id) return status::badArgument;
    HostClassRegistry* registry = engine->classRegistry;
    ClassRegistryEntry* parent = nullptr;
    if (parentId && !sameClassId(*parentId, NullClassId)) {
        parent = classRegistryFindBound(registry, parentId);
        if (!parent) return status::parentClassMissing;
    }
    std::u16string name;
    if (!definitionName(readField<const void*>(d + 4), charset, name)) return status::badArgument;
    upperCaseNameText(engine, name.data(), uint16_t(name.size()));
    uint16_t hash = hashName(name.data(), uint16_t(name.size()));
    for (Module* m = engine->allModules.first; m; m = m->allModulesLink.next) {
        uint16_t offset = lookupName(&m->nameTable, name.data(), uint16_t(name.size()));
        if (offset && findSymbolRecord(&m->typeTable, m->dataArea, hash, offset)) return status::alreadyDefined;
    }
    ClassRegistryEntry* entry = registryInsert(registry, id);
    if (!entry) return status::trapped;
    if (isBound(entry)) return status::alreadyDefined;

    uint16_t trapped = runTrapped(errorService(engine), [&] {
        Definer definer{engine, module, charset, identifiers};
        uint16_t nameOffset = 0;
        internName(&module->nameTable, name.data(), uint16_t(name.size()), hash, &nameOffset);
        uint16_t record = allocModuleRecord(module, HostClassRecordSize, 3);
        insertSymbolRecord(&module->typeTable, module->dataArea, record, hash, RecordHostClass, SymbolPublic);
        setRecordWord(module, record, HeadName, nameOffset);
        setRecordWord(module, record, HeadType, CompileTypeObject | DeclaredHostClass);
        std::memcpy(module->dataArea + record + HostClassId, id, 16);
        if (parent) {
            std::memcpy(module->dataArea + record + HostClassParentId, &parent->classId, 16);
            if (parent->definingModule == module)
                setRecordWord(module, record, HostClassParentRecord, parent->recordOffset);
        }
        writeDword(module->dataArea + record + HostClassVersion, readField<uint32_t>(d + 12));
        writeDword(module->dataArea + record + HostClassCharset, uint32_t(messageCharset));
        uint16_t flags = readField<uint16_t>(d + 16);
        setRecordWord(module, record, HostClassFlags,
                      uint16_t(((flags & 0x02) ? HostClassAsksHost : 0) | ((flags & 0x01) ? HostClassCollection : 0)));
        registryBindModule(entry, classValue, readField<uint32_t>(d + 12), module, record);
        entry->parent = parent;
        definer.addMethods(record, d);
        definer.addProperties(record, d);
        definer.addEvents(record, d);
        setRecordWord(module, record, HostClassNext, module->hostClassList);
        module->hostClassList = record;
    });
    if (trapped) {
        registryRemove(registry, id);
        return trapped >= 41 && trapped <= 55 ? trapped : status::trapped;
    }
    publishModule(engine, module);
    module->definitionFlags |= DefinedClasses;
    if (engine->notifyOptions & 1) notifyHost(engine, RequestClassesChanged, 0, reinterpret_cast<void*>(uintptr_t(1)));
    return status::ok;
}

}  // namespace vkscript
