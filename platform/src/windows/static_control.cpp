// The static control: text, icons, bitmaps and rectangles, painting itself.
#include "window_internal.h"

namespace vkwin {
namespace {

// Runs a control that shows text, a picture or a plain rectangle. The icon and bitmap handles live
// in a state object hung on the window at first use, while text and style are read anew at each
// paint. Messages that set an image store the handle, invalidate the control and return the old
// handle; the WM_PAINT that follows picks what to draw from the type bits of the style. The
// handles are only held here, and nothing in this code destroys them.
struct StaticState : ControlState {
    HICON icon = nullptr;
    HBITMAP bitmap = nullptr;
};

// Null only when the handle is not in the table. The cast relies on the window's control slot
// holding this very type, so call it just for windows run by staticProc.
StaticState* stateOf(HWND window) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) return nullptr;
    if (!w->control) w->control = std::make_unique<StaticState>();
    return static_cast<StaticState*>(w->control.get());
}

void paint(HWND control) {
    HDC dc = beginControlPaint(control);
    if (!dc) return;
    StaticState* s = stateOf(control);
    DWORD style = DWORD(GetWindowLongA(control, GWL_STYLE));
    // The type bits hold one number rather than separate flags, so they are compared whole.
    DWORD type = style & SS_TYPEMASK;
    RECT r;
    GetClientRect(control, &r);
    HBRUSH background = controlBackground(control, dc, WM_CTLCOLORSTATIC);
    switch (type) {
        case SS_ICON:
            FillRect(dc, &r, background);
            if (s->icon) DrawIcon(dc, 0, 0, s->icon);
            break;
        case SS_BITMAP:
            FillRect(dc, &r, background);
            if (s->bitmap) {
                HDC memory = CreateCompatibleDC(dc);
                HGDIOBJ old = SelectObject(memory, s->bitmap);
                BITMAP b{};
                GetObjectA(s->bitmap, sizeof b, &b);
                BitBlt(dc, 0, 0, b.bmWidth, b.bmHeight, memory, 0, 0, SRCCOPY);
                // The old object goes back before the context is deleted, so the bitmap does not
                // stay selected in it.
                SelectObject(memory, old);
                DeleteDC(memory);
            }
            break;
        case SS_BLACKRECT:
            FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
            break;
        case SS_WHITERECT:
            FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
            break;
        case SS_BLACKFRAME:
            FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
            break;
        case SS_OWNERDRAW: {
            // The parent does the drawing. The structure is on the stack, so it is good only until
            // the send returns.
            DRAWITEMSTRUCT di{ODT_STATIC, UINT(GetDlgCtrlID(control)), 0, ODA_DRAWENTIRE, 0, control, dc, r, 0};
            SendMessageA(GetParent(control), WM_DRAWITEM, WPARAM(di.CtlID), LPARAM(reinterpret_cast<intptr_t>(&di)));
            break;
        }
        default: {
            FillRect(dc, &r, background);
            SetBkMode(dc, TRANSPARENT);
            std::string text = windowText(control);
            // One choice each for alignment, wrapping and prefixes: SS_CENTER without SS_NOPREFIX
            // gives DT_CENTER with DT_WORDBREAK.
            UINT format = (type == SS_CENTER  ? DT_CENTER
                           : type == SS_RIGHT ? DT_RIGHT
                                              : DT_LEFT) |
                          (type == SS_SIMPLE || type == 0xC ? DT_SINGLELINE : DT_WORDBREAK) |
                          ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
            DrawTextA(dc, text.c_str(), -1, &r, format);
        }
    }
    endControlPaint(control, dc);
}

}  // namespace

LRESULT staticProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    StaticState* s = stateOf(control);
    if (!s) return 0;
    switch (message) {
        case STM_SETICON: {
            HICON previous = s->icon;
            // Here the handle comes in wParam; STM_SETIMAGE has the kind there and the handle in
            // lParam.
            s->icon = reinterpret_cast<HICON>(static_cast<uintptr_t>(wParam));
            InvalidateRect(control, nullptr, TRUE);
            return LRESULT(reinterpret_cast<intptr_t>(previous));
        }
        case STM_GETICON:
            return LRESULT(reinterpret_cast<intptr_t>(s->icon));
        case STM_SETIMAGE: {
            LRESULT previous;
            if (wParam == 1 /* IMAGE_ICON */) {
                previous = LRESULT(reinterpret_cast<intptr_t>(s->icon));
                s->icon = reinterpret_cast<HICON>(static_cast<intptr_t>(lParam));
            } else {
                previous = LRESULT(reinterpret_cast<intptr_t>(s->bitmap));
                s->bitmap = reinterpret_cast<HBITMAP>(static_cast<intptr_t>(lParam));
            }
            InvalidateRect(control, nullptr, TRUE);
            return previous;
        }
        case STM_GETIMAGE:
            return wParam == 1 ? LRESULT(reinterpret_cast<intptr_t>(s->icon))
                               : LRESULT(reinterpret_cast<intptr_t>(s->bitmap));
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            // Only the release notifies, so a full click brings one notification, and none without
            // SS_NOTIFY.
            if ((GetWindowLongA(control, GWL_STYLE) & LONG(SS_NOTIFY)) && message == WM_LBUTTONUP)
                notifyParent(control, 0);
            return 0;
        case WM_PAINT:
            paint(control);
            return 0;
        case WM_ERASEBKGND:
            // Reports the erase as done, because paint fills the background itself for text and
            // pictures.
            return 1;
        default:
            return DefWindowProcA(control, message, wParam, lParam);
    }
}

}  // namespace vkwin
