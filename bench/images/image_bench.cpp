// Compiling a generated 20,000-line source (the front-end benchmark's) against loading the images
// of its modules from memory, of this machine's byte order and of the other. The source is split
// into as many modules as the 16-bit areas need; each round makes and deletes every module.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/image_test_support.h"
#include "generated_source.h"
#include "vkhost/reference_host.h"
#include "vkscript.h"

namespace {

using vkscript::testing::MemoryImage;

// Times three ways of getting the same modules into an engine: compiling generated text, loading
// images as this machine saves them, and loading those images with the byte order swapped. One
// Workload, built on first use, owns the engine, the module texts and both sets of images; its
// constructor compiles everything once to obtain the images. Each benchmark checks that the
// workload is ready, then repeats compileAll or loadAll followed by deleteAll, so a round starts
// without the modules of the last.
constexpr int TotalLines = 20000;
constexpr int FunctionsPerModule = 50;  // a module's code stays well inside its 65,280 bytes

// Widens the text char by char, which gives valid UTF-16 because the generated source is plain
// ASCII.
std::u16string function(int n) {
    std::string text = vkbench::generatedFunction(n);
    return std::u16string(text.begin(), text.end());
}

class FixedOwner final : public vkhost::CountedService<IUnknown> {};
uint16_t noRequests(vkscript::Engine*, int32_t, uintptr_t, void*) { return 0; }
uint16_t noDiagnostics(vkscript::Engine*, vkscript::Module*, uint16_t, uint16_t, uint16_t, const void*, const void*) {
    return 0;
}

// The engine is created with the host's services and the owner's address, so both are members: the
// destructor body destroys the engine before any member goes.
struct Workload {
    vkhost::ReferenceHost host;
    FixedOwner owner;
    vkscript::Engine* engine = nullptr;
    std::vector<std::u16string> names;
    std::vector<std::u16string> sources;
    std::vector<std::vector<uint8_t>> images[2];  // this machine's byte order, the other
    bool ready = false;

    Workload() {
        if (vkscript::createEngine(0, 0, &noRequests, "EN", 0, vkscript::charset::engine, &engine, host.services(), 0,
                                   &owner) != vkscript::status::ok)
            return;
        // 20,000 lines at 20 a function give 1,000 functions, and 50 to a module give 20 modules,
        // PARTA to PARTT. The one-letter suffix runs past Z above 26 modules.
        int functions = TotalLines / vkbench::GeneratedFunctionLines;
        for (int first = 0; first < functions; first += FunctionsPerModule) {
            std::u16string text;
            for (int n = first; n < first + FunctionsPerModule && n < functions; ++n) text += function(n);
            names.push_back(u"PART" + std::u16string(1, char16_t(u'A' + names.size())));
            sources.push_back(text);
        }
        std::vector<vkscript::Module*> modules;
        if (!compileAll(modules)) return;
        for (vkscript::Module* module : modules) {
            MemoryImage image;
            if (ops().saveModuleImageToStream(engine, module, &MemoryImage::write, &image) != vkscript::status::ok)
                return;
            std::string problem;
            // An empty result counts as a failed conversion and ends the preparation. Both lists
            // are filled in the order of the sources.
            images[1].push_back(vkscript::testing::otherByteOrder(image.bytes, &problem));
            if (images[1].back().empty()) return;
            images[0].push_back(image.bytes);
        }
        deleteAll(modules);
        // Set last, so every early return above leaves it false and the benchmarks report an error
        // instead of timing a partial set.
        ready = true;
    }
    ~Workload() { vkscript::destroyEngine(engine); }

    const vkscript::EngineOperationTable& ops() const { return *vkscript::operationsOf(engine); }

    bool compileAll(std::vector<vkscript::Module*>& modules) {
        for (size_t i = 0; i < sources.size(); ++i) {
            vkscript::InMemorySource source{sources[i].c_str(), nullptr, 0};
            vkscript::Module* module = nullptr;
            if (ops().compileModule(engine, names[i].c_str(), 0, &source, nullptr, vkscript::sourceInMemory,
                                    &noDiagnostics, 0, &module) != vkscript::status::ok)
                return false;
            modules.push_back(module);
        }
        return true;
    }
    // The order is an index into images: 0 for this machine's, 1 for the other. Each load reads
    // through a MemoryImage of its own, so no read position carries over between rounds.
    bool loadAll(int order, std::vector<vkscript::Module*>& modules) {
        for (const std::vector<uint8_t>& bytes : images[order]) {
            MemoryImage image{bytes};
            vkscript::Module* module = nullptr;
            if (ops().loadModuleImage(engine, &MemoryImage::read, &image, 0, 0, nullptr, vkscript::charset::engine,
                                      &module) != vkscript::status::ok)
                return false;
            modules.push_back(module);
        }
        return true;
    }
    // Emptying the vector matters as much as the deletion: the next round appends to it, and stale
    // pointers would be deleted twice.
    void deleteAll(std::vector<vkscript::Module*>& modules) {
        for (vkscript::Module* module : modules) ops().deleteModule(engine, module);
        modules.clear();
    }
};

Workload& workload() {
    // The first caller builds it before entering its timing loop, so the preparation is not
    // measured, and repeated calls of the benchmark functions share it.
    static Workload w;
    return w;
}

void setCounters(benchmark::State& state) {
    state.counters["modules"] = double(workload().sources.size());
    // kIsRate divides the value by the elapsed time: rounds of 10 ms each would show 20,000 / 0.01
    // = 2,000,000 lines per second. Image loads count the same source lines, so the three rates
    // compare directly.
    state.counters["lines_per_second"] =
        benchmark::Counter(double(TotalLines) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void compileFromText(benchmark::State& state) {
    Workload& w = workload();
    if (!w.ready) return state.SkipWithError("the workload could not be prepared");
    std::vector<vkscript::Module*> modules;
    for (auto _ : state) {
        if (!w.compileAll(modules)) return state.SkipWithError("a module did not compile");
        w.deleteAll(modules);
    }
    setCounters(state);
}

void loadImages(benchmark::State& state, int order) {
    Workload& w = workload();
    if (!w.ready) return state.SkipWithError("the workload could not be prepared");
    std::vector<vkscript::Module*> modules;
    for (auto _ : state) {
        if (!w.loadAll(order, modules)) return state.SkipWithError("an image did not load");
        w.deleteAll(modules);
    }
    setCounters(state);
}

void loadImagesOfThisByteOrder(benchmark::State& state) { loadImages(state, 0); }
void loadImagesOfTheOtherByteOrder(benchmark::State& state) { loadImages(state, 1); }

BENCHMARK(compileFromText)->Unit(benchmark::kMillisecond);
BENCHMARK(loadImagesOfThisByteOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(loadImagesOfTheOtherByteOrder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
