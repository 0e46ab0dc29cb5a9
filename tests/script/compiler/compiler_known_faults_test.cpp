// Compiler faults mended on purpose: a statement's bad mark does not outlive the statement.
#include <gtest/gtest.h>

#include "compiler/parser_tables.h"
#include "compiler_test_support.h"

namespace vkscript::testing {
namespace {

// A kind-1 diagnostic marks its statement bad; the next statement starts clean, so the
// generators (which skip bad statements) still generate it.
TEST(KnownFaultCompile, TheBadMarkEndsWithItsStatement) {
    TestServices services;
    KeywordTable keywords(services);
    CompileContext context(services, keywords);
    std::u16string name = u"n";
    reportCompileError(context, 0xD00B, &name, DiagnosticKind::Reading);
    EXPECT_TRUE(context.statementBad);
    ASSERT_GT(parserTables.statementStates.count, 0);
    context.currentState = parserTables.statementStates.states[0];
    noteStatementClass(context);
    EXPECT_FALSE(context.statementBad);

    const std::string bad = "Dim " + std::string(41, 'q');
    for (const std::string& source : {bad + "\nDim ok", bad + "\nDim ok\n"}) {
        Compile compile(source);
        EXPECT_EQ(onlyDiagnostic(compile), 0xD00B) << compile.diagnosticsText();
        EXPECT_FALSE(compile.context->statementBad) << source;
    }
}

}  // namespace
}  // namespace vkscript::testing
