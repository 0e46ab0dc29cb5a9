// Interpreter speed on hand-assembled code: a counting loop (with and without the time slice),
// a recursive Fibonacci, nested For loops with Mod and If, and a Double escape-count kernel.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "module/module_records.h"
#include "core/engine_record.h"
#include "runtime/interpreter.h"
#include "runtime/runtime_services.h"
#include "support/bytecode_assembler.h"
#include "vkhost/test_host.h"

namespace vkscript {
namespace {

using testing::Assembler;
using testing::RecordBuilder;

// Times the interpreter on procedures written directly as bytecode, without the compiler. Each
// benchmark makes its own Bench, records a procedure at the assembler's current position, emits
// the body there and runs it once per round through Bench::run. Local cells are addressed by
// offsets in steps of 16, in the order the record lists them; argument cell 0 takes the function's
// result and cell 1 holds its parameter. A store expects the target's reference to be pushed
// before the value. Results are checked after the timing loop, and a wrong one aborts the program.
uint16_t noRequests(Engine*, int32_t, uintptr_t, void*) { return 0; }

// An engine on the test host and one module built directly.
struct Bench {
    Bench() {
        if (createEngine(1, 2, &noRequests, "EN", 0, charset::engine, &engine, host.services(), 0, nullptr) !=
            status::ok)
            std::abort();
        // The module's block comes from the engine and its storage is initialised separately,
        // which is why the destructor releases the two in separate steps.
        module = static_cast<Module*>(allocateEngineBlock(engine, sizeof(Module), true));
        initModuleStorage(module, engine, 256, 256, 512, 0);
        setModuleName(module, u"BENCH", 1);
        // This module has no top-level code to run, so it is marked as already past that stage
        // before any procedure is called.
        module->flags |= ModuleTopLevelDone;
        code = std::make_unique<Assembler>(module);
        records = std::make_unique<RecordBuilder>(module);
    }
    ~Bench() {
        // Teardown runs against the order of construction: the assembler and record builder work
        // on the module, the module's storage and block belong to the engine, and the engine uses
        // the host, which as a member is destroyed after this body.
        code.reset();
        records.reset();
        freeModuleStorage(module);
        freeEngineBlock(engine, module);
        destroyEngine(engine);
    }
    // Without host events by default; 0 arms the time slice as a host's run does.
    const Value& run(uint16_t procedure, Value argument, uint16_t options = RunNoHostEvents) {
        // Called on every run, so it is repeated on code that is already finished and its cost is
        // part of each timed round.
        code->finish();
        // The argument is this function's own copy, so a procedure that changed its parameter cell
        // would not affect the caller's value for the next round.
        if (runProcedureByIndex(engine->defaultContext, module, procedure, 1, &argument, options) != RunOk)
            std::abort();
        // Refers to the context's single result cell, which the next run overwrites; callers copy
        // the payload out at once.
        return engine->defaultContext->resultCell;
    }

    vkhost::TestHost host;
    Engine* engine = nullptr;
    Module* module = nullptr;
    std::unique_ptr<Assembler> code;
    std::unique_ptr<RecordBuilder> records;
};

// Runs a Function(n As Long) As Long each round and checks its result once.
void runLongFunction(benchmark::State& state, Bench& b, uint16_t procedure, int32_t n, int32_t expected) {
    Value argument{};
    setLong(argument, n);
    int32_t result = 0;
    // Only the last round's result survives to the check, which keeps the comparison out of the
    // measured time.
    for (auto _ : state) result = b.run(procedure, argument).payload.longValue;
    if (result != expected) std::abort();
    state.counters["result"] = result;
}

// Two numberings of the same types: the V values are operands of instructions, the C values go
// into procedure records. Long is 3 in the first and 2 in the second, so they cannot be exchanged.
constexpr uint8_t VInteger = 2, VLong = 3, VDouble = 5;
constexpr uint16_t CInteger = 1, CLong = 2, CDouble = 4;

// Function Sum(n As Long) As Double: i counts 1..n in Long with a statement marker each round;
// the total is a Double because the sum of 1..10,000,000 does not fit 32 bits.
void sumLoop(benchmark::State& state, uint16_t options) {
    Bench b;
    uint16_t sum =
        b.records->procedure(u"SUM", RecordFunction, b.code->position(), {{u"N", uint16_t(CLong | DeclaredByValue)}},
                             {{u"TOTAL", CDouble}, {u"I", CLong}}, CDouble);
    b.code->op(opRefLocalScalar, {VLong, 16})
        .op(opPushLongOne)
        .op(opStoreScalar, {VLong})
        .label("test")
        .op(opStatement, {2})
        .op(opPushLocalScalar, {VLong, 16})
        .op(opPushArgumentScalar, {VLong, 1})
        .op(opLessEqualTyped)
        .op(opJumpIfFalse, {"done"})
        .op(opRefLocalScalar, {VDouble, 0})
        .op(opPushLocalScalar, {VDouble, 0})
        .op(opPushLocalScalar, {VLong, 16})
        .op(opToDouble)
        .op(opAddTyped)
        .op(opStoreScalar, {VDouble})
        .op(opRefLocalScalar, {VLong, 16})
        .op(opPushLocalScalar, {VLong, 16})
        .op(opPushLongOne)
        .op(opAddTyped)
        .op(opStoreScalar, {VLong})
        .op(opJump, {"test"})
        .label("done")
        .op(opRefArgumentScalar, {VDouble, 0})
        .op(opPushLocalScalar, {VDouble, 0})
        .op(opStoreScalar, {VDouble})
        .op(opEndProcedure);
    Value n{};
    setLong(n, int32_t(state.range(0)));
    double result = 0;
    for (auto _ : state) result = b.run(sum, n, options).payload.dbl;
    // An exact comparison is sound here: for 10,000,000 the sum is 50,000,005,000,000, well below
    // 2^53, so each partial sum is a whole number that a Double holds exactly.
    if (result != double(state.range(0)) * double(state.range(0) + 1) / 2) std::abort();
    state.counters["result"] = result;
}
void SumLoop(benchmark::State& state) { sumLoop(state, RunNoHostEvents); }
BENCHMARK(SumLoop)->Arg(10000000)->Unit(benchmark::kMillisecond);
// The same with the time slice armed, as runs for a host (vkrun) are: the cost of its check.
void SumLoopSliced(benchmark::State& state) { sumLoop(state, 0); }
BENCHMARK(SumLoopSliced)->Arg(10000000)->Unit(benchmark::kMillisecond);

// Function Fib(n As Integer) As Long: If n < 2 Then Fib = n Else Fib = Fib(n - 1) + Fib(n - 2)
void Fibonacci(benchmark::State& state) {
    Bench b;
    // The record must exist before the body is emitted, since the body names its own procedure
    // number in the two recursive calls.
    uint16_t fib = b.records->procedure(u"FIB", RecordFunction, b.code->position(),
                                        {{u"N", uint16_t(CInteger | DeclaredByValue)}}, {}, CLong);
    // The reference to the result cell is pushed first and stays on the stack beneath both calls,
    // whose results are then added and stored through it. Each call opens a frame, pushes its
    // argument and then calls. Fib(2) fails the test, calls Fib(1) = 1 and Fib(0) = 0 and stores
    // 1. The base case converts n to Long, because the parameter is Integer and the result Long.
    b.code->op(opPushArgumentScalar, {VInteger, 1})
        .op(opPushInteger8, {2})
        .op(opLessTyped)
        .op(opJumpIfFalse, {"recurse"})
        .op(opRefArgumentScalar, {VLong, 0})
        .op(opPushArgumentScalar, {VInteger, 1})
        .op(opToLong)
        .op(opStoreScalar, {VLong})
        .op(opEndProcedure)
        .label("recurse")
        .op(opRefArgumentScalar, {VLong, 0})
        .op(opFrameProcedure, {fib})
        .op(opPushArgumentScalar, {VInteger, 1})
        .op(opPushIntegerOne)
        .op(opSubtractTyped)
        .op(opCallBound)
        .op(opFrameProcedure, {fib})
        .op(opPushArgumentScalar, {VInteger, 1})
        .op(opPushInteger8, {2})
        .op(opSubtractTyped)
        .op(opCallBound)
        .op(opAddTyped)
        .op(opStoreScalar, {VLong})
        .op(opEndProcedure);
    Value n{};
    setInteger(n, int16_t(state.range(0)));
    int32_t result = 0;
    for (auto _ : state) result = b.run(fib, n).payload.longValue;
    // Only the argument 25 has a known answer here; another Arg would run unchecked. One such
    // round makes 242,785 activations of the procedure, counting the outer one, so the time is
    // mostly that of calls.
    if (state.range(0) == 25 && result != 75025) std::abort();
    state.counters["result"] = result;
}
BENCHMARK(Fibonacci)->Arg(25)->Unit(benchmark::kMillisecond);

// Function Loop(n As Long) As Long, the loop workload's kernel as the compiler lays it out:
//   For i = 1 To n: For j = 1 To n: k = (i * j) Mod 7
//     If k > 3 Then s = s + k Else s = s - 1
//   Next: Next
void NestedForLoop(benchmark::State& state) {
    Bench b;
    // Offsets must follow the order of the locals in the record below. Each For loop needs three
    // cells of state after the scalars, hence ForI at 64 and ForJ at 64 + 3 * 16 = 112.
    constexpr uint16_t I = 0, J = 16, K = 32, S = 48, ForI = 64, ForJ = 112;
    uint16_t loop =
        b.records->procedure(u"LOOP", RecordFunction, b.code->position(), {{u"N", uint16_t(CLong | DeclaredByValue)}},
                             {{u"I", CLong},
                              {u"J", CLong},
                              {u"K", CLong},
                              {u"S", CLong},
                              {u"FI1", 0},
                              {u"FI2", 0},
                              {u"FI3", 0},
                              {u"FJ1", 0},
                              {u"FJ2", 0},
                              {u"FJ3", 0}},
                             CLong);
    // Each For pushes the variable's reference, the start, the limit, the step and the reference
    // to its state cells, then opForBegin with the label behind the loop. opForNext needs only the
    // state reference and the label of the body. The inner opForBegin lies inside the outer body,
    // so J and its state are set up afresh for each I. The opStatement markers are part of the
    // measured work, as in compiled code.
    b.code->op(opStatement, {1})
        .op(opRefLocalScalar, {VLong, S})
        .op(opPushLongZero)
        .op(opStoreScalar, {VLong})
        .op(opStatement, {2})
        .op(opRefLocalScalar, {VLong, I})
        .op(opPushLongOne)
        .op(opPushArgumentScalar, {VLong, 1})
        .op(opPushOneAs, {VLong})
        .op(opRefLocalScalar, {VLong, ForI})
        .op(opForBegin, {"iend"})
        .label("ibody")
        .op(opStatement, {3})
        .op(opRefLocalScalar, {VLong, J})
        .op(opPushLongOne)
        .op(opPushArgumentScalar, {VLong, 1})
        .op(opPushOneAs, {VLong})
        .op(opRefLocalScalar, {VLong, ForJ})
        .op(opForBegin, {"jend"})
        .label("jbody")
        .op(opStatement, {4})
        .op(opRefLocalScalar, {VLong, K})
        .op(opPushLocalScalar, {VLong, I})
        .op(opPushLocalScalar, {VLong, J})
        .op(opMultiplyTyped)
        .op(opPushSmallAs, {7, VLong})
        .op(opModulo)
        .op(opStoreScalar, {VLong})
        .op(opStatement, {5})
        .op(opPushLocalScalar, {VLong, K})
        .op(opPushSmallAs, {3, VLong})
        .op(opGreaterTyped)
        .op(opJumpIfFalse, {"else"})
        .op(opStatement, {6})
        .op(opRefLocalScalar, {VLong, S})
        .op(opPushLocalScalar, {VLong, S})
        .op(opPushLocalScalar, {VLong, K})
        .op(opAddTyped)
        .op(opStoreScalar, {VLong})
        .op(opJump, {"endif"})
        .label("else")
        .op(opStatement, {8})
        .op(opRefLocalScalar, {VLong, S})
        .op(opPushLocalScalar, {VLong, S})
        .op(opPushLongOne)
        .op(opSubtractTyped)
        .op(opStoreScalar, {VLong})
        .label("endif")
        .op(opStatement, {10})
        .op(opRefLocalScalar, {VLong, ForJ})
        .op(opForNext, {"jbody"})
        .label("jend")
        .op(opStatement, {11})
        .op(opRefLocalScalar, {VLong, ForI})
        .op(opForNext, {"ibody"})
        .label("iend")
        .op(opRefArgumentScalar, {VLong, 0})
        .op(opPushLocalScalar, {VLong, S})
        .op(opStoreScalar, {VLong})
        .op(opEndProcedure);
    int32_t n = int32_t(state.range(0));
    // Worked out in C++ before timing starts. For n = 2 the products 1, 2, 2, 4 give -1 - 1 - 1 +
    // 4 = 1. The product i * j must fit 32 bits, which holds up to n = 46,340; at 3,000 it reaches
    // 9,000,000.
    int32_t expected = 0;
    for (int32_t i = 1; i <= n; ++i)
        for (int32_t j = 1; j <= n; ++j) expected += (i * j) % 7 > 3 ? (i * j) % 7 : -1;
    runLongFunction(state, b, loop, n, expected);
}
BENCHMARK(NestedForLoop)->Arg(3000)->Unit(benchmark::kMillisecond);

// Function Escape(n As Long) As Long, the float workload's kernel on an n x n grid, at most 100
// rounds a point, in typed Double arithmetic as the compiler lays it out.
void EscapeCounts(benchmark::State& state) {
    Bench b;
    // Nine scalars fill offsets 0 to 143, then each loop takes three state cells: ForY at 144,
    // ForX at 192. Inserting a local in the record means shifting every later constant.
    constexpr uint16_t X = 0, Y = 16, N = 32, S = 48, CI = 64, CR = 80, ZR = 96, ZI = 112, T = 128, ForY = 144,
                       ForX = 192;
    uint16_t escape = b.records->procedure(u"ESCAPE", RecordFunction, b.code->position(),
                                           {{u"SIZE", uint16_t(CLong | DeclaredByValue)}},
                                           {{u"X", CLong},
                                            {u"Y", CLong},
                                            {u"N", CLong},
                                            {u"S", CLong},
                                            {u"CI", CDouble},
                                            {u"CR", CDouble},
                                            {u"ZR", CDouble},
                                            {u"ZI", CDouble},
                                            {u"T", CDouble},
                                            {u"FY1", 0},
                                            {u"FY2", 0},
                                            {u"FY3", 0},
                                            {u"FX1", 0},
                                            {u"FX2", 0},
                                            {u"FX3", 0}},
                                           CLong);
    Assembler& c = *b.code;
    // Emits code that leaves the square of the Double at the given offset on the stack. Each use
    // appends three more instructions; nothing is called at run time.
    auto square = [&c](uint16_t at) {
        c.op(opPushLocalScalar, {VDouble, at}).op(opPushLocalScalar, {VDouble, at}).op(opMultiplyTyped);
    };
    c.op(opStatement, {1}).op(opRefLocalScalar, {VLong, S}).op(opPushLongZero).op(opStoreScalar, {VLong});
    // For Y = 0 To SIZE - 1: the limit is computed once on the stack before the loop begins.
    c.op(opStatement, {2})
        .op(opRefLocalScalar, {VLong, Y})
        .op(opPushLongZero)
        .op(opPushArgumentScalar, {VLong, 1})
        .op(opPushLongOne)
        .op(opSubtractTyped)
        .op(opPushOneAs, {VLong})
        .op(opRefLocalScalar, {VLong, ForY})
        .op(opForBegin, {"yend"});
    c.label("ybody");
    // CI = Y * 2 / SIZE - 1. With a size of 200, Y = 0 gives -1, Y = 100 gives 0 and Y = 199 gives
    // 0.99. The multiplication comes before the division, as in the C++ check below, so that both
    // round alike.
    c.op(opStatement, {3})
        .op(opRefLocalScalar, {VDouble, CI})
        .op(opPushLocalScalar, {VLong, Y})
        .op(opToDouble)
        .op(opPushSmallAs, {2, VDouble})
        .op(opMultiplyTyped)
        .op(opPushArgumentScalar, {VLong, 1})
        .op(opToDouble)
        .op(opDivideTyped)
        .op(opPushOneAs, {VDouble})
        .op(opSubtractTyped)
        .op(opStoreScalar, {VDouble});
    c.op(opStatement, {4})
        .op(opRefLocalScalar, {VLong, X})
        .op(opPushLongZero)
        .op(opPushArgumentScalar, {VLong, 1})
        .op(opPushLongOne)
        .op(opSubtractTyped)
        .op(opPushOneAs, {VLong})
        .op(opRefLocalScalar, {VLong, ForX})
        .op(opForBegin, {"xend"});
    c.label("xbody");
    // CR = X * 3 / SIZE - 2, which for a size of 200 runs from -2 at X = 0 to 0.985 at X = 199.
    c.op(opStatement, {5})
        .op(opRefLocalScalar, {VDouble, CR})
        .op(opPushLocalScalar, {VLong, X})
        .op(opToDouble)
        .op(opPushSmallAs, {3, VDouble})
        .op(opMultiplyTyped)
        .op(opPushArgumentScalar, {VLong, 1})
        .op(opToDouble)
        .op(opDivideTyped)
        .op(opPushSmallAs, {2, VDouble})
        .op(opSubtractTyped)
        .op(opStoreScalar, {VDouble});
    // ZR, ZI and N are reset inside the X loop, because the locals keep the previous point's
    // values.
    c.op(opStatement, {6})
        .op(opRefLocalScalar, {VDouble, ZR})
        .op(opPushSmallAs, {0, VDouble})
        .op(opStoreScalar, {VDouble});
    c.op(opStatement, {7})
        .op(opRefLocalScalar, {VDouble, ZI})
        .op(opPushSmallAs, {0, VDouble})
        .op(opStoreScalar, {VDouble});
    c.op(opStatement, {8}).op(opRefLocalScalar, {VLong, N}).op(opPushLongZero).op(opStoreScalar, {VLong});
    c.label("while");
    // The result of N < 100 waits on the stack while the squares are added and compared with 4.
    // opAnd then joins the two results, so both conditions are evaluated every time, unlike the
    // short-circuit && in the C++ version; the outcome is the same.
    c.op(opStatement, {9}).op(opPushLocalScalar, {VLong, N}).op(opPushSmallAs, {100, VLong}).op(opLessTyped);
    square(ZR);
    square(ZI);
    c.op(opAddTyped).op(opPushSmallAs, {4, VDouble}).op(opLessEqualTyped).op(opAnd).op(opJumpIfFalse, {"wend"});
    // The new real part goes to T first, because the next statement still needs the old ZR.
    c.op(opStatement, {10}).op(opRefLocalScalar, {VDouble, T});
    square(ZR);
    square(ZI);
    c.op(opSubtractTyped).op(opPushLocalScalar, {VDouble, CR}).op(opAddTyped).op(opStoreScalar, {VDouble});
    // Multiplies 2 by ZR and that by ZI, in the same order as the C++ expression.
    c.op(opStatement, {11})
        .op(opRefLocalScalar, {VDouble, ZI})
        .op(opPushSmallAs, {2, VDouble})
        .op(opPushLocalScalar, {VDouble, ZR})
        .op(opMultiplyTyped)
        .op(opPushLocalScalar, {VDouble, ZI})
        .op(opMultiplyTyped)
        .op(opPushLocalScalar, {VDouble, CI})
        .op(opAddTyped)
        .op(opStoreScalar, {VDouble});
    // ZR may change only now that ZI has been updated from its old value.
    c.op(opStatement, {12})
        .op(opRefLocalScalar, {VDouble, ZR})
        .op(opPushLocalScalar, {VDouble, T})
        .op(opStoreScalar, {VDouble});
    c.op(opStatement, {13})
        .op(opRefLocalScalar, {VLong, N})
        .op(opPushLocalScalar, {VLong, N})
        .op(opPushLongOne)
        .op(opAddTyped)
        .op(opStoreScalar, {VLong});
    c.op(opStatement, {14}).op(opJump, {"while"});
    c.label("wend");
    // Reached both by escaping and by using up the 100 rounds, so a point adds at most 100. A 200
    // x 200 grid therefore stays within 4,000,000, which fits a Long.
    c.op(opStatement, {15})
        .op(opRefLocalScalar, {VLong, S})
        .op(opPushLocalScalar, {VLong, S})
        .op(opPushLocalScalar, {VLong, N})
        .op(opAddTyped)
        .op(opStoreScalar, {VLong});
    c.op(opStatement, {16}).op(opRefLocalScalar, {VLong, ForX}).op(opForNext, {"xbody"});
    c.label("xend");
    c.op(opStatement, {17}).op(opRefLocalScalar, {VLong, ForY}).op(opForNext, {"ybody"});
    c.label("yend");
    c.op(opRefArgumentScalar, {VLong, 0})
        .op(opPushLocalScalar, {VLong, S})
        .op(opStoreScalar, {VLong})
        .op(opEndProcedure);
    int32_t size = int32_t(state.range(0));
    // Repeats the kernel in C++ step by step, since the totals must agree exactly. At x = 0, y = 0
    // the point is (-2, -1): the first round makes zr = -2, zi = -1, and 4 + 1 exceeds 4, so it
    // adds 1. At x = 100, y = 100 of a 200 grid the point (-0.5, 0) never escapes and adds 100.
    int32_t expected = 0;
    for (int32_t y = 0; y < size; ++y) {
        double ci = y * 2.0 / size - 1.0;
        for (int32_t x = 0; x < size; ++x) {
            double cr = x * 3.0 / size - 2.0, zr = 0, zi = 0;
            int32_t n = 0;
            while (n < 100 && zr * zr + zi * zi <= 4.0) {
                double t = zr * zr - zi * zi + cr;
                zi = 2.0 * zr * zi + ci;
                zr = t;
                ++n;
            }
            expected += n;
        }
    }
    runLongFunction(state, b, escape, size, expected);
}
BENCHMARK(EscapeCounts)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vkscript

BENCHMARK_MAIN();
