// The language library: its choice from a code, loading on first use with the proof-of-origin
// check and the registrations the dialogs need, its strings, and its release.
#include "resource_library.h"

#include <cstdio>
#include <cstring>

#include "platform/clipboard.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/module_resources.h"
#include "platform/pointer_probes.h"
#include "platform/system_info.h"
#include "platform/user_prompts.h"

namespace {

// Process-wide; chosen, loaded and released on the user-interface thread.
HINSTANCE library = nullptr;
// Filled when a library is chosen. An empty path tells LoadResourceLibrary that there is nothing
// to load.
char libraryPath[MAX_PATH] = "";
// The extra 32 bytes cover the help name: "OMXHLP", two letters, ".HLP" and ">Overview" take 21
// characters and a terminator.
char helpPathText[MAX_PATH + 32] = "";
// Points into helpPathText at the file name, so the two have to change together.
const char* helpFileStart = helpPathText;
bool newShell = false;
bool verbMenuReload = false;
OleUIRegisteredMessages messages{};
OleUIClipboardFormats formats{};

const char kStem[] = "OMXLNG";
const char kExtension[] = ".DLL";
const char kHelpStem[] = "OMXHLP";
const char kHelpExtension[] = ".HLP";
const char kHelpWindow[] = ">Overview";

// Both special values, null and chosen-but-not-loaded, must be kept away from calls that take a
// real module.
bool isLoadedModule(HINSTANCE handle) { return handle != nullptr && handle != kLibraryChosenNotLoaded; }

// The folder of the toolkit, then the component folders of the registry.
void fillCandidates(OmxCandidateFolder* candidates) {
    for (int i = 0; i < kOmxCandidateCount; ++i) candidates[i] = OmxCandidateFolder{};
    candidates[0].valid = OmxGetToolkitDir(candidates[0].path, sizeof candidates[0].path, &candidates[0].namePos);
    OmxGetLanguageDllDirs(candidates);
}

// The library file for `code`, or any library; its candidate index, or -1.
int findLibrary(OmxCandidateFolder* candidates, const char* code) {
    // Filled anew for each search, because a search writes file names into the candidate paths.
    fillCandidates(candidates);
    int index = -1;
    if (code ? OmxFindLanguageDll(candidates, &index, code) : FindAnyResourceLibrary(candidates, &index)) return index;
    return -1;
}

// The first two letters of the keyboard language's abbreviated name ("ENU" gives "EN"); empty when unknown.
void keyboardLanguage(char* code) {
    code[0] = 0;
    // The low word of a keyboard layout handle is its language identifier.
    LANGID language = LANGID(reinterpret_cast<uintptr_t>(GetKeyboardLayout(0)) & 0xFFFF);
    char name[16];
    // The count returned includes the terminator, so less than 3 means fewer than two letters, and
    // 0 means failure.
    if (GetLocaleInfoA(language, LOCALE_SABBREVLANGNAME, name, sizeof name) < 3) return;
    code[0] = name[0];
    code[1] = name[1];
    code[2] = 0;
}

// The folder of the library path, "OMXHLP", the library file's own code, ".HLP" and the window.
void buildHelpPath() {
    const char* name = libraryPath;
    // CharNextA steps over double-byte characters whole, since their second byte can have the
    // value of a backslash.
    for (const char* p = libraryPath; *p; p = CharNextA(p))
        if (*p == '\\' || *p == '/') name = p + 1;
    // For "C:\OMX\OMXLNGEN.DLL" the folder takes 7 characters, the help path becomes
    // "C:\OMX\OMXHLPEN.HLP>Overview", and the file name handed to owners starts at "OMXHLPEN".
    size_t folder = size_t(name - libraryPath);
    std::memcpy(helpPathText, libraryPath, folder);
    helpPathText[folder] = 0;
    helpFileStart = helpPathText + folder;
    char code[3] = {0, 0, 0};
    // sizeof counts the stem's terminator, so this asks for at least 8 characters and copies the
    // two after "OMXLNG". A shorter name leaves the code empty.
    if (std::strlen(name) >= sizeof kStem + 1) std::memcpy(code, name + sizeof kStem - 1, 2);
    std::snprintf(helpPathText + folder, sizeof helpPathText - folder, "%s%s%s%s", kHelpStem, code, kHelpExtension,
                  kHelpWindow);
}

bool proofMatches(HINSTANCE module) {
    HRSRC found = FindResourceA(module, "VERIFICATION", MAKEINTRESOURCEA(RT_RCDATA));
    if (!found) return false;
    HGLOBAL loaded = LoadResource(module, found);
    if (!loaded) return false;
    const BYTE* bytes = static_cast<const BYTE*>(LockResource(loaded));
    bool matches = false;
    // The size is checked before the two bytes are read. They are joined low byte first, so 0x55
    // followed by 0x4F matches.
    if (bytes && SizeofResource(module, found) >= 2) {
        WORD read = WORD(bytes[0] | bytes[1] << 8);
        matches = read == kResourceLibraryProof;
        if (!matches) {
            char line[80];
            std::snprintf(line, sizeof line, "resource read 0x%X, my value is 0x%X\n", unsigned(read),
                          unsigned(kResourceLibraryProof));
            OutputDebugStringA(line);
        }
    }
    FreeResource(loaded);
    return matches;
}

// Slots and names are paired by position. The assertions compare only the counts, so a new entry
// must go at the same place in both lists.
bool registerAll() {
    UINT* messageSlots[] = {
        &messages.help,      &messages.dialogEntry, &messages.dialogExit,      &messages.endDialog,
        &messages.browse,    &messages.changeIcon,  &messages.closeBusyDialog, &messages.changeSource,
        &messages.browseOfn, &messages.fileNameOK,  &messages.commdlgHelp};
    const char* messageNames[] = {OLEUI_MSG_HELP,
                                  OLEUI_MSG_DIALOGENTRY,
                                  OLEUI_MSG_DIALOGEXIT,
                                  OLEUI_MSG_ENDDIALOG,
                                  OLEUI_MSG_BROWSE,
                                  OLEUI_MSG_CHANGEICON,
                                  OLEUI_MSG_CLOSEBUSYDIALOG,
                                  OLEUI_MSG_CHANGESOURCE,
                                  OLEUI_MSG_BROWSE_OFN,
                                  "commdlg_FileNameOK",
                                  "commdlg_help"};
    static_assert(sizeof messageSlots / sizeof *messageSlots == sizeof messageNames / sizeof *messageNames);
    // A zero stops the work and fails the load. Numbers already obtained need no undoing, because
    // registering the same name again gives the same number.
    for (size_t i = 0; i < sizeof messageSlots / sizeof *messageSlots; ++i)
        if ((*messageSlots[i] = RegisterWindowMessageA(messageNames[i])) == 0) return false;
    UINT* formatSlots[] = {&formats.objectDescriptor, &formats.linkSourceDescriptor, &formats.embedSource,
                           &formats.embeddedObject,   &formats.linkSource,           &formats.ownerLink,
                           &formats.fileName};
    const char* formatNames[] = {
        "Object Descriptor", "Link Source Descriptor", "Embed Source", "Embedded Object", "Link Source", "OwnerLink",
        "FileName"};
    static_assert(sizeof formatSlots / sizeof *formatSlots == sizeof formatNames / sizeof *formatNames);
    for (size_t i = 0; i < sizeof formatSlots / sizeof *formatSlots; ++i)
        if ((*formatSlots[i] = RegisterClipboardFormatA(formatNames[i])) == 0) return false;
    return true;
}

// The library goes with the process: its classes and its module are released when this library unloads.
struct ReleaseAtUnload {
    ~ReleaseAtUnload() { OleUIUnloadResources(); }
} releaseAtUnload;

}  // namespace

HINSTANCE resourceLibraryHandle() { return library; }

// Loads only in the chosen-but-not-loaded state. With nothing chosen it succeeds and hands back
// null, which resourceModuleFor turns into the program's own module. On failure the caller's
// variable is left untouched.
UINT useResourceLibrary(HINSTANCE* module) {
    if (library == kLibraryChosenNotLoaded) {
        UINT loaded = LoadResourceLibrary();
        if (loaded != OLEUI_SUCCESS) return loaded;
    }
    if (module) *module = library;
    return OLEUI_SUCCESS;
}

HINSTANCE resourceModuleFor(HINSTANCE handle) { return handle ? handle : GetModuleHandleA(nullptr); }

const char* resourceLibraryPath() { return libraryPath; }
const char* helpFileName() { return helpFileStart; }
const char* helpPath() { return helpPathText; }
bool newShellInUse() { return newShell; }
// Reading clears the flag, so one load causes one reload and only the first caller sees it.
bool takeVerbMenuReload() {
    bool reload = verbMenuReload;
    verbMenuReload = false;
    return reload;
}
// The numbers are zero until registerAll has run, which is why the prompt dialog tests the help
// message before sending it.
const OleUIRegisteredMessages& oleuiMessages() { return messages; }
const OleUIClipboardFormats& oleuiClipboardFormats() { return formats; }

extern "C" UINT OleUIInitLanguage(LPCSTR language) {
    // The low byte of GetVersion is the major version. It is recorded before the checks, so even a
    // rejected call sets it.
    newShell = (GetVersion() & 0xFF) >= 4;
    if (!language) return OLEUI_ERR_STRUCTURENULL;
    if (IsBadStringPtrA(language, 3)) return OLEUI_ERR_STRUCTUREINVALID;
    // Looking at three characters is enough to tell a code that is too long: "EN" gives 2 and
    // passes, "ENU" gives 3 and is refused, as is an empty string.
    size_t length = strnlen(language, 3);
    if (length == 0 || length > 2) return OLEUI_ERR_STRUCTUREINVALID;
    // Either non-null state counts, chosen or loaded. Changing the language takes a call to
    // OleUIUnloadResources first.
    if (library) return OLEUI_ERR_ALREADYINITIALIZED;

    char code[3] = {0, 0, 0};
    std::memcpy(code, language, length);
    CharUpperA(code);
    OmxCandidateFolder candidates[kOmxCandidateCount];
    int index = findLibrary(candidates, code);
    if (index < 0) {
        char keyboard[3];
        keyboardLanguage(keyboard);
        CharUpperA(keyboard);
        // The order is the requested code, the keyboard's language, then any library. With "FR"
        // requested and an "ENU" keyboard, "EN" is searched second; a keyboard code equal to the
        // request is skipped because that search has already failed.
        if (keyboard[0] && std::strncmp(keyboard, code, 2) != 0) index = findLibrary(candidates, keyboard);
    }
    if (index < 0) index = findLibrary(candidates, nullptr);
    if (index < 0) return OLEUI_ERR_NOLIBRARYPATH;

    // Set only once a file has been found, so a failed call leaves the state at nothing chosen and
    // can be repeated. The file itself is opened on first use.
    library = kLibraryChosenNotLoaded;
    // The candidates are local to this call, so the path is copied. buildHelpPath reads the copy
    // and must come after it.
    lstrcpynA(libraryPath, candidates[index].path, sizeof libraryPath);
    buildHelpPath();
    return 0;
}

extern "C" UINT LoadResourceLibrary() {
    if (isLoadedModule(library)) return OLEUI_SUCCESS;
    if (!libraryPath[0]) return OLEUI_ERR_NOLIBRARYPATH;
    // Mapped as data, so resources can be read but none of the file's code runs.
    HINSTANCE module = LoadLibraryExA(libraryPath, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return OLEUI_ERR_LOADLIBRARYFAILED;
    library = module;
    verbMenuReload = true;
    if (!InitResourceLibrary(module)) {
        FreeLibrary(module);
        // The module is freed and the state goes back to chosen, so the next use tries the load
        // again instead of using a dead handle.
        library = kLibraryChosenNotLoaded;
        return OLEUI_ERR_VERIFICATIONFAILED;
    }
    return OLEUI_SUCCESS;
}

extern "C" BOOL InitResourceLibrary(HINSTANCE module) {
    // The proof is checked first, so a file that fails it causes no registration at all.
    if (!module || !proofMatches(module) || !registerAll()) return FALSE;
    if (!RegisterResultImageClass(module, TRUE, OLEUI_RESULTIMAGE_CLASS)) return FALSE;
    if (!RegisterIconBoxClass(module)) {
        // Nothing of a library that failed stays registered.
        UnregisterResultImageClass(module, OLEUI_RESULTIMAGE_CLASS);
        return FALSE;
    }
    return TRUE;
}

// Takes the first match in the first usable folder, in candidate order. On success that
// candidate's path holds the full file name, which OleUIInitLanguage copies.
extern "C" BOOL FindAnyResourceLibrary(OmxCandidateFolder* candidates, int* index) {
    if (!candidates) return FALSE;
    char pattern[sizeof kStem + 2 + sizeof kExtension];
    std::snprintf(pattern, sizeof pattern, "%s??%s", kStem, kExtension);
    for (int i = 0; i < kOmxCandidateCount; ++i) {
        OmxCandidateFolder& folder = candidates[i];
        if (!folder.valid || !folder.namePos) continue;
        // The space from the name position to the end of the path buffer. Both the pattern and the
        // found name must fit in it.
        size_t room = sizeof folder.path - size_t(folder.namePos - folder.path);
        if (sizeof pattern > room) continue;
        std::memcpy(folder.namePos, pattern, sizeof pattern);
        WIN32_FIND_DATAA found{};
        HANDLE search = FindFirstFileA(folder.path, &found);
        if (search == INVALID_HANDLE_VALUE) continue;
        // Only the first match is wanted and its name is already in the structure, so the search
        // can be closed at once.
        FindClose(search);
        // The name found can be longer than the pattern that found it, so it is measured again
        // before it is copied.
        if (std::strlen(found.cFileName) >= room) continue;
        std::strcpy(folder.namePos, found.cFileName);
        if (index) *index = i;
        return TRUE;
    }
    return FALSE;
}

extern "C" int OleUILoadString(UINT id, LPSTR buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // Emptied first, so a failed load or a missing string leaves an empty text beside the result
    // 0.
    buffer[0] = 0;
    HINSTANCE module = nullptr;
    if (useResourceLibrary(&module) != OLEUI_SUCCESS) return 0;
    return LoadStringA(resourceModuleFor(module), id, buffer, size);
}

extern "C" BOOL UnregisterDialogClass(LPCSTR className, HINSTANCE module) {
    return UnregisterClassA(className, module);
}

// Can be called in any state, and more than once: without a loaded module it only resets the
// variables.
extern "C" BOOL OleUIUnloadResources() {
    if (isLoadedModule(library)) {
        // The classes were registered under this module's handle, so they go before the handle is
        // given up.
        UnregisterDialogClass(OLEUI_ICONBOX_CLASS, library);
        UnregisterResultImageClass(library, OLEUI_RESULTIMAGE_CLASS);
        FreeLibrary(library);
    }
    // Clearing both the handle and the path returns to nothing chosen, which lets
    // OleUIInitLanguage choose again.
    library = nullptr;
    libraryPath[0] = 0;
    helpPathText[0] = 0;
    helpFileStart = helpPathText;
    return TRUE;
}
