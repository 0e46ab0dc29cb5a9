// The import entries a module gets for another module's class, its members, procedures and
// variables: the sizes the walkers of the data area read are the sizes the entries were given,
// so the module's image saves and loads again.
#include <set>

#include "engine/image_records.h"
#include "engine/image_test_support.h"
#include "engine/use_module_fixture.h"
#include "module/module_records.h"

namespace vkscript::testing {
namespace {

// Compiles a module with a class, a variable and a function, then a second one that uses them all,
// and checks the records this leaves in the second module's data area. One test steps through that
// area with two size functions that must agree at each record; the other sends the module through
// an in-memory image and runs the reloaded copy. Both compile Shapes before User and expect the
// same five printed lines from Main.
class ImportEntrySizesTest : public UseModuleTest {
protected:
    void SetUp() override {
        UseModuleTest::SetUp();
        answerWithLoadedModules();
    }
};

// The Set half of Label stores the length of the text in radius, and Delete prints radius, so a
// write to Label shows up later in the "gone" line.
constexpr const char16_t* shapesText =
    u"Public Class Circle\n"
    u"  Public radius As Double\n"
    u"  Public sides As Integer\n"
    u"  Sub New(r As Double)\n"
    u"    radius = r\n"
    u"  End Sub\n"
    u"  Function Area() As Double\n"
    u"    Area = 3 * radius * radius\n"
    u"  End Function\n"
    u"  Sub Delete\n"
    u"    Print \"gone \" & radius\n"
    u"  End Sub\n"
    u"  Public Property Get Label As String\n"
    u"    Label = \"r\" & radius\n"
    u"  End Property\n"
    u"  Public Property Set Label As String\n"
    u"    radius = Len(Label)\n"
    u"  End Property\n"
    u"End Class\n"
    u"Public made As Integer\n"
    u"Function Scaled(x As Double, y As Integer) As Double\n"
    u"  Scaled = x * y\n"
    u"End Function\n";

// Uses made, the members radius and sides, procedures, both halves of Label and the class itself,
// because the first test compares the set of import kinds exactly: a form of use added or dropped
// here can change that set.
constexpr const char16_t* userText =
    u"Use \"Shapes\"\n"
    u"Class Ring As Shapes.Circle\n"
    u"  Sub New(r As Double), Circle(r)\n"
    u"    sides = 1\n"
    u"  End Sub\n"
    u"  Function Inner() As Double\n"
    u"    Inner = radius / 2 + sides\n"
    u"  End Function\n"
    u"  Function Tag() As String\n"
    u"    Label = \"abc\"\n"
    u"    Tag = Label\n"
    u"  End Function\n"
    u"End Class\n"
    u"Sub Main\n"
    u"  Dim c As New Shapes.Circle(2)\n"
    u"  c.sides = 5\n"
    u"  made = made + 1\n"
    u"  Print c.Area(); c.radius; c.sides; Scaled(c.radius, 4); made\n"
    u"  Dim r As New Ring(6)\n"
    u"  Print r.Inner()\n"
    u"  Print r.Tag()\n"
    u"End Sub\n";

TEST_F(ImportEntrySizesTest, TheDataAreaOfAModuleImportingAClassWalksToItsEnd) {
    ASSERT_NE(compiled(u"Shapes", shapesText), nullptr);
    Module* user = compiled(u"User", userText);
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(call(user, u"Main"), status::ok) << ::testing::PrintToString(reportedErrors());
    // Area gives 3 * 2 * 2 = 12 and Scaled 2 * 4 = 8. Inner gives 6 / 2 + 1 = 4; then Label =
    // "abc" sets the ring's radius to 3, hence "r3" and "gone 3".
    EXPECT_EQ(lines(), (std::vector<std::string>{" 12  2  5  8  1 ", " 4 ", "r3", "gone 2", "gone 3"}));

    // Both walkers step from record to record and end at the used size.
    std::set<uint16_t> importKinds;
    uint32_t at = DataAreaStart;
    while (at < user->dataSize) {
        uint16_t size = recordSize(user, uint16_t(at));
        uint16_t kind = recordKind(user, uint16_t(at));
        // Must stop the test, since a size of 0 would leave the offset in place and the loop would
        // never end.
        ASSERT_NE(size, 0) << "kind " << kind << " at " << at;
        EXPECT_EQ(imageRecordSize(user->dataArea + at, user->dataSize - at, false), size) << "kind " << kind;
        if (kind >= RecordFirstImport && kind <= RecordLastImport) importKinds.insert(kind);
        at += size;
    }
    // The loop also ends when the last record reaches past the used size; only equality shows that
    // the sizes add up.
    EXPECT_EQ(at, user->dataSize);
    // A variable by its head (28), a member variable (29), procedures (33), a property with both
    // halves (35), the class (38).
    EXPECT_EQ(importKinds, (std::set<uint16_t>{28, 29, 33, 35, 38}));
}

TEST_F(ImportEntrySizesTest, AnImageOfAModuleImportingAClassLoadsAndRuns) {
    ASSERT_NE(compiled(u"Shapes", shapesText), nullptr);
    Module* user = compiled(u"User", userText);
    ASSERT_NE(user, nullptr);
    MemoryImage image;
    ASSERT_EQ(ops().saveModuleImageToStream(engine, user, &MemoryImage::write, &image), status::ok);
    // The saved module goes before the load, so Main below runs from the image alone. Shapes stays
    // loaded, and since Main has not run yet, made still prints 1.
    ASSERT_EQ(ops().deleteModule(engine, user), status::ok);

    // A fresh stream over a copy of the bytes, with its position at 0 and no limit on reads.
    MemoryImage reading{image.bytes};
    Module* loaded = nullptr;
    ASSERT_EQ(ops().loadModuleImage(engine, &MemoryImage::read, &reading, 0, 0, nullptr, charset::engine, &loaded),
              status::ok);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(call(loaded, u"Main"), status::ok) << ::testing::PrintToString(reportedErrors());
    EXPECT_EQ(lines(), (std::vector<std::string>{" 12  2  5  8  1 ", " 4 ", "r3", "gone 2", "gone 3"}));
}

}  // namespace
}  // namespace vkscript::testing
