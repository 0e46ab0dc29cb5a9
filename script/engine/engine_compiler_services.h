// The compiler's services as an engine provides them: texts of its language module, its text
// converter, its platform constants, source files along its search path. Diagnostics go to the
// module manager's error callback once compiles go into modules.
#pragma once
#include "compiler/compiler_services.h"

namespace vkscript {

struct Engine;
struct Module;

class EngineCompilerServices : public CompilerServices {
public:
    // The module being compiled, when there is one, answers what call names denote.
    explicit EngineCompilerServices(Engine& engine, Module* module = nullptr) : engine_(engine), module_(module) {}
    std::u16string loadText(std::uint16_t id) override;
    std::size_t loadKeywordText(std::uint16_t id, char16_t* buffer, std::size_t capacity) override;
    char16_t upperCase(char16_t c) override;
    bool isPlatformConstantDefined(std::u16string_view name) override;
    std::unique_ptr<SourceStream> openSourceFile(std::u16string_view name) override;
    NameKind findName(std::u16string_view upperName) override;
    // USE through request 55 by the module being compiled.
    std::uint16_t useModule(std::u16string_view name) override;
    // Until the module manager's error callback is there, diagnostics are counted only.
    std::uint16_t compileError(const CompileDiagnostic& diagnostic) override;

private:
    // Text id converted into wide (room for 403 units): its length.
    std::size_t convertText(std::uint16_t id, char16_t* wide);

    Engine& engine_;
    Module* module_;
};

// The engine's keyword table: built at creation from the language module, released at teardown.
void initKeywordTable(Engine& engine);
void teardownKeywordTable(Engine& engine);

}  // namespace vkscript
