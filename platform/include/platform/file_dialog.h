// The "COMDLG32.DLL" stand-in: the file-open dialog of the old and the new shell, with hooks,
// run as a real modal dialog that tests drive, or answered at once by a scripted choice.
#pragma once
#include "platform/export.h"
#include <optional>
#include <string>
#include "platform/dialogs.h"

using LPOFNHOOKPROC = UINT (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter, nFilterIndex;
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir, lpstrTitle;
    DWORD Flags;
    WORD nFileOffset, nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
};
static_assert(sizeof(OPENFILENAMEA) == 76 && offsetof(OPENFILENAMEA, Flags) == 52 &&
              offsetof(OPENFILENAMEA, lpfnHook) == 68);

struct OFNOTIFY {
    NMHDR hdr;
    OPENFILENAMEA* lpOFN;
    LPSTR pszFile;
};
static_assert(sizeof(OFNOTIFY) == 20);

inline constexpr DWORD OFN_READONLY = 1, OFN_OVERWRITEPROMPT = 2, OFN_HIDEREADONLY = 4, OFN_SHOWHELP = 0x10,
                       OFN_ENABLEHOOK = 0x20, OFN_ENABLETEMPLATE = 0x40, OFN_ENABLETEMPLATEHANDLE = 0x80,
                       OFN_PATHMUSTEXIST = 0x800, OFN_FILEMUSTEXIST = 0x1000, OFN_EXPLORER = 0x80000;
inline constexpr UINT CDN_FIRST = UINT(-601), CDN_INITDONE = UINT(-601), CDN_HELP = UINT(-605), CDN_FILEOK = UINT(-606);
inline constexpr UINT CDM_SETCONTROLTEXT = WM_USER + 104;
inline constexpr int FILE_NAME_EDIT = 0x480, HELP_BUTTON = 0x40E;
inline constexpr DWORD CDERR_STRUCTSIZE = 1, CDERR_FINDRESFAILURE = 6, CDERR_DIALOGFAILURE = 0xFFFF,
                       FNERR_BUFFERTOOSMALL = 0x3003;
// The messages the old shell sends to the hook.
inline constexpr const char* FILEOK_MESSAGE = "commdlg_FileNameOK";
inline constexpr const char* HELP_MESSAGE = "commdlg_help";

extern "C" {
VKPLATFORM_API BOOL GetOpenFileNameA(OPENFILENAMEA* ofn);
VKPLATFORM_API DWORD CommDlgExtendedError();
// 0 on success, the size needed when the buffer is too small, -1 for a bad name.
VKPLATFORM_API short GetFileTitleA(LPCSTR file, LPSTR title, WORD size);
}

// Tests: the next file dialog types this choice and presses OK (or Cancel for nullopt) as soon
// as it is shown, instead of waiting for the idle script. Reset after one use.
VKPLATFORM_API void scriptFileDialogChoice(std::optional<std::string> choice);
