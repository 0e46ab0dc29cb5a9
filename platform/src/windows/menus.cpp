// Menus: items with ids, texts and states, popups attached to items, a menu bar per window, the
// MDI client's menu messages, and accelerator tables.
#include <algorithm>
#include <cstring>
#include "menu_table.h"
#include "window_internal.h"
#include "platform/menus.h"
#include "platform/result_codes.h"
#include "../token_kinds.h"
#include "../token_table.h"

namespace vkwin {
namespace {

// An item carries either a popup or an id, and makeItem fills just one of them. A non-null popup
// is therefore the test for a submenu everywhere below, and the id of such an item stays 0. The
// popup is a handle, so the menu behind it can vanish from the table while the item still names
// it.
struct MenuItem {
    UINT flags = 0;
    UINT id = 0;
    HMENU popup = nullptr;
    std::string text;
};

struct Menu {
    bool popup = false;
    // Pointers returned by itemOf aim into this vector, so an insert or erase makes them invalid.
    std::vector<MenuItem> items;
};

// Built on first use. Callers hold menuLock around each use of the table.
TokenTable<Menu>& menus() {
    static TokenTable<Menu> table(TOKEN_MENU);
    return table;
}

struct Accelerators {
    std::vector<ACCEL> entries;
};

TokenTable<Accelerators>& accelerators() {
    static TokenTable<Accelerators> table(TOKEN_ACCELERATOR);
    return table;
}

// Guards the two tables, not the items inside a menu. It is not recursive, so code that holds it
// must not call menuOf or anything else that locks it.
std::mutex menuLock;
// Number of menus the latest DestroyMenu call took down, 0 when that call failed.
int destroyedLast = 0;

// The shared pointer keeps the menu alive for the caller even if its handle is destroyed
// meanwhile.
std::shared_ptr<Menu> menuOf(HMENU menu) {
    std::lock_guard<std::mutex> hold(menuLock);
    return menus().find(tokenOf(menu));
}

HMENU newMenu(bool popup) {
    auto m = std::make_shared<Menu>();
    m->popup = popup;
    std::lock_guard<std::mutex> hold(menuLock);
    return handleOf<HMENU>(menus().add(std::move(m)));
}

// The item at a position, or the first with the id, searched through popups too.
MenuItem* itemOf(HMENU menu, UINT item, UINT flags, HMENU* owner) {
    // The result outlives this local reference, so it is usable only while the table still holds
    // the menu and its item list is unchanged.
    std::shared_ptr<Menu> m = menuOf(menu);
    if (!m) return nullptr;
    // A position counts within this menu alone; popups are not entered.
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size()) return nullptr;
        if (owner) *owner = menu;
        return &m->items[item];
    }
    // Depth first, in item order: when a popup holding id 5 stands before a plain item with id 5,
    // the one inside the popup wins. An item that opens a popup never matches by id itself and can
    // only be reached by position.
    for (MenuItem& i : m->items) {
        if (!i.popup && i.id == item) {
            if (owner) *owner = menu;
            return &i;
        }
        if (i.popup)
            if (MenuItem* found = itemOf(i.popup, item, flags, owner)) return found;
    }
    return nullptr;
}

// Takes the menu out of the table before visiting its popups, so a menu reachable twice, or
// through itself, is counted once and the recursion ends. The lock is dropped before recursing
// because each level takes it again. A bar with two plain popups gives 3, an unknown handle 0.
int destroyTree(HMENU menu) {
    std::shared_ptr<Menu> m;
    {
        std::lock_guard<std::mutex> hold(menuLock);
        m = menus().remove(tokenOf(menu));
    }
    if (!m) return 0;
    int count = 1;
    for (MenuItem& i : m->items)
        if (i.popup) count += destroyTree(i.popup);
    return count;
}

// MF_BYPOSITION says how the caller found the place and is no state of the item, so it is not
// stored.
MenuItem makeItem(UINT flags, UINT idOrPopup, LPCSTR text) {
    MenuItem i;
    i.flags = flags & ~MF_BYPOSITION;
    if (flags & MF_POPUP)
        i.popup = reinterpret_cast<HMENU>(static_cast<uintptr_t>(idOrPopup));
    else
        i.id = idOrPopup;
    // For separators, owner-drawn items and bitmaps the text argument need not point to a string;
    // reading it as one could touch arbitrary memory.
    if (!(flags & (MF_SEPARATOR | MF_OWNERDRAW | 0x4 /* MF_BITMAP */)) && text) i.text = text;
    return i;
}

}  // namespace

size_t liveMenus() {
    std::lock_guard<std::mutex> hold(menuLock);
    return menus().live();
}

LRESULT mdiClientProc(HWND client, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MDISETMENU: {
            // The frame's bar changes; the answer is the bar it had.
            HWND frame = GetParent(client);
            // Read before SetMenu overwrites it. A null bar in wParam changes nothing, and the
            // current bar is still returned.
            HMENU previous = GetMenu(frame);
            HMENU bar = reinterpret_cast<HMENU>(static_cast<uintptr_t>(wParam));
            if (bar) SetMenu(frame, bar);
            return LRESULT(reinterpret_cast<intptr_t>(previous));
        }
        case WM_MDIREFRESHMENU:
            return LRESULT(reinterpret_cast<intptr_t>(GetMenu(GetParent(client))));
        // The active child is simply the first child in window order, which is why WM_MDIACTIVATE
        // below only has to raise a window to the top. The maximised flag, when asked for, is
        // reported as FALSE.
        case WM_MDIGETACTIVE: {
            HWND child = GetWindow(client, GW_CHILD);
            if (lParam) *reinterpret_cast<BOOL*>(static_cast<intptr_t>(lParam)) = FALSE;
            return LRESULT(reinterpret_cast<intptr_t>(child));
        }
        case WM_MDIACTIVATE:
            BringWindowToTop(reinterpret_cast<HWND>(static_cast<uintptr_t>(wParam)));
            return 0;
        case WM_MDIDESTROY:
            DestroyWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(wParam)));
            return 0;
        default:
            return DefWindowProcA(client, message, wParam, lParam);
    }
}

}  // namespace vkwin

using namespace vkwin;

extern "C" HMENU CreateMenu() { return newMenu(false); }
extern "C" HMENU CreatePopupMenu() { return newMenu(true); }

extern "C" BOOL DestroyMenu(HMENU menu) {
    // The tree's count doubles as the success test: 0 means the handle named no menu.
    destroyedLast = destroyTree(menu);
    if (!destroyedLast) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    return TRUE;
}

int lastDestroyedMenuCount() { return destroyedLast; }

extern "C" BOOL IsMenu(HMENU menu) { return menuOf(menu) != nullptr; }

namespace {

// Shared by DeleteMenu and RemoveMenu, which differ only in whether a popup attached to the item
// is destroyed with it. The id may be found in a nested popup, so the erase works on the owner
// that itemOf reports, not on the menu passed in.
BOOL removeItem(HMENU menu, UINT item, UINT flags, bool destroy) {
    HMENU owner = nullptr;
    MenuItem* found = itemOf(menu, item, flags, &owner);
    if (!found) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    // Copied now, since the erase below invalidates the item pointer.
    HMENU popup = found->popup;
    std::shared_ptr<Menu> m = menuOf(owner);
    // The pointer difference is the item's index, which holds because the owner's list is the very
    // one itemOf searched.
    m->items.erase(m->items.begin() + (found - m->items.data()));
    if (destroy && popup) DestroyMenu(popup);
    return TRUE;
}

}  // namespace

extern "C" BOOL DeleteMenu(HMENU menu, UINT item, UINT flags) { return removeItem(menu, item, flags, true); }
extern "C" BOOL RemoveMenu(HMENU menu, UINT item, UINT flags) { return removeItem(menu, item, flags, false); }

extern "C" BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT idOrPopup, LPCSTR text) {
    std::shared_ptr<Menu> m = menuOf(menu);
    // A popup must be a live menu at the time it is attached; otherwise nothing is inserted.
    if (!m || ((flags & MF_POPUP) && !menuOf(reinterpret_cast<HMENU>(static_cast<uintptr_t>(idOrPopup))))) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    // Appending is the default, kept when the position is past the end or the id is not found.
    size_t at = m->items.size();
    if (flags & MF_BYPOSITION) {
        if (position < m->items.size()) at = position;
    } else if (position != UINT(-1)) {
        HMENU owner = nullptr;
        // The new item goes in front of the one with this id, in whichever menu holds it. If id 7
        // is the second item of a popup, the target becomes that popup and the index 1, not the
        // menu the caller named.
        MenuItem* before = itemOf(menu, position, MF_BYCOMMAND, &owner);
        if (before) {
            m = menuOf(owner);
            at = size_t(before - m->items.data());
        }
    }
    m->items.insert(m->items.begin() + long(at), makeItem(flags, idOrPopup, text));
    return TRUE;
}

extern "C" BOOL AppendMenuA(HMENU menu, UINT flags, UINT idOrPopup, LPCSTR text) {
    // The largest UINT lies beyond any list, so InsertMenuA falls back to the end.
    return InsertMenuA(menu, UINT(-1), flags | MF_BYPOSITION, idOrPopup, text);
}

// Replaces the item as a whole: an earlier check mark or grayed state survives only if the new
// flags carry it.
extern "C" BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT idOrPopup, LPCSTR text) {
    MenuItem* found = itemOf(menu, position, flags, nullptr);
    if (!found) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    *found = makeItem(flags, idOrPopup, text);
    return TRUE;
}

extern "C" int GetMenuItemCount(HMENU menu) {
    std::shared_ptr<Menu> m = menuOf(menu);
    if (!m) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return -1;
    }
    return int(m->items.size());
}

// The all-ones answer covers a bad handle, a bad position and an item that opens a popup, which
// has no id.
extern "C" UINT GetMenuItemID(HMENU menu, int position) {
    std::shared_ptr<Menu> m = menuOf(menu);
    if (!m || position < 0 || size_t(position) >= m->items.size() || m->items[size_t(position)].popup) return UINT(-1);
    return m->items[size_t(position)].id;
}

extern "C" HMENU GetSubMenu(HMENU menu, int position) {
    std::shared_ptr<Menu> m = menuOf(menu);
    if (!m || position < 0 || size_t(position) >= m->items.size()) return nullptr;
    return m->items[size_t(position)].popup;
}

extern "C" int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags) {
    MenuItem* found = itemOf(menu, item, flags, nullptr);
    if (!found) return 0;
    // Without room for text the answer is the full length, letting a caller size its buffer first.
    if (!buffer || size <= 0) return int(found->text.size());
    // One byte is kept for the terminator: "Save as" into 5 bytes stores "Save" and returns 4.
    size_t n = std::min(found->text.size(), size_t(size - 1));
    std::memcpy(buffer, found->text.data(), n);
    buffer[n] = 0;
    return int(n);
}

extern "C" UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    MenuItem* found = itemOf(menu, item, flags, nullptr);
    if (!found) return UINT(-1);
    // For a popup the item count sits above the low byte and the flags are cut to that byte to
    // make room. Three items and no flag but MF_POPUP give 0x310.
    if (found->popup) return UINT(GetMenuItemCount(found->popup)) << 8 | (found->flags & 0xFF) | MF_POPUP;
    return found->flags;
}

extern "C" UINT EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    MenuItem* found = itemOf(menu, item, flags, nullptr);
    if (!found) return UINT(-1);
    // Only these two bits are swapped, so a check mark is kept. The old bits are returned, and 0
    // is a valid answer, which is why a missing item gives all ones instead. CheckMenuItem follows
    // the same pattern with MF_CHECKED.
    UINT previous = found->flags & (MF_GRAYED | MF_DISABLED);
    found->flags = (found->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return previous;
}

extern "C" DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    MenuItem* found = itemOf(menu, item, flags, nullptr);
    if (!found) return DWORD(-1);
    DWORD previous = found->flags & MF_CHECKED;
    found->flags = (found->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return previous;
}

extern "C" BOOL SetMenu(HWND window, HMENU menu) {
    std::shared_ptr<Window> w = windowOf(window);
    // Child windows have no menu bar, and GetMenu answers null for them too.
    if (!w || (w->style & WS_CHILD)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A null menu passes this test and takes the bar away.
    if (menu && !menuOf(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    w->menu = menu;
    return TRUE;
}

extern "C" HMENU GetMenu(HWND window) {
    std::shared_ptr<Window> w = windowOf(window);
    return w && !(w->style & WS_CHILD) ? w->menu : nullptr;
}

extern "C" BOOL DrawMenuBar(HWND window) { return IsWindow(window); }

extern "C" HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count) {
    if (!entries || count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto a = std::make_shared<Accelerators>();
    // The entries are copied, so the caller's array may go once this returns.
    a->entries.assign(entries, entries + count);
    std::lock_guard<std::mutex> hold(menuLock);
    return handleOf<HACCEL>(accelerators().add(std::move(a)));
}

extern "C" BOOL DestroyAcceleratorTable(HACCEL table) {
    std::lock_guard<std::mutex> hold(menuLock);
    return accelerators().remove(tokenOf(table)) != nullptr;
}

extern "C" int TranslateAcceleratorA(HWND window, HACCEL table, MSG* msg) {
    std::shared_ptr<Accelerators> a;
    {
        // Held for the lookup only. The command sent below runs a window procedure, which may call
        // menu functions that take this lock; the shared pointer keeps the entries alive even if
        // that procedure destroys the table.
        std::lock_guard<std::mutex> hold(menuLock);
        a = accelerators().find(tokenOf(table));
    }
    if (!a || !msg || !IsWindow(window)) {
        SetLastError(ERROR_INVALID_ACCEL_HANDLE);
        return 0;
    }
    bool keyDown = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    bool character = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
    if (!keyDown && !character) return 0;
    bool shift = GetKeyState(int(VK_SHIFT)) < 0, control = GetKeyState(int(VK_CONTROL)) < 0;
    // The system variants of the messages count as Alt held, whatever the key state says.
    bool alt = msg->message == WM_SYSKEYDOWN || msg->message == WM_SYSCHAR || GetKeyState(int(VK_MENU)) < 0;
    for (const ACCEL& e : a->entries) {
        bool virtualKey = e.fVirt & FVIRTKEY;
        // Virtual-key entries answer key-down messages and character entries answer character
        // messages, never the other way round.
        if (virtualKey != keyDown || e.key != WORD(msg->wParam)) continue;
        // Shift and Control must match exactly for virtual keys, so an entry for Ctrl+S ignores
        // Ctrl+Shift+S. Character entries skip this test, as those keys already shaped the
        // character. Alt is compared for both kinds.
        if (virtualKey && (bool(e.fVirt & FSHIFT) != shift || bool(e.fVirt & FCONTROL) != control)) continue;
        if (bool(e.fVirt & FALT) != alt) continue;
        // The 1 in the high word tells the window that the command came from an accelerator. The
        // first matching entry ends the search.
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(e.cmd, 1), 0);
        return 1;
    }
    return 0;
}

extern "C" BOOL TranslateMDISysAccel(HWND client, MSG* msg) {
    // Both shortcuts need Control held, which a negative key state shows.
    if (!msg || !IsWindow(client) || msg->message != WM_KEYDOWN || GetKeyState(int(VK_CONTROL)) >= 0) return FALSE;
    HWND active = reinterpret_cast<HWND>(static_cast<intptr_t>(SendMessageA(client, WM_MDIGETACTIVE, 0, 0)));
    if (!active) return FALSE;
    // Function keys are numbered in a row, so this is F4; the test further down, with 5 added, is
    // F6.
    if (msg->wParam == VK_F1 + 3) {
        SendMessageA(active, WM_SYSCOMMAND, SC_CLOSE, 0);
        return TRUE;
    }
    if (msg->wParam == VK_F1 + 5) {
        SendMessageA(active, WM_SYSCOMMAND, 0xF040 /* SC_NEXTWINDOW */, 0);
        return TRUE;
    }
    return FALSE;
}
