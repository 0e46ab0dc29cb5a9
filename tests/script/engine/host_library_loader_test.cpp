// The reference host's DLL loader and the engine library's own module handle.
#include <gtest/gtest.h>
#include <string>
#include "engine/engine_internal.h"
#include "platform/modules.h"
#include "vkhost/reference_host.h"

namespace vkscript::testing {
namespace {

TEST(LibraryLoaderTest, LoadsFindsByNameAndFrees) {
    vkhost::LibraryLoaderImpl loader;
    LibraryHandle library = loader.loadLibrary("libvkplatform.so", 16);
    ASSERT_NE(library, nullptr);
    auto length = reinterpret_cast<int (*)(const char16_t*)>(loader.entryByName(library, "lstrlenW", 16));
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length(u"four"), 4);
    EXPECT_EQ(loader.entryByName(library, "noSuchEntryAnywhere", 16), nullptr);
    EXPECT_EQ(loader.entryByOrdinal(library, 1, 16), nullptr) << "the platform library carries no export table";
    EXPECT_EQ(loader.freeLibrary(library), 0);
    EXPECT_EQ(loader.loadLibrary("libnosuchlibrary.so", 16), nullptr);
    EXPECT_EQ(loader.loadLibrary(nullptr, 16), nullptr);
}

// The module the engine's own code lives in: this test program here, libvkscript.so for a host
// (shared_library/ checks that name).
TEST(LibraryEntryTest, KeepsTheEngineLibrarysOwnModule) {
    HMODULE instance = engineLibraryInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance, moduleOfAddress(reinterpret_cast<const void*>(&createEngine)));
    char path[262];
    EXPECT_GT(GetModuleFileNameA(instance, path, sizeof path), 0u);
}

}  // namespace
}  // namespace vkscript::testing
