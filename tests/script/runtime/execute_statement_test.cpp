// The Execute statement through scripts: its text runs in a temporary module that is gone
// afterwards, nested statements, texts that do not compile and errors inside the text.
#include <cctype>

#include "compiler/codegen_fixture.h"
#include "core/engine_record.h"
#include "engine/module_manager.h"
#include "module/module_store.h"

namespace vkscript::testing {
namespace {

// Scripts run as whole programs, and the tests compare all printed output, including the line an
// untrapped error adds, with an exact string. run wraps statements in Sub Main and records how
// many modules the engine gained; a test that needs Public definitions calls runProgram itself,
// which leaves modulesLeft at 0. Afterwards most tests inspect the engine, because a leftover
// module or a nonzero executeDepth would not show in the output.
class ExecuteTest : public CodegenTest {
protected:
    int moduleCount() {
        int n = 0;
        for (Module* m = engine->allModules.first; m; m = m->allModulesLink.next) ++n;
        return n;
    }
    std::string run(const std::string& body) {
        int before = moduleCount();
        std::string out = runProgram("Sub Main\n" + body + "End Sub\n");
        modulesLeft = moduleCount() - before;
        return out;
    }
    int modulesLeft = 0;
};

TEST_F(ExecuteTest, TextRunsAndLeavesNoModule) {
    EXPECT_EQ(run("  Execute \"Print 5\"\n  Print 6\n"), " 5 \n 6 \n");
    EXPECT_EQ(modulesLeft, 1);  // the program itself
    EXPECT_EQ(engine->executeDepth, 0);
    EXPECT_EQ(lookupModule(engine, engine->executeText1), nullptr);
}

TEST_F(ExecuteTest, TextSeesThePublicDefinitionsOfTheCallingModule) {
    // Without the doubled quotes the text is Greet "you": n = n + 1. Printing 5 after n = 4 shows
    // that it changes the caller's own variable, not a copy.
    std::string out = runProgram(
        "Public n As Long\n"
        "Public Sub Greet(who As String)\n  Print \"hi \"; who\nEnd Sub\n"
        "Sub Main\n  n = 4\n  Execute \"Greet \"\"you\"\": n = n + 1\"\n  Print n\nEnd Sub\n");
    EXPECT_EQ(out, "hi you\n 5 \n");
    EXPECT_EQ(lookupModule(engine, engine->executeText1), nullptr);
    EXPECT_EQ(engine->executeDepth, 0);
}

TEST_F(ExecuteTest, TemporaryModulesLeaveTheCallingModuleWithoutUsers) {
    // The failed compile comes first, so printing 7 also shows that a later Execute still works
    // after it.
    EXPECT_EQ(run("  On Error Resume Next\n  Execute \"Print 1 +\"\n  Print Err\n  Execute \"Print 7\"\n"),
              " 156 \n 7 \n");
    EXPECT_EQ(modulesLeft, 1);
    for (Module* m = engine->allModules.first; m; m = m->allModulesLink.next)
        EXPECT_EQ(m->firstUser, nullptr) << "a temporary module's USE went with it";
}

TEST_F(ExecuteTest, NestedStatementsCompileIntoModulesOfTheirOwn) {
    // The inner text runs while the outer module exists: its module has the second name.
    EXPECT_EQ(run("  Execute \"Execute \"\"Print 2\"\": Print 3\"\n"), " 2 \n 3 \n");
    EXPECT_EQ(modulesLeft, 1);
    EXPECT_EQ(engine->executeDepth, 0);
}

TEST_F(ExecuteTest, TextThatDoesNotCompileRaises156) {
    EXPECT_EQ(run("  Print 1\n  Execute \"Print 1 +\"\n  Print 2\n"), " 1 \nerror 156 at line 3\n");
    EXPECT_EQ(modulesLeft, 1);
    EXPECT_EQ(engine->executeDepth, 0);
}

TEST_F(ExecuteTest, AnErrorTheExecutingCodeTrapsGoesOnThere) {
    EXPECT_EQ(run("  On Error Goto Failed\n  Execute \"Print 1 +\"\n  Exit Sub\nFailed:\n  Print Err\n  Resume Next\n"),
              " 156 \n");
    EXPECT_EQ(engine->executeDepth, 0);
}

TEST_F(ExecuteTest, AnErrorInsideTheTextBecomes156) {
    EXPECT_EQ(run("  x = 0\n  Execute \"y = 1 / 0\"\n"), "error 156 at line 3\n");
    EXPECT_EQ(modulesLeft, 1);
    EXPECT_EQ(engine->executeDepth, 0);
}

TEST_F(ExecuteTest, AnErrorInsideTheTextEndsItAtThatStatement) {
    // The second statement of the text never runs; the caller sees 156 whose text names the
    // temporary module and the line of the text that failed.
    EXPECT_EQ(run("  Execute \"Print 1\" & Chr$(10) & \"y = 1 / 0\" & Chr$(10) & \"Print 2\"\n"),
              " 1 \nerror 156 at line 2\n");
    std::string reported;
    for (const SeenRequest& r : seen)
        if (r.request == RequestReportError) reported = r.argumentText;
    std::string name;
    // Both sides are upper-cased so that the match ignores case; position 0 requires the report to
    // begin with the module name.
    for (const char16_t* c = engine->executeText1; *c; ++c) name += char(std::toupper(*c));
    for (char& c : reported) c = char(std::toupper(c));
    EXPECT_EQ(reported.find(name + "(2)"), 0u) << reported;
    EXPECT_EQ(modulesLeft, 1);
    EXPECT_EQ(engine->executeDepth, 0);
}

TEST_F(ExecuteTest, AnErrorInsideTheTextThatTheCallerTrapsGoesOnAfterTheStatement) {
    // Resume Next continues at Print 3, after the whole Execute, so the text's remaining Print 2
    // is dropped.
    EXPECT_EQ(run("  On Error Goto Failed\n  Execute \"y = 1 / 0\" & Chr$(10) & \"Print 2\"\n  Print 3\n"
                  "  Exit Sub\nFailed:\n  Print Err\n  Resume Next\n"),
              " 156 \n 3 \n");
    EXPECT_EQ(engine->executeDepth, 0);
}

TEST_F(ExecuteTest, AnErrorInTheInitializerOfTheTextBecomes156) {
    const char* body =
        "  On Error Goto Failed\n"
        "  Execute \"Sub Initialize\" & Chr$(10) & \"y = 1 / 0\" & Chr$(10) & \"End Sub\"\n"
        "  Exit Sub\nFailed:\n  Print Err\n  Resume Next\n";
    EXPECT_EQ(run(body), " 156 \n");
    EXPECT_EQ(modulesLeft, 1);
    EXPECT_EQ(engine->executeDepth, 0);
}

TEST_F(ExecuteTest, TheInitializerOfTheTextRuns) {
    // Nothing in the text calls Initialize; 7 before 8 shows it runs before Execute returns.
    EXPECT_EQ(run("  Execute \"Sub Initialize\" & Chr$(10) & \"Print 7\" & Chr$(10) & \"End Sub\"\n  Print 8\n"),
              " 7 \n 8 \n");
    EXPECT_EQ(modulesLeft, 1);
}

}  // namespace
}  // namespace vkscript::testing
