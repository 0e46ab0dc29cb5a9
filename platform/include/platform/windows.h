// Windows, classes, messages and queues, focus and capture, timers, painting, properties:
// a headless window system in the process, which tests pump and inspect.
#pragma once
#include "platform/export.h"
#include "platform/gdi.h"

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT, DWORD);

// Ten fields of 4 bytes each, so the layout depends on handles, pointers and the window procedure
// being 4 bytes wide. Adding or reordering a field changes what RegisterClassA reads and
// GetClassInfoA writes.
struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra, cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName, lpszClassName;
};
// Fails the build on a target with 8-byte pointers, where code that keeps pointers in a LONG would
// break too.
static_assert(sizeof(WNDCLASSA) == 40);

// In Win32 the lParam of WM_NCCREATE and WM_CREATE points to one of these. The size and position
// fields run cy, cx, y, x, the reverse of CreateWindowExA's arguments, so fill them by name and
// not by position.
struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy, cx, y, x;
    LONG style;
    LPCSTR lpszName, lpszClass;
    DWORD dwExStyle;
};
static_assert(sizeof(CREATESTRUCTA) == 48);

// The first four fields are the arguments of a WNDPROC in the same order, which is how
// DispatchMessageA can turn a message into a call.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
// Five 4-byte fields and an 8-byte POINT: 5 * 4 + 8 = 28.
static_assert(sizeof(MSG) == 28);

// The common head of the structures sent with WM_NOTIFY. It has to stay the first member of a
// larger one, since a receiver reads code through an NMHDR pointer before it casts to the full
// type.
struct NMHDR { HWND hwndFrom; UINT idFrom; UINT code; };
// BeginPaint fills it, and the same structure must go back to EndPaint. Only hdc, fErase and
// rcPaint are meant for the painting code.
struct PAINTSTRUCT { HDC hdc; BOOL fErase; RECT rcPaint; BOOL fRestore, fIncUpdate; BYTE rgbReserved[32]; };
// 4 + 4 + 16 for the context, the erase flag and the rectangle, 4 + 4 for the two flags, and 32
// reserved bytes make 64.
static_assert(sizeof(PAINTSTRUCT) == 64);

// class styles
inline constexpr UINT CS_VREDRAW = 1, CS_HREDRAW = 2, CS_DBLCLKS = 8, CS_OWNDC = 0x20, CS_BYTEALIGNWINDOW = 0x2000,
                      CS_GLOBALCLASS = 0x4000;
// window styles
inline constexpr DWORD WS_OVERLAPPED = 0, WS_POPUP = 0x80000000u, WS_CHILD = 0x40000000u,
                       WS_MINIMIZE = 0x20000000u, WS_VISIBLE = 0x10000000u, WS_DISABLED = 0x08000000u,
                       WS_CLIPSIBLINGS = 0x04000000u, WS_CLIPCHILDREN = 0x02000000u, WS_MAXIMIZE = 0x01000000u,
                       WS_CAPTION = 0x00C00000u, WS_BORDER = 0x00800000u, WS_DLGFRAME = 0x00400000u,
                       WS_VSCROLL = 0x00200000u, WS_HSCROLL = 0x00100000u, WS_SYSMENU = 0x00080000u,
                       WS_THICKFRAME = 0x00040000u, WS_GROUP = 0x00020000u, WS_TABSTOP = 0x00010000u,
                       WS_OVERLAPPEDWINDOW = 0x00CF0000u;
// These bits belong in the exStyle argument or GWL_EXSTYLE. They overlap the low bits of the
// ordinary style word, which control classes use for styles of their own, so the two sets must not
// be mixed.
inline constexpr DWORD WS_EX_DLGMODALFRAME = 1, WS_EX_NOPARENTNOTIFY = 4, WS_EX_TOPMOST = 8,
                       WS_EX_TRANSPARENT = 0x20, WS_EX_CLIENTEDGE = 0x200;
// As an int this is -2147483648, a value no real coordinate needs, so it can share a parameter
// with positions and sizes.
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// messages
inline constexpr UINT WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
                      WM_SIZE = 0x0005, WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008,
                      WM_ENABLE = 0x000A, WM_SETREDRAW = 0x000B, WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D,
                      WM_GETTEXTLENGTH = 0x000E, WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012,
                      WM_ERASEBKGND = 0x0014, WM_SHOWWINDOW = 0x0018, WM_ACTIVATEAPP = 0x001C,
                      WM_SETCURSOR = 0x0020, WM_DRAWITEM = 0x002B, WM_MEASUREITEM = 0x002C,
                      WM_DELETEITEM = 0x002D, WM_SETFONT = 0x0030, WM_GETFONT = 0x0031,
                      WM_COMPAREITEM = 0x0039, WM_WINDOWPOSCHANGED = 0x0047, WM_NOTIFY = 0x004E,
                      WM_NCCREATE = 0x0081, WM_NCDESTROY = 0x0082, WM_NCLBUTTONDOWN = 0x00A1,
                      WM_NCLBUTTONDBLCLK = 0x00A3, WM_KEYFIRST = 0x0100, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101,
                      WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105, WM_SYSCHAR = 0x0106,
                      WM_KEYLAST = 0x0108, WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112,
                      WM_TIMER = 0x0113, WM_INITMENUPOPUP = 0x0117, WM_CTLCOLORMSGBOX = 0x0132,
                      WM_CTLCOLOREDIT = 0x0133, WM_CTLCOLORLISTBOX = 0x0134, WM_CTLCOLORBTN = 0x0135,
                      WM_CTLCOLORDLG = 0x0136, WM_CTLCOLORSTATIC = 0x0138, WM_MOUSEFIRST = 0x0200,
                      WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
                      WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205,
                      WM_MOUSELAST = 0x0209, WM_MDICREATE = 0x0220, WM_MDIDESTROY = 0x0221,
                      WM_MDIACTIVATE = 0x0222, WM_MDIGETACTIVE = 0x0229, WM_MDISETMENU = 0x0230,
                      WM_MDIREFRESHMENU = 0x0234, WM_DRAWCLIPBOARD = 0x0308, WM_CHANGECBCHAIN = 0x030D,
                      WM_USER = 0x0400, WM_APP = 0x8000;
// Carried in the wParam of WM_SYSCOMMAND. Win32 keeps the low four bits for itself, so compare
// after masking with 0xFFF0.
inline constexpr WPARAM SC_TASKLIST = 0xF130, SC_CLOSE = 0xF060;
// key and button states of mouse messages and of drag and drop
inline constexpr UINT MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008,
                      MK_MBUTTON = 0x0010, MK_ALT = 0x0020;
// The mask stops a negative lo from spreading its sign bits over the high half: MAKELPARAM(-1, 2)
// gives 0x0002FFFF, where an unmasked -1 would give 0xFFFFFFFF. The high bits of hi are simply
// shifted out.
constexpr LPARAM MAKELPARAM(int lo, int hi) { return static_cast<LPARAM>((static_cast<DWORD>(hi) << 16) | (static_cast<DWORD>(lo) & 0xFFFF)); }
// Same packing with an unsigned result. WM_COMMAND carries the control id in the low half and the
// notification code in the high half, so id 5 with code 1 is 0x00010005.
constexpr WPARAM MAKEWPARAM(int lo, int hi) { return (static_cast<DWORD>(hi) << 16) | (static_cast<DWORD>(lo) & 0xFFFF); }
// The result is unsigned: a packed coordinate of -1 comes back as 65535. Cast it to SHORT when the
// value can be negative, as mouse positions are during capture.
constexpr WORD LOWORD(DWORD v) { return WORD(v); }
// For 0x00030102 this gives 3 and LOWORD gives 0x0102. The same SHORT cast is needed for signed
// values.
constexpr WORD HIWORD(DWORD v) { return WORD(v >> 16); }

// virtual keys
inline constexpr UINT VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
                      VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_END = 0x23, VK_HOME = 0x24,
                      VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_DELETE = 0x2E,
                      VK_F1 = 0x70;

// window longs
inline constexpr int GWL_WNDPROC = -4, GWL_HINSTANCE = -6, GWL_HWNDPARENT = -8, GWL_STYLE = -16,
                     GWL_EXSTYLE = -20, GWL_USERDATA = -21, GWL_ID = -12;
// Relations for GetWindow. Siblings are walked in z-order from the top, so GW_CHILD followed by
// repeated GW_HWNDNEXT visits the children front to back.
inline constexpr int GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_OWNER = 4, GW_CHILD = 5;
// Some names share a value (1 for SW_SHOWNORMAL and SW_NORMAL, 3 for SW_SHOWMAXIMIZED and
// SW_MAXIMIZE), so a switch can list just one of each pair.
inline constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_NORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3,
                     SW_MAXIMIZE = 3, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWNA = 8,
                     SW_RESTORE = 9;
// This and the next three are places in the z-order for the after argument of SetWindowPos, not
// windows. HWND_TOP is null, so passing no window there means the top unless SWP_NOZORDER is set.
inline HWND const HWND_TOP = nullptr;
// Const and not constexpr, because a reinterpret_cast is not allowed in a constant expression.
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);
// The SWP_NO flags name what to leave alone, so flags of 0 move, size and restack at once.
// SWP_NOSIZE | SWP_NOMOVE, which is 3, restacks only and the coordinates are ignored.
inline constexpr UINT SWP_NOSIZE = 1, SWP_NOMOVE = 2, SWP_NOZORDER = 4, SWP_NOREDRAW = 8, SWP_NOACTIVATE = 0x10,
                      SWP_SHOWWINDOW = 0x40, SWP_HIDEWINDOW = 0x80;
// PM_NOREMOVE is 0 and cannot be tested with &; test for PM_REMOVE instead.
inline constexpr UINT PM_NOREMOVE = 0, PM_REMOVE = 1, PM_NOYIELD = 2;
inline constexpr UINT RDW_INVALIDATE = 1, RDW_ERASE = 4, RDW_UPDATENOW = 0x100, RDW_ALLCHILDREN = 0x80;

extern "C" {
// As in Win32, an atom of 0 means failure. The class has to be registered before the first
// CreateWindowExA that names it.
VKPLATFORM_API ATOM RegisterClassA(const WNDCLASSA* wc);
VKPLATFORM_API BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
VKPLATFORM_API BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, WNDCLASSA* out);
VKPLATFORM_API int GetClassNameA(HWND window, LPSTR buffer, int size);
// menuOrId is read by style: a WS_CHILD window takes it as its control id, cast to HMENU, and
// other windows take it as a menu. param reaches the window procedure as lpCreateParams during
// creation, before this call has returned the handle.
VKPLATFORM_API HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param);
VKPLATFORM_API HWND CreateWindowA(LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height, HWND parent,
                   HMENU menuOrId, HINSTANCE instance, LPVOID param);
VKPLATFORM_API BOOL DestroyWindow(HWND window);
VKPLATFORM_API BOOL IsWindow(HWND window);
VKPLATFORM_API LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// For subclassing: a replacement procedure passes what it does not handle to the procedure that
// SetWindowLongA returned for GWL_WNDPROC. Going through SendMessageA instead would call the
// replacement again without end.
VKPLATFORM_API LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Negative indexes are the GWL_ values; indexes from 0 are byte offsets into the cbWndExtra bytes
// of the class, so a second LONG is at 4.
VKPLATFORM_API LONG GetWindowLongA(HWND window, int index);
// Returns the former value, and 0 can be a former value as well as a failure.
VKPLATFORM_API LONG SetWindowLongA(HWND window, int index, LONG value);
VKPLATFORM_API WORD GetWindowWord(HWND window, int index);
// Stores 16 bits only, so a handle or pointer needs SetWindowLongA.
VKPLATFORM_API WORD SetWindowWord(HWND window, int index, WORD value);

VKPLATFORM_API HWND SetParent(HWND child, HWND parent);
VKPLATFORM_API HWND GetParent(HWND window);
VKPLATFORM_API HWND GetWindow(HWND window, UINT relation);
VKPLATFORM_API HWND GetTopWindow(HWND window);
VKPLATFORM_API HWND GetDesktopWindow();
VKPLATFORM_API HWND GetActiveWindow();
VKPLATFORM_API HWND SetActiveWindow(HWND window);
VKPLATFORM_API HWND GetForegroundWindow();
VKPLATFORM_API BOOL SetForegroundWindow(HWND window);
VKPLATFORM_API HWND GetLastActivePopup(HWND owner);
VKPLATFORM_API BOOL BringWindowToTop(HWND window);
VKPLATFORM_API BOOL ShowWindow(HWND window, int command);
VKPLATFORM_API BOOL IsWindowVisible(HWND window);
VKPLATFORM_API BOOL IsIconic(HWND window);
VKPLATFORM_API BOOL IsChild(HWND parent, HWND window);
VKPLATFORM_API BOOL EnableWindow(HWND window, BOOL enable);  // the previous disabled state
VKPLATFORM_API BOOL IsWindowEnabled(HWND window);
VKPLATFORM_API int GetDlgCtrlID(HWND window);

VKPLATFORM_API BOOL SetWindowTextA(HWND window, LPCSTR text);
VKPLATFORM_API BOOL SetWindowTextW(HWND window, LPCWSTR text);
// size counts the terminator: a buffer of 10 takes at most 9 characters, and longer text is cut.
VKPLATFORM_API int GetWindowTextA(HWND window, LPSTR buffer, int size);
VKPLATFORM_API int GetWindowTextW(HWND window, LPWSTR buffer, int size);
// The terminator is not counted, so allocate one more than this before calling GetWindowTextA.
VKPLATFORM_API int GetWindowTextLengthA(HWND window);

// Screen coordinates, whereas GetClientRect answers relative to the client area with left and top
// 0. Right and bottom are exclusive in both, so width is right - left.
VKPLATFORM_API BOOL GetWindowRect(HWND window, RECT* rect);
VKPLATFORM_API BOOL GetClientRect(HWND window, RECT* rect);
VKPLATFORM_API BOOL SetWindowPos(HWND window, HWND after, int x, int y, int width, int height, UINT flags);
VKPLATFORM_API BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
VKPLATFORM_API BOOL ClientToScreen(HWND window, POINT* point);
VKPLATFORM_API BOOL ScreenToClient(HWND window, POINT* point);
// A null window stands for the screen. A RECT can be mapped as two points with a count of 2.
VKPLATFORM_API int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
VKPLATFORM_API HWND WindowFromPoint(POINT point);
VKPLATFORM_API HWND ChildWindowFromPoint(HWND parent, POINT point);

// A null rect marks the whole client area. Areas add up until painted or validated, so several
// calls can end in one WM_PAINT.
VKPLATFORM_API BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
VKPLATFORM_API BOOL InvalidateRgn(HWND window, HRGN region, BOOL erase);
VKPLATFORM_API BOOL ValidateRect(HWND window, const RECT* rect);
VKPLATFORM_API BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase);
VKPLATFORM_API BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
// Sends WM_PAINT straight to the window procedure when there is an invalid area, so the painting
// is done on return and does not wait for the message loop.
VKPLATFORM_API BOOL UpdateWindow(HWND window);
// Also validates the update area. A WM_PAINT handler that neither calls this nor passes the
// message to DefWindowProcA leaves the area invalid and is asked to paint again and again.
VKPLATFORM_API HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
VKPLATFORM_API BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// A context on the window's client area; a null window gives the screen.
VKPLATFORM_API HDC GetDC(HWND window);
VKPLATFORM_API HDC GetWindowDC(HWND window);
VKPLATFORM_API HDC GetDCEx(HWND window, HRGN clip, DWORD flags);
// Pairs with GetDC, GetWindowDC and GetDCEx. A context from BeginPaint is given back by EndPaint
// instead.
VKPLATFORM_API int ReleaseDC(HWND window, HDC dc);
VKPLATFORM_API HWND WindowFromDC(HDC dc);

// Until ReleaseCapture the mouse messages go to this window even when the pointer is outside it,
// so a drag should release on every way out.
VKPLATFORM_API HWND SetCapture(HWND window);
VKPLATFORM_API BOOL ReleaseCapture();
VKPLATFORM_API HWND GetCapture();
VKPLATFORM_API HWND SetFocus(HWND window);
VKPLATFORM_API HWND GetFocus();

// The window keeps the handle value but does not own what it refers to. Take it back with
// RemovePropA and free it before the window is gone.
VKPLATFORM_API BOOL SetPropA(HWND window, LPCSTR name, HANDLE value);
VKPLATFORM_API HANDLE GetPropA(HWND window, LPCSTR name);
VKPLATFORM_API HANDLE RemovePropA(HWND window, LPCSTR name);

// Returns after the window procedure has handled the message, so lParam may point to the caller's
// locals.
VKPLATFORM_API LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Returns before the message is handled, so pointers passed along must outlive the call. Check the
// result: a failed post means nobody will free what was passed.
VKPLATFORM_API BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The message arrives with a null hwnd, so DispatchMessageA has no window to give it to; the
// message loop must pick it out itself.
VKPLATFORM_API BOOL PostThreadMessageA(DWORD thread, UINT message, WPARAM wParam, LPARAM lParam);
VKPLATFORM_API void PostQuitMessage(int code);
// Returns at once, 0 when nothing matches. first and last both 0 mean no filter.
VKPLATFORM_API BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
// Waits for a message; 0 for WM_QUIT. Only another thread's post or a timer can end an empty
// wait, so after five seconds of nothing it answers -1 (ERROR_TIMEOUT) instead of blocking for ever.
VKPLATFORM_API BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last);
// Adds the WM_CHAR for a key message to the queue and leaves msg as it is. Call it before
// DispatchMessageA so the character follows its key.
VKPLATFORM_API BOOL TranslateMessage(const MSG* msg);
VKPLATFORM_API LRESULT DispatchMessageA(const MSG* msg);
// One name gives one number for the whole run. The number is known only at run time, so compare it
// with if and not in a switch.
VKPLATFORM_API UINT RegisterWindowMessageA(LPCSTR name);
VKPLATFORM_API BOOL SetMessageQueue(int size);
VKPLATFORM_API DWORD GetMessageTime();
VKPLATFORM_API BOOL InSendMessage();
VKPLATFORM_API DWORD GetQueueStatus(UINT flags);

// With a null window the id is ignored and the result is the id to give KillTimer. A null proc
// means the timer arrives as WM_TIMER.
VKPLATFORM_API UINT SetTimer(HWND window, UINT id, UINT elapse, TIMERPROC proc);
VKPLATFORM_API BOOL KillTimer(HWND window, UINT id);

VKPLATFORM_API BOOL MessageBeep(UINT type);
// The top bit means the key is down, which makes the SHORT negative: test for < 0.
VKPLATFORM_API SHORT GetKeyState(int key);
VKPLATFORM_API SHORT GetAsyncKeyState(int key);
VKPLATFORM_API BOOL GetCursorPos(POINT* point);
VKPLATFORM_API BOOL SetCursorPos(int x, int y);
}

// The size of the headless screen.
inline constexpr int SCREEN_WIDTH = 1024;
inline constexpr int SCREEN_HEIGHT = 768;

// Cursors: the system's by IDC_ number (a null module), or a module's by resource id or name.
inline LPCSTR const IDC_ARROW = reinterpret_cast<LPCSTR>(32512);
// The IDC_ and IDI_ values are numbers in pointer form, not strings. They may be passed to the
// loaders but never read through.
inline LPCSTR const IDC_IBEAM = reinterpret_cast<LPCSTR>(32513);
inline LPCSTR const IDC_WAIT = reinterpret_cast<LPCSTR>(32514);
inline LPCSTR const IDC_CROSS = reinterpret_cast<LPCSTR>(32515);
inline LPCSTR const IDC_SIZEALL = reinterpret_cast<LPCSTR>(32646);
inline LPCSTR const IDC_NO = reinterpret_cast<LPCSTR>(32648);
// Shares 32512 with IDC_ARROW; what tells them apart is whether LoadIconA or LoadCursorA is
// called.
inline LPCSTR const IDI_APPLICATION = reinterpret_cast<LPCSTR>(32512);
inline LPCSTR const IDI_HAND = reinterpret_cast<LPCSTR>(32513);
inline LPCSTR const IDI_QUESTION = reinterpret_cast<LPCSTR>(32514);
inline LPCSTR const IDI_EXCLAMATION = reinterpret_cast<LPCSTR>(32515);
inline LPCSTR const IDI_ASTERISK = reinterpret_cast<LPCSTR>(32516);
// The system's bitmap of check-box images: 4 columns by 3 rows of 13 x 13 cells.
inline constexpr UINT OBM_CHECKBOXES = 32759;
extern "C" {
// Icons, cursors and bitmaps of a module, by resource id or name; a null module gives the system's.
// The handles remember the id they were loaded by (imageResourceId); an icon or cursor loaded twice is one
// handle, each bitmap loaded is new.
VKPLATFORM_API HICON LoadIconA(HINSTANCE instance, LPCSTR name);
// Since each load is a new bitmap, its owner has to delete it, unlike the shared icons and
// cursors.
VKPLATFORM_API HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
VKPLATFORM_API HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
VKPLATFORM_API HCURSOR SetCursor(HCURSOR cursor);  // the previous one
VKPLATFORM_API HCURSOR GetCursor();
VKPLATFORM_API int ShowCursor(BOOL show);
}

// Tests: the next n-th post (PostMessageA or PostThreadMessageA) fails; SetMessageQueue's largest size.
VKPLATFORM_API void failPostAfter(unsigned n);
VKPLATFORM_API void setLargestMessageQueue(int size);
// Tests: the invalid area of a window (empty when none), and the keyboard state GetKeyState answers.
VKPLATFORM_API RECT windowInvalidArea(HWND window);
VKPLATFORM_API void setTestKeyDown(int key, bool down);
// Tests: the current cursor and the last position of the mouse.
VKPLATFORM_API HCURSOR currentCursor();
