// Engine decisions shown on purpose: option 0x80 marks a byte-swapped source, and a replacement
// that fails to compile leaves no module of that name (the old one was unloaded first).
#include "module/module_records.h"
#include "engine/module_compile_fixture.h"
#include "engine/module_manager.h"

namespace vkscript::testing {
namespace {

using KnownFaultEngineCompile = CompileTest;

TEST_F(KnownFaultEngineCompile, ByteSwappedSourcesSetTheModuleFlag) {
    std::u16string swapped;
    for (char16_t c : std::u16string(u"x = 1\r\n")) swapped.push_back(char16_t((c >> 8) | (c << 8)));
    Module* made = nullptr;
    ASSERT_EQ(compileText(u"Swapped", swapped.c_str(), &made, compile_option::byteSwapped), status::ok);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->flags & ModuleByteSwappedSource, 0);
    Module* plain = nullptr;
    ASSERT_EQ(compileText(u"Plain", u"x = 1\r\n", &plain), status::ok);
    EXPECT_EQ(plain->flags & ModuleByteSwappedSource, 0);
}

TEST_F(KnownFaultEngineCompile, AFailedReplacementLeavesNeitherModule) {
    Module* first = nullptr;
    ASSERT_EQ(compileText(u"Twice", u"x = 1\n", &first), status::ok);
    Module* second = first;
    EXPECT_EQ(compileText(u"Twice", u"x = 1 2\n", &second, compile_option::replace), status::compileFailed);
    EXPECT_EQ(count(RequestModuleUnloaded), 1u);
    EXPECT_EQ(ops().findModuleByName(engine, u"TWICE", charset::engine), nullptr);
}

}  // namespace
}  // namespace vkscript::testing
