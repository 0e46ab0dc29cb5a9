// Focus, capture, activation, the keyboard state tests set, and the mouse position.
#include "window_internal.h"
#include "platform/result_codes.h"

namespace vkwin {
namespace {
// Indexed by key code and filled by setTestKeyDown; every key starts as up.
bool keysDown[256];
POINT cursorPosition{0, 0};
}  // namespace
}  // namespace vkwin

using namespace vkwin;

// Moves the focus and returns the window that had it. Null takes the focus away from all windows;
// an unknown handle changes nothing and sets the last error.
extern "C" HWND SetFocus(HWND window) {
    if (window && !windowOf(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    ThreadState& t = thread();
    HWND previous = t.focus;
    // Setting the focus where it already is sends no messages, so controls do not notify twice.
    if (previous == window) return previous;
    // Kill-focus and set-focus arrive inside this call, with the controls' notifications.
    t.focus = window;
    if (window) {
        // Focus inside another top-level window makes that one active. This only records it;
        // WM_ACTIVATE is sent by SetActiveWindow.
        HWND top = topLevelOf(window);
        if (top && t.active != top) t.active = top;
        // A dialog gives the focus back to the control that last had it.
        if (HWND dialog = dialogOf(window))
            if (std::shared_ptr<Window> d = windowOf(dialog)) d->lastFocus = window;
    }
    // The new focus is already recorded, so a WM_KILLFOCUS handler that calls GetFocus sees the
    // new window. The previous one may have been destroyed meanwhile, hence the lookup.
    if (previous && windowOf(previous))
        SendMessageA(previous, WM_KILLFOCUS, WPARAM(reinterpret_cast<uintptr_t>(window)), 0);
    // The kill-focus handler may have destroyed this window or moved the focus on; then
    // WM_SETFOCUS would be wrong and is left out.
    if (window && windowOf(window) && t.focus == window)
        SendMessageA(window, WM_SETFOCUS, WPARAM(reinterpret_cast<uintptr_t>(previous)), 0);
    return previous;
}

extern "C" HWND GetFocus() { return thread().focus; }

extern "C" HWND SetCapture(HWND window) {
    ThreadState& t = thread();
    HWND previous = t.capture;
    // Null or an unknown handle ends the capture.
    t.capture = windowOf(window) ? window : nullptr;
    return previous;
}

extern "C" BOOL ReleaseCapture() {
    thread().capture = nullptr;
    return TRUE;
}

extern "C" HWND GetCapture() { return thread().capture; }

extern "C" HWND GetActiveWindow() { return thread().active; }

extern "C" HWND SetActiveWindow(HWND window) {
    ThreadState& t = thread();
    HWND previous = t.active;
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) return previous;
    // A child may be passed; its top-level window is the one activated.
    HWND top = topLevelOf(window);
    if (previous == top) return previous;
    // Stored before the messages go out, so their handlers see the new active window.
    t.active = top;
    if (std::shared_ptr<Window> tw = windowOf(top))
        if (tw->owner)
            if (std::shared_ptr<Window> owner = windowOf(tw->owner)) owner->lastActivePopup = top;
    // The old window hears of its deactivation (0) before the new one hears of its activation (1),
    // and either gets the other's handle.
    if (previous && windowOf(previous)) SendMessageA(previous, WM_ACTIVATE, 0, LPARAM(reinterpret_cast<intptr_t>(top)));
    SendMessageA(top, WM_ACTIVATE, 1, LPARAM(reinterpret_cast<intptr_t>(previous)));
    return previous;
}

extern "C" HWND GetForegroundWindow() { return thread().active; }

extern "C" BOOL SetForegroundWindow(HWND window) {
    if (!windowOf(window)) return FALSE;
    BringWindowToTop(topLevelOf(window));
    SetActiveWindow(window);
    return TRUE;
}

extern "C" HWND GetLastActivePopup(HWND owner) {
    std::shared_ptr<Window> w = windowOf(owner);
    if (!w) return nullptr;
    // A remembered popup that has been destroyed or hidden does not count; the owner then stands
    // for itself.
    if (w->lastActivePopup && windowOf(w->lastActivePopup) && IsWindowVisible(w->lastActivePopup))
        return w->lastActivePopup;
    return owner;
}

void setTestKeyDown(int key, bool down) {
    if (key >= 0 && key < 256) keysDown[key] = down;
}

// SHORT(-128) has the high bit set, which is what callers test for a pressed key, and the low
// toggle bit clear.
extern "C" SHORT GetKeyState(int key) { return key >= 0 && key < 256 && keysDown[key] ? SHORT(-128) : 0; }
extern "C" SHORT GetAsyncKeyState(int key) { return GetKeyState(key); }

extern "C" BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    *point = cursorPosition;
    return TRUE;
}

extern "C" BOOL SetCursorPos(int x, int y) {
    cursorPosition = POINT{x, y};
    return TRUE;
}

extern "C" BOOL MessageBeep(UINT) { return TRUE; }
