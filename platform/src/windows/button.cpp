// The button control: push and default push buttons, check boxes, radio buttons and group boxes,
// clicked by mouse or space, each painting itself.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include "window_internal.h"

namespace vkwin {
namespace {

// Keeps a small state record with each button window and draws the control from it. buttonProc
// fetches the record, changes it in answer to messages and invalidates the window; paint later
// turns record and style into pixels. A mouse release or the space key leads to click, which sets
// a new check by sending BM_SETCHECK to the button itself and then tells the parent. The style is
// read afresh for each message, so a type set by BM_SETSTYLE counts from the next one.
struct ButtonState : ControlState {
    UINT check = BST_UNCHECKED;
    bool pushed = false;
    bool focused = false;
};

ButtonState* stateOf(HWND window) {
    // The record is made on first use, so no creation message has to be handled. The downcast
    // holds only while these windows keep nothing but a ButtonState in their control slot.
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) return nullptr;
    if (!w->control) w->control = std::make_unique<ButtonState>();
    return static_cast<ButtonState*>(w->control.get());
}

DWORD typeOf(HWND window) { return DWORD(GetWindowLongA(window, GWL_STYLE)) & BS_TYPEMASK; }

bool isRadio(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }

// Auto radio buttons of one group: from the nearest WS_GROUP at or before, to the next one.
void uncheckGroup(HWND button) {
    HWND parent = GetParent(button);
    if (!parent) return;
    std::vector<HWND> group;
    // One pass in sibling order finds the group. With A (WS_GROUP), B, C (WS_GROUP), D and button
    // D, the list holds A, B, is cleared at C and ends as C, D; for button B the walk stops at C
    // with A, B.
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (GetWindowLongA(c, GWL_STYLE) & LONG(WS_GROUP)) {
            // Tested before c is added: a button that carries WS_GROUP itself is not in the list
            // yet, so it clears the previous group and starts its own.
            if (std::find(group.begin(), group.end(), button) != group.end()) break;
            group.clear();
        }
        group.push_back(c);
    }
    for (HWND c : group) {
        char name[16];
        if (c == button || !GetClassNameA(c, name, sizeof name) || strcasecmp(name, "Button") != 0) continue;
        if (typeOf(c) == BS_AUTORADIOBUTTON) SendMessageA(c, BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

void click(HWND button) {
    ButtonState* s = stateOf(button);
    DWORD type = typeOf(button);
    // Auto check boxes turn a set check off and an empty one on; auto 3-state boxes go 0, 1, 2, 0.
    // The types without AUTO keep their check and leave it to the parent.
    if (type == BS_AUTOCHECKBOX)
        SendMessageA(button, BM_SETCHECK, s->check ? BST_UNCHECKED : BST_CHECKED, 0);
    else if (type == BS_AUTO3STATE)
        SendMessageA(button, BM_SETCHECK, (s->check + 1) % 3, 0);
    else if (type == BS_AUTORADIOBUTTON) {
        uncheckGroup(button);
        SendMessageA(button, BM_SETCHECK, BST_CHECKED, 0);
    }
    // Sent last, because the parent's handler may destroy the button; s must not be used after
    // this.
    notifyParent(button, BN_CLICKED);
}

void paint(HWND button) {
    HDC dc = beginControlPaint(button);
    if (!dc) return;
    ButtonState* s = stateOf(button);
    DWORD type = typeOf(button);
    RECT r;
    GetClientRect(button, &r);
    if (type == BS_OWNERDRAW) {
        // The struct may live on the stack because SendMessageA returns only after the parent has
        // handled it. The context must still be ended here.
        DRAWITEMSTRUCT di{ODT_BUTTON,
                          UINT(GetDlgCtrlID(button)),
                          0,
                          ODA_DRAWENTIRE,
                          UINT((s->pushed ? ODS_SELECTED : 0) | (s->focused ? ODS_FOCUS : 0) |
                               (IsWindowEnabled(button) ? 0 : ODS_DISABLED)),
                          button,
                          dc,
                          r,
                          0};
        SendMessageA(GetParent(button), WM_DRAWITEM, WPARAM(di.CtlID), LPARAM(reinterpret_cast<intptr_t>(&di)));
        endControlPaint(button, dc);
        return;
    }
    HBRUSH background = controlBackground(button, dc, WM_CTLCOLORBTN);
    std::string text = windowText(button);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(button) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
        FillRect(dc, &r, GetSysColorBrush(s->pushed ? COLOR_BTNSHADOW : COLOR_BTNFACE));
        FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
        if (type == BS_DEFPUSHBUTTON) {
            RECT inner = r;
            InflateRect(&inner, -1, -1);
            FrameRect(dc, &inner, GetSysColorBrush(COLOR_WINDOWFRAME));
        }
        DrawTextA(dc, text.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (s->focused) {
            RECT f = r;
            InflateRect(&f, -3, -3);
            DrawFocusRect(dc, &f);
        }
    } else if (type == BS_GROUPBOX) {
        FillRect(dc, &r, background);
        // The frame starts half a text line down, so the caption drawn at r.top sits across its
        // upper edge; opaque mode blanks the line behind the letters.
        RECT frame{r.left, r.top + FONT_HEIGHT / 2, r.right, r.bottom};
        FrameRect(dc, &frame, GetSysColorBrush(COLOR_BTNSHADOW));
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        TextOutA(dc, r.left + 8, r.top, text.c_str(), int(text.size()));
    } else {
        FillRect(dc, &r, background);
        // Centres the box: a client height of 20 gives top = 4 and a box from 4 to 16.
        int box = 12, top = (r.bottom - r.top - box) / 2;
        RECT b{r.left, top, r.left + box, top + box};
        FillRect(dc, &b, GetSysColorBrush(COLOR_WINDOW));
        FrameRect(dc, &b, GetSysColorBrush(COLOR_WINDOWFRAME));
        if (s->check) {
            RECT mark = b;
            InflateRect(&mark, isRadio(type) ? -4 : -3, isRadio(type) ? -4 : -3);
            FillRect(dc, &mark, GetSysColorBrush(s->check == BST_INDETERMINATE ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
        }
        RECT t{r.left + box + 4, r.top, r.right, r.bottom};
        DrawTextA(dc, text.c_str(), -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        if (s->focused) DrawFocusRect(dc, &t);
    }
    endControlPaint(button, dc);
}

}  // namespace

LRESULT buttonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
    ButtonState* s = stateOf(button);
    if (!s) return 0;
    DWORD type = typeOf(button);
    switch (message) {
        case BM_GETCHECK:
            return s->check;
        case BM_SETCHECK: {
            UINT check = UINT(wParam) > BST_INDETERMINATE ? BST_CHECKED : UINT(wParam);
            if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_GROUPBOX) return 0;
            // Types with two states cannot show the third, so it falls back to checked. With the
            // clamp above, check stays within 0 to 2.
            if (check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) check = BST_CHECKED;
            if (s->check != check) {
                s->check = check;
                InvalidateRect(button, nullptr, FALSE);
            }
            // A radio button checked by hand becomes the group's tab stop.
            return 0;
        }
        case BM_GETSTATE:
            // The low two bits hold the check, 4 means pushed and 8 focused: a checked button with
            // the focus gives 1 | 8 = 9.
            return LRESULT(s->check | (s->pushed ? 4 : 0) | (s->focused ? 8 : 0));
        case BM_SETSTATE:
            s->pushed = wParam != 0;
            InvalidateRect(button, nullptr, FALSE);
            return 0;
        case BM_SETSTYLE:
            SetWindowLongA(button, GWL_STYLE,
                           LONG((DWORD(GetWindowLongA(button, GWL_STYLE)) & ~0xFFFFu) | (DWORD(wParam) & 0xFFFF)));
            if (LOWORD(DWORD(lParam))) InvalidateRect(button, nullptr, FALSE);
            return 0;
        case BM_CLICK:
            SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, 0);
            SendMessageA(button, WM_LBUTTONUP, 0, 0);
            return 0;
        case WM_LBUTTONDOWN:
        // The class is registered with CS_DBLCLKS, so the second press of a quick pair arrives as
        // a double click and has to count as a press too.
        case WM_LBUTTONDBLCLK:
            if (type == BS_GROUPBOX) return 0;
            SetFocus(button);
            s->pushed = true;
            SetCapture(button);
            InvalidateRect(button, nullptr, FALSE);
            return 0;
        case WM_LBUTTONUP:
            // A release counts only after a press here; losing the focus in between clears pushed
            // and so cancels the click.
            if (!s->pushed) return 0;
            s->pushed = false;
            ReleaseCapture();
            InvalidateRect(button, nullptr, FALSE);
            click(button);
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_SPACE && type != BS_GROUPBOX) click(button);
            return 0;
        case WM_SETFOCUS:
            s->focused = true;
            InvalidateRect(button, nullptr, FALSE);
            return 0;
        case WM_KILLFOCUS:
            s->focused = false;
            s->pushed = false;
            InvalidateRect(button, nullptr, FALSE);
            return 0;
        case WM_PAINT:
            paint(button);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        default:
            return DefWindowProcA(button, message, wParam, lParam);
    }
}

}  // namespace vkwin
