// Prototype mode (compile option 0x100): procedures, property halves, types and classes declared
// ahead of their definitions, completed by a later definition that must agree with the
// declaration; a procedure or half still only declared gives 35 when it is called, also from
// another module, which binds to the definition once the module of that name defines it. A type
// or class only declared may type what needs no layout: object references of a class anywhere,
// parameters of a type.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/image_test_support.h"
#include "engine/use_module_fixture.h"

namespace vkscript::testing {
namespace {

// Passed as the last argument of compileText. The user modules below go through compiled() without
// naming this option: the module that holds the declarations needs the mode, while a module that
// merely uses them is compiled without asking for it.
constexpr uint32_t PrototypeMode = compile_option::gateA;

// Turns a compile into one comparable string and a run into one check. The helpers share the
// fixture's engine and records, so a test may mix them with direct calls.
class PrototypeModeTest : public UseModuleTest {
protected:
    // The base class sets up first, then the host is made to answer with modules already loaded. A
    // line such as Use "Shapes" in a later script is met that way: the test compiles a module of
    // that name and leaves it loaded.
    void SetUp() override {
        UseModuleTest::SetUp();
        answerWithLoadedModules();
    }

    // The compile's diagnostics as "number@line" lines.
    std::string diagnosticsOf(const char16_t* text, uint32_t options) {
        Module* made = nullptr;
        // The vector belongs to the fixture and outlives one compile. A test may call this several
        // times, or after other compiles, so it is emptied first and the string holds what this
        // script alone gave rise to.
        diagnostics.clear();
        ApiStatus s = compileText(u"Proto", text, &made, options);
        // The ok line stands for the status, not for an empty diagnostics list. An expected "ok\n"
        // therefore demands both success and silence: a compile that succeeds with a diagnostic
        // gives the ok line plus another, and one that fails without any gives an empty string, so
        // neither is taken for a plain success.
        std::string out = s == status::ok ? "ok\n" : "";
        char line[32];
        for (const SeenDiagnostic& d : diagnostics) {
            std::snprintf(line, sizeof line, "%04X@%u\n", d.number, d.line);
            out += line;
        }
        // A failed compile may leave the pointer null, so the delete depends on it. Deleting at
        // once keeps the module named Proto from staying loaded between calls; the modules a test
        // compiled itself, such as Shapes, are left alone and serve the next script.
        if (made) EXPECT_EQ(ops().deleteModule(engine, made), status::ok);
        return out;
    }

    // The procedure stops with `error`, the one error the host was told of.
    void expectRunError(Module* module, const char16_t* procedure, uint16_t error) {
        // The status is merely required to be a failure; which error it was comes from the report
        // to the host. The whole vector is compared, so a second report fails the check as well.
        // Tests call this several times in a row and expect one entry each time, which relies on
        // reports not piling up from run to run. Printed lines are not looked at here.
        EXPECT_NE(call(module, procedure), status::ok) << textOf(procedure);
        EXPECT_EQ(reportedErrors(), std::vector<uint16_t>{error}) << textOf(procedure);
    }

    // The procedure runs and prints these lines.
    void expectOutput(Module* module, const char16_t* procedure, const std::vector<std::string>& printed) {
        EXPECT_EQ(call(module, procedure), status::ok)
            << textOf(procedure) << ": " << ::testing::PrintToString(reportedErrors());
        EXPECT_EQ(lines(), printed) << textOf(procedure);
    }
};

// One script with the text diagnosticsOf must return for it. Scripts are compiled, not run, so a
// case may declare things it leaves undefined.
struct ForwardCase {
    const char* name;
    const char16_t* text;
    uint32_t options;
    const char* expected;
};

// Gets the test base from the fixture and the parameter from WithParamInterface, which together
// make it usable with TEST_P. GoogleTest builds a new fixture object for each case, so a
// diagnostic recorded for one script does not reach the next, although each is compiled under the
// name Proto.
class ForwardDeclarations : public PrototypeModeTest, public ::testing::WithParamInterface<ForwardCase> {};

TEST_P(ForwardDeclarations, AreCheckedAgainstTheirDefinitions) {
    EXPECT_EQ(diagnosticsOf(GetParam().text, GetParam().options), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForwardDeclarations,
    ::testing::Values(
        ForwardCase{"NotInPrototypeMode", u"Declare Sub X(a)\nSub X(a)\nEnd Sub\n", 0, "D0DC@1\n"},
        ForwardCase{"CompletedByItsDefinition",
                    u"Declare Function F(a As Integer, b As String) As Long\n"
                    u"Function F(x As Integer, y As String) As Long\nEnd Function\n",
                    PrototypeMode, "ok\n"},
        ForwardCase{"LeftOnlyDeclared", u"Public Declare Sub X(a)\n", PrototypeMode, "ok\n"},
        ForwardCase{"DeclaredTwice", u"Declare Sub X(a)\nDeclare Sub X(a)\n", PrototypeMode, "D0B1@2\n"},
        ForwardCase{"DeclaredAfterItsDefinition", u"Sub X\nEnd Sub\nDeclare Sub X\n", PrototypeMode, "D0B1@3\n"},
        ForwardCase{"DefinedTwice", u"Declare Sub X\nSub X\nEnd Sub\nSub X\nEnd Sub\n", PrototypeMode, "D0B1@4\n"},
        ForwardCase{"SubDefinedAsAFunction", u"Declare Sub X(a)\nFunction X(a)\nEnd Function\n", PrototypeMode,
                    "D070@2\n"},
        ForwardCase{"OtherModifiers", u"Private Declare Sub X(a)\nPublic Sub X(a)\nEnd Sub\n", PrototypeMode,
                    "D049@2\n"},
        ForwardCase{"StaticOnlyInTheDefinition", u"Declare Sub X\nStatic Sub X\nEnd Sub\n", PrototypeMode, "D049@2\n"},
        ForwardCase{"OtherParameterCount", u"Declare Sub X(a, b)\nSub X(a)\nEnd Sub\n", PrototypeMode, "D04A@2\n"},
        ForwardCase{"OtherParameterType", u"Declare Sub X(a As Integer)\nSub X(a As Long)\nEnd Sub\n", PrototypeMode,
                    "D04B@2\n"},
        ForwardCase{"ByValueOnlyInTheDefinition", u"Declare Sub X(a As Integer)\nSub X(ByVal a As Integer)\nEnd Sub\n",
                    PrototypeMode, "D04B@2\n"},
        ForwardCase{"OtherResultType", u"Declare Function F(a) As Integer\nFunction F(a) As Long\nEnd Function\n",
                    PrototypeMode, "D04C@2\n"},
        ForwardCase{"InsideAProcedure", u"Sub Main\n  Declare Sub X\nEnd Sub\n", PrototypeMode, "D08A@2\n"},
        // Property halves.
        ForwardCase{"PropertyNotInPrototypeMode", u"Declare Property Get P As Integer\n", 0, "D0DC@1\n"},
        ForwardCase{"PropertyCompleted",
                    u"Declare Property Get P As Long\nDeclare Property Set P As Long\n"
                    u"Property Get P As Long\nEnd Property\nProperty Set P As Long\nEnd Property\n",
                    PrototypeMode, "ok\n"},
        ForwardCase{"PropertyHalfDeclaredTwice", u"Declare Property Get P As Long\nDeclare Property Get P As Long\n",
                    PrototypeMode, "D0B1@2\n"},
        ForwardCase{"PropertyHalfDeclaredAfterItsDefinition",
                    u"Property Set P As Long\nEnd Property\nDeclare Property Set P As Long\n", PrototypeMode,
                    "D0B1@3\n"},
        ForwardCase{"PropertyHalfDefinedTwice",
                    u"Declare Property Get P\nProperty Get P\nEnd Property\nProperty Get P\nEnd Property\n",
                    PrototypeMode, "D006@4\n"},
        ForwardCase{"PropertyDefinedAsASub", u"Declare Property Get P As Long\nSub P\nEnd Sub\n", PrototypeMode,
                    "D070@2\n"},
        ForwardCase{"SubDefinedAsAProperty", u"Declare Sub P\nProperty Get P\nEnd Property\n", PrototypeMode,
                    "D070@2\n"},
        ForwardCase{"PropertyOtherModifiers", u"Public Declare Property Get P\nPrivate Property Get P\nEnd Property\n",
                    PrototypeMode, "D049@2\n"},
        ForwardCase{"PropertyStaticOnlyInTheDefinition",
                    u"Declare Property Set P\nStatic Property Set P\nEnd Property\n", PrototypeMode, "D049@2\n"},
        ForwardCase{"PropertyWithParameters", u"Declare Property Get P(i As Integer) As Long\n", PrototypeMode,
                    "D026@1\n"},
        ForwardCase{"ReadHalfOfAnotherType",
                    u"Declare Property Get P As Integer\nProperty Get P As Long\nEnd Property\n", PrototypeMode,
                    "D04C@2\n"},
        ForwardCase{"WriteHalfOfAnotherType",
                    u"Declare Property Set P As Integer\nProperty Set P As String\nEnd Property\n", PrototypeMode,
                    "D04B@2\n"},
        ForwardCase{"WriteHalfOfAnotherClass",
                    u"Class A\nEnd Class\nClass B\nEnd Class\n"
                    u"Declare Property Set P As A\nProperty Set P As B\nEnd Property\n",
                    PrototypeMode, "D04B@6\n"},
        ForwardCase{"HalvesDeclaredOfTwoTypes", u"Declare Property Get P As Integer\nDeclare Property Set P As Long\n",
                    PrototypeMode, "D013@2\n"},
        // Types and classes.
        ForwardCase{"TypeNotInPrototypeMode", u"Declare Type T\nType T\n  a As Integer\nEnd Type\n", 0, "D0DC@1\n"},
        ForwardCase{"ClassNotInPrototypeMode", u"Declare Class C\nClass C\nEnd Class\n", 0, "D0DC@1\n"},
        ForwardCase{"TypeAndClassCompleted",
                    u"Declare Type T\nPrivate Declare Class C\nType T\n  a As Integer\nEnd Type\n"
                    u"Private Class C\nEnd Class\n",
                    PrototypeMode, "ok\n"},
        ForwardCase{"TypeDeclaredTwice", u"Declare Type T\nDeclare Type T\n", PrototypeMode, "D0B1@2\n"},
        ForwardCase{"ClassDeclaredAfterItsDefinition", u"Class C\nEnd Class\nDeclare Class C\n", PrototypeMode,
                    "D0B1@3\n"},
        ForwardCase{"TypeDeclaredAfterItsDefinition", u"Type T\n  a As Integer\nEnd Type\nDeclare Type T\n",
                    PrototypeMode, "D0B1@4\n"},
        ForwardCase{"TypeDefinedAsAClass", u"Declare Type T\nClass T: End Class\n", PrototypeMode, "D070@2\n"},
        ForwardCase{"TypeDeclaredAsAClassAfterItsDefinition", u"Type T\n  a As Integer\nEnd Type\nDeclare Class T\n",
                    PrototypeMode, "D070@4\n"},
        ForwardCase{"ClassDefinedAsAType", u"Declare Class C\nType C: a As Integer: End Type\n", PrototypeMode,
                    "D070@2\n"},
        ForwardCase{"ClassOtherModifiers", u"Public Declare Class C\nClass C: End Class\n", PrototypeMode, "D049@2\n"},
        // Where a type only declared counts as missing: its layout is needed.
        ForwardCase{"VariableOfATypeNeverDefined", u"Declare Type T\nDim v As T\n", PrototypeMode, "D00A@2\n"},
        ForwardCase{"MemberOfATypeDefinedLater",
                    u"Declare Type Inner\nType Outer\n  i As Inner\nEnd Type\nType Inner\n  a As Integer\nEnd Type\n",
                    PrototypeMode, "D00A@3\n"},
        ForwardCase{"ResultOfATypeNeverDefined", u"Declare Type T\nDeclare Function F() As T\n", PrototypeMode,
                    "D00A@2\n"},
        ForwardCase{"NewOfAClassNeverDefined", u"Declare Class C\nSub Main\n  Dim c As C\n  Set c = New C\nEnd Sub\n",
                    PrototypeMode, "D00A@4\n"},
        ForwardCase{"AsNewOfAClassNeverDefined", u"Declare Class C\nSub Main\n  Dim c As New C\nEnd Sub\n",
                    PrototypeMode, "D00A@3\n"},
        ForwardCase{"BaseClassNeverDefined", u"Declare Class C\nClass D As C\nEnd Class\n", PrototypeMode, "D00A@2\n"},
        // Members declared in a class body, completed by their definitions in the class.
        ForwardCase{"MemberNotInPrototypeMode", u"Class C\n  Declare Sub M(a)\nEnd Class\n", 0, "D0DC@2\n"},
        ForwardCase{"MemberPropertyNotInPrototypeMode", u"Class C\n  Declare Property Get P As Long\nEnd Class\n", 0,
                    "D0DC@2\n"},
        ForwardCase{"MembersCompletedByTheirDefinitions",
                    u"Class C\n"
                    u"  Declare Function F(a As Integer, b As String) As Long\n"
                    u"  Private Declare Sub S\n"
                    u"  Declare Property Get P As Long\n"
                    u"  Declare Property Set P As Long\n"
                    u"  Function F(x As Integer, y As String) As Long\n  End Function\n"
                    u"  Private Sub S\n  End Sub\n"
                    u"  Property Get P As Long\n  End Property\n"
                    u"  Property Set P As Long\n  End Property\n"
                    u"End Class\n",
                    PrototypeMode, "ok\n"},
        ForwardCase{"MembersLeftOnlyDeclared",
                    u"Public Class C\n  Declare Sub M(a)\n  Declare Property Get P As Long\nEnd Class\n", PrototypeMode,
                    "ok\n"},
        ForwardCase{"MemberDeclaredTwice", u"Class C\n  Declare Sub M\n  Declare Sub M\nEnd Class\n", PrototypeMode,
                    "D0B1@3\n"},
        ForwardCase{"MemberDeclaredAfterItsDefinition", u"Class C\n  Sub M\n  End Sub\n  Declare Sub M\nEnd Class\n",
                    PrototypeMode, "D0B1@4\n"},
        ForwardCase{"MemberDefinedTwice",
                    u"Class C\n  Declare Sub M\n  Sub M\n  End Sub\n  Sub M\n  End Sub\nEnd Class\n", PrototypeMode,
                    "D0B1@5\n"},
        ForwardCase{"MemberNamedLikeAVariable", u"Class C\n  Public M As Long\n  Declare Sub M\nEnd Class\n",
                    PrototypeMode, "D0B1@3\n"},
        ForwardCase{"MemberSubDefinedAsAFunction",
                    u"Class C\n  Declare Sub M(a)\n  Function M(a)\n  End Function\nEnd Class\n", PrototypeMode,
                    "D070@3\n"},
        ForwardCase{"MemberSubDefinedAsAProperty",
                    u"Class C\n  Declare Sub P\n  Property Get P\n  End Property\nEnd Class\n", PrototypeMode,
                    "D070@3\n"},
        ForwardCase{"MemberPropertyDefinedAsASub",
                    u"Class C\n  Declare Property Get P As Long\n  Sub P\n  End Sub\nEnd Class\n", PrototypeMode,
                    "D070@3\n"},
        ForwardCase{"MemberOtherModifiers", u"Class C\n  Declare Sub M\n  Private Sub M\n  End Sub\nEnd Class\n",
                    PrototypeMode, "D049@3\n"},
        ForwardCase{"MemberPropertyOtherModifiers",
                    u"Class C\n  Private Declare Property Get P\n  Property Get P\n  End Property\nEnd Class\n",
                    PrototypeMode, "D049@3\n"},
        ForwardCase{"MemberOtherParameterCount", u"Class C\n  Declare Sub M(a, b)\n  Sub M(a)\n  End Sub\nEnd Class\n",
                    PrototypeMode, "D04A@3\n"},
        ForwardCase{"MemberOtherParameterType",
                    u"Class C\n  Declare Sub M(a As Integer)\n  Sub M(a As Long)\n  End Sub\nEnd Class\n",
                    PrototypeMode, "D04B@3\n"},
        ForwardCase{"MemberOtherResultType",
                    u"Class C\n  Declare Function F() As Integer\n  Function F() As Long\n  End Function\nEnd Class\n",
                    PrototypeMode, "D04C@3\n"},
        ForwardCase{
            "MemberReadHalfOfAnotherType",
            u"Class C\n  Declare Property Get P As Integer\n  Property Get P As Long\n  End Property\nEnd Class\n",
            PrototypeMode, "D04C@3\n"},
        ForwardCase{"MemberHalvesDeclaredOfTwoTypes",
                    u"Class C\n  Declare Property Get P As Integer\n  Declare Property Set P As Long\nEnd Class\n",
                    PrototypeMode, "D013@3\n"},
        ForwardCase{"MemberPropertyHalfDeclaredTwice",
                    u"Class C\n  Declare Property Set P As Long\n  Declare Property Set P As Long\nEnd Class\n",
                    PrototypeMode, "D0B1@3\n"},
        ForwardCase{"LibraryProcedureInAClass", u"Class C\n  Declare Sub M Lib \"kernel\"\nEnd Class\n", PrototypeMode,
                    "D08A@2\n"},
        // Types and classes are declared at the module level only (a syntax error in a class body).
        ForwardCase{"ClassDeclaredInAClass", u"Class C\n  Declare Class D\nEnd Class\n", PrototypeMode, "D001@2\n"},
        ForwardCase{"ConstructorDeclaredAsAFunction", u"Class C\n  Declare Function New() As Long\nEnd Class\n",
                    PrototypeMode, "D03D@2\n"},
        ForwardCase{"ConstructorDeclaredAsAProperty", u"Class C\n  Declare Property Get New As Long\nEnd Class\n",
                    PrototypeMode, "D03D@2\n"},
        ForwardCase{"ConstructorDeclaredPrivate", u"Class C\n  Private Declare Sub New\nEnd Class\n", PrototypeMode,
                    "D067@2\n"},
        ForwardCase{"DestructorDeclaredWithParameters", u"Class C\n  Declare Sub Delete(a)\nEnd Class\n", PrototypeMode,
                    "D026@2\n"},
        ForwardCase{"ConstructorAndDestructorOnlyDeclared",
                    u"Class C\n  Declare Sub New\n  Declare Sub Delete\nEnd Class\n", PrototypeMode, "ok\n"},
        // A constructor only declared becomes the default one, which has no arguments for the base's.
        ForwardCase{"ConstructorOnlyDeclaredOverABaseThatTakesArguments",
                    u"Class B\n  Sub New(a As Integer)\n  End Sub\nEnd Class\n"
                    u"Class D As B\n  Declare Sub New(a As Integer)\nEnd Class\n",
                    PrototypeMode, "D0A1@6\n"},
        // The base-constructor clause stands on the definition, checked when it completes the declaration.
        ForwardCase{"ConstructorDefinedWithABaseClause",
                    u"Class B\n  Sub New(a As Integer)\n  End Sub\nEnd Class\n"
                    u"Class D As B\n  Declare Sub New(s As String)\n  Sub New(s As String), B(Len(s))\n  End Sub\n"
                    u"End Class\n",
                    PrototypeMode, "ok\n"},
        ForwardCase{"ConstructorDefinedWithoutTheBaseArguments",
                    u"Class B\n  Sub New(a As Integer)\n  End Sub\nEnd Class\n"
                    u"Class D As B\n  Declare Sub New(s As String)\n  Sub New(s As String)\n  End Sub\nEnd Class\n",
                    PrototypeMode, "D0A9@7\n"},
        // A member of a base class only declared is still the member a derived class's must match.
        ForwardCase{"OverrideOfADeclaredMember",
                    u"Class B\n  Declare Function F(a As Integer) As Long\nEnd Class\n"
                    u"Class D As B\n  Function F(a As Integer) As Long\n  End Function\nEnd Class\n",
                    PrototypeMode, "ok\n"},
        ForwardCase{"OverrideOfADeclaredMemberWithOtherParameters",
                    u"Class B\n  Declare Sub M(a As Integer)\nEnd Class\n"
                    u"Class D As B\n  Sub M(a As Long)\n  End Sub\nEnd Class\n",
                    PrototypeMode, "D063@5\n"},
        ForwardCase{"OverrideOfADeclaredMemberOfAnotherKind",
                    u"Class B\n  Declare Sub M\nEnd Class\nClass D As B\n  Function M\n  End Function\nEnd Class\n",
                    PrototypeMode, "D064@5\n"},
        ForwardCase{"DeclaredOverrideWithOtherParameters",
                    u"Class B\n  Sub M(a As Integer)\n  End Sub\nEnd Class\n"
                    u"Class D As B\n  Declare Sub M(a As String)\nEnd Class\n",
                    PrototypeMode, "D063@6\n"},
        ForwardCase{"PropertyOverADeclaredSub",
                    u"Class B\n  Declare Sub P\nEnd Class\nClass D As B\n  Declare Property Get P As Long\nEnd Class\n",
                    PrototypeMode, "D065@5\n"},
        ForwardCase{"PropertyOverADeclaredPropertyOfAnotherType",
                    u"Class B\n  Declare Property Get P As Long\nEnd Class\n"
                    u"Class D As B\n  Property Get P As String\n  End Property\nEnd Class\n",
                    PrototypeMode, "D066@5\n"},
        // Where it may be named: parameters of a type; references of a class.
        ForwardCase{"NeverDefinedButNamedWhereNoLayoutIsNeeded",
                    u"Declare Type T\nDeclare Class C\nDeclare Sub Show(t As T, c As C)\n"
                    u"Declare Function Make() As C\nDim kept As C\nDeclare Property Get Current As C\n"
                    u"Class Holder\n  Public held As C\nEnd Class\n",
                    PrototypeMode, "ok\n"}),
    [](const ::testing::TestParamInfo<ForwardCase>& info) { return std::string(info.param.name); });

// A call compiled before the definition runs the definition; one never defined gives 35.
TEST_F(PrototypeModeTest, CallsReachTheDefinitionOrGive35) {
    // Main stands above the body of Twice, so its call is compiled with nothing but the
    // declaration known. The declaration names the parameter n and the definition k: types and
    // order have to agree, names do not. Missing stays without a body, and the compile succeeds
    // all the same.
    Module* made = nullptr;
    ASSERT_EQ(compileText(u"Proto",
                          u"Declare Function Twice(n As Integer) As Integer\n"
                          u"Declare Sub Missing(n As Integer)\n"
                          u"Sub Main\n"
                          u"  Print Twice(4)\n"
                          u"End Sub\n"
                          u"Sub CallsMissing\n"
                          u"  Missing 1\n"
                          u"End Sub\n"
                          u"Function Twice(k As Integer) As Integer\n"
                          u"  Twice = 2 * k\n"
                          u"End Function\n",
                          &made, PrototypeMode),
              status::ok)
        << diagnosticsText();
    // Main runs first and is not disturbed by the undefined Missing in the same module: the 35
    // belongs to the call, not to loading or starting the module. Twice(4) gives 2 * 4 = 8,
    // printed with a space on either side.
    EXPECT_EQ(call(made, u"Main"), status::ok) << ::testing::PrintToString(reportedErrors());
    EXPECT_EQ(lines(), std::vector<std::string>{" 8 "});
    EXPECT_NE(call(made, u"CallsMissing"), status::ok);
    EXPECT_EQ(reportedErrors(), std::vector<uint16_t>{35});
}

// A module compiled against another's prototypes: 35 while the used module only declares the
// function; once a module of that name defines it, the call binds to the definition; a
// definition with other parameters is 152.
TEST_F(PrototypeModeTest, AUserCompiledAgainstPrototypesRunsTheLaterDefinition) {
    Module* proto = nullptr;
    ASSERT_EQ(compileText(u"Shapes", u"Public Declare Function Area(r As Double) As Double\n", &proto, PrototypeMode),
              status::ok)
        << diagnosticsText();
    // Compiled once, then run against three modules called Shapes in turn without being compiled
    // again. What the call expects of Area therefore stays what the prototype said, a Double taken
    // and a Double returned, and each later Shapes is measured against it.
    Module* user = compiled(u"User", u"Use \"Shapes\"\nSub Main\n  Print Area(2)\nEnd Sub\n");
    ASSERT_NE(user, nullptr);
    EXPECT_NE(call(user, u"Main"), status::ok);
    EXPECT_EQ(reportedErrors(), std::vector<uint16_t>{35});

    // The prototype goes before its namesake is compiled, so one module called Shapes is loaded at
    // a time. The user stays loaded without the module it names and is not called in between.
    ASSERT_EQ(ops().deleteModule(engine, proto), status::ok);
    Module* shapes =
        compiled(u"Shapes", u"Public Function Area(r As Double) As Double\n  Area = 3 * r * r\nEnd Function\n");
    ASSERT_NE(shapes, nullptr);
    EXPECT_EQ(call(user, u"Main"), status::ok) << ::testing::PrintToString(reportedErrors());
    EXPECT_EQ(lines(), std::vector<std::string>{" 12 "});

    // The binding that has just worked must be given up along with the deleted module, or the next
    // call would run into code that is gone.
    ASSERT_EQ(ops().deleteModule(engine, shapes), status::ok);
    // This module compiles without complaint, since a Long parameter is right in itself. It
    // disagrees with the Double the user was compiled for, which comes to light when the user
    // runs: 152, not 35, because there is a body but not a matching one.
    ASSERT_NE(compiled(u"Shapes", u"Public Function Area(r As Long) As Double\n  Area = r\nEnd Function\n"), nullptr);
    EXPECT_NE(call(user, u"Main"), status::ok);
    EXPECT_EQ(reportedErrors(), std::vector<uint16_t>{152});
}

// A type and a class named before their definitions, and a property whose halves are declared
// first: the code runs against the definitions; a half never defined gives 35.
TEST_F(PrototypeModeTest, TypesClassesAndPropertiesUsedBeforeTheirDefinitionsRunAsDefined) {
    // Here the definitions follow all the code that uses them. A local variable of type Point and
    // New Counter are accepted although both stand above the definitions; the table above shows
    // the limits, where similar uses without a later definition give D00A, as does a member of a
    // type defined further down.
    Module* made = nullptr;
    ASSERT_EQ(compileText(u"Proto",
                          u"Declare Type Point\n"
                          u"Declare Class Counter\n"
                          u"Declare Property Get Total As Long\n"
                          u"Declare Property Set Total As Long\n"
                          u"Declare Property Get Missing As Long\n"
                          u"Dim kept As Long\n"
                          u"Sub Show(p As Point)\n"
                          u"  Print p.x + p.y\n"
                          u"End Sub\n"
                          u"Function Bump(c As Counter) As Long\n"
                          u"  c.n = c.n + 1\n"
                          u"  Bump = c.n\n"
                          u"End Function\n"
                          u"Sub Main\n"
                          u"  Dim p As Point\n"
                          u"  p.x = 2\n"
                          u"  p.y = 5\n"
                          u"  Show p\n"
                          u"  Dim c As Counter\n"
                          u"  Set c = New Counter\n"
                          u"  Print Bump(c); Bump(c)\n"
                          u"  Total = 40\n"
                          u"  Print Total\n"
                          u"End Sub\n"
                          u"Sub ReadsMissing\n"
                          u"  Print Missing\n"
                          u"End Sub\n"
                          u"Property Get Total As Long\n"
                          u"  Total = kept + 2\n"
                          u"End Property\n"
                          u"Property Set Total As Long\n"
                          u"  kept = Total\n"
                          u"End Property\n"
                          u"Type Point\n"
                          u"  x As Integer\n"
                          u"  y As Integer\n"
                          u"End Type\n"
                          u"Class Counter\n"
                          u"  Public n As Long\n"
                          u"End Class\n",
                          &made, PrototypeMode),
              status::ok)
        << diagnosticsText();
    EXPECT_EQ(call(made, u"Main"), status::ok) << ::testing::PrintToString(reportedErrors());
    // Show adds 2 + 5 = 7. Bump raises n from 0 and returns it, so two calls in one Print give 1
    // and 2, which also shows that both received the same object. Total = 40 goes through the
    // write half, which stores 40 in kept, and the read half returns 40 + 2 = 42; a plain variable
    // would have printed 40. The double space in the second line is one number's trailing space
    // and the next one's leading space.
    EXPECT_EQ(lines(), (std::vector<std::string>{" 7 ", " 1  2 ", " 42 "}));
    EXPECT_NE(call(made, u"ReadsMissing"), status::ok);
    EXPECT_EQ(reportedErrors(), std::vector<uint16_t>{35});
}

// A class a prototype module only declares: its user may hold, pass and return objects of it and
// name their members (reached by name when the code runs), but not create one or derive from
// it; compiled against the declaration, the user runs against the module of that name that
// defines the class.
TEST_F(PrototypeModeTest, AUserOfAClassOnlyDeclaredRunsAgainstItsLaterDefinition) {
    Module* proto = nullptr;
    ASSERT_EQ(compileText(u"Shapes",
                          u"Public Declare Class Shape\n"
                          u"Public Declare Function MakeShape(side As Double) As Shape\n"
                          u"Public Declare Function AreaOf(s As Shape) As Double\n",
                          &proto, PrototypeMode),
              status::ok)
        << diagnosticsText();
    // kept.side compiles although the declaration shows no member side, so the name is looked up
    // in the object when the line runs. In the first run that point is not reached: MakeShape
    // fails before kept is set.
    Module* user = compiled(u"User",
                            u"Use \"Shapes\"\n"
                            u"Dim kept As Shape\n"
                            u"Sub Main\n"
                            u"  Set kept = MakeShape(3)\n"
                            u"  Print AreaOf(kept); kept.side\n"
                            u"  If kept Is Nothing Then Print \"none\" Else Print \"kept\"\n"
                            u"End Sub\n");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(diagnosticsOf(u"Use \"Shapes\"\nSub Main\n  Dim s As New Shape\nEnd Sub\n", 0), "D00A@3\n");
    EXPECT_EQ(diagnosticsOf(u"Use \"Shapes\"\nClass Square As Shape\nEnd Class\n", 0), "D00A@2\n");
    EXPECT_NE(call(user, u"Main"), status::ok);
    EXPECT_EQ(reportedErrors(), std::vector<uint16_t>{35});

    // The failed run stored nothing in kept, so no object depends on the module deleted here. The
    // user itself stays loaded and is run again unchanged.
    ASSERT_EQ(ops().deleteModule(engine, proto), status::ok);
    Module* shapes = compiled(u"Shapes",
                              u"Public Class Shape\n"
                              u"  Public side As Double\n"
                              u"End Class\n"
                              u"Public Function MakeShape(side As Double) As Shape\n"
                              u"  Dim s As New Shape\n"
                              u"  s.side = side\n"
                              u"  Set MakeShape = s\n"
                              u"End Function\n"
                              u"Public Function AreaOf(s As Shape) As Double\n"
                              u"  AreaOf = s.side * s.side\n"
                              u"End Function\n");
    ASSERT_NE(shapes, nullptr);
    EXPECT_EQ(call(user, u"Main"), status::ok) << ::testing::PrintToString(reportedErrors());
    // MakeShape(3) stores 3 in side, AreaOf returns 3 * 3 = 9 and kept.side is read by name as 3.
    // The second line comes from the Else branch, so the reference kept from the other module is a
    // real object.
    EXPECT_EQ(lines(), (std::vector<std::string>{" 9  3 ", "kept"}));
}

// A user type a prototype module only declares: its user may name it for parameters (passed on
// by reference) but not lay out a variable or a member of it.
TEST_F(PrototypeModeTest, AUserOfATypeOnlyDeclaredNamesItForParametersOnly) {
    Module* proto = nullptr;
    ASSERT_EQ(compileText(u"Points",
                          u"Public Declare Type Point\n"
                          u"Public Declare Sub Show(p As Point)\n",
                          &proto, PrototypeMode),
              status::ok)
        << diagnosticsText();
    // Relay passes on the reference it was given and so needs neither the size nor the fields of
    // Point. This is a check of the compiler alone; diagnosticsOf deletes the module without
    // running it.
    EXPECT_EQ(diagnosticsOf(u"Use \"Points\"\nSub Relay(p As Point)\n  Show p\nEnd Sub\n", 0), "ok\n");
    // A local variable needs storage, and no definition can follow inside this script, since Point
    // belongs to the other module. In a module that declares and later defines the type itself the
    // same Dim is accepted.
    EXPECT_EQ(diagnosticsOf(u"Use \"Points\"\nSub Main\n  Dim p As Point\nEnd Sub\n", 0), "D00A@3\n");
    EXPECT_EQ(diagnosticsOf(u"Use \"Points\"\nType Segment\n  a As Point\nEnd Type\n", 0), "D00A@3\n");
}

// A property a prototype module only declares: a user reads and writes it, getting 35 until a
// module of that name defines it; then the definition runs. A definition of the other type, or
// without the half the user calls, is 152.
TEST_F(PrototypeModeTest, AUserOfAPropertyOnlyDeclaredRunsAgainstItsLaterDefinition) {
    Module* proto = nullptr;
    ASSERT_EQ(compileText(u"Store",
                          u"Public Declare Property Get Level As Long\n"
                          u"Public Declare Property Set Level As Long\n",
                          &proto, PrototypeMode),
              status::ok)
        << diagnosticsText();
    // Main writes before it reads, while ReadOnly just reads. Keeping the two apart lets the test
    // see which half is refused: with a module that lacks the write half, ReadOnly runs and Main
    // does not.
    Module* user = compiled(u"User",
                            u"Use \"Store\"\n"
                            u"Sub Main\n"
                            u"  Level = 5\n"
                            u"  Print Level\n"
                            u"End Sub\n"
                            u"Sub ReadOnly\n"
                            u"  Print Level + 1\n"
                            u"End Sub\n");
    ASSERT_NE(user, nullptr);
    // Main stops at Level = 5, before its Print, so no line is left over for the output checks
    // that follow.
    expectRunError(user, u"Main", 35);
    expectRunError(user, u"ReadOnly", 35);

    // The read half doubles what the write half stored, so the printed value tells a call of both
    // halves from a plain stored 5. The user is not compiled again here or after any later
    // exchange.
    replaceModule(u"Store",
                  u"Dim kept As Long\n"
                  u"Public Property Get Level As Long\n"
                  u"  Level = kept * 2\n"
                  u"End Property\n"
                  u"Public Property Set Level As Long\n"
                  u"  kept = Level\n"
                  u"End Property\n");
    expectOutput(user, u"Main", {" 10 "});
    // kept lives in the Store module and keeps its 5 between the two runs, so ReadOnly prints 10 +
    // 1 = 11.
    expectOutput(user, u"ReadOnly", {" 11 "});

    // Only the read half: what reads runs, what writes is 152.
    replaceModule(u"Store", u"Public Property Get Level As Long\n  Level = 7\nEnd Property\n");
    expectOutput(user, u"ReadOnly", {" 8 "});
    expectRunError(user, u"Main", 152);

    // The read half is there but returns a String where the user was compiled for a Long. The
    // result is not converted; the call is refused with 152.
    replaceModule(u"Store", u"Public Property Get Level As String\n  Level = \"x\"\nEnd Property\n");
    expectRunError(user, u"ReadOnly", 152);

    replaceModule(u"Store", u"Public Sub Level\nEnd Sub\n");
    expectRunError(user, u"ReadOnly", 152);

    // No Level at all in the module: a name that is not there is 151, kept apart from one that is
    // there and does not match, 152, and from one that is declared without a body, 35.
    replaceModule(u"Store", u"Public other As Long\n");
    expectRunError(user, u"ReadOnly", 151);
}

// Members declared in a class body and defined later in it: code compiled before the definition
// (above the class, early-bound; through a Variant, by name; inside the class, on Me) runs the
// definition; a member never defined gives 35 in each of those forms; a derived class's override
// of it runs in its place; a constructor and destructor only declared are the default ones.
TEST_F(PrototypeModeTest, MembersDeclaredInTheClassRunTheirDefinitionsOrGive35) {
    // Counter is declared first so that the procedures above the class can name it. Add calls its
    // parameter n in the declaration and k in the definition, where n is the class's variable; the
    // name in the declaration has no effect on the body.
    Module* made = nullptr;
    ASSERT_EQ(compileText(u"Proto",
                          u"Declare Class Counter\n"
                          u"Sub Main\n"
                          u"  Dim c As Counter\n"
                          u"  Set c = New Counter\n"
                          u"  c.Add 4\n"
                          u"  Dim v As Variant\n"
                          u"  Set v = c\n"
                          u"  v.Add 3\n"
                          u"  c.Total = c.Total + 10\n"
                          u"  Print c.Total; v.Twice(); c.Twice()\n"
                          u"End Sub\n"
                          u"Sub EarlyMissing\n"
                          u"  Dim c As New Counter\n"
                          u"  c.Missing\n"
                          u"End Sub\n"
                          u"Sub LateMissing\n"
                          u"  Dim v As Variant\n"
                          u"  Set v = New Counter\n"
                          u"  v.Missing\n"
                          u"End Sub\n"
                          u"Sub MissingOnMe\n"
                          u"  Dim c As New Counter\n"
                          u"  c.CallsMissing\n"
                          u"End Sub\n"
                          u"Sub MissingHalf\n"
                          u"  Dim c As New Counter\n"
                          u"  Print c.Label\n"
                          u"End Sub\n"
                          u"Sub Overridden\n"
                          u"  Dim c As Counter\n"
                          u"  Set c = New Loud\n"
                          u"  c.Missing\n"
                          u"  Print c.Label\n"
                          u"End Sub\n"
                          u"Sub NotOverridden\n"
                          u"  Dim c As Counter\n"
                          u"  Set c = New Loud\n"
                          u"  c.Add 1\n"
                          u"  Print c.Total\n"
                          u"  c.CallsMissing\n"
                          u"End Sub\n"
                          u"Class Counter\n"
                          u"  Declare Sub New\n"
                          u"  Declare Sub Delete\n"
                          u"  Declare Sub Add(n As Long)\n"
                          u"  Declare Function Twice() As Long\n"
                          u"  Declare Property Get Total As Long\n"
                          u"  Declare Property Set Total As Long\n"
                          u"  Declare Sub Missing\n"
                          u"  Declare Property Get Label As String\n"
                          u"  Sub CallsMissing\n"
                          u"    Missing\n"
                          u"  End Sub\n"
                          u"  Private n As Long\n"
                          u"  Sub Add(k As Long)\n"
                          u"    n = n + k\n"
                          u"  End Sub\n"
                          u"  Function Twice() As Long\n"
                          u"    Twice = 2 * Me.Total\n"
                          u"  End Function\n"
                          u"  Property Get Total As Long\n"
                          u"    Total = n\n"
                          u"  End Property\n"
                          u"  Property Set Total As Long\n"
                          u"    n = Total\n"
                          u"  End Property\n"
                          u"End Class\n"
                          u"Class Loud As Counter\n"
                          u"  Sub Missing\n"
                          u"    Print \"loud\"\n"
                          u"  End Sub\n"
                          u"  Property Get Label As String\n"
                          u"    Label = \"label\"\n"
                          u"  End Property\n"
                          u"End Class\n",
                          &made, PrototypeMode),
              status::ok)
        << diagnosticsText();
    // n goes from 0 to 4 by c.Add, to 7 by v.Add on the same object, and to 17 by the assignment
    // to Total, which reads 7 and writes 7 + 10. Twice returns 2 * 17 = 34 by name through v and
    // directly through c. New Counter has already run by then, so a declared constructor without a
    // body does not raise 35 as other members do.
    expectOutput(made, u"Main", {" 17  34  34 "});
    // Each procedure makes its own Counter and fails by another route: through a typed variable,
    // through a Variant, from CallsMissing inside the class, and on the read half of a property.
    // The same number is expected from all four, so a caller cannot tell early from late binding
    // by the error.
    for (const char16_t* missing : {u"EarlyMissing", u"LateMissing", u"MissingOnMe", u"MissingHalf"})
        expectRunError(made, missing, 35);
    expectOutput(made, u"Overridden", {"loud", "label"});
    // Code of the base class calls the override too; a member the derived class leaves is the base's.
    expectOutput(made, u"NotOverridden", {" 1 ", "loud"});
}

// A function and a member declared with a record result: the definition's hand-over of the
// record is the one the calls compiled before it use.
TEST_F(PrototypeModeTest, DeclaredFunctionsAndMembersHandOverTheirRecordResults) {
    // Point is defined at the top, because a result needs its layout: a function declared with an
    // undefined type as result gives D00A. Make is known by its declaration when Main is compiled,
    // and Shape stands wholly below it. The bodies fill the record field by field through the
    // function's own name.
    Module* made = nullptr;
    ASSERT_EQ(compileText(u"Proto",
                          u"Type Point\n  x As Integer\n  y As Integer\nEnd Type\n"
                          u"Declare Function Make(a As Integer) As Point\n"
                          u"Sub Main\n"
                          u"  Dim c As New Shape\n"
                          u"  Dim p As Point\n"
                          u"  p = c.Origin(3)\n"
                          u"  Print p.x; p.y\n"
                          u"  p = Make(5)\n"
                          u"  Print p.x; p.y\n"
                          u"End Sub\n"
                          u"Class Shape\n"
                          u"  Declare Function Origin(a As Integer) As Point\n"
                          u"  Function Origin(b As Integer) As Point\n"
                          u"    Origin.x = b\n"
                          u"    Origin.y = 2 * b\n"
                          u"  End Function\n"
                          u"End Class\n"
                          u"Function Make(k As Integer) As Point\n"
                          u"  Make.x = k\n"
                          u"  Make.y = k + 1\n"
                          u"End Function\n",
                          &made, PrototypeMode),
              status::ok)
        << diagnosticsText();
    // Origin(3) gives x = 3 and y = 2 * 3 = 6; Make(5) gives x = 5 and y = 5 + 1 = 6. Both results
    // are assigned to the same p, so a second hand-over that did not arrive would print 3 and 6
    // again.
    expectOutput(made, u"Main", {" 3  6 ", " 5  6 "});
}

// A class of a prototype module with members only declared: a user creates its objects, calls
// the members by name (35 while they are only declared), derives from the class and overrides
// them; once a module of that name defines them, the same user code runs the definitions.
TEST_F(PrototypeModeTest, AUserOfMembersOnlyDeclaredRunsAgainstTheirLaterDefinitions) {
    // Unlike a class that is merely declared, Shape has a body here with the variable side in it,
    // so a user may create one, set side and derive from it. What is left open is the code of the
    // three members.
    Module* proto = nullptr;
    ASSERT_EQ(compileText(u"Shapes",
                          u"Public Class Shape\n"
                          u"  Public side As Double\n"
                          u"  Declare Function Area() As Double\n"
                          u"  Declare Property Get Label As String\n"
                          u"  Declare Sub Grow(by As Double)\n"
                          u"End Class\n",
                          &proto, PrototypeMode),
              status::ok)
        << diagnosticsText();
    // Square overrides Area and leaves Label and Grow to the base, so Derived meets both
    // situations: a member with a body of its own and one that must come from whatever Shapes is
    // loaded.
    Module* user = compiled(u"User",
                            u"Use \"Shapes\"\n"
                            u"Class Square As Shape\n"
                            u"  Function Area() As Double\n"
                            u"    Area = side * side\n"
                            u"  End Function\n"
                            u"End Class\n"
                            u"Sub Main\n"
                            u"  Dim s As New Shape\n"
                            u"  s.side = 3\n"
                            u"  s.Grow 1\n"
                            u"  Print s.Area(); s.Label\n"
                            u"End Sub\n"
                            u"Sub Derived\n"
                            u"  Dim q As New Square\n"
                            u"  q.side = 5\n"
                            u"  Dim s As Shape\n"
                            u"  Set s = q\n"
                            u"  Print q.Area(); s.Area()\n"
                            u"  Print q.Label\n"
                            u"End Sub\n");
    ASSERT_NE(user, nullptr);
    // Setting side works, as the variable is defined; Grow is the first member without a body, so
    // the run ends before anything is printed.
    expectRunError(user, u"Main", 35);
    // Written out instead of using expectRunError, because the run prints a line before it fails
    // and that line matters too. Both calls of Area, one through q and one through a Shape
    // variable, reach Square's 5 * 5 = 25; then q.Label raises 35.
    EXPECT_NE(call(user, u"Derived"), status::ok);
    EXPECT_EQ(lines(), std::vector<std::string>{" 25  25 "});
    EXPECT_EQ(reportedErrors(), std::vector<uint16_t>{35});

    // Area multiplies by 3 instead of squaring, so the results differ by class: for side 5 the
    // base would give 15 and Square gives 25.
    replaceModule(u"Shapes",
                  u"Public Class Shape\n"
                  u"  Public side As Double\n"
                  u"  Function Area() As Double\n"
                  u"    Area = 3 * side\n"
                  u"  End Function\n"
                  u"  Property Get Label As String\n"
                  u"    Label = \"shape\" & side\n"
                  u"  End Property\n"
                  u"  Sub Grow(by As Double)\n"
                  u"    side = side + by\n"
                  u"  End Sub\n"
                  u"End Class\n");
    // Grow 1 takes side from 3 to 4; Area is then 3 * 4 = 12 and Label joins its text with 4. The
    // & operator adds the number without the spaces Print puts around one.
    expectOutput(user, u"Main", {" 12 shape4"});
    expectOutput(user, u"Derived", {" 25  25 ", "shape5"});
}

// Images of a prototype module with a property and class members only declared, and of a user
// compiled against it, load in both byte orders; the loaded user binds to the module of that
// name loaded then: 35 against the prototype's image, the definitions once a module has them.
TEST_F(PrototypeModeTest, ImagesOfAPrototypeAndItsUserBindAsTheCompiledModulesDo) {
    Module* proto = nullptr;
    ASSERT_EQ(compileText(u"Parts",
                          u"Public Declare Property Get Level As Long\n"
                          u"Public Class Part\n"
                          u"  Declare Function Weight() As Long\n"
                          u"End Class\n",
                          &proto, PrototypeMode),
              status::ok)
        << diagnosticsText();
    Module* user = compiled(u"User",
                            u"Use \"Parts\"\n"
                            u"Sub Main\n"
                            u"  Dim p As New Part\n"
                            u"  Print p.Weight(); Level\n"
                            u"End Sub\n");
    ASSERT_NE(user, nullptr);
    // Saves a module to memory and, if asked, rewrites the bytes to the other byte order. Both
    // return statements give a byte vector, as a lambda without a written return type requires.
    // EXPECT is used inside because the ASSERT macros return without a value.
    auto imageOf = [&](Module* module, bool otherOrder) {
        MemoryImage saved;
        EXPECT_EQ(ops().saveModuleImageToStream(engine, module, &MemoryImage::write, &saved), status::ok);
        if (!otherOrder) return saved.bytes;
        std::string problem;
        std::vector<uint8_t> converted = otherByteOrder(saved.bytes, &problem);
        EXPECT_FALSE(converted.empty()) << problem;
        return converted;
    };
    // A failed load is recorded here but does not end the test, so the callers check the pointer
    // before they use it.
    auto load = [&](const std::vector<uint8_t>& bytes) {
        // Each load reads from a stream of its own, so the user's images can be loaded a second
        // time further down.
        MemoryImage stream{bytes};
        Module* loaded = nullptr;
        EXPECT_EQ(ops().loadModuleImage(engine, &MemoryImage::read, &stream, 0, 0, nullptr, charset::engine, &loaded),
                  status::ok);
        return loaded;
    };
    // Index 0 holds the bytes as saved and index 1 the converted ones; the loops below use order
    // as that index. All four are made now, while the compiled modules still exist.
    const std::vector<uint8_t> protoImages[] = {imageOf(proto, false), imageOf(proto, true)};
    const std::vector<uint8_t> userImages[] = {imageOf(user, false), imageOf(user, true)};
    // The compiled pair is removed so that the loaded user can find no Parts but the loaded one.
    // Otherwise the test could pass on modules that had not come from an image.
    ASSERT_EQ(ops().deleteModule(engine, user), status::ok);
    ASSERT_EQ(ops().deleteModule(engine, proto), status::ok);
    // Both images of a round are in the same order. The pair is deleted at the end of the round,
    // so the next one starts with neither name taken.
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order ? "other byte order" : "same byte order");
        Module* loadedProto = load(protoImages[order]);
        Module* loadedUser = load(userImages[order]);
        ASSERT_TRUE(loadedProto && loadedUser);
        expectRunError(loadedUser, u"Main", 35);
        EXPECT_EQ(ops().deleteModule(engine, loadedUser), status::ok);
        EXPECT_EQ(ops().deleteModule(engine, loadedProto), status::ok);
    }
    // Parts is now compiled from source and stays loaded for both rounds. A user image of either
    // byte order must bind to it, so the names and signatures it carries have to survive the
    // saving and the conversion.
    ASSERT_NE(compiled(u"Parts",
                       u"Public Property Get Level As Long\n  Level = 4\nEnd Property\n"
                       u"Public Class Part\n  Function Weight() As Long\n    Weight = 3\n  End Function\nEnd Class\n"),
              nullptr);
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order ? "other byte order" : "same byte order");
        Module* loadedUser = load(userImages[order]);
        ASSERT_NE(loadedUser, nullptr);
        // Weight returns 3 and Level 4, the definitions of the compiled Parts, although the user
        // was compiled when neither had a body.
        expectOutput(loadedUser, u"Main", {" 3  4 "});
        EXPECT_EQ(ops().deleteModule(engine, loadedUser), status::ok);
    }
}

}  // namespace
}  // namespace vkscript::testing
