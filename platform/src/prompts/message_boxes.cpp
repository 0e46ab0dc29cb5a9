// Message boxes answered from a script, help calls and debug output recorded.
#include "platform/message_boxes.h"

#include <deque>

#include "platform/dialogs.h"

namespace {

// Takes message box, help and debug output calls without showing anything. Calls are recorded in
// these globals, and MessageBoxA takes its answer from the front of the scripted list, or the
// style's first button when the list is empty. The accessors hand out the live records until
// resetPromptRecorders clears them along with unused answers.
std::deque<int> g_answers;
std::vector<RecordedMessageBox> g_boxes;
std::vector<RecordedHelpCall> g_helpCalls;
std::string g_debugOutput;

int firstButtonOf(UINT style) {
    // The low four bits choose the button set; default-button bits are ignored, so MB_YESNO with
    // MB_DEFBUTTON2 still gives IDYES.
    switch (style & 0x0F) {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
    }
}

}  // namespace

extern "C" int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
    g_boxes.push_back({owner, text ? text : "", caption != nullptr, caption ? caption : "", style});
    if (g_answers.empty()) return firstButtonOf(style);
    int answer = g_answers.front();
    g_answers.pop_front();
    return answer;
}

extern "C" BOOL WinHelpA(HWND window, LPCSTR file, UINT command, DWORD data) {
    g_helpCalls.push_back({window, file ? file : "", command, data});
    return TRUE;
}

extern "C" void OutputDebugStringA(LPCSTR text) {
    if (text) g_debugOutput += text;
}

void scriptMessageBoxAnswers(std::vector<int> answers) { g_answers.assign(answers.begin(), answers.end()); }
const std::vector<RecordedMessageBox>& recordedMessageBoxes() { return g_boxes; }
const std::vector<RecordedHelpCall>& recordedHelpCalls() { return g_helpCalls; }
const std::string& capturedDebugOutput() { return g_debugOutput; }

void resetPromptRecorders() {
    g_answers.clear();
    g_boxes.clear();
    g_helpCalls.clear();
    g_debugOutput.clear();
}
