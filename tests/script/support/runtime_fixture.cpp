// The run-time test fixture: engine, directly built module, recording host callback.
#include "support/runtime_fixture.h"

#include "runtime/host_requests.h"
#include "runtime/runtime_services.h"

namespace vkscript::testing {

// Gives each test an engine with one hand-built module, runs procedures in it and records what the
// engine asks of its host. makeEngine creates the engine, the module and the two builders; run
// patches the code and starts a procedure; callback logs a request in seen and lets the test's
// answer choose the reply. The callback is static, so it finds its test through active, which
// allows one live fixture at a time. TearDown takes everything apart while the engine still
// exists, then checks that the host holds nothing.
RuntimeTest* RuntimeTest::active = nullptr;

vkhost::MessageTexts RuntimeTest::errorTexts() {
    return {
        {ErrorMessageBase + 1, u"Application-defined error %d"},
        {ErrorMessageBase + 11, u"Division by zero"},
        {ErrorMessageBase + 13, u"Type mismatch"},
        {ErrorMessageBase + 19, u"No Resume"},
        {ErrorMessageBase + 20, u"Resume without error"},
        {ErrorMessageBase + 28, u"Out of stack space"},
        {ErrorMessageBase + 51, u"Internal error (%d, %d)"},
        {ErrorMessageBase + 176, u"Negative number"},
        {ErrorMessageBase + 185, u"Wrong number of arguments"},
        {ErrorMessageBase + 149, u"%s is not available in this build"},
        {ErrorMessageBase + 151, u"Name not found: %s"},
        {ErrorMessageBase + 213, u"%s: %s (%d%%) %f"},
    };
}

void RuntimeTest::SetUp() { makeEngine(); }

void RuntimeTest::makeEngine(int32_t charset) {
    // A test may call this again for another character set. That also clears answer, so set answer
    // afterwards; seen keeps its entries.
    if (engine) TearDown();
    charset_ = charset;
    active = this;
    vkhost::MessageTexts* texts = host.memoryResources.module(vkhost::TestHost::languageFileName("EN"));
    for (auto& [number, text] : errorTexts()) (*texts)[number] = text;
    ASSERT_EQ(createFor(&callback, &engine, "EN", charset), status::ok);
    engine->currentContext = engine->defaultContext;
    module = static_cast<Module*>(allocateEngineBlock(engine, sizeof(Module), true));
    initModuleStorage(module, engine, 256, 256, 512, 0);
    setModuleName(module, u"TESTMODULE", 1);
    module->flags |= ModuleTopLevelDone;
    code = std::make_unique<Assembler>(module);
    records = std::make_unique<RecordBuilder>(module);
}

void RuntimeTest::TearDown() {
    if (!engine) return;
    // Answers may capture the test body's locals; destruction's requests get the default answer.
    answer = nullptr;
    // Destroying the assembler may still patch code in the module, so it has to go before the
    // module's storage.
    code.reset();
    records.reset();
    // Frames and module variables are released while the module's storage and the engine are still
    // there.
    runSuspendedFrames(context(), true, true);
    releaseScopeVariables(context(), module, 0, module->variableArea, StorageModule);
    freeModuleStorage(module);
    freeEngineBlock(engine, module);
    destroy(engine);
    engine = nullptr;
    // Cleared only after destroy, whose requests still reach callback and need active.
    active = nullptr;
    EXPECT_TRUE(host.nothingHeld()) << host.heldReport();
}

uint16_t RuntimeTest::run(uint16_t procedure, std::vector<Value> arguments, uint16_t options) {
    // Calling finish again is harmless, so a test can run several procedures in turn.
    if (code) code->finish();
    return runProcedureByIndex(context(), module, procedure, uint16_t(arguments.size()), arguments.data(), options);
}

std::string textOf(const char16_t* text) {
    std::string out;
    // Keeps the low byte of each character, so only 8-bit text survives. A null text gives an
    // empty string.
    for (; text && *text; ++text) out += char(*text);
    return out;
}

std::vector<int32_t> RuntimeTest::requestNumbers() const {
    std::vector<int32_t> numbers;
    for (const SeenRequest& r : seen) numbers.push_back(r.request);
    return numbers;
}

namespace {
// A text as the host receives it: 16-bit for the engine's own form, else one byte a character.
std::string hostText(const void* text, int32_t charset) {
    if (!text) return {};
    if (charset == charset::engine) return textOf(static_cast<const char16_t*>(text));
    return std::string(static_cast<const char*>(text));
}
}  // namespace

uint16_t RuntimeTest::callback(Engine* engine, int32_t request, uintptr_t argument, void* record) {
    RuntimeTest* test = active;
    SeenRequest seenRequest;
    seenRequest.request = request;
    if (request == RequestReportError) {
        auto* report = static_cast<ReportErrorRecord*>(record);
        seenRequest.argumentText = hostText(reinterpret_cast<const void*>(argument), test->charset_);
        seenRequest.moduleName = hostText(report->moduleName, test->charset_);
        seenRequest.statementNumber = report->statementNumber;
        seenRequest.errorNumber = report->errorNumber;
        seenRequest.kind = report->kind;
    }
    if (request == RequestClassDeclared) {
        auto* notice = static_cast<ClassDeclaredRecord*>(record);
        seenRequest.argumentText = hostText(notice->className, test->charset_);
        seenRequest.moduleName = hostText(notice->qualifier, test->charset_);
        seenRequest.kind = notice->kind;
    }
    if (request == RequestOutputLine || request == RequestOutputText) {
        // The record is the length in characters; the text itself carries no terminator promise.
        std::string text = hostText(reinterpret_cast<const void*>(argument), test->charset_);
        // substr stops at the end of the text if the length is larger.
        seenRequest.argumentText = text.substr(0, uintptr_t(record));
    }
    // Logged before answer runs, so answer finds its own request last in seen, and requests made
    // from within it follow in order.
    test->seen.push_back(seenRequest);
    return test->answer ? test->answer(request, argument, record) : 0;
}

}  // namespace vkscript::testing
