// Menu descriptors: a block of the shared menu and its group widths, and the hook on the frame
// window that sends the object's commands to the object.
#include "platform/menu_descriptors.h"
#include <map>
#include <mutex>
#include "platform/global_memory.h"
#include "platform/menus.h"

namespace {

// Decides for each menu message of a frame window whether the frame or the in-place object gets
// it. OleCreateMenuDescriptor packs the shared menu and its six group widths into a global block,
// and OleSetMenuDescriptor copies that into the hook table and puts hookedFrame in front of the
// frame's window procedure. A command or popup is then traced to its top-level position: odd
// groups belong to the object, and everything else goes to the former procedure. A null descriptor
// or the end of the window removes the hook.
struct Descriptor {
    HMENU shared;
    OLEMENUGROUPWIDTHS widths;
};

// The descriptor is a copy, so the global block may be destroyed while the hook is on. The
// original procedure is kept to pass messages on and to be put back.
struct Hook {
    WNDPROC original;
    Descriptor descriptor;
    HWND object;
};

// Recursive because a call made under the lock, such as DefWindowProcA, can send the frame another
// message on the same thread.
std::recursive_mutex hookLock;
std::map<HWND, Hook>& hooks() {
    static std::map<HWND, Hook> table;
    return table;
}

// The depth limit of 16 ends the search even if menus contain one another.
bool menuHolds(HMENU menu, UINT id, int depth = 0) {
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count && depth < 16; ++i) {
        if (HMENU sub = GetSubMenu(menu, i)) {
            if (menuHolds(sub, id, depth + 1)) return true;
        } else if (GetMenuItemID(menu, i) == id) {
            return true;
        }
    }
    return false;
}

// The group of a top-level position of the shared menu, -1 past the groups.
int groupOf(const Descriptor& d, int position) {
    // Adds up the widths until the position falls below the sum. With widths 1, 2, 0, 1, position
    // 2 is in group 1 and position 3 in group 3; the empty group is passed over.
    LONG end = 0;
    for (int g = 0; g < 6; ++g) {
        end += d.widths.width[g];
        if (position < end) return g;
    }
    return -1;
}

bool objectsCommand(const Descriptor& d, UINT id) {
    int count = GetMenuItemCount(d.shared);
    for (int i = 0; i < count; ++i) {
        HMENU sub = GetSubMenu(d.shared, i);
        // The first top-level item that holds the id decides. Past the groups, -1 % 2 is -1 in
        // C++, so such items don't count as the object's.
        if (sub ? menuHolds(sub, id) : GetMenuItemID(d.shared, i) == id) return groupOf(d, i) % 2 == 1;
    }
    return false;
}

bool objectsPopup(const Descriptor& d, HMENU popup) {
    int count = GetMenuItemCount(d.shared);
    for (int i = 0; i < count; ++i)
        if (GetSubMenu(d.shared, i) == popup) return groupOf(d, i) % 2 == 1;
    return false;
}

LRESULT hookedFrame(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
    // The entry is copied and the lock released before messages are passed on, as the receivers
    // may run code that changes the table.
    Hook hook{};
    {
        std::lock_guard<std::recursive_mutex> hold(hookLock);
        auto found = hooks().find(frame);
        if (found == hooks().end()) return DefWindowProcA(frame, message, wParam, lParam);
        hook = found->second;
        // This is the last message a window gets, so the entry goes now; the copy still carries
        // the message to the original procedure.
        if (message == WM_NCDESTROY) hooks().erase(found);
    }
    // A menu choice has zero in both the high word and lParam; accelerators put 1 in the high word
    // and controls pass their window.
    bool fromMenu = message == WM_COMMAND && HIWORD(wParam) == 0 && lParam == 0;
    // Once the object's window is gone, its commands fall back to the frame.
    if (IsWindow(hook.object) &&
        ((fromMenu && objectsCommand(hook.descriptor, LOWORD(wParam))) ||
         (message == WM_INITMENUPOPUP && objectsPopup(hook.descriptor, reinterpret_cast<HMENU>(wParam)))))
        return SendMessageA(hook.object, message, wParam, lParam);
    return CallWindowProcA(hook.original, frame, message, wParam, lParam);
}

void unhook(HWND frame) {
    std::lock_guard<std::recursive_mutex> hold(hookLock);
    auto found = hooks().find(frame);
    if (found == hooks().end()) return;
    // If another procedure was installed on top since, restoring ours would cut that one out, so
    // the window is left as it is.
    if (reinterpret_cast<WNDPROC>(GetWindowLongA(frame, GWL_WNDPROC)) == hookedFrame)
        SetWindowLongA(frame, GWL_WNDPROC, reinterpret_cast<LONG>(found->second.original));
    hooks().erase(found);
}

}  // namespace

extern "C" HOLEMENU OleCreateMenuDescriptor(HMENU shared, LPOLEMENUGROUPWIDTHS widths) {
    if (!shared || !widths || !IsMenu(shared)) return nullptr;
    // Negative widths would break the rising sum that groupOf relies on.
    for (LONG w : widths->width)
        if (w < 0) return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(Descriptor));
    auto* d = block ? static_cast<Descriptor*>(GlobalLock(block)) : nullptr;
    if (!d) {
        if (block) GlobalFree(block);
        return nullptr;
    }
    *d = Descriptor{shared, *widths};
    GlobalUnlock(block);
    return block;
}

extern "C" HRESULT OleDestroyMenuDescriptor(HOLEMENU descriptor) {
    if (!descriptor) return S_OK;
    // GlobalFree returns null on success and the handle on failure.
    return GlobalFree(descriptor) ? E_INVALIDARG : S_OK;
}

extern "C" HRESULT OleSetMenuDescriptor(HOLEMENU descriptor, HWND frame, HWND activeObject, IOleInPlaceFrame*,
                                        IOleInPlaceActiveObject*) {
    if (!IsWindow(frame)) return OLE_E_INVALIDHWND;
    if (!descriptor) {
        unhook(frame);
        return S_OK;
    }
    if (!IsWindow(activeObject)) return OLE_E_INVALIDHWND;
    // A bad handle has size 0 and is refused here as well as a block that is too small to read.
    if (GlobalSize(descriptor) < sizeof(Descriptor)) return E_INVALIDARG;
    auto* d = static_cast<Descriptor*>(GlobalLock(descriptor));
    if (!d) return E_INVALIDARG;
    Descriptor copy = *d;
    GlobalUnlock(descriptor);
    std::lock_guard<std::recursive_mutex> hold(hookLock);
    auto found = hooks().find(frame);
    // Only the data is replaced. Reading the window procedure again would store hookedFrame as its
    // own original, and it would call itself without end.
    if (found != hooks().end()) {
        found->second.descriptor = copy;
        found->second.object = activeObject;
        return S_OK;
    }
    auto original = reinterpret_cast<WNDPROC>(GetWindowLongA(frame, GWL_WNDPROC));
    // The entry must exist before the procedure is switched, or a message in between would find
    // none and go to DefWindowProcA.
    hooks()[frame] = Hook{original, copy, activeObject};
    SetWindowLongA(frame, GWL_WNDPROC, reinterpret_cast<LONG>(hookedFrame));
    return S_OK;
}

long menuDescriptorHooks() {
    std::lock_guard<std::recursive_mutex> hold(hookLock);
    return long(hooks().size());
}
