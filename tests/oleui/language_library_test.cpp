// The language library: the choice from a code with its fallbacks, the help path, loading on
// first use with verification and registrations, strings, and the release.
#include <cstring>
#include <filesystem>
#include <fstream>
#include "oleui_language_fixture.h"
#include "platform/clipboard.h"
#include "platform/module_resources.h"
#include "scratch_folder.h"

namespace {

using LanguageLibraryTest = OleUILanguageTest;

// The class record is just the output buffer the lookup demands. What counts is the return value,
// nonzero when the name is found for this module handle.
bool classRegistered(HINSTANCE module, const char* name) {
    WNDCLASSA wc{};
    return GetClassInfoA(module, name, &wc) != 0;
}

// The length test has to come first: with a text shorter than count the unsigned subtraction would
// wrap and substr would throw. A short text comes back whole, so a failed comparison prints what
// was really there.
std::string endOf(const std::string& text, size_t count) {
    return text.size() < count ? text : text.substr(text.size() - count);
}

// The last row is an address that is not null but cannot be read, so it expects the invalid code
// where a null pointer has a code of its own. Each row also expects the handle to stay null,
// because a choice made by one row would turn the next answer into OLEUI_ERR_ALREADYINITIALIZED.
TEST_F(LanguageLibraryTest, BadCodesAreRefusedBeforeAnythingIsChosen) {
    struct Case {
        const char* code;
        UINT result;
    } cases[] = {
        {nullptr, OLEUI_ERR_STRUCTURENULL},
        {"", OLEUI_ERR_STRUCTUREINVALID},
        {"ENG", OLEUI_ERR_STRUCTUREINVALID},
        {reinterpret_cast<const char*>(uintptr_t(16)), OLEUI_ERR_STRUCTUREINVALID},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OleUIInitLanguage(c.code), c.result);
        EXPECT_EQ(resourceLibraryHandle(), nullptr);
    }
}

TEST_F(LanguageLibraryTest, TheCodeIsUpperCasedAndTheLocalFolderHoldsIt) {
    setComponentFolder("LocalPath", languageFolder("local"));
    ASSERT_EQ(OleUIInitLanguage("de"), 0u);
    // Choosing stores a marker in place of a module handle. Code that tests the handle for null
    // alone would take this state for a loaded library.
    EXPECT_EQ(resourceLibraryHandle(), kLibraryChosenNotLoaded);
    std::string path = resourceLibraryPath();
    // 12 is the length of OMXLNGDE.DLL, eight characters, a dot and three more, so this compares
    // the bare file name.
    EXPECT_EQ(endOf(path, 12), "OMXLNGDE.DLL");
    // A find result of 0 means the path starts with the folder, which is stricter than containing
    // it somewhere.
    EXPECT_EQ(path.find(languageFolder("local")), 0u) << path;
    EXPECT_STREQ(helpFileName(), "OMXHLPDE.HLP>Overview");
    std::string help = helpPath();
    // Cutting the 12 characters of the library name leaves the folder with its separator. The help
    // path has to begin with exactly that, so the help file is looked for beside the library.
    EXPECT_EQ(help.substr(0, path.size() - 12), path.substr(0, path.size() - 12));
    // 21 is 12 characters for OMXHLPDE.HLP and 9 for the topic part that starts with the > sign.
    EXPECT_EQ(endOf(help, 21), "OMXHLPDE.HLP>Overview");
}

// The network folder is tried alone first, which proves that it holds a German library. It stays
// configured in the second half, so the local result there comes from the search order and not
// from a lack of alternatives.
TEST_F(LanguageLibraryTest, TheFirstFolderHoldingTheFileWins) {
    setComponentFolder("NetworkPath", languageFolder("network"));
    ASSERT_EQ(OleUIInitLanguage("DE"), 0u);
    EXPECT_EQ(std::string(resourceLibraryPath()).find(languageFolder("network")), 0u) << resourceLibraryPath();
    // Without this release the second choice would be refused as already initialised.
    OleUIUnloadResources();
    setComponentFolder("LocalPath", languageFolder("local"));
    ASSERT_EQ(OleUIInitLanguage("DE"), 0u);
    EXPECT_EQ(std::string(resourceLibraryPath()).find(languageFolder("local")), 0u) << resourceLibraryPath();
}

TEST_F(LanguageLibraryTest, ASecondChoiceIsRefusedAndChangesNothing) {
    setComponentFolder("LocalPath", languageFolder("local"));
    ASSERT_EQ(OleUIInitLanguage("fr"), 0u);
    // The copy into a string keeps the first path for comparison even if the library's own buffer
    // were rewritten by the second call.
    std::string chosen = resourceLibraryPath();
    EXPECT_EQ(OleUIInitLanguage("de"), OLEUI_ERR_ALREADYINITIALIZED);
    EXPECT_EQ(resourceLibraryPath(), chosen);
    EXPECT_STREQ(helpFileName(), "OMXHLPFR.HLP>Overview");
    // Loaded, too: still refused.
    ASSERT_EQ(LoadResourceLibrary(), OLEUI_SUCCESS);
    EXPECT_EQ(OleUIInitLanguage("de"), OLEUI_ERR_ALREADYINITIALIZED);
}

TEST_F(LanguageLibraryTest, TheKeyboardLanguageStandsInForAMissingOne) {
    setComponentFolder("LocalPath", languageFolder("local"));
    // The code it has no library here, so the search goes on with the keyboard layout's language,
    // and both the library and the help file take the code DE from it.
    setKeyboardLanguage(0x0407);  // German
    ASSERT_EQ(OleUIInitLanguage("it"), 0u);
    EXPECT_EQ(endOf(resourceLibraryPath(), 12), "OMXLNGDE.DLL");
    EXPECT_STREQ(helpFileName(), "OMXHLPDE.HLP>Overview");
}

TEST_F(LanguageLibraryTest, WithNeitherTheFirstLibraryOfAnyLanguageNamesTheHelpFile) {
    setComponentFolder("LocalPath", languageFolder("local"));
    setKeyboardLanguage(0x0410);  // Italian: no library either
    // The choice still reports success when both the wanted and the keyboard language are missing.
    // The help name follows the library that was found, EN, and not the code asked for.
    ASSERT_EQ(OleUIInitLanguage("it"), 0u);
    // The toolkit's own folder comes first and holds the English library.
    EXPECT_EQ(endOf(resourceLibraryPath(), 12), "OMXLNGEN.DLL");
    EXPECT_STREQ(helpFileName(), "OMXHLPEN.HLP>Overview");
}

TEST_F(LanguageLibraryTest, FindAnyLibraryTakesTheFileTheSearchFound) {
    // Zeroed slots are not valid, so the search has to pass over slot 0 and look at those filled
    // in below.
    OmxCandidateFolder candidates[kOmxCandidateCount] = {};
    std::string empty = languageFolder("local") + "/../";  // no library directly in it
    std::strcpy(candidates[1].path, empty.c_str());
    // namePos points just behind the closing separator, at the terminator. The folder must
    // therefore end in a slash, or the file name would run into the folder name.
    candidates[1].namePos = candidates[1].path + empty.size();
    candidates[1].valid = TRUE;
    // The value -1 is there to show that a failed search leaves the index untouched.
    int index = -1;
    EXPECT_FALSE(FindAnyResourceLibrary(candidates, &index));
    EXPECT_EQ(index, -1);
    std::string network = languageFolder("network") + "/";
    // Slot 1 stays valid but holds no library, so success at index 2 shows that the search moves
    // on past a folder without a match.
    std::strcpy(candidates[2].path, network.c_str());
    candidates[2].namePos = candidates[2].path + network.size();
    candidates[2].valid = TRUE;
    ASSERT_TRUE(FindAnyResourceLibrary(candidates, &index));
    EXPECT_EQ(index, 2);
    // The found name has been put behind the folder in the slot itself, so the slot now holds a
    // complete path.
    EXPECT_EQ(std::string(candidates[2].path), network + "OMXLNGDE.DLL");
    EXPECT_FALSE(FindAnyResourceLibrary(nullptr, &index));
}

TEST_F(LanguageLibraryTest, FirstUseLoadsVerifiesAndRegisters) {
    ASSERT_EQ(OleUIInitLanguage("en"), 0u);
    // Taking the flag also clears it. It is emptied here so that the TRUE found after the load can
    // come from this load alone.
    takeVerbMenuReload();  // what an earlier load left
    EXPECT_FALSE(takeVerbMenuReload());
    // No explicit load comes before this call: asking for a string is what brings the library in.
    std::string busy = loadString(IDS_BZRESULTTEXTBUSY);
    EXPECT_NE(busy.find("%s"), std::string::npos) << busy;
    HINSTANCE module = resourceLibraryHandle();
    ASSERT_NE(module, nullptr);
    // Both checks are needed, since the marker for a chosen but unloaded library is not null
    // either.
    ASSERT_NE(module, kLibraryChosenNotLoaded);
    EXPECT_TRUE(takeVerbMenuReload());
    EXPECT_FALSE(takeVerbMenuReload());

    const OleUIRegisteredMessages& m = oleuiMessages();
    struct Registered {
        UINT number;
        const char* name;
    } registered[] = {
        {m.help, OLEUI_MSG_HELP},
        {m.dialogEntry, OLEUI_MSG_DIALOGENTRY},
        {m.dialogExit, OLEUI_MSG_DIALOGEXIT},
        {m.endDialog, OLEUI_MSG_ENDDIALOG},
        {m.browse, OLEUI_MSG_BROWSE},
        {m.changeIcon, OLEUI_MSG_CHANGEICON},
        {m.closeBusyDialog, OLEUI_MSG_CLOSEBUSYDIALOG},
        {m.changeSource, OLEUI_MSG_CHANGESOURCE},
        {m.browseOfn, OLEUI_MSG_BROWSE_OFN},
        {m.fileNameOK, "commdlg_FileNameOK"},
        {m.commdlgHelp, "commdlg_help"},
    };
    for (const Registered& r : registered) {
        // RegisterWindowMessage gives numbers from 0xC000 to 0xFFFF and 0 on failure, so the lower
        // bound also catches a failed registration.
        EXPECT_GE(r.number, 0xC000u) << r.name;
        // Registering a name again returns the number it already has. Equality therefore proves
        // that the field was registered under this very name.
        EXPECT_EQ(r.number, RegisterWindowMessageA(r.name)) << r.name;
    }
    const OleUIClipboardFormats& f = oleuiClipboardFormats();
    // The order has to match formatNames below, because the loop pairs the two arrays by index.
    UINT formats[] = {f.objectDescriptor, f.linkSourceDescriptor, f.embedSource,
                      f.embeddedObject,   f.linkSource,           f.ownerLink,
                      f.fileName};
    const char* formatNames[] = {
        "Object Descriptor", "Link Source Descriptor", "Embed Source", "Embedded Object", "Link Source", "OwnerLink",
        "FileName"};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(formats[i], RegisterClipboardFormatA(formatNames[i])) << formatNames[i];
        // Each format is compared with those before it, index 2 with 0 and 1 for example, so two
        // fields sharing one number would show up.
        for (size_t j = 0; j < i; ++j) EXPECT_NE(formats[i], formats[j]) << i << " " << j;
    }
    EXPECT_TRUE(classRegistered(module, OLEUI_RESULTIMAGE_CLASS));
    WNDCLASSA iconBox{};
    ASSERT_TRUE(GetClassInfoA(module, OLEUI_ICONBOX_CLASS, &iconBox));
    EXPECT_EQ(iconBox.cbWndExtra, 8);

    // Loaded once: a second use neither loads nor registers again.
    EXPECT_EQ(LoadResourceLibrary(), OLEUI_SUCCESS);
    // The same handle as before shows that the second call returned early with the module already
    // in place.
    EXPECT_EQ(resourceLibraryHandle(), module);

    // The release has to undo the whole first use: the handle returns to null, the path is emptied
    // and both window classes go.
    EXPECT_TRUE(OleUIUnloadResources());
    EXPECT_EQ(resourceLibraryHandle(), nullptr);
    EXPECT_STREQ(resourceLibraryPath(), "");
    EXPECT_FALSE(classRegistered(module, OLEUI_RESULTIMAGE_CLASS));
    EXPECT_FALSE(classRegistered(module, OLEUI_ICONBOX_CLASS));
    // The next use needs a new choice: without one the program's own strings answer.
    EXPECT_EQ(LoadResourceLibrary(), OLEUI_ERR_NOLIBRARYPATH);
    EXPECT_EQ(loadString(IDS_BZRESULTTEXTBUSY), "The program's own busy text %s");
}

TEST_F(LanguageLibraryTest, StringsComeFromTheProgramUntilALanguageIsChosen) {
    EXPECT_EQ(loadString(IDS_BZRESULTTEXTBUSY), "The program's own busy text %s");
    EXPECT_EQ(loadString(17408), "");  // the program has no verb names
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    EXPECT_EQ(loadString(17408), "&Edit");
    // Five bytes hold four characters and the terminator, so &Activate-like longer texts are cut
    // and the result, 4, leaves the terminator out.
    char shortBuffer[5];
    EXPECT_EQ(OleUILoadString(17412, shortBuffer, sizeof shortBuffer), 4);
    EXPECT_STREQ(shortBuffer, "Acti");
    EXPECT_EQ(OleUILoadString(17412, nullptr, 10), 0);
    EXPECT_EQ(loadString(1), "");  // missing
}

TEST_F(LanguageLibraryTest, AWrongProofFailsEveryUseAndLeavesNothingBehind) {
    chooseTestLanguage("wrongproof", "WP");
    // The second round shows that a failure is not remembered as a load. The handle falls back to
    // the marker, so the next use tries again and fails in the same way.
    for (int use = 0; use < 2; ++use) {
        // The records are cleared in each round, and the debug text is compared before loadString,
        // which attempts another load and would add a line of its own.
        resetPromptRecords();
        EXPECT_EQ(LoadResourceLibrary(), OLEUI_ERR_VERIFICATIONFAILED);
        EXPECT_EQ(debugOutput(), "resource read 0x1234, my value is 0x4F55\n");
        EXPECT_EQ(resourceLibraryHandle(), kLibraryChosenNotLoaded);
        EXPECT_EQ(loadString(17408), "");
    }
    // The classes are registered in no module: the application may register them itself.
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = OLEUI_RESULTIMAGE_CLASS;
    // RegisterClass returns 0 when the class already exists for the same instance, so a nonzero
    // atom shows that no registration was left in the way.
    ASSERT_NE(RegisterClassA(&wc), 0);
    UnregisterClassA(OLEUI_RESULTIMAGE_CLASS, nullptr);
}

TEST_F(LanguageLibraryTest, AMissingOrShortProofFailsWithoutADebugLine) {
    struct Case {
        const char* folder;
        const char* code;
    } cases[] = {{"noproof", "NP"}, {"shortproof", "SP"}};
    for (const Case& c : cases) {
        // Each row makes its own choice, and a second choice is refused until the previous one has
        // been released.
        OleUIUnloadResources();
        resetPromptRecords();
        chooseTestLanguage(c.folder, c.code);
        EXPECT_EQ(LoadResourceLibrary(), OLEUI_ERR_VERIFICATIONFAILED) << c.folder;
        EXPECT_EQ(debugOutput(), "") << c.folder;
        EXPECT_EQ(OleUILoadString(17408, nullptr, 0), 0);
        EXPECT_EQ(loadString(17408), "") << c.folder;
        EXPECT_EQ(resourceLibraryHandle(), kLibraryChosenNotLoaded) << c.folder;
    }
}

TEST_F(LanguageLibraryTest, ALibraryThatCannotBeLoadedGives117AndIsTriedAgain) {
    ScratchFolder folder("oleui-language-");
    ASSERT_TRUE(folder.made());
    std::string library = folder.at("OMXLNGZZ.DLL");
    {
        // The inner block closes the stream, so the bytes are on disk before anything tries to
        // load the file.
        std::ofstream damaged(library, std::ios::binary);
        damaged << "not a resource module";
    }
    chooseTestLanguage(nullptr, "ZZ", folder.path());
    EXPECT_EQ(LoadResourceLibrary(), OLEUI_ERR_LOADLIBRARYFAILED);
    // Staying at the marker, not going back to null, is what allows the retry below without a new
    // choice.
    EXPECT_EQ(resourceLibraryHandle(), kLibraryChosenNotLoaded);
    EXPECT_EQ(loadString(17408), "");
    // The file is mended: the next use loads it.
    std::filesystem::copy_file(languageFolder("local") + "/OMXLNGFR.DLL", library,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(loadString(17408), "&Edit");
}

// InitResourceLibrary is called directly on a module the test loads itself, so the test must also
// take back the classes and free the module.
TEST_F(LanguageLibraryTest, AFailedInitialisationUndoesItsRegistrations) {
    std::string path = std::string(OLEUI_TEST_LANGUAGES) + "/local/OMXLNGDE.DLL";
    // Loading as a data file maps the resources without running any code of the module.
    HINSTANCE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    // The icon box class exists in the module already, so its registration fails.
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = module;
    wc.lpszClassName = OLEUI_ICONBOX_CLASS;
    ASSERT_NE(RegisterClassA(&wc), 0);
    EXPECT_FALSE(InitResourceLibrary(module));
    // The result image class must be absent although only the icon box was blocked: a failure may
    // not leave half of the pair registered.
    EXPECT_FALSE(classRegistered(module, OLEUI_RESULTIMAGE_CLASS));
    // Once the obstacle is gone the same module initialises.
    UnregisterClassA(OLEUI_ICONBOX_CLASS, module);
    EXPECT_TRUE(InitResourceLibrary(module));
    EXPECT_TRUE(classRegistered(module, OLEUI_RESULTIMAGE_CLASS));
    // Both classes belong to this module and are withdrawn while it is still loaded.
    UnregisterDialogClass(OLEUI_ICONBOX_CLASS, module);
    UnregisterResultImageClass(module, OLEUI_RESULTIMAGE_CLASS);
    EXPECT_FALSE(classRegistered(module, OLEUI_RESULTIMAGE_CLASS));
    FreeLibrary(module);
    EXPECT_FALSE(InitResourceLibrary(nullptr));
}

}  // namespace
