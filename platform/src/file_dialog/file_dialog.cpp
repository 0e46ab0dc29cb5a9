// The "COMDLG32.DLL" stand-in: the file-open dialog. The old shell runs the caller's template
// (or ours) with the hook as its procedure; the new shell runs our parent dialog with the
// caller's template as a child whose procedure is the hook.
#include <cstring>
#include <optional>
#include "platform/file_dialog.h"
#include "platform/files.h"
#include "platform/module_resources.h"
#include "platform/user_prompts.h"

namespace {

// Shows a modal file-open dialog and writes the chosen path, its offsets and its title into the
// caller's structure. GetOpenFileNameA builds a FileDialog on its stack, picks the template and
// hands the state to dialogProc, which ties it to the window as a property; childProc does the
// same for the caller's child dialog. OK runs accept, which may ask the hook before the dialog
// ends. The error code and the scripted choice are plain globals without a lock, and a script
// serves one call.
DWORD lastError = 0;
// Kept apart from the choice because an empty choice has its own meaning: the scripted user
// cancels.
bool haveScript = false;
std::optional<std::string> scriptedChoice;
const char* const STATE = "VkFileDialog";

struct FileDialog {
    OPENFILENAMEA* ofn;
    bool explorer;
    const DLGTEMPLATE* childTemplate = nullptr;
    HWND child = nullptr;
    bool scripted = false;
    std::optional<std::string> choice;
};

FileDialog* stateOf(HWND dialog) { return static_cast<FileDialog*>(GetPropA(dialog, STATE)); }
LPARAM asParam(const void* p) { return LPARAM(reinterpret_cast<intptr_t>(p)); }

// Returns 0, the "not handled" answer, when the hook flag, the function or the target window is
// missing, so callers need no checks of their own.
UINT callHook(FileDialog* s, HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!(s->ofn->Flags & OFN_ENABLEHOOK) || !s->ofn->lpfnHook || !target) return 0;
    return s->ofn->lpfnHook(target, message, wParam, lParam);
}

// Our own dialogs, read from the resource module beside this library.
const DLGTEMPLATE* ownTemplate(WORD id) {
    static HMODULE own = LoadLibraryExA("comdlg32.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC found = own ? FindResourceA(own, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(RT_DIALOG)) : nullptr;
    return found ? static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(own, found))) : nullptr;
}

const DLGTEMPLATE* callerTemplate(const OPENFILENAMEA* ofn) {
    // With this flag hInstance carries the template itself, not a module, so it is tested before
    // the resource lookup.
    if (ofn->Flags & OFN_ENABLETEMPLATEHANDLE) return reinterpret_cast<const DLGTEMPLATE*>(ofn->hInstance);
    if (!(ofn->Flags & OFN_ENABLETEMPLATE)) return nullptr;
    HRSRC found = FindResourceA(ofn->hInstance, ofn->lpTemplateName, MAKEINTRESOURCEA(RT_DIALOG));
    return found ? static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(ofn->hInstance, found))) : nullptr;
}

size_t nameStart(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

// Fills the caller's buffers from the typed name; false (the dialog stays) when it cannot.
bool accept(HWND dialog, FileDialog* s) {
    OPENFILENAMEA* ofn = s->ofn;
    char typed[1024];
    GetDlgItemTextA(dialog, FILE_NAME_EDIT, typed, sizeof typed);
    std::string path = typed;
    if (path.empty()) return false;
    // A relative name is put under the initial folder: "docs" and "a.txt" give "docs/a.txt". Names
    // that begin with a separator stay as typed.
    if (path[0] != '/' && path[0] != '\\' && ofn->lpstrInitialDir && *ofn->lpstrInitialDir) {
        std::string folder = ofn->lpstrInitialDir;
        if (folder.back() != '/' && folder.back() != '\\') folder += '/';
        path = folder + path;
    }
    if ((ofn->Flags & OFN_FILEMUSTEXIST) && GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        MessageBoxA(dialog, (path + "\nFile not found.\nPlease verify the correct file name was given.").c_str(),
                    ofn->lpstrTitle ? ofn->lpstrTitle : "Open", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // The terminator counts: a path of 259 characters needs an nMaxFile of 260. The dialog ends
    // here with FALSE, and the false returned keeps dialogProc from ending it again with TRUE.
    if (!ofn->lpstrFile || path.size() + 1 > ofn->nMaxFile) {
        lastError = FNERR_BUFFERTOOSMALL;
        EndDialog(dialog, FALSE);
        return false;
    }
    std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    // "/docs/report.txt" gives offset 6 and, with the dot at 12, extension 13. In "/tmp/a.b/file"
    // the dot at 6 lies before the name at 9, so the extension is 0.
    size_t start = nameStart(path), dot = path.rfind('.');
    ofn->nFileOffset = WORD(start);
    ofn->nFileExtension = WORD(dot != std::string::npos && dot > start ? dot + 1 : 0);
    std::string title = path.substr(start);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        size_t n = std::min(title.size(), size_t(ofn->nMaxFileTitle - 1));
        std::memcpy(ofn->lpstrFileTitle, title.data(), n);
        ofn->lpstrFileTitle[n] = 0;
    }
    // The hook may still refuse the name: a nonzero answer keeps the dialog open.
    if (s->explorer) {
        OFNOTIFY note{NMHDR{dialog, 0, CDN_FILEOK}, ofn, ofn->lpstrFile};
        if (s->child) {
            // The child's hook answers through this window value, not its return value; clearing
            // it first keeps an earlier message's answer from counting as a refusal.
            SetWindowLongA(s->child, DWL_MSGRESULT, 0);
            callHook(s, s->child, WM_NOTIFY, 0, asParam(&note));
            if (IsWindow(s->child) && GetWindowLongA(s->child, DWL_MSGRESULT)) return false;
        }
    } else if (callHook(s, dialog, RegisterWindowMessageA(FILEOK_MESSAGE), 0, asParam(ofn))) {
        return false;
    }
    return true;
}

void help(HWND dialog, FileDialog* s) {
    if (s->explorer) {
        OFNOTIFY note{NMHDR{dialog, 0, CDN_HELP}, s->ofn, s->ofn->lpstrFile};
        callHook(s, s->child, WM_NOTIFY, 0, asParam(&note));
        return;
    }
    UINT message = RegisterWindowMessageA(HELP_MESSAGE);
    if (s->ofn->Flags & OFN_ENABLEHOOK)
        callHook(s, dialog, message, WPARAM(reinterpret_cast<uintptr_t>(dialog)), asParam(s->ofn));
    else if (s->ofn->hwndOwner)
        SendMessageA(s->ofn->hwndOwner, message, WPARAM(reinterpret_cast<uintptr_t>(dialog)), asParam(s->ofn));
}

BOOL childProc(HWND child, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* s = reinterpret_cast<FileDialog*>(static_cast<intptr_t>(lParam));
        SetPropA(child, STATE, s);
        s->child = child;
        return BOOL(callHook(s, child, message, wParam, asParam(s->ofn)));
    }
    // Messages that arrive before WM_INITDIALOG find no state and get FALSE. On WM_DESTROY the
    // state is read before the property goes, so the hook still sees that message.
    FileDialog* s = stateOf(child);
    if (message == WM_DESTROY) RemovePropA(child, STATE);
    return s ? BOOL(callHook(s, child, message, wParam, lParam)) : FALSE;
}

BOOL dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* s = reinterpret_cast<FileDialog*>(static_cast<intptr_t>(lParam));
        SetPropA(dialog, STATE, s);
        OPENFILENAMEA* ofn = s->ofn;
        if (ofn->lpstrFile && *ofn->lpstrFile) SetDlgItemTextA(dialog, FILE_NAME_EDIT, ofn->lpstrFile);
        if (ofn->lpstrTitle) SetWindowTextA(dialog, ofn->lpstrTitle);
        if (!(ofn->Flags & OFN_SHOWHELP))
            if (HWND button = GetDlgItem(dialog, HELP_BUTTON)) ShowWindow(button, SW_HIDE);
        BOOL answer = TRUE;
        if (s->explorer) {
            // Creating the child runs childProc's WM_INITDIALOG, which sets s->child; the
            // CDN_INITDONE notice below needs it, so this order matters.
            if (s->childTemplate)
                CreateDialogIndirectParamA((ofn->Flags & OFN_ENABLETEMPLATEHANDLE) ? nullptr : ofn->hInstance,
                                           s->childTemplate, dialog, childProc, asParam(s));
            OFNOTIFY note{NMHDR{dialog, 0, CDN_INITDONE}, ofn, ofn->lpstrFile};
            callHook(s, s->child, WM_NOTIFY, 0, asParam(&note));
        } else if (ofn->Flags & OFN_ENABLEHOOK) {
            answer = BOOL(callHook(s, dialog, message, wParam, asParam(ofn)));
        }
        if (s->scripted) {
            if (s->choice) SetDlgItemTextA(dialog, FILE_NAME_EDIT, s->choice->c_str());
            // Posted rather than sent, so the command is handled after initialisation and takes
            // the same way through accept as a click on the button.
            PostMessageA(dialog, WM_COMMAND, s->choice ? IDOK : IDCANCEL, 0);
        }
        return answer;
    }
    FileDialog* s = stateOf(dialog);
    if (!s) return FALSE;
    // WM_COMMAND is left to its own case below, so the hook is asked once per message; a nonzero
    // answer ends the handling.
    if (!s->explorer && message != WM_COMMAND && callHook(s, dialog, message, wParam, lParam)) return TRUE;
    switch (message) {
        case WM_COMMAND:
            if (!s->explorer && callHook(s, dialog, message, wParam, lParam)) return TRUE;
            switch (LOWORD(wParam)) {
                case IDOK:
                    if (accept(dialog, s) && IsWindow(dialog)) EndDialog(dialog, TRUE);
                    return TRUE;
                case IDCANCEL:
                case IDABORT:
                    EndDialog(dialog, FALSE);
                    return TRUE;
                case HELP_BUTTON:
                    help(dialog, s);
                    return TRUE;
                default:
                    return FALSE;
            }
        case CDM_SETCONTROLTEXT:
            SetDlgItemTextA(dialog, int(wParam), reinterpret_cast<LPCSTR>(static_cast<intptr_t>(lParam)));
            return TRUE;
        case WM_DESTROY:
            RemovePropA(dialog, STATE);
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

void scriptFileDialogChoice(std::optional<std::string> choice) {
    haveScript = true;
    scriptedChoice = std::move(choice);
}

extern "C" DWORD CommDlgExtendedError() { return lastError; }

extern "C" BOOL GetOpenFileNameA(OPENFILENAMEA* ofn) {
    // Nothing else in the structure is read until its size is known to match. This early failure
    // leaves a pending script for the next call.
    if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEA)) {
        lastError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    lastError = 0;
    FileDialog s{ofn, (ofn->Flags & OFN_EXPLORER) != 0};
    s.scripted = haveScript;
    s.choice = scriptedChoice;
    haveScript = false;
    const DLGTEMPLATE* caller = callerTemplate(ofn);
    if ((ofn->Flags & (OFN_ENABLETEMPLATE | OFN_ENABLETEMPLATEHANDLE)) && !caller) {
        lastError = CDERR_FINDRESFAILURE;
        return FALSE;
    }
    const DLGTEMPLATE* shown = s.explorer ? ownTemplate(1547) : caller ? caller : ownTemplate(1536);
    if (s.explorer) s.childTemplate = caller;
    if (!shown) {
        lastError = CDERR_FINDRESFAILURE;
        return FALSE;
    }
    HINSTANCE instance = caller && !s.explorer ? ofn->hInstance : nullptr;
    int result = DialogBoxIndirectParamA(instance, shown, ofn->hwndOwner, dialogProc, asParam(&s));
    if (result == -1) {
        lastError = CDERR_DIALOGFAILURE;
        return FALSE;
    }
    // Cancel gives FALSE with lastError still 0, while a buffer that is too small gives FALSE with
    // the code accept stored; CommDlgExtendedError tells them apart.
    return result == TRUE;
}

// Returns 0 when the title is copied, -1 for a missing or empty name, and otherwise the size
// needed: "report.txt" with size 8 gives 11.
extern "C" short GetFileTitleA(LPCSTR file, LPSTR title, WORD size) {
    if (!file || !*file) return -1;
    std::string path = file;
    std::string name = path.substr(nameStart(path));
    if (name.empty()) return -1;
    if (!title || size < name.size() + 1) return short(name.size() + 1);
    std::memcpy(title, name.c_str(), name.size() + 1);
    return 0;
}
