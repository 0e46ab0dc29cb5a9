// User types of a used module and the members of its classes typed as records, Lists and fixed
// arrays: declared, passed, read and written from the user as in the defining module, inside
// classes derived there too; refused by name (151, 152) when the definition goes or is laid out
// anew, and released once, by the level that owns them.
#include "engine/linker.h"

#include "engine/use_module_fixture.h"
#include "module/module_records.h"

namespace vkscript::testing {
namespace {

class ImportedMembersTest : public UseModuleTest {
protected:
    void SetUp() override {
        UseModuleTest::SetUp();
        answerWithLoadedModules();
    }

    // The defining module: a type, a class whose members are a record of it, a fixed array and
    // a List, and procedures taking the record and an element by reference.
    static std::u16string shapes(const char16_t* pointMembers = u"  x As Integer\n  y As Integer\n  tag As String\n") {
        return std::u16string(u"Public Type Point\n") + pointMembers +
               u"End Type\n"
               u"Public Type Segment\n"
               u"  a As Point\n"
               u"  b As Point\n"
               u"End Type\n"
               u"Public Class Path\n"
               u"  Public start As Point\n"
               u"  Public marks(1 To 3) As Integer\n"
               u"  Public names List As String\n"
               u"  Public ends(1 To 2) As Point\n"
               u"  Sub New\n"
               u"    start.x = 4\n"
               u"    start.tag = \"s\"\n"
               u"    marks(2) = 7\n"
               u"    names(\"a\") = \"alpha\"\n"
               u"    ends(2).y = 8\n"
               u"  End Sub\n"
               u"End Class\n"
               u"Public Sub Bump(q As Point)\n"
               u"  q.x = q.x + 1\n"
               u"  q.tag = q.tag & \"+\"\n"
               u"End Sub\n"
               u"Public Sub BumpN(n As Integer)\n"
               u"  n = n + 1\n"
               u"End Sub\n";
    }

    const char16_t* userText =
        u"Use \"Shapes\"\n"
        u"Class Longer As Path\n"
        u"  Function Show() As String\n"
        u"    Show = start.x & \" \" & start.tag & \" \" & marks(2) & \" \" & names(\"a\") & \" \" & ends(2).y\n"
        u"  End Function\n"
        u"  Sub Change\n"
        u"    start.y = 11\n"
        u"    marks(1) = 3\n"
        u"    names(\"z\") = \"zed\"\n"
        u"    ends(1).tag = \"e\"\n"
        u"    Dim q As Point\n"
        u"    q = start\n"
        u"    Print \"q\"; q.x; q.y; \" \"; q.tag\n"
        u"    Bump start\n"
        u"    BumpN marks(1)\n"
        u"    Dim t As String\n"
        u"    ForAll m In marks\n"
        u"      t = t & m & \",\"\n"
        u"    End ForAll\n"
        u"    ForAll n In names\n"
        u"      t = t & n & \",\"\n"
        u"    End ForAll\n"
        u"    Print t; LBound(marks); UBound(marks); ends(1).tag\n"
        u"  End Sub\n"
        u"End Class\n"
        u"Dim kept As Segment\n"
        u"Sub Own\n"
        u"  Dim r As Point\n"
        u"  r.x = 1\n"
        u"  r.tag = \"r\"\n"
        u"  Bump r\n"
        u"  kept.b = r\n"
        u"  Dim s As Segment\n"
        u"  s = kept\n"
        u"  Print r.x; \" \"; r.tag; s.b.x; \" \"; s.b.tag\n"
        u"End Sub\n"
        u"Sub Derived\n"
        u"  Dim d As New Longer\n"
        u"  Print d.Show()\n"
        u"  d.Change\n"
        u"  Print d.start.x; d.start.y; d.marks(1); \" \"; d.start.tag\n"
        u"End Sub\n"
        u"Sub Through\n"
        u"  Dim p As New Path\n"
        u"  Print p.start.x; p.marks(2); \" \"; p.names(\"a\"); p.ends(2).y\n"
        u"  Dim t As String\n"
        u"  ForAll e In p.marks\n"
        u"    t = t & e & \",\"\n"
        u"  End ForAll\n"
        u"  Print t\n"
        u"  Dim r As Point\n"
        u"  r = p.start\n"
        u"  Print r.x; \" \"; r.tag\n"
        u"End Sub\n";
};

// The user declares records of the used module's types (nested ones too), hands them to that
// module's procedures by reference and copies them whole; a class derived from the used
// module's class reads and writes its record, fixed-array and List members, walks them and
// passes them by reference; an object of the used module's class shows the same from outside.
TEST_F(ImportedMembersTest, RecordsListsAndArraysOfAUsedModuleWorkAsInIt) {
    ASSERT_NE(compiled(u"Shapes", shapes().c_str()), nullptr);
    Module* user = compiled(u"User", userText);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(call(user, u"Own"), status::ok) << ::testing::PrintToString(reportedErrors());
    EXPECT_EQ(lines(), (std::vector<std::string>{" 2  r+ 2  r+"}));
    EXPECT_EQ(call(user, u"Derived"), status::ok) << ::testing::PrintToString(reportedErrors());
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"4 s 7 alpha 8", "q 4  11  s", "4,7,0,alpha,zed, 1  3 e", " 5  11  4  s+"}));
    EXPECT_EQ(call(user, u"Through"), status::ok) << ::testing::PrintToString(reportedErrors());
    EXPECT_EQ(lines(), (std::vector<std::string>{" 4  7  alpha 8 ", "0,7,0,", " 4  s"}));
    // The user's own records of the type are its own: they go with it, the used module stays.
    EXPECT_EQ(ops().deleteModule(engine, user), status::ok);
    EXPECT_NE(ops().findModuleByName(engine, u"Shapes", charset::engine), nullptr);
}

// The used module compiled again: the same layout binds anew; a type or class laid out anew
// (a member moved or of another type of the same size, a fixed array's bounds) is 152 where
// the user's code reaches it, never data read with the wrong layout; a type gone is 151. The
// user's own records of the type are laid out by its copy and need no definition.
TEST_F(ImportedMembersTest, ATypeLaidOutAnewIsRefusedByName) {
    ASSERT_NE(compiled(u"Shapes", shapes().c_str()), nullptr);
    Module* user = compiled(u"User", userText);
    ASSERT_NE(user, nullptr);
    struct Case {
        const char* what;
        std::u16string shapes;
        const char16_t* procedure;
        uint16_t error;  // 0: runs
    };
    std::u16string otherBounds = shapes();
    otherBounds.replace(otherBounds.find(u"marks(1 To 3)"), 13, u"marks(0 To 2)");
    std::u16string renamed = shapes();
    for (size_t at = renamed.find(u"Point"); at != std::u16string::npos; at = renamed.find(u"Point", at))
        renamed.replace(at, 5, u"Spot");
    const Case cases[] = {
        {"members moved", shapes(u"  y As Integer\n  x As Integer\n  tag As String\n"), u"Own", 152},
        {"another type of the same size", shapes(u"  x As Integer\n  y As Integer\n  tag As String * 2\n"), u"Own",
         152},
        {"a record member laid out anew", shapes(u"  x As Integer\n  y As Integer\n  tag As String * 2\n"), u"Derived",
         152},
        {"array bounds", otherBounds, u"Derived", 152},
        {"type gone (the procedure's parameter names it)", renamed, u"Own", 151},
        {"the same again", shapes(), u"Derived", 0},
    };
    for (const Case& c : cases) {
        replaceModule(u"Shapes", c.shapes.c_str());
        uint16_t run = call(user, c.procedure);
        if (c.error) {
            EXPECT_NE(run, status::ok) << c.what;
            ASSERT_FALSE(reportedErrors().empty()) << c.what;
            EXPECT_EQ(reportedErrors()[0], c.error) << c.what;
        } else {
            EXPECT_EQ(run, status::ok) << c.what << ::testing::PrintToString(reportedErrors());
            EXPECT_EQ(lines().size(), 4u) << c.what;
        }
    }
}

// Objects of a class derived here whose imported base holds a record, an array and a List:
// each level releases its own members once, also when the used module goes first (the base
// level is not reached then) and when the user goes while its objects live.
TEST_F(ImportedMembersTest, MembersOfAnImportedBaseAreReleasedByTheirLevel) {
    ASSERT_NE(compiled(u"Shapes", shapes().c_str()), nullptr);
    Module* user = compiled(u"User", std::u16string(userText)
                                         .append(u"Dim held As Variant\n"
                                                 u"Sub Keep\n"
                                                 u"  Set held = New Longer\n"
                                                 u"  held.Change\n"
                                                 u"End Sub\n")
                                         .c_str());
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(call(user, u"Keep"), status::ok) << ::testing::PrintToString(reportedErrors());
    ASSERT_EQ(ops().deleteModule(engine, ops().findModuleByName(engine, u"Shapes", charset::engine)), status::ok);
    answer = nullptr;  // the used module cannot be had again
    EXPECT_NE(call(user, u"Own"), status::ok);
    ASSERT_FALSE(reportedErrors().empty());
    EXPECT_EQ(reportedErrors()[0], 150);
    EXPECT_EQ(ops().deleteModule(engine, user), status::ok);
}

}  // namespace
}  // namespace vkscript::testing
