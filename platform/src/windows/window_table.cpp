// The window table and classes: creation and destruction, window longs, the tree and the
// top-level order, text, rectangles and coordinates, visibility, enable state and properties.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <unistd.h>
#include "window_internal.h"
#include "platform/menus.h"
#include "platform/result_codes.h"
#include "platform/sync.h"
#include "platform/code_page.h"
#include "../token_kinds.h"
#include "../token_table.h"

namespace vkwin {
namespace {

// Maps window handles to shared records and keeps the class list and the z-order of top-level
// windows. Creation finds a class, fills a record, links it under its parent or into the top-level
// order, then sends the creation messages; destruction hides the window, sends its messages down
// the tree and frees the slot last. Other calls look the record up by handle and change it in
// place, invalidating what must be redrawn. Lookups take one recursive lock, so code that already
// holds it can still look windows up.
TokenTable<Window>& windows() {
    static TokenTable<Window> table(TOKEN_WINDOW);
    return table;
}
std::vector<std::shared_ptr<WindowClass>>& classes() {
    static std::vector<std::shared_ptr<WindowClass>> list;
    return list;
}
std::vector<HWND>& topLevel() {
    static std::vector<HWND> order;
    return order;
}
// Counts up for system and application classes alike; unregistering a class does not give its atom
// back.
ATOM nextAtom = 0xC000;

// The desktop is a window of its own that no table slot holds.
HWND const DESKTOP = handleOf<HWND>(TOKEN_WINDOW << 28 | 0xFFFFF00);

// The list is chosen by the current parent, so this must run before the parent field changes. A
// handle that is not in the list is no error: nothing is removed.
void unlink(const std::shared_ptr<Window>& w) {
    if (w->parent && !isDesktop(w->parent)) {
        if (std::shared_ptr<Window> p = windowOf(w->parent))
            p->children.erase(std::remove(p->children.begin(), p->children.end(), w->handle), p->children.end());
    } else {
        auto& order = topLevel();
        order.erase(std::remove(order.begin(), order.end(), w->handle), order.end());
    }
}

void linkTop(const std::shared_ptr<Window>& w) {
    auto& order = topLevel();
    // Topmost windows stay above the others.
    auto at = order.begin();
    // Topmost windows form a run at the front. A topmost window goes before the run, any other
    // right behind it: with A and B topmost and C plain, a new plain D gives A, B, D, C.
    if (!(w->exStyle & WS_EX_TOPMOST))
        while (at != order.end()) {
            std::shared_ptr<Window> o = windowOf(*at);
            if (!o || !(o->exStyle & WS_EX_TOPMOST)) break;
            ++at;
        }
    order.insert(at, w->handle);
}

// The two kinds go to opposite ends: a child to the bottom of its siblings, a top-level window to
// the top of its group.
void link(const std::shared_ptr<Window>& w) {
    if (w->parent && !isDesktop(w->parent)) {
        // Children keep the order they were made in: the first is on top, as a dialog's tab order wants.
        if (std::shared_ptr<Window> p = windowOf(w->parent)) p->children.push_back(w->handle);
    } else {
        linkTop(w);
    }
}

int width(const RECT& r) { return r.right - r.left; }
int height(const RECT& r) { return r.bottom - r.top; }

// Children draw on the pixels of their top-level window, so they get no surface here. For others
// the surface is replaced only when the size differs, which leaves the pixels alone on a plain
// move. The comparison uses at least 1 each way, so a window 0 wide matches a surface 1 wide.
void resizeSurface(const std::shared_ptr<Window>& w) {
    if (w->style & WS_CHILD) return;
    if (!w->surface || w->surface->width != std::max(1, width(w->rect)) ||
        w->surface->height != std::max(1, height(w->rect)))
        w->surface = vkgdi::resizedSurface(w->surface, width(w->rect), height(w->rect), GetSysColor(COLOR_WINDOW));
}

}  // namespace

std::recursive_mutex& windowLock() {
    static std::recursive_mutex lock;
    return lock;
}

bool isDesktop(HWND window) { return window == DESKTOP; }

// The shared pointer keeps the record usable after the lock is released, even if the window is
// destroyed meanwhile, but it does not keep the handle valid. The desktop gives null too, so code
// that accepts it tests isDesktop first.
std::shared_ptr<Window> windowOf(HWND window) {
    std::lock_guard<std::recursive_mutex> hold(windowLock());
    return windows().find(tokenOf(window));
}

// Returns a copy, so a caller can walk it while messages change the real order.
std::vector<HWND> topLevelWindows() {
    std::lock_guard<std::recursive_mutex> hold(windowLock());
    return topLevel();
}

size_t liveWindows() {
    std::lock_guard<std::recursive_mutex> hold(windowLock());
    return windows().live();
}

// Names match without regard to case. A class registered by the same instance wins at once.
// Otherwise the last system or CS_GLOBALCLASS match is taken, and failing those the first match
// from another instance.
std::shared_ptr<WindowClass> findClass(const std::string& name, HINSTANCE instance) {
    ensureSystemClasses();
    std::lock_guard<std::recursive_mutex> hold(windowLock());
    std::shared_ptr<WindowClass> global;
    for (const auto& c : classes()) {
        if (strcasecmp(c->name.c_str(), name.c_str()) != 0) continue;
        if (c->instance == instance && !c->system) return c;
        if (c->system || (c->style & CS_GLOBALCLASS) || !global) global = c;
    }
    return global;
}

// The system flag keeps the class from being unregistered and leaves its name free for
// applications; a class an application registers under that name is then preferred by findClass
// for its instance.
void registerSystemClass(const char* name, WNDPROC proc, int windowExtra, UINT style) {
    auto c = std::make_shared<WindowClass>();
    c->name = name;
    c->proc = proc;
    c->windowExtra = windowExtra;
    c->style = style;
    c->system = true;
    c->atom = nextAtom++;
    c->cursor = nullptr;
    std::lock_guard<std::recursive_mutex> hold(windowLock());
    classes().push_back(std::move(c));
}

LRESULT callWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w || !w->proc) return 0;
    // No lock is taken around the call, since the procedure may send further messages or destroy
    // the window.
    WNDPROC proc = w->proc;
    return proc(window, message, wParam, lParam);
}

// Follows parents only, not owners, so a dialog owned by another window is its own top level. Null
// for an unknown handle.
HWND topLevelOf(HWND window) {
    std::shared_ptr<Window> w = windowOf(window);
    while (w && (w->style & WS_CHILD) && w->parent) {
        std::shared_ptr<Window> p = windowOf(w->parent);
        if (!p) break;
        w = p;
    }
    return w ? w->handle : nullptr;
}

// Adds up the positions of the window and its child ancestors and stops at the top level, whose
// own position is on the screen and must not be counted. A button at 10,5 in a panel at 20,30
// gives 30,35.
POINT clientOriginOnSurface(HWND window) {
    POINT p{0, 0};
    std::shared_ptr<Window> w = windowOf(window);
    while (w && (w->style & WS_CHILD)) {
        p.x += w->rect.left;
        p.y += w->rect.top;
        w = windowOf(w->parent);
    }
    return p;
}

// Starts with the whole client and cuts it by each ancestor in turn. A child 100 wide at left 250
// in a window 300 wide goes from 250..350 to 250..300. Siblings on top and hidden ancestors are
// not taken into account.
RECT visibleClientOnSurface(HWND window) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) return RECT{};
    POINT o = clientOriginOnSurface(window);
    RECT r{o.x, o.y, o.x + width(w->rect), o.y + height(w->rect)};
    while (w && (w->style & WS_CHILD)) {
        std::shared_ptr<Window> p = windowOf(w->parent);
        if (!p) break;
        POINT po = clientOriginOnSurface(p->handle);
        RECT pr{po.x, po.y, po.x + width(p->rect), po.y + height(p->rect)};
        IntersectRect(&r, &r, &pr);
        w = p;
    }
    return r;
}

// The client fills the whole window rectangle here, with no caption or border to add. A child at
// 30,35 on the surface of a window at 100,50 is at 130,85.
POINT clientOriginOnScreen(HWND window) {
    POINT p = clientOriginOnSurface(window);
    if (std::shared_ptr<Window> top = windowOf(topLevelOf(window))) {
        p.x += top->rect.left;
        p.y += top->rect.top;
    }
    return p;
}

std::string windowText(HWND window) {
    int n = int(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
    if (n <= 0) return {};
    std::string s(size_t(n) + 1, '\0');
    // The buffer has one byte more than the length, for the closing zero. With a length of 5 the
    // answer is held to 0..5 before the resize, so a procedure that reports more cannot lengthen
    // the string.
    int got = int(SendMessageA(window, WM_GETTEXT, WPARAM(n + 1), LPARAM(reinterpret_cast<intptr_t>(s.data()))));
    s.resize(size_t(std::max(0, std::min(got, n))));
    return s;
}

HFONT windowFont(HWND window) {
    std::shared_ptr<Window> w = windowOf(window);
    return w ? w->font : nullptr;
}

}  // namespace vkwin

using namespace vkwin;

extern "C" ATOM RegisterClassA(const WNDCLASSA* wc) {
    // The extra sizes become size_t allocation sizes later, where a negative one would turn huge,
    // so both ends are checked.
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || wc->cbWndExtra < 0 || wc->cbClsExtra < 0 ||
        wc->cbWndExtra > 40000 || wc->cbClsExtra > 40000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ensureSystemClasses();
    std::lock_guard<std::recursive_mutex> hold(windowLock());
    // Only a namesake from the same instance is refused; other instances and system classes may
    // share the name.
    for (const auto& c : classes())
        if (!c->system && c->instance == wc->hInstance && strcasecmp(c->name.c_str(), wc->lpszClassName) == 0) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    auto c = std::make_shared<WindowClass>();
    c->name = wc->lpszClassName;
    c->instance = wc->hInstance;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->windowExtra = wc->cbWndExtra;
    c->classExtra.assign(size_t(wc->cbClsExtra), 0);
    c->icon = wc->hIcon;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    c->atom = nextAtom++;
    // Read before the move below, which leaves c empty.
    ATOM atom = c->atom;
    classes().push_back(std::move(c));
    return atom;
}

extern "C" BOOL UnregisterClassA(LPCSTR name, HINSTANCE instance) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> hold(windowLock());
    auto& list = classes();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->system || (*it)->instance != instance || strcasecmp((*it)->name.c_str(), name) != 0) continue;
        bool used = false;
        // Compares the class record itself, so windows of a namesake from another instance do not
        // block the removal.
        windows().forEach([&](const std::shared_ptr<Window>& w) { used = used || w->cls == *it; });
        if (used) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return FALSE;
        }  // windows of the class still live
        list.erase(it);
        return TRUE;
    }
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
}

extern "C" BOOL GetClassInfoA(HINSTANCE instance, LPCSTR name, WNDCLASSA* out) {
    // The same search as creation uses, so system classes are found too. The menu and class names
    // in the result stay null.
    std::shared_ptr<WindowClass> c = name ? findClass(name, instance) : nullptr;
    if (!c || !out) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *out = WNDCLASSA{
        c->style, c->proc, int(c->classExtra.size()), c->windowExtra, c->instance, c->icon, c->cursor, c->background,
        nullptr,  nullptr};
    return TRUE;
}

extern "C" int GetClassNameA(HWND window, LPSTR buffer, int size) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w || !buffer || size <= 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Leaves room for the closing zero: a size of 5 with the name "Button" copies and returns 4
    // characters.
    size_t n = std::min(w->cls->name.size(), size_t(size - 1));
    std::memcpy(buffer, w->cls->name.data(), n);
    buffer[n] = 0;
    return int(n);
}

// Returns null without touching the table when the class or parent is bad. Once the window is
// linked, a refused creation message sends it through DestroyWindow, so a failed window still gets
// its destroy messages.
extern "C" HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int cx,
                                int cy, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param) {
    if (!className) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<WindowClass> cls = findClass(className, instance);
    if (!cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (parent && !isDesktop(parent) && !windowOf(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // A child takes its coordinates and pixels from its parent, so it cannot do without a real
    // one.
    if ((style & WS_CHILD) && (!parent || isDesktop(parent))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto w = std::make_shared<Window>();
    w->cls = cls;
    w->proc = cls->proc;
    w->extra.assign(size_t(cls->windowExtra), 0);
    // Visibility is held back until creation has succeeded. If the bit were set now, the
    // ShowWindow at the end would see no change and return without invalidating or activating
    // anything.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->instance = instance;
    w->thread = GetCurrentThreadId();
    if (style & WS_CHILD) {
        w->parent = parent;
        // One argument with two meanings: the control id for a child, the menu for any other
        // window.
        w->id = UINT(reinterpret_cast<uintptr_t>(menuOrId));
    } else {
        w->parent = nullptr;
        // Ownership is raised to the top level: a button passed as parent makes the button's
        // top-level window the owner.
        w->owner = parent && !isDesktop(parent) ? topLevelOf(parent) : nullptr;
        w->menu = menuOrId;
    }
    // A default x also overrides y, and a default width also overrides the height, giving 0,0 and
    // 320 by 240. Negative sizes become 0.
    if (x == CW_USEDEFAULT) x = 0, y = 0;
    if (cx == CW_USEDEFAULT) cx = 320, cy = 240;
    w->rect = RECT{x, y, x + std::max(0, cx), y + std::max(0, cy)};
    resizeSurface(w);
    {
        std::lock_guard<std::recursive_mutex> hold(windowLock());
        uint32_t token = windows().add(w);
        if (!token) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // Must be set before linking, because the lists store this handle.
        w->handle = handleOf<HWND>(token);
        link(w);
    }
    HWND handle = w->handle;
    // Carries the style as requested, WS_VISIBLE included, but the position and size after
    // defaults were filled in. It is on the stack, so handlers may use it only during these two
    // messages.
    CREATESTRUCTA cs{param, instance, menuOrId, parent, cy, cx, y, x, LONG(style), title, className, exStyle};
    // An answer of 0 here, or -1 to WM_CREATE below, refuses the window. IsWindow is asked as well
    // because the handler may have destroyed it already.
    if (!SendMessageA(handle, WM_NCCREATE, 0, LPARAM(reinterpret_cast<intptr_t>(&cs))) || !IsWindow(handle)) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (SendMessageA(handle, WM_CREATE, 0, LPARAM(reinterpret_cast<intptr_t>(&cs))) == -1 || !IsWindow(handle)) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
    return handle;
}

extern "C" HWND CreateWindowA(LPCSTR className, LPCSTR title, DWORD style, int x, int y, int cx, int cy, HWND parent,
                              HMENU menu, HINSTANCE instance, LPVOID param) {
    return CreateWindowExA(0, className, title, style, x, y, cx, cy, parent, menu, instance, param);
}

namespace {

// WM_DESTROY goes from parent to children, while the children still exist; WM_NCDESTROY follows
// once they have been taken down. The caller sets the destroying flag first, which makes a nested
// DestroyWindow on the same window return at once.
void destroyTree(HWND handle) {
    std::shared_ptr<Window> w = windowOf(handle);
    if (!w) return;
    SendMessageA(handle, WM_DESTROY, 0, 0);
    // Copied after WM_DESTROY, so children the handler removed are left out, and the loop is not
    // upset when each child unlinks itself from the real list.
    std::vector<HWND> children = w->children;
    for (HWND child : children) {
        std::shared_ptr<Window> c = windowOf(child);
        if (c && !c->destroying) {
            c->destroying = true;
            destroyTree(child);
        }
    }
    SendMessageA(handle, WM_NCDESTROY, 0, 0);
    // A window's menu bar goes with it.
    if (!(w->style & WS_CHILD) && w->menu && IsMenu(w->menu)) DestroyMenu(w->menu);
    ThreadState& t = thread();
    if (t.focus == handle) t.focus = nullptr;
    if (t.capture == handle) t.capture = nullptr;
    if (t.active == handle) t.active = nullptr;
    // Done while the handle still names this window, before its slot is freed.
    killTimersOf(handle);
    dropMessagesFor(handle);
    std::lock_guard<std::recursive_mutex> hold(windowLock());
    unlink(w);
    // Other records may still hold this handle. Clearing it keeps GetParent and GetWindow from
    // returning an owner that is gone.
    windows().forEach([&](const std::shared_ptr<Window>& o) {
        if (o->owner == handle) o->owner = nullptr;
        if (o->lastActivePopup == handle) o->lastActivePopup = nullptr;
    });
    windows().remove(tokenOf(handle));
}

}  // namespace

extern "C" BOOL DestroyWindow(HWND window) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (w->destroying) return TRUE;  // already on its way: a destroy from inside its own messages
    // Set before any message goes out, so that the check above catches a nested call.
    w->destroying = true;
    // Owned windows go first.
    std::vector<HWND> owned;
    {
        // Gathered under the lock but destroyed after it is released: destroying sends messages
        // and removes entries from the very table being walked.
        std::lock_guard<std::recursive_mutex> hold(windowLock());
        windows().forEach([&](const std::shared_ptr<Window>& o) {
            if (o->owner == window && !o->destroying) owned.push_back(o->handle);
        });
    }
    for (HWND o : owned) DestroyWindow(o);
    // Hidden while the tree is still whole, so WM_SHOWWINDOW and the parent's invalidation come
    // before WM_DESTROY.
    if (w->style & WS_VISIBLE) ShowWindow(window, SW_HIDE);
    // Focus inside the window goes to nobody.
    ThreadState& t = thread();
    // Asked before the tree is taken apart, because IsChild follows the parent links.
    if (t.focus && (t.focus == window || IsChild(window, t.focus))) t.focus = nullptr;
    destroyTree(window);
    return TRUE;
}

extern "C" BOOL IsWindow(HWND window) { return window && (isDesktop(window) || windowOf(window) != nullptr); }

extern "C" LONG GetWindowLongA(HWND window, int index) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Indexes from 0 up are byte offsets into the window's extra bytes, and all four bytes must
    // fit: with 8 extra bytes, 4 works and 5 fails. The copy by memcpy allows offsets that are not
    // aligned.
    if (index >= 0) {
        if (size_t(index) + 4 > w->extra.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        LONG v;
        std::memcpy(&v, w->extra.data() + index, 4);
        return v;
    }
    switch (index) {
        case GWL_WNDPROC:
            return LONG(reinterpret_cast<intptr_t>(w->proc));
        case GWL_HINSTANCE:
            return LONG(reinterpret_cast<intptr_t>(w->instance));
        case GWL_HWNDPARENT:
            // The parent of a child, or the owner of a window that has no parent.
            return LONG(reinterpret_cast<intptr_t>(w->parent ? w->parent : w->owner));
        case GWL_STYLE:
            return LONG(w->style);
        case GWL_EXSTYLE:
            return LONG(w->exStyle);
        case GWL_USERDATA:
            return w->userData;
        case GWL_ID:
            return LONG(w->id);
        default:
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
}

extern "C" LONG SetWindowLongA(HWND window, int index, LONG value) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Besides fetching the return value, this sets the error for a bad offset, so the range check
    // below just returns 0.
    LONG previous = GetWindowLongA(window, index);
    if (index >= 0) {
        if (size_t(index) + 4 > w->extra.size()) return 0;
        std::memcpy(w->extra.data() + index, &value, 4);
        return previous;
    }
    switch (index) {
        case GWL_WNDPROC:
            // A null procedure is refused, since callWindow would then answer 0 to everything.
            if (!value) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            // Used from the next message on; a call already running finishes in the old procedure.
            w->proc = reinterpret_cast<WNDPROC>(static_cast<intptr_t>(value));
            break;
        case GWL_HINSTANCE:
            w->instance = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(value));
            break;
        case GWL_STYLE:
            // Only stored. ShowWindow and EnableWindow are the calls that also send messages and
            // invalidate.
            w->style = DWORD(value);
            break;
        case GWL_EXSTYLE:
            w->exStyle = DWORD(value);
            break;
        case GWL_USERDATA:
            w->userData = value;
            break;
        case GWL_ID:
            w->id = UINT(value);
            break;
        case GWL_HWNDPARENT:
            w->owner = reinterpret_cast<HWND>(static_cast<intptr_t>(value));
            break;
        default:
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
    }
    return previous;
}

extern "C" WORD GetWindowWord(HWND window, int index) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w || index < 0 || size_t(index) + 2 > w->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    // Low byte first: the bytes 0x34, 0x12 read as 0x1234. SetWindowWord stores them the same way.
    return WORD(w->extra[size_t(index)] | w->extra[size_t(index) + 1] << 8);
}

extern "C" WORD SetWindowWord(HWND window, int index, WORD value) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w || index < 0 || size_t(index) + 2 > w->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    WORD previous = GetWindowWord(window, index);
    w->extra[size_t(index)] = BYTE(value);
    w->extra[size_t(index) + 1] = BYTE(value >> 8);
    return previous;
}

extern "C" HWND SetParent(HWND child, HWND parent) {
    std::shared_ptr<Window> w = windowOf(child);
    if (!w || (parent && !isDesktop(parent) && !windowOf(parent)) || parent == child) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> hold(windowLock());
    // A top-level window reports the desktop as its old parent, which leaves null to mean failure.
    HWND previous = w->parent ? w->parent : GetDesktopWindow();
    // unlink needs the old parent and link the new one, so the field changes between the two.
    unlink(w);
    w->parent = parent && !isDesktop(parent) ? parent : nullptr;
    // Without a parent the window becomes top-level, and resizeSurface below then sees to pixels
    // of its own, which it would skip for a child.
    if (!w->parent) w->style &= ~WS_CHILD;
    link(w);
    resizeSurface(w);
    return previous;
}

extern "C" HWND GetParent(HWND window) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // A null result without an error set means a top-level window that has no owner.
    return (w->style & WS_CHILD) ? w->parent : w->owner;
}

extern "C" HWND GetWindow(HWND window, UINT relation) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w && !isDesktop(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The desktop has no record, so w may still be null here. Owner and first child are answered
    // before the sibling search, which needs one.
    if (relation == GW_OWNER) return w ? w->owner : nullptr;
    if (relation == GW_CHILD) {
        if (isDesktop(window)) return GetTopWindow(nullptr);
        return w->children.empty() ? nullptr : w->children.front();
    }
    if (!w) return nullptr;
    std::vector<HWND> siblings;
    if (w->parent) {
        if (std::shared_ptr<Window> p = windowOf(w->parent)) siblings = p->children;
    } else {
        siblings = topLevelWindows();
    }
    // Next means lower in the z-order: among A, B, C the next of B is C and the previous is A. The
    // ends give null with no error set.
    auto at = std::find(siblings.begin(), siblings.end(), window);
    if (siblings.empty() || at == siblings.end()) return nullptr;
    switch (relation) {
        case GW_HWNDFIRST:
            return siblings.front();
        case GW_HWNDLAST:
            return siblings.back();
        case GW_HWNDNEXT:
            return at + 1 == siblings.end() ? nullptr : *(at + 1);
        case GW_HWNDPREV:
            return at == siblings.begin() ? nullptr : *(at - 1);
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

extern "C" HWND GetTopWindow(HWND window) {
    if (!window || isDesktop(window)) {
        std::vector<HWND> order = topLevelWindows();
        return order.empty() ? nullptr : order.front();
    }
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return w->children.empty() ? nullptr : w->children.front();
}

extern "C" HWND GetDesktopWindow() { return DESKTOP; }

extern "C" BOOL BringWindowToTop(HWND window) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> hold(windowLock());
    unlink(w);
    // link would put a child at the bottom, so it is inserted at the front by hand. For a
    // top-level window link already finds the top place, below any topmost windows.
    if (w->parent)
        windowOf(w->parent)->children.insert(windowOf(w->parent)->children.begin(), window);
    else
        link(w);
    return TRUE;
}

// True at any depth below the parent. A window is not its own child, and owned windows do not
// count.
extern "C" BOOL IsChild(HWND parent, HWND window) {
    std::shared_ptr<Window> w = windowOf(window);
    while (w && (w->style & WS_CHILD) && w->parent) {
        if (w->parent == parent) return TRUE;
        w = windowOf(w->parent);
    }
    return FALSE;
}

extern "C" BOOL ShowWindow(HWND window, int command) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    BOOL wasVisible = (w->style & WS_VISIBLE) != 0;
    // SW_SHOWMINIMIZED counts as showing and SW_MINIMIZE as hiding, though both set the minimized
    // bit.
    bool show = command != SW_HIDE && command != SW_MINIMIZE;
    if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED)
        w->style |= WS_MINIMIZE;
    else if (command == SW_RESTORE || command == SW_SHOWNORMAL || command == SW_MAXIMIZE)
        w->style &= ~WS_MINIMIZE;
    // The minimized bit has been updated by now; without a change of visibility there is no
    // message and no repaint.
    if (show == bool(wasVisible)) return wasVisible;
    SendMessageA(window, WM_SHOWWINDOW, show, 0);
    // The handler may have destroyed the window.
    if (!IsWindow(window)) return wasVisible;
    if (show) {
        w->style |= WS_VISIBLE;
        InvalidateRect(window, nullptr, TRUE);
        if (!(w->style & WS_CHILD) && command != SW_SHOWNOACTIVATE && command != SW_SHOWNA) SetActiveWindow(window);
    } else {
        w->style &= ~WS_VISIBLE;
        // The child's picture is still on the shared surface, so the parent must redraw the area.
        // The visible bit is cleared first, which makes the invalidation skip this child.
        if (w->parent) InvalidateRect(w->parent, &w->rect, TRUE);
        ThreadState& t = thread();
        if (t.active == window) t.active = nullptr;
    }
    return wasVisible;
}

// Every window up to the top level must have the bit, so a control in a hidden dialog is not
// visible even when its own bit is set.
extern "C" BOOL IsWindowVisible(HWND window) {
    std::shared_ptr<Window> w = windowOf(window);
    while (w) {
        if (!(w->style & WS_VISIBLE)) return FALSE;
        if (!(w->style & WS_CHILD)) return TRUE;
        w = windowOf(w->parent);
    }
    return FALSE;
}

extern "C" BOOL IsIconic(HWND window) {
    std::shared_ptr<Window> w = windowOf(window);
    return w && (w->style & WS_MINIMIZE);
}

extern "C" BOOL EnableWindow(HWND window, BOOL enable) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    BOOL wasDisabled = (w->style & WS_DISABLED) != 0;
    // Already in the wanted state: no message and no repaint. Enabling an enabled window returns 0
    // here.
    if (bool(enable) == !wasDisabled) return wasDisabled;
    if (enable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    if (!enable) {
        ThreadState& t = thread();
        // A disabled window must not go on receiving keys, so it gives up the focus.
        if (t.focus == window) SetFocus(nullptr);
    }
    SendMessageA(window, WM_ENABLE, enable, 0);
    InvalidateRect(window, nullptr, TRUE);
    return wasDisabled;
}

extern "C" BOOL IsWindowEnabled(HWND window) {
    std::shared_ptr<Window> w = windowOf(window);
    return w && !(w->style & WS_DISABLED);
}

extern "C" int GetDlgCtrlID(HWND window) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w || !(w->style & WS_CHILD)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return int(w->id);
}

extern "C" DWORD GetWindowThreadProcessId(HWND window, DWORD* process) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (process) *process = DWORD(getpid());
    return w->thread;
}

extern "C" BOOL SetWindowTextA(HWND window, LPCSTR text) {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Null text is sent as an empty string. The window's procedure decides how the text is kept.
    return BOOL(SendMessageA(window, WM_SETTEXT, 0, LPARAM(reinterpret_cast<intptr_t>(text ? text : ""))));
}

extern "C" BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    std::string narrow = text ? wideToAnsi(text) : std::string();
    return SetWindowTextA(window, narrow.c_str());
}

extern "C" int GetWindowTextA(HWND window, LPSTR buffer, int size) {
    if (!IsWindow(window) || !buffer || size <= 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return int(SendMessageA(window, WM_GETTEXT, WPARAM(size), LPARAM(reinterpret_cast<intptr_t>(buffer))));
}

extern "C" int GetWindowTextW(HWND window, LPWSTR buffer, int size) {
    if (!IsWindow(window) || !buffer || size <= 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::u16string wide = ansiToWide(windowText(window));
    // Counted in UTF-16 units with one kept for the closing zero: a size of 4 with "Hello" copies
    // and returns 3.
    size_t n = std::min(wide.size(), size_t(size - 1));
    std::memcpy(buffer, wide.data(), n * sizeof(char16_t));
    buffer[n] = 0;
    return int(n);
}

extern "C" int GetWindowTextLengthA(HWND window) {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return int(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
}

extern "C" BOOL GetWindowRect(HWND window, RECT* rect) {
    if (!rect) return FALSE;
    if (isDesktop(window)) {
        *rect = RECT{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
        return TRUE;
    }
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A child's stored rectangle is relative to its parent, so its screen place is worked out
    // through the ancestors.
    POINT o = clientOriginOnScreen(window);
    *rect = RECT{o.x, o.y, o.x + width(w->rect), o.y + height(w->rect)};
    return TRUE;
}

extern "C" BOOL GetClientRect(HWND window, RECT* rect) {
    if (!rect) return FALSE;
    if (isDesktop(window)) {
        *rect = RECT{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
        return TRUE;
    }
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = RECT{0, 0, width(w->rect), height(w->rect)};
    return TRUE;
}

extern "C" BOOL SetWindowPos(HWND window, HWND after, int x, int y, int cx, int cy, UINT flags) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Kept to tell later whether size or place changed, and which part of the parent was
    // uncovered.
    RECT old = w->rect;
    // Shifts both corners, so the size survives a plain move: 10,10 to 50,30 moved to x 20 becomes
    // 20,10 to 60,30.
    if (!(flags & SWP_NOMOVE)) OffsetRect(&w->rect, x - w->rect.left, y - w->rect.top);
    if (!(flags & SWP_NOSIZE)) {
        w->rect.right = w->rect.left + std::max(0, cx);
        w->rect.bottom = w->rect.top + std::max(0, cy);
    }
    if (!(flags & SWP_NOZORDER)) {
        std::lock_guard<std::recursive_mutex> hold(windowLock());
        // The topmost bit must be right before link runs, because linkTop places the window by it.
        if (after == HWND_TOPMOST)
            w->exStyle |= WS_EX_TOPMOST;
        else if (after == HWND_NOTOPMOST)
            w->exStyle &= ~WS_EX_TOPMOST;
        unlink(w);
        if (after == HWND_BOTTOM) {
            if (w->parent)
                windowOf(w->parent)->children.push_back(window);
            else
                topLevel().push_back(window);
        } else if (after && after != HWND_TOPMOST && after != HWND_NOTOPMOST && after != HWND_TOP) {
            std::vector<HWND>* list = &topLevel();
            if (w->parent) list = &windowOf(w->parent)->children;
            // Goes directly below the named window: D after A in A, B, C gives A, D, B, C. A
            // window that is not among the siblings sends it to the bottom.
            auto at = std::find(list->begin(), list->end(), after);
            list->insert(at == list->end() ? list->end() : at + 1, window);
        } else {
            link(w);
        }
    }
    // Done before WM_SIZE, so a handler that draws at once finds a surface of the new size.
    resizeSurface(w);
    if (flags & SWP_SHOWWINDOW) ShowWindow(window, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
    if (!EqualRect(&old, &w->rect)) {
        // A move alone sends no WM_SIZE.
        if (width(old) != width(w->rect) || height(old) != height(w->rect))
            SendMessageA(window, WM_SIZE, 0, MAKELPARAM(width(w->rect), height(w->rect)));
        if (!(flags & SWP_NOREDRAW)) {
            InvalidateRect(window, nullptr, TRUE);
            // The window's own invalidation covers its new place; the parent has to redraw the old
            // one.
            if (w->parent) InvalidateRect(w->parent, &old, TRUE);
        }
    }
    return TRUE;
}

extern "C" BOOL MoveWindow(HWND window, int x, int y, int cx, int cy, BOOL repaint) {
    // With SWP_NOZORDER the null window is ignored and the order stays as it is.
    return SetWindowPos(window, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

extern "C" BOOL ClientToScreen(HWND window, POINT* point) {
    if (!point || (!isDesktop(window) && !windowOf(window))) return FALSE;
    // Desktop coordinates are screen coordinates already, so the point stays as it is.
    if (isDesktop(window)) return TRUE;
    POINT o = clientOriginOnScreen(window);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

extern "C" BOOL ScreenToClient(HWND window, POINT* point) {
    if (!point || (!isDesktop(window) && !windowOf(window))) return FALSE;
    if (isDesktop(window)) return TRUE;
    POINT o = clientOriginOnScreen(window);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

// Converts by way of the screen, with null and the desktop at 0,0. From a window at 100,50 to one
// at 130,85 each point moves by -30,-35. The shift is also returned packed, even when there are no
// points.
extern "C" int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    POINT a = from && !isDesktop(from) ? clientOriginOnScreen(from) : POINT{0, 0};
    POINT b = to && !isDesktop(to) ? clientOriginOnScreen(to) : POINT{0, 0};
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) points[i].x += dx, points[i].y += dy;
    return int(MAKELPARAM(dx, dy));
}

// Takes a client point and looks one level down. The topmost child hit wins, hidden ones included;
// a miss gives the parent itself, and a point outside the client gives null.
extern "C" HWND ChildWindowFromPoint(HWND parent, POINT p) {
    std::shared_ptr<Window> w = windowOf(parent);
    if (!w) return nullptr;
    RECT client{0, 0, width(w->rect), height(w->rect)};
    if (!PtInRect(&client, p)) return nullptr;
    for (HWND child : w->children) {
        std::shared_ptr<Window> c = windowOf(child);
        if (c && PtInRect(&c->rect, p)) return child;
    }
    return parent;
}

// Finds the topmost visible top-level window under a screen point, then goes down through visible
// children until no deeper one is hit.
extern "C" HWND WindowFromPoint(POINT p) {
    for (HWND top : topLevelWindows()) {
        std::shared_ptr<Window> w = windowOf(top);
        if (!w || !(w->style & WS_VISIBLE) || !PtInRect(&w->rect, p)) continue;
        HWND at = top;
        for (;;) {
            // Converted afresh from the screen point, since each level has its own origin.
            POINT local = p;
            ScreenToClient(at, &local);
            HWND deeper = nullptr;
            for (HWND child : windowOf(at)->children) {
                std::shared_ptr<Window> c = windowOf(child);
                if (c && (c->style & WS_VISIBLE) && PtInRect(&c->rect, local)) {
                    deeper = child;
                    break;
                }
            }
            if (!deeper) return at;
            at = deeper;
        }
    }
    return nullptr;
}

extern "C" BOOL SetPropA(HWND window, LPCSTR name, HANDLE value) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w || !name) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Replacing an existing entry keeps each name, compared without case, in the list only once,
    // so the lookup and the removal can stop at the first match.
    for (auto& p : w->props)
        if (strcasecmp(p.first.c_str(), name) == 0) {
            p.second = value;
            return TRUE;
        }
    w->props.emplace_back(name, value);
    return TRUE;
}

extern "C" HANDLE GetPropA(HWND window, LPCSTR name) {
    std::shared_ptr<Window> w = windowOf(window);
    // Null stands for a missing property as well as for a stored null.
    if (!w || !name) return nullptr;
    for (auto& p : w->props)
        if (strcasecmp(p.first.c_str(), name) == 0) return p.second;
    return nullptr;
}

extern "C" HANDLE RemovePropA(HWND window, LPCSTR name) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w || !name) return nullptr;
    for (auto it = w->props.begin(); it != w->props.end(); ++it)
        if (strcasecmp(it->first.c_str(), name) == 0) {
            // Saved before the erase; the handle goes back to the caller and is not closed here.
            HANDLE v = it->second;
            w->props.erase(it);
            return v;
        }
    return nullptr;
}
