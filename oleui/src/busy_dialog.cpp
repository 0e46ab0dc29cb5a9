// The Busy dialog: offered while another application blocks an outgoing call, it names that
// application and lets the user switch to it, retry or cancel.
#include <string>

#include "dialog_framework.h"
#include "platform/files.h"
#include "platform/pointer_probes.h"
#include "resource_library.h"

namespace {

// The block starts out zeroed by InitDialogBlock, so caller stays null until busyDialogInit fills
// it. CallDialogHook reads the same memory as an OleUIDialogBlock to find the caller's hook, so
// the head of this struct must keep that layout.
struct BusyBlock {
    OLEUIBUSY* caller;
    UINT dialogId;
    DWORD flags;
    HWND blocking;  // the blocking application's window, or null
};

// The first visible top-level window without an owner that belongs to the blocking thread.
HWND findBlockingWindow(HWND dialog, HTASK task) {
    // The walk runs from the top of the Z order downwards, so of several matches the one nearest
    // the user wins.
    for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT)) {
        // The task is compared with a thread id, so hTask has to hold one. The dialog itself is
        // skipped in case it runs on that same thread.
        if (window == dialog || GetWindowThreadProcessId(window, nullptr) != task) continue;
        if (IsWindowVisible(window) && !GetWindow(window, GW_OWNER)) return window;
    }
    return nullptr;
}

void setBusyText(HWND dialog, DWORD flags, HWND blocking) {
    char title[MAX_PATH] = "";
    GetWindowTextA(blocking, title, sizeof title);
    std::string name(title);
    if (name.size() > 80) name.resize(80);
    char format[512];
    UINT id = (flags & BZ_NOTRESPONDINGDIALOG) ? IDS_BZRESULTTEXTNOTRESPONDING : IDS_BZRESULTTEXTBUSY;
    // Without the string, the text from the dialog template stays in place.
    if (OleUILoadString(id, format, sizeof format) == 0) return;
    SetDlgItemTextA(dialog, IDC_BZMESSAGE1, formatWithStrings(format, {name}, sizeof format - 1).c_str());
}

BOOL busyDialogInit(HWND dialog, LPARAM lParam) {
    OLEUIBUSY* caller = reinterpret_cast<OLEUIBUSY*>(lParam);
    HFONT font = nullptr;
    BusyBlock* block = static_cast<BusyBlock*>(
        InitDialogBlock(dialog, sizeof(BusyBlock), TRUE, &font, caller ? caller->hWndOwner : nullptr));
    // When the block could not be made, InitDialogBlock has already posted the end message with
    // its error, so the dialog still closes.
    if (!block || !caller) return FALSE;
    block->caller = caller;
    block->dialogId = IDD_BUSY;
    block->flags = caller->dwFlags;
    // Handed out before the modal run ends, so that the caller can reach the open dialog, for
    // instance with the closeBusyDialog message that BusyDialogProc answers.
    if (caller->lphWndDialog && !IsBadWritePtr(caller->lphWndDialog, sizeof(HWND))) *caller->lphWndDialog = dialog;
    if (font) SendDlgItemMessageA(dialog, IDC_BZMESSAGE1, WM_SETFONT, WPARAM(reinterpret_cast<uintptr_t>(font)), 0);

    block->blocking = findBlockingWindow(dialog, caller->hTask);
    if (block->blocking) setBusyText(dialog, block->flags, block->blocking);
    SendDlgItemMessageA(dialog, IDC_BZICON, STM_SETICON,
                        WPARAM(reinterpret_cast<uintptr_t>(LoadIconA(nullptr, IDI_EXCLAMATION))), 0);
    // The not-responding form never offers Cancel, whatever the caller's own button flags say.
    if (block->flags & (BZ_DISABLECANCELBUTTON | BZ_NOTRESPONDINGDIALOG))
        EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
    if (block->flags & BZ_DISABLESWITCHTOBUTTON) EnableWindow(GetDlgItem(dialog, IDC_BZSWITCHTO), FALSE);
    if (block->flags & BZ_DISABLERETRYBUTTON) EnableWindow(GetDlgItem(dialog, IDC_BZRETRY), FALSE);

    // GetDialogBlock holds WM_INITDIALOG back from the hook, so it is passed on here, once the
    // block and the controls are ready for the hook to change. The hook gets lCustData as its
    // lParam, not the structure.
    CallDialogHook(block, dialog, WM_INITDIALOG, WPARAM(reinterpret_cast<uintptr_t>(dialog)), caller->lCustData);
    // Set after the hook, so a caption in the structure wins over a title the hook has set; a null
    // or empty one changes nothing.
    if (caller->lpszCaption && caller->lpszCaption[0]) SetWindowTextW(dialog, caller->lpszCaption);
    return TRUE;
}

// Brings the blocking application forward, or, without one, asks for the task list.
void switchTo(HWND dialog, const BusyBlock& block) {
    bool notResponding = (block.flags & BZ_NOTRESPONDINGDIALOG) != 0;
    HWND fallback = dialog;
    if (notResponding) {
        // Posted, not sent, so the dialog and its block last until the switch below is done.
        postDialogEnd(dialog, OLEUI_BZ_SWITCHTOSELECTED);
        // The end message is already queued, so the dialog would be gone before it could handle a
        // later posted message. The task list request therefore goes to the owner or, failing
        // that, the desktop.
        fallback = GetParent(dialog);
        if (!fallback) fallback = GetDesktopWindow();
    }
    // The window was found when the dialog opened and may have been destroyed since.
    if (block.blocking && IsWindow(block.blocking)) {
        if (IsIconic(block.blocking)) ShowWindow(block.blocking, SW_RESTORE);
        // If the application has a modal dialog open, that popup must come forward, because its
        // main window would not take input.
        HWND popup = GetLastActivePopup(block.blocking);
        SetForegroundWindow(popup ? popup : block.blocking);
    } else {
        PostMessageA(fallback, WM_SYSCOMMAND, SC_TASKLIST, 0);
    }
}

}  // namespace

extern "C" UINT OleUIBusy(LPOLEUIBUSY busy) {
    HGLOBAL callerTemplate = nullptr;
    // A template loaded here passes to RunDialogFromTemplate, which frees it after the run.
    UINT checked =
        ValidateDialogStructure(reinterpret_cast<OleUIDialogHeader*>(busy), sizeof(OLEUIBUSY), &callerTemplate);
    if (checked != OLEUI_SUCCESS) return checked;
    return RunDialogFromTemplate(BusyDialogProc, reinterpret_cast<OleUIDialogHeader*>(busy), callerTemplate, IDD_BUSY);
}

extern "C" BOOL BusyDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    UINT hookResult = 0;
    BusyBlock* block = static_cast<BusyBlock*>(GetDialogBlock(dialog, message, wParam, lParam, &hookResult));
    // A nonzero answer from the hook ends the handling, even of the end message, so the hook must
    // return 0 for whatever it leaves to the dialog.
    if (hookResult) return BOOL(hookResult);
    // Tested before the block is needed, so a dialog whose block could not be made can still end.
    // The result code travels in wParam, and the block must not be used once it is freed here.
    if (isEndDialogMessage(message)) {
        FreeDialogBlock(dialog);
        EndDialog(dialog, int(wParam));
        return TRUE;
    }
    LRESULT relayed = 0;
    // The block is filled in during WM_INITDIALOG; messages sent while it is made find it empty.
    HWND owner = block && block->caller ? block->caller->hWndOwner : nullptr;
    if (block && RelayDialogMessage(dialog, message, wParam, lParam, &relayed, owner)) return TRUE;
    if (message == WM_INITDIALOG) return busyDialogInit(dialog, lParam);
    if (!block || !block->caller) return FALSE;
    const UINT closeBusy = oleuiMessages().closeBusyDialog;
    // An id of 0 means there is no such message; without the first test it would match WM_NULL.
    if (closeBusy && message == closeBusy) {
        endDialogWith(dialog, OLEUI_BZ_CALLUNBLOCKED);
        return TRUE;
    }
    bool notResponding = (block->flags & BZ_NOTRESPONDINGDIALOG) != 0;
    switch (message) {
        case WM_ACTIVATEAPP:
            // The not-responding form ends when the user leaves for another application, the busy
            // form when the user comes back.
            if (notResponding ? !wParam : wParam != 0) endDialogWith(dialog, OLEUI_BZ_RETRYSELECTED);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDCANCEL:
                    // Escape asks for Cancel too, also while the button is disabled.
                    if (!IsWindowEnabled(GetDlgItem(dialog, IDCANCEL))) return TRUE;
                    endDialogWith(dialog, OLEUI_CANCEL);
                    return TRUE;
                case IDC_OLEUIHELP:
                    ShowDialogHelp(block, dialog, owner, IDD_BUSY);
                    return TRUE;
                case IDC_BZRETRY:
                    endDialogWith(dialog, OLEUI_BZ_RETRYSELECTED);
                    return TRUE;
                case IDC_BZSWITCHTO:
                    switchTo(dialog, *block);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}
