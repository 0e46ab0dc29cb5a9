// The engine as a host loads it: its entries come from libvkscript.so, the module the engine keeps
// as its own and beside which it looks for its language modules.
#include <gtest/gtest.h>
#include <string>
#include "platform/modules.h"
#include "vkscript.h"

namespace {

TEST(EngineLibrary, TheEntriesLiveInTheSharedLibrary) {
    HMODULE instance = moduleOfAddress(reinterpret_cast<const void*>(&vkscript::createEngine));
    ASSERT_NE(instance, nullptr);
    char path[262];
    ASSERT_GT(GetModuleFileNameA(instance, path, sizeof path), 0u);
    std::string name = path;
    EXPECT_EQ(name.substr(name.find_last_of('/') + 1), "libvkscript.so");
}

}  // namespace
