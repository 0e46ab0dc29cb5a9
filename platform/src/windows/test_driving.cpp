// Test driving of dialogs: what a control shows, and what a user does, posted as the messages a
// real click, keystroke or selection would bring.
#include "window_internal.h"

using namespace vkwin;

namespace {

// Reads what controls show and plays user input by posting mouse, key and focus messages, which
// take effect only when the window's thread takes them from its queue. The list helpers first ask
// the list for an item's rectangle with a sent message, then aim at its centre, and post nothing
// when the list refuses the index.
void post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) { PostMessageA(window, message, wParam, lParam); }

// Packed with x low and y high: 0,0 to 80,20 gives 40,10.
LPARAM centreOf(const RECT& r) { return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

}  // namespace

std::string controlText(HWND control) { return IsWindow(control) ? windowText(control) : std::string(); }
UINT controlCheck(HWND control) { return IsWindow(control) ? UINT(SendMessageA(control, BM_GETCHECK, 0, 0)) : 0; }
bool controlEnabled(HWND control) { return IsWindowEnabled(control) != 0; }
bool controlVisible(HWND control) { return IsWindowVisible(control) != 0; }
// Without the null test, a null control would match when nothing has the focus.
bool controlHasFocus(HWND control) { return control && GetFocus() == control; }
std::vector<ListItemState> listItems(HWND list) { return listBoxItems(list); }

void postClick(HWND control) {
    RECT r{};
    GetClientRect(control, &r);
    post(control, WM_LBUTTONDOWN, MK_LBUTTON, centreOf(r));
    post(control, WM_LBUTTONUP, 0, centreOf(r));
}

void postType(HWND control, const std::string& text) {
    // The unsigned cast keeps bytes above 127 from being sign-extended into huge character codes.
    for (char c : text) post(control, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 1);
}

void postSelect(HWND list, int index) {
    RECT r{};
    if (SendMessageA(list, LB_GETITEMRECT, WPARAM(index), LPARAM(reinterpret_cast<intptr_t>(&r))) == LB_ERR) return;
    post(list, WM_LBUTTONDOWN, MK_LBUTTON, centreOf(r));
    post(list, WM_LBUTTONUP, 0, centreOf(r));
}

void postDoubleClick(HWND list, int index) {
    RECT r{};
    if (SendMessageA(list, LB_GETITEMRECT, WPARAM(index), LPARAM(reinterpret_cast<intptr_t>(&r))) == LB_ERR) return;
    post(list, WM_LBUTTONDOWN, MK_LBUTTON, centreOf(r));
    post(list, WM_LBUTTONUP, 0, centreOf(r));
    // The second press arrives as the double-click message in place of another button-down.
    post(list, WM_LBUTTONDBLCLK, MK_LBUTTON, centreOf(r));
    post(list, WM_LBUTTONUP, 0, centreOf(r));
}

void postKey(HWND control, UINT key) {
    post(control, WM_KEYDOWN, key, 1);
    post(control, 0x0101 /* WM_KEYUP */, key, LPARAM(0xC0000001u));
}

void postFocus(HWND control) { post(control, WM_VK_TESTFOCUS, 0, 0); }
