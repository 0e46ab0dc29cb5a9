// The version answers, keyboard language, error mode and the mapping of
// Windows module names to the project's files.
#include <gtest/gtest.h>

#include "platform/com.h"
#include "platform/dialogs.h"
#include "platform/modules.h"
#include "platform/system_info.h"

namespace {

TEST(Version, NtFourUntilATestSaysOtherwise) {
    // The mask keeps the low word, with the major version in its low byte and the minor one above,
    // and the top bit, which is clear on NT. 0x0004 therefore reads as 4.0.
    EXPECT_EQ(GetVersion() & 0x8000FFFFu, 0x0004u);
    OSVERSIONINFOA info = {};
    EXPECT_FALSE(GetVersionExA(&info));  // the size field must be set
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwMajorVersion, 4u);
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);

    // The low word 0x0A03 splits into major 0x03 = 3 and minor 0x0A = 10.
    setVersionAnswer(0x80000A03, VER_PLATFORM_WIN32_WINDOWS);
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwMajorVersion, 3u);
    EXPECT_EQ(info.dwMinorVersion, 10u);
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    // Zeros bring back the default answer, as the next line confirms; later tests depend on that.
    setVersionAnswer(0, 0);
    EXPECT_EQ(GetVersion() & 0xFFFFu, 0x0004u);
}

TEST(Version, KeyboardLanguageAndItsAbbreviation) {
    char name[8];
    // The low word of a keyboard layout handle is its language id.
    auto language = [] { return static_cast<LCID>(reinterpret_cast<uintptr_t>(GetKeyboardLayout(0)) & 0xFFFF); };
    // The returned count includes the terminator: three letters and a zero make 4.
    EXPECT_EQ(GetLocaleInfoA(language(), LOCALE_SABBREVLANGNAME, name, sizeof name), 4);
    EXPECT_STREQ(name, "ENU");
    setKeyboardLanguage(0x0407);
    EXPECT_EQ(GetLocaleInfoA(language(), LOCALE_SABBREVLANGNAME, name, sizeof name), 4);
    EXPECT_STREQ(name, "DEU");
    // Two bytes cannot hold "DEU" and its terminator, so the call reports failure with 0.
    EXPECT_EQ(GetLocaleInfoA(language(), LOCALE_SABBREVLANGNAME, name, 2), 0);
    setKeyboardLanguage(0x0409);
    UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    // SetErrorMode returns the mode it replaces, so this one call both restores the old mode and
    // proves that the new one was set.
    EXPECT_EQ(SetErrorMode(previous), SEM_NOOPENFILEERRORBOX);
}

TEST(ModuleNames, AWindowsNameOpensTheProjectFile) {
    HMODULE byWindowsName = LoadLibraryA("omxcask.dll");
    ASSERT_NE(byWindowsName, nullptr);
    // The export carries its stdcall decoration: a leading underscore and the 16 bytes of
    // arguments after the @.
    EXPECT_NE(GetProcAddress(byWindowsName, "_StgCreateBento@16"), nullptr);
    // A folder given with the name is the only place looked in.
    EXPECT_EQ(LoadLibraryA("/nonexistent-folder\\OMXCASK.DLL"), nullptr);
    EXPECT_EQ(LoadLibraryA("UNKNOWN.DLL"), nullptr);
    EXPECT_TRUE(FreeLibrary(byWindowsName));
}

TEST(ModuleNames, CoLoadLibraryMapsNamesAndHiddenOnesAreMissing) {
    char16_t name[] = u"OMXCASK.DLL";
    HINSTANCE cask = CoLoadLibrary(name, TRUE);
    ASSERT_NE(cask, nullptr);
    EXPECT_NE(GetProcAddress(cask, "_StgCreateBento@16"), nullptr);
    EXPECT_TRUE(FreeLibrary(cask));
    // Hidden in lower case and shown again in upper case, which works only if module names are
    // compared without regard to case.
    hideProjectModule("omxcask.dll", true);
    EXPECT_EQ(CoLoadLibrary(name, FALSE), nullptr);
    hideProjectModule("OMXCASK.DLL", false);
    // Loading succeeds again, so the failure above came from the hiding and not from the name.
    HINSTANCE again = CoLoadLibrary(name, FALSE);
    EXPECT_NE(again, nullptr);
    FreeLibrary(again);
    EXPECT_EQ(CoLoadLibrary(nullptr, TRUE), nullptr);
}

}  // namespace
