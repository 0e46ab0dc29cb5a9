// The shared library as the toolkit loads it: both entry names of the decorated exports resolve,
// through the system loader and through the platform's.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include "omxcask/omxcask.h"
#include "platform/modules.h"

namespace {

constexpr DWORD RW_EXCL = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

TEST(DecoratedNames, BothEntryNamesResolve) {
    void* library = dlopen("libomxcask.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(dlsym(library, "_StgCreateBento@16"), reinterpret_cast<void*>(&StgCreateBento));
    EXPECT_EQ(dlsym(library, "_StgOpenBento@24"), reinterpret_cast<void*>(&StgOpenBento));
    EXPECT_NE(dlsym(library, "OmxstorErrorHandler"), nullptr);
    dlclose(library);
}

TEST(DecoratedNames, ThePlatformLoaderBindsThem) {
    HMODULE module = LoadLibraryA("libomxcask.so");
    ASSERT_NE(module, nullptr);
    using CreateEntry = HRESULT (*)(const OLECHAR*, DWORD, DWORD, IStorage**);
    auto create = reinterpret_cast<CreateEntry>(GetProcAddress(module, "_StgCreateBento@16"));
    ASSERT_NE(create, nullptr);
    IStorage* root = nullptr;
    ASSERT_EQ(create(nullptr, RW_EXCL | STGM_DELETEONRELEASE, 0, &root), S_OK);
    root->Release();
    EXPECT_NE(GetProcAddress(module, "_StgOpenBento@24"), nullptr);
    FreeLibrary(module);
}

}  // namespace
