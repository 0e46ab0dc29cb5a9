// User-defined types are private to their module unless written Public or declared under
// Option Public, as classes are: a using module names only the public ones, and a public
// variable or function result of a private type is refused where it is declared.
#include <string>

#include "engine/use_module_fixture.h"

namespace vkscript::testing {
namespace {

// Compiles small modules against one another to settle which user-defined types another module may
// name, and where a private type may not be exposed. Lib is compiled first, because the fixture
// answers the Use of a later module by looking up a loaded module of that name. Compiles meant to
// fail go through refused, whose joined diagnostics are compared whole, so line numbers, wording
// and order all count. In this text Hidden carries no keyword and Closed says Private; both have
// to be equally out of reach.
constexpr char16_t LibText[] =
    u"Type Hidden\n"
    u"  n As Long\n"
    u"End Type\n"
    u"Private Type Closed\n"
    u"  n As Long\n"
    u"End Type\n"
    u"Public Type Shown\n"
    u"  n As Long\n"
    u"End Type\n"
    u"Dim kept As Hidden\n"
    u"Public Sub Take(h As Hidden)\n"
    u"  kept = h\n"
    u"End Sub\n";

class TypeVisibilityTest : public UseModuleTest {
protected:
    void SetUp() override {
        UseModuleTest::SetUp();
        // The answer looks the name up each time it is asked, so modules a test compiles later are
        // found too.
        answerWithLoadedModules();
    }

    // The diagnostics of a compile that must fail.
    std::string refused(const char16_t* name, const char16_t* text) {
        Module* made = nullptr;
        // A test may call this several times; clearing keeps the messages of an earlier compile
        // out of the result.
        diagnostics.clear();
        EXPECT_NE(compileText(name, text, &made), status::ok) << textOf(name);
        EXPECT_EQ(made, nullptr);
        return diagnosticsText();
    }
};

TEST_F(TypeVisibilityTest, AUsingModuleNamesOnlyPublicTypes) {
    // This also shows that a public Sub may take a parameter of a private type: Take compiles.
    ASSERT_NE(compiled(u"Lib", LibText), nullptr);
    Module* user = compiled(u"User",
                            u"Use \"Lib\"\n"
                            u"Sub Main\n"
                            u"  Dim s As Shown\n"
                            u"  s.n = 4\n"
                            u"  Print s.n\n"
                            u"End Sub\n");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(call(user, u"Main"), status::ok);
    // Print gives a positive number a blank on each side, so 4 comes out as " 4 ".
    EXPECT_EQ(lines(), std::vector<std::string>{" 4 "});
    EXPECT_EQ(refused(u"Other", u"Use \"Lib\"\nSub Main\n  Dim h As Hidden\nEnd Sub\n"),
              "3: Not a declared type: Hidden\n");
    EXPECT_EQ(refused(u"Other", u"Use \"Lib\"\nSub Main\n  Dim c As Closed\nEnd Sub\n"),
              "3: Not a declared type: Closed\n");
}

TEST_F(TypeVisibilityTest, OptionPublicMakesTypesAndClassesPublic) {
    ASSERT_NE(compiled(u"Lib",
                       u"Option Public\n"
                       u"Type Opened\n"
                       u"  n As Long\n"
                       u"End Type\n"
                       u"Class Made\n"
                       u"  Public n As Long\n"
                       u"End Class\n"
                       u"Private Type Shut\n"
                       u"  n As Long\n"
                       u"End Type\n"
                       u"Dim o As Opened\n"
                       u"Dim m As Made\n"),
              nullptr)
        << "a public variable of each public type";
    Module* user = compiled(u"User",
                            u"Use \"Lib\"\n"
                            u"Sub Main\n"
                            u"  Dim x As Opened\n"
                            u"  x.n = 2\n"
                            u"  Set m = New Made\n"
                            u"  m.n = 3\n"
                            u"  Print x.n; m.n\n"
                            u"End Sub\n");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(call(user, u"Main"), status::ok);
    // The semicolon adds nothing between the numbers: " 2 " and " 3 " meet with two blanks.
    EXPECT_EQ(lines(), std::vector<std::string>{" 2  3 "});
    // An explicit Private wins over Option Public.
    EXPECT_EQ(refused(u"Other", u"Use \"Lib\"\nSub Main\n  Dim s As Shut\nEnd Sub\n"),
              "3: Not a declared type: Shut\n");
}

TEST_F(TypeVisibilityTest, APublicVariableOrResultOfAPrivateTypeIsRefused) {
    EXPECT_EQ(refused(u"Lib",
                      u"Type Hidden\n"
                      u"  n As Long\n"
                      u"End Type\n"
                      u"Public v As Hidden\n"
                      u"Private p As Hidden\n"
                      u"Public Function F() As Hidden\n"
                      u"End Function\n"
                      u"Private Function G() As Hidden\n"
                      u"End Function\n"),
              "6: A public variable cannot have a private type: F\n"
              "4: A public variable cannot have a private type: v\n");
}

}  // namespace
}  // namespace vkscript::testing
