// Objects a property or function hands back: the reference its result cell held ends when the
// result reaches the caller, so an object only a temporary held goes when the run ends and one a
// variable took goes with the variable's last reference; its terminator runs once, also when the
// member access on it raises.
#include "engine/use_module_fixture.h"

namespace vkscript::testing {
namespace {

class ObjectTemporariesTest : public UseModuleTest {
protected:
    void SetUp() override {
        UseModuleTest::SetUp();
        answerWithLoadedModules();
    }

    static constexpr const char16_t* classesText =
        u"Class Inner\n"
        u"  Public n As Integer\n"
        u"  Sub New(v As Integer)\n"
        u"    n = v\n"
        u"  End Sub\n"
        u"  Function Twice() As Integer\n"
        u"    Twice = n * 2\n"
        u"  End Function\n"
        u"  Property Get Half() As Integer\n"
        u"    Half = n \\ 2\n"
        u"  End Property\n"
        u"  Sub Delete\n"
        u"    Print \"gone \" & n\n"
        u"  End Sub\n"
        u"End Class\n"
        u"Class Outer\n"
        u"  Public held As Variant\n"
        u"  Property Get Kept() As Variant\n"
        u"    Set Kept = New Inner(8)\n"
        u"  End Property\n"
        u"  Function Made() As Variant\n"
        u"    Set Made = New Inner(6)\n"
        u"  End Function\n"
        u"  Property Get Holder() As Variant\n"
        u"    Set Holder = held\n"
        u"  End Property\n"
        u"End Class\n";
};

struct TemporaryCase {
    const char16_t* body;
    std::vector<std::string> expected;
};

// Each member of a temporary object (variable, function and property members) of one a property
// or a function made: the terminator runs once, when the run ends; a result a variable took goes
// when that variable lets it go.
TEST_F(ObjectTemporariesTest, AnObjectHandedBackGoesOnceWithItsLastReference) {
    const TemporaryCase cases[] = {
        {u"  Print a.Kept.n\n  Print \"after\"\n", {" 8 ", "after", "gone 8"}},
        {u"  Print a.Made().n\n  Print \"after\"\n", {" 6 ", "after", "gone 6"}},
        {u"  Print a.Kept.Twice()\n  Print \"after\"\n", {" 16 ", "after", "gone 8"}},
        {u"  Print a.Kept.Half\n  Print \"after\"\n", {" 4 ", "after", "gone 8"}},
        {u"  Dim k As Integer\n  k = a.Kept.n + a.Made().n\n  Print k\n", {" 14 ", "gone 8", "gone 6"}},
        {u"  Set a.held = New Inner(4)\n  Print a.Holder.n\n  Set a.held = Nothing\n  Print \"after\"\n",
         {" 4 ", "gone 4", "after"}},
        {u"  Dim b As Variant\n  Set b = a.Made()\n  Set b = Nothing\n  Print \"after\"\n", {"gone 6", "after"}},
        {u"  Dim c As Variant\n  Set c = a.Kept\n  Print c.n\n  Set c = Nothing\n  Print \"after\"\n",
         {" 8 ", "gone 8", "after"}},
    };
    int index = 0;
    for (const TemporaryCase& c : cases) {
        std::u16string text = std::u16string(classesText) + u"Sub Main\n  Dim a As New Outer\n" + c.body + u"End Sub\n";
        std::u16string name = u"Temp" + std::u16string(1, char16_t(u'A' + index++));
        Module* module = compiled(name.c_str(), text.c_str());
        ASSERT_NE(module, nullptr) << index;
        EXPECT_EQ(call(module, u"Main"), status::ok) << index << ::testing::PrintToString(reportedErrors());
        EXPECT_EQ(lines(), c.expected) << index;
    }
}

// A member access on a temporary that raises leaves the object to go once, when the run ends.
TEST_F(ObjectTemporariesTest, ATemporaryIsReleasedWhenItsAccessRaises) {
    Module* module = compiled(u"Raising", (std::u16string(classesText) + u"Sub Main\n"
                                                                         u"  Dim a As New Outer\n"
                                                                         u"  On Error GoTo Failed\n"
                                                                         u"  Print a.Kept.Missing\n"
                                                                         u"  Exit Sub\n"
                                                                         u"Failed:\n"
                                                                         u"  Print \"error \" & Err\n"
                                                                         u"  Exit Sub\n"
                                                                         u"End Sub\n")
                                              .c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(call(module, u"Main"), status::ok) << ::testing::PrintToString(reportedErrors());
    EXPECT_EQ(lines(), (std::vector<std::string>{"error 182", "gone 8"}));
}

}  // namespace
}  // namespace vkscript::testing
