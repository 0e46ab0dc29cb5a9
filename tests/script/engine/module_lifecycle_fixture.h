// Modules made through the engine's entries, their code assembled by the test; output and
// lifecycle requests as the host saw them.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/module_entries.h"
#include "engine/module_manager.h"
#include "runtime/script_string.h"
#include "support/runtime_fixture.h"

namespace vkscript::testing {

class LifecycleTest : public RuntimeTest {
protected:
    const EngineOperationTable& ops() const { return *engine->operations; }

    Module* emptyModule(const char16_t* name) {
        Module* made = nullptr;
        EXPECT_EQ(ops().createEmptyModule(engine, charset::engine, name, &made), status::ok);
        return made;
    }

    // A sub of the module that prints its text (request 50) and ends.
    uint16_t printingSub(Module* into, const char16_t* name, const char16_t* text) {
        Assembler code(into);
        RecordBuilder records(into);
        uint16_t start = code.position();
        code.op(opPushText, {records.name(text)}).op(opPrintLine, {1}).op(opEndProcedure);
        code.finish();
        return records.procedure(name, RecordSub, start, {}, {});
    }

    // A sub named WAIT whose run stops at once (status 3), leaving the module in use until resumed.
    uint16_t stoppingSub(Module* into) {
        Assembler code(into);
        RecordBuilder records(into);
        uint16_t start = code.position();
        code.op(opStop).op(opEndProcedure);
        code.finish();
        return records.procedure(u"WAIT", RecordSub, start, {}, {});
    }

    // The texts of the output lines seen so far.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const SeenRequest& r : seen)
            if (r.request == RequestOutputLine) out.push_back(r.argumentText);
        return out;
    }

    // The output lines, each ended by '|'.
    std::string output() const {
        std::string out;
        for (const std::string& line : lines()) out += line + "|";
        return out;
    }

    // The first error the host was told of, 0 when none.
    uint16_t reportedError() const {
        for (const SeenRequest& r : seen)
            if (r.request == RequestReportError) return r.errorNumber;
        return 0;
    }

    size_t count(int32_t request) const {
        size_t n = 0;
        for (const SeenRequest& r : seen) n += r.request == request;
        return n;
    }
};

}  // namespace vkscript::testing
