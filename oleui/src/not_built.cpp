// What this library lacks yet: entries of dialogs not built, each refusing with one result.
#include "not_built.h"
#include "dialog_framework.h"
#include "oleui/dialogs.h"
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

// The platform cannot create, save or run embedded objects yet.
HRESULT queryCreateFromData(IDataObject* /*data*/) { return S_FALSE; }
HRESULT queryLinkFromData(IDataObject* /*data*/) { return S_FALSE; }
HRESULT saveObject(IPersistStorage* /*object*/, IStorage* /*storage*/, BOOL /*sameAsLoad*/) { return E_NOTIMPL; }
HRESULT setContainedObject(IUnknown* /*object*/, BOOL /*contained*/) { return E_NOTIMPL; }

// The hatch window is not built yet: its class is not registered.
extern "C" BOOL RegisterHatchWindowClass(HINSTANCE /*instance*/) { return FALSE; }
