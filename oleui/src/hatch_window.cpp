// The hatch window: placement around the object, the shaded border with its handles, the hit
// zones and their cursors, and dragging with an inverted frame on the screen, clipped to a limit.
#include "oleui/hatch_window.h"

#include <new>

#include "oleui/ole_std.h"
#include "platform/module_resources.h"
#include "platform/registry.h"
#include "resource_library.h"

namespace {

// Codes 0 to 9 index the cursor table, and 1 to 8 follow the order of the squares in hitTest, so
// all three must change together. Outside is negative and has to be replaced before indexing.
enum HitCode : int {
    kOutside = -1,
    kInside = 0,
    kTopLeft = 1,
    kTopMiddle,
    kTopRight,
    kRightMiddle,
    kBottomRight,
    kBottomMiddle,
    kBottomLeft,
    kLeftMiddle,
    kBorder = 9,
};

// State of one hatch window, created in WM_CREATE and freed in WM_DESTROY. Its address is kept in
// the window's extra bytes.
struct HatchRecord {
    HCURSOR cursors[10];
    RECT hatch;     // client coordinates of the hatch window
    RECT tracking;  // the rectangle being dragged, same coordinates
    RECT drawn;     // the feedback on the screen, empty when none
    RECT limit;     // parent's client coordinates, empty when none
    // Mouse position at the last accepted update, from which border drags measure their movement.
    POINT last;
    // While this is set, the window has the mouse capture and the screen context and clip region
    // below are held; endTracking gives them all back.
    BOOL isTracking;
    HDC screen;
    HRGN clip;  // the limit on the screen
    HBRUSH pattern;
    BOOL showHandles;
    int border;
    // The zone where the button went down. It stays fixed for the whole drag and decides which
    // edges follow the mouse.
    int hit;
    // Called during the drag with the rectangle in the parent's coordinates, which it may change.
    LPFNHATCHCALLBACK drag;
    LPVOID dragData;
    LPFNHATCHCALLBACK end;
    LPVOID endData;
};

// Null for an invalid window and for one whose slot is still or again zero, so the exported
// functions can be called before creation is done or after destruction.
HatchRecord* recordOf(HWND hatch) {
    if (!IsWindow(hatch)) return nullptr;
    // The slot is a 32-bit LONG, which has to hold the whole pointer.
    return reinterpret_cast<HatchRecord*>(uintptr_t(GetWindowLongA(hatch, 0)));
}

// The handles and border for each hit code; the rest are the language library's cursors.
const UINT kCursorIds[10] = {0, 32333, 32332, 32331, 32334, 32333, 32332, 32331, 32334, 32330};

// Lack of memory or a missing pattern brush makes creation fail; a cursor that does not load is
// not checked.
HatchRecord* makeRecord(HINSTANCE library) {
    void* memory = OleStdMallocBlock(sizeof(HatchRecord));
    if (!memory) return nullptr;
    HatchRecord* r = new (memory) HatchRecord{};
    // The user's width from the windows section of the profile, or 4 when it is not set.
    r->border = int(GetProfileIntA("windows", "oleinplaceborderwidth", 4));
    r->showHandles = TRUE;
    HINSTANCE module = resourceModuleFor(library);
    r->cursors[0] = LoadCursorA(nullptr, IDC_ARROW);
    for (int i = 1; i < 10; ++i) r->cursors[i] = LoadCursorA(module, MAKEINTRESOURCEA(WORD(kCursorIds[i])));
    // A checkerboard for the dragged frame.
    const WORD rows[8] = {0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA};
    if (HBITMAP bits = CreateBitmap(8, 8, 1, 1, rows)) {
        r->pattern = CreatePatternBrush(bits);
        // The brush keeps its own copy of the pattern, so the bitmap is no longer needed.
        DeleteObject(bits);
    }
    if (!r->pattern) {
        OleStdFreeBlock(r);
        return nullptr;
    }
    return r;
}

// Handles are tested before the border because they lie on top of it. For a hatch of 105 by 55 at
// the origin and a border of 4, s is 5 and the middle squares start at x 50 and y 25. Point (52,3)
// gives kTopMiddle, (20,3) gives kBorder and (20,20) gives kInside.
int hitTest(const HatchRecord& r, POINT p) {
    const RECT& h = r.hatch;
    if (!PtInRect(&h, p)) return kOutside;
    // One more than the border, the same handle size that paint draws and the same margin
    // SetHatchWindowPos adds around the object.
    int s = r.border + 1;
    int mx = h.left + (h.right - h.left - s) / 2, my = h.top + (h.bottom - h.top - s) / 2;
    const POINT squares[8] = {{h.left, h.top},
                              {mx, h.top},
                              {h.right - s, h.top},
                              {h.right - s, my},
                              {h.right - s, h.bottom - s},
                              {mx, h.bottom - s},
                              {h.left, h.bottom - s},
                              {h.left, my}};
    for (int i = 0; i < 8; ++i) {
        RECT square{squares[i].x, squares[i].y, squares[i].x + s, squares[i].y + s};
        if (PtInRect(&square, p)) return kTopLeft + i;
    }
    RECT inner = h;
    InflateRect(&inner, -s, -s);
    return PtInRect(&inner, p) ? kInside : kBorder;
}

RECT mapped(HWND from, HWND to, RECT r) {
    // A rectangle is converted as two points. A null window on either side stands for the screen.
    MapWindowPoints(from, to, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The band between the rectangle and the rectangle less the border, on the screen.
HRGN frameRegion(HWND hatch, const RECT& client, int border) {
    // Screen coordinates are used because the feedback is drawn on the screen context. The caller
    // owns the returned region and must check it for null.
    RECT outer = mapped(hatch, nullptr, client), inner = outer;
    InflateRect(&inner, -border, -border);
    HRGN frame = CreateRectRgnIndirect(&outer);
    HRGN hole = CreateRectRgnIndirect(&inner);
    if (frame && hole) CombineRgn(frame, frame, hole, RGN_DIFF);
    if (hole) DeleteObject(hole);
    return frame;
}

// Erases the frame drawn last and, unless final, draws the tracking rectangle's.
void drawFeedback(HWND hatch, HatchRecord& r, bool final) {
    // CombineRgn needs an existing destination region, so an empty one is made first. It then
    // gathers all pixels to be inverted.
    HRGN total = CreateRectRgn(0, 0, 0, 0);
    if (!total) return;
    if (!IsRectEmpty(&r.drawn)) {
        if (HRGN old = frameRegion(hatch, r.drawn, r.border)) {
            CombineRgn(total, old, nullptr, RGN_COPY);
            DeleteObject(old);
        }
        // The drawn rectangle records what is visible on the screen; leaving it set would make the
        // next call invert a frame that is already gone.
        SetRectEmpty(&r.drawn);
    }
    if (!final) {
        if (HRGN now = frameRegion(hatch, r.tracking, r.border)) {
            // Inverting a pixel twice restores it, so old and new frames can be handled in one
            // pass. If a side's band moves from 10-14 to 12-16, the difference is 10-12, which is
            // erased, and 14-16, which is drawn, while 12-14 stays untouched and does not flicker.
            CombineRgn(total, total, now, RGN_XOR);
            DeleteObject(now);
        }
        r.drawn = r.tracking;
    }
    if (r.clip) CombineRgn(total, total, r.clip, RGN_AND);
    RECT box;
    if (GetRgnBox(total, &box) != NULLREGION && r.screen) {
        // The fill below covers the whole bounding box, and this clip confines it to the pixels
        // that change.
        SelectClipRgn(r.screen, total);
        HGDIOBJ old = SelectObject(r.screen, r.pattern);
        PatBlt(r.screen, box.left, box.top, box.right - box.left, box.bottom - box.top, PATINVERT);
        SelectObject(r.screen, old);
        // Puts the drag limit back as the context's clip.
        SelectClipRgn(r.screen, r.clip);
    }
    DeleteObject(total);
}

// Works on a copy of the hatch rectangle, so the window's own placement does not change during a
// drag.
void startTracking(HWND hatch, HatchRecord& r, POINT p) {
    r.tracking = r.hatch;
    SetRectEmpty(&r.drawn);
    HWND parent = GetParent(hatch);
    RECT limit = r.limit;
    // With no limit set, the parent's whole client area is the limit.
    if (IsRectEmpty(&limit)) GetClientRect(parent, &limit);
    limit = mapped(parent, nullptr, limit);
    r.clip = CreateRectRgnIndirect(&limit);
    r.isTracking = TRUE;
    // Capture keeps move and button-up messages coming when the mouse leaves the window.
    SetCapture(hatch);
    r.screen = GetDC(nullptr);
    if (r.screen) SelectClipRgn(r.screen, r.clip);
    r.last = p;
}

void endTracking(HatchRecord& r) {
    // Lets WM_DESTROY call this whether or not a drag is running. The tracking rectangle is kept,
    // as the button-up code reads it afterwards.
    if (!r.isTracking) return;
    if (r.screen) ReleaseDC(nullptr, r.screen);
    if (r.clip) DeleteObject(r.clip);
    r.screen = nullptr;
    r.clip = nullptr;
    ReleaseCapture();
    r.isTracking = FALSE;
}

// Callbacks work in the parent's client coordinates. Whatever they change in the rectangle is
// converted back into the caller's copy.
void callBack(HWND hatch, LPFNHATCHCALLBACK callback, LPVOID data, RECT& clientRect) {
    HWND parent = GetParent(hatch);
    RECT inParent = mapped(hatch, parent, clientRect);
    callback(hatch, data, &inParent);
    clientRect = mapped(parent, hatch, inParent);
}

// Moves the edges belonging to the pressed zone, lets the drag callback adjust the result, then
// redraws. The final call erases the frame instead of drawing it.
void updateTracking(HWND hatch, HatchRecord& r, POINT p, bool final) {
    RECT before = r.tracking;
    RECT& t = r.tracking;
    switch (r.hit) {
        case kTopLeft:
            t.left = p.x, t.top = p.y;
            break;
        case kTopMiddle:
            t.top = p.y;
            break;
        case kTopRight:
            t.right = p.x, t.top = p.y;
            break;
        case kRightMiddle:
            t.right = p.x;
            break;
        case kBottomRight:
            t.right = p.x, t.bottom = p.y;
            break;
        case kBottomMiddle:
            t.bottom = p.y;
            break;
        case kBottomLeft:
            t.left = p.x, t.bottom = p.y;
            break;
        case kLeftMiddle:
            t.left = p.x;
            break;
        case kBorder:
            // The frame moves by the distance since the last accepted point: from (10,10) to
            // (13,8) it shifts by 3 and -2.
            OffsetRect(&t, p.x - r.last.x, p.y - r.last.y);
            break;
        // A press inside the object ends up here: no edge follows the mouse, but the drag callback
        // still runs.
        default:
            break;
    }
    if (r.drag) callBack(hatch, r.drag, r.dragData, t);
    // If the callback undoes the change, the last point is left alone too, so small border moves
    // add up until one is accepted. The final call must go on, or the frame would stay on the
    // screen.
    if (!final && EqualRect(&before, &t)) return;
    // An edge dragged past the opposite one stops there.
    if (t.left > t.right) {
        // The edge that differs from before is the one being dragged. With the right edge at 50, a
        // left edge moved from 10 to 60 stops at 50; with the left at 10, a right edge moved to 5
        // stops at 10.
        if (t.left != before.left)
            t.left = t.right;
        else
            t.right = t.left;
    }
    if (t.top > t.bottom) {
        if (t.top != before.top)
            t.top = t.bottom;
        else
            t.bottom = t.top;
    }
    drawFeedback(hatch, r, final);
    r.last = p;
}

// The halves are read as signed because captured positions left of or above the window are
// negative: 0xFFFB means -5, not 65531.
POINT pointOf(LPARAM lParam) { return POINT{SHORT(LOWORD(DWORD(lParam))), SHORT(HIWORD(DWORD(lParam)))}; }

void paint(HWND hatch, HatchRecord& r) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hatch, &ps);
    if (!dc) return;
    RECT frame = r.hatch;
    // Uses the full hatch rectangle, which can reach beyond the window where the clip cut it;
    // those parts are simply not visible.
    OleUIDrawShading(&frame, dc, OLEUI_SHADE_BORDERIN, UINT(r.border));
    if (r.showHandles) {
        InflateRect(&frame, -r.border, -r.border);
        OleUIDrawHandles(&frame, dc, OLEUI_HANDLES_OUTSIDE, UINT(r.border + 1), TRUE);
    }
    EndPaint(hatch, &ps);
}

}  // namespace

// Must have succeeded before CreateHatchWindow can find the class.
extern "C" BOOL RegisterHatchWindowClass(HINSTANCE instance) {
    WNDCLASSA wc{};
    wc.style = CS_BYTEALIGNWINDOW;
    wc.lpfnWndProc = HatchWindowProc;
    // Room for the record's address at offset 0, where recordOf reads it.
    wc.cbWndExtra = 4;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(uintptr_t(COLOR_WINDOW + 1));
    wc.lpszClassName = OLEUI_HATCH_CLASS;
    return RegisterClassA(&wc) != 0;
}

// The window starts hidden and without size; SetHatchWindowPos gives it a place, and showing it is
// up to the caller.
extern "C" HWND CreateHatchWindow(HWND parent, HINSTANCE instance) {
    if (!parent || !instance) return nullptr;
    return CreateWindowExA(0, OLEUI_HATCH_CLASS, OLEUI_HATCH_CLASS, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                           0, 0, parent, nullptr, instance, nullptr);
}

extern "C" UINT GetHatchWidth(HWND hatch) {
    HatchRecord* r = recordOf(hatch);
    return r ? UINT(r->border) : 0;
}

extern "C" void GetHatchRect(HWND hatch, RECT* rect) {
    if (!rect) return;
    // A window without a record yields an empty rectangle rather than stale values.
    SetRectEmpty(rect);
    if (HatchRecord* r = recordOf(hatch)) *rect = r->hatch;
}

extern "C" void SetHatchRect(HWND hatch, const RECT* rect) {
    HatchRecord* r = recordOf(hatch);
    if (r && rect) r->hatch = *rect;
}

// Object and clip are in the parent's client coordinates. With border 4, object (2,20)-(102,70)
// grows to (-3,15)-(107,75). A clip of (0,0)-(200,200) makes the window (0,15)-(107,75), the hatch
// (-3,0)-(107,60) in it, and the offset (0,-15), which turns parent coordinates into window
// coordinates.
extern "C" void SetHatchWindowPos(HWND hatch, const RECT* object, const RECT* clip, POINT* offset) {
    HatchRecord* r = recordOf(hatch);
    if (!r || !object || !clip) return;
    RECT inflated = *object, window;
    InflateRect(&inflated, r->border + 1, r->border + 1);
    IntersectRect(&window, &inflated, clip);
    MoveWindow(hatch, window.left, window.top, window.right - window.left, window.bottom - window.top, TRUE);
    InvalidateRect(hatch, nullptr, TRUE);
    // Keeps the unclipped rectangle, so borders and handles stay at their true places when part of
    // them is cut off.
    r->hatch = inflated;
    OffsetRect(&r->hatch, -window.left, -window.top);
    if (offset) *offset = POINT{-window.left, -window.top};
}

extern "C" void EnableHatchHandles(HWND hatch, BOOL enable) {
    HatchRecord* r = recordOf(hatch);
    if (!r) return;
    BOOL before = r->showHandles;
    // Reduced to TRUE or FALSE so that the comparison below recognises an unchanged setting and
    // skips the repaint.
    r->showHandles = enable ? TRUE : FALSE;
    if (before == r->showHandles) return;
    RECT inner = r->hatch;
    InflateRect(&inner, -r->border, -r->border);
    // Repainting just the border band spares the object inside; if a region cannot be made, the
    // whole window is repainted.
    HRGN frame = CreateRectRgnIndirect(&r->hatch), hole = CreateRectRgnIndirect(&inner);
    if (frame && hole && CombineRgn(frame, frame, hole, RGN_DIFF) != ERROR)
        InvalidateRgn(hatch, frame, TRUE);
    else
        InvalidateRect(hatch, nullptr, TRUE);
    if (frame) DeleteObject(frame);
    if (hole) DeleteObject(hole);
}

// Read when a drag starts, so a change during a drag takes effect with the next one. Null removes
// the limit.
extern "C" void SetHatchLimitRect(HWND hatch, const RECT* limit) {
    HatchRecord* r = recordOf(hatch);
    if (!r) return;
    if (limit)
        r->limit = *limit;
    else
        SetRectEmpty(&r->limit);
}

// A null callback switches the notification off. The user data is handed back as given and is not
// freed here.
extern "C" void SetHatchDragCallback(HWND hatch, LPFNHATCHCALLBACK callback, LPVOID userData) {
    if (HatchRecord* r = recordOf(hatch)) r->drag = callback, r->dragData = userData;
}

// Runs once after the button is released, and not when Escape ends the drag.
extern "C" void SetResizeEndCallback(HWND hatch, LPFNHATCHCALLBACK callback, LPVOID userData) {
    if (HatchRecord* r = recordOf(hatch)) r->end = callback, r->endData = userData;
}

extern "C" LRESULT HatchWindowProc(HWND hatch, UINT message, WPARAM wParam, LPARAM lParam) {
    // Handled before the record is looked up, since none exists yet. Returning -1 makes the
    // window's creation fail.
    if (message == WM_CREATE) {
        HINSTANCE library = nullptr;
        if (useResourceLibrary(&library) != OLEUI_SUCCESS) return -1;
        HatchRecord* made = makeRecord(library);
        if (!made) return -1;
        SetWindowLongA(hatch, 0, LONG(reinterpret_cast<uintptr_t>(made)));
        return 0;
    }
    HatchRecord* r = recordOf(hatch);
    // Messages that arrive before WM_CREATE or after WM_DESTROY find no record and get the default
    // handling.
    if (!r) return DefWindowProcA(hatch, message, wParam, lParam);
    switch (message) {
        case WM_DESTROY:
            // Comes first because it still needs the record. Clearing the slot then keeps later
            // messages from reaching freed memory.
            endTracking(*r);
            DeleteObject(r->pattern);
            SetWindowLongA(hatch, 0, 0);
            OleStdFreeBlock(r);
            return 0;
        case WM_PAINT:
            paint(hatch, *r);
            return 0;
        case WM_SETCURSOR: {
            // The value of HTCLIENT. TRUE is returned either way, which ends the cursor
            // processing.
            const WORD overClientArea = 1;
            if (LOWORD(DWORD(lParam)) == overClientArea) {
                POINT p;
                GetCursorPos(&p);
                ScreenToClient(hatch, &p);
                int hit = hitTest(*r, p);
                SetCursor(r->cursors[hit < 0 ? 0 : hit]);
            }
            return TRUE;
        }
        case WM_LBUTTONDOWN:
            if (!r->isTracking) {
                POINT p = pointOf(lParam);
                int hit = hitTest(*r, p);
                if (hit >= 0) {
                    r->hit = hit;
                    startTracking(hatch, *r, p);
                }
            }
            return 0;
        case WM_MOUSEMOVE:
            if (r->isTracking) updateTracking(hatch, *r, pointOf(lParam), false);
            return 0;
        case WM_LBUTTONUP:
            if (r->isTracking) {
                updateTracking(hatch, *r, pointOf(lParam), true);
                // Capture and screen context are given back before the end callback, which can
                // therefore move or resize the window.
                endTracking(*r);
                if (r->end) {
                    // A copy, because callBack writes the callback's changes back into it.
                    RECT final = r->tracking;
                    callBack(hatch, r->end, r->endData, final);
                }
            }
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE && r->isTracking) {
                // The frame has to be erased while the screen context and clip still exist. The
                // hatch rectangle was never changed, so nothing else needs undoing.
                drawFeedback(hatch, *r, true);
                endTracking(*r);
            }
            return 0;
        default:
            return DefWindowProcA(hatch, message, wParam, lParam);
    }
}
