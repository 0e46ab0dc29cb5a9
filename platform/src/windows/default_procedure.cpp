// The default window procedure, the system's own classes, and what the controls share: parent
// notifications, their paint contexts and the background their parent chooses.
#include <algorithm>
#include <cstring>
#include <mutex>
#include "window_internal.h"
#include "platform/result_codes.h"

namespace vkwin {

// Registers the built-in window classes once and gives windows their fallback behaviour. A control
// procedure handles its own messages and passes the rest to DefWindowProcA, which keeps text and
// font in the Window record and answers colour requests with system brushes. Controls paint
// between beginControlPaint and endControlPaint, ask their parent for a background through
// controlBackground and report events with notifyParent. All of these send messages synchronously,
// so a parent's handler runs before the sender goes on.
void ensureSystemClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerSystemClass("Button", buttonProc, 0, CS_DBLCLKS);
        registerSystemClass("Edit", editProc, 0, CS_DBLCLKS);
        registerSystemClass("Static", staticProc, 0, 0);
        registerSystemClass("ListBox", listBoxProc, 0, CS_DBLCLKS);
        registerSystemClass("MDIClient", mdiClientProc, 0, 0);
        // The extra bytes hold the DWL_ slots for the dialog procedure and its result;
        // createDialog refuses a class that has too few.
        registerSystemClass("#32770", dialogClassProc, DLGWINDOWEXTRA, CS_DBLCLKS);
    });
}

void notifyParent(HWND control, WORD code) {
    std::shared_ptr<Window> w = windowOf(control);
    if (!w || !w->parent) return;
    SendMessageA(w->parent, WM_COMMAND, MAKEWPARAM(int(w->id), code), LPARAM(reinterpret_cast<intptr_t>(control)));
}

HDC beginControlPaint(HWND window) {
    // The PAINTSTRUCT ends with this call, so EndPaint cannot be used later; callers must pass the
    // context to endControlPaint instead.
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (dc) {
        // Controls paint all of themselves; the clip of the invalid box is dropped.
        SelectClipRgn(dc, nullptr);
        SelectObject(dc, windowFont(window) ? windowFont(window) : GetStockObject(SYSTEM_FONT));
    }
    return dc;
}

void endControlPaint(HWND, HDC dc) { vkgdi::releaseWindowContext(dc); }

HBRUSH controlBackground(HWND control, HDC dc, UINT message) {
    HWND parent = GetParent(control);
    // The default colours go in first so that the parent can override them on dc while it handles
    // the message.
    SetBkColor(dc,
               GetSysColor(message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX ? COLOR_WINDOW : COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    HBRUSH brush = nullptr;
    if (parent)
        brush = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(SendMessageA(
            parent, message, WPARAM(reinterpret_cast<uintptr_t>(dc)), LPARAM(reinterpret_cast<intptr_t>(control)))));
    // A parent that answers with no brush, or no parent at all, gets the same default that
    // DefWindowProcA would give.
    if (!brush)
        brush = GetSysColorBrush(message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX ? COLOR_WINDOW
                                                                                             : COLOR_BTNFACE);
    return brush;
}

}  // namespace vkwin

using namespace vkwin;

extern "C" LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) return 0;
    switch (message) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<const CREATESTRUCTA*>(static_cast<intptr_t>(lParam));
            if (cs && cs->lpszName) w->text = cs->lpszName;
            return TRUE;
        }
        case WM_SETTEXT: {
            const char* text = reinterpret_cast<const char*>(static_cast<intptr_t>(lParam));
            w->text = text ? text : "";
            InvalidateRect(window, nullptr, TRUE);
            return TRUE;
        }
        case WM_GETTEXT: {
            char* buffer = reinterpret_cast<char*>(static_cast<intptr_t>(lParam));
            if (!buffer || wParam == 0) return 0;
            // wParam counts the terminator: with 5, the text "Button" is cut to "Butt" plus the
            // zero, and 4 is returned. The zero test above keeps the subtraction from wrapping.
            size_t n = std::min(w->text.size(), size_t(wParam) - 1);
            std::memcpy(buffer, w->text.data(), n);
            buffer[n] = 0;
            return LRESULT(n);
        }
        case WM_GETTEXTLENGTH:
            return LRESULT(w->text.size());
        case WM_SETFONT:
            // Only the handle is kept; whoever set the font goes on owning it and must outlast its
            // use here.
            w->font = reinterpret_cast<HFONT>(static_cast<uintptr_t>(wParam));
            if (LOWORD(DWORD(lParam))) InvalidateRect(window, nullptr, TRUE);
            return 0;
        case WM_GETFONT:
            return LRESULT(reinterpret_cast<intptr_t>(w->font));
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of a system command are used internally by the system, so they are
            // masked off before comparing.
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(window, WM_CLOSE, 0, 0);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // An unhandled paint must still validate the window, or WM_PAINT would keep coming
            // back.
            if (BeginPaint(window, &ps)) EndPaint(window, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            HBRUSH brush = w->cls->background;
            // Zero tells the sender that nothing was erased.
            if (!brush) return 0;
            RECT client;
            GetClientRect(window, &client);
            FillRect(reinterpret_cast<HDC>(static_cast<uintptr_t>(wParam)), &client, brush);
            return 1;
        }
        case WM_SETCURSOR:
            if (w->cls->cursor) SetCursor(w->cls->cursor);
            return w->cls->cursor ? TRUE : FALSE;
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC: {
            bool white = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
            return LRESULT(reinterpret_cast<intptr_t>(GetSysColorBrush(white ? COLOR_WINDOW : COLOR_BTNFACE)));
        }
        case WM_VK_TESTFOCUS:
            SetFocus(window);
            return 0;
        default:
            return 0;
    }
}

extern "C" LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(window, message, wParam, lParam) : 0;
}
