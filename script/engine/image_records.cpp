// The one table of data-area record kinds as images carry them: a row per kind with its size
// rule, its fields (converted for an image of the other byte order) with its run-time links
// (cleared: an image holds no addresses), and the places that name other records. A kind with
// no row is refused, so a kind added later is one row here.
#include "engine/image_records.h"

#include <cstring>
#include <utility>

#include "module/host_definition_records.h"
#include "module/module_records.h"

namespace vkscript {

namespace {

// Reads the words a size depends on, in the image's byte order, never past the used area.
struct SizeReader {
    const uint8_t* record;
    uint32_t available;
    bool foreign;
    bool outside = false;

    uint16_t word(uint32_t at) {
        if (at + 2 > available) {
            outside = true;
            return 0;
        }
        uint16_t value = readWord(record + at);
        return foreign ? uint16_t(value >> 8 | value << 8) : value;
    }
    SizeReader at(uint32_t offset) const {
        return {record + offset, available > offset ? available - offset : 0, foreign};
    }
};

// One pass over a record's fields: converts them for the other byte order, and clears the
// run-time links in either order. Reads after a conversion see the machine's order.
struct FieldPass {
    uint8_t* record;
    bool convert;

    void word(uint16_t at) const {
        if (convert) std::swap(record[at], record[at + 1]);
    }
    void words(uint16_t from, uint16_t to) const {
        for (uint32_t at = from; at <= to; at += 2) word(uint16_t(at));
    }
    void wordRun(uint16_t from, uint32_t count) const {
        for (uint32_t i = 0; i < count; ++i) word(uint16_t(from + 2 * i));
    }
    void reversed(uint16_t at) const {
        if (!convert) return;
        std::swap(record[at], record[at + 3]);
        std::swap(record[at + 1], record[at + 2]);
    }
    void reversed8(uint16_t at) const {
        if (!convert) return;
        for (int i = 0; i < 4; ++i) std::swap(record[at + i], record[at + 7 - i]);
    }
    void cleared(uint16_t at) const { std::memset(record + at, 0, 4); }
    uint16_t native(uint16_t at) const { return readWord(record + at); }
    FieldPass at(uint16_t offset) const { return {record + offset, convert}; }
};

// ---- Shared layouts -------------------------------------------------------------------------

void head(const FieldPass& f) { f.words(0, 10); }

// Count, two bytes kept, then the first and last and thirteen bucket pairs.
void symbolTable(const FieldPass& f) {
    f.word(0);
    f.wordRun(4, 28);
}

void scope(const FieldPass& f) {
    head(f);
    f.word(12);
    symbolTable(f.at(16));
}

// A variable: 16 bytes, 20 with the array word; `arrayWord` false keeps to 16 whatever the type.
void item(const FieldPass& f, bool arrayWord) {
    head(f);
    f.word(12);
    f.word(14);
    if (arrayWord && (f.native(HeadType) & DeclaredArray)) f.word(16);
}

void scope80(const FieldPass& f) {
    scope(f);
    f.word(76);
    f.word(78);
}

void procedure(const FieldPass& f) {
    scope80(f);
    f.reversed(80);
    f.word(84);
    f.word(86);
    f.word(88);
    symbolTable(f.at(92));
}

void scope84(const FieldPass& f) {
    scope(f);
    f.words(76, 80);
}

void scope92(const FieldPass& f) {
    scope84(f);
    f.words(82, 88);
}

void counted(const FieldPass& f) {
    head(f);
    f.cleared(12);
    f.reversed(16);
    f.words(20, 36);
    f.wordRun(38, f.native(HostProcedureTypeCount));
}

void pairs(const FieldPass& f) {
    f.word(0);
    f.words(4, 10);
    f.cleared(ShapeModuleLink);
    f.wordRun(16, 2u * f.native(ShapeDimensions));
}

void link(const FieldPass& f) { f.words(0, 4); }

void identifier(const FieldPass& f) {
    f.reversed(0);
    f.word(4);
    f.word(6);
}

// A Value: its type word selects how its payload converts.
bool constant(const FieldPass& f) {
    f.words(8, 14);
    switch (f.native(8) & ~0x8400) {
        case 0:
        case 1:
            return true;
        case 2:
        case 11:
            f.word(0);
            return true;
        case 3:
        case 4:
        case 10:
            f.reversed(0);
            return true;
        case 5:
        case 7:
            f.reversed8(0);
            return true;
        case 6:
            f.reversed(4);
            f.reversed(0);
            return true;
        default:
            return false;
    }
}

void hostVariable(const FieldPass& f) {
    item(f, false);
    f.reversed(16);
    f.word(20);
    f.word(22);
}

// ---- Sizes ------------------------------------------------------------------------------------

uint32_t itemSize(SizeReader& r) { return (r.word(HeadType) & DeclaredArray) ? 20 : 16; }
uint32_t countedSize(SizeReader& r) { return (2u * r.word(HostProcedureTypeCount) + 41u) & ~3u; }
uint32_t shapeSize(SizeReader& r) {
    uint16_t n = r.word(ShapeDimensions);
    return n >= 1 && n <= 8 ? 16u + 4u * n : 0;
}

// ---- Links ------------------------------------------------------------------------------------

void addRecord(RecordLinks& l, const uint8_t* record, uint16_t at) {
    l.records[l.recordCount++] = readWord(record + at);
}
void addName(RecordLinks& l, const uint8_t* record, uint16_t at) { l.names[l.nameCount++] = readWord(record + at); }

void headLinks(const uint8_t* r, RecordLinks& l) {
    addRecord(l, r, HeadNextInList);
    addRecord(l, r, HeadNextInBucket);
    addName(l, r, HeadName);
}

void variableLinks(const uint8_t* r, RecordLinks& l) {
    headLinks(r, l);
    if (readWord(r + HeadType) & (DeclaredUserType | DeclaredHostClass | DeclaredScriptClass))
        addRecord(l, r, VariableTypeRecord);
}

void constantLinks(const uint8_t* r, RecordLinks& l) {
    headLinks(r, l);
    if ((readWord(r + HeadType) & CompileTypeMask) == 6) addName(l, r, ConstantAt);
}

void procedureLinks(const uint8_t* r, RecordLinks& l) {
    headLinks(r, l);
    if (!(readWord(r + HeadFlags) & (SymbolDeclaredOnly | SymbolDefinedElsewhere)))
        l.codePositions[l.codeCount++] = readWord(r + ProcedureCodePosition);
    addRecord(l, r, ProcedureClass);
    l.tables[l.tableCount++] = ProcedureLocals;
    l.tables[l.tableCount++] = ProcedureLabels;
}

void typeLinks(const uint8_t* r, RecordLinks& l) {
    headLinks(r, l);
    l.tables[l.tableCount++] = TypeMembers;
}

void classLinks(const uint8_t* r, RecordLinks& l) {
    typeLinks(r, l);
    addRecord(l, r, ClassBase);
    addRecord(l, r, ClassConstructor);
    addRecord(l, r, ClassDestructor);
}

// An import entry: its UseEntry, and the head of the copy behind its own.
void importLinks(const uint8_t* r, RecordLinks& l) {
    addRecord(l, r, 2);
    addRecord(l, r, 8 + HeadNextInList);
    addRecord(l, r, 8 + HeadNextInBucket);
    addName(l, r, 8 + HeadName);
}

// A variable's entry: the type its copy's second word names (the module's own import of it).
void importedVariableLinks(const uint8_t* r, RecordLinks& l) {
    importLinks(r, l);
    if (readWord(r + ImportHeadSize + HeadType) & (DeclaredUserType | DeclaredHostClass | DeclaredScriptClass))
        addRecord(l, r, ImportHeadSize + VariableTypeRecord);
}

constexpr uint16_t RecordImportedClass = RecordLastImport;

// A type's or class's entry: its copy's member table; a class's base, initializer and
// terminator (the module's own imports of them).
void importedTypeLinks(const uint8_t* r, RecordLinks& l) {
    importLinks(r, l);
    l.tables[l.tableCount++] = ImportHeadSize + TypeMembers;
    if (readWord(r + HeadKind) != RecordImportedClass) return;
    for (uint16_t word : {ClassBase, ClassConstructor, ClassDestructor})
        addRecord(l, r, uint16_t(ImportHeadSize + word));
}

// A host procedure keeps its library, entry name, second name and the list of its host word
// and parameter names; a host class's method its library and entry name (a method of the class's
// library); the variants sharing the layout name nothing else here.
void countedLinks(const uint8_t* r, RecordLinks& l) {
    headLinks(r, l);
    uint16_t kind = readWord(r + HeadKind);
    if (kind != RecordHostProcedure && kind != RecordHostClassMethod) return;
    addRecord(l, r, DeclaredLibrary);
    if (!(readWord(r + DeclaredFlags) & DeclaredByOrdinal)) addName(l, r, DeclaredEntryName);
    if (kind != RecordHostProcedure) return;
    addName(l, r, ProcedureSecondName);
    l.nameList = readWord(r + ProcedureExtras);
}

void noLinks(const uint8_t*, RecordLinks&) {}

// ---- The table --------------------------------------------------------------------------------

struct KindRule {
    uint16_t kind;
    uint32_t (*size)(SizeReader& r);  // in 32 bits: counts from outside may be large
    bool (*pass)(const FieldPass& f, uint16_t size);
    void (*links)(const uint8_t* record, RecordLinks& links);
};

constexpr KindRule kindRules[] = {
    {1, [](SizeReader&) -> uint32_t { return 32; },
     [](const FieldPass& f, uint16_t) {
         head(f);
         if ((f.native(HeadType) & CompileTypeMask) != 6) return constant(f.at(ConstantAt));
         f.word(ConstantAt);
         return true;
     },
     constantLinks},
    {2, [](SizeReader&) -> uint32_t { return 24; },
     [](const FieldPass& f, uint16_t) {
         f.words(0, 2);
         return constant(f.at(ConstantValueAt));
     },
     [](const uint8_t* r, RecordLinks& l) { addRecord(l, r, 2); }},
    {3, itemSize, [](const FieldPass& f, uint16_t) { return item(f, true), true; }, variableLinks},
    {5, [](SizeReader&) -> uint32_t { return 16; }, [](const FieldPass& f, uint16_t) { return item(f, false), true; },
     variableLinks},
    {7, [](SizeReader&) -> uint32_t { return ProcedureRecordSize; },
     [](const FieldPass& f, uint16_t) { return procedure(f), true; }, procedureLinks},
    {9, [](SizeReader&) -> uint32_t { return PropertyRecordSize; },
     [](const FieldPass& f, uint16_t) {
         procedure(f);
         procedure(f.at(ProcedureRecordSize));
         return true;
     },
     [](const uint8_t* r, RecordLinks& l) {
         procedureLinks(r, l);
         addRecord(l, r, ProcedureRecordSize + ProcedureClass);
         l.tables[l.tableCount++] = ProcedureRecordSize + ProcedureLocals;
     }},
    {10, [](SizeReader&) -> uint32_t { return 84; }, [](const FieldPass& f, uint16_t) { return scope84(f), true; },
     typeLinks},
    {11, [](SizeReader&) -> uint32_t { return 92; }, [](const FieldPass& f, uint16_t) { return scope92(f), true; },
     classLinks},
    {13, [](SizeReader&) -> uint32_t { return 16; },
     [](const FieldPass& f, uint16_t) {
         head(f);
         f.word(12);
         return true;
     },
     headLinks},
    {14, shapeSize, [](const FieldPass& f, uint16_t) { return pairs(f), true; }, noLinks},
    {15, countedSize, [](const FieldPass& f, uint16_t) { return counted(f), true; }, countedLinks},
    {16, [](SizeReader&) -> uint32_t { return 144; },
     [](const FieldPass& f, uint16_t) {
         scope(f);
         f.word(14);  // the class's flags
         identifier(f.at(76));
         identifier(f.at(92));
         f.reversed(108);
         f.cleared(112);
         f.words(116, 142);  // with the next class of the module (134) and the item's class (138)
         return true;
     },
     typeLinks},
    {17, [](SizeReader&) -> uint32_t { return 36; },
     [](const FieldPass& f, uint16_t) {
         head(f);
         f.reversed(12);
         identifier(f.at(16));
         f.word(32);
         f.word(34);
         return true;
     },
     headLinks},
    {19, [](SizeReader& r) -> uint32_t { return r.word(12) ? 16u + ((2u * r.word(16) + 9u) & ~3u) : 16u; },
     [](const FieldPass& f, uint16_t) {
         f.words(0, 6);
         f.word(12);
         f.reversed(8);
         if (f.native(12)) {
             f.word(16);
             f.word(18);
             f.wordRun(22, f.native(16));
         }
         return true;
     },
     [](const uint8_t* r, RecordLinks& l) { addRecord(l, r, 2); }},
    {20, [](SizeReader&) -> uint32_t { return 8; }, [](const FieldPass& f, uint16_t) { return f.words(0, 6), true; },
     [](const uint8_t* r, RecordLinks& l) {
         l.blobOffset = readWord(r + 2);
         l.blobLength = readWord(r + 4);
     }},
    {21, [](SizeReader&) -> uint32_t { return 24; }, [](const FieldPass& f, uint16_t) { return hostVariable(f), true; },
     variableLinks},
    {22, [](SizeReader&) -> uint32_t { return NameRecordSize; },
     [](const FieldPass& f, uint16_t) { return f.words(0, 6), true; },
     [](const uint8_t* r, RecordLinks& l) {
         addRecord(l, r, 2);
         addName(l, r, 4);
     }},
    {24, [](SizeReader&) -> uint32_t { return 20; },
     [](const FieldPass& f, uint16_t) {
         f.word(0);
         f.word(4);
         f.word(6);
         f.cleared(8);
         f.cleared(12);
         f.word(16);
         return true;
     },
     [](const uint8_t* r, RecordLinks& l) {
         addRecord(l, r, UseEntryNext);
         addName(l, r, UseEntryName);
     }},
    {25, [](SizeReader&) -> uint32_t { return 2; }, [](const FieldPass& f, uint16_t) { return f.word(0), true; },
     noLinks},
    {26, [](SizeReader&) -> uint32_t { return LibraryRecordSize; },
     [](const FieldPass& f, uint16_t) {
         f.words(0, 4);
         f.cleared(LibraryLoadedHandle);
         return true;
     },
     [](const uint8_t* r, RecordLinks& l) {
         addRecord(l, r, LibraryNext);
         addName(l, r, LibraryName);
     }},
    {27, [](SizeReader&) -> uint32_t { return 8; }, [](const FieldPass& f, uint16_t) { return link(f), true; },
     [](const uint8_t* r, RecordLinks& l) { addRecord(l, r, 2); }},
    {28, [](SizeReader&) -> uint32_t { return 20; },
     [](const FieldPass& f, uint16_t) {
         link(f);
         head(f.at(8));
         return true;
     },
     importLinks},
    {29, [](SizeReader& r) -> uint32_t { return 8u + [](SizeReader s) { return itemSize(s); }(r.at(8)); },
     [](const FieldPass& f, uint16_t) {
         link(f);
         item(f.at(8), true);
         return true;
     },
     importedVariableLinks},
    {30, [](SizeReader&) -> uint32_t { return 36; },
     [](const FieldPass& f, uint16_t) {
         link(f);
         hostVariable(f.at(8));
         f.cleared(32);
         return true;
     },
     importLinks},
    {32,
     [](SizeReader& r) -> uint32_t {
         uint16_t n = r.word(28 + ShapeDimensions);
         return n > 8 ? 0u : n == 0 ? 48u : 4u * n + 44u;
     },
     [](const FieldPass& f, uint16_t) {
         link(f);
         item(f.at(8), true);
         pairs(f.at(28));
         return true;
     },
     importedVariableLinks},
    {33, [](SizeReader& r) -> uint32_t { return 8u + ((2u * r.word(86) + 83u) & ~3u); },
     [](const FieldPass& f, uint16_t) {
         link(f);
         scope80(f.at(8));
         f.wordRun(88, f.native(86));
         return true;
     },
     importLinks},
    {34, [](SizeReader& r) -> uint32_t { return 8u + [](SizeReader s) { return countedSize(s); }(r.at(8)); },
     [](const FieldPass& f, uint16_t) {
         link(f);
         counted(f.at(8));
         return true;
     },
     importLinks},
    // A property of an imported class: both halves behind the head; the write half's own head
    // stands in the last 8 bytes of the read half (converted with its label table's words).
    {35, [](SizeReader&) -> uint32_t { return ImportHeadSize + PropertyRecordSize; },
     [](const FieldPass& f, uint16_t) {
         link(f);
         procedure(f.at(ImportHeadSize));
         procedure(f.at(ImportHeadSize + ProcedureRecordSize));
         return true;
     },
     [](const uint8_t* r, RecordLinks& l) {
         importLinks(r, l);
         addRecord(l, r, ImportHeadSize + ProcedureClass);
         addRecord(l, r, ImportHeadSize + ProcedureRecordSize - ImportHeadSize + 2);  // the write half's class
         addRecord(l, r, ImportHeadSize + ProcedureRecordSize + ProcedureClass);
         addName(l, r, ImportHeadSize + ProcedureRecordSize + HeadName);
     }},
    {37, [](SizeReader&) -> uint32_t { return 92; },
     [](const FieldPass& f, uint16_t) {
         link(f);
         f.word(6);  // the definition's layout stamp
         scope84(f.at(8));
         return true;
     },
     importedTypeLinks},
    {38, [](SizeReader&) -> uint32_t { return 100; },
     [](const FieldPass& f, uint16_t) {
         link(f);
         f.word(6);  // the definition's layout stamp
         scope92(f.at(8));
         return true;
     },
     importedTypeLinks},
    {41, [](SizeReader&) -> uint32_t { return 12; }, [](const FieldPass& f, uint16_t) { return head(f), true; },
     headLinks},
};

// Kinds that share another kind's row.
constexpr std::pair<uint16_t, uint16_t> sameRuleAs[] = {{4, 1}, {6, 5}, {8, 7}, {18, 15}, {39, 15}, {36, 35}, {42, 41}};

const KindRule* ruleOf(uint16_t kind) {
    for (const auto& [alias, base] : sameRuleAs)
        if (kind == alias) kind = base;
    for (const KindRule& rule : kindRules)
        if (rule.kind == kind) return &rule;
    return nullptr;
}

uint16_t kindOf(const uint8_t* record, bool foreign) {
    uint16_t value = readWord(record);
    return foreign ? uint16_t(value >> 8 | value << 8) : value;
}

}  // namespace

uint16_t imageRecordSize(const uint8_t* record, uint32_t available, bool foreignOrder) {
    if (available < 2) return 0;
    const KindRule* rule = ruleOf(kindOf(record, foreignOrder));
    if (!rule) return 0;
    SizeReader reader{record, available, foreignOrder};
    uint32_t size = rule->size(reader);
    if (reader.outside || size == 0 || size > available) return 0;
    return uint16_t(size);
}

bool passImageRecord(uint8_t* record, uint16_t size, RecordPass pass) {
    bool convert = pass == RecordPass::convertOrder;
    uint16_t kindRead = kindOf(record, convert);
    const KindRule* rule = ruleOf(kindRead);
    if (!rule || !rule->pass(FieldPass{record, convert}, size)) return false;
    return readWord(record) == kindRead;
}

void imageRecordLinks(const uint8_t* record, RecordLinks& links) {
    links = RecordLinks{};
    if (const KindRule* rule = ruleOf(readWord(record))) rule->links(record, links);
}

}  // namespace vkscript
