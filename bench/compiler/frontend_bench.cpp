// Compiles a generated 20,000-line source through lexer and parser; reports lines per second.
#include <benchmark/benchmark.h>

#include "compiler_test_support.h"
#include "generated_source.h"

namespace {

using vkbench::generatedSource;
using vkscript::testing::Compile;

// Source generation stays outside the timed loop, so an iteration covers only constructing and
// destroying one Compile.
void compileTwentyThousandLines(benchmark::State& state) {
    const int lines = 20000;
    std::string source = generatedSource(lines);
    for (auto _ : state) {
        Compile compile(source);
        if (compile.status != 0) state.SkipWithError("the generated source did not compile");
        // Keeps the optimizer from discarding a result nothing else reads.
        benchmark::DoNotOptimize(compile.context->programNode);
    }
    // kIsRate divides by measured time: 10 iterations in 0.5 seconds report 400,000.
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(lines) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(compileTwentyThousandLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
