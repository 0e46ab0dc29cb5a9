// Whole arrays given to array parameters of a used module's procedures: fixed ones (a local, a
// module-level one, a record's member, an array of the used module's records) and a dynamic one
// reach the callee's code by reference as they do within one module, and the binding refuses
// another element type (13) and a resize of a fixed array (170) there too.
#include <string>
#include <vector>

#include "engine/use_module_fixture.h"

namespace vkscript::testing {
namespace {

constexpr char16_t LibText[] =
    u"Public Type Pair\n"
    u"  n As Long\n"
    u"  a(1 To 2) As Long\n"
    u"End Type\n"
    u"Public Sub Scale(x() As Long)\n"
    u"  Dim i As Long\n"
    u"  For i = LBound(x) To UBound(x)\n"
    u"    x(i) = x(i) * 10\n"
    u"  Next\n"
    u"  Print \"scaled\"; LBound(x); UBound(x)\n"
    u"End Sub\n"
    u"Public Sub Count(x() As Pair)\n"
    u"  x(2).n = x(2).n + 1\n"
    u"End Sub\n"
    u"Public Sub Words(x() As String)\n"
    u"End Sub\n"
    u"Public Sub Resize(x() As Long)\n"
    u"  ReDim x(5)\n"
    u"End Sub\n";

constexpr char16_t UserText[] =
    u"Use \"Lib\"\n"
    u"Dim Kept(0 To 1) As Long\n"
    u"Sub Forms\n"
    u"  Dim a(1 To 3) As Long\n"
    u"  a(1) = 1: a(3) = 3\n"
    u"  Scale a\n"
    u"  Kept(1) = 2\n"
    u"  Scale Kept\n"
    u"  Dim r As Pair\n"
    u"  r.a(2) = 4\n"
    u"  Scale r.a\n"
    u"  Dim ps(1 To 2) As Pair\n"
    u"  Count ps\n"
    u"  Dim d() As Long\n"
    u"  ReDim d(1)\n"
    u"  d(1) = 5\n"
    u"  Scale d\n"
    u"  Print a(1); a(3); Kept(1); r.a(2); ps(2).n; d(1)\n"
    u"End Sub\n"
    u"Sub OtherElements\n"
    u"  Dim a(1 To 3) As Long\n"
    u"  Words a\n"
    u"End Sub\n"
    u"Sub Resized\n"
    u"  Dim a(1 To 3) As Long\n"
    u"  Resize a\n"
    u"End Sub\n";

class ImportedArrayArgumentsTest : public UseModuleTest {
protected:
    void SetUp() override {
        UseModuleTest::SetUp();
        answerWithLoadedModules();
    }
};

TEST_F(ImportedArrayArgumentsTest, FixedArraysReachTheUsedModulesProcedures) {
    ASSERT_NE(compiled(u"Lib", LibText), nullptr);
    Module* user = compiled(u"User", UserText);
    ASSERT_NE(user, nullptr);
    const std::vector<std::string> printed = {"scaled 1  3 ", "scaled 0  1 ", "scaled 1  2 ", "scaled 0  1 ",
                                              " 10  30  20  40  1  50 "};
    for (int run = 0; run < 2; ++run) {  // the second with the imports bound
        EXPECT_EQ(call(user, u"Forms"), status::ok) << run;
        EXPECT_EQ(lines(), printed) << run;
    }
    EXPECT_EQ(firstError(user, u"OtherElements"), 13);
    EXPECT_EQ(firstError(user, u"Resized"), 170);
}

}  // namespace
}  // namespace vkscript::testing
