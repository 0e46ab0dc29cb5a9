// The debugger through the operation table: breakpoints made and undone in a module's code,
// the execution modes, and the run events a debugging host receives while its script runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/breakpoint.h"
#include "engine/module_compile_fixture.h"
#include "runtime/exec_context.h"
#include "runtime/instruction_length.h"
#include "runtime/opcodes.h"
#include "support/bytecode_assembler.h"

namespace vkscript::testing {
namespace {

// Statement numbers are the source's line numbers.
constexpr char16_t LoopSource[] =
    u"Sub Main\n"            // 1
    u"  Dim i As Integer\n"  // 2
    u"  For i = 1 To 3\n"    // 3
    u"    Print i\n"         // 4
    u"  Next\n"              // 5
    u"  Print \"done\"\n"    // 6
    u"End Sub\n";            // 7

constexpr char16_t CallSource[] =
    u"Sub Inner\n"      // 1
    u"  Print \"a\"\n"  // 2
    u"  Print \"b\"\n"  // 3
    u"End Sub\n"        // 4
    u"Sub Main\n"       // 5
    u"  Print \"m\"\n"  // 6
    u"  Inner\n"        // 7
    u"  Print \"n\"\n"  // 8
    u"End Sub\n";       // 9

// A call whose one argument is a variable with a constant added, which the frame push can bind
// at once: stepping takes it through the general entry, stopping where the plain call does.
constexpr char16_t ArgumentCallSource[] =
    u"Function Inner(n As Long) As Long\n"  // 1
    u"  Print \"a\"; n\n"                   // 2
    u"  Inner = n + 1\n"                    // 3
    u"End Function\n"                       // 4
    u"Sub Main\n"                           // 5
    u"  Dim k As Long\n"                    // 6
    u"  k = Inner(k + 1)\n"                 // 7
    u"  Print \"n\"; Inner(k)\n"            // 8
    u"End Sub\n";                           // 9

// A recursion whose test of its argument, copy into its result and sum of two call results into
// it run from their notes once decided.
constexpr char16_t RecursionSource[] =
    u"Function Fib(n As Long) As Long\n"    // 1
    u"  If n < 2 Then\n"                    // 2
    u"    Fib = n\n"                        // 3
    u"  Else\n"                             // 4
    u"    Fib = Fib(n - 1) + Fib(n - 2)\n"  // 5
    u"  End If\n"                           // 6
    u"End Function\n"                       // 7
    u"Sub Main\n"                           // 8
    u"  Print Fib(3)\n"                     // 9
    u"End Sub\n";                           // 10

// Typed expression statements, which run from forms made at their first run.
constexpr char16_t FormSource[] =
    u"Sub Main\n"                                 // 1
    u"  Dim i As Long, x As Double, k As Long\n"  // 2
    u"  For i = 1 To 3\n"                         // 3
    u"    x = x * 2.0 + i / 4.0\n"                // 4
    u"    If x * 2.0 > 1.0 And i < 3 Then\n"      // 5
    u"      k = (k + i) Mod 5 + k * 2\n"          // 6
    u"    End If\n"                               // 7
    u"  Next\n"                                   // 8
    u"  Print k; x\n"                             // 9
    u"End Sub\n";                                 // 10

// A loop body of typed statements, If and Else, which runs as one block with its For step.
constexpr char16_t BlockSource[] =
    u"Sub Main\n"                                          // 1
    u"  Dim i As Long, j As Long, k As Long, s As Long\n"  // 2
    u"  For i = 1 To 2\n"                                  // 3
    u"    For j = 1 To 3\n"                                // 4
    u"      k = (i * j) Mod 4\n"                           // 5
    u"      If k > 1 Then\n"                               // 6
    u"        s = s + k\n"                                 // 7
    u"      Else\n"                                        // 8
    u"        s = s - 1\n"                                 // 9
    u"      End If\n"                                      // 10
    u"    Next\n"                                          // 11
    u"  Next\n"                                            // 12
    u"  Print s\n"                                         // 13
    u"End Sub\n";                                          // 14

// The block's loop run for hundreds of passes, stopped after it between the passes of the outer loop.
constexpr char16_t LongBlockSource[] =
    u"Sub Main\n"                                          // 1
    u"  Dim i As Long, j As Long, k As Long, s As Long\n"  // 2
    u"  For i = 1 To 3\n"                                  // 3
    u"    For j = 1 To 400\n"                              // 4
    u"      k = (i * j) Mod 4\n"                           // 5
    u"      If k > 1 Then\n"                               // 6
    u"        s = s + k\n"                                 // 7
    u"      Else\n"                                        // 8
    u"        s = s - 1\n"                                 // 9
    u"      End If\n"                                      // 10
    u"    Next\n"                                          // 11
    u"    Print s\n"                                       // 12
    u"  Next\n"                                            // 13
    u"End Sub\n";                                          // 14

class DebuggerTest : public CompileTest {
protected:
    Module* compiled(const char16_t* text) {
        Module* module = nullptr;
        EXPECT_EQ(compileText(u"DEBUGGED", text, &module), status::ok);
        for (const SeenDiagnostic& d : diagnostics) ADD_FAILURE() << "line " << d.line << ": " << d.text;
        return module;
    }

    // The code position of the statement marker of that number, or -1.
    static int markerOf(Module* module, uint16_t statement) {
        for (uint32_t at = 0; at < module->codeSize; at += instructionLength(module->codeArea + at)) {
            uint8_t op = module->codeArea[at];
            if ((op == opStatement || op == opStatementBreakpoint) && readWord(module->codeArea + at + 1) == statement)
                return int(at);
        }
        return -1;
    }

    uint16_t mainOf(Module* module) {
        uint16_t record = 0;
        EXPECT_EQ(ops().findSymbolInModule(engine, module, u"Main", &record, charset::engine), status::ok);
        return record;
    }

    // Answers every run event with `reply`, noting the request and the statement it came at.
    void recordEvents(uint16_t reply = 0) {
        answer = [this, reply](int32_t request, uintptr_t, void* record) -> uint16_t {
            if (request == RequestStep || request == RequestBreakpoint || request == RequestDebugBreak) {
                events.push_back({request, static_cast<ExecContext*>(record)->regs.statementNumber});
                return reply;
            }
            return 0;
        };
    }

    // Runs Main in that execution mode: the statements of the steps it stopped at.
    std::vector<int> steps(Module* module, uint16_t hostMode) {
        events.clear();
        recordEvents();
        ops().setExecutionMode(engine, hostMode);
        EXPECT_EQ(ops().callModuleProcedure(engine, module, mainOf(module), 0, nullptr, 0), RunOk);
        ops().setExecutionMode(engine, 0);
        std::vector<int> statements;
        for (const Event& e : events) {
            EXPECT_EQ(e.request, RequestStep);
            statements.push_back(e.statement);
        }
        return statements;
    }

    struct Event {
        int32_t request;
        uint16_t statement;
        bool operator==(const Event& other) const { return request == other.request && statement == other.statement; }
    };
    std::vector<Event> events;

    // Runs Main without stepping: the events of the breakpoints it stopped at.
    std::vector<Event> stopsOfARun(Module* module) {
        seen.clear();
        recordEvents();
        events.clear();
        EXPECT_EQ(ops().callModuleProcedure(engine, module, mainOf(module), 0, nullptr, 0), RunOk);
        return events;
    }
};

TEST_F(DebuggerTest, ABreakpointTurnsItsMarkerAndClearingRestoresTheCode) {
    Module* module = compiled(LoopSource);
    ASSERT_NE(module, nullptr);
    std::vector<uint8_t> before(module->codeArea, module->codeArea + module->codeSize);
    int marker = markerOf(module, 3);
    ASSERT_GE(marker, 0);

    EXPECT_EQ(ops().setBreakpoint(engine, 7, module, 3, 0), status::ok);
    EXPECT_EQ(module->codeArea[marker], opStatementBreakpoint);
    EXPECT_EQ(readWord(module->codeArea + marker + 1), 3);
    EXPECT_EQ(ops().setBreakpoint(engine, 8, module, 3, 0), status::alreadyDefined);
    EXPECT_EQ(ops().setBreakpoint(engine, 7, module, 4, 0), status::alreadyDefined);
    EXPECT_EQ(ops().findBreakpointKey(engine, module, 3), 7);
    EXPECT_EQ(ops().findBreakpointKey(engine, module, 4), noBreakpointKey);

    BreakpointInfo info{};
    ASSERT_EQ(ops().getBreakpoint(engine, 7, &info), status::ok);
    EXPECT_EQ(info.module, module);
    EXPECT_EQ(info.statement, 3);
    EXPECT_EQ(info.enabled, 1);
    EXPECT_EQ(info.key, 7);
    EXPECT_EQ(ops().enableBreakpoint(engine, 7, 0), status::ok);
    ASSERT_EQ(ops().getBreakpoint(engine, 7, &info), status::ok);
    EXPECT_EQ(info.enabled, 0);
    EXPECT_EQ(ops().getBreakpoint(engine, 7, nullptr), status::badArgument);
    EXPECT_EQ(ops().getBreakpoint(engine, 9, &info), status::notFound);
    EXPECT_EQ(ops().enableBreakpoint(engine, 9, 1), status::notFound);

    EXPECT_EQ(ops().clearBreakpoint(engine, 7), status::ok);
    EXPECT_EQ(std::vector<uint8_t>(module->codeArea, module->codeArea + module->codeSize), before);
    EXPECT_EQ(ops().clearBreakpoint(engine, 7), status::notFound);
    EXPECT_EQ(engine->breakpoints, nullptr);
}

TEST_F(DebuggerTest, AStatementWithoutCodeTakesTheNextOneOnlyWhenAsked) {
    Module* module = compiled(LoopSource);
    ASSERT_NE(module, nullptr);
    ASSERT_LT(markerOf(module, 1), 0);  // "Sub Main" has no marker of its own
    EXPECT_EQ(ops().setBreakpoint(engine, 1, module, 1, 0), status::noStatement);
    ASSERT_EQ(ops().setBreakpoint(engine, 1, module, 1, breakpoint_option::nextStatement), status::ok);
    BreakpointInfo info{};
    ASSERT_EQ(ops().getBreakpoint(engine, 1, &info), status::ok);
    EXPECT_GT(info.statement, 1);
    EXPECT_EQ(module->codeArea[markerOf(module, info.statement)], opStatementBreakpoint);
    EXPECT_EQ(ops().setBreakpoint(engine, 2, module, 900, breakpoint_option::nextStatement), status::noStatement);
}

TEST_F(DebuggerTest, RefusalsOfSetBreakpoint) {
    Module* module = compiled(LoopSource);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(ops().setBreakpoint(engine, noBreakpointKey, module, 3, 0), status::badArgument);
    EXPECT_EQ(ops().setBreakpoint(engine, 1, nullptr, 3, 0), status::badArgument);
    EXPECT_EQ(ops().findBreakpointKey(engine, nullptr, 3), noBreakpointKey);
    // Code whose last instruction runs past the end has no statement there.
    Module* cut = emptyModule(u"CUT");
    ASSERT_NE(cut, nullptr);
    cut->codeArea[0] = opOnGoto;
    cut->codeArea[1] = 40;
    cut->codeSize = 2;
    EXPECT_EQ(ops().setBreakpoint(engine, 1, cut, 1, breakpoint_option::nextStatement), status::noStatement);
    cut->codeSize = 0;
}

TEST_F(DebuggerTest, BreakpointsGoWithTheirModule) {
    Module* module = compiled(LoopSource);
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(ops().setBreakpoint(engine, 1, module, 3, 0), status::ok);
    ASSERT_EQ(ops().setBreakpoint(engine, 2, module, 4, 0), status::ok);
    EXPECT_EQ(ops().deleteModule(engine, module), status::ok);
    EXPECT_EQ(engine->breakpoints, nullptr);
    // A breakpoint still set when the engine goes is freed with it (the leak check sees to it).
    Module* again = compiled(LoopSource);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ops().setBreakpoint(engine, 3, again, 4, 0), status::ok);
}

TEST_F(DebuggerTest, ModesMapBothWaysAndEveryCallClearsTheBreakRequest) {
    struct Case {
        uint16_t host;
        uint16_t internal;
    };
    for (Case c : {Case{0, 0}, Case{1, 3}, Case{2, 1}, Case{3, 4}}) {
        engine->breakRequest = 1;
        ops().setExecutionMode(engine, c.host);
        EXPECT_EQ(engine->executionMode, c.internal) << c.host;
        EXPECT_EQ(engine->currentContext->regs.mode, c.internal) << c.host;
        EXPECT_EQ(engine->breakRequest, 0) << c.host;
        EXPECT_EQ(ops().getExecutionMode(engine), c.host);
    }
    EXPECT_EQ(ops().setExecutionMode(engine, 2), 3);
    EXPECT_EQ(ops().getExecutionMode(engine), 2);
    EXPECT_EQ(ops().setExecutionMode(engine, 4), 2);
    EXPECT_EQ(engine->breakRequest, 1);
    EXPECT_EQ(engine->executionMode, 0);
    EXPECT_EQ(ops().setExecutionMode(engine, 5), status::badArgument);
    EXPECT_EQ(engine->breakRequest, 0);
    // The interpreter's step-into-only mode reads as stepping into calls.
    engine->currentContext->regs.mode = 2;
    EXPECT_EQ(ops().getExecutionMode(engine), 1);
    ops().setExecutionMode(engine, 0);
}

TEST_F(DebuggerTest, ABreakpointInALoopStopsAtEachPassAndAStopCanBeResumed) {
    Module* module = compiled(LoopSource);
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(ops().setBreakpoint(engine, 5, module, 4, 0), status::ok);
    recordEvents();
    EXPECT_EQ(ops().callModuleProcedure(engine, module, mainOf(module), 0, nullptr, 0), RunOk);
    EXPECT_EQ(events, (std::vector<Event>{{RequestBreakpoint, 4}, {RequestBreakpoint, 4}, {RequestBreakpoint, 4}}));
    EXPECT_EQ(lines(), (std::vector<std::string>{" 1 ", " 2 ", " 3 ", "done"}));

    // Disabled, it stops no more.
    events.clear();
    ASSERT_EQ(ops().enableBreakpoint(engine, 5, 0), status::ok);
    EXPECT_EQ(ops().callModuleProcedure(engine, module, mainOf(module), 0, nullptr, 0), RunOk);
    EXPECT_TRUE(events.empty());
    ASSERT_EQ(ops().enableBreakpoint(engine, 5, 1), status::ok);

    // Answered 2, the run stops with status 2 before the statement; a resume goes on.
    events.clear();
    seen.clear();
    recordEvents(RunStoppedByHost);
    EXPECT_EQ(ops().callModuleProcedure(engine, module, mainOf(module), 0, nullptr, 0), RunStoppedByHost);
    EXPECT_EQ(engine->currentContext->regs.stopEvent, 2);
    EXPECT_TRUE(lines().empty());
    recordEvents();
    ASSERT_EQ(ops().clearBreakpoint(engine, 5), status::ok);
    EXPECT_EQ(ops().resumeCurrentContext(engine), RunOk);
    EXPECT_EQ(lines(), (std::vector<std::string>{" 1 ", " 2 ", " 3 ", "done"}));
}

TEST_F(DebuggerTest, SteppingIntoOverAndOutOfACall) {
    Module* module = compiled(CallSource);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(steps(module, 1), (std::vector<int>{6, 7, 2, 3, 8}));
    EXPECT_EQ(steps(module, 2), (std::vector<int>{6, 7, 8}));

    // Out: from a breakpoint inside the callee, the next stop is the caller's next statement.
    ASSERT_EQ(ops().setBreakpoint(engine, 1, module, 2, 0), status::ok);
    events.clear();
    answer = [this](int32_t request, uintptr_t, void* record) -> uint16_t {
        if (request == RequestBreakpoint) ops().setExecutionMode(engine, 3);
        if (request == RequestStep || request == RequestBreakpoint)
            events.push_back({request, static_cast<ExecContext*>(record)->regs.statementNumber});
        return 0;
    };
    EXPECT_EQ(ops().callModuleProcedure(engine, module, mainOf(module), 0, nullptr, 0), RunOk);
    ops().setExecutionMode(engine, 0);
    EXPECT_EQ(events, (std::vector<Event>{{RequestBreakpoint, 2}, {RequestStep, 8}}));
    EXPECT_EQ(lines(), (std::vector<std::string>{"m", "a", "b", "n", "m", "a", "b", "n", "m", "a", "b", "n"}));
}

TEST_F(DebuggerTest, SteppingIntoAndOverACallWhoseArgumentIsBoundWithItsFrame) {
    Module* module = compiled(ArgumentCallSource);
    ASSERT_NE(module, nullptr);
    // Run once without stepping first, so that the calls' notes are decided.
    EXPECT_EQ(steps(module, 0), (std::vector<int>{}));
    EXPECT_EQ(steps(module, 1), (std::vector<int>{7, 2, 3, 8, 2, 3}));
    EXPECT_EQ(steps(module, 2), (std::vector<int>{7, 8}));
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"a 1 ", "a 2 ", "n 3 ", "a 1 ", "a 2 ", "n 3 ", "a 1 ", "a 2 ", "n 3 "}));
}

// Stepping stops at each statement of each call, the same before and after the notes are
// decided; breakpoints on the copy and on the sum stop at each call that runs them.
TEST_F(DebuggerTest, ARecursionStepsTheSameBeforeAndAfterItsNotesAreDecided) {
    Module* module = compiled(RecursionSource);
    ASSERT_NE(module, nullptr);
    std::vector<int> stepped = steps(module, 1);
    EXPECT_EQ(stepped, (std::vector<int>{9, 2, 5, 2, 5, 2, 3, 2, 3, 6, 2, 3, 6}));
    EXPECT_EQ(steps(module, 0), (std::vector<int>{}));
    EXPECT_EQ(steps(module, 1), stepped);

    ASSERT_EQ(ops().setBreakpoint(engine, 5, module, 3, 0), status::ok);
    ASSERT_EQ(ops().setBreakpoint(engine, 6, module, 5, 0), status::ok);
    EXPECT_EQ(stopsOfARun(module), (std::vector<Event>{{RequestBreakpoint, 5},
                                                       {RequestBreakpoint, 5},
                                                       {RequestBreakpoint, 3},
                                                       {RequestBreakpoint, 3},
                                                       {RequestBreakpoint, 3}}));
    EXPECT_EQ(lines(), (std::vector<std::string>{" 2 "}));
}

// Made into forms, the statements leave the code as it was; stepping stops at each of them and a
// breakpoint on one stops at each pass, as before their forms were made.
TEST_F(DebuggerTest, StatementsRunFromFormsStepAndStopAsTheirCodeDoes) {
    Module* module = compiled(FormSource);
    ASSERT_NE(module, nullptr);
    std::vector<uint8_t> before(module->codeArea, module->codeArea + module->codeSize);
    std::vector<int> stepped = steps(module, 1);
    EXPECT_EQ(steps(module, 0), (std::vector<int>{}));
    EXPECT_EQ(std::vector<uint8_t>(module->codeArea, module->codeArea + module->codeSize), before);
    EXPECT_EQ(steps(module, 1), stepped);
    EXPECT_EQ(std::count(stepped.begin(), stepped.end(), 4), 3);
    EXPECT_EQ(std::count(stepped.begin(), stepped.end(), 5), 3);
    EXPECT_EQ(std::count(stepped.begin(), stepped.end(), 6), 1);

    ASSERT_EQ(ops().setBreakpoint(engine, 3, module, 4, 0), status::ok);
    ASSERT_EQ(ops().setBreakpoint(engine, 4, module, 6, 0), status::ok);
    EXPECT_EQ(stopsOfARun(module),
              (std::vector<Event>{
                  {RequestBreakpoint, 4}, {RequestBreakpoint, 4}, {RequestBreakpoint, 6}, {RequestBreakpoint, 4}}));
    // x: .25, 1, 2.75; only the second pass takes the If: k = 2 Mod 5 + 0.
    EXPECT_EQ(lines(), (std::vector<std::string>{" 2  2.75 "}));
}

// Joined into one block, the statements step and stop as their code does: stepping stops at each
// marker inside the block, and breakpoints on the Else branch and the Next, set once the block is
// made, stop at each pass there.
TEST_F(DebuggerTest, StatementsRunAsOneBlockStepAndStopAsTheirCodeDoes) {
    Module* module = compiled(BlockSource);
    ASSERT_NE(module, nullptr);
    std::vector<int> stepped = steps(module, 1);
    EXPECT_EQ(steps(module, 0), (std::vector<int>{}));
    EXPECT_EQ(steps(module, 1), stepped);
    // k: 1 2 3, 2 0 2: the Then branch four times, the Else twice.
    EXPECT_EQ(std::count(stepped.begin(), stepped.end(), 5), 6);
    EXPECT_EQ(std::count(stepped.begin(), stepped.end(), 7), 4);
    EXPECT_EQ(std::count(stepped.begin(), stepped.end(), 9), 2);
    EXPECT_EQ(std::count(stepped.begin(), stepped.end(), 11), 6);

    ASSERT_EQ(ops().setBreakpoint(engine, 3, module, 9, 0), status::ok);
    ASSERT_EQ(ops().setBreakpoint(engine, 4, module, 11, 0), status::ok);
    EXPECT_EQ(stopsOfARun(module), (std::vector<Event>{{RequestBreakpoint, 9},
                                                       {RequestBreakpoint, 11},
                                                       {RequestBreakpoint, 11},
                                                       {RequestBreakpoint, 11},
                                                       {RequestBreakpoint, 11},
                                                       {RequestBreakpoint, 9},
                                                       {RequestBreakpoint, 11},
                                                       {RequestBreakpoint, 11}}));
    EXPECT_EQ(lines(), (std::vector<std::string>{" 7 "}));
}

// After the block has run hundreds of passes, a breakpoint set inside it at a stop, and stepping
// switched on there, stop at each pass as from the start.
TEST_F(DebuggerTest, ABreakpointAndSteppingSetAfterTheBlockRanStopInsideIt) {
    Module* module = compiled(LongBlockSource);
    ASSERT_NE(module, nullptr);
    // Stepping from the start: the statements after the first Print's stop.
    std::vector<int> stepped = steps(module, 1);
    auto firstPrint = std::find(stepped.begin(), stepped.end(), 12);
    ASSERT_NE(firstPrint, stepped.end());
    std::vector<int> afterFirstPrint(firstPrint + 1, stepped.end());
    std::vector<std::string> printed = lines();
    ASSERT_EQ(printed.size(), 3u);

    // A breakpoint at the first Print sets one on the Else, and the second Print clears it.
    ASSERT_EQ(ops().setBreakpoint(engine, 1, module, 12, 0), status::ok);
    seen.clear();
    events.clear();
    int prints = 0;
    answer = [&](int32_t request, uintptr_t, void* record) -> uint16_t {
        if (request == RequestBreakpoint) {
            uint16_t statement = static_cast<ExecContext*>(record)->regs.statementNumber;
            events.push_back({request, statement});
            if (statement == 12 && ++prints == 1) EXPECT_EQ(ops().setBreakpoint(engine, 2, module, 9, 0), status::ok);
            if (statement == 12 && prints == 2) EXPECT_EQ(ops().clearBreakpoint(engine, 2), status::ok);
        }
        return 0;
    };
    EXPECT_EQ(ops().callModuleProcedure(engine, module, mainOf(module), 0, nullptr, 0), RunOk);
    // i = 2: k is 2 and 0 in turn, the Else taken at every second pass.
    std::vector<Event> expected{{RequestBreakpoint, 12}};
    for (int j = 0; j < 200; ++j) expected.push_back({RequestBreakpoint, 9});
    expected.push_back({RequestBreakpoint, 12});
    expected.push_back({RequestBreakpoint, 12});
    EXPECT_EQ(events, expected);
    ASSERT_EQ(ops().clearBreakpoint(engine, 1), status::ok);

    // Stepping switched on at the first Print's stop steps as stepping from the start did.
    seen.clear();
    std::vector<int> steppedLate;
    bool stopped = false;
    ASSERT_EQ(ops().setBreakpoint(engine, 3, module, 12, 0), status::ok);
    answer = [&](int32_t request, uintptr_t, void* record) -> uint16_t {
        if (request == RequestBreakpoint && !stopped) {
            stopped = true;
            ops().setExecutionMode(engine, 1);
        } else if (request == RequestStep || request == RequestBreakpoint) {
            steppedLate.push_back(static_cast<ExecContext*>(record)->regs.statementNumber);
        }
        return 0;
    };
    EXPECT_EQ(ops().callModuleProcedure(engine, module, mainOf(module), 0, nullptr, 0), RunOk);
    ops().setExecutionMode(engine, 0);
    ASSERT_EQ(ops().clearBreakpoint(engine, 3), status::ok);
    EXPECT_EQ(steppedLate, afterFirstPrint);
    EXPECT_EQ(lines(), printed);
}

TEST_F(DebuggerTest, ABreakpointStopsOnlyWhereItsOwnMarkerIs) {
    Module* first = compiled(LoopSource);
    ASSERT_NE(first, nullptr);
    Module* second = nullptr;
    ASSERT_EQ(compileText(u"SECOND", LoopSource, &second), status::ok);
    ASSERT_EQ(ops().setBreakpoint(engine, 1, first, 4, 0), status::ok);
    recordEvents();
    EXPECT_EQ(ops().callModuleProcedure(engine, second, mainOf(second), 0, nullptr, 0), RunOk);
    EXPECT_TRUE(events.empty());
    // Both markers set: a breakpoint of either number stops in both.
    ASSERT_EQ(ops().setBreakpoint(engine, 2, second, 4, 0), status::ok);
    ASSERT_EQ(ops().enableBreakpoint(engine, 2, 0), status::ok);
    EXPECT_EQ(ops().callModuleProcedure(engine, second, mainOf(second), 0, nullptr, 0), RunOk);
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(DebuggerTest, ADebugBreakAsksTheHostAndModeFourTakesTheNextRunsEventsAway) {
    Module* module = emptyModule(u"BREAKING");
    ASSERT_NE(module, nullptr);
    Assembler code(module);
    RecordBuilder records(module);
    uint16_t start = code.position();
    code.op(opStatement, {1}).op(opDebugBreak).op(opStatement, {2}).op(opEndProcedure);
    code.finish();
    uint16_t sub = records.procedure(u"BREAKS", RecordSub, start, {}, {});
    recordEvents();
    EXPECT_EQ(ops().callModuleProcedure(engine, module, sub, 0, nullptr, 0), RunOk);
    EXPECT_EQ(events, (std::vector<Event>{{RequestDebugBreak, 1}}));

    // Answered 2, the break stops the run with its own stop event.
    events.clear();
    recordEvents(RunStoppedByHost);
    EXPECT_EQ(ops().callModuleProcedure(engine, module, sub, 0, nullptr, 0), RunStoppedByHost);
    EXPECT_EQ(engine->currentContext->regs.stopEvent, 1);
    recordEvents();
    EXPECT_EQ(ops().resumeCurrentContext(engine), RunOk);

    // The break request of mode 4 is taken by the next run, which then asks nothing.
    events.clear();
    ops().setExecutionMode(engine, 4);
    EXPECT_EQ(ops().callModuleProcedure(engine, module, sub, 0, nullptr, 0), RunOk);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(engine->breakRequest, 0);
    EXPECT_EQ(ops().callModuleProcedure(engine, module, sub, 0, nullptr, 0), RunOk);
    EXPECT_EQ(events.size(), 1u);
}

}  // namespace
}  // namespace vkscript::testing
