// Links between modules: USE by name through the host, USE entries bound to their modules and
// the users' lists, the import step of a name search (constants copied, other definitions
// standing as import entries resolved on first use), and the undoing of those links.
#include "engine/linker.h"

#include <cstring>
#include <vector>

#include "engine/host_name_import.h"
#include "engine/module_manager.h"
#include "module/module_memory.h"
#include "module/module_records.h"
#include "runtime/host_requests.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

// Ties modules together through USE entries and import entries, both records in the using module's
// data area. A bound USE entry points at the used module and is also a link in that module's list
// of users. importDefinition copies constants and lets other definitions stand as entries
// recording what the code was compiled against. On use, resolveExternalReference binds the USE
// entry if needed, finds the definition, compares it with the entry and keeps its offset. Such an
// offset means something only in the defining module's data area, so detachUserModules clears it
// with the link.
constexpr uint16_t RestrictUseAtRun = 0x40;
constexpr uint16_t RestrictUseToEngineNames = 0x100;
// Set on an import entry that has neither a USE entry nor a class entry, because its source is a
// host-definitions module. resolveExternalReference then searches the published modules instead of
// following a link.
constexpr uint16_t FromDefinitionsModule = 0x80;

// Constants (kind 4): a text constant keeps its text in the name table.
constexpr uint16_t ConstantSize = 32;
// Where a text constant's record holds the name-table offset of its text. The offset has meaning
// only in the module that owns that table.
constexpr uint16_t ConstantTextName = 14;
constexpr uint16_t CompileTypeString = 6;

#pragma pack(push, 1)
// Packed, the fields take 4 + 2 + 4 + 2 = 12 bytes; natural alignment would pad each 16-bit word
// and make it 16. The host reads and fills this record, so its layout must not move.
struct UseModuleRecord {  // requests 55 and 56
    Module* result;
    uint16_t checkClash;
    Module* asking;
    uint16_t namingChoice;
};
#pragma pack(pop)
static_assert(sizeof(UseModuleRecord) == 12);

// Module pointers lie in the data area as 32-bit words, which fits because pointers are 4 bytes in
// this engine. Entries are named by 16-bit offsets from dataArea.
Module* readModule(const Module* module, uint16_t entry, uint16_t at) {
    return reinterpret_cast<Module*>(uintptr_t(readDword(module->dataArea + entry + at)));
}
void writeModule(Module* module, uint16_t entry, uint16_t at, const Module* value) {
    writeDword(module->dataArea + entry + at, uint32_t(reinterpret_cast<uintptr_t>(value)));
}

bool isDefinitions(const Module* module) { return (module->definitionFlags & DefinitionsModule) != 0; }

}  // namespace

// Takes one entry out of the used module's list of users and clears its binding. The entry stays
// in the user's own useList under its name, so it can be bound again later. An unbound entry is
// left as it is.
void unbindUseEntry(Module* user, uint16_t entry) {
    Module* used = useEntryModule(user, entry);
    if (!used) return;
    // Read before anything is cleared, because the link to the next user is stored in the very
    // entry being removed.
    Module* next = readModule(user, entry, UseEntryNextUser);
    uint16_t nextEntry = recordWord(user, entry, UseEntryNextUserEntry);
    // A link is identified by module and entry together: one module can reach the same used module
    // through two entries with different names, and only the given one may go.
    if (used->firstUser == user && used->firstUserEntry == entry) {
        used->firstUser = next;
        used->firstUserEntry = nextEntry;
    } else {
        // The list's links live in the users' entries.
        Module* at = used->firstUser;
        uint16_t atEntry = used->firstUserEntry;
        while (at) {
            Module* after = readModule(at, atEntry, UseEntryNextUser);
            uint16_t afterEntry = recordWord(at, atEntry, UseEntryNextUserEntry);
            // With users A, B, C and B leaving, the walk stops at A, whose entry then takes over
            // B's link to C.
            if (after == user && afterEntry == entry) {
                writeModule(at, atEntry, UseEntryNextUser, next);
                setRecordWord(at, atEntry, UseEntryNextUserEntry, nextEntry);
                break;
            }
            at = after;
            atEntry = afterEntry;
        }
    }
    writeModule(user, entry, UseEntryModule, nullptr);
    writeModule(user, entry, UseEntryNextUser, nullptr);
    setRecordWord(user, entry, UseEntryNextUserEntry, 0);
}

namespace {

// Puts the entry at the head of the used module's list of users. The entry must be unbound:
// overwriting a live link would cut the rest of the old list off. Both callers make sure of that
// first.
void bindUseEntry(Module* user, uint16_t entry, Module* used) {
    writeModule(user, entry, UseEntryModule, used);
    writeModule(user, entry, UseEntryNextUser, used->firstUser);
    setRecordWord(user, entry, UseEntryNextUserEntry, used->firstUserEntry);
    used->firstUser = user;
    used->firstUserEntry = entry;
}

// Every import entry of `module` that went through `entry` (every one when entry is 0) forgets
// its definition's offset.
void clearCachedImports(Module* module, uint16_t entry) {
    for (const SymbolTable* table : {&module->importTable, &module->typeImportTable}) {
        for (uint8_t* record = nextSymbolRecord(table, module->dataArea, nullptr); record;
             record = nextSymbolRecord(table, module->dataArea, record)) {
            uint16_t at = uint16_t(record - module->dataArea);
            // Copied constants share this table but have no import head in front of them, so
            // entries without the defined-elsewhere flag must be passed over. The size test keeps
            // the subtraction below from wrapping under zero.
            if (at < ImportHeadSize || !(readWord(record + HeadFlags) & SymbolDefinedElsewhere)) continue;
            uint16_t head = uint16_t(at - ImportHeadSize);
            if (entry == 0 || recordWord(module, head, ImportUseEntry) == entry) {
                setRecordWord(module, head, ImportCachedOffset, 0);
                // An imported class has member slots of its own besides the cached offset, and
                // they are cleared with it. A property is two procedure records in a row, each
                // with its own head, so both cached offsets must go.
                if (recordKind(module, at) == RecordScriptClass) clearExternalMemberSlots(module, at);
                if (recordKind(module, at) == RecordProperty)  // and the write half's head
                    setRecordWord(module, uint16_t(at + ProcedureRecordSize - ImportHeadSize), ImportCachedOffset, 0);
            }
        }
    }
}

// A copy of another module's constant into `into`'s import table, its names re-interned.
uint16_t copyConstant(Module* into, Module* from, uint16_t definition, const NameKey* key) {
    // The value itself is copied, so a constant needs no import head, no USE entry and no
    // resolving when the code runs. A later change in the defining module does not reach the copy.
    uint16_t record = allocModuleRecord(into, ConstantSize, 7);
    std::memcpy(into->dataArea + record, from->dataArea + definition, ConstantSize);
    uint16_t name = 0;
    internName(&into->nameTable, key->text, key->length, key->hash, &name);
    // Without the public flag the copy is not offered on as a public name of the importing module.
    uint16_t flags = uint16_t(recordWord(from, definition, HeadFlags) & ~(SymbolPublic | StorageClassMask));
    insertSymbolRecord(&into->importTable, into->dataArea, record, key->hash, RecordConstant, flags);
    setRecordWord(into, record, HeadName, name);
    // The copied bytes still hold the text's offset in the other module's name table. The text is
    // interned here and the offset replaced, or the constant would name some unrelated text.
    if (recordWord(from, definition, HeadType) == CompileTypeString) {
        uint16_t text = recordWord(from, definition, ConstantTextName);
        uint16_t copied = 0;
        internName(&into->nameTable, nameText(&from->nameTable, text), nameLength(&from->nameTable, text),
                   hashName(nameText(&from->nameTable, text), nameLength(&from->nameTable, text)), &copied);
        setRecordWord(into, record, ConstantTextName, copied);
    }
    return record;
}

// An imported procedure keeps the procedure record's head and scope part.
constexpr uint16_t ImportedProcedureCopy = 80;

}  // namespace

// The parameter words of a procedure: each parameter's type word, followed by its second word
// (a fixed text's length, a record's type) when it has any of the bits 0x1700.
std::vector<uint16_t> parameterWords(const Module* module, uint16_t procedure) {
    // The count bounds the walk, since the list starting at the first local can go on after the
    // parameters. For a function the first record is not a parameter and is stepped over. Two
    // parameters, the second with a second word, give three words.
    std::vector<uint16_t> words;
    uint16_t count = recordWord(module, procedure, ProcedureParameterCount);
    uint16_t parameter = recordWord(module, procedure, ProcedureFirstLocal);
    if (recordKind(module, procedure) == RecordFunction && parameter)
        parameter = recordWord(module, parameter, HeadNextInList);
    for (uint16_t i = 0; i < count && parameter; ++i, parameter = recordWord(module, parameter, HeadNextInList)) {
        uint16_t type = recordWord(module, parameter, HeadType);
        words.push_back(type);
        if (type & DeclaredWithSecondWord) words.push_back(recordWord(module, parameter, VariableTypeRecord));
    }
    return words;
}

// Parameter words followed by the result's words. importProcedureInto stores this sequence in the
// entry, and resolveExternalReference builds it again from the definition to compare, so both must
// keep the same order.
std::vector<uint16_t> signatureWords(const Module* module, uint16_t procedure) {
    std::vector<uint16_t> words = parameterWords(module, procedure);
    for (uint16_t word : recordResultWords(module, procedure)) words.push_back(word);
    return words;
}

// Reads back what importProcedureInto stored. The list therefore ends with the result's words too,
// and its length is a count of words, not of parameters.
std::vector<uint16_t> importedParameterWords(const Module* module, uint16_t record) {
    std::vector<uint16_t> words(recordWord(module, record, ImportedProcedureWords));
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = recordWord(module, record, uint16_t(ImportedProcedureFirstWord + 2 * i));
    return words;
}

// The USE entry through which `into` reaches `from`, made when there is none; 0 for a
// host-definitions module, which is reached by name.
uint16_t useEntryFor(Module* into, Module* from) {
    // Any entry bound to `from` will do, whatever name it carries. A new one is named after the
    // module itself, as no other name is passed.
    for (uint16_t entry = into->useList; entry; entry = recordWord(into, entry, UseEntryNext))
        if (useEntryModule(into, entry) == from) return entry;
    return addUseEntry(into, from, nullptr);
}

// An import entry standing for another module's procedure: its head, the procedure record's
// scope part without its local table (another module's offsets), its parameter words. A member
// of an imported class goes into its class's member table and names the class's entry.
uint16_t importProcedureInto(Module* into, Module* from, uint16_t definition, const NameKey* key, uint16_t classEntry) {
    // Answers the new entry's offset, or 0 when the procedure cannot be imported. The refusals
    // come before the procedure's own record is allocated, so none is left half filled in the
    // import table.
    std::vector<uint16_t> words = signatureWords(from, definition);
    // A function handing over a record whose result has no words is not had.
    if ((recordWord(from, definition, HeadType) & DeclaredUserType) && recordResultWords(from, definition).empty())
        return 0;
    // The types the parameters and a record result refer to are the importing module's own imports of them.
    for (size_t i = 0; i < words.size(); ++i) {
        // Type records are offsets in the defining module, so each second word is replaced by what
        // it corresponds to here. A nonzero word that turns into 0 has no counterpart and ends the
        // import. The extra step of `i` keeps the second word from being read as a type word.
        if (!(words[i] & DeclaredWithSecondWord) || i + 1 >= words.size()) continue;
        uint16_t extra = words[i + 1];
        words[i + 1] = importTypeWordRecord(into, from, words[i], extra);
        if (extra && !words[i + 1]) return 0;
        ++i;
    }
    // A class member names its class's entry here, not a USE entry. A plain procedure gets a USE
    // entry, or 0 when it comes from a host-definitions module.
    uint16_t useEntry = classEntry ? classEntry : isDefinitions(from) ? 0 : useEntryFor(into, from);
    // Comes to 80 bytes plus 2 for each word, rounded up to a multiple of 4, after the import
    // head: no words take 80, one or two take 84, three take 88.
    uint16_t size = uint16_t(ImportHeadSize + ((2 * words.size() + 83) & ~size_t(3)));
    uint16_t head = allocModuleRecord(into, size, 3);
    uint16_t record = uint16_t(head + ImportHeadSize);
    setRecordWord(into, head, HeadKind, RecordFirstImport + 6);  // 33: a procedure or function
    setRecordWord(into, head, ImportUseEntry, useEntry);
    std::memcpy(into->dataArea + record, from->dataArea + definition, ImportedProcedureCopy);
    // Clearing stops just before the parameter count. That count must survive from the copy,
    // because resolving compares it with the definition's.
    std::memset(into->dataArea + record + ProcedureLocals, 0, ProcedureParameterCount - ProcedureLocals);
    setRecordWord(into, record, ImportedProcedureWords, uint16_t(words.size()));
    for (size_t i = 0; i < words.size(); ++i)
        setRecordWord(into, record, uint16_t(ImportedProcedureFirstWord + 2 * i), words[i]);
    // Whether the definition is still only declared is the defining module's state when it runs.
    uint16_t flags = uint16_t((recordWord(from, definition, HeadFlags) & ~(SymbolPublic | SymbolDeclaredOnly)) |
                              SymbolDefinedElsewhere | (useEntry ? 0 : FromDefinitionsModule));
    // A class's member table lies inside its type record in the data area, while the import table
    // is part of the module structure.
    auto* table =
        classEntry ? reinterpret_cast<SymbolTable*>(into->dataArea + classEntry + TypeMembers) : &into->importTable;
    insertSymbolRecord(table, into->dataArea, record, key->hash, recordKind(from, definition), flags);
    uint16_t name = 0;
    internName(&into->nameTable, key->text, key->length, key->hash, &name);
    setRecordWord(into, record, HeadName, name);
    if (classEntry) setRecordWord(into, record, ProcedureClass, classEntry);
    return record;
}

namespace {

// An import entry standing for another module's variable of a plain type: its head and the
// variable's symbol head (its storage is the other module's).
constexpr uint16_t VariableImportSize = ImportHeadSize + SymbolHeadSize;
// Types that need more than the type word, such as a record, a text length or an array shape. The
// entry made by importVariable ends with the symbol head and has no room for them.
constexpr uint16_t NotPlainVariable =
    DeclaredArray | DeclaredList | DeclaredFixedText | DeclaredUserType | DeclaredHostClass | DeclaredScriptClass;

uint16_t importVariable(Module* into, Module* from, uint16_t definition, const NameKey* key) {
    uint16_t type = recordWord(from, definition, HeadType);
    // A 0 answer means the variable cannot be imported; object variables are refused along with
    // the types above. The test comes first, so a refusal makes no USE entry.
    if ((type & NotPlainVariable) || (type & CompileTypeMask) == CompileTypeObject) return 0;
    uint16_t useEntry = isDefinitions(from) ? 0 : useEntryFor(into, from);
    uint16_t head = allocModuleRecord(into, VariableImportSize, 3);
    uint16_t record = uint16_t(head + ImportHeadSize);
    setRecordWord(into, head, HeadKind, RecordFirstImport + 1);  // 28: a variable
    setRecordWord(into, head, ImportUseEntry, useEntry);
    uint16_t flags = uint16_t((recordWord(from, definition, HeadFlags) & ~SymbolPublic) | SymbolDefinedElsewhere |
                              (useEntry ? 0 : FromDefinitionsModule));
    insertSymbolRecord(&into->importTable, into->dataArea, record, key->hash, RecordVariable, flags);
    uint16_t name = 0;
    internName(&into->nameTable, key->text, key->length, key->hash, &name);
    setRecordWord(into, record, HeadName, name);
    // The type word is what resolveExternalReference later holds against the definition; a
    // variable declared anew with another type is then refused.
    setRecordWord(into, record, HeadType, type);
    return record;
}

}  // namespace

namespace {

// Two lists of parameter words agree: equal type words, equal fixed-text lengths, and the same
// record, class or host class wherever a word refers to one.
bool sameParameterWords(Engine* engine, Module* a, const std::vector<uint16_t>& wordsA, Module* b,
                        const std::vector<uint16_t>& wordsB) {
    // Lists of different length differ at once, which also lets the loop read both lists with one
    // index.
    if (wordsA.size() != wordsB.size()) return false;
    for (size_t i = 0; i < wordsA.size(); ++i) {
        uint16_t type = wordsA[i];
        if (type != wordsB[i]) return false;
        if (!(type & DeclaredWithSecondWord) || i + 1 >= wordsA.size()) continue;
        ++i;
        // Record and class references are offsets, and the same type may lie at 400 in one module
        // and 1200 in the other, so they go through isSameType. Other second words are plain
        // numbers: a text length of 20 does not match 30.
        if ((type & DeclaredWithRecord) ? !isSameType(engine, {a, wordsA[i], type}, {b, wordsB[i], type})
                                        : wordsA[i] != wordsB[i])
            return false;
    }
    return true;
}

// A fixed array's shape as the code was compiled against it: dimensions, bounds and elements.
bool sameShape(Module* a, uint16_t shapeA, Module* b, uint16_t shapeB) {
    // Bounds take 4 bytes for each dimension, so two dimensions compare 8 bytes. The limit of 8
    // dimensions keeps the comparison to at most 32 bytes, whatever the record says.
    uint16_t dimensions = recordWord(a, shapeA, ShapeDimensions);
    if (dimensions != recordWord(b, shapeB, ShapeDimensions) || dimensions > 8) return false;
    for (uint16_t word : {ShapeElementSize, ShapeElementType})
        if (recordWord(a, shapeA, word) != recordWord(b, shapeB, word)) return false;
    return std::memcmp(a->dataArea + shapeA + ShapeBounds, b->dataArea + shapeB + ShapeBounds, 4u * dimensions) == 0;
}

}  // namespace

// The index counts words, not parameters, so a parameter with a second word takes two places. An
// index past the end answers 0.
uint16_t importedParameterWord(const Module* module, uint16_t record, uint16_t index) {
    return index < recordWord(module, record, ImportedProcedureWords)
               ? recordWord(module, record, uint16_t(ImportedProcedureFirstWord + 2 * index))
               : 0;
}

// On return `*record` is an offset in the module answered, no longer in `module`. Failure comes as
// a raised error.
Module* resolveImportedRecord(Module* module, uint16_t* record) {
    Module* defining = nullptr;
    resolveExternalReference(module, record, &defining);
    return defining;
}

// Asks the host for the module and links it to the asking one. Failures are answered as a status
// and not raised here; useModuleWhenRunning turns them into an error. `*entry` stays 0 unless a
// USE entry was made.
ApiStatus useModuleByName(Engine* engine, const char16_t* name, Module* asking, int32_t request, uint16_t* entry) {
    if (entry) *entry = 0;
    if (request == RequestUseModule) {
        if (engine->restrictions & RestrictUseAtRun) return status::restricted;
        if ((engine->restrictions & RestrictUseToEngineNames) && name[0] != u'*' && name[0] != u'!')
            return status::restricted;
    }
    // The result starts as NoModuleAnswer, so a host that leaves the field alone can be told from
    // one that deliberately answers null.
    UseModuleRecord record{reinterpret_cast<Module*>(NoModuleAnswer), 1, asking, 0};
    uint16_t answer = notifyHost(engine, request, reinterpret_cast<uintptr_t>(name), &record);
    if (answer != 0 || record.result == reinterpret_cast<Module*>(NoModuleAnswer)) return status::useModuleNotSupplied;
    Module* used = record.result;
    // For a USE request a null module is a valid answer: the statement succeeds and nothing is
    // linked. Other requests need a module.
    if (!used) return request == RequestUseModule ? status::ok : status::useModuleNotSupplied;
    // A module still being compiled gets past this test even when it is not loaded, so that the
    // next line can report it with a status of its own.
    if (!isLoadedModule(engine, used) && !(used->flags & ModuleBeingCompiled)) return status::useModuleNotSupplied;
    if (used->flags & ModuleBeingCompiled) return status::useModuleCompiling;
    // A module used already shows its names through that entry: they are no clash with themselves.
    bool usedAlready = false;
    for (uint16_t at = asking->useList; at && !usedAlready; at = recordWord(asking, at, UseEntryNext))
        usedAlready = useEntryModule(asking, at) == used;
    // The host can switch the clash test off by clearing checkClash in its answer. The test must
    // come before the entry is added, so a clash leaves no link behind.
    if (record.checkClash && used != asking && !usedAlready && publicNamesClash(asking, used))
        return status::usePublicClash;
    // A naming choice of 1 files the entry under the module's own name; otherwise it carries the
    // name that was asked for.
    uint16_t made = addUseEntry(asking, used, record.namingChoice == 1 ? nullptr : name);
    if (entry) *entry = made;
    return status::ok;
}

// Entries are unique by upper-case name within a module. Repeating a USE with the same name and
// module changes nothing; the same name with another module moves the entry to it.
// Host-definitions modules get no entry and answer 0.
uint16_t addUseEntry(Module* module, Module* used, const char16_t* name) {
    if (isDefinitions(used)) return 0;
    const char16_t* text = name ? name : used->name;
    uint16_t nameAt = internUpperCaseName(&module->nameTable, text, nullptr);
    uint16_t entry = module->useList;
    while (entry && recordWord(module, entry, UseEntryName) != nameAt) entry = recordWord(module, entry, UseEntryNext);
    // The entry must leave the old module's list of users before it is bound again below. If it
    // was named for M1 and now means M2, it drops out of M1's list here and joins M2's at the end.
    if (entry && useEntryModule(module, entry) != used) unbindUseEntry(module, entry);
    if (!entry) {
        entry = allocModuleRecord(module, UseEntrySize, 3);
        setRecordWord(module, entry, HeadKind, RecordUseEntry);
        setRecordWord(module, entry, UseEntryNext, module->useList);
        setRecordWord(module, entry, UseEntryName, nameAt);
        module->useList = entry;
    }
    if (!useEntryModule(module, entry)) bindUseEntry(module, entry, used);
    return entry;
}

// Tries the existing binding, then a loaded module of that name, then the host. It either answers
// a bound module or raises, so callers need no null test.
Module* resolveUseEntry(Module* module, uint16_t entry) {
    if (Module* bound = useEntryModule(module, entry)) return bound;
    Engine* engine = module->engine;
    uint16_t nameAt = recordWord(module, entry, UseEntryName);
    const char16_t* name = nameText(&module->nameTable, nameAt);
    if (Module* loaded = lookupModule(engine, name); loaded && !isDefinitions(loaded)) {
        bindUseEntry(module, entry, loaded);
        return loaded;
    }
    UseModuleRecord record{reinterpret_cast<Module*>(NoModuleAnswer), 0, module, 0};
    uint16_t answer = notifyHost(engine, RequestLoadModule, reinterpret_cast<uintptr_t>(name), &record);
    Module* used = record.result;
    // The host's answer is looked up among the loaded modules before its fields are read. A
    // host-definitions module is refused, as such modules are not linked through USE entries.
    if (answer == 0 && used && used != reinterpret_cast<Module*>(NoModuleAnswer) && isLoadedModule(engine, used) &&
        !isDefinitions(used)) {
        bindUseEntry(module, entry, used);
        return used;
    }
    // The module's name becomes the error's detail text, set after the reset that would drop it.
    // raiseError throws, so no return follows.
    resetErrorDetail(engine);
    setErrorDetailString(engine, 0, name, nameLength(&module->nameTable, nameAt));
    raiseError(engine, status::useModuleNotFound);
}

void useModuleWhenRunning(Module* module, uint16_t nameOffset, bool askHost) {
    Engine* engine = module->engine;
    uint16_t length = nameLength(&module->nameTable, nameOffset);
    // Longer names are cut to the limit. The buffer has one character more and starts zeroed, so
    // the copy ends in a terminator even at full length.
    if (length > MaxModuleNameChars) length = MaxModuleNameChars;
    char16_t name[MaxModuleNameChars + 1] = {};
    std::memcpy(name, nameText(&module->nameTable, nameOffset), length * sizeof(char16_t));
    if (askHost) {
        if (ApiStatus refused = useModuleByName(engine, name, module, RequestUseModule, nullptr))
            raiseError(engine, refused);
        return;
    }
    // Interned names are equal when their offsets are, so no text is compared. addUseEntry files
    // entries under the upper-case name, so `nameOffset` must be that of the upper-case text.
    uint16_t entry = module->useList;
    while (entry && recordWord(module, entry, UseEntryName) != nameOffset)
        entry = recordWord(module, entry, UseEntryNext);
    if (!entry) {
        resetErrorDetail(engine);
        setErrorDetailString(engine, 0, name, length);
        raiseError(engine, status::useModuleNotFound);
    }
    resolveUseEntry(module, entry);
}

// Turns a finished name search into a record of the importing module and answers its offset, or 0
// when the search found nothing or the definition cannot be imported. Only constants are copied by
// value; the kind of the definition selects the routine.
uint16_t importDefinition(Module* into, const NameKey* key) {
    Module* from = key->module;
    if (!from || !key->record) return 0;
    // A name imported before is found in the import table without a second search.
    uint16_t name = lookupName(&into->nameTable, key->text, key->length);
    if (name != NoName)
        if (uint8_t* known = findSymbolRecord(&into->importTable, into->dataArea, key->hash, name))
            return uint16_t(known - into->dataArea);
    switch (recordKind(from, key->record)) {
        case RecordConstant:
            return copyConstant(into, from, key->record, key);
        case RecordProperty:
            return importPropertyInto(into, from, key->record, 0);
        case RecordVariable:
            return importVariable(into, from, key->record, key);
        case RecordFunction:
        case RecordSub:
            return importProcedureInto(into, from, key->record, key, 0);
        case RecordScriptClass:
            return importScriptClass(into, from, key->record);
        case RecordUserType:
            return importUserType(into, from, key->record);
        default:
            return importHostDefinition(into, key);  // host procedures, variables and classes
    }
}

// On entry `*record` is an import entry of `module`; on return it is the definition's offset in
// `*defining`. A cached offset saves the name search, but kind, type and signature are still
// compared on each call. A mismatch raises, since the running code was compiled against what the
// entry says.
void resolveExternalReference(Module* module, uint16_t* record, Module** defining) {
    if (resolveResultHandOver(module, record, defining)) return;  // found through its function's entry
    Engine* engine = module->engine;
    uint16_t at = *record;
    uint16_t head = uint16_t(at - ImportHeadSize);
    uint16_t kind = recordKind(module, at);
    uint16_t flags = recordWord(module, at, HeadFlags);
    uint16_t nameAt = recordWord(module, at, HeadName);
    const char16_t* name = nameText(&module->nameTable, nameAt);
    uint16_t length = nameLength(&module->nameTable, nameAt);
    // Forgets the cached offset first, so a later attempt does not start from a definition just
    // refused. It throws, and the code after each call can rely on the condition having held.
    auto fail = [&](ApiStatus number) {
        setRecordWord(module, head, ImportCachedOffset, 0);
        resetErrorDetail(engine);
        setErrorDetailString(engine, 0, name, length);
        raiseError(engine, number);
    };
    // Record types and classes are searched in a namespace of their own, so a variable or
    // procedure of the same name is not taken for them.
    uint16_t namespaceFlag = (kind == RecordUserType || kind == RecordScriptClass) ? SearchTypeNamespace : 0;
    Module* source = nullptr;
    uint16_t found = recordWord(module, head, ImportCachedOffset);
    uint16_t useEntry = recordWord(module, head, ImportUseEntry);
    bool classMember = (flags & StorageClassMask) == StorageMember;
    // Members are found through their class, not by a name search. An offset of 0 means there is
    // no such member and 0xFFFF that it is of the wrong kind; any other value makes `fresh` false
    // below.
    if (classMember) {
        resolveClassMemberReference(module, at, &source, &found);
        if (!found) fail(status::referencedNameNotFound);
        if (found == 0xFFFF) fail(status::referencedNameKind);
    } else if (!(flags & FromDefinitionsModule)) {
        // This can bind the entry and even have the host load the module, so a used module need
        // not be present until one of its names is needed.
        source = resolveUseEntry(module, useEntry);
    }
    bool fresh = !found;
    if (!found) {
        NameKey key;
        initNameKey(&key, name, length, uint16_t(SearchOwnTables | namespaceFlag));
        if (flags & FromDefinitionsModule) {
            // Published modules are tried in order and the first one that knows the name wins.
            for (Module* m = firstPublishedModule(engine); m && !source; m = nextPublishedModule(m))
                if (searchModuleForName(m, &key)) source = m;
        } else if (!searchModuleForName(source, &key)) {
            source = nullptr;
        }
        if (!source) fail(status::referencedNameNotFound);
        found = key.record;
        if (!found) fail(status::referencedNameNotFound);
        // A property's write half is the half 152 bytes on.
        if (kind == RecordProperty && (flags & PropertyAssignHalf) && recordKind(source, found) == RecordProperty)
            found = uint16_t(found + ProcedureRecordSize);
    } else if (flags & FromDefinitionsModule) {
        fail(status::referencedNameKind);  // only a host variable keeps its module, and those come later
    }
    if (!source || recordKind(source, found) != kind) fail(status::referencedNameKind);
    if (kind == RecordProperty && !classMember && !samePropertyHalf(module, at, source, found))
        fail(status::referencedNameKind);
    if (kind == RecordVariable) {
        uint16_t type = recordWord(module, at, HeadType);
        // A member's class or record type (also its elements'): the definition its own entry
        // stands for; a fixed array's shape as it was.
        bool typed = (type & DeclaredWithRecord) != 0;
        // A dynamic array has no shape fixed at compile time, so only other arrays have their
        // shapes compared.
        bool fixedArray = (type & DeclaredArray) && !(flags & SymbolDynamicArray);
        // The same field serves two purposes: for record and class types it is an offset, compared
        // through isSameType, and for a fixed text it is the length, compared as a number.
        if (recordWord(source, found, HeadType) != type ||
            (typed && !isSameType(engine, {module, recordWord(module, at, VariableTypeRecord), type},
                                  {source, recordWord(source, found, VariableTypeRecord), type})) ||
            ((type & DeclaredFixedText) &&
             recordWord(module, at, VariableTypeRecord) != recordWord(source, found, VariableTypeRecord)) ||
            (fixedArray && !sameShape(module, recordWord(module, at, VariableArrayShape), source,
                                      recordWord(source, found, VariableArrayShape))))
            fail(status::referencedNameKind);
    }
    // The parameter count is compared besides the words, because the words alone mix parameters,
    // their second words and the result.
    if ((kind == RecordFunction || kind == RecordSub) &&
        (recordWord(source, found, ProcedureParameterCount) != recordWord(module, at, ProcedureParameterCount) ||
         recordWord(source, found, HeadType) != recordWord(module, at, HeadType) ||
         !sameParameterWords(engine, module, importedParameterWords(module, at), source,
                             signatureWords(source, found))))
        fail(status::referencedNameKind);
    if (kind == RecordScriptClass || kind == RecordUserType) {
        // The layout the importing code was compiled against must still be the definition's:
        // its size at every use, its whole layout when the entry is bound anew (code compiled
        // against a class only declared knows none).
        bool layoutKnown = !(flags & SymbolForwardOnly);
        // Size and alignment are compared even when the offset was cached. An entry made from a
        // class only declared has no values to hold against them.
        for (uint16_t word : {TypeStorageSize, ClassAlignment})
            if (layoutKnown && recordWord(source, found, word) != recordWord(module, at, word))
                fail(status::referencedNameKind);
        // The whole layout is compared just when the definition was searched anew; a cached offset
        // was stored after this test had passed.
        if (layoutKnown && fresh && layoutStamp(source, found) != recordWord(module, head, ImportLayoutStamp))
            fail(status::referencedNameKind);
        if (fresh && kind == RecordScriptClass) clearExternalMemberSlots(module, at);
    }
    // Compiled code uses the member's place within the object, so a member that moved is refused
    // even when its type is unchanged.
    if (kind == RecordVariable && classMember &&
        recordWord(source, found, VariableStorage) != recordWord(module, at, VariableStorage))
        fail(status::referencedNameKind);
    // The offset is stored and the outputs are set only after every comparison has passed. When an
    // error is raised, the caller's `*record` still names the import entry.
    setRecordWord(module, head, ImportCachedOffset, found);
    *record = found;
    *defining = source;
}

// Cuts every module that uses this one loose from it. The users keep their USE entries by name, so
// resolveUseEntry can bind them again at the next use.
void detachUserModules(Module* module) {
    while (Module* user = module->firstUser) {
        uint16_t entry = module->firstUserEntry;
        // The list head moves on before the entry's links are cleared, as the next user is known
        // only from that entry. This also ends the loop.
        module->firstUser = readModule(user, entry, UseEntryNextUser);
        module->firstUserEntry = recordWord(user, entry, UseEntryNextUserEntry);
        writeModule(user, entry, UseEntryModule, nullptr);
        writeModule(user, entry, UseEntryNextUser, nullptr);
        setRecordWord(user, entry, UseEntryNextUserEntry, 0);
        // The cached offsets point into this module's data area and would name arbitrary records
        // in whatever module is bound next.
        clearCachedImports(user, entry);
    }
}

// The opposite direction: takes this module out of the user lists of the modules it uses, so none
// of them keeps a pointer to it. Without a data area there are no entries to walk.
void detachUsedModules(Module* module) {
    if (!module->dataArea) return;
    // Unbinding clears the links between users but not UseEntryNext, so the walk along the
    // module's own list can go on.
    for (uint16_t entry = module->useList; entry; entry = recordWord(module, entry, UseEntryNext))
        unbindUseEntry(module, entry);
}

// Clears links without following them. unbindUseEntry would read through the stored pointers to
// mend the other lists, so it fits only where those pointers are live; here they are simply
// overwritten.
void resetLoadedModuleLinks(Module* module) {
    module->firstUser = nullptr;
    module->firstUserEntry = 0;
    for (uint16_t entry = module->useList; entry; entry = recordWord(module, entry, UseEntryNext)) {
        writeModule(module, entry, UseEntryModule, nullptr);
        writeModule(module, entry, UseEntryNextUser, nullptr);
        setRecordWord(module, entry, UseEntryNextUserEntry, 0);
    }
    // Entry 0 selects all import entries, so each is searched by name again at its next use.
    // Library handles are zeroed for the same reason: a value stored earlier is not to be reused.
    clearCachedImports(module, 0);
    for (uint16_t at = module->libraryList; at; at = recordWord(module, at, LibraryNext))
        writeDword(module->dataArea + at + LibraryLoadedHandle, 0);
}

}  // namespace vkscript
