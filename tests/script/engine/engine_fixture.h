// A test host and the engine creation the engine tests share.
#pragma once
#include <gtest/gtest.h>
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
  ApiStatus create(Engine** result, const char* code = "EN", IUnknown* owner = nullptr,
                   vkhost::TestHost* on = nullptr) {
    vkhost::TestHost& h = on ? *on : host;
    return createEngine(11, 22, &vkhost::RequestRecorder::callback, code, 0x1234, charset::engine, result,
                        h.services(), 1, owner);
  }
  // Creates with the defaults and fails the test when that does not work.
  Engine* createOrFail() {
    Engine* engine = nullptr;
    EXPECT_EQ(create(&engine), status::ok);
    EXPECT_NE(engine, nullptr);
    return engine;
  }

  vkhost::TestHost host;
  vkhost::RequestRecorder recorder;
};

}  // namespace vkscript::testing
