// Script classes across modules: objects of a used module's class, classes derived from it in
// the user, overrides and members along a chain that passes from one module into the other, the
// class fit of assignments, and what happens when the defining module goes or changes.
#include "engine/linker.h"

#include <cstring>

#include "engine/use_module_fixture.h"
#include "module/host_class_records.h"
#include "module/module_records.h"
#include "runtime/class_registry.h"
#include "runtime/object_registry.h"
#include "runtime/value.h"

namespace vkscript::testing {
namespace {

class ClassLinksTest : public UseModuleTest {
protected:
    void SetUp() override {
        UseModuleTest::SetUp();
        answerWithLoadedModules();
    }

    const char16_t* shapesText =
        u"Public Class Circle\n"
        u"  Public radius As Double\n"
        u"  secret As Double\n"
        u"  Sub New(r As Double)\n"
        u"    radius = r\n"
        u"  End Sub\n"
        u"  Function Area() As Double\n"
        u"    Area = 3 * radius * radius\n"
        u"  End Function\n"
        u"  Function Describe() As String\n"
        u"    Describe = \"circle \" & radius & \" area \" & Me.Area()\n"
        u"  End Function\n"
        u"  Sub Delete\n"
        u"    Print \"gone \" & radius\n"
        u"  End Sub\n"
        u"End Class\n";
};

// Objects of a used module's class and of a class derived from it here: the constructor chain
// crosses into the used module, the override is reached through a variable of the base class
// (also from the base's own code), the base's public member is read by the derived class, the
// terminator runs once.
TEST_F(ClassLinksTest, AUsedModulesClassMakesObjectsAndIsDerivedFrom) {
    Module* shapes = compiled(u"Shapes", shapesText);
    Module* user = compiled(u"User",
                            u"Use \"Shapes\"\n"
                            u"Class Ring As Shapes.Circle\n"
                            u"  Public hole As Double\n"
                            u"  Sub New(outer As Double, inner As Double), Circle(outer)\n"
                            u"    hole = inner\n"
                            u"  End Sub\n"
                            u"  Function Area() As Double\n"
                            u"    Area = 3 * (radius * radius - hole * hole)\n"
                            u"  End Function\n"
                            u"End Class\n"
                            u"Sub Main\n"
                            u"  Dim c As New Circle(2)\n"
                            u"  Print c.Area(); c.radius\n"
                            u"  Dim b As Circle\n"
                            u"  Set b = New Ring(2, 1)\n"
                            u"  Print b.Area(); b.hole\n"
                            u"  Print b.Describe()\n"
                            u"  Dim same As Circle\n"
                            u"  Set same = c\n"
                            u"  If same Is c Then Print \"same\"\n"
                            u"  If Not b Is c Then Print \"other\"\n"
                            u"  Delete c\n"
                            u"  If c Is Nothing Then Print \"deleted\"\n"
                            u"End Sub\n");
    ASSERT_TRUE(shapes && user);
    EXPECT_EQ(call(user, u"Main"), status::ok) << ::testing::PrintToString(reportedErrors());
    EXPECT_EQ(lines(), (std::vector<std::string>{" 12  2 ", " 9  1 ", "circle 2 area 9", "same", "other", "gone 2",
                                                 "deleted", "gone 2"}));
}

// Derived into base works across the modules, the reverse is 13; a Ring held as a Variant
// passes for a Circle.
TEST_F(ClassLinksTest, AssignmentsCheckTheClassAlongAChainThroughTheUsedModule) {
    ASSERT_NE(compiled(u"Shapes", shapesText), nullptr);
    Module* user = compiled(u"User",
                            u"Use \"Shapes\"\n"
                            u"Class Ring As Circle\n"
                            u"  Sub New(r As Double), Circle(r)\n"
                            u"  End Sub\n"
                            u"End Class\n"
                            u"Sub BaseIntoDerived\n"
                            u"  Dim r As Ring\n"
                            u"  Dim v As Variant\n"
                            u"  Set v = New Circle(1)\n"
                            u"  Set r = v\n"
                            u"End Sub\n"
                            u"Sub DerivedIntoBase\n"
                            u"  Dim c As Circle\n"
                            u"  Dim v As Variant\n"
                            u"  Set v = New Ring(5)\n"
                            u"  Set c = v\n"
                            u"  Print c.radius\n"
                            u"End Sub\n");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(call(user, u"DerivedIntoBase"), status::ok) << ::testing::PrintToString(reportedErrors());
    EXPECT_EQ(lines(), (std::vector<std::string>{" 5 ", "gone 5"}));
    EXPECT_NE(call(user, u"BaseIntoDerived"), status::ok);
    EXPECT_EQ(reportedErrors(), std::vector<uint16_t>{13});
}

// A class the user reaches through an entry of its own: gone from the used module it is 151,
// laid out anew it is 152 (the user's code was compiled against the old layout), also when a
// member the derived class reads is gone or moved; the same class again binds anew.
TEST_F(ClassLinksTest, AClassGoneOrChangedInTheUsedModuleIsRefusedByName) {
    ASSERT_NE(compiled(u"Shapes", shapesText), nullptr);
    Module* user = compiled(u"User",
                            u"Use \"Shapes\"\n"
                            u"Class Ring As Circle\n"
                            u"  Sub New(r As Double), Circle(r)\n"
                            u"  End Sub\n"
                            u"  Function Twice() As Double\n"
                            u"    Twice = 2 * radius\n"
                            u"  End Function\n"
                            u"End Class\n"
                            u"Sub MakeCircle\n"
                            u"  Dim c As New Circle(3)\n"
                            u"  Print c.Area()\n"
                            u"End Sub\n"
                            u"Sub UseMember\n"
                            u"  Dim r As New Ring(4)\n"
                            u"  Print r.Twice()\n"
                            u"End Sub\n");
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(call(user, u"UseMember"), status::ok) << ::testing::PrintToString(reportedErrors());
    EXPECT_EQ(lines(), (std::vector<std::string>{" 8 ", "gone 4"}));
    struct Case {
        const char* what;
        const char16_t* shapes;
        const char16_t* procedure;
        uint16_t error;  // 0: runs
    };
    const Case cases[] = {
        {"class gone", u"Public Const Circle = 1\n", u"MakeCircle", 151},
        {"another layout",
         u"Public Class Circle\n  Public extra As String\n  Public radius As Double\n  Public more As Double\nEnd "
         u"Class\n",
         u"MakeCircle", 152},
        {"member gone",
         u"Public Class Circle\n  Public width As Double\n  secret As Double\n"
         u"  Sub New(r As Double)\n  End Sub\nEnd Class\n",
         u"UseMember", 152},  // the class is laid out anew: its stamp is another
        {"member moved",
         u"Public Class Circle\n  secret As Double\n  Public radius As Double\n"
         u"  Sub New(r As Double)\n  End Sub\nEnd Class\n",
         u"UseMember", 152},
        {"the same again", shapesText, u"MakeCircle", 0},
    };
    for (const Case& c : cases) {
        replaceModule(u"Shapes", c.shapes);
        uint16_t run = call(user, c.procedure);
        if (c.error) {
            EXPECT_NE(run, status::ok) << c.what;
            // The first; the release of the half-made object may report it again.
            ASSERT_FALSE(reportedErrors().empty()) << c.what;
            EXPECT_EQ(reportedErrors()[0], c.error) << c.what;
        } else {
            EXPECT_EQ(run, status::ok) << c.what << ::testing::PrintToString(reportedErrors());
            EXPECT_EQ(lines(), (std::vector<std::string>{" 27 ", "gone 3"})) << c.what;
        }
    }
}

// A property of the used module's class, read and assigned inside a class derived from it,
// runs its halves there; a property without the half the code calls, or of another type, is
// 152, one gone 151; the same property again binds anew.
TEST_F(ClassLinksTest, APropertyOfAnImportedBaseRunsInItsModuleAndIsChecked) {
    const char16_t* labelled =
        u"Public Class Labelled\n"
        u"  Public v As Long\n"
        u"  Public Property Get Label As String\n"
        u"    Label = \"label \" & v\n"
        u"  End Property\n"
        u"  Public Property Set Label As String\n"
        u"    v = Len(Label)\n"
        u"  End Property\n"
        u"End Class\n";
    ASSERT_NE(compiled(u"Shapes", labelled), nullptr);
    Module* user = compiled(u"User",
                            u"Use \"Shapes\"\n"
                            u"Class Tagged As Labelled\n"
                            u"  Function Show() As String\n"
                            u"    Label = \"abcd\"\n"
                            u"    Show = Label\n"
                            u"  End Function\n"
                            u"End Class\n"
                            u"Sub Main\n"
                            u"  Dim t As New Tagged\n"
                            u"  Print t.Show(); t.v\n"
                            u"End Sub\n");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(call(user, u"Main"), status::ok) << ::testing::PrintToString(reportedErrors());
    EXPECT_EQ(lines(), (std::vector<std::string>{"label 4 4 "}));
    struct Case {
        const char* what;
        const char16_t* shapes;
        uint16_t error;  // 0: runs
    };
    const Case cases[] = {
        {"no write half",
         u"Public Class Labelled\n  Public v As Long\n  Public Property Get Label As String\n  End Property\nEnd "
         u"Class\n",
         152},
        {"another type",
         u"Public Class Labelled\n  Public v As Long\n  Public Property Get Label As Long\n  End Property\n"
         u"  Public Property Set Label As Long\n  End Property\nEnd Class\n",
         152},
        {"gone", u"Public Class Labelled\n  Public v As Long\nEnd Class\n", 151},
        {"the same again", labelled, 0},
    };
    for (const Case& c : cases) {
        replaceModule(u"Shapes", c.shapes);
        uint16_t run = call(user, u"Main");
        if (c.error) {
            EXPECT_NE(run, status::ok) << c.what;
            ASSERT_FALSE(reportedErrors().empty()) << c.what;
            EXPECT_EQ(reportedErrors()[0], c.error) << c.what;
        } else {
            EXPECT_EQ(run, status::ok) << c.what << ::testing::PrintToString(reportedErrors());
            EXPECT_EQ(lines(), (std::vector<std::string>{"label 4 4 "})) << c.what;
        }
    }
}

// A class named through the name its module is used under, in declarations and in New.
TEST_F(ClassLinksTest, AClassIsNamedThroughItsModulesUseName) {
    ASSERT_NE(compiled(u"Shapes", shapesText), nullptr);
    Module* user = compiled(u"User",
                            u"Use \"Shapes\"\n"
                            u"Sub Main\n"
                            u"  Dim a As New Shapes.Circle(1)\n"
                            u"  Dim b As Shapes.Circle\n"
                            u"  Set b = New Shapes.Circle(2)\n"
                            u"  Print a.Area(); b.Area()\n"
                            u"End Sub\n");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(call(user, u"Main"), status::ok) << ::testing::PrintToString(reportedErrors());
    EXPECT_EQ(lines(), (std::vector<std::string>{" 3  12 ", "gone 1", "gone 2"}));
}

// The derived class is checked against the imported base at compile time: an override with
// another signature, a member the base has already, a private class of the other module.
TEST_F(ClassLinksTest, ADerivedClassIsCheckedAgainstItsImportedBase) {
    ASSERT_NE(
        compiled(
            u"Shapes",
            std::u16string(shapesText).append(u"Private Class Hidden\n  Public n As Integer\nEnd Class\n").c_str()),
        nullptr);
    struct Case {
        const char* what;
        const char16_t* text;
        uint16_t diagnostic;
    };
    const Case cases[] = {
        {"override with another signature",
         u"Use \"Shapes\"\nClass Ring As Circle\n  Function Area(n As Integer) As Double\n  End Function\nEnd Class\n",
         0xD063},
        {"member the base has", u"Use \"Shapes\"\nClass Ring As Circle\n  Public radius As Double\nEnd Class\n",
         0xD062},
        {"private class", u"Use \"Shapes\"\nDim h As Hidden\n", 0xD00A},
        {"private class named through its module", u"Use \"Shapes\"\nDim h As Shapes.Hidden\n", 0xD00A},
        {"a base class through a name no module is used under",
         u"Use \"Shapes\"\nClass Ring As Nope.Circle\nEnd Class\n", 0xD00A},
        {"a name no module is used under", u"Use \"Shapes\"\nDim c As Nope.Circle\n", 0xD00A},
        {"New of a name no module is used under", u"Use \"Shapes\"\nDim c\nSet c = New Nope.Circle(1)\n", 0xD00A},
    };
    for (const Case& c : cases) {
        Module* made = nullptr;
        diagnostics.clear();
        EXPECT_EQ(compileText(u"User", c.text, &made), status::compileFailed) << c.what;
        ASSERT_FALSE(diagnostics.empty()) << c.what;
        EXPECT_EQ(diagnostics[0].number, c.diagnostic) << c.what << ": " << diagnosticsText();
    }
}

// Objects of the used module's class left when it goes lose their contents and move to the
// engine's placeholder class; a later member access is 91, not a crash.
TEST_F(ClassLinksTest, ObjectsOfAClassWhoseModuleGoesAreOrphaned) {
    ASSERT_NE(compiled(u"Shapes", shapesText), nullptr);
    Module* user = compiled(u"User",
                            u"Use \"Shapes\"\n"
                            u"Dim kept As Variant\n"
                            u"Sub Make\n  Set kept = New Circle(7)\nEnd Sub\n"
                            u"Sub Touch\n  Print kept.Area()\nEnd Sub\n");
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(call(user, u"Make"), status::ok) << ::testing::PrintToString(reportedErrors());
    uint16_t kept = 0;
    ASSERT_EQ(ops().findSymbolInModule(engine, user, u"kept", &kept, charset::engine), status::ok);
    const Value* cell = reinterpret_cast<const Value*>(user->variableArea + recordWord(user, kept, VariableStorage));
    auto* object = static_cast<ObjectHead*>(cell->payload.object);
    ASSERT_NE(object, nullptr);
    Module* shapes = ops().findModuleByName(engine, u"Shapes", charset::engine);
    EXPECT_EQ(object->classModule, shapes);
    seen.clear();
    ASSERT_EQ(ops().deleteModule(engine, shapes), status::ok);
    EXPECT_TRUE(lines().empty()) << "the terminator's code went with its module";
    // The engine's placeholder class: a nameless-to-scripts class of the definitions module.
    EXPECT_EQ(object->classModule, engine->placeholderClass.module);
    EXPECT_EQ(object->classRecord, engine->placeholderClass.offset);
    ASSERT_EQ(engine->placeholderClass.module, engine->definitionsModule);
    EXPECT_EQ(recordKind(engine->placeholderClass.module, engine->placeholderClass.offset), RecordScriptClass);
    EXPECT_EQ(static_cast<ScriptObject*>(object)->instanceData, nullptr);
    EXPECT_NE(call(user, u"Touch"), status::ok);
    EXPECT_EQ(reportedErrors(), std::vector<uint16_t>{run_error::ObjectVariableNotSet});
}

// An object of a class derived here from the used module's class outlives that module: its own
// level is released with it, the base level that went with its module is not reached, and
// releasing it is no crash; a new object of the class is refused by name (150).
TEST_F(ClassLinksTest, AnObjectWhoseBaseClassModuleWentIsReleasedWithoutIt) {
    ASSERT_NE(compiled(u"Shapes", shapesText), nullptr);
    Module* user = compiled(u"User",
                            u"Use \"Shapes\"\n"
                            u"Class Ring As Circle\n"
                            u"  Public label As String\n"
                            u"  Sub New(r As Double), Circle(r)\n"
                            u"    label = \"ring\" & r\n"
                            u"  End Sub\n"
                            u"End Class\n"
                            u"Dim kept As Variant\n"
                            u"Sub Make\n  Set kept = New Ring(6)\nEnd Sub\n"
                            u"Sub Again\n  Set kept = New Ring(2)\nEnd Sub\n");
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(call(user, u"Make"), status::ok) << ::testing::PrintToString(reportedErrors());
    ASSERT_EQ(ops().deleteModule(engine, ops().findModuleByName(engine, u"Shapes", charset::engine)), status::ok);
    answer = nullptr;  // the used module cannot be had again
    EXPECT_NE(call(user, u"Again"), status::ok);
    ASSERT_FALSE(reportedErrors().empty());
    EXPECT_EQ(reportedErrors()[0], 150);
    seen.clear();
    EXPECT_EQ(ops().deleteModule(engine, user), status::ok);
}

// The host classes of a module loaded from an image: each checked by identifier and version
// against the registry, through the module's host-class list and any record off that list.
TEST_F(ClassLinksTest, HostClassesOfALoadedModuleAreCheckedByIdentifierAndVersion) {
    Module* definer = compiled(u"Definer", u"Public Const One = 1\n");
    ASSERT_NE(definer, nullptr);
    GUID known{0x1234, 5, 6, {1, 2, 3, 4, 5, 6, 7, 8}};
    GUID unknown{0x9999, 5, 6, {1, 2, 3, 4, 5, 6, 7, 8}};
    ClassRegistryEntry* entry = registryInsert(engine->classRegistry, &known);
    ASSERT_NE(entry, nullptr);
    // The registered class's own record, whose callback a newer version's question goes to.
    uint16_t definition = allocModuleRecord(definer, HostClassRecordSize, 3);
    setRecordWord(definer, definition, HeadKind, RecordHostClass);
    std::memcpy(definer->dataArea + definition + HostClassId, &known, sizeof known);
    registryBindModule(entry, 0, 3, definer, definition);
    struct Case {
        const char* what;
        const GUID* id;
        uint32_t version;
        bool onList;
        ApiStatus expected;
    };
    const Case cases[] = {
        {"the registered version", &known, 3, true, status::ok},
        {"the registered version off the list", &known, 3, false, status::ok},
        {"an older version the class does not take (no verdict to 280)", &known, 2, true, status::classVersion},
        {"a newer version than registered", &known, 4, true, status::classVersion},
        {"an unknown class", &unknown, 3, true, status::classVersion},
        {"an unknown class off the list", &unknown, 3, false, status::classVersion},
    };
    for (const Case& c : cases) {
        Module* module = compiled(u"Image", u"Sub Main\nEnd Sub\n");
        ASSERT_NE(module, nullptr) << c.what;
        uint16_t record = allocModuleRecord(module, HostClassRecordSize, 3);
        setRecordWord(module, record, HeadKind, RecordHostClass);
        setRecordWord(module, record, HeadName, NoName);
        std::memcpy(module->dataArea + record + HostClassId, c.id, sizeof(GUID));
        writeDword(module->dataArea + record + HostClassVersion, c.version);
        if (c.onList) module->hostClassList = record;
        EXPECT_EQ(registerModuleClasses(module), c.expected) << c.what;
        module->hostClassList = 0;
        ASSERT_EQ(ops().deleteModule(engine, module), status::ok) << c.what;
    }
}

}  // namespace
}  // namespace vkscript::testing
