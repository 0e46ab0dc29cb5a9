// The standard dialogs' common head, their result codes and registered message names, the
// framework every dialog of the library runs on, the Busy dialog and the result image control.
#pragma once
#include <cstddef>
#include "oletoolkit/link_container_interfaces.h"
#include "oletoolkit/omx_api.h"
#include "platform/dialogs.h"
#include "platform/menus.h"
#include "platform/ole_objects.h"
#include "platform/resources.h"
#include "platform/windows.h"

// A dialog hook: nonzero when it handled the message.
using LPFNOLEUIHOOK = UINT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Result codes of the dialog entries.
inline constexpr UINT OLEUI_FALSE = 0;
inline constexpr UINT OLEUI_SUCCESS = 1;
inline constexpr UINT OLEUI_OK = 1;
inline constexpr UINT OLEUI_CANCEL = 2;
inline constexpr UINT OLEUI_ERR_STANDARDMIN = 100;
inline constexpr UINT OLEUI_ERR_STRUCTURENULL = 101;     // also: the language code is null
inline constexpr UINT OLEUI_ERR_STRUCTUREINVALID = 102;  // also: the language code is bad
inline constexpr UINT OLEUI_ERR_CBSTRUCTINCORRECT = 103;
inline constexpr UINT OLEUI_ERR_HWNDOWNERINVALID = 104;
inline constexpr UINT OLEUI_ERR_LPSZCAPTIONINVALID = 105;
inline constexpr UINT OLEUI_ERR_LPFNHOOKINVALID = 106;
inline constexpr UINT OLEUI_ERR_HINSTANCEINVALID = 107;  // not used by the head check
inline constexpr UINT OLEUI_ERR_LPSZTEMPLATEINVALID = 108;
inline constexpr UINT OLEUI_ERR_HRESOURCEINVALID = 109;
inline constexpr UINT OLEUI_ERR_FINDTEMPLATEFAILURE = 110;
inline constexpr UINT OLEUI_ERR_LOADTEMPLATEFAILURE = 111;
inline constexpr UINT OLEUI_ERR_DIALOGFAILURE = 112;
inline constexpr UINT OLEUI_ERR_LOCALMEMALLOC = 113;
inline constexpr UINT OLEUI_ERR_GLOBALMEMALLOC = 114;
inline constexpr UINT OLEUI_ERR_LOADSTRING = 115;
inline constexpr UINT OLEUI_ERR_OLEMEMALLOC = 116;
inline constexpr UINT OLEUI_ERR_LOADLIBRARYFAILED = 117;   // the language library cannot be loaded
inline constexpr UINT OLEUI_ERR_NOLIBRARYPATH = 118;       // no language library chosen or found
inline constexpr UINT OLEUI_ERR_VERIFICATIONFAILED = 119;  // it fails verification or a registration
inline constexpr UINT OLEUI_ERR_ALREADYINITIALIZED = 120;  // a language library is chosen already
inline constexpr UINT OLEUI_ERR_STANDARDMAX = 124;

// The Busy dialog's choices and failure.
inline constexpr UINT OLEUI_BZERR_HTASKINVALID = 200;
inline constexpr UINT OLEUI_BZ_SWITCHTOSELECTED = 201;
inline constexpr UINT OLEUI_BZ_RETRYSELECTED = 202;
inline constexpr UINT OLEUI_BZ_CALLUNBLOCKED = 203;

// Names of the window messages the dialogs register; each application registers the same names
// to talk to them.
inline constexpr char OLEUI_MSG_HELP[] = "OLEUI_MSG_HELP";
inline constexpr char OLEUI_MSG_DIALOGENTRY[] = "OLEUI_MSG_DIALOGENTRY";
inline constexpr char OLEUI_MSG_DIALOGEXIT[] = "OLEUI_MSG_DIALOGEXIT";
inline constexpr char OLEUI_MSG_ENDDIALOG[] = "OLEUI_MSG_ENDDIALOG";
inline constexpr char OLEUI_MSG_BROWSE[] = "OLEUI_MSG_BROWSE";
inline constexpr char OLEUI_MSG_CHANGEICON[] = "OLEUI_MSG_CHANGEICON";
inline constexpr char OLEUI_MSG_CLOSEBUSYDIALOG[] = "OLEUI_MSG_CLOSEBUSYDIALOG";
inline constexpr char OLEUI_MSG_CHANGESOURCE[] = "OLEUI_MSG_CHANGESOURCE";
inline constexpr char OLEUI_MSG_BROWSE_OFN[] = "OLEUI_MSG_BROWSE_OFN";

// The help button of every dialog.
inline constexpr int IDC_OLEUIHELP = 99;

// The head every standard-dialog structure begins with.
struct OleUIDialogHeader {
    DWORD cbStruct;  // the whole structure's size; must equal the entry's own size
    DWORD dwFlags;
    HWND hWndOwner;
    LPCOLESTR lpszCaption;
    LPFNOLEUIHOOK lpfnHook;
    LPARAM lCustData;     // handed to the hook with WM_INITDIALOG
    HINSTANCE hInstance;  // module of a caller's template
    LPCOLESTR lpszTemplate;
    HRSRC hResource;  // a caller's template already found
};
static_assert(sizeof(OleUIDialogHeader) == 36 && offsetof(OleUIDialogHeader, hResource) == 32);

// The per-dialog block, kept as the dialog's "Structure" property; each dialog's own block begins
// with these fields.
struct OleUIDialogBlock {
    OleUIDialogHeader* caller;
    UINT dialogId;  // the template id, also the help context
    DWORD flags;
};

// The Busy dialog.
inline constexpr DWORD BZ_DISABLECANCELBUTTON = 1;
inline constexpr DWORD BZ_DISABLESWITCHTOBUTTON = 2;
inline constexpr DWORD BZ_DISABLERETRYBUTTON = 4;
inline constexpr DWORD BZ_NOTRESPONDINGDIALOG = 8;
inline constexpr UINT IDD_BUSY = 32254;
inline constexpr int IDC_BZRETRY = 600, IDC_BZICON = 601, IDC_BZMESSAGE1 = 602, IDC_BZSWITCHTO = 604;
inline constexpr UINT IDS_BZRESULTTEXTBUSY = 32450, IDS_BZRESULTTEXTNOTRESPONDING = 32451;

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
    HTASK hTask;  // the thread whose window blocks the call
    HWND* lphWndDialog;
};
using LPOLEUIBUSY = OLEUIBUSY*;
static_assert(sizeof(OLEUIBUSY) == 44 && offsetof(OLEUIBUSY, hTask) == 36 && offsetof(OLEUIBUSY, lphWndDialog) == 40);

// The result image control: one of seven pictures of a strip, cyan showing the background.
inline constexpr char OLEUI_RESULTIMAGE_CLASS[] = "ole2uiRICls";
inline constexpr UINT RESULTIMAGE_SET = WM_USER + 40;  // wParam: 0..6 or RESULTIMAGE_NONE; the previous
inline constexpr UINT RESULTIMAGE_GET = WM_USER + 41;
inline constexpr UINT RESULTIMAGE_NONE = 0xFFFF;
inline constexpr UINT RESULTIMAGE_COUNT = 7;
inline constexpr UINT IDB_RESULTSEGA = 32325, IDB_RESULTSVGA = 32326, IDB_RESULTSHIRESVGA = 32327;

// The prompt-user dialogs: control 901's text is a format filled with the caller's arguments.
inline constexpr int IDC_PU_TEXT = 901;
// The update-links progress dialog: the bar and the percentage.
inline constexpr UINT IDD_UPDATELINKS = 32255;
inline constexpr int IDC_UL_METER = 905, IDC_UL_PERCENT = 906;

// A dialog procedure of the library.
using OleUIDialogProc = DLGPROC;

extern "C" {
// Checks the head in order (101 to 111); OLEUI_SUCCESS with the caller's template loaded from
// hInstance (or null) in *callerTemplate.
OMX_API UINT ValidateDialogStructure(OleUIDialogHeader* header, UINT expectedSize, HGLOBAL* callerTemplate);
// Runs the dialog modally with the owner's entry and exit notices; its end code or a failure code.
OMX_API UINT RunDialogFromTemplate(OleUIDialogProc proc, OleUIDialogHeader* header, HGLOBAL callerTemplate,
                                   UINT templateId);
// The locked block of `size` bytes as "Structure" (with the non-bold "Font" when `font` is set),
// the dialog placed over `placeOver`; null after posting the end code 114.
OMX_API void* InitDialogBlock(HWND dialog, UINT size, BOOL wantFont, HFONT* font, HWND placeOver);
// The block; for every message but WM_INITDIALOG the hook sees the message first and its answer
// goes to *hookResult.
OMX_API void* GetDialogBlock(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, UINT* hookResult);
OMX_API UINT CallDialogHook(void* block, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
OMX_API void FreeDialogBlock(HWND dialog);
OMX_API void ShowDialogItem(HWND dialog, int id, BOOL show);
OMX_API void ShowDialogHelp(void* block, HWND dialog, HWND owner, UINT helpId);
// Passes help, entry and exit notices of a nested dialog on to the outer owner; TRUE when relayed.
OMX_API BOOL RelayDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result,
                                HWND outerOwner);

OMX_API BOOL RegisterResultImageClass(HINSTANCE module, BOOL registerClass, LPCSTR className);
OMX_API void UnregisterResultImageClass(HINSTANCE module, LPCSTR className);
OMX_API LRESULT ResultImageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

OMX_API UINT OleUIBusy(LPOLEUIBUSY busy);
OMX_API BOOL BusyDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Replaces the menu item at `position` with the object's verbs: one item, or a pop-up of verbs
// (returned through `popup`, owned by the menu), with a Convert item when asked. TRUE when a
// usable item went in; FALSE for the grayed fallback or missing texts.
OMX_API BOOL OleUIAddVerbMenu(IOleObject* object, LPCOLESTR shortType, HMENU menu, UINT position, UINT firstVerbId,
                              UINT lastVerbId, BOOL addConvert, UINT convertId, HMENU* popup);
// Runs the prompt template `templateId` of the language library; the variadic arguments are the
// caption (wide) and then the wide texts for control 901's format. The id of the button pressed.
OMX_API UINT OleUIPromptUser(WORD templateId, HWND owner, ...);
OMX_API BOOL PromptUserDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Updates every automatic link while a progress dialog shows how far it came; FALSE when one
// failed, the dialog could not run, or memory or the language library is missing.
OMX_API BOOL OleUIUpdateLinks(IOleUILinkContainer* container, HWND owner, LPCOLESTR caption, int links);
OMX_API BOOL UpdateLinksDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
}
