// Calls the interpreter has noted (the call shapes of a module's procedures, the fused forms
// beside its code) while the modules they reach are compiled again, replaced, grown or deleted:
// each call reaches the procedure that is there now, or gives the documented error, and nothing
// reads what went with the old code (the sanitizers see to that).
#include "engine/module_compile_fixture.h"

namespace vkscript::testing {
namespace {

#pragma pack(push, 1)
struct UseRecord {  // requests 55 and 56
    Module* result;
    uint16_t checkClash;
    Module* asking;
    uint16_t namingChoice;
};
#pragma pack(pop)

class CachedCallTest : public CompileTest {
protected:
    // The host answers requests 55 and 56 with the module loaded under the name asked for.
    void SetUp() override {
        CompileTest::SetUp();
        answer = [this](int32_t request, uintptr_t argument, void* record) -> uint16_t {
            if (request != RequestLoadModule && request != RequestUseModule) return 0;
            auto* use = static_cast<UseRecord*>(record);
            use->result = ops().findModuleByName(engine, reinterpret_cast<const char16_t*>(argument), charset::engine);
            return 0;
        };
    }

    Module* compiled(const char16_t* name, const std::u16string& text, uint32_t options = 0, Module* into = nullptr) {
        Module* made = into;
        EXPECT_EQ(compileText(name, text.c_str(), &made, options), status::ok)
            << (diagnostics.empty() ? std::string() : diagnostics[0].text);
        return made;
    }

    // Runs a procedure of a module; the run's status.
    uint16_t call(Module* in, const char16_t* procedure) {
        uint16_t record = 0;
        EXPECT_EQ(ops().findSymbolInModule(engine, in, procedure, &record, charset::engine), status::ok)
            << textOf(procedure);
        return ops().callModuleProcedure(engine, in, record, 0, nullptr, 0);
    }

    // The output lines since the last call of this, and the errors the host was told of.
    std::vector<std::string> takeLines() {
        std::vector<std::string> out = lines();
        seen.clear();
        return out;
    }
    std::vector<uint16_t> reportedErrors() const {
        std::vector<uint16_t> out;
        for (const SeenRequest& r : seen)
            if (r.request == RequestReportError) out.push_back(r.errorNumber);
        return out;
    }

    // A library whose public Function calls its own helper in a loop; `extra` is added to each
    // step and `helper` is the helper's whole text (its parameters and locals vary).
    static std::u16string library(const std::u16string& extra, const std::u16string& helper) {
        return u"Public Function Stepped(n As Long) As Long\n"
               u"  Dim i As Long, s As Long\n"
               u"  For i = 1 To n\n"
               u"    s = s + Helper(i) + " +
               extra +
               u"\n"
               u"  Next\n"
               u"  Stepped = s\n"
               u"End Function\n" +
               helper;
    }
    const std::u16string userText =
        u"Use \"Lib\"\n"
        u"Function Twice(n As Long) As Long\n"
        u"  Twice = n + n\n"
        u"End Function\n"
        u"Sub Main\n"
        u"  Dim j As Long, t As Long\n"
        u"  For j = 1 To 4\n"
        u"    t = t + Twice(Stepped(j))\n"
        u"  Next\n"
        u"  Print t\n"
        u"End Sub\n";
};

// Replaced by a module of the same name whose procedures lie elsewhere, take other arguments and
// other locals: the user's calls (noted in the user, resolved through its import) reach the new
// ones, and the library's own noted calls are gone with the old module.
TEST_F(CachedCallTest, ReplacingACalledModuleGivesItsCallersTheNewProcedures) {
    ASSERT_NE(compiled(u"Lib", library(u"1", u"Function Helper(k As Long) As Long\n  Helper = k\nEnd Function\n")),
              nullptr);
    Module* user = compiled(u"User", userText);
    ASSERT_NE(user, nullptr);
    // Stepped(j) = j(j+1)/2 + j; the total of twice that for j = 1..4.
    ASSERT_EQ(call(user, u"Main"), status::ok);
    ASSERT_EQ(call(user, u"Main"), status::ok);
    EXPECT_EQ(takeLines(), (std::vector<std::string>{" 60 ", " 60 "}));

    Module* replaced = compiled(u"Lib",
                                library(u"Helper2(i, 3)",
                                        u"Dim Unused As Long\n"
                                        u"Function Helper2(k As Long, m As Long) As Long\n"
                                        u"  Dim a As Long, b As Double\n"
                                        u"  a = k * m\n  b = a\n  Helper2 = b\n"
                                        u"End Function\n"
                                        u"Function Helper(k As Long) As Long\n  Helper = 100 * k\nEnd Function\n"),
                                compile_option::replace);
    ASSERT_NE(replaced, nullptr);
    // Stepped(j) = 100 j(j+1)/2 + 3 j(j+1)/2 = 103 j(j+1)/2; twice that for j = 1..4 is 103 * 40.
    EXPECT_EQ(call(user, u"Main"), status::ok);
    EXPECT_EQ(call(user, u"Main"), status::ok);
    EXPECT_EQ(takeLines(), (std::vector<std::string>{" 4120 ", " 4120 "}));
}

// Deleted, the library leaves its callers error 150 with its calls' notes gone; loaded again,
// the same call sites reach the new module.
TEST_F(CachedCallTest, DeletingACalledModuleGivesTheDocumentedErrorUntilItIsBack) {
    Module* lib = compiled(u"Lib", library(u"1", u"Function Helper(k As Long) As Long\n  Helper = k\nEnd Function\n"));
    Module* user = compiled(u"User", userText);
    ASSERT_TRUE(lib && user);
    ASSERT_EQ(call(user, u"Main"), status::ok);
    EXPECT_EQ(takeLines(), std::vector<std::string>{" 60 "});
    ASSERT_EQ(ops().deleteModule(engine, lib), status::ok);
    seen.clear();
    EXPECT_NE(call(user, u"Main"), status::ok);
    EXPECT_EQ(reportedErrors(), std::vector<uint16_t>{150});
    seen.clear();

    ASSERT_NE(compiled(u"Lib", library(u"2", u"Function Helper(k As Long) As Long\n  Helper = -k\nEnd Function\n")),
              nullptr);
    // Stepped(j) = -j(j+1)/2 + 2 j; twice that for j = 1..4 is -40 + 40.
    EXPECT_EQ(call(user, u"Main"), status::ok);
    EXPECT_EQ(takeLines(), std::vector<std::string>{" 0 "});
}

// Compiled into again after its calls ran, a module's code grows and moves: the calls noted
// before reach the same procedures at their new place, and the new ones theirs.
TEST_F(CachedCallTest, CompilingMoreIntoAModuleAfterItsCallsRanKeepsThemRight) {
    Module* m = compiled(u"Grown",
                         u"Function Fib(n As Long) As Long\n"
                         u"  If n < 2 Then\n    Fib = n\n  Else\n    Fib = Fib(n - 1) + Fib(n - 2)\n  End If\n"
                         u"End Function\n"
                         u"Sub Main\n  Print Fib(15)\nEnd Sub\n");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(call(m, u"Main"), status::ok);
    EXPECT_EQ(takeLines(), std::vector<std::string>{" 610 "});
    const uint8_t* codeBefore = m->codeArea;

    // Enough new code to move the area: a procedure of many statements.
    std::u16string more = u"Function Sum(n As Long) As Long\n  Dim s As Long\n";
    for (int i = 0; i < 300; ++i) more += u"  s = s + n - " + std::u16string(1, char16_t(u'0' + i % 10)) + u"\n";
    more += u"  Sum = s + Fib(n)\nEnd Function\nSub Again\n  Print Fib(16); Sum(10)\nEnd Sub\n";
    ASSERT_EQ(compiled(u"", more, compile_option::intoExisting, m), m);
    EXPECT_NE(m->codeArea, codeBefore);
    EXPECT_EQ(call(m, u"Main"), status::ok);
    EXPECT_EQ(call(m, u"Again"), status::ok);
    // Sum(10) = 300 * 10 - 30 * (0 + 1 + ... + 9) + Fib(10) = 3000 - 1350 + 55.
    EXPECT_EQ(takeLines(), (std::vector<std::string>{" 610 ", " 987  1705 "}));
}

// Module-level statements compiled and run one by one reuse the same code positions: what the
// first noted of its call there does not hold for the next.
TEST_F(CachedCallTest, StatementsRunAsTheyCompileDoNotInheritTheNotesOfTheOneBefore) {
    Module* made = compiled(u"Now",
                            u"Function Twice(n As Long) As Long\n  Twice = n * 2\nEnd Function\n"
                            u"Function Less(n As Long) As Long\n  Less = n - 1\nEnd Function\n"
                            u"Function Half(n As Long, d As Long) As Long\n  Half = n \\ d\nEnd Function\n"
                            u"Dim i As Long\n"
                            u"Print Twice(3)\n"
                            u"Print Less(3)\n"
                            u"Print Half(10, 2)\n"
                            u"For i = 1 To 2: Print Twice(i): Next\n"
                            u"For i = 7 To 8: Print Half(i, 1): Next\n",
                            compile_option::immediate);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(takeLines(), (std::vector<std::string>{" 6 ", " 2 ", " 5 ", " 2 ", " 4 ", " 7 ", " 8 "}));
}

// Calls whose arguments call further procedures wait for their entry while the module notes the
// shapes of those, which move once there are more of them than their block held: each waiting
// call still enters the procedure it named, with its arguments.
TEST_F(CachedCallTest, CallsWaitingForTheirArgumentsEnterTheirOwnProceduresWhileShapesAreAdded) {
    std::u16string text;
    std::u16string nested = u"1";
    for (char16_t c = u'A'; c <= u'L'; ++c) {
        std::u16string name(1, c);
        text += u"Function " + name + u"(n As Long) As Long\n  " + name + u" = n * 2 + " +
                std::u16string(1, char16_t(u'0' + (c - u'A') % 10)) + u"\nEnd Function\n";
        nested = name + u"(" + nested + u")";
    }
    text += u"Sub Main\n  Print " + nested + u"\nEnd Sub\n";
    Module* m = compiled(u"Nested", text);
    ASSERT_NE(m, nullptr);
    // L(K(...A(1))): each step doubles and adds its digit (A 0 ... J 9, K 0, L 1).
    int64_t expected = 1;
    for (int i = 0; i < 12; ++i) expected = expected * 2 + i % 10;
    std::vector<std::string> once{" " + std::to_string(expected) + " "};
    ASSERT_EQ(call(m, u"Main"), status::ok);
    EXPECT_EQ(takeLines(), once);
    ASSERT_EQ(call(m, u"Main"), status::ok);
    EXPECT_EQ(takeLines(), once);
}

// The same for the texts and String variables a push noted: each statement pushes its own
// literal, and a push of another type of variable at a position that pushed a String before is
// not taken for one.
TEST_F(CachedCallTest, StatementsRunAsTheyCompilePushTheirOwnTextsAndVariables) {
    Module* made = compiled(u"Texts",
                            u"Dim a As String, n As Long, v As Variant\n"
                            u"a = \"first\"\n"
                            u"n = 5\n"
                            u"v = 2.5\n"
                            u"Print a\n"
                            u"Print n\n"
                            u"Print v\n"
                            u"Print \"one\"\n"
                            u"Print \"two\"\n"
                            u"Print a & \"!\"\n",
                            compile_option::immediate);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"first", " 5 ", " 2.5 ", "one", "two", "first!"}));
}

// Typed expression statements run from the forms made at their first run: a module replaced by
// one with other constants, operators and variables at the same code positions runs its own
// statements, and so does one grown until its code area moves.
TEST_F(CachedCallTest, StatementFormsGoWithTheCodeTheyWereMadeFrom) {
    auto text = [](const std::u16string& factor, const std::u16string& op, const std::u16string& bound) {
        return u"Public Function Walk(n As Long) As Double\n"
               u"  Dim i As Long, x As Double, k As Long\n"
               u"  For i = 1 To n\n"
               u"    x = x * " +
               factor + u" " + op + u" i / 4.0\n" + u"    If x < " + bound +
               u" And i Mod 2 = 1 Then k = (k + i) Mod 7\n" +
               u"  Next\n"
               u"  Walk = x + k\n"
               u"End Function\n"
               u"Sub Main\n  Print Walk(6)\nEnd Sub\n";
    };
    Module* m = compiled(u"Walker", text(u"0.5", u"+", u"2.0"));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(call(m, u"Main"), status::ok);
    ASSERT_EQ(call(m, u"Main"), status::ok);
    // x: .25 .625 1.0625 1.53125 2.015625 2.5078125; k takes i = 1 and 3 (x below 2): 1, 4.
    EXPECT_EQ(takeLines(), (std::vector<std::string>{" 6.5078125 ", " 6.5078125 "}));

    Module* replaced = compiled(u"Walker", text(u"2.0", u"-", u"-1.0"), compile_option::replace);
    ASSERT_NE(replaced, nullptr);
    ASSERT_EQ(call(replaced, u"Main"), status::ok);
    // x: -.25 -1 -2.75 -6.5 -14.25 -30; k takes i = 3 and 5 (i = 1 leaves x above -1): 3, 1.
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"-29 "}));

    const uint8_t* codeBefore = replaced->codeArea;
    std::u16string more = u"Function Sum(n As Long) As Long\n  Dim s As Long\n";
    for (int i = 0; i < 300; ++i)
        more += u"  s = s * 2 Mod 1000 + n - " + std::u16string(1, char16_t(u'0' + i % 10)) + u"\n";
    more += u"  Sum = s\nEnd Function\nSub Again\n  Print Walk(6); Sum(10)\nEnd Sub\n";
    ASSERT_EQ(compiled(u"", more, compile_option::intoExisting, replaced), replaced);
    EXPECT_NE(replaced->codeArea, codeBefore);
    ASSERT_EQ(call(replaced, u"Main"), status::ok);
    ASSERT_EQ(call(replaced, u"Again"), status::ok);
    int64_t s = 0;
    for (int i = 0; i < 300; ++i) s = s * 2 % 1000 + 10 - i % 10;
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"-29 ", "-29  " + std::to_string(s) + " "}));
}

// Module-level statements compiled and run one by one at the same code positions: each runs its
// own expression and condition, not the form of the one before.
TEST_F(CachedCallTest, StatementsRunAsTheyCompileMakeTheirOwnForms) {
    Module* made = compiled(u"Forms",
                            u"Dim x As Double, n As Long\n"
                            u"x = 1.5\n"
                            u"n = 4\n"
                            u"x = x * 2.0 + n\n"
                            u"x = x / 4.0 - n\n"
                            u"If x < 0.0 And n > 2 Then Print \"below\"; x\n"
                            u"If x * 2.0 > 0.0 Or n < 2 Then Print \"above\"; x\n"
                            u"n = (n * 3 + 1) Mod 5\n"
                            u"n = (n * 7 - 1) Mod 4\n"
                            u"Print x; n\n",
                            compile_option::immediate);
    ASSERT_NE(made, nullptr);
    // x: 7, then -2.25; n: 13 Mod 5 = 3, then 20 Mod 4 = 0.
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"below-2.25 ", "-2.25  0 "}));
}

// A string a module's literal made outlives the module: its holders keep it when the module is
// replaced or deleted, and the new module pushes its own texts.
TEST_F(CachedCallTest, AStringOfADeletedModulesLiteralStaysWithItsHolders) {
    ASSERT_NE(compiled(u"Lib", u"Public Function Greeting() As String\n  Greeting = \"hello\"\nEnd Function\n"),
              nullptr);
    Module* user = compiled(u"User",
                            u"Use \"Lib\"\n"
                            u"Dim kept As String\n"
                            u"Sub Keep\n  kept = Greeting()\n  Print kept; Greeting()\nEnd Sub\n"
                            u"Sub Show\n  Print kept\nEnd Sub\n");
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(call(user, u"Keep"), status::ok);
    ASSERT_NE(compiled(u"Lib", u"Public Function Greeting() As String\n  Greeting = \"howdy\"\nEnd Function\n",
                       compile_option::replace),
              nullptr);
    ASSERT_EQ(call(user, u"Keep"), status::ok);
    EXPECT_EQ(call(user, u"Show"), status::ok);
    Module* lib = ops().findModuleByName(engine, u"Lib", charset::engine);
    ASSERT_NE(lib, nullptr);
    ASSERT_EQ(ops().deleteModule(engine, lib), status::ok);
    EXPECT_EQ(call(user, u"Show"), status::ok);
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"hellohello", "howdyhowdy", "howdy", "howdy"}));
}

}  // namespace
}  // namespace vkscript::testing
