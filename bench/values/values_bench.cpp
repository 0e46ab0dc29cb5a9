// Speed of the generic operators the interpreter calls for Variant operands, and of concatenation.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/engine_record.h"
#include "runtime/script_string.h"
#include "runtime/value.h"
#include "vkhost/test_host.h"
#include "vkscript/engine_api.h"

namespace vkscript {
namespace {

// An engine on the test host; on the way out it must have left nothing allocated.
struct BenchEngine {
    BenchEngine() {
        if (createEngine(0, 0, nullptr, "EN", 0, charset::engine, &engine, host.services(), 0, nullptr) != status::ok)
            std::abort();
    }
    ~BenchEngine() {
        destroyEngine(engine);
        if (!host.nothingHeld() || host.heaps.badReleases() != 0) std::abort();
    }
    vkhost::TestHost host;
    Engine* engine = nullptr;
};

// One binary operator on two cells of one type, reset each round without allocation. The operands
// pass through DoNotOptimize so the compiler knows neither their values nor the result.
template <class T>
void binaryOperator(benchmark::State& state, BinaryOperator op, void (*set)(Value&, T, uint16_t), T left, T right,
                    Value expected) {
    BenchEngine b;
    Value cells[2];
    for (auto _ : state) {
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        set(cells[0], left, InVariant);
        set(cells[1], right, InVariant);
        op(cells, b.engine);
        benchmark::DoNotOptimize(cells[0]);
        benchmark::ClobberMemory();
    }
    if (cells[0].type != expected.type || cells[0].payload.bits != expected.payload.bits)
        state.SkipWithError("wrong result");
}

Value variantLong(int32_t n) {
    Value v{};
    setLong(v, n, InVariant);
    return v;
}
Value variantDouble(double d) {
    Value v{};
    setDouble(v, d, InVariant);
    return v;
}
Value variantBoolean(bool b) {
    Value v{};
    setBoolean(v, b, InVariant);
    return v;
}

// addValues and genericLessThan are what the interpreter's Add and Less call for Variant operands.
BENCHMARK_CAPTURE(binaryOperator, GenericAddLong, addValues, setLong, int32_t(123456), int32_t(654321),
                  variantLong(777777));
BENCHMARK_CAPTURE(binaryOperator, GenericAddDouble, addValues, setDouble, 1.25, 2.5, variantDouble(3.75));
BENCHMARK_CAPTURE(binaryOperator, GenericLessLong, genericLessThan, setLong, int32_t(-5), int32_t(7),
                  variantBoolean(true));
BENCHMARK_CAPTURE(binaryOperator, GenericLessDouble, genericLessThan, setDouble, 2.5, -1.0, variantBoolean(false));

// compareValues alone, on cells already of one type: the comparison code without the Boolean.
template <class Set, class T>
void compareCode(benchmark::State& state, Set set, T left, T right) {
    BenchEngine b;
    Value cells[2];
    int code = CompareNone;
    for (auto _ : state) {
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
        set(cells[0], left, InVariant);
        set(cells[1], right, InVariant);
        code = compareValues(cells, b.engine);
        benchmark::DoNotOptimize(code);
    }
    if (code != CompareLess) state.SkipWithError("wrong comparison code");
}
void CompareValuesLong(benchmark::State& state) { compareCode(state, setLong, int32_t(3), int32_t(40)); }
void CompareValuesDouble(benchmark::State& state) { compareCode(state, setDouble, -0.5, 0.5); }
BENCHMARK(CompareValuesLong);
BENCHMARK(CompareValuesDouble);

// Two 500-character strings into one of 1,000. Each round the cells take their own references,
// as pushing two variables does, and the result and the right operand are released, as the
// store and the pop do.
void Concatenate1000(benchmark::State& state) {
    BenchEngine b;
    const std::u16string half(500, u'x'), otherHalf(500, u'y');
    char16_t* left = newStringFromText(b.engine, half.data(), uint32_t(half.size()));
    char16_t* right = newStringFromText(b.engine, otherHalf.data(), uint32_t(otherHalf.size()));
    Value cells[2];
    bool correct = true;
    for (auto _ : state) {
        cells[0].payload.bits = 0;
        cells[0].payload.string = addStringRef(b.engine, left);
        cells[0].type = uint16_t(ValueType::String) | InVariant;
        cells[1].payload.bits = 0;
        cells[1].payload.string = addStringRef(b.engine, right);
        cells[1].type = uint16_t(ValueType::String) | InVariant;
        concatenate(cells, b.engine);
        benchmark::DoNotOptimize(cells[0].payload.string);
        benchmark::ClobberMemory();
        const char16_t* joined = cells[0].payload.string;
        correct = correct && stringLength(joined) == 1000 && joined[0] == u'x' && joined[999] == u'y';
        releaseOperandCell(b.engine, &cells[1]);
        releaseOperandCell(b.engine, &cells[0]);
    }
    releaseString(b.engine, left);
    releaseString(b.engine, right);
    if (!correct) state.SkipWithError("wrong concatenation");
    state.SetBytesProcessed(int64_t(state.iterations()) * 1000 * int64_t(sizeof(char16_t)));
}
BENCHMARK(Concatenate1000);

}  // namespace
}  // namespace vkscript

BENCHMARK_MAIN();
