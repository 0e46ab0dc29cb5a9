// The frame every host definition runs in: names converted, checked and interned, the target
// module, the trapping frame with its retry in a new host-definitions module, and publishing.
#include "engine/host_definition_frame.h"

#include <vector>

#include "engine/host_name_import.h"
#include "engine/module_manager.h"
#include "module/host_class_records.h"
#include "module/module_memory.h"
#include "module/module_records.h"
#include "runtime/class_registry.h"
#include "runtime/declared_procedures.h"
#include "runtime/runtime_services.h"
#include "vkscript/error_frames.h"

namespace vkscript {

// Turns what a host hands over, raw names and packed type words, into records of a target module.
// Names are converted to 16-bit text, held to MaxDefinitionName and interned, after which the
// table offset stands for the text. Type words are checked, and a bound host class they name
// becomes a record offset or a registry ordinal. The interning and type-conversion helpers report
// bad input by raising, so they rely on a trapping frame such as the one runDefinition puts around
// its body. That function turns the error into a status and publishes the module only after a body
// has finished.
bool convertDefinitionName(Engine* engine, const void* text, int32_t charset, std::u16string& out) {
    out.clear();
    if (!text) return false;
    if (charset == charset::engine) {
        for (auto* c = static_cast<const char16_t*>(text); *c; ++c) {
            // Tested before the append, so exactly 40 characters pass and a 41st fails, leaving
            // the first 40 in `out`.
            if (out.size() == MaxDefinitionName) return false;
            out.push_back(*c);
        }
        return !out.empty();
    }
    TextConverter* converter = engine->fileNameConverter;
    if (!converter) return false;
    int32_t length = converter->measure(text, charset);
    if (length <= 0 || length > MaxDefinitionName) return false;
    // Zero-filled, so the copy loop below finds an end even where the converter writes no
    // terminator. A measured length of 40 gives 82 units.
    std::vector<char16_t> wide(size_t(length) * 2 + 2);
    int32_t written = converter->convertTerminated(text, wide.data(), charset, charset::engine);
    if (written <= 0) return false;
    for (char16_t c : wide) {
        if (!c) break;
        out.push_back(c);
    }
    // The limit is tested again because the first test saw the measured length, not the converted
    // text.
    return !out.empty() && out.size() <= MaxDefinitionName;
}

uint16_t internDefinitionName(Engine* engine, Module* module, const void* text, int32_t charset, bool upper,
                              uint16_t* hash) {
    std::u16string name;
    if (!convertDefinitionName(engine, text, charset, name)) raiseError(engine, status::invalidName);
    // Upper-casing comes before hashing: symbol lookup matches on hash and name offset together,
    // so both must come from the same spelling.
    if (upper) upperCaseNameText(engine, name.data(), uint16_t(name.size()));
    uint16_t h = hashName(name.data(), uint16_t(name.size()));
    uint16_t offset = 0;
    internName(&module->nameTable, name.data(), uint16_t(name.size()), h, &offset);
    if (hash) *hash = h;
    return offset;
}

// Looks the name up without interning it, so a query adds nothing to a name table. The caller
// passes the name already upper-cased, as nothing here changes its case.
bool isNameDefined(Engine* engine, Module* module, const std::u16string& upperName, bool types) {
    uint16_t length = uint16_t(upperName.size());
    uint16_t hash = hashName(upperName.data(), length);
    auto defines = [&](Module* m) {
        // Name offsets differ from module to module, so the offset is looked up in each one, while
        // the hash depends on the text alone and is computed once.
        uint16_t offset = lookupName(&m->nameTable, upperName.data(), length);
        if (offset == NoName || !offset) return false;
        return findSymbolRecord(types ? &m->typeTable : &m->procedureTable, m->dataArea, hash, offset) != nullptr;
    };
    if (defines(module)) return true;
    for (Module* m = engine->allModules.first; m; m = m->allModulesLink.next)
        if (defines(m)) return true;
    return false;
}

Module* definitionTarget(Engine* engine, Module* given) {
    if (!given) return engine->definitionsModule;
    if (given == engine->definitionsModule || isLoadedModule(engine, given) || isPublishedModule(engine, given))
        return given;
    return nullptr;
}

// The body can run twice, the second time on another module, so it must work from the Module it is
// passed and keep no offsets from a failed first run.
ApiStatus runDefinition(Engine* engine, Module* module, uint8_t defined, int32_t request,
                        const std::function<void(Module*)>& body) {
    bool retried = false;
    for (;;) {
        // Read afresh on each pass, so that after a retry the saved sizes are those of the new
        // module.
        const uint16_t dataSize = module->dataSize, recordCount = module->recordCount;
        uint16_t trapped = runTrapped(errorService(engine), [&] { body(module); });
        if (!trapped) break;
        module->dataSize = dataSize;
        module->recordCount = recordCount;
        // These statuses say what is wrong with the definition itself, so they go straight back to
        // the host without a retry.
        if (trapped >= status::parentClassMissing && trapped <= status::parameterType) return trapped;
        if (retried || module != engine->definitionsModule) return status::trapped;
        retried = true;
        // Creating the module can raise too, and the first frame has already ended, so it gets a
        // frame of its own.
        if (runTrapped(errorService(engine), [&] { createDefinitionsModule(engine); })) return status::trapped;
        module = engine->definitionsModule;
    }
    publishModule(engine, module);
    module->definitionFlags |= defined;
    if (engine->notifyOptions & 1) notifyHost(engine, request, 0, reinterpret_cast<void*>(uintptr_t(1)));
    return status::ok;
}

// ---- Type words ------------------------------------------------------------------------------

namespace {

constexpr uint16_t HostClassWord = DeclaredHostClass | CompileTypeObject;  // 0x0209
constexpr uint16_t HostClassByIdentifier = 0x8209;
constexpr uint16_t HostClassByIdentifierAlternate = 0x8A09;
constexpr uint16_t AnyTypeByValueForm = 0x8708;
constexpr uint16_t CharsetBits = 0x0070;
constexpr uint16_t CompileString = 6;

const GUID* identifierAt(const GUID* const* identifiers, uint32_t word) {
    // The high half of a type word is an index: 0x00030209 picks identifiers[3]. The array comes
    // without a length, so the index must lie within what the host passed.
    return identifiers ? identifiers[word >> 16] : nullptr;
}

// The record in `module` of a bound class: its own, or a copy of another module's.
uint16_t classRecordIn(Engine* engine, Module* module, const GUID* id) {
    ClassRegistryEntry* entry = classRegistryFindBound(engine->classRegistry, id);
    if (!entry) raiseError(engine, status::typeClassMissing);
    // A record offset has meaning only in its own module's data area, so another module's class is
    // copied rather than referred to.
    if (entry->definingModule == module) return entry->recordOffset;
    return copyHostClass(module, entry->definingModule, entry->recordOffset);
}

}  // namespace

uint16_t convertDefinitionType(Engine* engine, const GUID* const* identifiers, Module* module, uint32_t word,
                               uint16_t* classRecord) {
    uint16_t type = uint16_t(word);
    *classRecord = 0;
    // Bits 0x00F0 lie outside both masks, so 0x0016 passes unchanged, while 0x0209 stays 0x0209
    // under the first mask and goes on to the class test.
    if ((type & 0x070F) <= 6 && !(type & 0xF800)) return type;
    if (type != HostClassWord) raiseError(engine, status::typeNotAllowed);
    *classRecord = classRecordIn(engine, module, identifierAt(identifiers, word));
    return type;
}

// The result is a flat list of one or two entries per type, so it can't be indexed by parameter
// number. With a bound class at identifiers[2] that is not the one being defined, the words 0x0003
// and 0x00020209 give 0x0003, 0x0209 and the class record.
std::vector<uint16_t> checkParameterTypes(Engine* engine, const GUID* const* identifiers, Module* module,
                                          const uint32_t* words, uint16_t count, uint16_t ownIndex,
                                          uint16_t ownRecord) {
    std::vector<uint16_t> out;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t word = uint16_t(words[i]);
        uint16_t index = uint16_t(words[i] >> 16);
        if (word & DeclaredFixedText) raiseError(engine, status::parameterFixedText);
        if ((word & CharsetBits) && (word & CompileTypeMask) != CompileString)
            raiseError(engine, status::parameterCharset);
        if (word & 0x8000) {
            // Both spellings become one here, so the branches below need to test only 0x8209.
            if (word == HostClassByIdentifierAlternate) word = HostClassByIdentifier;
            if (word != HostClassByIdentifier && word != AnyTypeByValueForm) raiseError(engine, status::parameterForm);
        } else if (word & (DeclaredUserType | DeclaredScriptClass)) {
            raiseError(engine, status::parameterFlags);
        }
        if ((word & 0x0080) && (word & (DeclaredArray | DeclaredList))) raiseError(engine, status::parameterArrayFlags);
        if (i >= 2 && (word & DeclaredByValue) && (word & (DeclaredArray | DeclaredList)))
            raiseError(engine, status::parameterByValueArray);
        if (!(word & (DeclaredUserType | DeclaredHostClass | DeclaredScriptClass | DeclaredFixedText))) {
            // Entry 0 is the result type and is exempt from this limit.
            if (i > 0 && (word & CompileTypeMask) > 9) raiseError(engine, status::parameterType);
            out.push_back(word);
            continue;
        }
        uint16_t second = index;
        // The final word tells how to read the second one: under 0x0209 it is a record offset in
        // this module, under 0x8209 a registry ordinal.
        if (word == HostClassByIdentifier) {
            if (index == 0xFFFF || index == ownIndex) {
                if (!ownRecord) raiseError(engine, status::parameterFlags);
                second = ownRecord;
                word = HostClassWord;
            } else {
                const GUID* id = identifiers ? identifiers[index] : nullptr;
                if (!id) raiseError(engine, status::badArgument);
                ClassRegistryEntry* entry = registryLookup(engine->classRegistry, id);
                if (entry && entry->definingModule == engine->definitionsModule && entry->definingModule == module) {
                    second = entry->recordOffset;
                    word = HostClassWord;
                } else if (entry) {
                    second = registryOrdinal(engine->classRegistry, entry);
                } else {
                    // An identifier without a registry entry is no error here; its ordinal is
                    // obtained from the identifier alone.
                    second = registryOrdinalFor(engine->classRegistry, id);
                }
            }
        } else if ((word & ~(DeclaredByValue | DeclaredArray)) == HostClassWord) {
            // An object of a host class named by its identifier: its record in this module.
            second = index == ownIndex && ownRecord
                         ? ownRecord
                         : classRecordIn(engine, module, identifierAt(identifiers, words[i]));
        }
        out.push_back(word);
        out.push_back(second);
    }
    return out;
}

bool isValidDeclaredType(uint16_t kind, uint16_t* word) {
    uint16_t w = *word;
    if (w & 0x6500) return false;
    if ((w & 0x1070) && (w & CompileTypeMask) != CompileString) return false;
    if ((w & 0x8000) && w != HostClassByIdentifier) return false;
    // The by-value flag is flipped for strings and cleared for other types, so passing an adjusted
    // string word through again would undo the change.
    if ((w & CompileTypeMask) == CompileString)
        w ^= DeclaredByValue;
    else
        w &= uint16_t(~DeclaredByValue);
    *word = w;
    uint16_t type = w & 0x658F;
    // Host procedures accept 0 to 6, 9 and 10 without charset bits; library kinds refuse 0 and 5
    // but let a string keep its charset bits.
    if (kind == ProcedureKindHost) return (w & CharsetBits) == 0 && (type <= 6 || type == 9 || type == 10);
    if (kind <= ProcedureKindLastLibrary) return (type >= 1 && type <= 4) || type == 6 || type == 9 || type == 10;
    return false;
}

// Names are compared by interned offset and keep their case, so two spellings of one DLL name get
// separate records.
uint16_t findOrAddLibraryRecord(Engine* engine, Module* module, const void* name) {
    uint16_t nameAt = internDefinitionName(engine, module, name, charset::hostNative, false, nullptr);
    for (uint16_t at = module->libraryList; at; at = recordWord(module, at, LibraryNext))
        if (recordWord(module, at, LibraryName) == nameAt) return at;
    uint16_t record = allocModuleRecord(module, LibraryRecordSize, 3);
    setRecordWord(module, record, HeadKind, RecordLibrary);
    setRecordWord(module, record, LibraryNext, module->libraryList);
    setRecordWord(module, record, LibraryName, nameAt);
    writeDword(module->dataArea + record + LibraryLoadedHandle, 0);
    module->libraryList = record;
    return record;
}

}  // namespace vkscript
