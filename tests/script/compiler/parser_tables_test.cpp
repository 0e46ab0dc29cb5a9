// The generated tables: the compressed scheme holds together, the roles are recorded, the
// parser's limits hold.
#include <gtest/gtest.h>

#include <set>

#include "compiler/parser_tables.h"
#include "compiler/token_ids.h"
#include "compiler_test_support.h"

namespace vkscript::testing {
namespace {

// Checks that the generated parser tables agree with themselves, then drives the parser up to and
// past its limits. The table tests read the shared tables through t and change nothing. The later
// tests compile sources of a chosen depth, count the blocks a node pool takes, and compare a
// byte-swapped source with a plain one.
const ParserTables& t = parserTables;

TEST(ParserTables, ShiftMatrixRowsAndColumnsAreShared) {
    std::set<int> rows;
    for (int s = 0; s < t.stateCount; ++s) {
        // An entry is the place where the state's row begins in the matrix, so it must be a
        // multiple of the row width. States with equal rows share one entry, and the set therefore
        // counts the distinct rows.
        ASSERT_EQ(t.shiftRow[s] % t.shiftColumns, 0);
        rows.insert(t.shiftRow[s]);
    }
    EXPECT_EQ(static_cast<int>(rows.size()), t.shiftRows);
    EXPECT_LT(t.shiftRows, t.stateCount);
    std::set<int> columns(t.shiftColumn, t.shiftColumn + token::ColumnCount);
    EXPECT_EQ(static_cast<int>(columns.size()), t.shiftColumns);
    EXPECT_LT(t.shiftColumns, token::ColumnCount);
}

TEST(ParserTables, EveryShiftHasATarget) {
    int shifts = 0;
    for (int s = 0; s < t.stateCount; ++s) {
        for (int token = 0; token < token::ColumnCount; ++token) {
            if (!t.canShift(s, token)) continue;
            ++shifts;
            int target = t.shiftTarget(s, token);
            ASSERT_NE(target, 0) << s << " " << token;
            // A positive target is the next state and a negative one is a rule to reduce at once:
            // -5 would mean shift, then reduce rule 5. Zero is ruled out above because it could be
            // read as neither.
            if (target > 0) {
                ASSERT_LE(target, t.acceptTarget);
            } else {
                ASSERT_LT(-target, t.ruleCount);  // shift, then reduce that rule
            }
        }
    }
    EXPECT_GT(shifts, t.stateCount);
}

TEST(ParserTables, RulesCarryLengthsFlagsAndActions) {
    for (int r = 1; r < t.ruleCount; ++r) {
        ASSERT_GE(t.ruleLength[r], -1);
        ASSERT_EQ(t.ruleFlags[r] & ~0x07, 0);
        if (t.ruleFlags[r] & RuleBuildsNode) {
            ASSERT_GT(t.ruleAction[r], 0) << r;
        }
    }
    EXPECT_GE(t.classifierIndex[token::Identifier], 0);
    EXPECT_LT(t.classifierIndex[token::Number], 0);
    EXPECT_LT(t.classifierIndex[token::Dim], 0);
}

TEST(ParserTables, RolesAreRecorded) {
    EXPECT_GT(t.statementStates.count, 0);
    EXPECT_TRUE(t.statementStates.contains(0) || t.statementStates.count > 1);
    EXPECT_NE(t.callNameState, t.parenCallState);
    EXPECT_NE(t.parenCallState, t.parenArgumentsState);
    EXPECT_TRUE(t.canShift(t.callNameState, token::LeftParen));
    EXPECT_TRUE(t.canShift(t.parenCallState, token::LeftParen));
    EXPECT_TRUE(t.canShift(t.parenArgumentsState, token::RightParen) ||
                t.reductionFor(t.parenArgumentsState, token::RightParen) > 0);
    std::set<int> openers;
    // Gathers the token that opens each recorded block state, so the check below finds a block
    // statement missing from the table.
    for (int i = 0; i < t.blockStates.count; ++i) openers.insert(t.blockStates.entries[i].opener);
    for (int opener : {token::If, token::For, token::ForAll, token::Do, token::While, token::With, token::Select,
                       token::Sub, token::Function, token::Property, token::Class, token::Type})
        EXPECT_TRUE(openers.count(opener)) << opener;
}

TEST(ParserLimits, TooDeepNestingIsDiagnosed) {
    std::string source = "x = " + std::string(400, '(') + "1" + std::string(400, ')') + "\n";
    TestServices services;
    Compile compile(services, source);
    // The 400 open parentheses must give this one diagnostic and no others after it. The test with
    // 100 shows that ordinary depths stay within the limit.
    EXPECT_EQ(onlyDiagnostic(compile), 0xD004) << compile.diagnosticsText();
}

TEST(ParserLimits, TooManyReductionsForOneTokenAreDiagnosed) {
    // 250 signs stack up; the line end then reduces them all before it can be shifted.
    TestServices services;
    Compile compile(services, "x = " + std::string(250, '-') + "1\n");
    EXPECT_EQ(onlyDiagnostic(compile), 0xD094) << compile.diagnosticsText();
    // With 150 signs the same form of source passes, which places the limit between 150 and 250.
    Compile fewer("x = " + std::string(150, '-') + "1\n");
    EXPECT_EQ(fewer.status, 0) << fewer.diagnosticsText();
}

TEST(ParserLimits, ModerateNestingParses) {
    std::string source = "x = " + std::string(100, '(') + "1" + std::string(100, ')') + "\n";
    Compile compile(source);
    EXPECT_EQ(compile.status, 0) << compile.diagnosticsText();
}

TEST(NodePoolTest, SecondBlockAfter1999NodesAndFreedNodesAreReused) {
    NodePool pool;
    SyntaxNode* first = pool.allocate();
    // Together with the first node this makes BlockSlots - 1 nodes, which is as many as one block
    // gives out.
    for (int i = 1; i < NodePool::BlockSlots - 1; ++i) pool.allocate();
    EXPECT_EQ(pool.blockCount(), 1);
    SyntaxNode* child = pool.allocate();  // the 2,000th node needs a second block
    EXPECT_EQ(pool.blockCount(), 2);
    // Linking the child makes freeSubtree release both nodes, although they lie in different
    // blocks.
    first->firstChild = child;
    first->value = 7;
    pool.freeSubtree(first);
    for (int i = 0; i < NodePool::BlockSlots - 2; ++i) pool.allocate();  // the rest of block two
    SyntaxNode* reused = pool.allocate();
    SyntaxNode* reusedToo = pool.allocate();
    EXPECT_EQ(pool.blockCount(), 2);
    // Freed nodes come back once the current block is used up. Their order is left open, so either
    // one may be first.
    EXPECT_TRUE((reused == first && reusedToo == child) || (reused == child && reusedToo == first));
    // The freed root held 7, so a reused node must be cleared before it is handed out.
    EXPECT_EQ(reused->value, 0);
    pool.allocate();
    EXPECT_EQ(pool.blockCount(), 3);
}

TEST(CompileOptionsTest, ByteSwappedSourcesReadTheSame) {
    std::u16string text = u"x = 1\r\ny = 2\r\n";
    TestServices services;
    Compile plain(services, "x = 1\ny = 2\n");
    KeywordTable keywords(services);
    CompileContext context(services, keywords);
    std::u16string units;
    // Swaps the two bytes of each unit, so "x" changes from 0x0078 to 0x7800 and can be read again
    // just with the option set below.
    for (char16_t c : text) units.push_back(static_cast<char16_t>((c >> 8) | (c << 8)));
    TextStream stream(units);
    CompileOptions options;
    options.byteSwapped = true;
    EXPECT_EQ(compileSource(context, stream, options), 0);
    ASSERT_NE(context.programNode, nullptr);
    // The plain source ends its lines with a line feed alone, so this also shows that the carriage
    // returns leave no trace in the token texts.
    EXPECT_EQ(context.tokenTexts, plain.context->tokenTexts);
}

}  // namespace
}  // namespace vkscript::testing
