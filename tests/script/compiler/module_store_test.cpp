// The module store: areas and their limits, code emission, interned names, symbol tables and
// name search. Modules are made directly, without an engine.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "module/module_records.h"
#include "module/module_store.h"
#include "vkscript/script_error.h"

namespace vkscript::testing {
namespace {

// Builds modules in memory through newModule and checks the offsets, sizes and error codes that
// the store's functions answer. A ModulePtr owns each module, and its deleter gives back the
// storage first and then the module itself. Records and names are handled as 16-bit offsets, so
// most calls also take the module, its data area or its name table. raisedCode turns a raised
// ScriptError into a number that can be compared, and intern does the length and hash work needed
// to enter a name.
struct ModuleDeleter {
    void operator()(Module* m) const {
        // The storage goes first because freeModuleStorage works on the module, which must still
        // exist at that point.
        freeModuleStorage(m);
        delete m;
    }
};
using ModulePtr = std::unique_ptr<Module, ModuleDeleter>;

// The pointer owns the module before initModuleStorage runs, so an error raised there would still
// pass through the deleter. The default of 64 data bytes is small, so the tests that add many
// records also make the area grow.
ModulePtr newModule(uint16_t code = 0, uint16_t variables = 0, uint16_t data = 64) {
    ModulePtr module(new Module{});
    initModuleStorage(module.get(), nullptr, code, variables, data, 0);
    return module;
}

// Answers 0 when nothing is raised, so a test expecting an error fails on a call that succeeds. An
// exception of another type is not caught here and fails the test by itself.
uint32_t raisedCode(const std::function<void()>& body) {
    try {
        body();
    } catch (const ScriptError& error) {
        return error.code();
    }
    return 0;
}

// The hash must come from the same text and length as the entry, since a later lookup computes it
// again. The lengths are cut to 16 bits, which is ample for the short names used here.
uint16_t intern(NameTable* table, const std::u16string& text) {
    uint16_t offset = 0;
    internName(table, text.data(), uint16_t(text.size()), hashName(text.data(), uint16_t(text.size())), &offset);
    return offset;
}

TEST(ModuleStoreTest, FreshModuleStartsItsDataAtFourAndAlignsWithFillers) {
    ModulePtr m = newModule();
    EXPECT_EQ(m->dataSize, 4);
    // With 7 as the last argument the record starts at a multiple of 8. The data ends at 4, so the
    // record goes to 8 and two fillers of 2 bytes each cover 4 and 6. Fillers are left out of
    // recordCount.
    uint16_t first = allocModuleRecord(m.get(), 24, 7);
    EXPECT_EQ(first, 8);
    EXPECT_EQ(recordKind(m.get(), 4), RecordFiller);
    EXPECT_EQ(recordKind(m.get(), 6), RecordFiller);
    EXPECT_EQ(m->recordCount, 1);
}

TEST(ModuleStoreTest, DataAreaWalksByRecordSizesToItsEnd) {
    ModulePtr m = newModule();
    uint16_t odd = allocModuleRecord(m.get(), 14, 3);
    setRecordWord(m.get(), odd, HeadKind, RecordBlobReference);  // an 8-byte kind in 14 bytes
    EXPECT_EQ(m->dataSize, odd + 16);
    EXPECT_EQ(recordKind(m.get(), uint16_t(odd + 14)), RecordFiller);
    uint16_t constant = allocModuleRecord(m.get(), 24, 7);
    setRecordWord(m.get(), constant, HeadKind, RecordConstantValue);
    uint16_t procedure = allocModuleRecord(m.get(), ProcedureRecordSize, 3);
    setRecordWord(m.get(), procedure, HeadKind, RecordSub);
    // Walk: fillers and records, each by its own size.
    uint32_t at = DataAreaStart;
    int records = 0;
    while (at < m->dataSize) {
        uint16_t kind = recordKind(m.get(), uint16_t(at));
        // The size known for this kind is smaller than the 14 bytes taken, so the walk must step
        // by 14 or it would land inside the record. From 4 it reaches the filler at 18, the
        // fillers at 20 and 22, and then the constant at 24.
        uint16_t size = kind == RecordBlobReference ? 14 : recordSize(m.get(), uint16_t(at));
        // A size of 0 would keep the walk at the same place for ever, so the test stops here.
        ASSERT_NE(size, 0) << "kind " << kind << " at " << at;
        if (kind != RecordFiller) ++records;
        at += size;
    }
    EXPECT_EQ(at, m->dataSize);
    EXPECT_EQ(records, 3);
}

TEST(ModuleStoreTest, DeclaredProcedureRecordIsThirtyEightPlusTypesRoundedToFour) {
    ModulePtr m = newModule();
    for (uint16_t n : {1, 2, 3}) {
        uint16_t at = allocModuleRecord(m.get(), 64, 3);
        setRecordWord(m.get(), at, HeadKind, RecordHostProcedure);
        setRecordWord(m.get(), at, HostProcedureTypeCount, n);
        // The size follows from the kind and the type count, not from the 64 bytes allocated: 1
        // type gives 40, 2 give 44, and 3 give 44 as well.
        EXPECT_EQ(recordSize(m.get(), at), (38 + 2 * n + 3) / 4 * 4) << n;
    }
}

TEST(ModuleStoreTest, NamesTakeFourTimesHalfTheirLengthPlusEight) {
    ModulePtr m = newModule();
    NameTable* t = &m->nameTable;
    // The answered offset lies 4 bytes past the start of the entry. "A" takes 0 to 8 and answers
    // 4, "BC" takes 12 bytes from 8 and answers 12, and "DEF" takes 12 bytes from 20 and answers
    // 24.
    EXPECT_EQ(intern(t, u"A"), 4);
    EXPECT_EQ(t->used, 8);
    EXPECT_EQ(intern(t, u"BC"), 12);
    EXPECT_EQ(t->used, 20);
    EXPECT_EQ(intern(t, u"DEF"), 24);
    EXPECT_EQ(t->used, 32);
    EXPECT_EQ(intern(t, u"BC"), 12);
    EXPECT_EQ(t->used, 32);
    EXPECT_EQ(nameLength(t, 24), 3);
    EXPECT_EQ(std::u16string(nameText(t, 24), 3), u"DEF");
    EXPECT_EQ(lookupName(t, u"DEF", 3), 24);
    EXPECT_EQ(lookupName(t, u"XYZ", 3), NoName);
}

TEST(ModuleStoreTest, HashRotatesAndXors) {
    EXPECT_EQ(hashName(u"", 0), 0);
    EXPECT_EQ(hashName(u"A", 1), 0x0041);
    // Each step rotates the hash left by one bit and then xors the next character: 0x41 becomes
    // 0x82, and 0x82 xor 0x42 is 0xC0.
    EXPECT_EQ(hashName(u"AB", 2), 0x00C0);
    const char16_t high[] = {0x8000, 0};
    EXPECT_EQ(hashName(high, 1), 0x8000);
    const char16_t twice[] = {0x8000, 0x0000, 0};
    EXPECT_EQ(hashName(twice, 2), 0x0001);  // the top bit wraps round
}

TEST(ModuleStoreTest, NameTableNearItsLimitGrowsByTheEntryOnly) {
    NameTable table;
    // The starting size counts as used, so the new entry begins at 62000. Four characters need 4 *
    // 2 + 8 = 16 bytes, which gives both the used size and the capacity of 62016.
    initNameTable(&table, 62000, nullptr);
    EXPECT_EQ(intern(&table, u"ABCD"), 62004);
    EXPECT_EQ(table.capacity, 62016);
    EXPECT_EQ(table.used, 62016);
    freeNameTable(&table);
}

TEST(ModuleStoreTest, NameTablePastItsLimitRaises14) {
    NameTable table;
    initNameTable(&table, 65436, nullptr);
    // The entry would need 12 bytes and end at 65448. That still fits in 16 bits, so the table's
    // limit lies below the point where an offset would wrap.
    EXPECT_EQ(raisedCode([&] { intern(&table, u"AB"); }), 14u);
    freeNameTable(&table);
}

TEST(ModuleStoreTest, CodeAreaReachesItsLimitExactlyAndNoFurther) {
    ModulePtr m = newModule(1024);
    for (uint32_t i = 0; i < MaxAreaBytes / 4; ++i) emitDword(m.get(), i);
    EXPECT_EQ(m->codeSize, MaxAreaBytes);
    EXPECT_EQ(m->codeCapacity, MaxAreaBytes);
    EXPECT_EQ(raisedCode([&] { emitByte(m.get(), 0); }), CodeAreaFull);
    EXPECT_EQ(m->codeSize, MaxAreaBytes);
}

TEST(ModuleStoreTest, EmissionIsLittleEndianAndPatchesAnswerTheOldValue) {
    ModulePtr m = newModule();
    // Each emit call answers the offset at which its value begins, here 0, 1 and 3. Nothing is
    // aligned, so the word starts at an odd offset.
    EXPECT_EQ(emitByte(m.get(), 0xAB), 0);
    EXPECT_EQ(emitWord(m.get(), 0x1234), 1);
    EXPECT_EQ(emitDword(m.get(), 0x89ABCDEF), 3);
    const uint8_t expected[] = {0xAB, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89};
    EXPECT_EQ(std::memcmp(m->codeArea, expected, sizeof expected), 0);
    EXPECT_EQ(patchWord(m.get(), 1, 0xBEEF), 0x1234);
    EXPECT_EQ(patchByte(m.get(), 0, 7), 0xAB);
    EXPECT_EQ(readWord(m->codeArea + 1), 0xBEEF);
}

TEST(ModuleStoreTest, DataAndVariableAreasStopAtTheirLimits) {
    ModulePtr m = newModule();
    // These records bring the data to 4 + 250 * 256 = 64004 bytes, and 2048 more would pass what a
    // 16-bit offset can reach.
    for (int i = 0; i < 250; ++i) allocModuleRecord(m.get(), 256, 3);
    EXPECT_EQ(raisedCode([&] { allocModuleRecord(m.get(), 2048, 3); }), DataAreaFull);
    EXPECT_LE(m->dataCapacity, MaxAreaBytes);
    uint16_t last = 0;
    for (int i = 0; i < 255; ++i) last = allocModuleVariable(m.get(), 256, 8);
    EXPECT_EQ(last, 254 * 256);
    EXPECT_EQ(m->variableSize, 255 * 256);
    EXPECT_EQ(raisedCode([&] { allocModuleVariable(m.get(), 512, 0); }), VariableAreaFull);
    EXPECT_EQ(reserveAuxiliaryArea(m.get(), 10), 0);
    // The second block starts at 12 because the first one's 10 bytes are rounded up to a multiple
    // of 4.
    EXPECT_EQ(reserveAuxiliaryArea(m.get(), 3), 12);
    EXPECT_EQ(m->auxSize, 16);
    // Sizes are summed in 32 bits: a block that would wrap 16 bits is refused, not wrapped.
    EXPECT_EQ(raisedCode([&] { reserveAuxiliaryArea(m.get(), 65530); }), VariableAreaFull);
    // 16 + 65530 is 65546, which would be 10 if cut to 16 bits. The refused request leaves the
    // size as it was.
    EXPECT_EQ(m->auxSize, 16);
}

TEST(ModuleStoreTest, SymbolTablesKeepInsertionOrderAndBuckets) {
    ModulePtr m = newModule();
    SymbolTable* table = &m->procedureTable;
    uint16_t names[3] = {intern(&m->nameTable, u"ONE"), intern(&m->nameTable, u"TWO"), intern(&m->nameTable, u"THREE")};
    uint16_t hashes[3] = {hashName(u"ONE", 3), hashName(u"TWO", 3), hashName(u"THREE", 5)};
    uint16_t records[3];
    for (int i = 0; i < 3; ++i) {
        records[i] = allocModuleRecord(m.get(), 16, 3);
        insertSymbolRecord(table, m->dataArea, records[i], hashes[i], RecordVariable, SymbolPublic);
        // findSymbolRecord is given the name's offset as well as its hash, so this word must be
        // set before the searches below.
        setRecordWord(m.get(), records[i], HeadName, names[i]);
    }
    EXPECT_EQ(table->count, 3);
    uint8_t* at = nextSymbolRecord(table, m->dataArea, nullptr);
    for (int i = 0; i < 3; ++i, at = nextSymbolRecord(table, m->dataArea, at)) EXPECT_EQ(at, m->dataArea + records[i]);
    EXPECT_EQ(at, nullptr);
    EXPECT_EQ(findSymbolRecord(table, m->dataArea, hashes[1], names[1]), m->dataArea + records[1]);
    removeSymbolRecord(table, m->dataArea, records[1], hashes[1]);
    EXPECT_EQ(findSymbolRecord(table, m->dataArea, hashes[1], names[1]), nullptr);
    EXPECT_EQ(table->count, 2);
    EXPECT_EQ(table->last, records[2]);
    removeSymbolRecord(table, m->dataArea, records[2], hashes[2]);
    // The record before the removed tail was records[1], but that one is already gone, so the end
    // of the list goes back to records[0].
    EXPECT_EQ(table->last, records[0]);
    EXPECT_EQ(nextSymbolRecord(table, m->dataArea, m->dataArea + records[0]), nullptr);
}

TEST(ModuleStoreTest, KeyedRecordsMatchTheirSubKeyExactly) {
    ModulePtr m = newModule();
    uint16_t key = intern(&m->nameTable, u"X");
    uint16_t hash = hashName(u"X", 1);
    uint16_t record = allocModuleRecord(m.get(), NameRecordSize, 3);
    insertKeyedRecord(&m->suffixTable, m->dataArea, record, hash, key, 4);
    // Hash and name both agree here, and the differing sub-key alone makes the search fail.
    EXPECT_EQ(findKeyedRecord(&m->suffixTable, m->dataArea, hash, key, 0), nullptr);
    EXPECT_EQ(findKeyedRecord(&m->suffixTable, m->dataArea, hash, key, 4), m->dataArea + record);
    EXPECT_EQ(m->suffixTable.count, 1);
}

TEST(ModuleStoreTest, ModuleNameIsUpperCasedAndCutToForty) {
    ModulePtr m = newModule();
    std::u16string longName = u"module_" + std::u16string(50, u'x');
    char16_t* name = setModuleName(m.get(), longName.c_str(), 1);
    EXPECT_EQ(nameLength(&m->nameTable, m->ownNameOffset), 40);
    EXPECT_EQ(std::u16string(name, 8), u"MODULE_X");
    // The last argument is 0 for text of 8-bit characters and 1 for 16-bit ones. A second call
    // replaces the first name.
    EXPECT_EQ(setModuleName(m.get(), "host", 0), m->name);
    EXPECT_EQ(std::u16string(m->name, 4), u"HOST");
}

// Finds a public name in the module's own tables, then through its USE list.
TEST(ModuleStoreTest, NameSearchFindsPublicNamesAlongTheUseList) {
    // The user goes first, leaving the used module's users as it found them.
    ModulePtr used = newModule();
    ModulePtr user = newModule();
    auto define = [](Module* m, const std::u16string& text, uint16_t flags) {
        uint16_t record = allocModuleRecord(m, 16, 3);
        insertSymbolRecord(&m->procedureTable, m->dataArea, record, hashName(text.data(), uint16_t(text.size())),
                           RecordVariable, flags);
        setRecordWord(m, record, HeadName, intern(&m->nameTable, text));
        return record;
    };
    uint16_t shared = define(used.get(), u"SHARED", SymbolPublic);
    define(used.get(), u"HIDDEN", 0);
    uint16_t entry = allocModuleRecord(user.get(), 20, 3);
    setRecordWord(user.get(), entry, HeadKind, RecordUseEntry);
    setRecordWord(user.get(), entry, UseEntryName, intern(&user->nameTable, u"USED"));
    writeDword(user->dataArea + entry + UseEntryModule, uint32_t(reinterpret_cast<uintptr_t>(used.get())));
    user->useList = entry;
    EXPECT_EQ(findSymbolByName(user.get(), u"SHARED", 6, SearchOwnTables), 0);
    // The answer is an offset into the data area of the module that defines the name, not of the
    // one searched. That is why the key below also reports the module.
    EXPECT_EQ(findSymbolByName(user.get(), u"SHARED", 6, SearchOwnTables | SearchUseList), shared);
    EXPECT_EQ(findSymbolByName(user.get(), u"HIDDEN", 6, SearchOwnTables | SearchUseList), 0);
    NameKey key;
    initNameKey(&key, u"SHARED", 6, SearchOwnTables | SearchUseList);
    ASSERT_EQ(searchModuleForName(user.get(), &key), 1);
    EXPECT_EQ(key.module, used.get());
    EXPECT_EQ(std::u16string(key.useName, 4), u"USED");
    EXPECT_EQ(publicNamesClash(user.get(), used.get()), 1);
}

}  // namespace
}  // namespace vkscript::testing
