// The byte code of members reached through an object: a member of a class known when compiling
// is called through its record (44 a function or sub, 45 a property read, 46 a property
// assignment); an untyped object, a member variable and a class-less value stay late-bound
// (79..85); an untyped value set into a class-typed variable is checked for its class (158).
#include "codegen_fixture.h"

namespace vkscript::testing {
namespace {

const char* const classes =
    "Class C\n"
    "  Public v As Integer\n"
    "  Function F() As Integer\n  End Function\n"
    "  Function G(a As Integer) As Integer\n  End Function\n"
    "  Sub S(a As Integer)\n  End Sub\n"
    "  Property Get P As Integer\n  End Property\n"
    "  Property Set P As Integer\n  End Property\n"
    "  Function Self() As C\n  End Function\n"
    "End Class\n"
    "Function AnyOne() As Variant\nEnd Function\n";

struct MemberBytesCase {
    const char* name;
    const char* body;     // the statements of Main after `Dim c As C, x As Integer, u`
    const char* pattern;  // Main's code
};

class MemberCallBytes : public CodegenTest, public ::testing::WithParamInterface<MemberBytesCase> {};

TEST_P(MemberCallBytes, AreTheExpectedSequence) {
    std::string source =
        std::string(classes) + "Sub Main\n  Dim c As C, x As Integer, u\n" + GetParam().body + "End Sub\n";
    ASSERT_EQ(compile(source), status::ok) << diagnosticsText();
    std::string code = hex(codeOf("Main"));
    EXPECT_TRUE(matches(code, GetParam().pattern)) << code << "\nexpected\n" << GetParam().pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Members, MemberCallBytes,
    ::testing::Values(
        // c (74), 44 and the function's record, 37 binding no arguments; the result converted (149).
        MemberBytesCase{"FunctionWithoutArguments", "  x = c.F()\n",
                        "1A 14 00 62 02 10 00 4A ?? ?? 2C ?? ?? 25 95 A5 1D"},
        // The arguments between the frame and 37.
        MemberBytesCase{"FunctionWithArguments", "  x = c.G(1)\n",
                        "1A 14 00 62 02 10 00 4A ?? ?? 2C ?? ?? 86 25 95 A5 1D"},
        MemberBytesCase{"SubAsAStatement", "  c.S 1\n", "1A 14 00 4A ?? ?? 2C ?? ?? 86 25 1D"},
        MemberBytesCase{"FunctionAsAStatementDropsItsResult", "  c.G 1\n", "1A 14 00 4A ?? ?? 2C ?? ?? 86 25 31 1D"},
        // 45 and the read half, entered by 35.
        MemberBytesCase{"PropertyRead", "  x = c.P\n", "1A 14 00 62 02 10 00 4A ?? ?? 2D ?? ?? 23 95 A5 1D"},
        // 46 and the write half, the value, 33 (no object may be assigned).
        MemberBytesCase{"PropertyAssignment", "  c.P = 2\n", "1A 14 00 4A ?? ?? 2E ?? ?? 8E 02 21 1D"},
        // Self's result is of class C, so S on it is bound too.
        MemberBytesCase{"ChainOfKnownClasses", "  c.Self.S 1\n", "1A 14 00 4A ?? ?? 2C ?? ?? 25 2C ?? ?? 86 25 1D"},
        // 83 and the name record, 37.
        // Inside With: the hidden variable holding the object (74), then the bound call.
        MemberBytesCase{"MemberOfAWithObjectOfAKnownClass", "  With c\n    .S 1\n  End With\n",
                        "1A 14 00 5E ?? ?? 4A ?? ?? A6 1A 15 00 4A ?? ?? 2C ?? ?? 86 25 5E ?? ?? 81 A6 1D"},
        MemberBytesCase{"UntypedObjectStaysLateBound", "  x = u.F()\n",
                        "1A 14 00 62 02 10 00 4A ?? ?? 53 ?? ?? 25 95 A5 1D"},
        // 80 and the name record.
        MemberBytesCase{"MemberVariableStaysLateBound", "  x = c.v\n",
                        "1A 14 00 62 02 10 00 4A ?? ?? 50 ?? ?? 95 A5 1D"},
        // The run time reports the count (185), as before.
        MemberBytesCase{"WrongArgumentCountStaysLateBound", "  x = c.G(1, 2)\n",
                        "1A 14 00 62 02 10 00 4A ?? ?? 53 ?? ?? 86 8E 02 25 95 A5 1D"},
        // After AnyOne's call: 158, the script-object type word 34 and the class record; then 166.
        MemberBytesCase{"UntypedValueIsCheckedForItsClass", "  Set c = AnyOne()\n",
                        "1A 14 00 5E ?? ?? 29 ?? ?? 25 9E 22 00 ?? ?? A6 1D"},
        MemberBytesCase{"TypedValueNeedsNoClassCheck", "  Dim d As C\n  Set c = d\n",
                        "1A 15 00 5E ?? ?? 4A ?? ?? A6 1D"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vkscript::testing
