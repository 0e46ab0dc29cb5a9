// Message boxes, help, debug output and shell icons: recorded and answered for tests, since
// nobody sits in front of the headless screen.
#pragma once
#include "platform/export.h"
#include <optional>
#include <string>
#include <vector>
#include "platform/dialogs.h"

inline constexpr UINT MB_OK = 0, MB_OKCANCEL = 1, MB_ABORTRETRYIGNORE = 2, MB_YESNOCANCEL = 3, MB_YESNO = 4,
                      MB_RETRYCANCEL = 5, MB_TYPEMASK = 0xF, MB_ICONHAND = 0x10, MB_ICONSTOP = 0x10,
                      MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONASTERISK = 0x40,
                      MB_ICONINFORMATION = 0x40, MB_DEFBUTTON1 = 0, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200,
                      MB_APPLMODAL = 0, MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000, MB_SETFOREGROUND = 0x10000;
inline constexpr UINT HELP_CONTEXT = 1, HELP_QUIT = 2, HELP_INDEX = 3, HELP_CONTENTS = 3, HELP_HELPONHELP = 4,
                      HELP_FINDER = 11;

extern "C" {
// Records the call and answers at once: the next scripted answer, else the style's default button.
VKPLATFORM_API int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
VKPLATFORM_API BOOL WinHelpA(HWND window, LPCSTR file, UINT command, DWORD data);
VKPLATFORM_API void OutputDebugStringA(LPCSTR text);
// 1 for a file that holds no icons, null for an empty name or no icon at the index, else a new
// icon; index -1 counts the icons. A name without a folder is looked for beside this library.
VKPLATFORM_API HICON ExtractIconA(HINSTANCE instance, LPCSTR file, UINT index);
}

// Tests: what was asked, and the answers to give.
struct MessageBoxCall {
    HWND owner;
    std::optional<std::string> text, caption;  // empty when the caller passed null
    UINT style;
};
VKPLATFORM_API const std::vector<MessageBoxCall>& messageBoxCalls();
VKPLATFORM_API void scriptMessageBoxAnswers(std::vector<int> answers);
struct HelpCall {
    HWND window;
    std::optional<std::string> file;
    UINT command;
    DWORD data;
};
VKPLATFORM_API const std::vector<HelpCall>& helpCalls();
VKPLATFORM_API const std::string& debugOutput();
// Forgets the calls, the answers and the output.
VKPLATFORM_API void resetPromptRecords();
