// The file Browse through the system file dialog, and message boxes built from the language
// library's strings.
#include <cstring>
#include <string>
#include <string_view>
#include "dialog_framework.h"
#include "resource_library.h"
#include "oleui/dialog_utilities.h"
#include "platform/code_page.h"
#include "platform/module_resources.h"
#include "platform/user_prompts.h"
#include "platform/windows.h"

namespace {

// Buffer sizes of the texts read, terminator included.
constexpr int kMessageBytes = 520;
constexpr int kFilterBytes = 256;
constexpr int kTitleBytes = 128;
constexpr int kOkTextChars = 50;
// The dialog id the Browse announces to its owner.
constexpr WPARAM kBrowseDialogId = 32253;
constexpr UINT kBrowseTitleString = 32322;
constexpr UINT kBrowseOkString = 32323;

// The file errors' texts, each formatted with the file name.
UINT fileErrorString(DWORD error) {
    // A missing file and a missing path share one text; codes without a case of their own get the
    // general one.
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return 32431;
        case ERROR_ACCESS_DENIED:
            return 32432;
        case ERROR_SHARING_VIOLATION:
            return 32433;
        default:
            return 32434;
    }
}

using GetOpenFileNameProc = BOOL (*)(OPENFILENAMEA*);

}  // namespace

// Returns the button chosen in the message box, or 0 when no box was shown. The format text comes
// from the caller's module; the resource library is merely required to be available.
extern "C" int ShowFormattedMessage(HWND owner, HINSTANCE module, UINT stringId, LPCSTR argument, UINT style) {
    if (!module || !argument) return 0;
    HINSTANCE resources = nullptr;
    if (useResourceLibrary(&resources) != OLEUI_SUCCESS) return 0;
    char format[kMessageBytes];
    if (LoadStringA(module, stringId, format, kMessageBytes) <= 0) return 0;
    // Stays empty without an owner; otherwise the box repeats the owner's window title.
    char caption[256] = "";
    if (owner) GetWindowTextA(owner, caption, sizeof caption);
    return MessageBoxA(owner, formatWithOneString(format, argument, kMessageBytes - 1).c_str(), caption, style);
}

// A null file name shows nothing and gives 0, through the check in ShowFormattedMessage.
extern "C" int ShowFileErrorBox(HWND owner, DWORD fileError, LPCSTR fileName) {
    HINSTANCE resources = nullptr;
    if (useResourceLibrary(&resources) != OLEUI_SUCCESS) return 0;
    return ShowFormattedMessage(owner, resourceModuleFor(resources), fileErrorString(fileError), fileName, 0);
}

// Installed by BrowseForFile for the Explorer-style dialog. TRUE on WM_INITDIALOG lets the system
// set the default focus.
extern "C" UINT BrowseFileHookProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    if (newShellInUse()) {
        char text[kOkTextChars + 1];
        // An Explorer-style hook receives a child dialog, so the OK button belongs to its parent
        // and is renamed there by message.
        if (OleUILoadString(kBrowseOkString, text, sizeof text) > 0)
            SendMessageA(GetParent(dialog), CDM_SETCONTROLTEXT, IDOK, reinterpret_cast<LPARAM>(text));
    }
    return TRUE;
}

// The name buffer is both input and output: its text on entry is the initial file name, so it must
// be terminated. FALSE covers a cancelled dialog as well as a failure.
extern "C" BOOL BrowseForFile(HWND owner, LPSTR fileName, LPCSTR initialFolder, UINT fileNameSize, UINT filterId,
                              DWORD flags) {
    if (!fileName || fileNameSize == 0) return FALSE;
    HINSTANCE resources = nullptr;
    if (useResourceLibrary(&resources) != OLEUI_SUCCESS) return FALSE;
    resources = resourceModuleFor(resources);

    // The filter's pairs are separated by its own last character.
    char filter[kFilterBytes + 1] = {};
    if (filterId != 0) {
        int length = LoadStringA(resources, filterId, filter, kFilterBytes);
        // Also guards the index below, which would be -1 for an empty string. For a text such as
        // Text|*.txt| the separator found is the final bar.
        if (length <= 0) return FALSE;
        SplitAtChar(filter, filter[length - 1]);
    }
    char title[kTitleBytes];
    bool titled = OleUILoadString(kBrowseTitleString, title, kTitleBytes) > 0;

    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.hInstance = resources;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = fileName;
    ofn.nMaxFile = fileNameSize;
    ofn.lpstrInitialDir = initialFolder;
    // A null title makes the system dialog use its own default caption.
    ofn.lpstrTitle = titled ? title : nullptr;
    ofn.Flags = flags | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    if (newShellInUse()) {
        ofn.Flags |= OFN_EXPLORER | OFN_ENABLEHOOK;
        ofn.lpfnHook = BrowseFileHookProc;
    }

    // Loaded for this call alone, so without the library Browse just returns FALSE.
    HMODULE dialogs = LoadLibraryA("COMDLG32.DLL");
    if (!dialogs) return FALSE;
    auto open = reinterpret_cast<GetOpenFileNameProc>(GetProcAddress(dialogs, "GetOpenFileNameA"));
    // The second function is checked for presence but not called here.
    if (!open || !GetProcAddress(dialogs, "CommDlgExtendedError")) {
        FreeLibrary(dialogs);
        return FALSE;
    }
    auto helpName = reinterpret_cast<LPARAM>(helpFileName());
    // Earlier failures return before this point, so an owner told of the entry is also told of the
    // exit, with the same dialog id.
    notifyOwner(owner, oleuiMessages().dialogEntry, kBrowseDialogId, helpName);
    BOOL chosen = open(&ofn);
    FreeLibrary(dialogs);
    notifyOwner(owner, oleuiMessages().dialogExit, kBrowseDialogId, helpName);
    return chosen;
}
