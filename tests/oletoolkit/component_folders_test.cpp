// The component and language-library folder searches, the lazy storage-library binding, the
// setting classes, the platform word and the file helpers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "leak_check.h"
#include "oletoolkit/component_folders.h"
#include "oletoolkit/settings.h"
#include "oletoolkit/storage_library.h"
#include "platform/user_prompts.h"
#include "platform/system_info.h"
#include "scratch_folder.h"

namespace {

// Runs the toolkit's searches, bindings and settings against a registry loaded from text, real
// files in scratch folders, and scripted answers for the version query and message boxes. A test
// usually writes the registry first, puts files where it points, and then calls the toolkit, which
// reads both at that moment. The library binding, the prompt records and the version answer are
// shared by the whole process, so TearDown puts them back for the next test.
class ComponentFolders : public LeakCheckTest {
protected:
    void TearDown() override {
        // Freeing the library also points the lpfn function pointers back at their tripwires, so
        // the next test starts unbound.
        OmxFreeStorageLibrary();
        resetPromptRecords();
        setVersionAnswer(0, 0);
        failVersionQuery(false);
        LeakCheckTest::TearDown();
    }
    // The folder goes into the registry text as it is, so a backslash in it must already be
    // doubled for that text: "\\\\" in C++ is two characters there and one in the stored value. A
    // failed ASSERT leaves only this helper, not the test that called it.
    void registerFolder(const char* value, const std::string& folder) {
        std::string text = "vkregistry 1\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veskor\\Components]\n\"" + std::string(value) +
                           "\" = sz:\"" + folder + "\"\n";
        ASSERT_TRUE(registryLoadText(text));
    }
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // function returns.
    static void touch(const std::string& path, const std::string& content = "x") { std::ofstream(path) << content; }
    ScratchFolder scratch{"components"};
};

TEST_F(ComponentFolders, AFolderGetsOneSeparatorForComponentsAndAlwaysOneForTheLanguageLibrary) {
    registerFolder("LocalPath", scratch.path());
    registerFolder("NetworkPath", scratch.path() + "\\\\");
    OmxCandidateFolder candidates[kOmxCandidateCount] = {};
    // Two folders are registered and two are counted. The first is stored without a trailing
    // separator and the second with one, yet both come out with exactly one.
    EXPECT_EQ(OmxGetComponentDirs(candidates), 2);
    EXPECT_EQ(std::string(candidates[1].path), scratch.path() + "\\");
    EXPECT_EQ(std::string(candidates[2].path), scratch.path() + "\\");
    EXPECT_FALSE(candidates[3].valid);

    OmxCandidateFolder language[kOmxCandidateCount] = {};
    EXPECT_EQ(OmxGetLanguageDllDirs(language), 2);
    // The language search adds a separator without looking: the stored value already ends in one,
    // so the result ends in two.
    EXPECT_EQ(std::string(language[2].path), scratch.path() + "\\\\");
    touch(scratch.at("OMXLNGDE.DLL"));
    int index = -1;
    EXPECT_TRUE(OmxFindLanguageDll(language, &index, "DE"));
    // Both slots name the same folder and so both hold the file; index 1 shows that the earlier
    // slot wins.
    EXPECT_EQ(index, 1);
    // The index pointer may be null when the caller wants no more than a yes or no.
    EXPECT_FALSE(OmxFindLanguageDll(language, nullptr, "FR"));
}

// The same name is looked up twice, before and after a folder is registered, so the second answer
// shows that the folders are searched anew. With nothing found, the caller gets the name without
// any path.
TEST_F(ComponentFolders, LocatingFallsBackToTheBareName) {
    char path[264];
    OmxLocateComponent("NOSUCH.DLL", path);
    EXPECT_STREQ(path, "NOSUCH.DLL");
    registerFolder("CDPath", scratch.path());
    touch(scratch.at("NOSUCH.DLL"));
    OmxLocateComponent("NOSUCH.DLL", path);
    EXPECT_EQ(std::string(path), scratch.path() + "\\NOSUCH.DLL");
}

// Follows a function pointer through its cycle. It starts at the tripwire, whose first call loads
// the library, replaces the pointer and still carries out the request; freeing the library sets
// the tripwire back.
TEST_F(ComponentFolders, TheStorageLibraryIsBoundOnFirstUse) {
    ScratchFolder documents("bound");
    std::u16string name;
    // Widens character by character, which is right for ASCII paths only.
    for (char c : documents.at("first.omx")) name += static_cast<char16_t>(c);
    IStorage* storage = nullptr;
    ASSERT_EQ(lpfnStgCreateBento(name.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, &storage), S_OK);
    ASSERT_NE(storage, nullptr);
    storage->Release();
    EXPECT_NE(lpfnStgCreateBento, TripwireStgCreateBento);
    EXPECT_NE(OmxStorageLibrary(), nullptr);
    EXPECT_TRUE(messageBoxCalls().empty());
    OmxFreeStorageLibrary();
    EXPECT_EQ(lpfnStgCreateBento, TripwireStgCreateBento);
}

TEST_F(ComponentFolders, AMissingLibraryOrEntryIsReportedAndTriedAgain) {
    registerFolder("LocalPath", scratch.path());
    // The file is there under the library's name but holds plain text, so the search succeeds and
    // the loading fails.
    touch(scratch.at("OMXCASK.DLL"), "not a library");
    IStorage* storage = nullptr;
    EXPECT_EQ(TripwireStgOpenBento(u"x", nullptr, STGM_READ, nullptr, 0, &storage), E_FAIL);
    // This has to be an ASSERT, because the next line takes the first element.
    ASSERT_EQ(messageBoxCalls().size(), 1u);
    const MessageBoxCall& box = messageBoxCalls()[0];
    // The 24 in the entry's name is the size of its arguments in 32-bit stdcall: six parameters of
    // 4 bytes each.
    EXPECT_EQ(box.text.value_or(""),
              "KEGVAULT_DLLNAME was not loaded by TripwireStgOpenBento\n_StgOpenBento@24 Returing E_FAIL");
    EXPECT_EQ(box.caption.value_or(""), "Ombrix Assertion Failure");
    EXPECT_EQ(box.style, MB_ICONHAND);
    // The pointer still leads to the tripwire and no library is recorded, so a later call goes
    // through the loading again.
    EXPECT_EQ(lpfnStgOpenBento, TripwireStgOpenBento);
    EXPECT_EQ(OmxStorageLibrary(), nullptr);
}

TEST_F(ComponentFolders, BoolSettingReadsYAndNInAnyCaseAndRepairsAnythingElse) {
    ASSERT_TRUE(
        registryLoadText("vkregistry 1\n"
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veskor\\Ombrix\\Lower]\n@ = sz:\"y\"\n"
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veskor\\Ombrix\\Off]\n@ = sz:\"n\"\n"
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veskor\\Ombrix\\Odd]\n@ = sz:\"maybe\"\n"));
    EXPECT_TRUE(COmxBoolSetting("Lower", FALSE).value);
    EXPECT_FALSE(COmxBoolSetting("Off", TRUE).value);
    // Neither "maybe" nor a missing value can be read as yes or no. The default is used and also
    // written back, so the registry holds "Y" in both cases when it is read below.
    EXPECT_TRUE(COmxBoolSetting("Odd", TRUE).value);
    EXPECT_TRUE(COmxBoolSetting("Missing", TRUE).value);
    char text[8] = {};
    LONG bytes = sizeof text;
    ASSERT_EQ(RegQueryValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veskor\\Ombrix\\Odd", text, &bytes), ERROR_SUCCESS);
    EXPECT_STREQ(text, "Y");
    // The query overwrites bytes with the length it found, so the buffer size must be set again
    // before the second call.
    bytes = sizeof text;
    ASSERT_EQ(RegQueryValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veskor\\Ombrix\\Missing", text, &bytes), ERROR_SUCCESS);
    EXPECT_STREQ(text, "Y");
}

TEST_F(ComponentFolders, RegistryStringKeepsTheDefaultUnlessAValueIsStored) {
    ASSERT_TRUE(
        registryLoadText("vkregistry 1\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veskor\\Ombrix\\Help]\n"
                         "@ = sz:\"stored text\"\n"));
    EXPECT_STREQ(COmxRegistryString("Help", "default").Text(), "stored text");
    EXPECT_STREQ(COmxRegistryString("Absent", "default").Text(), "default");
    HKEY key = nullptr;
    // RegOpenKeyA does not create keys, so its failure shows that the string setting, unlike the
    // yes-or-no one, leaves no trace of its default.
    EXPECT_NE(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veskor\\Ombrix\\Absent", &key), ERROR_SUCCESS);
}

TEST_F(ComponentFolders, PlatformWordFollowsTheVersionQuery) {
    int word = 0;
    OmxGetPlatform(&word);
    EXPECT_EQ(word, 35);
    // The low byte is the major version and the next one the minor: 0x03 and 0x0A give 3.10. The
    // high bit marks a system that is not NT.
    setVersionAnswer(0x80000A03, VER_PLATFORM_WIN32s);
    OmxGetPlatform(&word);
    EXPECT_EQ(word, 16);
    failVersionQuery(true);
    OmxGetPlatform(&word);
    EXPECT_EQ(word, 95);
    // The query still fails here, and asking it again would give 95 as above; the 35 shows that
    // this function does not take its word from the query as it now stands.
    EXPECT_EQ(OmxPlatformWord(), 35);
    // Off NT the lock itself is tried.
    EXPECT_TRUE(CheckShare());
}

TEST_F(ComponentFolders, FileHelpers) {
    // "con" is a reserved device name on Windows; it can be opened but is not a file, so it has to
    // be refused like the folder below.
    EXPECT_FALSE(OmxFileExists("con"));
    EXPECT_FALSE(OmxFileExists(scratch.path().c_str()));
    touch(scratch.at("present"));
    EXPECT_TRUE(OmxFileExists(scratch.at("present").c_str()));
    EXPECT_FALSE(OmxFileExists(scratch.at("absent").c_str()));
    const char text[] = "a\\b\\c";
    // Positions count from 0, so the separators of a\b\c are at 1 and 3 and the last one is text +
    // 3. The text is a named array so that the returned pointer can be compared with it.
    EXPECT_EQ(OmxFindLastChar(text, '\\'), text + 3);
    EXPECT_EQ(OmxFindLastChar("", '\\'), nullptr);
    EXPECT_EQ(OmxFindLastChar("abc", '\\'), nullptr);

    char program[264];
    char* namePos = nullptr;
    // The module holding the toolkit's code: its folder, then its file name.
    ASSERT_TRUE(OmxGetToolkitDir(program, sizeof program, &namePos));
    ASSERT_GT(namePos, program);
    EXPECT_EQ(namePos[-1], '/');
    EXPECT_NE(*namePos, '\0');
    // namePos points into program itself, so this takes everything before the file name, with the
    // separator.
    std::string folder(program, namePos);
    EXPECT_FALSE(OmxFileExists(folder.c_str()));
    EXPECT_TRUE(OmxFileExists(program));
}

}  // namespace
