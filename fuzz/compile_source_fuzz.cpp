// Fuzz target: any source text goes through the whole compiler of a real engine (lexer,
// directives, parser, semantic actions, code generation) to a status and diagnostics, and a
// module that compiled is deleted again; never a crash, a leak or a stray status.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_engine.h"

namespace {

unsigned diagnostics = 0;
uint16_t countDiagnostic(vkscript::Engine*, vkscript::Module*, uint16_t, uint16_t, uint16_t, const void*, const void*) {
    ++diagnostics;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vkfuzz::fuzzEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vkscript::Engine* e = vkfuzz::fuzzEngine();
    const vkscript::EngineOperationTable& ops = *vkscript::operationsOf(e);
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c) text.push_back(c);
    }
    vkscript::InMemorySource source{text.c_str(), nullptr, 0};
    vkscript::Module* module = nullptr;
    diagnostics = 0;
    vkscript::ApiStatus status = ops.compileModule(e, u"FUZZ", 0, &source, nullptr, vkscript::sourceInMemory,
                                                   &countDiagnostic, vkscript::compile_option::replace, &module);
    if (status == vkscript::status::ok) {
        if (!module) __builtin_trap();
        if (ops.deleteModule(e, module) != vkscript::status::ok) __builtin_trap();
    } else if (status == vkscript::status::compileFailed) {
        if (diagnostics == 0 || diagnostics > 21) __builtin_trap();
    } else if (status != vkscript::status::trapped) {
        __builtin_trap();
    }
    return 0;
}
