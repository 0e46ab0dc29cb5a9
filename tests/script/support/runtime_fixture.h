// An engine on the test host with one module built directly, its code assembled by the test,
// and a host callback that records every request with its texts as the host received them.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "module/module_store.h"
#include "core/engine_record.h"
#include "module/module_records.h"
#include "runtime/exec_context.h"
#include "runtime/host_requests.h"
#include "runtime/interpreter.h"
#include "support/bytecode_assembler.h"
#include "engine/engine_fixture.h"
#include "vkhost/test_host.h"

namespace vkscript::testing {

// A request as the host saw it: texts are copied while the callback runs (the engine releases
// its converted copies afterwards).
struct SeenRequest {
    int32_t request;
    std::string argumentText;      // the argument as text in the host's set; 33: the class name
    std::string moduleName;        // request 53: the record's module name; 33: the qualifier
    uint16_t statementNumber = 0;  // request 53
    uint16_t errorNumber = 0;      // request 53
    uint16_t kind = 0;             // requests 53 and 33
};

// Text of a result or error String, as 8-bit text.
std::string textOf(const char16_t* text);

// On the engine fixture, which owns the host and the engine.
class RuntimeTest : public EngineTest {
protected:
    // Message texts the tests rely on, added to the language module before the engine is made.
    static vkhost::MessageTexts errorTexts();

    void SetUp() override;
    void TearDown() override;
    // Makes the engine with the host's character set (1: the engine's own form).
    void makeEngine(int32_t charset = charset::engine);

    // Runs a procedure of the module for the host; answers the run status.
    uint16_t run(uint16_t procedure, std::vector<Value> arguments = {}, uint16_t options = RunNoHostEvents);
    // The result cell of the last run.
    const Value& result() const { return context()->resultCell; }
    ExecContext* context() const { return engine->defaultContext; }

    std::vector<int32_t> requestNumbers() const;

    Engine* engine = nullptr;
    Module* module = nullptr;
    std::unique_ptr<Assembler> code;
    std::unique_ptr<RecordBuilder> records;
    std::vector<SeenRequest> seen;
    // Answers a request; the default answers 0. Set by a test to steer the run.
    std::function<uint16_t(int32_t request, uintptr_t argument, void* record)> answer;

private:
    static uint16_t callback(Engine* engine, int32_t request, uintptr_t argument, void* record);
    static RuntimeTest* active;
    int32_t charset_ = charset::engine;
};

}  // namespace vkscript::testing
