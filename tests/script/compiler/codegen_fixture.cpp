// The compile-and-run fixture of the code generation tests.
#include "codegen_fixture.h"

#include <cstdio>

#include "engine/image_test_support.h"
#include "module/module_records.h"

namespace vkscript::testing {

// Compiles script source held in memory, runs the resulting module and turns what happened into
// text a test can compare. A compile fills `program` and `diagnostics`; the lookups, runs and code
// dumps then work on `program`, so they need a successful compile first. What the script prints is
// gathered from the host requests in `seen`. Two helpers render code bytes as hex text and match
// that text against a pattern.
std::string hex(const std::vector<uint8_t>& code) {
    std::string out;
    for (uint8_t b : code) {
        char text[4];
        std::snprintf(text, sizeof text, "%02X ", b);
        out += text;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

bool matches(const std::string& code, const std::string& pattern) {
    if (code.size() != pattern.size()) return false;
    for (size_t i = 0; i < code.size(); ++i)
        if (pattern[i] != '?' && pattern[i] != code[i]) return false;
    return true;
}

// The compile callback is static and uses no context argument, so it finds the running fixture
// through this pointer, which is set only between SetUp and TearDown.
CodegenTest* CodegenTest::current = nullptr;

void CodegenTest::SetUp() {
    TestServices english;
    vkhost::MessageTexts* texts = host.memoryResources.module(vkhost::TestHost::languageFileName("EN"));
    // `emplace` keeps a text already present under an id, while the three assignments below
    // replace theirs.
    for (auto& [id, text] : english.texts) texts->emplace(id, text);
    (*texts)[message::positionTemplate] = u"%s(%d): ";
    (*texts)[54539] = u"True";
    (*texts)[54540] = u"False";
    makeEngine();
    current = this;
}

void CodegenTest::TearDown() {
    current = nullptr;
    LifecycleTest::TearDown();
}

uint16_t CodegenTest::errorCallback(Engine*, Module*, uint16_t, uint16_t number, uint16_t line, const void* text,
                                    const void*) {
    current->diagnostics.push_back({number, line, textOf(static_cast<const char16_t*>(text))});
    return 0;
}

ApiStatus CodegenTest::compile(const std::string& source, uint32_t options) {
    // `source_.text` points into the buffer of `text_`, so `text_` must stay unchanged while
    // `source_` is in use.
    text_ = u16(source);
    source_.text = text_.c_str();
    source_.position = nullptr;
    source_.marker = 0;
    // Clearing the pointer keeps a failed compile from leaving the previous module in `program`.
    // With `intoExisting` the current module is passed in instead.
    if (!(options & compile_option::intoExisting)) program = nullptr;
    return ops().compileModule(engine, u"Prog", 0, &source_, nullptr, sourceInMemory, &errorCallback, options,
                               &program);
}

ApiStatus CodegenTest::loadImageBytes(const std::vector<uint8_t>& bytes, const char16_t* name, Module** loaded) {
    MemoryImage reading{bytes};
    *loaded = nullptr;
    return ops().loadModuleImage(engine, &MemoryImage::read, &reading, 0, image_option::sideBySide, name,
                                 charset::engine, loaded);
}

ApiStatus CodegenTest::callMain(Module* module) {
    uint16_t main = 0;
    // Any nonzero status ends the call here, before `main` is used.
    if (ApiStatus found = ops().findSymbolInModule(engine, module, u"MAIN", &main, charset::engine)) return found;
    return ops().callModuleProcedure(engine, module, main, 0, nullptr, 0);
}

uint16_t CodegenTest::recordOf(const std::string& name) {
    uint16_t record = 0;
    std::u16string text = u16(name);
    ops().findSymbolInModule(engine, program, text.c_str(), &record, charset::engine);
    return record;
}

// The bytes run on to the end of the code area, so the code of procedures placed after this one is
// included. An unknown name gives an empty vector.
std::vector<uint8_t> CodegenTest::codeOf(const std::string& procedure) {
    uint16_t record = recordOf(procedure);
    if (!record) return {};
    uint16_t start = recordWord(program, record, ProcedureCodePosition);
    return std::vector<uint8_t>(program->codeArea + start, program->codeArea + program->codeSize);
}

ApiStatus CodegenTest::call(const std::string& procedure) {
    uint16_t record = 0;
    std::u16string name = u16(procedure);
    ApiStatus found = ops().findSymbolInModule(engine, program, name.c_str(), &record, charset::engine);
    if (found != status::ok) return found;
    return ops().callModuleProcedure(engine, program, record, 0, nullptr, 0);
}

// Rebuilt on each call from all of `seen`, in request order, so text from earlier runs still
// recorded there is included.
std::string CodegenTest::output() const {
    std::string out;
    for (const SeenRequest& r : seen) {
        if (r.request == RequestOutputLine) out += r.argumentText + "\n";
        if (r.request == RequestOutputText) out += r.argumentText;
    }
    return out;
}

std::string CodegenTest::diagnosticsText() const {
    std::string out;
    for (const Diagnostic& d : diagnostics) {
        char line[32];
        std::snprintf(line, sizeof line, "%04X@%u\n", d.number, d.line);
        out += line;
    }
    return out;
}

uint32_t CodegenTest::stringBlocksAfterRunning(const char16_t* procedure) {
    uint16_t record = 0;
    EXPECT_EQ(ops().findSymbolInModule(engine, program, procedure, &record, charset::engine), status::ok);
    // The run's status is dropped, so the blocks are counted after a failed run too.
    ops().callModuleProcedure(engine, program, record, 0, nullptr, 0);
    return host.heaps.liveBlocksOf(engine->stringHeap);
}

std::string CodegenTest::runProgram(const std::string& source, std::vector<Value> arguments, uint32_t options) {
    // An ok status without a module also counts as a failed compile.
    if (compile(source, options) != status::ok || !program) return "compile:\n" + diagnosticsText();
    uint16_t record = 0;
    // Without a MAIN, procedure 0 is called and `arguments` is ignored.
    ApiStatus status =
        ops().findSymbolInModule(engine, program, u"MAIN", &record, charset::engine) == status::ok
            ? ops().callModuleProcedure(engine, program, record, uint16_t(arguments.size()), arguments.data(), 0)
            : ops().callModuleProcedure(engine, program, 0, 0, nullptr, 0);
    std::string out = output();
    // Stopping through End is a normal outcome, so it is handled before the error branch.
    if (status == RunEndedByEnd) return out + "ended by End\n";
    if (status != status::ok) {
        for (const SeenRequest& r : seen)
            if (r.request == RequestReportError) {
                char text[64];
                std::snprintf(text, sizeof text, "error %u at line %u\n", r.errorNumber, r.statementNumber);
                out += text;
            }
        if (out.find("error ") == std::string::npos) out += "status " + std::to_string(status) + "\n";
    }
    return out;
}

}  // namespace vkscript::testing
