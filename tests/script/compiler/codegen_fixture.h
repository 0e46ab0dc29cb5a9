// Sources compiled into modules through compileModule and run through callModuleProcedure: the
// host output (requests 50 and 51) and the diagnostics, as text.
#pragma once
#include <string>
#include <vector>

#include "compiler/compiler_test_support.h"
#include "engine/module_compile.h"
#include "engine/module_lifecycle_fixture.h"

namespace vkscript::testing {

// The code as hex bytes ("1A 03 00"); a pattern may hold ?? for a byte that is a record offset.
std::string hex(const std::vector<uint8_t>& code);
bool matches(const std::string& code, const std::string& pattern);

class CodegenTest : public LifecycleTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Compiles the source as module "Prog"; the compile status. Diagnostics land in `diagnostics`.
    ApiStatus compile(const std::string& source, uint32_t options = 0);
    // The code of a procedure of the compiled module, from its start to the end of the code area.
    std::vector<uint8_t> codeOf(const std::string& procedure);
    uint16_t recordOf(const std::string& name);
    // Runs a procedure of the compiled module by name (top-level code and initializer first).
    ApiStatus call(const std::string& procedure);
    // Compiles and runs Main (when the module has one) with the arguments given: the output, then
    // "error N at line L" for a run-time error, or "compile: ID@LINE" per diagnostic.
    std::string runProgram(const std::string& source, std::vector<Value> arguments = {}, uint32_t options = 0);
    // An image's bytes loaded beside the modules there are, under `name`: the status, the module
    // in *loaded (null when refused).
    ApiStatus loadImageBytes(const std::vector<uint8_t>& bytes, const char16_t* name, Module** loaded);
    // Runs the module's Main: the status.
    ApiStatus callMain(Module* module);
    // Runs a procedure of the compiled module by its (upper-case) name: the live blocks of the
    // engine's string heap afterwards.
    uint32_t stringBlocksAfterRunning(const char16_t* procedure);
    // The host output so far: request 50 ends a line, request 51 does not.
    std::string output() const;
    // "ID@LINE" of each diagnostic, one a line.
    std::string diagnosticsText() const;

    struct Diagnostic {
        uint16_t number;
        uint16_t line;
        std::string text;
    };
    std::vector<Diagnostic> diagnostics;
    Module* program = nullptr;

private:
    static uint16_t errorCallback(Engine* engine, Module*, uint16_t includeLine, uint16_t number, uint16_t line,
                                  const void* text, const void* name);
    static CodegenTest* current;
    InMemorySource source_{};
    std::u16string text_;
};

}  // namespace vkscript::testing
