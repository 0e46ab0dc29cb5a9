// The Module record: code, variable, data and auxiliary areas addressed by 16-bit offsets, the
// interned name table and the symbol tables that link records inside the data area.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vkscript {

struct Engine;
struct Module;

// Every area is addressed by 16-bit positions; this much stays addressable with room for a header.
inline constexpr uint32_t MaxAreaBytes = 65280;
inline constexpr uint32_t MaxNameTableBytes = 65440;
inline constexpr uint32_t AreaGrowthStep = 1024;
inline constexpr uint32_t NameTableGrowthStep = 4096;
inline constexpr uint16_t MaxModuleNameChars = 40;
inline constexpr uint16_t NameTableBuckets = 7;
inline constexpr uint16_t SymbolTableBuckets = 13;
inline constexpr uint16_t NoName = 0xFFFF;
inline constexpr uint16_t DataAreaStart = 4;

// Codes by which the store aborts a compile (the compile driver reports them as diagnostics).
inline constexpr uint32_t CodeAreaFull = 0x2D0B7;
inline constexpr uint32_t VariableAreaFull = 0x2D0B8;
inline constexpr uint32_t DataAreaFull = 0x2D0B9;

struct NameTable {
    uint8_t* buffer;
    uint16_t capacity;
    uint16_t used;
    uint16_t buckets[NameTableBuckets];
    uint16_t reserved;
    Module* owner;
    Engine* engine;
};
static_assert(sizeof(NameTable) == 32);
static_assert(offsetof(NameTable, buckets) == 8 && offsetof(NameTable, owner) == 24);

struct SymbolBucket {
    uint16_t first;
    uint16_t last;
};

struct SymbolTable {
    uint16_t count;
    uint16_t unused;
    uint16_t first;
    uint16_t last;
    SymbolBucket buckets[SymbolTableBuckets];
};
static_assert(sizeof(SymbolTable) == 60);

struct KeyedTable {
    uint16_t count;
    SymbolBucket buckets[SymbolTableBuckets];
};
static_assert(sizeof(KeyedTable) == 54);

struct ModuleLink {
    Module* next;
    Module* previous;
};

// Module flag word.
inline constexpr uint16_t ModuleBeingCompiled = 0x0001;
inline constexpr uint16_t ModuleTopLevelDone = 0x0002;
inline constexpr uint16_t ModuleInitialised = 0x0004;
inline constexpr uint16_t ModuleTerminated = 0x0008;
inline constexpr uint16_t ModuleAnnounced = 0x0100;
inline constexpr uint16_t ModuleExecuteTemporary = 0x0200;

struct Module {
    ModuleLink allModulesLink;
    ModuleLink publishedLink;
    ModuleLink compilingLink;
    Engine* engine;
    char16_t* name;
    uint8_t* codeArea;
    uint8_t* variableArea;
    uint8_t* dataArea;
    uint8_t* auxArea;
    void* sourceReader;
    uint32_t hostData;
    uint32_t executeRequest;
    uint16_t errorCallbackFlag;
    void* errorCallback;
    uint32_t languageStamp;
    NameTable nameTable;
    void* dependentNodes;
    Module* firstUser;
    uint16_t firstUserEntry;
    uint16_t useList;
    uint16_t libraryList;
    uint16_t hostClassList;
    uint16_t ownNameOffset;
    uint16_t codeSize, codeCapacity;
    uint16_t variableSize, variableCapacity;
    uint16_t dataSize, dataCapacity;
    uint16_t auxSize;
    uint16_t initProcedure, termProcedure;
    uint16_t flags;
    uint8_t definitionFlags;
    uint16_t recordCount;
    uint16_t constantChain;
    SymbolTable procedureTable;
    SymbolTable importTable;
    SymbolTable typeTable;
    SymbolTable typeImportTable;
    KeyedTable suffixTable;
    uint8_t compareOption;
    uint32_t inUseCount;
};
static_assert(offsetof(Module, engine) == 24);
static_assert(offsetof(Module, hostData) == 52);
static_assert(offsetof(Module, errorCallback) == 64);
static_assert(offsetof(Module, nameTable) == 72);
static_assert(offsetof(Module, dependentNodes) == 104);
static_assert(offsetof(Module, codeSize) == 122);
static_assert(offsetof(Module, flags) == 140);
static_assert(offsetof(Module, recordCount) == 144);
static_assert(offsetof(Module, procedureTable) == 148);
static_assert(offsetof(Module, typeImportTable) == 328);
static_assert(offsetof(Module, suffixTable) == 388);
static_assert(offsetof(Module, compareOption) == 442);
static_assert(offsetof(Module, inUseCount) == 444);
static_assert(sizeof(Module) == 448);

// ---- Areas ------------------------------------------------------------------------------------

void initModuleStorage(Module* module, Engine* engine, uint16_t codeCapacity, uint16_t variableCapacity,
                       uint16_t dataCapacity, uint16_t nameTableSize);
void freeModuleStorage(Module* module);
// Releases what the module binds outside itself (libraries, users, registrations).
void detachModule(Module* module);
void freeDeclaredLibraries(Module* module);
// Sets the module's own name (at most 40 characters, upper-cased); form 1 is 16-bit text, any
// other form is host text converted first.
char16_t* setModuleName(Module* module, const void* name, int form);

uint16_t allocModuleRecord(Module* module, uint16_t size, uint16_t alignmentMask);
uint16_t allocModuleVariable(Module* module, uint16_t size, uint16_t alignment);
uint16_t reserveAuxiliaryArea(Module* module, uint16_t size);
void growCodeArea(Module* module, uint32_t bytes);

uint16_t emitByte(Module* module, uint8_t value);
uint16_t emitWord(Module* module, uint16_t value);
uint16_t emitDword(Module* module, uint32_t value);
uint16_t patchWord(Module* module, uint16_t position, uint16_t value);
uint8_t patchByte(Module* module, uint16_t position, uint8_t value);

void* allocModuleBlock(Engine* engine, uint32_t size);
void freeModuleBlock(Engine* engine, void* block);

// Little-endian access into an area, byte by byte: areas are stored formats.
inline uint16_t readWord(const uint8_t* at) { return uint16_t(at[0] | (at[1] << 8)); }
inline uint32_t readDword(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
inline void writeWord(uint8_t* at, uint16_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
inline void writeDword(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}
inline uint16_t recordWord(const Module* module, uint16_t record, uint16_t at) {
    return readWord(module->dataArea + record + at);
}
inline void setRecordWord(Module* module, uint16_t record, uint16_t at, uint16_t value) {
    writeWord(module->dataArea + record + at, value);
}

// ---- Name table -------------------------------------------------------------------------------

void initNameTable(NameTable* table, uint16_t size, Engine* engine);
void initNameTableOwned(NameTable* table, uint16_t size, Module* module);
void freeNameTable(NameTable* table);
uint16_t hashName(const char16_t* text, uint16_t length);
// 1 when added, 0 when present; the name's offset goes to *offset either way.
int internName(NameTable* table, const char16_t* text, uint16_t length, uint16_t hash, uint16_t* offset);
uint16_t lookupName(const NameTable* table, const char16_t* text, uint16_t length);
uint16_t internUpperCaseName(NameTable* table, const char16_t* name, uint16_t* hash);
void swapNameTable(NameTable* table);
inline const char16_t* nameText(const NameTable* table, uint16_t offset) {
    return reinterpret_cast<const char16_t*>(table->buffer + offset);
}
inline uint16_t nameLength(const NameTable* table, uint16_t offset) { return readWord(table->buffer + offset - 2); }

// ---- Symbol tables ----------------------------------------------------------------------------

uint8_t* insertSymbolRecord(SymbolTable* table, uint8_t* dataArea, uint16_t record, uint16_t hash, uint16_t kind,
                            uint16_t flags);
void removeSymbolRecord(SymbolTable* table, uint8_t* dataArea, uint16_t record, uint16_t hash);
uint8_t* findSymbolRecord(const SymbolTable* table, uint8_t* dataArea, uint16_t hash, uint16_t nameOffset);
uint8_t* nextSymbolRecord(const SymbolTable* table, uint8_t* dataArea, const uint8_t* previous);
uint8_t* findTypeRecord(Module* module, uint16_t hash, uint16_t nameOffset);
void insertKeyedRecord(KeyedTable* table, uint8_t* dataArea, uint16_t record, uint16_t hash, uint16_t key,
                       uint8_t subKey);
uint8_t* findKeyedRecord(const KeyedTable* table, uint8_t* dataArea, uint16_t hash, uint16_t key, uint8_t subKey);

// ---- Name search ------------------------------------------------------------------------------

inline constexpr uint16_t SearchTypeNamespace = 0x0001;
inline constexpr uint16_t SearchImport = 0x0010;
inline constexpr uint16_t SearchOwnTables = 0x0100;
inline constexpr uint16_t SearchUseList = 0x0200;
inline constexpr uint16_t SearchPublished = 0x0400;

struct NameKey {
    Module* module;
    const char16_t* useName;
    uint16_t record;
    const char16_t* text;
    uint16_t length;
    uint16_t hash;
    uint16_t flags;
};

uint16_t initNameKey(NameKey* key, const char16_t* text, uint16_t length, uint16_t flags);
uint16_t findSymbolByName(Module* module, const char16_t* text, uint16_t length, uint16_t flags);
int searchModuleForName(Module* module, NameKey* key);
int publicNamesClash(Module* a, Module* b);

// ---- Host notices (request 33) -----------------------------------------------------------------

// A class defined in the module: qualifier and base are record offsets or 0. Answers the host's.
uint16_t notifyClassDefinition(Module* module, uint16_t qualifier, uint16_t classRecord, uint16_t base, bool flag);
// A class the module uses from `other`: names and records are the other module's.
uint16_t notifyClassReference(Module* module, Module* other, uint16_t qualifier, uint16_t className, uint16_t base,
                              bool flag);

// The modules searched after a module's own tables: the engine's published modules, in order
// (none without an engine).
Module* firstPublishedModule(Engine* engine);
Module* nextPublishedModule(Module* module);
// The import step of a search: the new record's offset, or 0 for "not found".
uint16_t importDefinition(Module* into, const NameKey* key);
// A public member of the class an imported class entry stands for, imported into the entry's
// member table (its own level only); 0 when there is none.
uint16_t importClassMember(Module* module, uint16_t classEntry, const char16_t* name, uint16_t length);
// The public class or user type `name` of the module `module` uses under `useName`, imported
// (type_links.cpp); 0 when none.
uint16_t importTypeThroughUse(Module* module, const char16_t* useName, uint16_t useLength, const char16_t* name,
                              uint16_t length);
// A function of another module whose result is a record (result_links.cpp): the record its entry
// keeps for the result (this module's import of the type; 0 for another result); a new entry
// standing for the defining module's record the result is handed over in, reached through the
// function's entry when the code runs (0 for another result).
uint16_t importedResultType(const Module* module, uint16_t entry);
uint16_t importResultHandOver(Module* module, uint16_t functionEntry);
// The definition an import record stands for, resolved on first use: the record's offset in
// its defining module goes to *record, the module is the answer; raises 151 or 152.
Module* resolveImportedRecord(Module* module, uint16_t* record);
// Word `index` of an imported procedure's parameter words (its parameters' type words, each
// followed by a second word when it has any of the bits 0x1700).
uint16_t importedParameterWord(const Module* module, uint16_t record, uint16_t index);
// The USE of a module by code that runs (opcodes 210 and 211): the module's USE entry of that
// name bound (raising 150), or the module asked of the host with request 56.
void useModuleWhenRunning(Module* module, uint16_t nameOffset, bool askHost);
// A module going away: its users forget their bindings to it; it leaves the user lists of the
// modules it uses.
void detachUserModules(Module* module);
void detachUsedModules(Module* module);
// Takes the module out of the class registries it is known to.
void removeModuleRegistrations(Module* module);

}  // namespace vkscript
