// The host's definitions of constants, variables and procedures (entries 24 to 26): each becomes
// a record of a host-definitions module that scripts import by name.
#include <cstring>
#include <string>
#include <vector>

#include "engine/host_definition_frame.h"
#include "engine/host_definitions.h"
#include "engine/module_manager.h"
#include "module/host_definition_records.h"
#include "module/module_memory.h"
#include "module/module_records.h"
#include "runtime/class_registry.h"
#include "runtime/declared_procedures.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

// Bounds parameterCount only. The types array also carries the result in front, and one more word
// when flag 0x80 is set, so up to 33 words are read.
constexpr uint16_t MaxProcedureParameters = 31;

// The definition's name upper-cased, and not yet defined among the values.
ApiStatus checkedName(Engine* engine, Module* module, const void* text, int32_t charset, std::u16string& name) {
    // Upper-casing comes before the lookup, so names that differ only in case count as the same
    // definition. The caller gets the upper-cased text back in name and must enter that spelling,
    // not the host's.
    if (!convertDefinitionName(engine, text, charset, name)) return status::badArgument;
    upperCaseNameText(engine, name.data(), uint16_t(name.size()));
    return isNameDefined(engine, module, name, false) ? status::alreadyDefined : status::ok;
}

// Allocates the record and enters it last, so that a failure before leaves no symbol.
uint16_t enterRecord(Module* module, const std::u16string& name, uint16_t size, uint16_t kind, uint16_t flags) {
    // One hash of the upper-cased name serves both the name table and the symbol table, so name
    // has to arrive already upper-cased by checkedName.
    uint16_t hash = hashName(name.data(), uint16_t(name.size()));
    uint16_t nameAt = 0;
    internName(&module->nameTable, name.data(), uint16_t(name.size()), hash, &nameAt);
    // Callers do their other interning and allocating before they call this function and
    // afterwards only fill in fields, which keeps a half-built definition from becoming a visible
    // symbol.
    uint16_t record = allocModuleRecord(module, size, 3);
    insertSymbolRecord(&module->procedureTable, module->dataArea, record, hash, kind, flags);
    setRecordWord(module, record, HeadName, nameAt);
    return record;
}

// A null text is a permitted absence and yields NoName; other text is interned in the module and
// its name offset returned.
uint16_t optionalName(Engine* engine, Module* module, const void* text, int32_t charset) {
    return text ? internDefinitionName(engine, module, text, charset, false, nullptr) : NoName;
}

}  // namespace

// Types 1 to 5 take value as the address of a raw number, while type 6 takes it as the address of
// zero-ended UTF-16 text. The charset applies to the name only. Argument and name checks finish
// before runDefinition starts, so a refusal there leaves no record.
ApiStatus defineConstant(Engine* engine, int32_t charset, const void* name, uint16_t type, uint16_t flags,
                         const void* value, uint32_t, Module* given) {
    if (!engine) return status::badArgument;
    Module* module = definitionTarget(engine, given);
    if (!module || !name || !value || type < 1 || type > 6) return status::badArgument;
    std::u16string upper;
    if (ApiStatus refused = checkedName(engine, module, name, charset, upper)) return refused;
    // The value is read before the frame: the host's address is read once, whatever is retried.
    Value cell{};
    std::u16string text;
    switch (type) {
        case 1:
            cell.type = uint16_t(ValueType::Integer);
            // Copying bytes puts no alignment demand on the host's address, and the payload bytes
            // beyond the copied width stay zero from the initializer.
            std::memcpy(&cell.payload.integer, value, 2);
            break;
        case 2:
            cell.type = uint16_t(ValueType::Long);
            std::memcpy(&cell.payload.longValue, value, 4);
            break;
        case 3:
            cell.type = uint16_t(ValueType::Single);
            std::memcpy(&cell.payload.single, value, 4);
            break;
        case 4:
            cell.type = uint16_t(ValueType::Double);
            std::memcpy(&cell.payload.dbl, value, 8);
            break;
        case 5:
            cell.type = uint16_t(ValueType::Currency);
            std::memcpy(&cell.payload.currency, value, 8);
            break;
        default:
            for (auto* c = static_cast<const char16_t*>(value); *c; ++c) text.push_back(*c);
            // Lengths are narrowed to 16 bits when the text is interned: 65,536 characters would
            // become 0. The limit of 65,520 keeps the cast exact.
            if (text.size() > 0xFFF0) return status::badArgument;
            break;
    }
    uint16_t recordFlags = (flags & 1) ? SymbolPublic : 0;
    // The body builds from the locals captured above and the module passed in as m, so running it
    // again starts from the same input.
    return runDefinition(engine, module, DefinedConstants, RequestConstantsChanged, [&](Module* m) {
        uint16_t textAt = 0;
        if (type == 6)
            internName(&m->nameTable, text.data(), uint16_t(text.size()), hashName(text.data(), uint16_t(text.size())),
                       &textAt);
        uint16_t record = enterRecord(m, upper, HostConstantSize, RecordConstant, recordFlags);
        setRecordWord(m, record, HeadType, type);
        // For type 6 the cell is still all zero at this point, because the text travels as a name
        // offset; that offset is stored after the copy so the copy cannot overwrite it.
        std::memcpy(m->dataArea + record + ConstantAt, &cell, sizeof cell);
        if (type == 6) setRecordWord(m, record, HostConstantText, textAt);
    });
}

// Variable kinds a host gives.
constexpr uint16_t HostVariablePublic = 1;
// The two kinds are alternatives, not bits to combine: 0 and 3 are both refused. Private yields a
// symbol without SymbolPublic.
constexpr uint16_t HostVariablePrivate = 2;

// The low half of typeWord is the type and the high half an index into identifiers, used for host
// classes. The record keeps storage as the 32-bit value given, and zero is refused.
ApiStatus defineVariable(Engine* engine, int32_t charset, const void* name, uint32_t typeWord, uint32_t storage,
                         uint16_t kind, const GUID* const* identifiers, const void* secondName, uint16_t hostWord,
                         Module* given) {
    if (!engine) return status::badArgument;
    Module* module = definitionTarget(engine, given);
    if (!module || !name || !storage || (kind != HostVariablePublic && kind != HostVariablePrivate))
        return status::badArgument;
    std::u16string upper;
    if (ApiStatus refused = checkedName(engine, module, name, charset, upper)) return refused;
    uint16_t type = uint16_t(typeWord);
    // The masks 0x070F and 0xF8F0 together cover all 16 bits, so a plain type must be exactly 0 to
    // 6. For example, 0x0003 passes, 0x0103 stops here because it exceeds 6, and 0x0013 passes
    // here but stops at the next test on its 0x10 bit.
    if ((type & 0x070F) > 6 && type != (DeclaredHostClass | CompileTypeObject)) return status::badArgument;
    if ((type & 0x070F) <= 6 && (type & 0xF8F0)) return status::badArgument;
    bool hostClass = type == (DeclaredHostClass | CompileTypeObject);
    // The class is looked up before the definition begins, so an unknown one is refused without
    // touching the module. A typeWord of 0x0002 in its high half selects identifiers[2].
    if (hostClass &&
        !classRegistryFindBound(engine->classRegistry, identifiers ? identifiers[typeWord >> 16] : nullptr))
        return status::badArgument;
    return runDefinition(engine, module, DefinedVariables, RequestVariablesChanged, [&](Module* m) {
        uint16_t classRecord = 0;
        // The class record, like the second name, is obtained before enterRecord; for plain types
        // its offset stays 0.
        if (hostClass) convertDefinitionType(engine, identifiers, m, typeWord, &classRecord);
        uint16_t second = optionalName(engine, m, secondName, charset);
        uint16_t record = enterRecord(m, upper, HostVariableSize, RecordHostVariable,
                                      kind == HostVariablePublic ? SymbolPublic : uint16_t(0));
        setRecordWord(m, record, HeadType, type);
        setRecordWord(m, record, HostVariableClass, classRecord);
        writeDword(m->dataArea + record + HostVariableValue, storage);
        setRecordWord(m, record, HostVariableSecondName, second);
        setRecordWord(m, record, HostVariableHostWord, hostWord);
    });
}

// types[0] is the result and the parameters follow it. The low four bits of flags select the kind;
// library kinds also need a library name and find their entry by name or, with 0x20, by number.
ApiStatus defineProcedure(Engine* engine, int32_t charset, const void* name, const void* libraryName,
                          const void* entryName, uint16_t number, uint16_t flags, uint16_t parameterCount,
                          const uint32_t* types, const GUID* const* identifiers, const void* const* parameterNames,
                          const void* secondName, uint16_t hostWord, Module* given) {
    // The body below declares its own flags for the record, which hides this parameter, so the
    // host's bits are kept under another name.
    uint16_t definitionFlags = flags;
    if (!engine) return status::badArgument;
    Module* module = definitionTarget(engine, given);
    uint16_t kind = flags & 0x0F;
    bool byOrdinal = (flags & 0x20) != 0;
    if (!module || !types || kind > ProcedureKindLastLibrary || parameterCount > MaxProcedureParameters)
        return status::badArgument;
    // This conversion only validates: the converted text is dropped, and the body passes the
    // original libraryName to findOrAddLibraryRecord.
    if (kind != ProcedureKindHost) {  // a DLL name of host text, at most 40 characters
        std::u16string library;
        if (!convertDefinitionName(engine, libraryName, charset::hostNative, library)) return status::badArgument;
    }
    if (!name && !number && !entryName) return status::badArgument;
    if (byOrdinal && (!number || entryName)) return status::badArgument;
    if (!name) return status::badArgument;  // the name scripts call it by
    uint16_t result = uint16_t(types[0]);
    // The check receives result by address and may adjust it, which is why it is merged back into
    // words[0] below with the high half kept.
    if (!isValidDeclaredType(kind, &result)) return status::badArgument;
    std::u16string upper;
    if (ApiStatus refused = checkedName(engine, module, name, charset, upper)) return refused;
    // Three parameters give 4 words, or 5 with flag 0x80. The copy lets the result word be changed
    // without writing to the host's array.
    std::vector<uint32_t> words(types, types + parameterCount + 1 + ((flags & 0x80) ? 1 : 0));
    words[0] = (words[0] & 0xFFFF0000u) | result;
    return runDefinition(engine, module, DefinedProcedures, RequestProceduresChanged, [&](Module* m) {
        std::vector<uint16_t> checked =
            checkParameterTypes(engine, identifiers, m, words.data(), uint16_t(words.size()), 0xFFFE, 0);
        uint16_t library = 0, entry = 0;
        if (kind != ProcedureKindHost) {
            library = findOrAddLibraryRecord(engine, m, libraryName);
            // Without an entry name the script name stands in, in the host's own spelling rather
            // than upper-cased, since DLL export names are case-sensitive. By ordinal, entry stays
            // 0 and number identifies the function.
            if (!byOrdinal) entry = optionalName(engine, m, entryName ? entryName : name, charset);
        }
        uint16_t second = optionalName(engine, m, secondName, charset);
        std::vector<uint16_t> names;
        // A null array gives an empty list; a null element still adds NoName, so later names keep
        // their parameter's position.
        for (uint16_t i = 0; parameterNames && i < parameterCount; ++i)
            names.push_back(optionalName(engine, m, parameterNames[i], charset));
        // The list is allocated even with no names, because it also holds hostWord.
        uint16_t extras = allocModuleRecord(m, nameListSize(uint16_t(names.size())), 3);
        setRecordWord(m, extras, HeadKind, RecordDefinition);
        setRecordWord(m, extras, ExtrasHostWord, hostWord);
        setRecordWord(m, extras, NameListCount, uint16_t(names.size()));
        setRecordWord(m, extras, NameListCountAgain, uint16_t(names.size()));
        for (size_t i = 0; i < names.size(); ++i) setRecordWord(m, extras, uint16_t(NameListFirst + 2 * i), names[i]);
        uint16_t record =
            enterRecord(m, upper, procedureRecordSize(uint16_t(checked.size())), RecordHostProcedure, SymbolPublic);
        uint16_t flags = ProcedureHostDefinition;
        if (kind != ProcedureKindHost && byOrdinal) flags |= DeclaredByOrdinal;
        if (kind == ProcedureKindHost && (definitionFlags & 0x40)) flags |= ProcedureHostFlagA;
        if (kind == ProcedureKindHost && (definitionFlags & 0x80)) flags |= ProcedureHostFlagB;
        setRecordWord(m, record, DeclaredFlags, flags);
        setProcedureKind(m, record, kind);
        setRecordWord(m, record, HeadType, checked[0]);
        writeDword(m->dataArea + record + DeclaredValue, number);
        setRecordWord(m, record, DeclaredLibrary, library);
        setRecordWord(m, record, DeclaredEntryName, entry);
        setRecordWord(m, record, ProcedureSecondName, second);
        setRecordWord(m, record, ProcedureExtras, extras);
        // The image table sizes such a record from this count, so it must match the words written
        // below: 4 types give (2 * 4 + 41) & ~3 = 48 bytes.
        setRecordWord(m, record, HostProcedureTypeCount, uint16_t(checked.size()));
        setRecordWord(m, record, HostProcedureParameterCount, parameterCount);
        // The result type is stored twice, in HeadType and as the first word of this list.
        for (size_t i = 0; i < checked.size(); ++i)
            setRecordWord(m, record, uint16_t(HostProcedureTypes + 2 * i), checked[i]);
    });
}

}  // namespace vkscript
