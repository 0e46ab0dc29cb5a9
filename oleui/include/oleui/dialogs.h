// The standard dialogs' common head, result codes and the Busy dialog's structure.
#pragma once
#include "oletoolkit/omx_api.h"
#include "platform/windows.h"

// A dialog hook: nonzero when it handled the message.
using LPFNOLEUIHOOK = UINT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Result codes of the dialog entries.
inline constexpr UINT OLEUI_OK = 1;
inline constexpr UINT OLEUI_CANCEL = 2;
inline constexpr UINT OLEUI_ERR_NOLIBRARYPATH = 118;  // no language library chosen or found
inline constexpr UINT OLEUI_BZERR_HTASKINVALID = 200;
inline constexpr UINT OLEUI_BZ_SWITCHTOSELECTED = 201;
inline constexpr UINT OLEUI_BZ_RETRYSELECTED = 202;
inline constexpr UINT OLEUI_BZ_CALLUNBLOCKED = 203;

inline constexpr DWORD BZ_DISABLECANCELBUTTON = 1;
inline constexpr DWORD BZ_DISABLESWITCHTOBUTTON = 2;
inline constexpr DWORD BZ_DISABLERETRYBUTTON = 4;
inline constexpr DWORD BZ_NOTRESPONDINGDIALOG = 8;

struct OLEUIBUSY {
    DWORD cbStruct;
    DWORD dwFlags;
    HWND hWndOwner;
    LPCOLESTR lpszCaption;
    LPFNOLEUIHOOK lpfnHook;
    LPARAM lCustData;
    HINSTANCE hInstance;
    LPCOLESTR lpszTemplate;
    HRSRC hResource;
    HTASK hTask;
    HWND* lphWndDialog;
};
using LPOLEUIBUSY = OLEUIBUSY*;
static_assert(sizeof(OLEUIBUSY) == 44 && offsetof(OLEUIBUSY, hTask) == 36 && offsetof(OLEUIBUSY, lphWndDialog) == 40);

extern "C" {
OMX_API UINT OleUIBusy(LPOLEUIBUSY busy);
}
