// Message boxes, help and debug output, headless: each call is recorded for tests, and a message
// box returns the next answer of a script at once.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_OKCANCEL = 0x0001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
inline constexpr UINT MB_YESNOCANCEL = 0x0003;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_RETRYCANCEL = 0x0005;
inline constexpr UINT MB_ICONHAND = 0x0010;
inline constexpr UINT MB_ICONSTOP = 0x0010;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONINFORMATION = 0x0040;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;

inline constexpr UINT HELP_CONTEXT = 0x0001;
inline constexpr UINT HELP_QUIT = 0x0002;

extern "C" {
// Records the call; the answer is the next scripted one, else the box's first button (IDOK,
// IDABORT, IDYES or IDRETRY).
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
BOOL WinHelpA(HWND window, LPCSTR file, UINT command, DWORD data);
void OutputDebugStringA(LPCSTR text);
}

struct RecordedMessageBox {
    HWND owner;
    std::string text;
    bool captionGiven;  // false when the caption was null
    std::string caption;
    UINT style;
};
struct RecordedHelpCall {
    HWND window;
    std::string file;
    UINT command;
    DWORD data;
};

// Test support: answers for the coming boxes, and what was shown, asked and written.
void scriptMessageBoxAnswers(std::vector<int> answers);
const std::vector<RecordedMessageBox>& recordedMessageBoxes();
const std::vector<RecordedHelpCall>& recordedHelpCalls();
const std::string& capturedDebugOutput();
void resetPromptRecorders();
