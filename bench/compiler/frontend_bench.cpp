// Compiles a generated 20,000-line source through lexer and parser; reports lines per second.
#include <benchmark/benchmark.h>

#include "compiler_test_support.h"

namespace {

using vkscript::testing::Compile;

std::string generatedSource(int lines) {
    std::string source;
    int written = 0;
    for (int block = 0; written < lines; ++block) {
        std::string n = std::to_string(block);
        source += "Function Compute" + n +
                  "(a As Integer, b As String) As Double\n"
                  "    Dim total As Double, i As Integer, names(1 To 10) As String\n"
                  "    For i = 1 To 10 Step 2\n"
                  "        If a > i And b <> \"x\" Then\n"
                  "            total = total + a * i / (i + 1) - Len(b)\n"
                  "        ElseIf a = 0 Then\n"
                  "            names(i) = Left$(b, 2) & \"-\" & Str$(i)\n"
                  "        Else\n"
                  "            total = total - 1 ' adjust\n"
                  "        End If\n"
                  "    Next i\n"
                  "    Select Case total\n"
                  "        Case Is > 100, 1 To 5\n"
                  "            Print \"big\"; total\n"
                  "        Case Else\n"
                  "            total = 0\n"
                  "    End Select\n"
                  "    Compute" +
                  n +
                  " = total\n"
                  "End Function\n"
                  "\n";
        written += 20;
    }
    return source;
}

void compileTwentyThousandLines(benchmark::State& state) {
    const int lines = 20000;
    std::string source = generatedSource(lines);
    for (auto _ : state) {
        Compile compile(source);
        if (compile.status != 0) state.SkipWithError("the generated source did not compile");
        benchmark::DoNotOptimize(compile.context->programNode);
    }
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(lines) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(compileTwentyThousandLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
