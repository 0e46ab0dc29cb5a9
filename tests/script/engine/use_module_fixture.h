// A fixture for modules that use each other: the host answers requests 55 and 56 with the
// module loaded under the name asked for; compiles that must succeed, calls of a procedure by
// name, and the errors the host was told of.
#pragma once
#include <string>
#include <vector>

#include "engine/module_compile_fixture.h"

namespace vkscript::testing {

#pragma pack(push, 1)
struct UseRecord {  // requests 55 and 56
    Module* result;
    uint16_t checkClash;
    Module* asking;
    uint16_t namingChoice;
};
#pragma pack(pop)

class UseModuleTest : public CompileTest {
protected:
    void answerWithLoadedModules() {
        answer = [this](int32_t request, uintptr_t argument, void* record) -> uint16_t {
            if (request != RequestLoadModule && request != RequestUseModule) return 0;
            ++useRequests;
            auto* use = static_cast<UseRecord*>(record);
            use->result = ops().findModuleByName(engine, reinterpret_cast<const char16_t*>(argument), charset::engine);
            return 0;
        };
    }

    // Deletes the module of that name and compiles the text under it.
    void replaceModule(const char16_t* name, const char16_t* text) {
        Module* current = ops().findModuleByName(engine, name, charset::engine);
        ASSERT_NE(current, nullptr);
        ASSERT_EQ(ops().deleteModule(engine, current), status::ok);
        ASSERT_NE(compiled(name, text), nullptr);
    }

    Module* compiled(const char16_t* name, const char16_t* text) {
        Module* made = nullptr;
        diagnostics.clear();
        EXPECT_EQ(compileText(name, text, &made), status::ok) << textOf(name) << ": " << diagnosticsText();
        return made;
    }

    std::string diagnosticsText() const {
        std::string out;
        for (const SeenDiagnostic& d : diagnostics) out += std::to_string(d.line) + ": " + d.text + "\n";
        return out;
    }

    // Runs a procedure of a compiled module; the run's status. What the host saw before is cleared.
    uint16_t call(Module* in, const char16_t* procedure) {
        uint16_t record = 0;
        EXPECT_EQ(ops().findSymbolInModule(engine, in, procedure, &record, charset::engine), status::ok)
            << textOf(procedure);
        seen.clear();
        return ops().callModuleProcedure(engine, in, record, 0, nullptr, 0);
    }

    // The error numbers the host was told of (request 53), in order.
    std::vector<uint16_t> reportedErrors() const {
        std::vector<uint16_t> out;
        for (const SeenRequest& r : seen)
            if (r.request == RequestReportError) out.push_back(r.errorNumber);
        return out;
    }

    // The first error a run of the procedure reported (0 when it ran).
    uint16_t firstError(Module* in, const char16_t* procedure) {
        if (call(in, procedure) == status::ok) return 0;
        std::vector<uint16_t> errors = reportedErrors();
        return errors.empty() ? 0xFFFF : errors[0];
    }

    int useRequests = 0;
};

}  // namespace vkscript::testing
