// Invalid areas, WM_PAINT, and the window contexts over the pixels of a top-level window.
#include <algorithm>
#include "window_internal.h"
#include "platform/result_codes.h"

namespace vkwin {
namespace {

// Keeps one invalid rectangle per window and turns it into WM_PAINT messages and clipped drawing
// contexts. Invalidation grows the box on a window and on the visible children under it; the
// painting walk then sends WM_PAINT to a window whose box is set, parent before children. A
// procedure answers with BeginPaint, which takes the box away and hands out a context clipped to
// it, and EndPaint releases that context. Window contexts draw on the surface of the top-level
// window, so a child's context is just an origin and a visible rectangle on shared pixels.
RECT clientOf(const Window& w) { return RECT{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top}; }

void invalidate(HWND window, const RECT* area, bool erase) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) return;
    RECT client = clientOf(*w);
    RECT r = client;
    // An area that misses the client leaves the window and its children as they were.
    if (area && !IntersectRect(&r, area, &client)) return;
    if (w->invalid)
        UnionRect(&w->invalidArea, &w->invalidArea, &r);
    else
        w->invalidArea = r;
    // An empty box, as from a window of zero size, must not count as invalid, or a paint would be
    // asked for with nothing to draw.
    w->invalid = !IsRectEmpty(&w->invalidArea);
    w->erase = w->erase || erase;
    // Children lying in the area paint over their parent, so they are invalid there too.
    for (HWND child : w->children) {
        std::shared_ptr<Window> c = windowOf(child);
        if (!c || !(c->style & WS_VISIBLE)) continue;
        RECT overlap;
        if (!IntersectRect(&overlap, &r, &c->rect)) continue;
        // From parent to child coordinates: an overlap from 30 to 50 on a child whose left is 20
        // becomes 10 to 30.
        OffsetRect(&overlap, -c->rect.left, -c->rect.top);
        invalidate(child, &overlap, erase);
    }
}

}  // namespace

void paintWindowTree(HWND window) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) return;
    if (w->invalid) SendMessageA(window, WM_PAINT, 0, 0);
    // Looked up again because the paint handler may have destroyed the window.
    if ((w = windowOf(window)) && w->invalid) ValidateRect(window, nullptr);  // the procedure did not paint
    if (!w) return;
    // A copy, since paint handlers may change the child list during the walk.
    std::vector<HWND> children = w->children;
    // Bottom of the z-order first, so the top child ends up visible.
    for (auto it = children.rbegin(); it != children.rend(); ++it) paintWindowTree(*it);
}

}  // namespace vkwin

using namespace vkwin;

extern "C" BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    if (!window) return TRUE;  // the whole screen: nothing of ours to repaint
    if (!windowOf(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    invalidate(window, rect, erase);
    return TRUE;
}

extern "C" BOOL InvalidateRgn(HWND window, HRGN region, BOOL erase) {
    RECT box{};
    // A region counts as its bounding box, so an L-shaped one also invalidates the empty corner.
    if (region && GetRgnBox(region, &box) == ERROR) return FALSE;
    return InvalidateRect(window, region ? &box : nullptr, erase);
}

extern "C" BOOL ValidateRect(HWND window, const RECT* rect) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) return FALSE;
    if (!rect) {
        w->invalid = false;
        w->invalidArea = RECT{};
        w->erase = false;
        return TRUE;
    }
    // Rectangles are kept as one box: a part validated inside it leaves the box.
    RECT inside;
    // With a box of 0,0 to 100,100, validating 0,0 to 50,100 changes nothing, while 0,0 to 200,200
    // clears it.
    if (IntersectRect(&inside, rect, &w->invalidArea) && EqualRect(&inside, &w->invalidArea)) {
        w->invalid = false;
        w->invalidArea = RECT{};
    }
    return TRUE;
}

extern "C" BOOL GetUpdateRect(HWND window, RECT* rect, BOOL) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) return FALSE;
    if (rect) *rect = w->invalid ? w->invalidArea : RECT{};
    return w->invalid;
}

RECT windowInvalidArea(HWND window) {
    std::shared_ptr<Window> w = windowOf(window);
    return w && w->invalid ? w->invalidArea : RECT{};
}

extern "C" BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags) {
    if (!window) return TRUE;
    if (!windowOf(window)) return FALSE;
    if (flags & RDW_INVALIDATE) {
        if (region)
            InvalidateRgn(window, region, (flags & RDW_ERASE) != 0);
        else
            InvalidateRect(window, rect, (flags & RDW_ERASE) != 0);
    }
    if (flags & RDW_UPDATENOW) paintWindowTree(window);
    return TRUE;
}

extern "C" BOOL UpdateWindow(HWND window) {
    if (!windowOf(window)) return FALSE;
    paintWindowTree(window);
    return TRUE;
}

extern "C" HDC GetDC(HWND window) {
    if (!window || isDesktop(window)) return vkgdi::screenContext();
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::shared_ptr<Window> top = windowOf(topLevelOf(window));
    if (!top || !top->surface) return nullptr;
    POINT origin = clientOriginOnSurface(window);
    RECT visible = visibleClientOnSurface(window);
    // From surface to client coordinates: a fully visible child at 40,30 gets a visible rectangle
    // that starts at 0,0.
    OffsetRect(&visible, -origin.x, -origin.y);
    return vkgdi::makeWindowContext(top->surface, origin, visible, window);
}

extern "C" HDC GetWindowDC(HWND window) { return GetDC(window); }

extern "C" HDC GetDCEx(HWND window, HRGN clip, DWORD) {
    HDC dc = GetDC(window);
    if (dc && clip) SelectClipRgn(dc, clip);
    return dc;
}

extern "C" int ReleaseDC(HWND, HDC dc) { return vkgdi::releaseWindowContext(dc) ? 1 : 0; }

extern "C" HWND WindowFromDC(HDC dc) {
    std::shared_ptr<vkgdi::DeviceContext> c = vkgdi::contextOf(dc);
    return c ? c->window : nullptr;
}

extern "C" HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w || !paint) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    *paint = PAINTSTRUCT{};
    RECT area = w->invalid ? w->invalidArea : RECT{};
    bool erase = w->erase;
    // Cleared before the erase message goes out, so whatever a handler invalidates while painting
    // is kept for the next paint.
    w->invalid = false;
    w->erase = false;
    w->invalidArea = RECT{};
    HDC dc = GetDC(window);
    if (!dc) return nullptr;
    // Drawing is clipped to what was invalid.
    HRGN clip = CreateRectRgnIndirect(&area);
    SelectClipRgn(dc, clip);
    DeleteObject(clip);
    // Sent after clipping, so the erase stays inside the invalid area. An answer of 0 sets fErase,
    // which tells the painter that the background is still to be drawn.
    if (erase) paint->fErase = SendMessageA(window, WM_ERASEBKGND, WPARAM(reinterpret_cast<uintptr_t>(dc)), 0) == 0;
    paint->hdc = dc;
    paint->rcPaint = area;
    return dc;
}

extern "C" BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
    if (!paint) return FALSE;
    return vkgdi::releaseWindowContext(paint->hdc);
}
