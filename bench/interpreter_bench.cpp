// Interpreter speed on hand-assembled code: a counting loop and a recursive Fibonacci.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "compiler/module_records.h"
#include "engine/engine_record.h"
#include "runtime/interpreter.h"
#include "runtime/runtime_services.h"
#include "support/bytecode_assembler.h"
#include "vkhost/test_host.h"

namespace vkscript {
namespace {

using testing::Assembler;
using testing::RecordBuilder;

uint16_t noRequests(Engine*, int32_t, uintptr_t, void*) { return 0; }

// An engine on the test host and one module built directly.
struct Bench {
  Bench() {
    if (createEngine(1, 2, &noRequests, "EN", 0, charset::engine, &engine, host.services(), 0,
                     nullptr) != status::ok)
      std::abort();
    module = static_cast<Module*>(allocateEngineBlock(engine, sizeof(Module), true));
    initModuleStorage(module, engine, 256, 256, 512, 0);
    setModuleName(module, u"BENCH", 1);
    module->flags |= ModuleTopLevelDone;
    code = std::make_unique<Assembler>(module);
    records = std::make_unique<RecordBuilder>(module);
  }
  ~Bench() {
    code.reset();
    records.reset();
    freeModuleStorage(module);
    freeEngineBlock(engine, module);
    destroyEngine(engine);
  }
  const Value& run(uint16_t procedure, Value argument) {
    code->finish();
    if (runProcedureByIndex(engine->defaultContext, module, procedure, 1, &argument,
                            RunNoHostEvents) != RunOk)
      std::abort();
    return engine->defaultContext->resultCell;
  }

  vkhost::TestHost host;
  Engine* engine = nullptr;
  Module* module = nullptr;
  std::unique_ptr<Assembler> code;
  std::unique_ptr<RecordBuilder> records;
};

constexpr uint8_t VInteger = 2, VLong = 3, VDouble = 5;
constexpr uint16_t CInteger = 1, CLong = 2, CDouble = 4;

// Function Sum(n As Long) As Double: i counts 1..n in Long with a statement marker each round;
// the total is a Double because the sum of 1..10,000,000 does not fit 32 bits.
void SumLoop(benchmark::State& state) {
  Bench b;
  uint16_t sum = b.records->procedure(u"SUM", RecordFunction, b.code->position(),
                                      {{u"N", uint16_t(CLong | DeclaredByValue)}},
                                      {{u"TOTAL", CDouble}, {u"I", CLong}}, CDouble);
  b.code->op(opRefLocalScalar, {VLong, 16}).op(opPushLongOne).op(opStoreScalar, {VLong})
      .label("test")
      .op(opStatement, {2})
      .op(opPushLocalScalar, {VLong, 16}).op(opPushArgumentScalar, {VLong, 1})
      .op(opLessEqualTyped).op(opJumpIfFalse, {"done"})
      .op(opRefLocalScalar, {VDouble, 0}).op(opPushLocalScalar, {VDouble, 0})
      .op(opPushLocalScalar, {VLong, 16}).op(opToDouble).op(opAddTyped).op(opStoreScalar, {VDouble})
      .op(opRefLocalScalar, {VLong, 16}).op(opPushLocalScalar, {VLong, 16})
      .op(opPushLongOne).op(opAddTyped).op(opStoreScalar, {VLong})
      .op(opJump, {"test"})
      .label("done")
      .op(opRefArgumentScalar, {VDouble, 0}).op(opPushLocalScalar, {VDouble, 0})
      .op(opStoreScalar, {VDouble}).op(opEndProcedure);
  Value n{};
  setLong(n, int32_t(state.range(0)));
  double result = 0;
  for (auto _ : state) result = b.run(sum, n).payload.dbl;
  if (result != double(state.range(0)) * double(state.range(0) + 1) / 2) std::abort();
  state.counters["result"] = result;
}
BENCHMARK(SumLoop)->Arg(10000000)->Unit(benchmark::kMillisecond);

// Function Fib(n As Integer) As Long: If n < 2 Then Fib = n Else Fib = Fib(n - 1) + Fib(n - 2)
void Fibonacci(benchmark::State& state) {
  Bench b;
  uint16_t fib = b.records->procedure(u"FIB", RecordFunction, b.code->position(),
                                      {{u"N", uint16_t(CInteger | DeclaredByValue)}}, {}, CLong);
  b.code->op(opPushArgumentScalar, {VInteger, 1}).op(opPushInteger8, {2}).op(opLessTyped)
      .op(opJumpIfFalse, {"recurse"})
      .op(opRefArgumentScalar, {VLong, 0}).op(opPushArgumentScalar, {VInteger, 1}).op(opToLong)
      .op(opStoreScalar, {VLong}).op(opEndProcedure)
      .label("recurse")
      .op(opRefArgumentScalar, {VLong, 0})
      .op(opFrameProcedure, {fib}).op(opPushArgumentScalar, {VInteger, 1}).op(opPushIntegerOne)
      .op(opSubtractTyped).op(opCallBound)
      .op(opFrameProcedure, {fib}).op(opPushArgumentScalar, {VInteger, 1}).op(opPushInteger8, {2})
      .op(opSubtractTyped).op(opCallBound)
      .op(opAddTyped).op(opStoreScalar, {VLong}).op(opEndProcedure);
  Value n{};
  setInteger(n, int16_t(state.range(0)));
  int32_t result = 0;
  for (auto _ : state) result = b.run(fib, n).payload.longValue;
  if (state.range(0) == 25 && result != 75025) std::abort();
  state.counters["result"] = result;
}
BENCHMARK(Fibonacci)->Arg(25)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vkscript

BENCHMARK_MAIN();
