// Device contexts: the table, memory, screen and information contexts, saved states, selection,
// mapping modes and device capabilities.
#include <cstring>
#include <cstdlib>
#include "gdi_internal.h"
#include "platform/result_codes.h"
#include "../token_kinds.h"
#include "../token_table.h"

namespace vkgdi {
namespace {

// Keeps the device contexts and the drawing state behind their handles. A call looks its context
// up with contextOf, adds a record if the context has a recorder, then changes the current
// DcState. The selected objects carry a count of the states that hold them, current and saved, so
// code that copies or drops a state must adjust those counts. toDevice and toLogical turn the
// origins and extents set here into coordinates. The table is reached under gdiLock.
TokenTable<DeviceContext>& contexts() {
    static TokenTable<DeviceContext> table(TOKEN_DC);
    return table;
}

// Pixels per inch, used for the fixed mapping modes and the device capabilities.
int screenDpi = 96;
// Makes the capabilities describe an 8-bit palette display in place of a 32-bit one.
bool screenPalette = false;

// One surface serves all screen contexts, so what is drawn through one can be seen through
// another.
std::shared_ptr<Surface>& screenSurface() {
    static std::shared_ptr<Surface> screen = std::make_shared<Surface>(1024, 768, false, RGB(0, 128, 128));
    return screen;
}

// Adds no selection counts, because selectionCount leaves stock objects out anyway.
void defaultObjects(DcState& s) {
    s.pen = stockObject(BLACK_PEN);
    s.brush = stockObject(WHITE_BRUSH);
    s.font = stockObject(SYSTEM_FONT);
    s.palette = stockObject(DEFAULT_PALETTE);
}

// Ignores handles that no longer lead to an object, so a state may hold an empty or deleted one.
void selectionCount(HGDIOBJ handle, int delta) {
    if (std::shared_ptr<Object> o = objectOf(handle))
        if (!o->stock) o->selections += delta;
}

// Covers the five handles a DcState can hold. A new selectable kind has to be added here, or
// saving and deleting would miscount it.
void countState(const DcState& s, int delta) {
    for (HGDIOBJ h : {s.pen, s.brush, s.font, s.bitmap, s.palette}) selectionCount(h, delta);
}

HDC newContext(DcKind kind, std::shared_ptr<Surface> surface) {
    auto c = std::make_shared<DeviceContext>();
    c->kind = kind;
    c->surface = surface;
    // A context without a surface, such as an information context, keeps its default area.
    if (surface) c->area = RECT{0, 0, surface->width, surface->height};
    defaultObjects(c->state);
    return addContext(std::move(c));
}

// Fixed mapping modes: logical units per inch against device pixels, y growing upwards.
void fixedMapping(DcState& s, int unitsPerInch) {
    // At 96 dpi, 254 units per inch maps a logical y of 254 to device y -96; the negative extent
    // makes y grow upwards.
    s.windowExt = SIZE{unitsPerInch, unitsPerInch};
    s.viewportExt = SIZE{screenDpi, -screenDpi};
}

// Isotropic mapping keeps one scale on both axes by shrinking the larger viewport extent.
void isotropicFix(DcState& s) {
    if (s.mapMode != MM_ISOTROPIC || !s.windowExt.cx || !s.windowExt.cy) return;
    // Compares the scales viewport/window of both axes by cross-multiplying, which avoids
    // fractions; 64 bits hold the products. With a 100 x 100 window and a 200 x 50 viewport, sx is
    // 20000 and sy 5000, so the width shrinks to 50.
    int64_t sx = std::llabs(int64_t(s.viewportExt.cx)) * std::llabs(int64_t(s.windowExt.cy));
    int64_t sy = std::llabs(int64_t(s.viewportExt.cy)) * std::llabs(int64_t(s.windowExt.cx));
    if (sx > sy) {
        LONG v = LONG(std::llabs(int64_t(s.viewportExt.cy)) * std::llabs(int64_t(s.windowExt.cx)) /
                      std::llabs(int64_t(s.windowExt.cy)));
        // Only the size is adjusted; the sign holds the axis direction the caller chose.
        s.viewportExt.cx = s.viewportExt.cx < 0 ? -v : v;
    } else if (sy > sx) {
        LONG v = LONG(std::llabs(int64_t(s.viewportExt.cx)) * std::llabs(int64_t(s.windowExt.cy)) /
                      std::llabs(int64_t(s.windowExt.cx)));
        s.viewportExt.cy = s.viewportExt.cy < 0 ? -v : v;
    }
}

bool scalable(const DcState& s) { return s.mapMode == MM_ISOTROPIC || s.mapMode == MM_ANISOTROPIC; }

}  // namespace

// The shared pointer keeps the context alive after the lock is released, even if its handle is
// deleted meanwhile.
std::shared_ptr<DeviceContext> contextOf(HDC dc) {
    std::lock_guard<std::mutex> hold(gdiLock());
    return contexts().find(tokenOf(dc));
}

HDC addContext(std::shared_ptr<DeviceContext> context) {
    std::lock_guard<std::mutex> hold(gdiLock());
    uint32_t token = contexts().add(std::move(context));
    if (!token) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return handleOf<HDC>(token);
}

size_t liveContexts() {
    std::lock_guard<std::mutex> hold(gdiLock());
    return contexts().live();
}

// Unlike newContext, takes the origin and area from the caller, as a window may cover just part of
// its surface.
HDC makeWindowContext(std::shared_ptr<Surface> surface, POINT origin, RECT area, HWND window) {
    auto c = std::make_shared<DeviceContext>();
    c->kind = DcKind::window;
    c->surface = std::move(surface);
    c->origin = origin;
    c->area = area;
    c->window = window;
    defaultObjects(c->state);
    return addContext(std::move(c));
}

// Keeps the overlapping top left part and leaves the rest in the fill colour. Sizes below 1 become
// 1, and a null `from` gives a surface that is all fill.
std::shared_ptr<Surface> resizedSurface(const std::shared_ptr<Surface>& from, int width, int height, COLORREF fill) {
    auto s = std::make_shared<Surface>(width < 1 ? 1 : width, height < 1 ? 1 : height, false, fill);
    if (from)
        for (int y = 0; y < s->height && y < from->height; ++y)
            for (int x = 0; x < s->width && x < from->width; ++x) s->at(x, y) = from->at(x, y);
    return s;
}

// Subtracts the window origin, scales, then adds the viewport origin. MM_TEXT skips the scaling
// because its extents are 1 to 1. MulDiv rounds to nearest and keeps the product in 64 bits.
POINT toDevice(const DcState& s, POINT p) {
    if (s.mapMode == MM_TEXT)
        return POINT{p.x - s.windowOrg.x + s.viewportOrg.x, p.y - s.windowOrg.y + s.viewportOrg.y};
    return POINT{MulDiv(p.x - s.windowOrg.x, s.viewportExt.cx, s.windowExt.cx) + s.viewportOrg.x,
                 MulDiv(p.y - s.windowOrg.y, s.viewportExt.cy, s.windowExt.cy) + s.viewportOrg.y};
}

// The inverse of toDevice with the two extents swapped. Rounding means that a trip there and back
// need not give the same point.
POINT toLogical(const DcState& s, POINT p) {
    if (s.mapMode == MM_TEXT)
        return POINT{p.x - s.viewportOrg.x + s.windowOrg.x, p.y - s.viewportOrg.y + s.windowOrg.y};
    return POINT{MulDiv(p.x - s.viewportOrg.x, s.windowExt.cx, s.viewportExt.cx) + s.windowOrg.x,
                 MulDiv(p.y - s.viewportOrg.y, s.windowExt.cy, s.viewportExt.cy) + s.windowOrg.y};
}

RECT toDeviceRect(const DcState& s, const RECT& r) {
    POINT a = toDevice(s, POINT{r.left, r.top}), b = toDevice(s, POINT{r.right, r.bottom});
    // The corners are sorted because a negative extent swaps them: in the fixed modes the logical
    // top can have the larger device y.
    return RECT{a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y};
}

}  // namespace vkgdi

using namespace vkgdi;

// Contexts that already have a fixed mapping keep their stored extents until SetMapMode is called
// on them again.
void setScreenDpi(int dpi) { screenDpi = dpi > 0 ? dpi : 96; }
void setScreenPalette(bool palette) { screenPalette = palette; }

extern "C" HDC CreateCompatibleDC(HDC like) {
    // `like` is merely checked for being a live context; the new one starts with a 1 x 1
    // monochrome surface whatever `like` is.
    if (like && !contextOf(like)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return newContext(DcKind::memory, std::make_shared<Surface>(1, 1, true, RGB(0, 0, 0)));
}

extern "C" HDC CreateDCA(LPCSTR driver, LPCSTR, LPCSTR, const void*) {
    // A null driver means the display, and its name is matched ignoring case. Other drivers get an
    // information context with no surface.
    if (!driver || strcasecmp(driver, "DISPLAY") == 0) return newContext(DcKind::screen, screenSurface());
    return newContext(DcKind::info, nullptr);
}

extern "C" HDC CreateICA(LPCSTR, LPCSTR, LPCSTR, const void*) { return newContext(DcKind::info, nullptr); }

extern "C" BOOL DeleteDC(HDC dc) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    // Window contexts are refused here and end through releaseWindowContext.
    if (!c || c->kind == DcKind::window) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Gives back the counts of the current state and then of each saved one, since SaveDC counted
    // those separately.
    countState(c->state, -1);
    for (const DcState& s : c->saved) countState(s, -1);
    std::lock_guard<std::mutex> hold(gdiLock());
    contexts().remove(tokenOf(dc));
    return TRUE;
}

// Releases a window context (the window area's ReleaseDC and EndPaint).
BOOL vkgdi::releaseWindowContext(HDC dc) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    // Screen contexts are accepted too, as screenContext hands them out alongside the window ones.
    if (!c || (c->kind != DcKind::window && c->kind != DcKind::screen)) return FALSE;
    countState(c->state, -1);
    for (const DcState& s : c->saved) countState(s, -1);
    std::lock_guard<std::mutex> hold(gdiLock());
    contexts().remove(tokenOf(dc));
    return TRUE;
}

HDC vkgdi::screenContext() { return newContext(DcKind::screen, screenSurface()); }

extern "C" int SaveDC(HDC dc) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c) return 0;
    if (c->recorder) recordWords(*c, META_SAVEDC, {});
    c->saved.push_back(c->state);
    // The saved copy holds the same objects as the current state, so they are counted a second
    // time. The result is the new depth, which RestoreDC takes as a level starting at 1.
    countState(c->state, +1);
    return int(c->saved.size());
}

extern "C" BOOL RestoreDC(HDC dc, int saved) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c) return FALSE;
    int n = int(c->saved.size());
    // A negative number counts back from the newest state: with three saved, -1 gives index 2, and
    // the positive level 1 gives index 0.
    int index = saved < 0 ? n + saved : saved - 1;
    if (index < 0 || index >= n) return FALSE;
    if (c->recorder) recordWords(*c, META_RESTOREDC, {saved});
    // The state being replaced gives up its counts before it is overwritten.
    countState(c->state, -1);
    c->state = c->saved[size_t(index)];
    // Levels above the restored one are discarded, so their counts go too. The resize then drops
    // the restored level itself as well.
    for (size_t i = size_t(index) + 1; i < c->saved.size(); ++i) countState(c->saved[i], -1);
    c->saved.resize(size_t(index));
    // The restored state keeps the count it got when saved.
    if (c->kind == DcKind::memory) {
        // The surface and area are not part of DcState, so they are rebuilt from the restored
        // bitmap. With no bitmap, a new 1 x 1 monochrome surface is made.
        std::shared_ptr<Object> bm = objectOf(c->state.bitmap);
        c->surface = bm ? bm->surface : std::make_shared<Surface>(1, 1, true, RGB(0, 0, 0));
        c->area = RECT{0, 0, c->surface->width, c->surface->height};
    }
    return TRUE;
}

// Picks the state field by the object's kind and swaps the handle in, returning the old one so
// that the caller can put it back.
extern "C" HGDIOBJ SelectObject(HDC dc, HGDIOBJ handle) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    std::shared_ptr<Object> o = objectOf(handle);
    if (!c || !o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DcState& s = c->state;
    HGDIOBJ* slot = nullptr;
    switch (o->kind) {
        case Kind::pen:
            slot = &s.pen;
            break;
        case Kind::brush:
            slot = &s.brush;
            break;
        case Kind::font:
            slot = &s.font;
            break;
        case Kind::palette:
            return SelectPalette(dc, handle, FALSE);
        case Kind::region: {
            // A region is not held by the state as an object, so the result is the clipping code
            // cast to a handle and not a previous handle.
            int r = SelectClipRgn(dc, handle);
            return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(r));
        }
        case Kind::bitmap:
            // A bitmap becomes the surface of the context, which only a memory context can
            // exchange.
            if (c->kind != DcKind::memory) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            slot = &s.bitmap;
            break;
    }
    // Comes before the test for an unchanged handle, so selecting the same object again still adds
    // a record.
    if (c->recorder) recordSelect(*c, handle);
    HGDIOBJ previous = *slot;
    if (previous == handle) return previous;
    selectionCount(handle, +1);
    selectionCount(previous, -1);
    *slot = handle;
    if (o->kind == Kind::bitmap) {
        c->surface = o->surface;
        c->area = RECT{0, 0, o->surface->width, o->surface->height};
        // The 1 x 1 monochrome bitmap a memory context starts with has no handle of its own.
        if (!previous) previous = stockBitmap();
    }
    return previous;
}

extern "C" HGDIOBJ GetCurrentObject(HDC dc, UINT kind) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c) return nullptr;
    switch (kind) {
        case OBJ_PEN:
            return c->state.pen;
        case OBJ_BRUSH:
            return c->state.brush;
        case OBJ_FONT:
            return c->state.font;
        case OBJ_PAL:
            return c->state.palette;
        case OBJ_BITMAP:
            return c->state.bitmap ? c->state.bitmap : stockBitmap();
        default:
            return nullptr;
    }
}

extern "C" int GetDeviceCaps(HDC dc, int index) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c) return 0;
    bool metafile = c->kind == DcKind::metafile;
    // These match the size of the surface made in screenSurface and have to change with it.
    int width = 1024, height = 768;
    switch (index) {
        case TECHNOLOGY:
            return metafile ? DT_METAFILE : DT_RASDISPLAY;
        case HORZRES:
            return width;
        case VERTRES:
            return height;
        case HORZSIZE:
            // Pixels to millimetres at 25.4 per inch, scaled by ten to stay in integers: 1024 *
            // 254 / 960 rounds to 271 at 96 dpi.
            return MulDiv(width, 254, screenDpi * 10);
        case VERTSIZE:
            return MulDiv(height, 254, screenDpi * 10);
        case BITSPIXEL:
            return screenPalette ? 8 : 32;
        case PLANES:
            return 1;
        case NUMCOLORS:
            // -1 is the Win32 answer for a device with more than 8 bits per pixel.
            return screenPalette ? 20 : -1;
        case RASTERCAPS:
            return RC_BITBLT | RC_STRETCHBLT | (screenPalette ? RC_PALETTE : 0);
        case LOGPIXELSX:
        case LOGPIXELSY:
            return screenDpi;
        case SIZEPALETTE:
            return screenPalette ? 256 : 0;
        case NUMRESERVED:
            return screenPalette ? 20 : 0;
        default:
            return 0;
    }
}

extern "C" UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* out) {
    if (!contextOf(dc)) return 0;
    // Without a buffer the call asks for the number of entries, which is 0 when the screen has no
    // palette.
    if (!out) return screenPalette ? 256 : 0;
    std::shared_ptr<Object> base = objectOf(stockObject(DEFAULT_PALETTE));
    UINT n = 0;
    // Stops at the end of the 256 entries: start 250 with count 10 fills six and returns 6. In the
    // last ten places, 246 takes base entry 10 and 255 takes entry 19; the middle is a grey ramp.
    for (; n < count && start + n < 256; ++n) {
        UINT i = start + n;
        // The twenty reserved colours sit at both ends: ten first, ten last.
        if (i < 10)
            out[n] = base->entries[i];
        else if (i >= 246)
            out[n] = base->entries[i - 236];
        else
            out[n] = PALETTEENTRY{BYTE(i), BYTE(i), BYTE(i), 0};
    }
    return n;
}

extern "C" HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    std::shared_ptr<Object> o = objectOf(palette);
    if (!c || !o || o->kind != Kind::palette) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HPALETTE previous = c->state.palette;
    // Counting up before down leaves the total unchanged when the same palette is selected again.
    selectionCount(palette, +1);
    selectionCount(previous, -1);
    c->state.palette = palette;
    return previous;
}

extern "C" UINT RealizePalette(HDC dc) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c) return UINT(-1);
    std::shared_ptr<Object> o = objectOf(c->state.palette);
    // The result is the size of the selected palette; no colours are changed here. A bad context
    // gives UINT(-1), which differs from the 0 for a missing palette.
    return o ? UINT(o->entries.size()) : 0;
}

extern "C" int SetMapMode(HDC dc, int mode) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    // Relies on the mode constants being consecutive from MM_TEXT to MM_ANISOTROPIC.
    if (!c || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
    if (c->recorder) recordWords(*c, META_SETMAPMODE, {mode});
    DcState& s = c->state;
    int previous = s.mapMode;
    s.mapMode = mode;
    switch (mode) {
        case MM_TEXT:
            s.windowExt = s.viewportExt = SIZE{1, 1};
            break;
        case MM_LOMETRIC:
            // One inch is 25.4 mm, so 254 units are tenths of a millimetre and the 2540 below are
            // hundredths.
            fixedMapping(s, 254);
            break;
        case MM_HIMETRIC:
            fixedMapping(s, 2540);
            break;
        case MM_LOENGLISH:
            fixedMapping(s, 100);
            break;
        case MM_HIENGLISH:
            fixedMapping(s, 1000);
            break;
        case MM_TWIPS:
            fixedMapping(s, 1440);
            break;
        case MM_ISOTROPIC:
            // Extents set under MM_ANISOTROPIC are kept and then evened out; any other mode starts
            // from tenths of a millimetre.
            if (previous != MM_ANISOTROPIC) fixedMapping(s, 254);
            isotropicFix(s);
            break;
        case MM_ANISOTROPIC:
            // Extents from a mode other than MM_TEXT carry over, so switching from a fixed mode
            // keeps its scale until new ones are set.
            if (previous == MM_TEXT) s.windowExt = s.viewportExt = SIZE{1, 1};
            break;
    }
    return previous;
}

extern "C" int GetMapMode(HDC dc) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    return c ? c->state.mapMode : 0;
}

namespace {

// Shared by the two origin setters, with the field picked by a member pointer.
BOOL setPoint(HDC dc, WORD function, POINT DcState::*field, int x, int y, POINT* previous) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c) return FALSE;
    // Metafile records hold their parameters in reverse order, so y goes before x.
    if (c->recorder) recordWords(*c, function, {y, x});
    if (previous) *previous = c->state.*field;
    c->state.*field = POINT{x, y};
    return TRUE;
}

BOOL setExtent(HDC dc, WORD function, SIZE DcState::*field, int x, int y, SIZE* previous) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c) return FALSE;
    if (c->recorder) recordWords(*c, function, {y, x});
    if (previous) *previous = c->state.*field;
    // A recording context stores the extents even in a fixed mode. Elsewhere the call succeeds
    // there without a change, and `previous` has already been filled.
    if (!scalable(c->state) && !c->recorder) return TRUE;  // fixed modes ignore extents
    // Both extents serve as divisors, in toDevice or toLogical, so zero must not be stored.
    if (x == 0 || y == 0) return FALSE;
    c->state.*field = SIZE{x, y};
    // Setting either extent may shrink the viewport under MM_ISOTROPIC, so GetViewportExtEx can
    // return less than was set.
    isotropicFix(c->state);
    return TRUE;
}

// Leaves `out` untouched when the context is unknown.
template <typename T>
BOOL getField(HDC dc, T DcState::*field, T* out) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c || !out) return FALSE;
    *out = c->state.*field;
    return TRUE;
}

}  // namespace

extern "C" BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* p) {
    return setPoint(dc, META_SETWINDOWORG, &DcState::windowOrg, x, y, p);
}
extern "C" BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* p) {
    return setPoint(dc, META_SETVIEWPORTORG, &DcState::viewportOrg, x, y, p);
}
extern "C" BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* p) {
    return setExtent(dc, META_SETWINDOWEXT, &DcState::windowExt, x, y, p);
}
extern "C" BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* p) {
    return setExtent(dc, META_SETVIEWPORTEXT, &DcState::viewportExt, x, y, p);
}
extern "C" BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* p) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c) return FALSE;
    if (c->recorder) recordWords(*c, META_OFFSETVIEWPORTORG, {dy, dx});
    // Read before the offsets are added, so the caller gets the old origin.
    if (p) *p = c->state.viewportOrg;
    c->state.viewportOrg.x += dx;
    c->state.viewportOrg.y += dy;
    return TRUE;
}
extern "C" BOOL GetWindowOrgEx(HDC dc, POINT* out) { return getField(dc, &DcState::windowOrg, out); }
extern "C" BOOL GetViewportOrgEx(HDC dc, POINT* out) { return getField(dc, &DcState::viewportOrg, out); }
extern "C" BOOL GetWindowExtEx(HDC dc, SIZE* out) { return getField(dc, &DcState::windowExt, out); }
extern "C" BOOL GetViewportExtEx(HDC dc, SIZE* out) { return getField(dc, &DcState::viewportExt, out); }

extern "C" BOOL DPtoLP(HDC dc, POINT* points, int count) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    // A null array is accepted when the count is 0. The points are converted in place.
    if (!c || (!points && count)) return FALSE;
    for (int i = 0; i < count; ++i) points[i] = toLogical(c->state, points[i]);
    return TRUE;
}

extern "C" BOOL LPtoDP(HDC dc, POINT* points, int count) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c || (!points && count)) return FALSE;
    for (int i = 0; i < count; ++i) points[i] = toDevice(c->state, points[i]);
    return TRUE;
}

extern "C" BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    // No record is added here, unlike in setPoint.
    if (!c) return FALSE;
    if (previous) *previous = c->state.brushOrg;
    c->state.brushOrg = POINT{x, y};
    return TRUE;
}

namespace {

// Stores a plain value and returns the old one, or `failure` for an unknown context. A colour is
// recorded as two words, low word first: RGB(1, 2, 3) is 0x030201 and gives 0x0201, then 0x0003.
template <typename T>
T setValue(HDC dc, WORD function, T DcState::*field, T value, T failure, bool asColour) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c) return failure;
    if (c->recorder) {
        if (asColour)
            recordWords(*c, function, {int(DWORD(value) & 0xFFFF), int(DWORD(value) >> 16)});
        else
            recordWords(*c, function, {int(value)});
    }
    T previous = c->state.*field;
    c->state.*field = value;
    return previous;
}

}  // namespace

extern "C" int SetBkMode(HDC dc, int mode) {
    // Checked before setValue so that a bad mode is neither recorded nor stored; 0 is no valid
    // mode and can mean failure.
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return setValue(dc, META_SETBKMODE, &DcState::bkMode, mode, 0, false);
}
extern "C" COLORREF SetBkColor(HDC dc, COLORREF colour) {
    // Clearing the top byte keeps a stored colour from ever equalling CLR_INVALID, the failure
    // result.
    return setValue(dc, META_SETBKCOLOR, &DcState::bk, colour & 0xFFFFFF, CLR_INVALID, true);
}
extern "C" COLORREF SetTextColor(HDC dc, COLORREF colour) {
    return setValue(dc, META_SETTEXTCOLOR, &DcState::text, colour & 0xFFFFFF, CLR_INVALID, true);
}
extern "C" int SetROP2(HDC dc, int mode) {
    if (mode < R2_BLACK || mode > R2_WHITE) return 0;
    return setValue(dc, META_SETROP2, &DcState::rop2, mode, 0, false);
}
extern "C" int GetBkMode(HDC dc) {
    auto c = contextOf(dc);
    return c ? c->state.bkMode : 0;
}
extern "C" COLORREF GetBkColor(HDC dc) {
    auto c = contextOf(dc);
    return c ? c->state.bk : CLR_INVALID;
}
extern "C" COLORREF GetTextColor(HDC dc) {
    auto c = contextOf(dc);
    return c ? c->state.text : CLR_INVALID;
}
extern "C" int GetROP2(HDC dc) {
    auto c = contextOf(dc);
    return c ? c->state.rop2 : 0;
}

LONG rasterPixel(HDC dc, int x, int y) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c) return -1;
    COLORREF p = rawPixel(*c, x, y);
    // -1 covers both an unknown context and a point for which rawPixel gives no colour.
    return p == CLR_INVALID ? -1 : LONG(p);
}
int rasterWidth(HDC dc) {
    auto c = contextOf(dc);
    // Measured from the area and not the surface, which can differ for a window context.
    return c ? c->area.right - c->area.left : 0;
}
int rasterHeight(HDC dc) {
    auto c = contextOf(dc);
    return c ? c->area.bottom - c->area.top : 0;
}
