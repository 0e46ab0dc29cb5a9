// Functions of a used module whose result is one of its user types: called from the user in
// every form a record value takes (assigned, a member read, passed on, nested in a record,
// through a derived class and bound late), copied through the user's own import of the type;
// refused by name (151, 152) when the definition goes or is laid out anew, before anything is
// read with the wrong layout; the user's image runs the same in either byte order. Types named
// through the name their module is used under (`Shapes.Point`) wherever a type clause goes.
#include <string>
#include <vector>

#include "engine/image_test_support.h"
#include "engine/use_module_fixture.h"
#include "module/module_records.h"

namespace vkscript::testing {
namespace {

constexpr char16_t MakePointText[] =
    u"Public Function MakePoint(x As Integer, tag As String) As Point\n"
    u"  MakePoint.x = x\n"
    u"  MakePoint.tag = tag\n"
    u"End Function\n";

std::u16string shapesText(const char16_t* pointMembers = u"  x As Integer\n  y As Integer\n  tag As String\n",
                          const char16_t* makePoint = MakePointText) {
    return std::u16string(u"Public Type Point\n") + pointMembers +
           u"End Type\n"
           u"Public Type Segment\n"
           u"  a As Point\n"
           u"  b As Point\n"
           u"End Type\n" +
           makePoint +
           u"Public Function Join(p As Point, q As Point) As Segment\n"
           u"  Join.a = p\n"
           u"  Join.b = q\n"
           u"End Function\n"
           u"Public Sub Show(p As Point)\n"
           u"  Print \"show\"; p.x; \" \"; p.tag\n"
           u"End Sub\n"
           u"Public Class Maker\n"
           u"  Public stride As Integer\n"
           u"  Public Function Make(n As Integer) As Point\n"
           u"    Make.x = n + stride\n"
           u"    Make.tag = \"m\" & n\n"
           u"  End Function\n"
           u"End Class\n";
}

constexpr char16_t UserText[] =
    u"Use \"Shapes\"\n"
    u"Dim kept As Segment\n"
    u"Sub Take(p As Point)\n"
    u"  Print \"took\"; p.x; \" \"; p.tag\n"
    u"End Sub\n"
    u"Class Mine As Maker\n"
    u"  Sub Run\n"
    u"    stride = 10\n"
    u"    Dim p As Point\n"
    u"    p = Make(1)\n"
    u"    Print p.x; \" \"; p.tag; Make(2).x\n"
    u"  End Sub\n"
    u"End Class\n"
    u"Sub Forms\n"
    u"  Dim p As Point\n"
    u"  p = MakePoint(1, \"a\")\n"
    u"  Print p.x; \" \"; p.tag\n"
    u"  Print MakePoint(2, \"b\").x; \" \"; MakePoint(3, \"c\").tag\n"
    u"  Show MakePoint(4, \"d\")\n"
    u"  Take MakePoint(5, \"e\")\n"
    u"  kept.b = MakePoint(6, \"f\")\n"
    u"  kept = Join(MakePoint(7, \"g\"), kept.b)\n"
    u"  Print kept.a.tag; kept.b.tag; kept.b.x\n"
    u"  Dim q As Point\n"
    u"  q = p\n"
    u"  p = MakePoint(8, \"h\")\n"
    u"  Print q.tag; p.tag; q.x; p.x\n"
    u"End Sub\n"
    u"Sub Derived\n"
    u"  Dim m As New Mine\n"
    u"  m.Run\n"
    u"End Sub\n"
    u"Sub Late\n"
    u"  Dim k As Variant\n"
    u"  Set k = New Maker\n"
    u"  Dim p As Point\n"
    u"  p = k.Make(3)\n"
    u"  Print p.x; \" \"; p.tag\n"
    u"End Sub\n";

const std::vector<std::string> FormsOutput = {" 1  a", " 2  c", "show 4  d", "took 5  e", "gf 6 ", "ah 1  8 "};
const std::vector<std::string> DerivedOutput = {" 11  m1 12 "};
const std::vector<std::string> LateOutput = {" 3  m3"};

class ImportedRecordResultsTest : public UseModuleTest {
protected:
    void SetUp() override {
        UseModuleTest::SetUp();
        answerWithLoadedModules();
    }

    Module* moduleNamed(const char16_t* name) { return ops().findModuleByName(engine, name, charset::engine); }

    // What a procedure printed, after its status and the errors the host was told of.
    std::vector<std::string> run(Module* module, const char16_t* procedure) {
        uint16_t ran = call(module, procedure);
        std::vector<std::string> out{"status " + std::to_string(ran)};
        for (uint16_t error : reportedErrors()) out.push_back("error " + std::to_string(error));
        for (const std::string& line : lines()) out.push_back(line);
        return out;
    }

    static std::vector<std::string> ran(const std::vector<std::string>& printed) {
        std::vector<std::string> out{"status 0"};
        out.insert(out.end(), printed.begin(), printed.end());
        return out;
    }

    ApiStatus load(const std::vector<uint8_t>& bytes, Module** module) {
        MemoryImage stream{bytes};
        *module = nullptr;
        return ops().loadModuleImage(engine, &MemoryImage::read, &stream, 0, 0, nullptr, charset::engine, module);
    }

    std::vector<uint8_t> imageOf(Module* module) {
        MemoryImage saved;
        EXPECT_EQ(ops().saveModuleImageToStream(engine, module, &MemoryImage::write, &saved), status::ok);
        return saved.bytes;
    }
};

// Every form a record result takes in the user, each copied into a record of the user's own
// (`q` keeps its value when `p` takes another result), a function of the used module's class
// called from a class derived here, and one bound late on an object of that class.
TEST_F(ImportedRecordResultsTest, TheUserTakesTheResultInEveryForm) {
    ASSERT_NE(compiled(u"Shapes", shapesText().c_str()), nullptr);
    Module* user = compiled(u"User", UserText);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(run(user, u"Forms"), ran(FormsOutput));
    EXPECT_EQ(run(user, u"Forms"), ran(FormsOutput)) << "again, the entries bound";
    EXPECT_EQ(run(user, u"Derived"), ran(DerivedOutput));
    EXPECT_EQ(run(user, u"Late"), ran(LateOutput));
    EXPECT_EQ(ops().deleteModule(engine, user), status::ok);
    EXPECT_NE(moduleNamed(u"Shapes"), nullptr);
}

// A result bound late in the defining module itself is the record handed over, not an empty one.
TEST_F(ImportedRecordResultsTest, AResultBoundLateIsTheRecordHandedOver) {
    Module* shapes = compiled(u"Shapes", shapesText()
                                             .append(u"Sub Late\n"
                                                     u"  Dim k As Variant\n"
                                                     u"  Set k = New Maker\n"
                                                     u"  Dim p As Point\n"
                                                     u"  p = k.Make(4)\n"
                                                     u"  Print p.x; \" \"; p.tag\n"
                                                     u"End Sub\n")
                                             .c_str());
    ASSERT_NE(shapes, nullptr);
    EXPECT_EQ(run(shapes, u"Late"), ran({" 4  m4"}));
}

// The used module compiled again: the same layout binds anew; a result type laid out anew, or
// another type, is 152 before the function runs; a type or function gone is 151.
TEST_F(ImportedRecordResultsTest, TheUsedModuleCompiledAgainIsCheckedBeforeTheResultIsRead) {
    ASSERT_NE(compiled(u"Shapes", shapesText().c_str()), nullptr);
    Module* user = compiled(u"User", UserText);
    ASSERT_NE(user, nullptr);
    std::u16string renamed = shapesText();
    for (size_t at = renamed.find(u"Point"); at != std::u16string::npos; at = renamed.find(u"Point", at))
        renamed.replace(at, 5, u"Spot");
    std::u16string noFunction = shapesText();
    noFunction.replace(noFunction.find(u"MakePoint("), 10, u"MakeSpot(");
    struct Case {
        const char* what;
        std::u16string shapes;
        const char16_t* procedure;
        uint16_t error;  // 0: runs as compiled
    };
    const Case cases[] = {
        {"the same layout", shapesText(), u"Forms", 0},
        {"members moved", shapesText(u"  y As Integer\n  x As Integer\n  tag As String\n"), u"Forms", 152},
        {"a member of another type of the same size",
         shapesText(u"  x As Integer\n  y As Integer\n  tag As String * 2\n"), u"Forms", 152},
        {"the result of another type",
         shapesText(u"  x As Integer\n  y As Integer\n  tag As String\n",
                    u"Public Function MakePoint(x As Integer, tag As String) As Segment\n"
                    u"  MakePoint.a.x = x\n"
                    u"End Function\n"),
         u"Forms", 152},
        {"the class's function, the type laid out anew", shapesText(u"  tag As String\n  x As Integer\n"), u"Derived",
         152},
        {"the type gone", renamed, u"Forms", 151},
        {"the function gone", noFunction, u"Forms", 151},
        {"the same layout again", shapesText(), u"Derived", 0},
    };
    for (const Case& c : cases) {
        replaceModule(u"Shapes", c.shapes.c_str());
        uint16_t error = firstError(user, c.procedure);
        EXPECT_EQ(error, c.error) << c.what;
        // Nothing of the result was printed from a record of the wrong layout.
        if (c.error) {
            EXPECT_TRUE(lines().empty()) << c.what << ": " << ::testing::PrintToString(lines());
        }
    }
    EXPECT_EQ(run(user, u"Forms"), ran(FormsOutput));
    // The used module gone for good: the user's USE cannot bind.
    ASSERT_EQ(ops().deleteModule(engine, moduleNamed(u"Shapes")), status::ok);
    answer = nullptr;
    EXPECT_EQ(firstError(user, u"Forms"), 150);
    EXPECT_EQ(ops().deleteModule(engine, user), status::ok);
}

// The user's image, loaded in either byte order, runs as the compiled user did (the entries of
// the function, its result's hand-over and the type bound anew), and binds to the used module
// as it is when loaded.
TEST_F(ImportedRecordResultsTest, TheUsersImageRunsInBothByteOrdersAndBindsAnew) {
    ASSERT_NE(compiled(u"Shapes", shapesText().c_str()), nullptr);
    Module* user = compiled(u"User", UserText);
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(run(user, u"Forms"), ran(FormsOutput));
    std::vector<uint8_t> image = imageOf(user);
    ASSERT_EQ(ops().deleteModule(engine, user), status::ok);
    std::string problem;
    std::vector<uint8_t> foreign = otherByteOrder(image, &problem);
    ASSERT_FALSE(foreign.empty()) << problem;
    EXPECT_NE(foreign, image);
    for (const std::vector<uint8_t>* bytes : {&image, &foreign}) {
        const char* order = bytes == &image ? "same order" : "other order";
        Module* loaded = nullptr;
        ASSERT_EQ(load(*bytes, &loaded), status::ok) << order;
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(run(loaded, u"Forms"), ran(FormsOutput)) << order;
            EXPECT_EQ(run(loaded, u"Derived"), ran(DerivedOutput)) << order;
            EXPECT_EQ(run(loaded, u"Late"), ran(LateOutput)) << order;
        }
        EXPECT_EQ(ops().deleteModule(engine, loaded), status::ok);
    }
    std::u16string renamed = shapesText();
    for (size_t at = renamed.find(u"Point"); at != std::u16string::npos; at = renamed.find(u"Point", at))
        renamed.replace(at, 5, u"Spot");
    struct Case {
        const char* what;
        std::u16string shapes;
        uint16_t error;
    };
    const Case cases[] = {
        {"the same layout", shapesText(), 0},
        {"members moved", shapesText(u"  tag As String\n  x As Integer\n  y As Integer\n"), 152},
        {"the type gone", renamed, 151},
    };
    for (const Case& c : cases) {
        replaceModule(u"Shapes", c.shapes.c_str());
        for (const std::vector<uint8_t>* bytes : {&image, &foreign}) {
            Module* loaded = nullptr;
            ASSERT_EQ(load(*bytes, &loaded), status::ok) << c.what;
            EXPECT_EQ(firstError(loaded, u"Forms"), c.error) << c.what;
            if (c.error) {
                EXPECT_TRUE(lines().empty()) << c.what;
            }
            EXPECT_EQ(ops().deleteModule(engine, loaded), status::ok);
        }
    }
}

// The record a function hands its result over in is a module-level record of the result's
// type; an image whose function names anything else there is damaged, in either byte order.
TEST_F(ImportedRecordResultsTest, AnImageWhoseHandOverWordLeadsElsewhereIsRefused) {
    Module* shapes = compiled(u"Shapes", shapesText().c_str());
    ASSERT_NE(shapes, nullptr);
    uint16_t make = 0, join = 0, show = 0;
    ASSERT_EQ(ops().findSymbolInModule(engine, shapes, u"MakePoint", &make, charset::engine), status::ok);
    ASSERT_EQ(ops().findSymbolInModule(engine, shapes, u"Join", &join, charset::engine), status::ok);
    ASSERT_EQ(ops().findSymbolInModule(engine, shapes, u"Show", &show, charset::engine), status::ok);
    uint16_t handOver = recordWord(shapes, make, ProcedureResultHandOver);
    uint16_t result = recordWord(shapes, make, ProcedureFirstLocal);
    uint16_t otherHandOver = recordWord(shapes, join, ProcedureResultHandOver);
    ASSERT_NE(handOver, 0);
    std::vector<uint8_t> image = imageOf(shapes);
    ASSERT_EQ(ops().deleteModule(engine, shapes), status::ok);
    ImageParts parts = ImageParts::parse(image);
    struct Case {
        const char* what;
        uint16_t value;
    };
    const Case cases[] = {
        {"a procedure record", show},
        {"the function's own result variable (a local)", result},
        {"another function's hand-over, of another type", otherHandOver},
        {"the middle of the hand-over record", uint16_t(handOver + 2)},
        {"past the data", uint16_t(parts.areas[5].size() + 16)},
    };
    std::string problem;
    for (bool otherOrder : {false, true}) {
        for (const Case& c : cases) {
            std::vector<uint8_t> bytes =
                withDataWord(parts, uint32_t(make + ProcedureResultHandOver), c.value, otherOrder, &problem);
            ASSERT_FALSE(bytes.empty()) << c.what << ": " << problem;
            Module* loaded = nullptr;
            EXPECT_EQ(load(bytes, &loaded), status::imageDamaged) << c.what << (otherOrder ? ", other order" : "");
            EXPECT_EQ(loaded, nullptr) << c.what;
            if (loaded) {
                EXPECT_EQ(ops().deleteModule(engine, loaded), status::ok);
            }
        }
        std::vector<uint8_t> clean =
            withDataWord(parts, uint32_t(make + ProcedureResultHandOver), handOver, otherOrder, &problem);
        Module* loaded = nullptr;
        EXPECT_EQ(load(clean, &loaded), status::ok) << (otherOrder ? "other order" : "same order");
        if (loaded) {
            EXPECT_EQ(ops().deleteModule(engine, loaded), status::ok);
        }
    }
}

// `Module.Type` names the used module's type wherever a type clause goes, as the one import the
// plain name reaches (records of both spellings are assigned and passed as one type); the class
// form goes on working; a name no module is used under, a type the module does not have, and a type
// where a class is wanted give their diagnostics.
TEST_F(ImportedRecordResultsTest, ATypeIsNamedThroughItsModulesUseName) {
    ASSERT_NE(compiled(u"Shapes", shapesText().c_str()), nullptr);
    Module* user = compiled(u"User",
                            u"Use \"Shapes\"\n"
                            u"Type Pair\n"
                            u"  first As Shapes.Point\n"
                            u"  marks(1 To 2) As shapes.Point\n"
                            u"End Type\n"
                            u"Class Holder\n"
                            u"  Public held As Shapes.Point\n"
                            u"End Class\n"
                            u"Class Mine As Shapes.Maker\n"
                            u"End Class\n"
                            u"Dim top As Shapes.Segment\n"
                            u"Function Twice(p As Shapes.Point) As Shapes.Point\n"
                            u"  Twice = p\n"
                            u"  Twice.x = p.x * 2\n"
                            u"End Function\n"
                            u"Sub Main\n"
                            u"  Dim p As Shapes.Point, q As Point, r As Pair\n"
                            u"  p = MakePoint(3, \"p\")\n"
                            u"  q = p\n"
                            u"  Show Twice(q)\n"
                            u"  r.first = Twice(p)\n"
                            u"  r.marks(2) = q\n"
                            u"  top.a = r.marks(2)\n"
                            u"  Dim h As New Holder\n"
                            u"  h.held = r.first\n"
                            u"  Dim m As Shapes.Maker\n"
                            u"  Set m = New Shapes.Maker\n"
                            u"  Dim d As New Mine\n"
                            u"  d.stride = 1\n"
                            u"  Print r.first.x; top.a.tag; h.held.x; m.Make(1).x; d.Make(1).x\n"
                            u"End Sub\n");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(run(user, u"Main"), ran({"show 6  p", " 6 p 6  1  2 "}));

    struct Case {
        const char* what;
        const char16_t* text;
        uint16_t diagnostic;
    };
    const Case cases[] = {
        {"a name no module is used under", u"Dim p As Nope.Point\n", 0xD00A},
        {"a type the module does not have", u"Dim p As Shapes.Nope\n", 0xD00A},
        {"a parameter", u"Sub S(p As Nope.Point)\nEnd Sub\n", 0xD00A},
        {"a function's result", u"Function F() As Shapes.Nope\nEnd Function\n", 0xD00A},
        {"a type member", u"Type T\n  p As Nope.Point\nEnd Type\n", 0xD00A},
        {"a class member", u"Class C\n  Public p As Shapes.Nope\nEnd Class\n", 0xD00A},
        {"a record made with New in a declaration", u"Sub S\n  Dim p As New Shapes.Point\nEnd Sub\n", 0xD05B},
        {"a record made with New", u"Sub S\n  Dim p\n  Set p = New Shapes.Point\nEnd Sub\n", 0xD05B},
        {"a type as a base class", u"Class C As Shapes.Point\nEnd Class\n", 0xD09A},
        {"a class that is not there", u"Dim c As Shapes.Nope\nSub S\n  Set c = New Shapes.Nope\nEnd Sub\n", 0xD00A},
    };
    for (const Case& c : cases) {
        Module* made = nullptr;
        diagnostics.clear();
        std::u16string text = std::u16string(u"Use \"Shapes\"\n") + c.text;
        EXPECT_EQ(compileText(u"Other", text.c_str(), &made), status::compileFailed) << c.what;
        ASSERT_FALSE(diagnostics.empty()) << c.what;
        EXPECT_EQ(diagnostics[0].number, c.diagnostic) << c.what << ": " << diagnosticsText();
    }
}

}  // namespace
}  // namespace vkscript::testing
