// What browse tests share: a compiled module's records by name, the texts of the current
// element, a walk's names, a run stopped at a breakpoint, and a host class with a parent whose
// members the host also supplies.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/browse_objects.h"
#include "engine/module_compile_fixture.h"
#include "vkhost/test_host_class.h"

namespace vkscript::testing {

class BrowseTest : public CompileTest {
protected:
    Module* compiled(const char16_t* name, const char16_t* text) {
        Module* module = nullptr;
        EXPECT_EQ(compileText(name, text, &module), status::ok);
        for (const SeenDiagnostic& d : diagnostics) ADD_FAILURE() << "line " << d.line << ": " << d.text;
        diagnostics.clear();
        return module;
    }

    uint16_t recordOf(Module* module, const char16_t* name) {
        uint16_t record = 0;
        EXPECT_EQ(ops().findSymbolInModule(engine, module, name, &record, charset::engine), status::ok);
        return record;
    }

    // A class or type record of the module by its (upper-case) name.
    uint16_t typeRecordOf(Module* module, const char16_t* name) {
        uint16_t record = 0;
        Module* found = module;
        EXPECT_EQ(ops().findSymbolByKind(engine, &found, 0, name, &record), status::ok);
        return record;
    }

    static std::string take(Engine* engine, char16_t* text) {
        if (!text) return "<null>";
        std::string out = utf8Of(text);
        engine->operations->releaseStringForHost(engine, text);
        return out;
    }
    std::string name(BrowseObject* o) { return take(engine, o->operations->nameOfElement(o)); }
    std::string typeText(BrowseObject* o) { return take(engine, o->operations->typeText(o)); }
    std::string valueText(BrowseObject* o) { return take(engine, o->operations->valueText(o)); }

    // Every element name of a walk, the first one included.
    std::vector<std::string> names(BrowseObject* o) {
        std::vector<std::string> out;
        if (!o->valid) return out;
        do out.push_back(name(o));
        while (o->operations->next(o) == status::ok);
        return out;
    }

    // seekElement takes a name in the engine's own form: an engine string.
    ApiStatus seek(BrowseObject* o, const char16_t* text) {
        uint32_t length = 0;
        while (text[length]) ++length;
        char16_t* string = ops().newStringForHost(engine, text, length, charset::engine);
        ApiStatus result = o->operations->seekElement(o, string);
        ops().releaseStringForHost(engine, string);
        return result;
    }

    void release(BrowseObject* o) { EXPECT_EQ(ops().releaseBrowseObject(engine, o), status::ok); }

    // Runs Main with a breakpoint at a statement and hands the stopped context to `look` at
    // each stop.
    void atBreakpoint(Module* module, uint16_t statement, const std::function<void(ExecContext*)>& look) {
        ASSERT_EQ(ops().setBreakpoint(engine, 1, module, statement, 0), status::ok);
        answer = [&](int32_t request, uintptr_t, void* record) -> uint16_t {
            if (request == RequestBreakpoint) look(static_cast<ExecContext*>(record));
            return 0;
        };
        EXPECT_EQ(ops().callModuleProcedure(engine, module, recordOf(module, u"Main"), 0, nullptr, 0), RunOk);
        answer = nullptr;
        ASSERT_EQ(ops().clearBreakpoint(engine, 1), status::ok);
    }
};

// A host class with a parent, whose members the host also supplies.
class HostMemberTest : public BrowseTest {
protected:
    void SetUp() override {
        BrowseTest::SetUp();
        answer = [this](int32_t request, uintptr_t argument, void* record) -> uint16_t {
            return hostClass.answerRequest(engine, request, argument, record);
        };
        static const HostPropertyDescription baseProperties[] = {{u"Size", 1, 2, 0, 0}};
        static const HostPropertyDescription gaugeProperties[] = {{u"Level", 2, 2, 0x0001, 0}};
        HostClassDescription base{};
        base.charset = charset::engine;
        base.name = u"Base";
        base.identifier = 1;
        base.parentIdentifier = 2;
        base.propertyCount = 1;
        base.properties = baseProperties;
        ASSERT_EQ(ops().defineHostClass(engine, charset::engine, nullptr, nullptr, 0, identifiers, &base, 1, nullptr),
                  status::ok);
        HostClassDescription gauge = base;
        gauge.name = u"Gauge";
        gauge.identifier = 0;
        gauge.parentIdentifier = 1;
        gauge.flags = 0x02;  // members unknown to the class are the host's
        gauge.properties = gaugeProperties;
        ASSERT_EQ(ops().defineHostClass(engine, charset::engine, nullptr, nullptr, 0, identifiers, &gauge, 2, nullptr),
                  status::ok);
        definitions = engine->definitionsModule;
        ASSERT_EQ(ops().findSymbolByKind(engine, &definitions, 0, u"GAUGE", &gaugeRecord), status::ok);
    }
    std::vector<int32_t> suppliedMessages() const {
        std::vector<int32_t> out;
        for (const vkhost::RecordedMessage& m : hostClass.messages())
            if (m.message >= 277 && m.message <= 279) out.push_back(m.message);
        return out;
    }
    static constexpr GUID gaugeId{0x5A5A0001, 1, 2, {1, 1, 1, 1, 1, 1, 1, 1}};
    static constexpr GUID baseId{0x5A5A0002, 1, 2, {2, 2, 2, 2, 2, 2, 2, 2}};
    static constexpr GUID noId{};
    inline static const GUID* const identifiers[] = {&gaugeId, &baseId, &noId};
    vkhost::TestHostClass hostClass;
    Module* definitions = nullptr;
    uint16_t gaugeRecord = 0;
};

}  // namespace vkscript::testing
