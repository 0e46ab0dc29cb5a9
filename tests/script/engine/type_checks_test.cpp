// Types compared across modules: script classes by their defining record (also through another
// module's entry for them), host classes by identifier and along the registry's parents.
#include <gtest/gtest.h>

#include "engine/linker.h"
#include "engine/use_module_fixture.h"
#include "module/module_records.h"
#include "runtime/class_registry.h"
#include "vkscript/host_class_description.h"

namespace vkscript::testing {
namespace {

// Checks when the engine takes two type references as the same type and when one may be assigned
// to the other. A reference joins a module, a record offset in that module's data and a word of
// type flags; the helpers find those offsets in a module's tables or in the class registry. Setup
// registers three host classes, then each test compiles modules that use them and compares
// references obtained by different routes. The last test carries the comparison into a run, where
// a class changes after its user was compiled.
constexpr GUID parentId{0x61112222, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID childId{0x62112222, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 9}};
constexpr GUID otherId{0x63112222, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 10}};
// Given as the parent of classes that have none.
constexpr GUID nullId{};
// Class descriptions refer to identifiers by their index here, so the order matters: 0 is
// Gadget's, 1 the null one, 2 Widget's and 3 Stranger's.
const GUID* const identifiers[] = {&parentId, &nullId, &childId, &otherId};

constexpr uint16_t ScriptClassType = CompileTypeObject | DeclaredScriptClass;
constexpr uint16_t HostClassType = CompileTypeObject | DeclaredHostClass;

class TypeChecksTest : public UseModuleTest {
protected:
    // The base goes first because defining classes needs its engine. Gadget comes before Widget,
    // whose description names it as parent.
    void SetUp() override {
        UseModuleTest::SetUp();
        answerWithLoadedModules();
        defineClass(u"Gadget", 0, 1);
        defineClass(u"Widget", 2, 0);  // derived from Gadget
        defineClass(u"Stranger", 3, 1);
    }

    // Both numbers are indexes into identifiers, not identifiers themselves. The function returns
    // void because ASSERT_EQ needs that; a failure leaves this helper but does not by itself stop
    // SetUp.
    void defineClass(const char16_t* name, uint16_t identifier, uint16_t parent) {
        HostClassDescription d{};
        d.charset = charset::engine;
        d.name = name;
        d.identifier = identifier;
        d.parentIdentifier = parent;
        d.version = 1;
        ASSERT_EQ(ops().defineHostClass(engine, charset::engine, nullptr, nullptr, 0, identifiers, &d, 0, nullptr),
                  status::ok)
            << textOf(name);
    }

    // The record of a name in a module's own tables (types in the type namespace), public or not.
    uint16_t recordOf(Module* module, const char16_t* upperName, bool type) {
        // Records are found in two steps: the spelling gives the name's offset in the module's
        // name table, then its hash and that offset give the record. The result is relative to
        // dataArea, and 0 means not found, which the tests assert against before they compare.
        std::u16string name(upperName);
        uint16_t at = lookupName(&module->nameTable, name.data(), uint16_t(name.size()));
        if (at == NoName) return 0;
        uint8_t* found = findSymbolRecord(type ? &module->typeTable : &module->procedureTable, module->dataArea,
                                          hashName(name.data(), uint16_t(name.size())), at);
        return found ? uint16_t(found - module->dataArea) : 0;
    }
    // Looks in the table of imported types instead, so it finds the module's entry for a class
    // that another module defines.
    uint16_t entryOf(Module* module, const char16_t* upperName) {
        std::u16string name(upperName);
        uint16_t at = lookupName(&module->nameTable, name.data(), uint16_t(name.size()));
        if (at == NoName) return 0;
        uint8_t* found = findSymbolRecord(&module->typeImportTable, module->dataArea,
                                          hashName(name.data(), uint16_t(name.size())), at);
        return found ? uint16_t(found - module->dataArea) : 0;
    }
    // Gives 0 when no class is bound to the identifier.
    uint16_t hostClass(const GUID& id) {
        ClassRegistryEntry* entry = classRegistryFindBound(engine->classRegistry, &id);
        return entry ? entry->recordOffset : 0;
    }
};

TEST_F(TypeChecksTest, ScriptClassesAreTheirDefinitionAndAssignAlongTheirBases) {
    Module* shapes = compiled(u"Shapes",
                              u"Public Class Circle\n  Public r As Double\nEnd Class\n"
                              u"Public Class Ring As Circle\nEnd Class\n"
                              u"Public Class Square\nEnd Class\n");
    // Band brings in Ring, and the variable c makes the module hold an entry of its own for
    // Circle.
    Module* user = compiled(u"User", u"Use \"Shapes\"\nClass Band As Ring\nEnd Class\nDim c As Circle\n");
    ASSERT_TRUE(shapes && user);
    TypeReference circle{shapes, recordOf(shapes, u"CIRCLE", true), ScriptClassType};
    TypeReference ring{shapes, recordOf(shapes, u"RING", true), ScriptClassType};
    TypeReference square{shapes, recordOf(shapes, u"SQUARE", true), ScriptClassType};
    TypeReference circleEntry{user, entryOf(user, u"CIRCLE"), ScriptClassType};
    TypeReference band{user, recordOf(user, u"BAND", true), ScriptClassType};
    // A zero offset would make the comparisons below meaningless, so the test stops here if any
    // lookup failed.
    ASSERT_TRUE(circle.record && ring.record && square.record && circleEntry.record && band.record);

    EXPECT_TRUE(isSameType(engine, circle, circleEntry)) << "another module's entry stands for the class";
    EXPECT_FALSE(isSameType(engine, circle, ring));
    // Same module and record, but flagged as a host class: the kind of class has to agree too.
    EXPECT_FALSE(isSameType(engine, circle, TypeReference{shapes, circle.record, HostClassType}));
    // The target comes first and the source second: a Ring may go into a Circle, and the reverse
    // below may not.
    EXPECT_TRUE(isTypeAssignable(engine, circle, ring));
    // Band leads to Ring and Ring to Circle, so the walk starts in one module, ends in another and
    // must still meet the target given by its imported entry.
    EXPECT_TRUE(isTypeAssignable(engine, circleEntry, band)) << "a chain from the user into the used module";
    EXPECT_FALSE(isTypeAssignable(engine, ring, circle));
    EXPECT_FALSE(isTypeAssignable(engine, circle, square));
}

TEST_F(TypeChecksTest, HostClassesCompareByIdentifierAndAssignAlongTheRegistry) {
    // Each variable gives the module its own copy of the host class's record, which is looked up
    // below by name.
    Module* user = compiled(u"User", u"Dim g As Gadget\nDim w As Widget\n");
    ASSERT_NE(user, nullptr);
    Module* definitions = classRegistryFindBound(engine->classRegistry, &parentId)->definingModule;
    TypeReference gadget{definitions, hostClass(parentId), HostClassType};
    TypeReference widget{definitions, hostClass(childId), HostClassType};
    TypeReference stranger{definitions, hostClass(otherId), HostClassType};
    TypeReference copied{user, recordOf(user, u"GADGET", true), HostClassType};
    ClassRegistryEntry* entry = registryLookup(engine->classRegistry, &parentId);
    // With 0x8000 in the type word the reference has no module, and its record field holds a
    // registry ordinal in place of an offset.
    TypeReference byOrdinal{nullptr, registryOrdinal(engine->classRegistry, entry), uint16_t(HostClassType | 0x8000)};
    ASSERT_TRUE(gadget.record && widget.record && stranger.record && copied.record);

    EXPECT_TRUE(isSameType(engine, gadget, copied)) << "the user's copy has the class's identifier";
    EXPECT_TRUE(isSameType(engine, byOrdinal, gadget));
    EXPECT_FALSE(isSameType(engine, gadget, widget));
    // The target is the user's copy and the source the registered Widget, so the parent has to be
    // matched by identifier; the two records lie in different modules.
    EXPECT_TRUE(isTypeAssignable(engine, copied, widget));
    EXPECT_FALSE(isTypeAssignable(engine, widget, gadget));
    EXPECT_FALSE(isTypeAssignable(engine, gadget, stranger));
    // An ordinal with no class behind it. Even compared with itself it must give false, so equal
    // fields alone do not make two references the same type.
    TypeReference unbound{nullptr, 0x7FFF, uint16_t(HostClassType | 0x8000)};
    EXPECT_FALSE(isSameType(engine, unbound, unbound)) << "a class the registry does not bind is no type";
}

// A member of another module's class typed by a host class is imported with the user's copy
// of that class; the member of another host class in its place is 152.
TEST_F(TypeChecksTest, AMemberTypedByAHostClassIsImportedAndCheckedByIdentifier) {
    ASSERT_NE(compiled(u"Shapes", u"Public Class Holder\n  Public g As Gadget\n  Public n As Long\nEnd Class\n"),
              nullptr);
    // Members of another module's class are imported where a derived class names them.
    Module* user = compiled(u"User",
                            u"Use \"Shapes\"\n"
                            u"Class Band As Holder\n"
                            u"  Function Count() As Integer\n"
                            u"    If g Is Nothing Then Count = n\n"
                            u"  End Function\n"
                            u"End Class\n"
                            u"Sub Main\n"
                            u"  Dim b As New Band\n"
                            u"  b.n = 3\n"
                            u"  Print b.Count()\n"
                            u"End Sub\n");
    ASSERT_NE(user, nullptr);
    uint16_t holder = entryOf(user, u"HOLDER");
    ASSERT_NE(holder, 0);
    std::u16string g = u"G";
    // The class's member table lies inside its record, at TypeMembers. The name is looked up in
    // the user's name table, because the entry belongs to that module.
    uint8_t* member =
        findSymbolRecord(reinterpret_cast<SymbolTable*>(user->dataArea + holder + TypeMembers), user->dataArea,
                         hashName(g.data(), 1), lookupName(&user->nameTable, g.data(), 1));
    ASSERT_NE(member, nullptr) << "the member is imported, not reached by name";
    uint16_t copy = readWord(member + VariableTypeRecord);
    // The member's type record is an offset in the user's data, the other one an offset in the
    // defining module's; they count as one type by identifier.
    EXPECT_TRUE(isSameType(engine, {user, copy, HostClassType},
                           {classRegistryFindBound(engine->classRegistry, &parentId)->definingModule,
                            hostClass(parentId), HostClassType}));
    EXPECT_EQ(call(user, u"Main"), status::ok) << ::testing::PrintToString(reportedErrors());
    // g was never set, so it is Nothing and Count returns n, which Main set to 3.
    EXPECT_EQ(lines(), std::vector<std::string>{" 3 "});

    // Only Shapes is replaced. User stays as compiled, with g still recorded as a Gadget, so the
    // next run meets a Holder that no longer agrees with it.
    ASSERT_EQ(ops().deleteModule(engine, ops().findModuleByName(engine, u"Shapes", charset::engine)), status::ok);
    ASSERT_NE(compiled(u"Shapes", u"Public Class Holder\n  Public g As Stranger\n  Public n As Long\nEnd Class\n"),
              nullptr);
    // The class is laid out anew (its member's class is another): refused as the object is made;
    // the release of the half-made object may report it again.
    EXPECT_NE(call(user, u"Main"), status::ok);
    // Guards the index below, and only the first report is compared because more may follow.
    ASSERT_FALSE(reportedErrors().empty());
    EXPECT_EQ(reportedErrors()[0], 152);
}

}  // namespace
}  // namespace vkscript::testing
