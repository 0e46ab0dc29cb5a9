// What this library lacks yet: stand-ins for parts built later, each as small as the callers need.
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
