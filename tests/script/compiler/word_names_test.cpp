// Name helpers: default types by initial letter, names used before their declaration, and the
// 40-character and escape rules of names.
#include <gtest/gtest.h>

#include "module/module_records.h"
#include "module/module_store.h"
#include "compiler/token_ids.h"
#include "compiler_test_support.h"

namespace vkscript::testing {
namespace {

// Members are built in declaration order, so services has to come before keywords, and both before
// context, which is constructed from them.
class WordNames : public ::testing::Test {
protected:
    TestServices services;
    KeywordTable keywords{services};
    CompileContext context{services, keywords};
};

TEST_F(WordNames, DefaultTypesByInitialLetter) {
    EXPECT_EQ(defaultTypeOf(context, u"COUNT"), 0);  // unset
    // The table is indexed by distance from 'A', so the initial C of COUNT reads entry 2.
    context.defaultTypes['C' - 'A'] = 1;
    EXPECT_EQ(defaultTypeOf(context, u"COUNT"), 1);
    // An underscore is no letter from A to Z, so it has no entry and the answer is 0, the same as
    // for an unset letter.
    EXPECT_EQ(defaultTypeOf(context, u"_X"), 0);
    EXPECT_EQ(defaultTypeOf(context, u"\u00c9TAT"), 0);  // above 127
    context.defaultTypes[26] = 6;                        // all letters: wins over the letter's entry
    EXPECT_EQ(defaultTypeOf(context, u"COUNT"), 6);
}

TEST_F(WordNames, UsedNamesAreKeptByNamespace) {
    EXPECT_FALSE(wasNameUsed(context, 10, 27, 0));
    SyntaxNode* first = noteUsedName(context, 10, 27, 0);
    EXPECT_EQ(noteUsedName(context, 10, 27, 0), first);  // created on first use only
    // 27 and 40 both leave 1 when divided by 13, so the two entries collide, and the lookups below
    // have to compare the name as well as the chain.
    noteUsedName(context, 11, 27 + 13, 0);               // same chain, other name
    EXPECT_TRUE(wasNameUsed(context, 10, 27, 0));
    EXPECT_TRUE(wasNameUsed(context, 11, 40, 0));
    // The last argument is part of the key: name 10 noted under 0 is not found under 1.
    EXPECT_FALSE(wasNameUsed(context, 10, 27, 1));
}

TEST(WordNamesLimits, NamesEqualInTheirFirst40CharactersAreOneName) {
    std::string stem(40, 'k');
    TestServices services;
    // Both names are 41 characters long and differ in the last one alone. Cut to 40 they are the
    // same name, so the second Dim declares it again.
    Compile compile(services, "Dim " + stem + "a\nDim " + stem + "b\n");
    EXPECT_EQ(compile.status, CompileFailed);
    ASSERT_EQ(services.diagnostics.size(), 2u);
    EXPECT_EQ(services.diagnostics[1].id, 0xD00B);
    // The source leaves a single name behind, in upper case and without the 41st character.
    EXPECT_EQ(namesOfSource(*compile.context), std::vector<std::u16string>{std::u16string(40, u'K')});
}

TEST(WordNamesLimits, AnEscapeInANameIsReported) {
    TestServices services;
    Compile compile(services, "x~y = 1\n");
    ASSERT_EQ(services.diagnostics.size(), 1u);
    EXPECT_EQ(services.diagnostics[0].id, 0xD0CE);
    // The name in the message has lost its tilde: x~y is reported as xy.
    EXPECT_EQ(u8(services.diagnostics[0].text), "Escape character in a name: xy");
}

}  // namespace
}  // namespace vkscript::testing

namespace vkscript::testing {
namespace {

// A module without an engine whose procedure table holds the given records.
struct ScratchModule {
    // Enters each name as a bare record: the text is interned, a 16-byte record is allocated and
    // linked into the procedure table by the name's hash, and the name's offset is then written to
    // its head. Lookup needs both the hash and that offset.
    ScratchModule(std::initializer_list<std::pair<std::u16string, RecordKind>> names) {
        initModuleStorage(&module, nullptr, 0, 0, 256, 0);
        for (auto& [name, kind] : names) {
            auto length = static_cast<std::uint16_t>(name.size());
            std::uint16_t hash = hashName(name.data(), length), offset = 0;
            internName(&module.nameTable, name.data(), length, hash, &offset);
            std::uint16_t record = allocModuleRecord(&module, 16, 3);
            // The record is an offset and dataArea is read after the allocation, so the pair still
            // fits if allocating has moved the area.
            insertSymbolRecord(&module.procedureTable, module.dataArea, record, hash, kind, 0);
            setRecordWord(&module, record, HeadName, offset);
        }
    }
    ~ScratchModule() { freeModuleStorage(&module); }
    Module* get() { return &module; }
    Module module{};
};

// The names are given in upper case, as they were entered. A missing name and a null module both
// give None, so callers need no check of their own.
TEST(ProcedureNames, TheModulesTablesTellWhatANameIs) {
    ScratchModule m{{u"SHOW", RecordSub}, {u"TWICE", RecordFunction}, {u"COUNT", RecordVariable}};
    EXPECT_EQ(findProcedureKind(m.get(), u"SHOW"), NameKind::Sub);
    EXPECT_EQ(findProcedureKind(m.get(), u"TWICE"), NameKind::Function);
    EXPECT_EQ(findProcedureKind(m.get(), u"COUNT"), NameKind::Variable);
    EXPECT_EQ(findProcedureKind(m.get(), u"NONE"), NameKind::None);
    EXPECT_EQ(findProcedureKind(nullptr, u"SHOW"), NameKind::None);
}

// Answers the compiler's name queries from a module's tables. The module is borrowed and must
// outlive this object.
class ModuleServices : public TestServices {
public:
    explicit ModuleServices(Module* module) : module_(module) {}
    NameKind findName(std::u16string_view upperName) override { return findProcedureKind(module_, upperName); }

private:
    Module* module_;
};

TEST(ProcedureNames, ASubOfTheModuleStartsACallStatement) {
    ScratchModule m{{u"SHOW", RecordSub}, {u"TWICE", RecordFunction}};
    ModuleServices services(m.get());
    Compile call(services, "Show 1, 2\nTwice 3\nx = Twice(4)\n");
    ASSERT_EQ(call.status, 0) << call.diagnosticsText();
    // The two statement lines become node 65 with their arguments under 67, for the Sub and the
    // Function alike. Twice inside the expression is node 79 with its argument under 50 instead.
    EXPECT_EQ(call.tree(),
              "1(2(65(200:Show 67(154:1 154:2))) 2(65(200:Twice 67(154:3))) "
              "2(57(75(200:x) 158(79(75(200:Twice) 50(154:4))))))");
}

}  // namespace
}  // namespace vkscript::testing
