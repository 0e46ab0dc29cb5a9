// Updating a container's automatic links one at a time behind a progress dialog, so the user can
// stop between links.
#include <cstdio>
#include <new>
#include <string>

#include "dialog_framework.h"
#include "oleui/ole_std.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/module_resources.h"
#include "resource_library.h"

namespace {

// Shared by OleUIUpdateLinks, which allocates and frees it, and the dialog, which reaches it
// through a window property. It outlives the dialog because the dialog is modal.
struct UpdateLinksBlock {
    IOleUILinkContainer* container;
    int links;    // as many as the caller said
    int updated;  // automatic links updated so far
    // The container's link number; 0 both starts the walk and marks its end.
    DWORD current;
    BOOL failed;
    LPCOLESTR caption;
};

const char kBlockProperty[] = "Structure";
// Posted by the dialog to itself, one message for each link, so control returns to the message
// loop between links.
const UINT kNextLink = WM_USER + 0x200;
const UINT kStartTimer = 1;
// In milliseconds: two seconds in which the user can read the dialog and stop before the first
// link.
const UINT kStartDelay = 2000;

// One dialog at a time; any button sets it.
bool cancelled = false;

// Lets the user's clicks and the dialog's painting through between two links.
void letMessagesThrough(HWND dialog) {
    MSG msg{};
    // A button pressed here runs UpdateLinksDialogProc inside this call, so `cancelled` may have
    // changed on return and callers test it again.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (IsDialogMessageA(dialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void showProgress(HWND dialog, int percent) {
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", percent);
    SetDlgItemTextA(dialog, IDC_UL_PERCENT, text);
    HWND meter = GetDlgItem(dialog, IDC_UL_METER);
    // A layout without the meter still shows the percentage as text.
    if (!meter) return;
    RECT bar;
    GetClientRect(meter, &bar);
    InflateRect(&bar, -1, -1);
    // One pixel of border is spared on each side. A meter 102 wide leaves a bar from 1 to 101, and
    // 25 percent moves its right edge to 26.
    bar.right = bar.left + (bar.right - bar.left) * percent / 100;
    if (HDC dc = GetDC(meter)) {
        FillRect(dc, &bar, GetSysColorBrush(COLOR_HIGHLIGHT));
        ReleaseDC(meter, dc);
    }
}

// Handles one link and posts the message for the next. Links that are not automatic are passed
// over without counting.
void updateNextLink(HWND dialog, UpdateLinksBlock& block) {
    block.current = block.container->GetNextLink(block.current);
    letMessagesThrough(dialog);
    if (cancelled) return;
    if (!block.current) {
        EndDialog(dialog, OLEUI_OK);
        return;
    }
    DWORD option = 0;
    if (block.container->GetLinkUpdateOptions(block.current, &option) == S_OK && option == OLEUPDATE_ALWAYS) {
        // A failure is remembered for the final result but does not stop the walk, and the link
        // still counts towards the progress.
        if (block.container->UpdateLink(block.current, FALSE, FALSE) != S_OK) block.failed = TRUE;
        ++block.updated;
        if (block.links > 0) {
            int percent = block.updated * 100 / block.links;
            // `links` is the caller's figure and may be too low. With 4 promised, the third update
            // shows 75 and a fifth would give 125, which is not shown.
            if (percent <= 100) showProgress(dialog, percent);
        }
    }
    letMessagesThrough(dialog);
    // Posted only after the messages have been let through. Posted earlier, it would be dispatched
    // by that loop and start the next link inside this call.
    if (!cancelled) PostMessageA(dialog, kNextLink, 0, LPARAM(reinterpret_cast<uintptr_t>(&block)));
}

}  // namespace

// Runs the dialog to its end and returns TRUE if it ran and no link failed. A stop by the user
// does not count as a failure.
extern "C" BOOL OleUIUpdateLinks(IOleUILinkContainer* container, HWND owner, LPCOLESTR caption, int links) {
    if (!container) return FALSE;
    HINSTANCE library = nullptr;
    if (useResourceLibrary(&library) != OLEUI_SUCCESS) return FALSE;
    HINSTANCE module = resourceModuleFor(library);
    void* memory = OleStdMallocBlock(sizeof(UpdateLinksBlock));
    if (!memory) return FALSE;
    UpdateLinksBlock* block = new (memory) UpdateLinksBlock{container, links, 0, 0, FALSE, caption};
    // Stays -1, the dialog call's own failure value, when the template cannot be found or loaded.
    int result = -1;
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(WORD(IDD_UPDATELINKS)), MAKEINTRESOURCEA(RT_DIALOG));
    HGLOBAL resource = found ? LoadResource(module, found) : nullptr;
    if (const DLGTEMPLATE* layout = resource ? static_cast<const DLGTEMPLATE*>(LockResource(resource)) : nullptr)
        result = DialogBoxIndirectParamA(module, layout, owner, UpdateLinksDialogProc,
                                         LPARAM(reinterpret_cast<uintptr_t>(block)));
    if (resource) FreeResource(resource);
    // A dialog that never ran updated nothing: that is no success.
    BOOL succeeded = result != -1 && !block->failed;
    OleStdFreeBlock(block);
    return succeeded;
}

extern "C" BOOL UpdateLinksDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null for messages that arrive before WM_INITDIALOG has set the property.
    UpdateLinksBlock* block = static_cast<UpdateLinksBlock*>(GetPropA(dialog, kBlockProperty));
    switch (message) {
        case WM_INITDIALOG: {
            if (!SetPropA(dialog, kBlockProperty, reinterpret_cast<HANDLE>(lParam))) {
                EndDialog(dialog, int(OLEUI_ERR_GLOBALMEMALLOC));
                return TRUE;
            }
            // The flag outlives each dialog, so a stop in the previous one must be cleared here.
            cancelled = false;
            block = reinterpret_cast<UpdateLinksBlock*>(lParam);
            if (block && block->caption) {
                std::string title = wideToAnsi(block->caption);
                if (title.size() >= MAX_PATH) title.resize(MAX_PATH - 1);
                SetWindowTextA(dialog, title.c_str());
            }
            SetTimer(dialog, kStartTimer, kStartDelay, nullptr);
            return TRUE;
        }
        case WM_TIMER:
            // A timer repeats until killed, and a second tick would start a second chain of
            // kNextLink messages.
            KillTimer(dialog, kStartTimer);
            if (cancelled)
                EndDialog(dialog, OLEUI_CANCEL);
            else
                PostMessageA(dialog, kNextLink, 0, LPARAM(reinterpret_cast<uintptr_t>(block)));
            return TRUE;
        case kNextLink:
            // A message may already be queued when the user presses a button; the test keeps it
            // from starting another link.
            if (block && !cancelled) updateNextLink(dialog, *block);
            return TRUE;
        case WM_COMMAND:
            // Set as well as ending the dialog, because this may run inside updateNextLink, which
            // must learn that it has to stop.
            cancelled = true;
            EndDialog(dialog, OLEUI_OK);
            return TRUE;
        case WM_DESTROY:
            // The timer is still running if the dialog closes within the first two seconds. The
            // property must be removed before the window is gone.
            KillTimer(dialog, kStartTimer);
            RemovePropA(dialog, kBlockProperty);
            return FALSE;
        default:
            return FALSE;
    }
}
