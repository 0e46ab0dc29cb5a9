// What this library lacks yet: entries of dialogs not built, each refusing with one result.
#include "oleui/dialogs.h"
#include "dialog_framework.h"
#include "resource_library.h"

// The icon box of the Change Icon dialog is not built: its class paints nothing of its own.
BOOL RegisterIconBoxClass(HINSTANCE module) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.cbWndExtra = 8;
    wc.hInstance = module;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = OLEUI_ICONBOX_CLASS;
    return RegisterClassA(&wc) != 0;
}

// The Busy dialog is not built yet.
extern "C" UINT OleUIBusy(LPOLEUIBUSY /*busy*/) { return OLEUI_ERR_NOLIBRARYPATH; }

// Placing a dialog over its owner belongs to the shared dialog utilities, not built yet: dialogs
// stay where their templates put them.
extern "C" void PlaceDialogOnOwner(HWND /*dialog*/, HWND /*owner*/) {}
