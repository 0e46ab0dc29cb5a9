// Message boxes, help and debug output, recorded for tests and answered from their script.
#include <deque>
#include <mutex>
#include "platform/user_prompts.h"

namespace {

// Records message boxes, help calls and debug text instead of showing them, with one mutex for the
// calls that change the records. MessageBoxA uses up scripted answers in order, one per box, and
// falls back to the style's default button. The accessors return references to the live records,
// so later calls and resetPromptRecords change what they show.
std::mutex lock;
std::vector<MessageBoxCall> boxes;
std::deque<int> answers;
std::vector<HelpCall> helps;
std::string debug;

// Keeps a null text distinct from an empty one.
std::optional<std::string> kept(LPCSTR text) { return text ? std::optional<std::string>(text) : std::nullopt; }

// The style's default button: the first, second or third of its set.
int defaultAnswer(UINT style) {
    static const int buttons[][3] = {{IDOK, IDOK, IDOK},           {IDOK, IDCANCEL, IDCANCEL},
                                     {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
                                     {IDYES, IDNO, IDNO},          {IDRETRY, IDCANCEL, IDCANCEL}};
    UINT type = style & MB_TYPEMASK;
    if (type > MB_RETRYCANCEL) type = MB_OK;
    // Bits 8 and 9 hold the default button: MB_YESNO with MB_DEFBUTTON2 gives row 4, column 1,
    // which is IDNO. A fourth button falls back to the first, and short sets repeat an entry to
    // fill three columns.
    UINT which = (style >> 8) & 3;
    return buttons[type][which > 2 ? 0 : which];
}

}  // namespace

extern "C" int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
    std::lock_guard<std::mutex> hold(lock);
    boxes.push_back(MessageBoxCall{owner, kept(text), kept(caption), style});
    if (answers.empty()) return defaultAnswer(style);
    int answer = answers.front();
    answers.pop_front();
    return answer;
}

extern "C" BOOL WinHelpA(HWND window, LPCSTR file, UINT command, DWORD data) {
    std::lock_guard<std::mutex> hold(lock);
    helps.push_back(HelpCall{window, kept(file), command, data});
    return TRUE;
}

extern "C" void OutputDebugStringA(LPCSTR text) {
    std::lock_guard<std::mutex> hold(lock);
    if (text) debug += text;
}

const std::vector<MessageBoxCall>& messageBoxCalls() { return boxes; }

void scriptMessageBoxAnswers(std::vector<int> list) {
    std::lock_guard<std::mutex> hold(lock);
    answers.assign(list.begin(), list.end());
}

const std::vector<HelpCall>& helpCalls() { return helps; }
const std::string& debugOutput() { return debug; }

void resetPromptRecords() {
    std::lock_guard<std::mutex> hold(lock);
    boxes.clear();
    answers.clear();
    helps.clear();
    debug.clear();
}
