// Assignment of whole records, of script objects with their class check, and of objects into
// Variants; the seams of arrays and later object kinds raise internal error 51.
#include <cstring>

#include "module/module_records.h"
#include "core/error_ids.h"
#include "runtime/assignment.h"
#include "runtime/method_frames.h"
#include "core/error_raise.h"
#include "runtime/object_head.h"
#include "runtime/script_string.h"
#include "support/runtime_fixture.h"

namespace vkscript::testing {
namespace {

constexpr uint16_t IntegerType = 1;
constexpr uint16_t DoubleType = 4;
constexpr uint16_t StringType = 6;

// Builds user types straight in the module's data area, without compiling a script, and runs
// assignments on raw byte buffers that stand for record variables. A type is known by the offset
// of its record, so a cell has to carry that offset together with the module.
class AssignRecordTest : public RuntimeTest {
protected:
    // The error number the assignment raised (0 when none); the source is consumed either way.
    uint16_t assign(Value destination, Value source) {
        Value pair[2] = {destination, source};
        uint16_t error = runTrapped(engine->services->errors, [&] { assignVariant(pair, engine); });
        // A store that succeeds has taken over what the source cell held. After a raised error the
        // reference still sits in pair[1], so it is dropped here and a test need not clean up a
        // refused source.
        if (error) releaseOperandCell(engine, &pair[1]);
        return error;
    }

    // A user type with members of the given declared types, each at its storage offset.
    struct Member {
        const char16_t* name;
        uint16_t declared;
        uint16_t storage;
        uint16_t typeWord = 0;  // nested type record, or the fixed length
        uint16_t flags = StorageMember;
    };
    // Makes a type record with its member table inside it, links one record per member in the
    // order given, and returns the type record's offset in dataArea. A nested type has to be built
    // before its holder, because its offset goes into the member's typeWord.
    uint16_t userType(const char16_t* name, const std::vector<Member>& members) {
        uint16_t type = allocModuleRecord(module, 80, 3);
        uint16_t hash = 0;
        uint16_t nameAt = internUpperCaseName(&module->nameTable, name, &hash);
        insertSymbolRecord(&module->typeTable, module->dataArea, type, hash, RecordUserType, 0);
        setRecordWord(module, type, HeadName, nameAt);
        for (const Member& m : members) {
            uint16_t record = allocModuleRecord(module, 20, 3);
            uint16_t memberHash = 0;
            uint16_t memberName = internUpperCaseName(&module->nameTable, m.name, &memberHash);
            auto* table = reinterpret_cast<SymbolTable*>(module->dataArea + type + TypeMembers);
            SymbolTable copy;
            std::memcpy(&copy, table, sizeof copy);
            insertSymbolRecord(&copy, module->dataArea, record, memberHash, RecordVariable, m.flags);
            // The insertion worked on a local copy of the table, so the copy has to go back into
            // the type record. Otherwise the next pass would start from the old table and the
            // member just added would be missing.
            std::memcpy(module->dataArea + type + TypeMembers, &copy, sizeof copy);
            setRecordWord(module, record, HeadName, memberName);
            setRecordWord(module, record, HeadType, m.declared);
            setRecordWord(module, record, VariableStorage, m.storage);
            // For a nested record this word is the offset of its type record, as with R in OUTER
            // below; for fixed-length text it is the length, as with the 3 of F.
            setRecordWord(module, record, VariableTypeRecord, m.typeWord);
        }
        return type;
    }

    // Makes the cell for a whole record. It points at the storage without owning it, so two cells
    // may name one buffer. The copy tests pass true for the destination and false for the source;
    // the class check accepts both forms.
    Value recordCell(uint8_t* storage, uint16_t type, bool reference) {
        Value v{};
        v.payload.ref.target = storage;
        v.type = uint16_t(ValueType::RecordRef) | (reference ? ByRef : 0);
        v.extra = type;
        v.pointer = module;
        return v;
    }

    char16_t* string(const char16_t* s) { return newStringFromText(engine, s, MeasureText); }
};

TEST_F(AssignRecordTest, AWholeRecordIsCopiedMemberByMember) {
    uint16_t inner = userType(u"INNER", {{u"N", IntegerType, 0}});
    // The offsets leave room for the widths: S is a four-byte pointer at 16 to 19, F holds three
    // 16-bit characters at 20 to 25, V is a 16-byte Value at 32 to 47, and R starts at 48 with the
    // two bytes of INNER's N. Overlapping offsets would let one member's store damage another.
    uint16_t outer = userType(u"OUTER", {{u"I", IntegerType, 0},
                                         {u"D", DoubleType, 8},
                                         {u"S", StringType, 16},
                                         {u"F", uint16_t(StringType | DeclaredFixedText), 20, 3},
                                         {u"V", 0, 32},
                                         {u"R", uint16_t(CompileTypeObject | DeclaredUserType), 48, inner}});
    alignas(8) uint8_t a[64] = {};
    alignas(8) uint8_t b[64] = {};
    int16_t i = -3;
    double d = 2.25;
    std::memcpy(b, &i, 2);
    std::memcpy(b + 8, &d, 8);
    char16_t* s = string(u"shared");
    std::memcpy(b + 16, &s, sizeof s);
    std::memcpy(b + 20, u"xyz", 6);
    Value* variant = reinterpret_cast<Value*>(b + 32);
    variant->payload.string = string(u"held");
    variant->type = uint16_t(ValueType::String);
    int16_t n = 77;
    std::memcpy(b + 48, &n, 2);
    // The destination starts with a string of its own. The test keeps no other reference to it and
    // does not release it, so dropping it is left to the store into S.
    char16_t* old = string(u"old");
    std::memcpy(a + 16, &old, sizeof old);

    ASSERT_EQ(assign(recordCell(a, outer, true), recordCell(b, outer, false)), 0);
    int16_t gotI;
    double gotD;
    char16_t* gotS;
    int16_t gotN;
    std::memcpy(&gotI, a, 2);
    std::memcpy(&gotD, a + 8, 8);
    std::memcpy(&gotS, a + 16, sizeof gotS);
    std::memcpy(&gotN, a + 48, 2);
    EXPECT_EQ(gotI, -3);
    EXPECT_EQ(gotD, 2.25);
    EXPECT_EQ(gotS, s) << "the string is shared, with a reference of its own";
    EXPECT_EQ(stringHeader(s)->refCount, 2);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(a + 20), 3), u"xyz");
    auto* copied = reinterpret_cast<Value*>(a + 32);
    EXPECT_EQ(valueType(*copied), ValueType::String);
    EXPECT_EQ(textOf(copied->payload.string), "held");
    EXPECT_EQ(gotN, 77);

    // Both records are released as their variables would be.
    for (uint8_t* r : {a, b}) {
        // S and V are the members that own something; the numbers, the fixed text and the nested
        // record need no release. S is the same string in both records, so the two passes take its
        // count from 2 to 0.
        char16_t* t;
        std::memcpy(&t, r + 16, sizeof t);
        releaseString(engine, t);
        releaseValue(engine, reinterpret_cast<Value*>(r + 32));
    }
}

// Record types are compared by their record, not by their shape: ONE and TWO have the same single
// Integer member and still do not match. Equal types are not enough either, since a member that
// cannot be copied stops the assignment.
TEST_F(AssignRecordTest, RecordsOfAnotherTypeOrWithContainersOrObjectsAreRefused) {
    uint16_t one = userType(u"ONE", {{u"I", IntegerType, 0}});
    uint16_t two = userType(u"TWO", {{u"I", IntegerType, 0}});
    uint16_t dynamic = userType(
        u"DYN", {{u"A", uint16_t(IntegerType | DeclaredArray), 0, 0, uint16_t(StorageMember | SymbolDynamicArray)}});
    uint16_t objects = userType(u"OBJ", {{u"O", uint16_t(CompileTypeObject | DeclaredScriptClass), 0}});
    alignas(8) uint8_t a[16] = {};
    alignas(8) uint8_t b[16] = {};
    EXPECT_EQ(assign(recordCell(a, one, true), recordCell(b, two, false)), 13);
    Value number{};
    setInteger(number, 1);
    EXPECT_EQ(assign(recordCell(a, one, true), number), 13);
    EXPECT_EQ(assign(recordCell(a, dynamic, true), recordCell(b, dynamic, false)), 13);
    EXPECT_EQ(assign(recordCell(a, objects, true), recordCell(b, objects, false)), run_error::InternalError);
    // The second detail number tells the refused members apart: 11 for a script class here, 10 for
    // a host class and 12 for a generic object in the later test.
    EXPECT_EQ(engine->errorDetail[0], 3u);
    EXPECT_EQ(engine->errorDetail[1], 11u);
}

// The class check of a converted value (158) in its record form: a record reference of the
// user type passes; one of another type, or no record at all, is 13 and the cell stays.
TEST_F(AssignRecordTest, TheClassCheckOfARecordWantsItsUserType) {
    uint16_t one = userType(u"ONE", {{u"I", IntegerType, 0}});
    uint16_t two = userType(u"TWO", {{u"I", IntegerType, 0}});
    alignas(8) uint8_t a[16] = {};
    ExecContext* c = context();
    // checkClass receives the offset of ONE but no module, so the test's module has to be the
    // running one while the checks are made. The former module is put back at the end of the test.
    Module* running = c->regs.module;
    c->regs.module = module;
    // Pushes the cell, checks it on the stack and returns the error. A refusal must not pop the
    // cell any more than a pass does, so top is expected one cell above its start either way.
    // Resetting it gives the next check the same stack height.
    auto check = [&](Value cell) {
        uint16_t top = c->regs.top;
        *pushCell(c) = cell;
        uint16_t error =
            runTrapped(engine->services->errors, [&] { checkClass(c, uint16_t(ValueType::RecordRef), one); });
        EXPECT_EQ(c->regs.top, uint16_t(top + CellBytes)) << "the checked cell stays";
        c->regs.top = top;
        return error;
    };
    EXPECT_EQ(check(recordCell(a, one, true)), 0);
    EXPECT_EQ(check(recordCell(a, one, false)), 0);
    EXPECT_EQ(check(recordCell(a, two, true)), 13);
    Value number{};
    setInteger(number, 1);
    EXPECT_EQ(check(number), 13);
    c->regs.module = running;
}

TEST_F(AssignRecordTest, PlainMembersAreCopiedByTheirWidthAlone) {
    constexpr uint16_t LongType = 2, SingleType = 3, CurrencyType = 5, DateType = 7;
    struct Span {
        uint16_t at, bytes;
    };
    const Span spans[] = {{0, 4}, {8, 4}, {16, 8}, {24, 8}, {34, 2}};
    uint16_t type = userType(u"WIDE", {{u"L", LongType, 0},
                                       {u"S", SingleType, 8},
                                       {u"C", CurrencyType, 16},
                                       {u"D", DateType, 24},
                                       {u"I", IntegerType, 34}});
    alignas(8) uint8_t a[40];
    alignas(8) uint8_t b[40];
    std::memset(a, 0xAA, sizeof a);
    // The source bytes run from 1 to 40 and so never equal the 0xAA in the destination. A copy
    // that took in a gap between members would show: byte 5, for example, would become 6 instead
    // of staying 0xAA.
    for (size_t i = 0; i < sizeof b; ++i) b[i] = uint8_t(i + 1);
    ASSERT_EQ(assign(recordCell(a, type, true), recordCell(b, type, false)), 0);
    for (size_t i = 0; i < sizeof a; ++i) {
        bool inMember = false;
        for (const Span& span : spans) inMember |= i >= span.at && i < size_t(span.at + span.bytes);
        EXPECT_EQ(a[i], inMember ? b[i] : 0xAA) << "byte " << i;
    }
}

// Both cells point at the same storage, and each text has a single reference. Releasing the
// destination's old string before taking the source's would bring that count to 0 and leave r
// pointing at a freed string. The counts must end at 1, with no reference lost or gained.
TEST_F(AssignRecordTest, ARecordAssignedToItselfKeepsItsStrings) {
    uint16_t type = userType(u"SELF", {{u"S", StringType, 0}, {u"V", 0, 8}});
    alignas(8) uint8_t r[24] = {};
    char16_t* s = string(u"text");
    std::memcpy(r, &s, sizeof s);
    auto* variant = reinterpret_cast<Value*>(r + 8);
    variant->payload.string = string(u"held");
    variant->type = uint16_t(ValueType::String);
    ASSERT_EQ(assign(recordCell(r, type, true), recordCell(r, type, false)), 0);
    char16_t* after;
    std::memcpy(&after, r, sizeof after);
    EXPECT_EQ(after, s);
    EXPECT_EQ(stringHeader(s)->refCount, 1);
    EXPECT_EQ(textOf(variant->payload.string), "held");
    EXPECT_EQ(stringHeader(variant->payload.string)->refCount, 1);
    releaseString(engine, s);
    releaseValue(engine, variant);
}

// Object members cannot occur in records; array, List and container members come with their
// own subsystems. Either way the copy stops with internal error 51 and never copies wrongly.
TEST_F(AssignRecordTest, MembersARecordCannotCopyYetRaiseInternalErrors) {
    struct Case {
        const char* what;
        Member member;
        uint16_t detail;  // the second number of the internal error
    };
    const Case cases[] = {
        {"a host-class member", {u"H", uint16_t(CompileTypeObject | DeclaredHostClass), 0}, 10},
        {"a generic object member", {u"O", CompileTypeObject, 0}, 12},
    };
    for (const Case& c : cases) {
        uint16_t type = userType(u"SEAM", {c.member});
        alignas(8) uint8_t a[16] = {};
        alignas(8) uint8_t b[16] = {};
        EXPECT_EQ(assign(recordCell(a, type, true), recordCell(b, type, false)), run_error::InternalError) << c.what;
        EXPECT_EQ(engine->errorDetail[0], 3u) << c.what;
        EXPECT_EQ(engine->errorDetail[1], c.detail) << c.what;
    }
    uint16_t elsewhere = userType(u"ELSEWHERE", {{u"N", IntegerType, 0}});
    setRecordWord(module, elsewhere, HeadFlags, SymbolDefinedElsewhere);
    uint16_t holder = userType(u"HOLDER", {{u"R", uint16_t(CompileTypeObject | DeclaredUserType), 0, elsewhere}});
    {
        // A nested type of another module is copied through the copy of it that holds every member.
        alignas(8) uint8_t a[16] = {};
        alignas(8) uint8_t b[16] = {};
        b[0] = 42;
        EXPECT_EQ(assign(recordCell(a, holder, true), recordCell(b, holder, false)), 0);
        EXPECT_EQ(a[0], 42);
    }

    // The members before the one that stops the copy are copied, those after it are not.
    constexpr uint16_t LongType = 2;
    uint16_t mixed = userType(
        u"MIXED",
        {{u"I", IntegerType, 0}, {u"H", uint16_t(CompileTypeObject | DeclaredHostClass), 4}, {u"L", LongType, 8}});
    alignas(8) uint8_t to[12] = {};
    alignas(8) uint8_t from[12] = {7, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0};
    EXPECT_EQ(assign(recordCell(to, mixed, true), recordCell(from, mixed, false)), run_error::InternalError);
    EXPECT_EQ(to[0], 7);
    EXPECT_EQ(to[8], 0);

    uint16_t variants = userType(u"HOLDS", {{u"V", 0, 0}});
    alignas(8) uint8_t a[16] = {};
    alignas(8) uint8_t b[16] = {};
    // The type word says array, but the payload is null and no descriptor flag is set, so there
    // are no elements to copy. The error has to leave the Variant in a Empty.
    reinterpret_cast<Value*>(b)->type = uint16_t(ValueType::Long) | ArrayFlag;
    EXPECT_EQ(assign(recordCell(a, variants, true), recordCell(b, variants, false)), run_error::ArrayNotDimensioned)
        << "a Variant member that holds an array without a descriptor";
    EXPECT_EQ(reinterpret_cast<Value*>(a)->type, uint16_t(ValueType::Empty));
}

// Fixed array members are copied element by element (texts with references of their own); a
// dynamic array or a List member raises 13.
TEST_F(AssignRecordTest, ArrayMembersAreCopiedByElementType) {
    // Describes one dimension of String elements, four bytes apart because an element is a string
    // pointer. The shape must not cover more than the eight bytes of storage declared below, which
    // is room for two elements.
    uint16_t shape = allocModuleRecord(module, 20, 3);
    setRecordWord(module, shape, HeadKind, RecordArrayShape);
    setRecordWord(module, shape, ShapeDimensions, 1);
    setRecordWord(module, shape, ShapeElementSize, 4);
    setRecordWord(module, shape, ShapeElementType, 6);
    setRecordWord(module, shape, ShapeBounds, 0);
    setRecordWord(module, shape, ShapeBounds + 2, 2);
    uint16_t texts = userType(u"TEXTS", {{u"A", uint16_t(6 | DeclaredArray), 0}});
    SymbolTable members;
    std::memcpy(&members, module->dataArea + texts + TypeMembers, sizeof members);
    // userType has no parameter for a shape, so the member's record is looked up afterwards.
    // Starting from nullptr gives the first record of the table, here its sole member, and
    // subtracting dataArea turns the address into the offset that setRecordWord wants.
    uint16_t member = uint16_t(nextSymbolRecord(&members, module->dataArea, nullptr) - module->dataArea);
    setRecordWord(module, member, VariableArrayShape, shape);
    alignas(8) uint8_t to[8] = {};
    alignas(8) uint8_t from[8] = {};
    char16_t* first = newStringFromText(engine, u"one", 3);
    // The first element gets a text and the second stays a null pointer, so the element copy also
    // has to cope with a string that was never set.
    std::memcpy(from, &first, sizeof first);
    ASSERT_EQ(assign(recordCell(to, texts, true), recordCell(from, texts, false)), 0);
    char16_t* copied;
    std::memcpy(&copied, to, sizeof copied);
    EXPECT_EQ(copied, first);
    EXPECT_EQ(stringHeader(first)->refCount, 2);
    releaseString(engine, first);
    releaseString(engine, first);

    const Member refused[] = {{u"L", uint16_t(IntegerType | DeclaredList), 0},
                              {u"D", uint16_t(IntegerType | DeclaredArray), 0, 0, StorageMember | SymbolDynamicArray}};
    for (const Member& m : refused) {
        uint16_t type = userType(m.name, {m});
        alignas(8) uint8_t a[16] = {};
        alignas(8) uint8_t b[16] = {};
        EXPECT_EQ(assign(recordCell(a, type, true), recordCell(b, type, false)), run_error::TypeMismatch);
    }
}

// ---- Script objects ------------------------------------------------------------------------

class AssignObjectTest : public AssignRecordTest {
protected:
    // Takes the place of an object's destruction. The heads are local variables of the tests, so
    // nothing is freed; the mark in kindWord lets a test see that the last reference was dropped.
    static void released(ObjectHead* object) { object->kindWord = 0xDEAD; }
    static constexpr ObjectOperations operations{&released, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr,   nullptr, nullptr, nullptr, nullptr};

    uint16_t scriptClass(uint16_t base) {
        uint16_t record = allocModuleRecord(module, 96, 3);
        setRecordWord(module, record, HeadKind, RecordScriptClass);
        setRecordWord(module, record, ClassBase, base);
        return record;
    }
    ObjectHead object(uint16_t classRecord) {
        ObjectHead head{};
        head.operations = &operations;
        head.classModule = module;
        head.classRecord = classRecord;
        head.refCount = 1;  // the test's own reference
        return head;
    }
    // The cell borrows the object: making it does not raise refCount. A store adds a reference of
    // its own, so child goes from 1 to 2 in the first test below, and a refused store leaves
    // parent at 1.
    Value objectCell(ObjectHead* head, ValueType type = ValueType::ScriptObject) {
        Value v{};
        v.payload.object = head;
        v.type = uint16_t(type);
        return v;
    }
    // A typed object variable is a reference to its pointer slot, with the declared class in extra
    // and that class's module in pointer. An incoming object's class is checked against these two.
    Value variable(void** storage, uint16_t classRecord) {
        Value v{};
        v.payload.ref.target = storage;
        v.type = uint16_t(ValueType::ScriptObject) | ByRef;
        v.extra = classRecord;
        v.pointer = module;
        return v;
    }
    uint16_t assignObjects(Value destination, Value source) {
        Value pair[2] = {destination, source};
        return runTrapped(engine->services->errors, [&] { assignObject(pair, engine); });
    }
};

TEST_F(AssignObjectTest, ADerivedObjectFitsItsBaseClassButNotTheReverse) {
    uint16_t base = scriptClass(0);
    uint16_t derived = scriptClass(base);
    ObjectHead child = object(derived);
    ObjectHead parent = object(base);
    void* baseVariable = nullptr;
    void* derivedVariable = nullptr;
    EXPECT_EQ(assign(variable(&baseVariable, base), objectCell(&child)), 0);
    EXPECT_EQ(baseVariable, &child);
    EXPECT_EQ(child.refCount, 2);
    EXPECT_EQ(assign(variable(&derivedVariable, derived), objectCell(&parent)), 13);
    EXPECT_EQ(derivedVariable, nullptr);
    EXPECT_EQ(parent.refCount, 1);
    EXPECT_TRUE(isDerivedScriptClass(engine, module, base, module, derived));
    EXPECT_FALSE(isDerivedScriptClass(engine, module, derived, module, base));
    // What raises here is the missing class of the object. When the target class alone is missing,
    // as in the next test, the answer is a plain false.
    EXPECT_EQ(runTrapped(engine->services->errors, [&] { isDerivedScriptClass(engine, nullptr, 0, nullptr, 0); }),
              run_error::InternalError);
    EXPECT_EQ(engine->errorDetail[0], 3u);
    EXPECT_EQ(engine->errorDetail[1], 9u);
    // Nothing drops the reference.
    Value nothing{};
    nothing.type = uint16_t(ValueType::Object);
    EXPECT_EQ(assign(variable(&baseVariable, base), nothing), 0);
    EXPECT_EQ(baseVariable, nullptr);
    EXPECT_EQ(child.refCount, 1);
}

TEST_F(AssignObjectTest, TheBaseClassWalkFollowsTheWholeChainAndEndsOnALoop) {
    uint16_t root = scriptClass(0);
    uint16_t middle = scriptClass(root);
    uint16_t leaf = scriptClass(middle);
    EXPECT_TRUE(isDerivedScriptClass(engine, module, root, module, leaf));
    EXPECT_TRUE(isDerivedScriptClass(engine, module, leaf, module, leaf));
    EXPECT_FALSE(isDerivedScriptClass(engine, module, leaf, module, root));
    EXPECT_FALSE(isDerivedScriptClass(engine, nullptr, 0, module, leaf)) << "no target class";
    uint16_t first = scriptClass(0);
    uint16_t second = scriptClass(first);
    setRecordWord(module, first, ClassBase, second);  // a damaged module
    EXPECT_TRUE(isDerivedScriptClass(engine, module, first, module, second));
    // The bases now run second, first, second and so on without reaching 0. A walk that stopped
    // only at a class without a base would not return; it has to end on the loop and answer false,
    // as root is not part of it.
    EXPECT_FALSE(isDerivedScriptClass(engine, module, root, module, second));
    // A base class of another module is reached through the linker: one whose module cannot
    // be had is the linker's 150, not a walk into another module's offsets.
    uint16_t imported = scriptClass(0);
    setRecordWord(module, imported, HeadFlags, SymbolDefinedElsewhere);
    uint16_t local = scriptClass(imported);
    EXPECT_EQ(runTrapped(engine->services->errors, [&] { isDerivedScriptClass(engine, module, root, module, local); }),
              150);
}

TEST_F(AssignObjectTest, AssigningAVariableItsOwnObjectKeepsItAlive) {
    uint16_t cls = scriptClass(0);
    ObjectHead only = object(cls);
    only.refCount = 1;  // held by the variable alone
    void* storage = &only;
    // The new reference has to be added before the old one is dropped, so that the count goes 1,
    // 2, 1. The other way round it would touch 0 and the object would be marked while the variable
    // still holds it.
    EXPECT_EQ(assignObjects(variable(&storage, cls), objectCell(&only)), 0);
    EXPECT_EQ(only.refCount, 1);
    EXPECT_NE(only.kindWord, 0xDEADu);
    EXPECT_EQ(storage, &only);
    // Replacing it releases the last reference.
    ObjectHead next = object(cls);
    EXPECT_EQ(assignObjects(variable(&storage, cls), objectCell(&next)), 0);
    EXPECT_EQ(only.kindWord, 0xDEADu);
    EXPECT_EQ(next.refCount, 2);
}

TEST_F(AssignObjectTest, NothingIntoAVariantThatHeldAnObjectKeepsItsType) {
    uint16_t cls = scriptClass(0);
    ObjectHead held = object(cls);
    ++held.refCount;  // the Variant's reference
    // HostObject differs from the Object type of the source used below, so the check after the
    // store shows which of the two types the slot ended up with.
    Value slot = objectCell(&held, ValueType::HostObject);
    Value reference{};
    reference.payload.ref.target = &slot;
    reference.type = uint16_t(ValueType::Variant) | ByRef;
    Value nothing{};
    nothing.type = uint16_t(ValueType::Object);
    EXPECT_EQ(assign(reference, nothing), 0);
    EXPECT_EQ(valueType(slot), ValueType::HostObject);
    EXPECT_EQ(slot.payload.object, nullptr);
    EXPECT_EQ(held.refCount, 1);
    // The same object again into a Variant that holds it changes nothing.
    slot = objectCell(&held);
    ++held.refCount;
    EXPECT_EQ(assign(reference, objectCell(&held)), 0);
    EXPECT_EQ(held.refCount, 2);
    EXPECT_TRUE(isSameValue(slot, objectCell(&held)));
    releaseValue(engine, &slot);
}

// v = v.Child: the child lives only through the object the Variant holds; it must be taken
// before that object is released.
ObjectHead* childOfParent = nullptr;
void releaseParent(ObjectHead* parent) {
    parent->kindWord = 0xDEAD;
    if (childOfParent && --childOfParent->refCount == 0) childOfParent->kindWord = 0xDEAD;
}

TEST_F(AssignObjectTest, AVariantTakesItsNewObjectBeforeReleasingTheOldOne) {
    static constexpr ObjectOperations parentOperations{&releaseParent, nullptr, nullptr, nullptr, nullptr,
                                                       nullptr,        nullptr, nullptr, nullptr, nullptr};
    uint16_t cls = scriptClass(0);
    ObjectHead parent = object(cls);
    parent.operations = &parentOperations;
    ObjectHead child = object(cls);  // its one reference is the parent's
    childOfParent = &child;
    // The parent's initial reference belongs to the slot here, not to the test, so replacing it
    // destroys the parent. Taking the child first moves its count 1, 2, 1; releasing the parent
    // first would bring it to 0 and mark the child before the slot had it.
    Value slot = objectCell(&parent);
    Value reference{};
    reference.payload.ref.target = &slot;
    reference.type = uint16_t(ValueType::Variant) | ByRef;
    EXPECT_EQ(assign(reference, objectCell(&child)), 0);
    childOfParent = nullptr;
    EXPECT_EQ(parent.kindWord, 0xDEADu);
    EXPECT_NE(child.kindWord, 0xDEADu);
    EXPECT_EQ(child.refCount, 1);
    EXPECT_EQ(slot.payload.object, &child);
}

TEST_F(AssignObjectTest, SeamsRaiseInternalErrorInsteadOfAWrongResult) {
    struct Case {
        const char* what;
        Value destination;
        Value source;
    };
    void* storage = nullptr;
    Value plainObject{};
    plainObject.payload.ref.target = &storage;
    plainObject.type = uint16_t(ValueType::Object) | ByRef;
    Value array{};
    array.type = uint16_t(ValueType::Integer) | ArrayFlag;
    Value variant{};
    setEmpty(variant);
    Value variantReference{};
    variantReference.payload.ref.target = &variant;
    variantReference.type = uint16_t(ValueType::Variant) | ByRef;
    Value number{};
    setInteger(number, 1);
    const Case cases[] = {
        {"a plain store into an Object variable", plainObject, number},
    };
    for (const Case& c : cases) {
        // The error number alone would not show a write made before the error was raised, so the
        // slot is checked to be still null as well.
        EXPECT_EQ(assign(c.destination, c.source), run_error::InternalError) << c.what;
        EXPECT_EQ(storage, nullptr) << c.what;
    }
    EXPECT_EQ(assign(variantReference, array), run_error::ArrayNotDimensioned) << "a fixed array has no copy";
    EXPECT_EQ(variant.type, uint16_t(ValueType::Empty));
}

}  // namespace
}  // namespace vkscript::testing
