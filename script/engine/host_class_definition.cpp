// The host's definition of a class: its class record with properties, methods and events in a
// host-definitions module, registered under its identifier. A class served by a DLL keeps its
// library and callback entry for the linker to bind.
#include <cstring>
#include <string>
#include <vector>

#include "engine/host_definition_frame.h"
#include "engine/host_definitions.h"
#include "engine/module_manager.h"
#include "module/host_class_records.h"
#include "module/host_definition_records.h"
#include "module/module_memory.h"
#include "runtime/class_registry.h"
#include "runtime/declared_procedures.h"
#include "runtime/runtime_services.h"
#include "vkscript/error_frames.h"
#include "vkscript/host_class_description.h"

namespace vkscript {

namespace {

// Turns a host's class description into a class record with member records in a module's data
// area, and binds the class identifier to that record in the registry. defineHostClass first
// refuses bad arguments, a missing parent and duplicate names, then does the building inside one
// trapped block, so an error raised at any depth ends in a single rollback. Definer carries what
// the member builders share and appends properties, methods and events to a class record that is
// already filled in and bound. Records refer to each other by 16-bit offsets into the module's
// data area, so an offset means something only together with its module.
struct Definer {
    Engine* engine;
    Module* module;
    int32_t charset;
    const GUID* const* identifiers;

    // Names of classes' members pass upper as true; the entry name of a DLL function passes false.
    // The hash may be null when the name goes into no symbol table.
    uint16_t intern(const void* text, bool upper, uint16_t* hash) {
        return internDefinitionName(engine, module, text, charset, upper, hash);
    }

    // A type word a member can take: a simple type, or an object of a bound host class (its record).
    uint16_t memberType(uint32_t word, uint16_t* classRecord) {
        return convertDefinitionType(engine, identifiers, module, word, classRecord);
    }

    // Each property becomes a record in the class's own member table. The class record must
    // already hold its identifier, because every property record takes a copy of it.
    void addProperties(uint16_t classRecord, const HostClassDescription& description) {
        for (uint16_t i = 0; i < description.propertyCount; ++i) {
            const HostPropertyDescription& p = description.properties[i];
            uint16_t hash = 0;
            uint16_t name = intern(p.name, true, &hash);
            uint16_t typeRecord = 0;
            uint16_t type = memberType(p.type, &typeRecord);
            uint16_t flags = p.flags;
            uint16_t record = allocModuleRecord(module, HostPropertyRecordSize, 3);
            SymbolTable* table = reinterpret_cast<SymbolTable*>(module->dataArea + classRecord + HostClassMembers);
            // Bit 0 becomes HostPropertyReadOnly, 0x0100 moves to 0x4000 and 0x8000 stays in
            // place. Flags of 0x8101 therefore give SymbolPublic, HostPropertyReadOnly, 0x4000 and
            // 0x8000 together.
            uint16_t recordFlags = uint16_t(SymbolPublic | ((flags & 1) ? HostPropertyReadOnly : 0) |
                                            ((flags & 0x0100) ? 0x4000 : 0) | (flags & 0x8000));
            insertSymbolRecord(table, module->dataArea, record, hash, RecordHostClassMember, recordFlags);
            setRecordWord(module, record, HeadName, name);
            setRecordWord(module, record, HeadType, type);
            writeDword(module->dataArea + record + HostPropertyMember, p.member);
            std::memcpy(module->dataArea + record + HostPropertyClassId, module->dataArea + classRecord + HostClassId,
                        16);
            setRecordWord(module, record, HostPropertyValue, p.value);
            setRecordWord(module, record, HostPropertyTypeRecord, typeRecord);
        }
    }

    // Lies just above the four kind bits, so a method of any kind can carry it.
    static constexpr uint16_t HostMethodIsDefault = 0x10;

    // Types are checked before the record is allocated, since its size depends on the checked word
    // list. The class's library word must be set before this runs, as methods in a DLL copy it.
    void addMethods(uint16_t classRecord, const HostClassDescription& description, uint16_t ownIndex) {
        for (uint16_t i = 0; i < description.methodCount; ++i) {
            const HostMethodDescription& m = description.methods[i];
            uint16_t flags = m.flags;
            // The low four bits are the kind, valid from 0 to 3. Flags of 0x92 mean kind 2, the
            // default slot (0x10) and one extra type word (0x80).
            uint16_t kind = flags & 0x0F;
            if (kind > 3) raiseError(engine, status::methodKindNotSettable);
            uint16_t parameters = uint16_t(m.parameterCount & 0xFF);
            const uint32_t* types = m.types;
            if (!types) raiseError(engine, status::methodTypeNotValid);
            // The host's list starts with the result type, then one word per parameter, then one
            // more if 0x80 is set: two parameters with 0x80 make four words. Working on a copy
            // lets the result word be changed without writing to the host's array.
            std::vector<uint32_t> given(types, types + parameters + 1 + ((flags & 0x80) ? 1 : 0));
            uint16_t result = uint16_t(given[0]);
            if (!isValidDeclaredType(kind, &result)) raiseError(engine, status::methodTypeNotValid);
            // The check receives the result type by pointer, so its low half is written back while
            // the high half stays as the host gave it.
            given[0] = (given[0] & 0xFFFF0000u) | result;
            std::vector<uint16_t> words = checkParameterTypes(engine, identifiers, module, given.data(),
                                                              uint16_t(given.size()), ownIndex, classRecord);
            uint16_t record = allocModuleRecord(module, procedureRecordSize(uint16_t(words.size())), 3);
            // This record enters no symbol table, so its kind and flags are written by hand. The
            // class has one such slot; if several methods carry the flag, the last one stays in
            // it.
            if (flags & HostMethodIsDefault) {  // the class's default slot, without a name
                setRecordWord(module, record, HeadKind, RecordHostClassMethod);
                setRecordWord(module, record, HeadFlags, SymbolPublic);
                setRecordWord(module, classRecord, HostClassCreator, record);
            } else {
                uint16_t hash = 0;
                uint16_t name = intern(m.name, true, &hash);
                SymbolTable* table = reinterpret_cast<SymbolTable*>(module->dataArea + classRecord + HostClassMembers);
                insertSymbolRecord(table, module->dataArea, record, hash, RecordHostClassMethod, SymbolPublic);
                setRecordWord(module, record, HeadName, name);
            }
            setRecordWord(module, record, HeadType, words[0]);
            writeDword(module->dataArea + record + HostMethodMember, m.member);
            // Only 0x8000, 0x80 and 0x40 are carried over from the host's flags; the kind and
            // default bits are dropped. Flags of 0x8092 leave 0x8080.
            setRecordWord(module, record, HostMethodFlags,
                          uint16_t((kind != ProcedureKindHost ? 0 : HostMethodObject) | (flags & 0x80C0)));
            if (kind !=
                ProcedureKindHost) {  // in the class's DLL: by its member number as ordinal, else by its own name
                setProcedureKind(module, record, kind);
                setRecordWord(module, record, DeclaredLibrary, recordWord(module, classRecord, HostClassLibrary));
                // Without a member number the entry is found by name, so the name is interned
                // again with its case kept, apart from the upper-case one in HeadName. This holds
                // for a default method too, although it has no HeadName.
                if (m.member)
                    setRecordWord(module, record, DeclaredFlags,
                                  uint16_t(recordWord(module, record, DeclaredFlags) | DeclaredByOrdinal));
                else
                    setRecordWord(module, record, DeclaredEntryName, intern(m.name, false, nullptr));
            }
            // The type count covers the whole word list with the result in slot 0, while the
            // parameter count leaves out the result and any extra word.
            setRecordWord(module, record, HostProcedureTypeCount, uint16_t(words.size()));
            setRecordWord(module, record, HostProcedureParameterCount, parameters);
            for (size_t w = 0; w < words.size(); ++w)
                setRecordWord(module, record, uint16_t(HostProcedureTypes + 2 * w), words[w]);
        }
    }

    void addEvents(uint16_t classRecord, const HostClassDescription& description) {
        // From the last to the first, each at the head: the list ends in declaration order.
        for (uint16_t i = description.eventCount; i-- > 0;) {
            // With three events the loop takes 2, 1, 0, and the finished chain reads 0, 1, 2.
            const HostEventDescription& e = description.events[i];
            uint16_t parameters = e.parameterCount;
            const uint32_t* types = e.types;
            // Room is reserved for every parameter's type word and four bytes more, even when the
            // host gives no types: three parameters take ten bytes after HostEventTypes.
            uint16_t record = allocModuleRecord(module, uint16_t(HostEventTypes + 2 * parameters + 4), 3);
            setRecordWord(module, record, HeadKind, RecordDefinition);
            setRecordWord(module, record, HostEventName, intern(e.name, true, nullptr));
            setRecordWord(module, record, HostEventFlags, e.flags);
            writeDword(module->dataArea + record + HostEventNumber, e.number);
            // A null type list is stored as a count of 0, so a reader does not take the unfilled
            // words for types.
            setRecordWord(module, record, HostEventTypeCount, types ? parameters : 0);
            for (uint16_t t = 0; types && t < parameters; ++t)
                setRecordWord(module, record, uint16_t(HostEventTypes + 2 * t), uint16_t(types[t]));
            // Events are in no symbol table; this chain from the class record is what links them
            // to it.
            setRecordWord(module, record, HostEventNext, recordWord(module, classRecord, HostClassEvents));
            setRecordWord(module, classRecord, HostClassEvents, record);
        }
    }
};

}  // namespace

// A null module means the engine's definitions module. Success returns status::ok after the module
// is published.
ApiStatus defineHostClass(Engine* engine, int32_t messageCharset, const void* libraryName, const void* entryName,
                          uint16_t ordinal, const GUID* const* identifiers, const void* description,
                          uint32_t classValue, Module* module) {
    if (!engine || !description) return status::badArgument;
    if (!module) module = engine->definitionsModule;
    // A module handed in by the host must be one the engine has loaded, and that is checked before
    // its fields are read.
    if (!module || (module != engine->definitionsModule && !isLoadedModule(engine, module))) return status::badArgument;
    HostClassDescription d;
    std::memcpy(&d, description, sizeof d);
    int32_t charset = d.charset;
    // An empty library name counts as none, and then the ordinal and entry name are ignored.
    bool library = libraryName && *static_cast<const char*>(libraryName);
    if (!identifiers) return status::badArgument;
    // The description names classes by index into the host's identifier array. The parent's slot
    // is read even for a class without a parent, so it must exist and hold null or NullClassId.
    const GUID* id = identifiers[d.identifier];
    const GUID* parentId = identifiers[d.parentIdentifier];
    if (!id) return status::badArgument;
    HostClassRegistry* registry = engine->classRegistry;
    ClassRegistryEntry* parent = nullptr;
    GUID parentKey{};
    if (parentId) std::memcpy(&parentKey, static_cast<const void*>(parentId), sizeof parentKey);
    if (parentId && !sameClassId(parentKey, NullClassId)) {
        // A parent must already be bound, so a host defines base classes before the classes
        // derived from them.
        parent = classRegistryFindBound(registry, parentId);
        if (!parent) return status::parentClassMissing;
    }
    std::u16string name;
    if (!convertDefinitionName(engine, d.name, charset, name)) return status::badArgument;
    // Upper-casing comes before hashing, so names that differ only in case count as the same
    // class.
    upperCaseNameText(engine, name.data(), uint16_t(name.size()));
    uint16_t hash = hashName(name.data(), uint16_t(name.size()));
    // A name's offset differs from module to module, so it is looked up afresh in each. Offset 0
    // means the module does not know the name and so cannot have a type called that.
    auto definesName = [&](Module* m) {
        uint16_t offset = lookupName(&m->nameTable, name.data(), uint16_t(name.size()));
        return offset && findSymbolRecord(&m->typeTable, m->dataArea, hash, offset);
    };
    for (Module* m = engine->allModules.first; m; m = m->allModulesLink.next)
        if (definesName(m)) return status::alreadyDefined;
    for (Module* m = engine->publishedModules.first; m; m = m->publishedLink.next)
        if (definesName(m)) return status::alreadyDefined;
    ClassRegistryEntry* entry = registryInsert(registry, id);
    if (!entry) return status::trapped;
    if (isBound(entry)) return status::alreadyDefined;

    // What a refused definition must leave as it was: no record and no name among the types.
    const uint16_t dataSize = module->dataSize, recordCount = module->recordCount;
    const uint16_t hostClassList = module->hostClassList;
    uint16_t insertedRecord = 0;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        Definer definer{engine, module, charset, identifiers};
        uint16_t nameOffset = 0;
        internName(&module->nameTable, name.data(), uint16_t(name.size()), hash, &nameOffset);
        uint16_t record = allocModuleRecord(module, HostClassRecordSize, 3);
        insertSymbolRecord(&module->typeTable, module->dataArea, record, hash, RecordHostClass, SymbolPublic);
        // Set only once the record is in the type table, so the rollback never tries to take out a
        // record that was not inserted.
        insertedRecord = record;
        setRecordWord(module, record, HeadName, nameOffset);
        setRecordWord(module, record, HeadType, CompileTypeObject | DeclaredHostClass);
        std::memcpy(module->dataArea + record + HostClassId, id, 16);
        if (parent) {
            std::memcpy(module->dataArea + record + HostClassParentId, &parent->classId, 16);
            // A parent in another module is recorded by identifier alone, because its record
            // offset would point at unrelated data here.
            if (parent->definingModule == module)
                setRecordWord(module, record, HostClassParentRecord, parent->recordOffset);
        }
        writeDword(module->dataArea + record + HostClassVersion, d.version);
        writeDword(module->dataArea + record + HostClassCharset, uint32_t(messageCharset));
        if (library) {
            setRecordWord(module, record, HostClassLibrary, findOrAddLibraryRecord(engine, module, libraryName));
            // A nonzero ordinal wins over an entry name. Both share one word, and flag 0x01 marks
            // it as an ordinal rather than a name offset. A library with neither raises an error
            // and undoes the definition.
            if (ordinal) {
                setRecordWord(module, record, HostClassCallbackEntry, ordinal);
                setRecordWord(module, record, HostClassCallbackFlags, 0x01);
            } else if (entryName) {
                setRecordWord(module, record, HostClassCallbackEntry,
                              internDefinitionName(engine, module, entryName, messageCharset, false, nullptr));
            } else {
                raiseError(engine, status::classCallbackMissing);
            }
        }
        uint16_t flags = d.flags;
        setRecordWord(module, record, HostClassFlags,
                      uint16_t(((flags & 0x02) ? HostClassAsksHost : 0) | ((flags & 0x01) ? HostClassCollection : 0)));
        // Binding comes before the item, key and member types are converted, so the class is
        // already in the registry when they are.
        registryBindModule(entry, classValue, d.version, module, record);
        entry->parent = parent;
        if (flags & 0x01) {  // a collection: its item type, and a key of String or a host class
            uint16_t extra = 0;
            setRecordWord(module, record, HostClassItemType, definer.memberType(d.itemType, &extra));
            setRecordWord(module, record, HostClassItemExtra, extra);
            uint16_t key = definer.memberType(d.keyType, &extra);
            if (key != uint16_t(definition_type::string) && !extra) raiseError(engine, status::typeNotAllowed);
            setRecordWord(module, record, HostClassKeyType, key);
            setRecordWord(module, record, HostClassKeyExtra, extra);
        }
        definer.addMethods(record, d, d.identifier);
        if (d.defaultMemberName) {
            setRecordWord(module, record, HostClassDefaultName, definer.intern(d.defaultMemberName, true, nullptr));
            setRecordWord(module, record, HostClassDefaultValue, d.defaultMemberValue);
        }
        definer.addProperties(record, d);
        definer.addEvents(record, d);
        // Linking into the module's class list comes last, after the steps that can refuse the
        // definition. The newest class stands first.
        setRecordWord(module, record, HostClassNext, module->hostClassList);
        module->hostClassList = record;
    });
    if (trapped) {
        registryRemove(registry, id);
        // The record leaves the type table while its data still lies within the module's data
        // size; only then is the size set back.
        if (insertedRecord) removeSymbolRecord(&module->typeTable, module->dataArea, insertedRecord, hash);
        module->dataSize = dataSize;
        module->recordCount = recordCount;
        module->hostClassList = hostClassList;
        // Errors 41 to 55 reach the host unchanged, and others become status::trapped: 41 is
        // passed on, 40 is not.
        return trapped >= 41 && trapped <= 55 ? trapped : status::trapped;
    }
    // Reached only by a complete definition, so neither publishing nor the host's notification
    // happens for one that was rolled back. The notification also needs bit 0 of the notify
    // options.
    publishModule(engine, module);
    module->definitionFlags |= DefinedClasses;
    if (engine->notifyOptions & 1) notifyHost(engine, RequestClassesChanged, 0, reinterpret_cast<void*>(uintptr_t(1)));
    return status::ok;
}

}  // namespace vkscript
