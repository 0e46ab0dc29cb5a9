// Override lookup along a class's base chain.
#include <gtest/gtest.h>

#include <memory>

#include "module/module_records.h"
#include "runtime/member_override.h"

namespace vkscript::testing {
namespace {

// Builds small class hierarchies by hand as records in a bare module and checks which member
// record findOverridingMember settles on. scriptClass links classes through ClassBase, member
// hangs a record in a class's symbol table, and lookUp runs the search from a given member and
// object class. Classes, members and answers are all record offsets into the one module's data
// area, so a base has to be made before the class that names it. The module is set up anew for
// each test and freed after it.
class OverrideTest : public ::testing::Test {
protected:
    void SetUp() override { initModuleStorage(&module, nullptr, 0, 0, 1024, 0); }
    void TearDown() override { freeModuleStorage(&module); }

    uint16_t name(const std::u16string& text) {
        uint16_t offset = 0;
        internName(&module.nameTable, text.data(), uint16_t(text.size()), hashName(text.data(), uint16_t(text.size())),
                   &offset);
        return offset;
    }
    // Base 0 makes a class with nothing above it, where the search ends.
    uint16_t scriptClass(uint16_t base) {
        uint16_t record = allocModuleRecord(&module, 92, 3);
        setRecordWord(&module, record, HeadKind, RecordScriptClass);
        setRecordWord(&module, record, ClassBase, base);
        return record;
    }
    // A property gets one larger record holding two halves, the second starting
    // ProcedureRecordSize bytes after the first; other kinds get a single procedure record. The
    // returned offset is that of the first half.
    uint16_t member(uint16_t cls, const std::u16string& text, uint16_t kind) {
        uint16_t size = kind == vkscript::RecordProperty ? PropertyRecordSize : ProcedureRecordSize;
        uint16_t record = allocModuleRecord(&module, size, 3);
        auto* table = reinterpret_cast<SymbolTable*>(module.dataArea + cls + TypeMembers);
        insertSymbolRecord(table, module.dataArea, record, hashName(text.data(), uint16_t(text.size())), kind,
                           SymbolPublic);
        setRecordWord(&module, record, HeadName, name(text));
        setRecordWord(&module, record, ProcedureClass, cls);
        if (kind == vkscript::RecordProperty) {
            // insertSymbolRecord is given only the first half's offset, so the second half's head
            // is filled in here. Its nonzero flag word makes it count as defined:
            // AnUndefinedSecondHalfIsPassedOver clears that word and the search then skips the
            // half.
            setRecordWord(&module, uint16_t(record + ProcedureRecordSize), HeadKind, vkscript::RecordProperty);
            setRecordWord(&module, uint16_t(record + ProcedureRecordSize), HeadFlags, SymbolDynamicArray);
            setRecordWord(&module, uint16_t(record + ProcedureRecordSize), ProcedureClass, cls);
            setRecordWord(&module, uint16_t(record + ProcedureRecordSize), HeadName, name(text));
        }
        return record;
    }
    // The answer goes in as the given member and comes back as the one found, or 0 on a miss. The
    // module pointer must agree with the result: still this module on a hit, null on a miss.
    uint8_t* lookUp(uint16_t given, uint16_t objectClass, uint16_t* answer) {
        Module* m = &module;
        *answer = given;
        uint8_t* found = findOverridingMember(&m, answer, &module, objectClass);
        EXPECT_EQ(m, found ? &module : nullptr);
        return found;
    }
    Module module{};
};

TEST_F(OverrideTest, NearestOverrideAlongTheBaseChainWins) {
    uint16_t a = scriptClass(0);
    uint16_t b = scriptClass(a);
    uint16_t c = scriptClass(b);
    uint16_t d = scriptClass(0);
    uint16_t declared = member(a, u"SHOW", RecordSub);
    uint16_t overriding = member(b, u"SHOW", RecordSub);
    member(d, u"OTHER", RecordSub);
    uint16_t answer;
    EXPECT_NE(lookUp(declared, a, &answer), nullptr);
    EXPECT_EQ(answer, declared);
    // C has no SHOW of its own, so the search climbs to B and stops there before reaching A's.
    EXPECT_NE(lookUp(declared, c, &answer), nullptr);
    EXPECT_EQ(answer, overriding);
    EXPECT_EQ(lookUp(declared, d, &answer), nullptr);  // no SHOW on D's chain, nor A
    EXPECT_EQ(answer, 0);
}

TEST_F(OverrideTest, MemberOfAnotherKindDoesNotOverride) {
    uint16_t a = scriptClass(0);
    uint16_t b = scriptClass(a);
    uint16_t declared = member(a, u"VALUE", RecordSub);
    // Same name, but a Function against a declared Sub, so the search passes B and ends at A's own
    // record.
    member(b, u"VALUE", RecordFunction);
    uint16_t answer;
    EXPECT_NE(lookUp(declared, b, &answer), nullptr);
    EXPECT_EQ(answer, declared);
}

TEST_F(OverrideTest, PropertyHalvesCorrespond) {
    uint16_t a = scriptClass(0);
    uint16_t b = scriptClass(a);
    uint16_t declared = member(a, u"SIZE", vkscript::RecordProperty);
    uint16_t overriding = member(b, u"SIZE", vkscript::RecordProperty);
    uint16_t answer;
    // Given a second half, the answer must be the override's second half too, not the start of its
    // record.
    EXPECT_NE(lookUp(uint16_t(declared + ProcedureRecordSize), b, &answer), nullptr);
    EXPECT_EQ(answer, overriding + ProcedureRecordSize);
    EXPECT_NE(lookUp(declared, b, &answer), nullptr);
    EXPECT_EQ(answer, overriding);
}

// A member that only stands for one defined in another module is no implementation here.
TEST_F(OverrideTest, ImportEntriesAreSkipped) {
    uint16_t a = scriptClass(0);
    uint16_t b = scriptClass(a);
    uint16_t c = scriptClass(b);
    uint16_t declared = member(a, u"SHOW", RecordSub);
    uint16_t imported = member(c, u"SHOW", RecordSub);
    // Marked only after insertion. B has no SHOW, so once C's entry is skipped the search runs on
    // to A's declaration.
    setRecordWord(&module, imported, HeadFlags, uint16_t(SymbolPublic | SymbolDefinedElsewhere));
    uint16_t answer;
    EXPECT_NE(lookUp(declared, c, &answer), nullptr);
    EXPECT_EQ(answer, declared);
}

// The half a property override takes lies 152 bytes after its first and counts only when it is
// defined; an undefined one leaves the search to go on towards the declaring class.
TEST_F(OverrideTest, AnUndefinedSecondHalfIsPassedOver) {
    uint16_t a = scriptClass(0);
    uint16_t b = scriptClass(a);
    uint16_t c = scriptClass(b);
    uint16_t declared = member(a, u"SIZE", vkscript::RecordProperty);
    uint16_t defined = member(b, u"SIZE", vkscript::RecordProperty);
    uint16_t undefined = member(c, u"SIZE", vkscript::RecordProperty);
    // Only the second half is cleared; C's first half still counts, which the last lookup relies
    // on.
    setRecordWord(&module, uint16_t(undefined + ProcedureRecordSize), HeadFlags, 0);
    uint16_t answer;
    EXPECT_NE(lookUp(uint16_t(declared + ProcedureRecordSize), c, &answer), nullptr);
    EXPECT_EQ(answer, defined + ProcedureRecordSize);
    EXPECT_NE(lookUp(declared, c, &answer), nullptr);  // the first half of C's is its own
    EXPECT_EQ(answer, undefined);
}

}  // namespace
}  // namespace vkscript::testing
