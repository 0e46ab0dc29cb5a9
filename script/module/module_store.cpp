// Module store: area growth, code emission, interned names, symbol tables and name search.
#include "module/module_store.h"
#include "core/error_ids.h"

#include <cstring>

#include "module/code_notes.h"
#include "module/module_memory.h"
#include "module/module_records.h"
#include "core/engine_record.h"
#include "core/error_raise.h"

namespace vkscript {

namespace {

// Gives a module its memory and its names: records, variables and code get 16-bit offsets in areas
// that grow on demand, and names are interned once, so symbol tables can compare name offsets
// instead of text. Offsets are the lasting reference, since growth can move an area or the name
// buffer and leave raw pointers stale. Records are first allocated in the data area, then linked
// into a symbol table by hash, and name searches turn text into an offset before walking a bucket.
// Offset 0 ends record chains, while NoName ends name chains. Writes to code also drop the notes
// kept beside it.
uint32_t roundUp(uint32_t value, uint32_t step) { return (value + step - 1) / step * step; }

// Writes whole filler words only: the `at + 1 < to` test leaves a last odd byte untouched rather
// than writing past `to`.
void fillWithFillers(Module* module, uint32_t from, uint32_t to) {
    for (uint32_t at = from; at + 1 < to; at += 2) writeWord(module->dataArea + at, RecordFiller);
}

// Grows a zero-filled area to hold `needed` bytes in 1 KB steps, never past the area limit.
void growArea(Module* module, uint8_t** area, uint16_t* capacity, uint32_t needed, uint32_t abortCode) {
    if (needed <= *capacity) return;
    // Raised before anything is changed, so a refused request leaves the area and its capacity as
    // they were.
    if (needed > MaxAreaBytes) raiseError(module->engine, abortCode);
    // The shortfall is rounded up, not the total: capacity 1000 with 1100 needed grows by 1024 to
    // 2024. Near the limit, capacity 65000 with 65100 needed would give 66024 and is cut to 65280,
    // which still covers the need because of the check above.
    uint32_t grown = *capacity + roundUp(needed - *capacity, AreaGrowthStep);
    if (grown > MaxAreaBytes) grown = MaxAreaBytes;
    *area = static_cast<uint8_t*>(resizeModuleArea(module->engine, *area, *capacity, grown, true));
    *capacity = uint16_t(grown);
}

// The code area's block: the notes' head, the code, then (aligned) a note for each position.
uint32_t notesOffset(uint32_t capacity) { return roundUp(capacity, sizeof(uint32_t)); }
// Each byte of code has its own 32-bit note, so a capacity of 1022 takes the head, 1024 bytes for
// the aligned code and 4088 bytes of notes.
uint32_t codeBlockBytes(uint32_t capacity) {
    return sizeof(CodeNotesHead) + notesOffset(capacity) + capacity * sizeof(uint32_t);
}

// Returns a pointer to the code, not to the block: the head lies just before it and is reached
// through codeNotesHead. Capacity 0 gives null, and the block is then made by the first growth.
uint8_t* allocCodeArea(Engine* engine, uint32_t capacity) {
    if (!capacity) return nullptr;
    auto* block = static_cast<uint8_t*>(allocModuleArea(engine, codeBlockBytes(capacity), true));
    uint8_t* code = block + sizeof(CodeNotesHead);
    codeNotesHead(code)->notes = reinterpret_cast<uint32_t*>(code + notesOffset(capacity));
    return code;
}

// What the run time noted of the code goes, before code is written.
void dropCodeNotes(Engine* engine, uint8_t* code) {
    CodeNotesHead* head = codeNotesHead(code);
    freeModuleArea(engine, head->callShapes);
    head->callShapes = nullptr;
    freeModuleArea(engine, head->statementForms);
    head->statementForms = nullptr;
    // The head lets go of the held texts before they are released, so anything that looks at it
    // during the release finds none.
    if (HeldTexts* texts = head->heldTexts) {
        head->heldTexts = nullptr;
        releaseHeldTexts(engine, texts);
    }
    // Only the noted range is zeroed, which is enough as long as every note written lies between
    // notedFrom and notedTo; one outside that range would survive the drop.
    if (head->notedFrom < head->notedTo)
        std::memset(head->notes + head->notedFrom, 0, (head->notedTo - head->notedFrom) * sizeof(uint32_t));
    head->notedFrom = head->notedTo = 0;
    // Changes with every drop, so a generation number remembered from before no longer matches.
    ++head->generation;
}

// What the head points to is released first, then the block from its real start, which is the head
// and not `code`.
void freeCodeArea(Engine* engine, uint8_t* code) {
    if (!code) return;
    dropCodeNotes(engine, code);
    freeModuleArea(engine, codeNotesHead(code));
}

// Grows the code block to at least `needed` bytes of code by the same steps and limit as growArea.
// It can't use growArea itself, because the notes behind the code have to move when the capacity
// changes.
void growCodeBlock(Module* module, uint32_t needed) {
    if (needed <= module->codeCapacity) return;
    if (needed > MaxAreaBytes) raiseError(module->engine, CodeAreaFull);
    uint32_t old = module->codeCapacity;
    uint32_t grown = old + roundUp(needed - old, AreaGrowthStep);
    if (grown > MaxAreaBytes) grown = MaxAreaBytes;
    uint8_t* code = module->codeArea;
    if (!code) {
        module->codeArea = allocCodeArea(module->engine, grown);
    } else {
        // Has to come before the resize: it uses the old head, its old notes pointer and the old
        // noted range.
        dropCodeNotes(module->engine, code);
        auto* block = static_cast<uint8_t*>(
            resizeModuleArea(module->engine, codeNotesHead(code), codeBlockBytes(old), codeBlockBytes(grown), true));
        code = block + sizeof(CodeNotesHead);
        // The old notes lay where the code now grows: zero again, as a grown area is.
        std::memset(code + old, 0, codeBlockBytes(grown) - sizeof(CodeNotesHead) - old);
        // The notes pointer is an absolute address into the block, so it is worked out again for
        // the new block and the new capacity.
        codeNotesHead(code)->notes = reinterpret_cast<uint32_t*>(code + notesOffset(grown));
        module->codeArea = code;
    }
    module->codeCapacity = uint16_t(grown);
}

// Rotates within 16 bits, the top bit coming back at the bottom: 0x8001 becomes 0x0003.
uint16_t rotateLeft(uint16_t h) { return uint16_t((h << 1) | (h >> 15)); }

}  // namespace

Module* firstPublishedModule(Engine* engine) { return engine ? engine->publishedModules.first : nullptr; }
Module* nextPublishedModule(Module* module) { return module->publishedLink.next; }

// ---- Areas ------------------------------------------------------------------------------------

void initModuleStorage(Module* module, Engine* engine, uint16_t codeCapacity, uint16_t variableCapacity,
                       uint16_t dataCapacity, uint16_t nameTableSize) {
    // Set first, since initNameTableOwned takes the engine from the module. The symbol tables,
    // list heads, name and auxiliary area are not touched here and keep whatever the caller put in
    // them.
    module->engine = engine;
    auto area = [engine](uint16_t bytes) {
        return bytes ? static_cast<uint8_t*>(allocModuleArea(engine, bytes, true)) : nullptr;
    };
    module->dataArea = area(dataCapacity);
    // An area that was not allocated gets capacity 0, so the first request for space goes through
    // the growth path.
    module->dataCapacity = module->dataArea ? dataCapacity : 0;
    module->codeArea = allocCodeArea(engine, codeCapacity);
    module->codeCapacity = module->codeArea ? codeCapacity : 0;
    module->variableArea = area(variableCapacity);
    module->variableCapacity = module->variableArea ? variableCapacity : 0;
    // Records start past offset 0, which leaves 0 free to mean "no record" in links, list heads
    // and search results.
    module->dataSize = DataAreaStart;
    module->codeSize = 0;
    module->variableSize = 0;
    initNameTableOwned(&module->nameTable, nameTableSize, module);
    module->languageStamp = engineLanguageStamp(engine);
}

// Walks the module's library records in the data area, so that area must still exist. Each handle
// is zeroed once released, which makes a second call pass over it.
void freeDeclaredLibraries(Module* module) {
    for (uint16_t at = module->libraryList; at != 0; at = recordWord(module, at, LibraryNext)) {
        uint8_t* record = module->dataArea + at;
        uint32_t handle = readDword(record + LibraryLoadedHandle);
        if (handle != 0) {
            freeDeclaredLibrary(module->engine, handle);
            writeDword(record + LibraryLoadedHandle, 0);
        }
    }
}

void detachModule(Module* module) {
    if (module->dataArea) freeDeclaredLibraries(module);
    module->dependentNodes = nullptr;
    detachUserModules(module);
    detachUsedModules(module);
    removeModuleRegistrations(module);
}

// Detaching comes first because it still reads the library records in the data area. The pointers
// and sizes are then cleared, and the name with them, since it points into the name buffer that
// has just been freed.
void freeModuleStorage(Module* module) {
    detachModule(module);
    Engine* engine = module->engine;
    freeModuleArea(engine, module->variableArea);
    freeCodeArea(engine, module->codeArea);
    freeModuleArea(engine, module->dataArea);
    freeModuleArea(engine, module->auxArea);
    module->variableArea = module->codeArea = module->dataArea = module->auxArea = nullptr;
    module->variableCapacity = module->codeCapacity = module->dataCapacity = module->auxSize = 0;
    freeNameTable(&module->nameTable);
    module->name = nullptr;
}

char16_t* setModuleName(Module* module, const void* name, int form) {
    // One unit longer than the longest name and zero-filled, so the text stays terminated even
    // when the source is cut at 40 characters.
    char16_t text[MaxModuleNameChars + 1] = {};
    if (form == 1) {
        const char16_t* source = static_cast<const char16_t*>(name);
        for (uint16_t i = 0; i < MaxModuleNameChars && source[i]; ++i) text[i] = source[i];
    } else {
        convertHostName(module->engine, static_cast<const char*>(name), text, MaxModuleNameChars);
    }
    // The offset is kept beside the pointer because the name buffer can move; growNameTable uses
    // it to set `name` again.
    module->ownNameOffset = internUpperCaseName(&module->nameTable, text, nullptr);
    module->name = reinterpret_cast<char16_t*>(module->nameTable.buffer + module->ownNameOffset);
    return module->name;
}

// Reserves space for a record and returns its aligned offset; linking it into a table is a
// separate step. With dataSize 12, size 5 and mask 7, the record starts at 16 and the area ends at
// 24, with filler words at 12, 14 and 22. Pointers into the data area taken before the call may be
// stale after it.
uint16_t allocModuleRecord(Module* module, uint16_t size, uint16_t alignmentMask) {
    uint32_t start = module->dataSize;
    uint32_t aligned = roundUp(start, uint32_t(alignmentMask) + 1);
    uint32_t end = roundUp(aligned + size, 4);
    growArea(module, &module->dataArea, &module->dataCapacity, end, DataAreaFull);
    fillWithFillers(module, start, aligned);
    fillWithFillers(module, aligned + size + (size & 1), end);
    // Moved only after growth has succeeded, so an area-full abort leaves both the size and the
    // record count unchanged.
    module->dataSize = uint16_t(end);
    ++module->recordCount;
    return uint16_t(aligned);
}

// Alignment 0 means none. With variableSize 5, alignment 4 and size 2, the variable gets offset 8
// and the size becomes 10; the gap is left without fillers, unlike in the data area.
uint16_t allocModuleVariable(Module* module, uint16_t size, uint16_t alignment) {
    uint32_t start = module->variableSize;
    if (alignment) start = roundUp(start, alignment);
    uint32_t end = start + size;
    growArea(module, &module->variableArea, &module->variableCapacity, end, VariableAreaFull);
    module->variableSize = uint16_t(end);
    return uint16_t(start);
}

// auxSize serves as both size and capacity, so each call resizes the area, with the end rounded up
// to 4: from 8, a request for 5 bytes returns 8 and leaves the size at 16. A full area raises the
// same code as the variable area.
uint16_t reserveAuxiliaryArea(Module* module, uint16_t size) {
    uint32_t old = module->auxSize;
    uint32_t grown = roundUp(old + size, 4);
    if (grown > MaxAreaBytes) raiseError(module->engine, VariableAreaFull);
    module->auxArea =
        static_cast<uint8_t*>(module->auxArea ? resizeModuleArea(module->engine, module->auxArea, old, grown, false)
                                              : allocModuleArea(module->engine, grown, false));
    module->auxSize = uint16_t(grown);
    return uint16_t(old);
}

// Adds to the capacity, not to the used size, so space still free in the area does not reduce the
// growth.
void growCodeArea(Module* module, uint32_t bytes) { growCodeBlock(module, uint32_t(module->codeCapacity) + bytes); }

namespace {
// Common step of the emit functions: drops the notes, makes room, moves codeSize on and returns
// where the new bytes begin. The caller must read codeArea after this call, as growth may have
// moved it.
uint16_t reserveCode(Module* module, uint32_t bytes) {
    if (module->codeArea) dropCodeNotes(module->engine, module->codeArea);
    uint32_t start = module->codeSize;
    if (start + bytes > module->codeCapacity) {
        if (start + bytes > MaxAreaBytes) raiseError(module->engine, CodeAreaFull);
        growCodeBlock(module, start + bytes);
    }
    module->codeSize = uint16_t(start + bytes);
    return uint16_t(start);
}
}  // namespace

uint16_t emitByte(Module* module, uint8_t value) {
    uint16_t at = reserveCode(module, 1);
    module->codeArea[at] = value;
    return at;
}

uint16_t emitWord(Module* module, uint16_t value) {
    uint16_t at = reserveCode(module, 2);
    writeWord(module->codeArea + at, value);
    return at;
}

uint16_t emitDword(Module* module, uint32_t value) {
    uint16_t at = reserveCode(module, 4);
    writeDword(module->codeArea + at, value);
    return at;
}

// Overwrites code already emitted and returns the word that was there. The position is not
// checked, so it must come from an earlier emit, and the code area must exist because its notes
// are dropped first.
uint16_t patchWord(Module* module, uint16_t position, uint16_t value) {
    dropCodeNotes(module->engine, module->codeArea);
    uint16_t old = readWord(module->codeArea + position);
    writeWord(module->codeArea + position, value);
    return old;
}

uint8_t patchByte(Module* module, uint16_t position, uint8_t value) {
    dropCodeNotes(module->engine, module->codeArea);
    uint8_t old = module->codeArea[position];
    module->codeArea[position] = value;
    return old;
}

// Size 0 gives null, which freeModuleBlock accepts.
void* allocModuleBlock(Engine* engine, uint32_t size) { return size ? allocModuleArea(engine, size, true) : nullptr; }

void freeModuleBlock(Engine* engine, void* block) {
    if (block) freeModuleArea(engine, block);
}

// ---- Name table -------------------------------------------------------------------------------

void initNameTable(NameTable* table, uint16_t size, Engine* engine) {
    // Size 0 makes an empty table with 4096 bytes of room. Any other size counts the whole buffer
    // as used while the buckets stay empty, so searches find nothing until bucket heads are filled
    // in, and the next new name makes the table grow.
    table->engine = engine;
    table->owner = nullptr;
    for (uint16_t& head : table->buckets) head = NoName;
    table->reserved = 0;
    uint16_t bytes = size ? size : uint16_t(NameTableGrowthStep);
    table->buffer = static_cast<uint8_t*>(allocModuleArea(engine, bytes, false));
    table->capacity = bytes;
    table->used = size;
}

void initNameTableOwned(NameTable* table, uint16_t size, Module* module) {
    initNameTable(table, size, module->engine);
    table->owner = module;
}

// The bucket heads keep their old offsets, so the table must be initialised again before it is
// searched or added to.
void freeNameTable(NameTable* table) {
    freeModuleArea(table->engine, table->buffer);
    table->buffer = nullptr;
    table->capacity = table->used = table->reserved = 0;
}

// Order and case both count: for "AB", 0x41 is rotated to 0x82 and combined with 0x42 to give
// 0xC0. That selects name bucket 3 (192 % 7) and symbol bucket 10 (192 % 13).
uint16_t hashName(const char16_t* text, uint16_t length) {
    uint16_t h = 0;
    for (uint16_t i = 0; i < length; ++i) h = uint16_t(rotateLeft(h) ^ uint16_t(text[i]));
    return h;
}

namespace {
// An entry is a link word, a length word and then the text. The offset returned is that of the
// text, 4 past the entry, which is why nameLength reads the word just before it.
uint16_t findInBucket(const NameTable* table, const char16_t* text, uint16_t length, uint16_t bucket) {
    for (uint16_t entry = table->buckets[bucket]; entry != NoName; entry = readWord(table->buffer + entry)) {
        if (readWord(table->buffer + entry + 2) != length) continue;
        if (text && std::memcmp(table->buffer + entry + 4, text, 2u * length) == 0) return entry + 4;
    }
    return NoName;
}

void growNameTable(NameTable* table, uint32_t entryBytes) {
    // Normally grows by 4096 bytes or by the entry if that is larger; close to the limit it takes
    // just the entry. From 65000 with an entry of 20 bytes, the full step would pass 65440, so the
    // capacity becomes 65020.
    uint32_t step = entryBytes > NameTableGrowthStep ? entryBytes : NameTableGrowthStep;
    uint32_t grown;
    if (uint32_t(table->capacity) + step <= MaxNameTableBytes) {
        grown = table->capacity + step;
    } else if (uint32_t(table->capacity) + entryBytes <= MaxNameTableBytes) {
        grown = table->capacity + entryBytes;
    } else {
        raiseError(table->engine, run_error::OutOfStringSpace);
    }
    table->buffer =
        static_cast<uint8_t*>(resizeModuleArea(table->engine, table->buffer, table->capacity, grown, false));
    table->capacity = uint16_t(grown);
    // The owner's name points into this buffer, so it is set again from its offset after every
    // growth.
    if (table->owner && table->owner->name)
        table->owner->name = reinterpret_cast<char16_t*>(table->buffer + table->owner->ownNameOffset);
}
}  // namespace

// `hash` must be hashName of the same text, or later lookups will search a different bucket. Null
// text skips the search and always adds a new zero-filled entry of the given length.
int internName(NameTable* table, const char16_t* text, uint16_t length, uint16_t hash, uint16_t* offset) {
    uint16_t bucket = hash % NameTableBuckets;
    if (text) {
        uint16_t found = findInBucket(table, text, length, bucket);
        if (found != NoName) {
            *offset = found;
            return 0;
        }
    }
    // Keeps entries a multiple of 4 bytes with at least one zero unit after the text: length 4 and
    // length 5 both take 16 bytes, leaving 4 and 2 bytes of zeros.
    uint32_t entryBytes = 4u * (length / 2) + 8;
    if (uint32_t(table->capacity) - table->used < entryBytes) growNameTable(table, entryBytes);
    uint16_t entry = table->used;
    uint8_t* at = table->buffer + entry;
    writeWord(at, NoName);
    writeWord(at + 2, length);
    if (text)
        std::memcpy(at + 4, text, 2u * length);
    else
        std::memset(at + 4, 0, 2u * length);
    std::memset(at + 4 + 2u * length, 0, entryBytes - 4 - 2u * length);
    if (table->buckets[bucket] == NoName) {
        table->buckets[bucket] = entry;
    } else {
        // New entries go to the end of the chain, so offsets rise along it. ModuleRollback depends
        // on this when it cuts a chain at the first link past the old used size.
        uint16_t last = table->buckets[bucket];
        while (readWord(table->buffer + last) != NoName) last = readWord(table->buffer + last);
        writeWord(table->buffer + last, entry);
    }
    table->used = uint16_t(entry + entryBytes);
    *offset = uint16_t(entry + 4);
    return 1;
}

uint16_t lookupName(const NameTable* table, const char16_t* text, uint16_t length) {
    return findInBucket(table, text, length, hashName(text, length) % NameTableBuckets);
}

// Upper-cases before hashing, so spellings that differ only in case share one entry. Names are cut
// at 40 characters without an error, and `hash` may be null.
uint16_t internUpperCaseName(NameTable* table, const char16_t* name, uint16_t* hash) {
    char16_t upper[MaxModuleNameChars];
    uint16_t length = 0;
    while (length < MaxModuleNameChars && name[length]) {
        upper[length] = name[length];
        ++length;
    }
    upperCaseNameText(table->engine, upper, length);
    uint16_t h = hashName(upper, length);
    if (hash) *hash = h;
    uint16_t offset = 0;
    internName(table, upper, length, h, &offset);
    return offset;
}

// Links, lengths and text are all 16-bit units, so one uniform swap covers every entry, and a
// second call undoes the first. `used`, the capacity and the bucket heads are not swapped, so
// `used` must already be readable here.
void swapNameTable(NameTable* table) {
    for (uint32_t at = 0; at + 1 < table->used; at += 2) {
        uint8_t low = table->buffer[at];
        table->buffer[at] = table->buffer[at + 1];
        table->buffer[at + 1] = low;
    }
    table->reserved = uint16_t((table->reserved << 8) | (table->reserved >> 8));
}

// ---- Symbol tables ----------------------------------------------------------------------------

uint8_t* insertSymbolRecord(SymbolTable* table, uint8_t* dataArea, uint16_t record, uint16_t hash, uint16_t kind,
                            uint16_t flags) {
    // The record must already be allocated. HeadName is not written here, yet findSymbolRecord
    // compares it, so the caller has to fill it in.
    uint8_t* at = dataArea + record;
    writeWord(at + HeadKind, kind);
    writeWord(at + HeadFlags, flags);
    writeWord(at + HeadNextInList, 0);
    writeWord(at + HeadNextInBucket, 0);
    // Each record is on two chains: one through the whole table in insertion order, and one
    // through its hash bucket. Duplicates are not looked for; the record inserted first is the one
    // found.
    if (table->last)
        writeWord(dataArea + table->last + HeadNextInList, record);
    else
        table->first = record;
    table->last = record;
    SymbolBucket& bucket = table->buckets[hash % SymbolTableBuckets];
    if (bucket.last)
        writeWord(dataArea + bucket.last + HeadNextInBucket, record);
    else
        bucket.first = record;
    bucket.last = record;
    ++table->count;
    return at;
}

namespace {
// Unlinks `record` from a chain whose links sit at `linkAt` in each record.
void unlinkFromChain(uint8_t* dataArea, uint16_t* first, uint16_t* last, uint16_t record, uint16_t linkAt) {
    uint16_t previous = 0;
    for (uint16_t at = *first; at != 0; previous = at, at = readWord(dataArea + at + linkAt)) {
        if (at != record) continue;
        uint16_t next = readWord(dataArea + at + linkAt);
        if (previous)
            writeWord(dataArea + previous + linkAt, next);
        else
            *first = next;
        // Removing the only record sets both ends to 0, because `previous` is still 0.
        if (*last == record) *last = previous;
        writeWord(dataArea + at + linkAt, 0);
        return;
    }
}
}  // namespace

// The record must be in this table and `hash` must be the one it was inserted with; another bucket
// would leave it findable through its own. Its bytes stay in the data area, only unlinked.
void removeSymbolRecord(SymbolTable* table, uint8_t* dataArea, uint16_t record, uint16_t hash) {
    if (record == 0) return;
    SymbolBucket& bucket = table->buckets[hash % SymbolTableBuckets];
    unlinkFromChain(dataArea, &bucket.first, &bucket.last, record, HeadNextInBucket);
    unlinkFromChain(dataArea, &table->first, &table->last, record, HeadNextInList);
    --table->count;
}

// Compares name offsets, not text, which works because interning gives a text one offset. The
// offset must therefore come from the name table of the module that owns the records.
uint8_t* findSymbolRecord(const SymbolTable* table, uint8_t* dataArea, uint16_t hash, uint16_t nameOffset) {
    for (uint16_t at = table->buckets[hash % SymbolTableBuckets].first; at != 0;
         at = readWord(dataArea + at + HeadNextInBucket)) {
        if (readWord(dataArea + at + HeadName) == nameOffset) return dataArea + at;
    }
    return nullptr;
}

// Null starts the walk, which follows insertion order. Removing a record clears its link, so the
// next one must be fetched before the current one is removed.
uint8_t* nextSymbolRecord(const SymbolTable* table, uint8_t* dataArea, const uint8_t* previous) {
    uint16_t next = previous ? readWord(previous + HeadNextInList) : table->first;
    return next ? dataArea + next : nullptr;
}

// The module's own types come first, so an import of the same name is returned only when no own
// type has it.
uint8_t* findTypeRecord(Module* module, uint16_t hash, uint16_t nameOffset) {
    uint8_t* found = findSymbolRecord(&module->typeTable, module->dataArea, hash, nameOffset);
    return found ? found : findSymbolRecord(&module->typeImportTable, module->dataArea, hash, nameOffset);
}

// The link sits in word 2 of the record, between the kind and the key, and it is the same offset
// ModuleRollback uses to cut these chains. There is no list across buckets, so going through the
// whole table means visiting each bucket.
void insertKeyedRecord(KeyedTable* table, uint8_t* dataArea, uint16_t record, uint16_t hash, uint16_t key,
                       uint8_t subKey) {
    uint8_t* at = dataArea + record;
    std::memset(at, 0, NameRecordSize);
    writeWord(at, RecordName);
    writeWord(at + 4, key);
    writeWord(at + 6, hash);
    at[8] = subKey;
    SymbolBucket& bucket = table->buckets[hash % SymbolTableBuckets];
    if (bucket.last)
        writeWord(dataArea + bucket.last + 2, record);
    else
        bucket.first = record;
    bucket.last = record;
    ++table->count;
}

// The hash only picks the bucket; kind, key and sub-key must all match, and the earliest inserted
// match wins.
uint8_t* findKeyedRecord(const KeyedTable* table, uint8_t* dataArea, uint16_t hash, uint16_t key, uint8_t subKey) {
    for (uint16_t at = table->buckets[hash % SymbolTableBuckets].first; at != 0; at = readWord(dataArea + at + 2)) {
        uint8_t* record = dataArea + at;
        if (readWord(record) == RecordName && readWord(record + 4) == key && record[8] == subKey) return record;
    }
    return nullptr;
}

// ---- Name search ------------------------------------------------------------------------------

uint16_t initNameKey(NameKey* key, const char16_t* text, uint16_t length, uint16_t flags) {
    // The key keeps the text pointer without copying it, so the text must outlive the key. A null
    // module means nothing has been found yet.
    key->module = nullptr;
    key->useName = nullptr;
    key->record = 0;
    key->text = text;
    key->length = length;
    key->hash = hashName(text, length);
    key->flags = flags;
    return key->hash;
}

int searchModuleForName(Module* module, NameKey* key) {
    // A key that already holds a hit does not search that module again.
    if (module == key->module) return 0;
    if (key->flags & SearchOwnTables) {
        uint16_t name = lookupName(&module->nameTable, key->text, key->length);
        if (name != NoName) {
            const SymbolTable* table =
                (key->flags & SearchTypeNamespace) ? &module->typeTable : &module->procedureTable;
            uint8_t* record = findSymbolRecord(table, module->dataArea, key->hash, name);
            // A private record is treated as not found, and the search can still go on to the use
            // list.
            if (record && (readWord(record + HeadFlags) & SymbolPublic)) {
                key->record = uint16_t(record - module->dataArea);
                key->module = module;
                setErrorDetailName(module->engine, key->text, key->length);
                return 1;
            }
        }
    }
    if (key->flags & SearchUseList) {
        uint16_t saved = key->flags;
        // The caller may have asked for the use list alone, but in a used module its own tables
        // must count. The caller's flags are put back on both ways out.
        key->flags = uint16_t(saved | SearchOwnTables);
        for (uint16_t entry = module->useList; entry != 0; entry = recordWord(module, entry, UseEntryNext)) {
            Module* bound = useEntryModule(module, entry);
            if (!bound || !searchModuleForName(bound, key)) continue;
            // Set by the innermost level only. If A uses B, B uses C and C defines the name,
            // useName is the name B has for C, and the return through A leaves it alone.
            if (!key->useName) {
                uint16_t nameAt = recordWord(module, entry, UseEntryName);
                key->useName = nameText(&module->nameTable, nameAt);
            }
            key->flags = saved;
            return 1;
        }
        key->flags = saved;
    }
    return 0;
}

// The module itself, and its use list if asked for, come before the published modules, so nearer
// definitions win. Without SearchImport, a hit elsewhere is returned as an offset into the data
// area of the module that defines it.
uint16_t findSymbolByName(Module* module, const char16_t* text, uint16_t length, uint16_t flags) {
    NameKey key;
    initNameKey(&key, text, length, flags);
    int found = searchModuleForName(module, &key);
    if (!found && (flags & SearchPublished)) {
        for (Module* other = firstPublishedModule(module->engine); other && !found;
             other = nextPublishedModule(other)) {
            if (other == module) continue;
            uint16_t saved = key.flags;
            key.flags = uint16_t(saved | SearchOwnTables);
            found = searchModuleForName(other, &key);
            key.flags = saved;
        }
    }
    if (!found) return 0;
    if ((flags & SearchImport) && key.module != module) return importDefinition(module, &key);
    return key.record;
}

int publicNamesClash(Module* a, Module* b) {
    // Looks up each public name of `source` by its text, since a name offset of one module means
    // nothing in another. The search takes in the use list of `searched` as well as its own
    // tables.
    auto visibleIn = [](Module* searched, Module* source, const SymbolTable* table, uint16_t ns) {
        for (uint8_t* record = nextSymbolRecord(table, source->dataArea, nullptr); record;
             record = nextSymbolRecord(table, source->dataArea, record)) {
            if (!(readWord(record + HeadFlags) & SymbolPublic)) continue;
            uint16_t name = readWord(record + HeadName);
            if (name == NoName) continue;
            NameKey key;
            initNameKey(&key, nameText(&source->nameTable, name), nameLength(&source->nameTable, name),
                        uint16_t(SearchOwnTables | SearchUseList | ns));
            if (searchModuleForName(searched, &key)) return true;
        }
        return false;
    };
    if (visibleIn(a, b, &b->procedureTable, 0) || visibleIn(a, b, &b->typeTable, 0)) return 1;
    if (b->useList == 0) return 0;
    if (visibleIn(b, a, &a->procedureTable, 0) || visibleIn(b, a, &a->typeTable, SearchTypeNamespace)) return 1;
    // Only modules that `a` uses directly are gone through here, with unbound entries skipped.
    for (uint16_t entry = a->useList; entry != 0; entry = recordWord(a, entry, UseEntryNext)) {
        Module* used = useEntryModule(a, entry);
        if (used &&
            (visibleIn(b, used, &used->procedureTable, 0) || visibleIn(b, used, &used->typeTable, SearchTypeNamespace)))
            return 1;
    }
    return 0;
}

}  // namespace vkscript
