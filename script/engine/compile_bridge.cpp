// The join between the module manager and the compiler front end: a compile's reader becomes the
// front end's source stream, its diagnostics come back to the module's error callback.
#include "compiler/compile_driver.h"
#include "core/error_ids.h"
#include "engine/engine_compiler_services.h"
#include "compiler/keyword_table.h"
#include "engine/module_compile.h"
#include "engine/module_entries.h"
#include "engine/module_manager.h"
#include "core/error_raise.h"
#include "runtime/interpreter.h"
#include "runtime/script_string.h"
#include "runtime/value.h"

namespace vkscript {

namespace {

// Each call goes straight to the compile's reader, so no character is held back here. Only a
// reference to the ModuleCompile is kept, so the compile must outlive the stream.
class ModuleSource : public SourceStream {
public:
    explicit ModuleSource(ModuleCompile& compile) : compile_(compile) {}
    char16_t nextUnit() override { return compile_.nextCharacter(); }
    bool ended() override { return compile_.readerEnded(); }
    std::uint16_t malformedLine() override { return compile_.malformedLine(); }

private:
    ModuleCompile& compile_;
};

class ModuleCompilerServices : public EngineCompilerServices {
public:
    explicit ModuleCompilerServices(ModuleCompile& compile)
        : EngineCompilerServices(*compile.engine, compile.module), compile_(compile) {}
    std::uint16_t compileError(const CompileDiagnostic& diagnostic) override {
        // An empty source name goes on as a null pointer, not as an empty string. Both text
        // pointers belong to the diagnostic, which stays alive for the length of the call.
        const char16_t* name = diagnostic.sourceName.empty() ? nullptr : diagnostic.sourceName.c_str();
        return compile_.report(diagnostic.includeLine, diagnostic.id, diagnostic.line, diagnostic.text.c_str(), name);
    }

private:
    ModuleCompile& compile_;
};

// Constant expressions run in the engine's current context while the module compiles.
class EngineCodeRunner : public CodeRunner {
public:
    explicit EngineCodeRunner(Engine* engine) : engine_(engine) {}
    bool runForResult(Module* module, std::uint16_t start, Value* out, std::u16string* textOut,
                      std::u16string* error) override {
        // With no current context there is nothing to run the code in. The caller gets false with
        // *error untouched, so a failure need not come with a message.
        if (!engine_->currentContext) return false;
        Value result{};
        char16_t* text = runCodeForResult(engine_, module, start, &result);
        // A non-null return is the error's message and means the run failed. The result cell is
        // released on this path too, since it may have been filled before the error.
        if (text) {
            *error = text;
            releaseValue(engine_, &result);
            return false;
        }
        uint16_t type = result.type & TypeMask;
        // A string leaves through textOut, with *out set to empty. The characters must be copied
        // before releaseValue, because the result cell owns them.
        if (type == uint16_t(ValueType::String) && !(result.type & ContainerMask)) {
            const char16_t* chars = result.payload.string;
            textOut->assign(chars ? chars : u"", stringLength(chars));
            releaseValue(engine_, &result);
            setEmpty(*out);
            return true;
        }
        // The range test relies on the order of the ValueType members from Integer to Date, with
        // Boolean tested apart. Other types, and values with a container bit, are released and
        // refused without a message.
        bool scalar = (type >= uint16_t(ValueType::Integer) && type <= uint16_t(ValueType::Date)) ||
                      type == uint16_t(ValueType::Boolean);
        if (!scalar || (result.type & ContainerMask)) {
            releaseValue(engine_, &result);
            return false;
        }
        *out = result;
        out->type &= uint16_t(~InVariant);
        return true;
    }
    bool runStatement(Module* module, std::uint16_t start) override {
        if (!engine_->currentContext) return false;
        return runCurrentContext(engine_, module, start, 0) == RunOk;
    }

private:
    Engine* engine_;
};

constexpr uint16_t MaxUseNameChars = 128;

// The host's USE list: a null-terminated array of module names in the host's character set.
std::vector<std::u16string> useNamesOf(Engine* engine, const void* useList) {
    std::vector<std::u16string> names;
    if (!useList) return names;
    // The list has no count: the first null pointer ends it, so a list that starts with null gives
    // no names.
    for (auto* at = static_cast<const void* const*>(useList); *at; ++at) {
        // One unit more than the limit passed to nameFromHost, which leaves room for the closing
        // zero.
        char16_t name[MaxUseNameChars + 1];
        nameFromHost(engine, *at, engine->requestCharset, name, MaxUseNameChars);
        names.emplace_back(name);
    }
    return names;
}

}  // namespace

// Services, context, runner and source are all locals that refer to one another or to the compile.
// They stay valid because compileSource finishes before this function returns.
uint16_t compileWithFrontEnd(ModuleCompile& compile) {
    Engine* engine = compile.engine;
    // The table is dereferenced two lines down to build the context, so a missing one has to raise
    // first.
    if (!engine->keywordTable) raiseError(engine, run_error::InternalError);
    ModuleCompilerServices services(compile);
    CompileContext context(services, *engine->keywordTable);
    EngineCodeRunner runner(engine);
    context.module = compile.module;
    context.codeRunner = &runner;
    context.immediate = (compile.options & compile_option::immediate) != 0;
    ModuleSource source(compile);
    CompileOptions options;
    options.byteSwapped = (compile.options & compile_option::byteSwapped) != 0;
    options.relocateIncludeDiagnostics = (compile.options & compile_option::includeAtStatement) != 0;
    // gateA alone turns on both refuseConditionals and prototypeMode. gateA with gateB keeps
    // prototypeMode but lets conditionals through, and gateB alone sets neither.
    options.refuseConditionals =
        (compile.options & compile_option::gateA) && !(compile.options & compile_option::gateB);
    options.prototypeMode = (compile.options & compile_option::gateA) != 0;
    options.useNames = useNamesOf(engine, compile.useList);
    return uint16_t(compileSource(context, source, options));
}

}  // namespace vkscript
