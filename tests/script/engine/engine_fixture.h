// The one fixture of the tests that make engines: it owns the test host and every engine made
// through it, and destroys what a test left (a failed assertion returns early), so no test leaks
// an engine. A test that checks what destruction does destroys through destroy().
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine_internal.h"
#include "vkhost/test_host.h"

namespace vkscript::testing {

inline std::string utf8Of(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out += static_cast<char>(*text);
    return out;
}

class EngineTest : public ::testing::Test {
protected:
    ~EngineTest() override { destroyAll(); }
    void TearDown() override { destroyAll(); }

    // createEngine on this fixture's host (or another host of the test), owned by the fixture.
    ApiStatus createFor(HostCallback callback, Engine** result, const char* code = "EN",
                        int32_t charset = charset::engine, IUnknown* owner = nullptr, vkhost::TestHost* on = nullptr,
                        uint32_t hostValue1 = 1, uint32_t hostValue2 = 2, uint16_t creationWord = 0,
                        uint32_t oleAllowed = 0) {
        vkhost::TestHost& h = on ? *on : host;
        ApiStatus status = createEngine(hostValue1, hostValue2, callback, code, creationWord, charset, result,
                                        h.services(), oleAllowed, owner);
        if (result && *result) engines_.push_back(*result);
        return status;
    }
    // The engine tests' usual creation: the recorder's callback, values 11 and 22, OLE allowed.
    ApiStatus create(Engine** result, const char* code = "EN", IUnknown* owner = nullptr,
                     vkhost::TestHost* on = nullptr) {
        return createFor(&vkhost::RequestRecorder::callback, result, code, charset::engine, owner, on, 11, 22, 0x1234,
                         1);
    }
    // Creates with the defaults and fails the test when that does not work.
    Engine* createOrFail() {
        Engine* engine = nullptr;
        EXPECT_EQ(create(&engine), status::ok);
        EXPECT_NE(engine, nullptr);
        return engine;
    }
    // Destroys an engine made through the fixture now (null is accepted, as destroyEngine does).
    ApiStatus destroy(Engine* engine) {
        engines_.erase(std::remove(engines_.begin(), engines_.end(), engine), engines_.end());
        return destroyEngine(engine);
    }

    // An engine made another way (through a factory), destroyed with the fixture's own.
    void adopt(Engine* engine) {
        if (engine) engines_.push_back(engine);
    }

    vkhost::TestHost host;
    // A second host, for tests of two engines; it outlives every engine the fixture owns.
    vkhost::TestHost second;
    vkhost::RequestRecorder recorder;

private:
    void destroyAll() {
        while (!engines_.empty()) destroy(engines_.back());
    }
    std::vector<Engine*> engines_;
};

}  // namespace vkscript::testing
