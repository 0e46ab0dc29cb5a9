// Prototype mode (compile option 0x100): procedures declared without bodies, completed by a
// later definition that must agree with the declaration; one still only declared gives 35 when
// it is called, also from another module, which binds to the definition once the module of
// that name defines it.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/use_module_fixture.h"

namespace vkscript::testing {
namespace {

constexpr uint32_t PrototypeMode = compile_option::gateA;

class PrototypeModeTest : public UseModuleTest {
protected:
    void SetUp() override {
        UseModuleTest::SetUp();
        answerWithLoadedModules();
    }

    // The compile's diagnostics as "number@line" lines.
    std::string diagnosticsOf(const char16_t* text, uint32_t options) {
        Module* made = nullptr;
        diagnostics.clear();
        ApiStatus s = compileText(u"Proto", text, &made, options);
        std::string out = s == status::ok ? "ok\n" : "";
        char line[32];
        for (const SeenDiagnostic& d : diagnostics) {
            std::snprintf(line, sizeof line, "%04X@%u\n", d.number, d.line);
            out += line;
        }
        if (made) EXPECT_EQ(ops().deleteModule(engine, made), status::ok);
        return out;
    }
};

struct ForwardCase {
    const char* name;
    const char16_t* text;
    uint32_t options;
    const char* expected;
};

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
        ForwardCase{"InsideAProcedure", u"Sub Main\n  Declare Sub X\nEnd Sub\n", PrototypeMode, "D08A@2\n"}),
    [](const ::testing::TestParamInfo<ForwardCase>& info) { return std::string(info.param.name); });

// A call compiled before the definition runs the definition; one never defined gives 35.
TEST_F(PrototypeModeTest, CallsReachTheDefinitionOrGive35) {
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
    Module* user = compiled(u"User", u"Use \"Shapes\"\nSub Main\n  Print Area(2)\nEnd Sub\n");
    ASSERT_NE(user, nullptr);
    EXPECT_NE(call(user, u"Main"), status::ok);
    EXPECT_EQ(reportedErrors(), std::vector<uint16_t>{35});

    ASSERT_EQ(ops().deleteModule(engine, proto), status::ok);
    Module* shapes =
        compiled(u"Shapes", u"Public Function Area(r As Double) As Double\n  Area = 3 * r * r\nEnd Function\n");
    ASSERT_NE(shapes, nullptr);
    EXPECT_EQ(call(user, u"Main"), status::ok) << ::testing::PrintToString(reportedErrors());
    EXPECT_EQ(lines(), std::vector<std::string>{" 12 "});

    ASSERT_EQ(ops().deleteModule(engine, shapes), status::ok);
    ASSERT_NE(compiled(u"Shapes", u"Public Function Area(r As Long) As Double\n  Area = r\nEnd Function\n"), nullptr);
    EXPECT_NE(call(user, u"Main"), status::ok);
    EXPECT_EQ(reportedErrors(), std::vector<uint16_t>{152});
}

}  // namespace
}  // namespace vkscript::testing
