// Fuzz target: any source text goes through the lexer, the directives and the parser to a
// compile status and diagnostics, never to a crash.
#include <cstddef>
#include <cstdint>

#include "compiler_test_support.h"
#include "runtime/error_raise.h"
#include "runtime/runtime_services.h"

// The module store comes along for its name hash; a compile without a module never reaches
// its engine services, so here they only trap.
namespace vkscript {
void* allocateEngineBlock(Engine*, uint32_t, bool) { __builtin_trap(); }
void* resizeEngineBlock(Engine*, void*, uint32_t, bool) { __builtin_trap(); }
void freeEngineBlock(Engine*, void*) { __builtin_trap(); }
void raiseError(Engine*, uint32_t) { __builtin_trap(); }
}  // namespace vkscript

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vkscript::testing::TestServices services;
    static vkscript::KeywordTable keywords(services);
    services.diagnostics.clear();
    services.files[u"inc"] = u"y = 2\n%Include \"inc2\"\n";
    services.files[u"inc2"] = u"%If A\nz = 3\n%End If\n";
    services.definedConstants = {u"A"};
    services.procedures[u"SHOW"] = vkscript::NameKind::Sub;
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    vkscript::CompileContext context(services, keywords);
    vkscript::testing::TextStream stream(text);
    int status = vkscript::compileSource(context, stream);
    if (status != 0 && status != vkscript::CompileFailed) __builtin_trap();
    if (status == vkscript::CompileFailed && services.diagnostics.empty() && context.errorCount == 0) __builtin_trap();
    if (services.diagnostics.size() > 21) __builtin_trap();
    return 0;
}
