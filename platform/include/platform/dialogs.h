// Dialogs made from templates, their modal loop and item calls, the built-in controls (button,
// edit, list box, static), and the test driving of dialogs nobody sits in front of.
#pragma once
#include "platform/export.h"
#include <functional>
#include <string>
#include <vector>
#include "platform/windows.h"

using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);

// Dialog template head, as read from RT_DIALOG resources (the fields that follow are variable).
struct DLGTEMPLATE {
    DWORD style, dwExtendedStyle;
    WORD cdit;
    SHORT x, y, cx, cy;
};

inline constexpr DWORD DS_SETFONT = 0x40, DS_MODALFRAME = 0x80, DS_CONTROL = 0x400, DS_CENTER = 0x800;
inline constexpr int DWL_MSGRESULT = 0, DWL_DLGPROC = 4, DWL_USER = 8;
inline constexpr int DLGWINDOWEXTRA = 30;
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;
inline constexpr UINT DM_GETDEFID = WM_USER + 0, DM_SETDEFID = WM_USER + 1;
inline constexpr WORD DC_HASDEFID = 0x534B;
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;

// buttons
inline constexpr DWORD BS_PUSHBUTTON = 0, BS_DEFPUSHBUTTON = 1, BS_CHECKBOX = 2, BS_AUTOCHECKBOX = 3,
                       BS_RADIOBUTTON = 4, BS_3STATE = 5, BS_AUTO3STATE = 6, BS_GROUPBOX = 7, BS_AUTORADIOBUTTON = 9,
                       BS_OWNERDRAW = 0xB, BS_TYPEMASK = 0xF;
inline constexpr UINT BM_GETCHECK = 0xF0, BM_SETCHECK = 0xF1, BM_GETSTATE = 0xF2, BM_SETSTATE = 0xF3,
                      BM_SETSTYLE = 0xF4, BM_CLICK = 0xF5;
inline constexpr UINT BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2;
inline constexpr WORD BN_CLICKED = 0, BN_DOUBLECLICKED = 5;

// edits
inline constexpr DWORD ES_MULTILINE = 4, ES_PASSWORD = 0x20, ES_AUTOHSCROLL = 0x80, ES_READONLY = 0x800;
inline constexpr UINT EM_GETSEL = 0xB0, EM_SETSEL = 0xB1, EM_GETLINECOUNT = 0xBA, EM_LINELENGTH = 0xC1,
                      EM_REPLACESEL = 0xC2, EM_GETLINE = 0xC4, EM_LIMITTEXT = 0xC5, EM_SETLIMITTEXT = 0xC5,
                      EM_GETMODIFY = 0xB8, EM_SETMODIFY = 0xB9;
inline constexpr WORD EN_SETFOCUS = 0x100, EN_KILLFOCUS = 0x200, EN_CHANGE = 0x300, EN_UPDATE = 0x400,
                      EN_MAXTEXT = 0x501;

// statics
inline constexpr DWORD SS_LEFT = 0, SS_CENTER = 1, SS_RIGHT = 2, SS_ICON = 3, SS_BLACKRECT = 4, SS_WHITERECT = 6,
                       SS_BLACKFRAME = 7, SS_SIMPLE = 0xB, SS_OWNERDRAW = 0xD, SS_BITMAP = 0xE, SS_TYPEMASK = 0x1F,
                       SS_NOPREFIX = 0x80, SS_NOTIFY = 0x100;
inline constexpr UINT STM_SETICON = 0x170, STM_GETICON = 0x171, STM_SETIMAGE = 0x172, STM_GETIMAGE = 0x173;

// list boxes
inline constexpr DWORD LBS_NOTIFY = 1, LBS_SORT = 2, LBS_NOREDRAW = 4, LBS_MULTIPLESEL = 8, LBS_OWNERDRAWFIXED = 0x10,
                       LBS_OWNERDRAWVARIABLE = 0x20, LBS_HASSTRINGS = 0x40, LBS_USETABSTOPS = 0x80,
                       LBS_NOINTEGRALHEIGHT = 0x100, LBS_MULTICOLUMN = 0x200, LBS_EXTENDEDSEL = 0x800;
inline constexpr UINT LB_ADDSTRING = 0x180, LB_INSERTSTRING = 0x181, LB_DELETESTRING = 0x182, LB_SELITEMRANGEEX = 0x183,
                      LB_RESETCONTENT = 0x184, LB_SETSEL = 0x185, LB_SETCURSEL = 0x186, LB_GETSEL = 0x187,
                      LB_GETCURSEL = 0x188, LB_GETTEXT = 0x189, LB_GETTEXTLEN = 0x18A, LB_GETCOUNT = 0x18B,
                      LB_SELECTSTRING = 0x18C, LB_GETTOPINDEX = 0x18E, LB_FINDSTRING = 0x18F, LB_GETSELCOUNT = 0x190,
                      LB_GETSELITEMS = 0x191, LB_SETTABSTOPS = 0x192, LB_SETTOPINDEX = 0x197, LB_GETITEMRECT = 0x198,
                      LB_GETITEMDATA = 0x199, LB_SETITEMDATA = 0x19A, LB_SETCARETINDEX = 0x19E,
                      LB_GETCARETINDEX = 0x19F, LB_SETITEMHEIGHT = 0x1A0, LB_GETITEMHEIGHT = 0x1A1,
                      LB_FINDSTRINGEXACT = 0x1A2, LB_SETCOLUMNWIDTH = 0x195;
inline constexpr LRESULT LB_OKAY = 0, LB_ERR = -1, LB_ERRSPACE = -2;
inline constexpr WORD LBN_ERRSPACE = static_cast<WORD>(-2), LBN_SELCHANGE = 1, LBN_DBLCLK = 2, LBN_SELCANCEL = 3,
                      LBN_SETFOCUS = 4, LBN_KILLFOCUS = 5;

// owner draw
inline constexpr UINT ODT_MENU = 1, ODT_LISTBOX = 2, ODT_COMBOBOX = 3, ODT_BUTTON = 4, ODT_STATIC = 5;
inline constexpr UINT ODA_DRAWENTIRE = 1, ODA_SELECT = 2, ODA_FOCUS = 4;
inline constexpr UINT ODS_SELECTED = 1, ODS_GRAYED = 2, ODS_DISABLED = 4, ODS_CHECKED = 8, ODS_FOCUS = 0x10;
struct MEASUREITEMSTRUCT {
    UINT CtlType, CtlID, itemID, itemWidth, itemHeight;
    DWORD itemData;
};
struct DRAWITEMSTRUCT {
    UINT CtlType, CtlID, itemID, itemAction, itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    DWORD itemData;
};
struct DELETEITEMSTRUCT {
    UINT CtlType, CtlID, itemID;
    HWND hwndItem;
    DWORD itemData;
};
struct COMPAREITEMSTRUCT {
    UINT CtlType, CtlID;
    HWND hwndItem;
    UINT itemID1;
    DWORD itemData1;
    UINT itemID2;
    DWORD itemData2;
    DWORD dwLocaleId;
};
static_assert(sizeof(MEASUREITEMSTRUCT) == 24 && sizeof(DRAWITEMSTRUCT) == 48 && sizeof(DELETEITEMSTRUCT) == 20 &&
              sizeof(COMPAREITEMSTRUCT) == 32);

extern "C" {
// -1 when the template is damaged or the dialog cannot be made (WM_INITDIALOG is not sent then).
VKPLATFORM_API int DialogBoxIndirectParamA(HINSTANCE instance, const DLGTEMPLATE* tmpl, HWND owner, DLGPROC proc,
                                           LPARAM param);
VKPLATFORM_API HWND CreateDialogIndirectParamA(HINSTANCE instance, const DLGTEMPLATE* tmpl, HWND owner, DLGPROC proc,
                                               LPARAM param);
VKPLATFORM_API BOOL EndDialog(HWND dialog, int result);
VKPLATFORM_API LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
VKPLATFORM_API BOOL IsDialogMessageA(HWND dialog, MSG* msg);
VKPLATFORM_API BOOL MapDialogRect(HWND dialog, RECT* rect);
VKPLATFORM_API LONG GetDialogBaseUnits();
VKPLATFORM_API HWND GetDlgItem(HWND dialog, int id);
VKPLATFORM_API LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
VKPLATFORM_API BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
VKPLATFORM_API BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
VKPLATFORM_API UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
VKPLATFORM_API UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size);
VKPLATFORM_API BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
VKPLATFORM_API UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
VKPLATFORM_API BOOL CheckDlgButton(HWND dialog, int id, UINT check);
VKPLATFORM_API BOOL CheckRadioButton(HWND dialog, int first, int last, int checked);
VKPLATFORM_API UINT IsDlgButtonChecked(HWND dialog, int id);
VKPLATFORM_API HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
VKPLATFORM_API HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
}

// ---- test driving ----
// Called by every modal loop of this thread whenever its queue is empty, with the top-most dialog
// (the innermost of nested modal dialogs). Empty function: none.
VKPLATFORM_API void setDialogIdleHandler(std::function<void(HWND dialog)> handler);
// A modal dialog whose loop stays idle this many times in a row (the handler posting nothing and
// ending nothing) is ended with DIALOG_GUARD_RESULT. 0 turns the guard off.
inline constexpr int DIALOG_GUARD_RESULT = -0x4755;
VKPLATFORM_API void setDialogIdleGuard(unsigned idleRounds);
// How many dialogs the guard ended since the last reset; tests that end with a nonzero count fail.
VKPLATFORM_API unsigned dialogGuardEndings();
VKPLATFORM_API void resetDialogGuardEndings();
// The code of the last EndDialog call of this thread (0 before any).
VKPLATFORM_API int lastEndDialogCode();

// State queries of a control.
VKPLATFORM_API std::string controlText(HWND control);
VKPLATFORM_API UINT controlCheck(HWND control);
VKPLATFORM_API bool controlEnabled(HWND control);
VKPLATFORM_API bool controlVisible(HWND control);
VKPLATFORM_API bool controlHasFocus(HWND control);
struct ListItemState {
    std::string text;
    DWORD data;
    bool selected;
};
VKPLATFORM_API std::vector<ListItemState> listItems(HWND listBox);

// What a user does, posted to the thread's queue; the controls answer when the loop dispatches it.
VKPLATFORM_API void postClick(HWND control);  // button press and release; a click in an edit or static
VKPLATFORM_API void postType(HWND control, const std::string& text);  // one WM_CHAR per character to the control
VKPLATFORM_API void postSelect(HWND listBox, int index);              // a click on the item
VKPLATFORM_API void postDoubleClick(HWND listBox, int index);
VKPLATFORM_API void postKey(HWND control, UINT virtualKey);  // WM_KEYDOWN (VK_RETURN, VK_ESCAPE, VK_TAB...)
VKPLATFORM_API void postFocus(HWND control);                 // focus moved to the control as a tab or click would
