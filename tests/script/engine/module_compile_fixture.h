// A fixture for compiles through the operation table: the English texts of the language module,
// sources in memory and the diagnostics the error callback receives.
#pragma once
#include <string>
#include <vector>

#include "compiler/compiler_test_support.h"
#include "engine/module_compile.h"
#include "engine/module_lifecycle_fixture.h"

namespace vkscript::testing {

struct SeenDiagnostic {  // as the error callback received it
    uint16_t includeLine;
    uint16_t number;
    uint16_t line;
    std::string text;
    bool hasName;
};

class CompileTest : public LifecycleTest {
protected:
    void SetUp() override {
        // The keyword and message texts of the English language module, as the compiler tests use.
        TestServices english;
        vkhost::MessageTexts* texts = host.memoryResources.module(vkhost::TestHost::languageFileName("EN"));
        for (auto& [id, text] : english.texts) texts->emplace(id, text);
        (*texts)[message::positionTemplate] = u"%s(%d): ";
        makeEngine(charset_);
        current = this;
    }
    void TearDown() override {
        runCompiler = compileWithFrontEnd;
        LifecycleTest::TearDown();
    }

    static uint16_t errorCallback(Engine* engine, Module*, uint16_t includeLine, uint16_t number, uint16_t line,
                                  const void* text, const void* name) {
        std::string t = engine->requestCharset == charset::engine ? textOf(static_cast<const char16_t*>(text))
                                                                  : std::string(static_cast<const char*>(text));
        current->diagnostics.push_back({includeLine, number, line, t, name != nullptr});
        return current->callbackAnswer;
    }

    ApiStatus compileText(const char16_t* name, const char16_t* text, Module** result, uint32_t options = 0,
                          uint32_t hostData = 0) {
        source.text = text;
        source.position = nullptr;
        source.marker = 0xAAAA;
        return ops().compileModule(engine, name, hostData, &source, nullptr, sourceInMemory, &errorCallback, options,
                                   result);
    }

    // The texts of the diagnostics, each ended by a new line.
    std::string diagnosticsText() const {
        std::string out;
        for (const SeenDiagnostic& d : diagnostics) out += d.text + "\n";
        return out;
    }

    inline static CompileTest* current = nullptr;
    int32_t charset_ = charset::engine;
    InMemorySource source{};
    std::vector<SeenDiagnostic> diagnostics;
    uint16_t callbackAnswer = 0;
};

}  // namespace vkscript::testing
