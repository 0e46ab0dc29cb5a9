// What a statement marker must notice although most pass at once: stepping switched on while
// the script runs, the containers a statement made before it called a procedure, and the time
// slice when every statement has something to end.
#include <gtest/gtest.h>

#include "engine/module_compile_fixture.h"
#include "runtime/exec_context.h"
#include "runtime/opcodes.h"
#include "runtime/runtime_services.h"

namespace vkscript::testing {
namespace {

// Statement numbers are the source's line numbers.
constexpr char16_t SteppedLoop[] =
    u"Sub Main\n"             // 1
    u"  Dim i As Long\n"      // 2
    u"  For i = 1 To 3\n"     // 3
    u"    Print i\n"          // 4
    u"    If i = 2 Then\n"    // 5
    u"      Print \"two\"\n"  // 6
    u"    Else\n"             // 7
    u"      i = i + 0\n"      // 8
    u"    End If\n"           // 9
    u"  Next\n"               // 10
    u"  Print \"done\"\n"     // 11
    u"End Sub\n";             // 12

// A statement that makes a temporary array and then calls a function with statements of its own.
constexpr char16_t TemporaryThenCall[] =
    u"Function Held() As Variant\n"
    u"  Dim a() As Long\n"
    u"  ReDim a(1 To 4)\n"
    u"  Held = a\n"
    u"End Function\n"
    u"Function Count() As Long\n"
    u"  Count = 3\n"
    u"End Function\n"
    u"Sub Main\n"
    u"  Dim k As Long\n"
    u"  k = UBound(Held()) + Count()\n"
    u"  Print \"after\"; k\n"
    u"End Sub\n";

// Loops of the same statements, one locking an array element in every pass and one not.
constexpr char16_t LockingLoops[] =
    u"Dim d() As Long\n"
    u"Sub Touch(x As Long)\n"
    u"  x = x + 1\n"
    u"End Sub\n"
    u"Sub Locking\n"
    u"  Dim i As Long\n"
    u"  ReDim d(2)\n"
    u"  For i = 1 To 3000\n"
    u"    Touch d(1)\n"
    u"  Next\n"
    u"End Sub\n"
    u"Sub Plain\n"
    u"  Dim i As Long, k As Long\n"
    u"  ReDim d(2)\n"
    u"  For i = 1 To 3000\n"
    u"    Touch k\n"
    u"  Next\n"
    u"End Sub\n";

// A loop body of typed statements, run as one block for hundreds of passes.
constexpr char16_t BlockLoop[] =
    u"Sub Main\n"                                                     // 1
    u"  Dim i As Long, a As Long, b As Long, c As Long, d As Long\n"  // 2
    u"  For i = 1 To 3000\n"                                          // 3
    u"    a = a + 1\n"                                                // 4
    u"    b = b + a\n"                                                // 5
    u"    c = c + 3\n"                                                // 6
    u"    d = d - c\n"                                                // 7
    u"  Next\n"                                                       // 8
    u"  Print a; b; c; d\n"                                           // 9
    u"End Sub\n";                                                     // 10
uint32_t readings = 0;
uint32_t stillClock() {
    ++readings;
    return 0;
}
// Moves on by one unit at the fifth reading.
uint32_t lateClock() { return ++readings < 5 ? 0 : 1; }

class StatementAttentionTest : public CompileTest {
protected:
    void TearDown() override {
        sliceClock = monotonicMilliseconds;
        CompileTest::TearDown();
    }

    Module* compiled(const char16_t* text) {
        Module* module = nullptr;
        EXPECT_EQ(compileText(u"ATTENDED", text, &module), status::ok);
        for (const SeenDiagnostic& d : diagnostics) ADD_FAILURE() << "line " << d.line << ": " << d.text;
        return module;
    }

    uint16_t procedureOf(Module* module, const char16_t* name) {
        uint16_t record = 0;
        EXPECT_EQ(ops().findSymbolInModule(engine, module, name, &record, charset::engine), status::ok);
        return record;
    }

    uint16_t runMain(Module* module, const char16_t* name = u"Main") {
        return ops().callModuleProcedure(engine, module, procedureOf(module, name), 0, nullptr, 0);
    }
};

TEST_F(StatementAttentionTest, SteppingSwitchedDuringTheRunTakesEffectAtTheNextStatement) {
    Module* module = compiled(SteppedLoop);
    ASSERT_NE(module, nullptr);
    struct Case {
        uint16_t modeAtStart;
        uint16_t modeAtSecondLine;  // set by the host while the second Print is output
        std::vector<uint16_t> steps;
    };
    const Case cases[] = {
        // The If's plain boundary before Else is no stop; End If after Else, Next and each line
        // of the last pass are.
        {0, 2, {5, 6, 10, 4, 5, 8, 9, 10, 11}},
        {2, 0, {3, 4, 5, 8, 9, 10, 4}},
    };
    for (const Case& c : cases) {
        seen.clear();
        std::vector<uint16_t> steps;
        answer = [&](int32_t request, uintptr_t, void* record) -> uint16_t {
            if (request == RequestOutputLine && lines().size() == 2) ops().setExecutionMode(engine, c.modeAtSecondLine);
            if (request == RequestStep) steps.push_back(static_cast<ExecContext*>(record)->regs.statementNumber);
            return 0;
        };
        ops().setExecutionMode(engine, c.modeAtStart);
        EXPECT_EQ(runMain(module), RunOk);
        ops().setExecutionMode(engine, 0);
        EXPECT_EQ(steps, c.steps) << c.modeAtStart << " then " << c.modeAtSecondLine;
        EXPECT_EQ(lines(), (std::vector<std::string>{" 1 ", " 2 ", "two", " 3 ", "done"}));
    }
}

TEST_F(StatementAttentionTest, ATemporaryMadeBeforeACallEndsAtTheCallersNextMarker) {
    Module* module = compiled(TemporaryThenCall);
    ASSERT_NE(module, nullptr);
    void* heldAtPrint = &heldAtPrint;
    answer = [&](int32_t request, uintptr_t, void*) -> uint16_t {
        if (request == RequestOutputLine) heldAtPrint = engine->currentContext->regs.temporaries;
        return 0;
    };
    EXPECT_EQ(runMain(module), RunOk);
    EXPECT_EQ(lines(), (std::vector<std::string>{"after 7 "}));
    EXPECT_EQ(heldAtPrint, nullptr);
}

TEST_F(StatementAttentionTest, StatementsWithSomethingToEndCountTowardsTheSliceLikeOthers) {
    Module* module = compiled(LockingLoops);
    ASSERT_NE(module, nullptr);
    sliceClock = stillClock;
    readings = 0;
    EXPECT_EQ(runMain(module, u"Plain"), RunOk);
    uint32_t plain = readings;
    readings = 0;
    EXPECT_EQ(runMain(module, u"Locking"), RunOk);
    // About one reading for 256 markers, whether each statement had a lock to end or not.
    EXPECT_GT(plain, 20u);
    EXPECT_EQ(readings, plain);
    EXPECT_EQ(count(RequestSliceOver), 0u);

    // A clock that moves on after a few readings ends the slice within the locking loop.
    sliceClock = lateClock;
    readings = 0;
    EXPECT_EQ(runMain(module, u"Locking"), RunOk);
    EXPECT_GE(count(RequestSliceOver), 1u);
}

// The slice ends inside the block's pass at the marker where the clock's reading is due, the
// statement's number and start those of that marker, and the run goes on to the same end.
TEST_F(StatementAttentionTest, ASliceEndsInsideABlockAtTheMarkerTheReadingIsDueAt) {
    Module* module = compiled(BlockLoop);
    ASSERT_NE(module, nullptr);
    sliceClock = lateClock;
    readings = 0;
    std::vector<uint16_t> stops;
    answer = [&](int32_t request, uintptr_t, void* record) -> uint16_t {
        if (request == RequestSliceOver) {
            const RegisterBlock& r = static_cast<ExecContext*>(record)->regs;
            stops.push_back(r.statementNumber);
            // the marker just before the start has that number
            EXPECT_EQ(r.statementStart[-3], opStatement);
            EXPECT_EQ(readWord(r.statementStart - 2), r.statementNumber);
        }
        return 0;
    };
    EXPECT_EQ(runMain(module), RunOk);
    // Readings at the run's start and at markers 1, 257, 513 and 769: one marker before the
    // loop and five a pass make the 769th the third of pass 154.
    EXPECT_EQ(stops, (std::vector<uint16_t>{6}));
    EXPECT_EQ(lines(), (std::vector<std::string>{" 3000  4501500  9000 -13504500 "}));
}

}  // namespace
}  // namespace vkscript::testing
