// Ownership rules of value cells: what release, operand pops and copies do by type and flag.
#include "runtime/assignment.h"
#include "runtime/object_head.h"
#include "value_fixture.h"

namespace vkscript::testing {
namespace {

// The head must stay the first member, because asTest turns a pointer to the head back into a
// pointer to the whole object.
struct TestObject {
    ObjectHead head{};
    int refuses = 0;
    int lastReleases = 0;
};

TestObject* asTest(ObjectHead* o) { return reinterpret_cast<TestObject*>(o); }
// Entries go by position. The first runs when the count reaches zero; the fifth is asked before a
// release, and a nonzero answer refuses it. The others are null, so these tests must not lead to a
// call through them.
const ObjectOperations testOperations = {[](ObjectHead* o) { ++asTest(o)->lastReleases; },
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         [](ObjectHead* o) { return asTest(o)->refuses; },
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr};

using ValueCellTest = ValueTest;

TEST_F(ValueCellTest, ReleaseEmptiesTheCellAndDropsWhatItOwns) {
    Value s = stringCell(u"owned");
    char16_t* text = s.payload.string;
    // The extra reference raises the count to 2, so after the cell gives up its own the header can
    // still be read and shows 1.
    addStringRef(engine, text);
    releaseValue(engine, &s);
    EXPECT_EQ(s.type, 0);
    EXPECT_EQ(stringHeader(text)->refCount, 1);
    releaseString(engine, text);

    // Starts with a count of 1, so a single release by the cell brings it to 0.
    CountingInterface unknown;
    Value object = typed(ValueType::Interface);
    object.payload.object = &unknown;
    releaseValue(engine, &object);
    EXPECT_EQ(unknown.count, 0u);
    EXPECT_EQ(object.payload.object, nullptr);
}

TEST_F(ValueCellTest, ScriptObjectsAreAskedBeforeRelease) {
    TestObject o;
    o.head.operations = &testOperations;
    o.head.refCount = 2;
    Value cell = typed(ValueType::ScriptObject);
    cell.payload.object = &o.head;
    o.refuses = 1;
    releaseValue(engine, &cell);
    EXPECT_EQ(o.head.refCount, 2) << "a refusing object keeps its count";
    EXPECT_EQ(cell.type, 0) << "and the cell is emptied all the same";
    o.refuses = 0;
    // The cell is built anew in each round because the release empties it. The count goes from 2
    // to 1 to 0, and a host object cell takes the same path as a script object cell.
    for (int i = 0; i < 2; ++i) {
        cell = typed(ValueType::HostObject);
        cell.payload.object = &o.head;
        releaseValue(engine, &cell);
    }
    EXPECT_EQ(o.head.refCount, 0);
    EXPECT_EQ(o.lastReleases, 1) << "the first operation runs once, at zero";
}

TEST_F(ValueCellTest, OperandPopsLeaveObjectCountsAlone) {
    TestObject o;
    o.head.operations = &testOperations;
    o.head.refCount = 1;
    Value cell = typed(ValueType::ScriptObject);
    cell.payload.object = &o.head;
    // Popping a script object cell leaves its count at 1, whereas the interface held by the Object
    // cell further down is released and goes from 1 to 0.
    releaseOperandCell(engine, &cell);
    EXPECT_EQ(o.head.refCount, 1);
    CountingInterface unknown;
    cell = typed(ValueType::Object);
    cell.payload.object = &unknown;
    releaseOperandCell(engine, &cell);
    EXPECT_EQ(unknown.count, 0u);
}

TEST_F(ValueCellTest, CopiesTakeTheirOwnReference) {
    Value s = stringCell(u"shared");
    Value copy;
    // The text is not duplicated: both cells point to the same string and its count rises from 1
    // to 2, so each cell needs its own release.
    copyValue(engine, &copy, &s);
    EXPECT_EQ(copy.payload.string, s.payload.string);
    EXPECT_EQ(stringHeader(s.payload.string)->refCount, 2);
    releaseValue(engine, &copy);
    releaseValue(engine, &s);
    CountingInterface unknown;
    Value object = typed(ValueType::Interface);
    object.payload.object = &unknown;
    copyValue(engine, &copy, &object);
    EXPECT_EQ(unknown.count, 2u);
    releaseValue(engine, &copy);
    TestObject o;
    o.head.operations = &testOperations;
    Value script = typed(ValueType::ScriptObject);
    script.payload.object = &o.head;
    // Unlike the string and the interface above, a script object is copied without counting. The
    // copy owns nothing and is therefore not released.
    copyValue(engine, &copy, &script);
    EXPECT_EQ(o.head.refCount, 0) << "operand copies of objects are not counted";
}

TEST_F(ValueCellTest, StoringAnObjectInAVariantCountsIt) {
    TestObject o;
    o.head.operations = &testOperations;
    Value slot;
    setEmpty(slot);
    // The first cell of each pair is a reference to slot, the second is the value to store. The
    // slot is an owner, so storing raises the object's count from 0 to 1.
    Value ref = typed(ValueType::Variant, ByRef);
    ref.payload.ref.target = &slot;
    Value script = typed(ValueType::ScriptObject);
    script.payload.object = &o.head;
    Value pair[2] = {ref, script};
    assignVariant(pair, engine);
    EXPECT_EQ(o.head.refCount, 1);
    // Storing the same object must not let its count touch zero on the way, or the last-release
    // operation would run early; the single last release checked at the end covers this.
    Value again[2] = {ref, script};
    assignVariant(again, engine);
    EXPECT_EQ(o.head.refCount, 1) << "the same object again changes nothing";
    // An Object cell with a null pointer stands for Nothing. Storing it drops the slot's
    // reference, so the count goes from 1 to 0 and the last release runs.
    Value nothing = typed(ValueType::Object);
    Value clear[2] = {ref, nothing};
    assignVariant(clear, engine);
    EXPECT_EQ(o.head.refCount, 0);
    EXPECT_EQ(o.lastReleases, 1);
    EXPECT_EQ(slot.type, uint16_t(ValueType::ScriptObject)) << "Nothing keeps the object type";
    EXPECT_EQ(slot.payload.object, nullptr);
}

TEST_F(ValueCellTest, ReferencesFixedStringsAndClassCellsOwnNothing) {
    Value s = stringCell(u"target");
    char16_t* text = s.payload.string;
    // Each flag is added to a cell that shares the text of s without a count. If a release
    // honoured such a cell, the count would fall to 0 while s still points to the text.
    for (uint16_t flag : {ByRef, FixedString, ClassOnly, ArrayFlag}) {
        Value cell = s;
        cell.type |= flag;
        Value copy;
        copyValue(engine, &copy, &cell);
        releaseValue(engine, &cell);
        releaseOperandCell(engine, &copy);
        EXPECT_EQ(stringHeader(text)->refCount, 1) << "flag " << flag;
    }
    // Only the cell without a flag owns the text, so this release gives up the one remaining
    // reference.
    releaseValue(engine, &s);
    Value nullString = typed(ValueType::String);
    // Release and copy must both accept a string cell without a text, where there is no count to
    // change. The copy also has the same cell as source and target.
    releaseValue(engine, &nullString);
    copyValue(engine, &nullString, &nullString);
    EXPECT_EQ(nullString.payload.string, nullptr) << "a null string stays null";
}

}  // namespace
}  // namespace vkscript::testing
