// Lines, rectangles, ellipses, focus rectangles and system colours, through the mapping of the
// context, its pen, its brush and its binary raster operation.
#include <algorithm>
#include <cstdlib>
#include "gdi_internal.h"
#include "platform/result_codes.h"

namespace {

using namespace vkgdi;

// Draws lines, shapes and frames on a device context and supplies the system colours and their
// brushes. A drawing call looks up its context, then either records the operation, if the context
// has a recorder, or maps logical coordinates to device ones and draws. FrameRect and
// DrawFocusRect refuse a recording context. Outlines go pixel by pixel through penPixel, which
// applies the clip and the binary raster operation, while most fills go through fillDeviceRect.
// MoveToEx and LineTo share the current position in the context state.
const COLORREF SYSTEM_COLOURS[COLOR_COUNT] = {
    RGB(192, 192, 192), RGB(0, 128, 128), RGB(0, 0, 128), RGB(128, 128, 128), RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(0, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0), RGB(255, 255, 255),
    RGB(192, 192, 192), RGB(192, 192, 192), RGB(128, 128, 128), RGB(0, 0, 128), RGB(255, 255, 255),
    RGB(192, 192, 192), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0), RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(0, 0, 0), RGB(223, 223, 223), RGB(0, 0, 0), RGB(255, 255, 225)};

// A brush handle, or COLOR_x + 1 for a system colour.
std::shared_ptr<Object> brushOf(HBRUSH brush) {
    // Small values are tested before the handle lookup, so a handle in that range would be taken
    // for a colour. COLOR_WINDOW + 1 is 6 and gives entry 5, white. The brush built here has no
    // handle and lives only as long as the returned pointer.
    auto value = reinterpret_cast<uintptr_t>(brush);
    if (value >= 1 && value <= uintptr_t(COLOR_COUNT)) {
        auto o = std::make_shared<Object>();
        o->kind = Kind::brush;
        o->colour = SYSTEM_COLOURS[value - 1];
        return o;
    }
    std::shared_ptr<Object> o = objectOf(brush);
    return o && o->kind == Kind::brush ? o : nullptr;
}

// `step` is the pixel's position along the line. A dash draws steps 0 to 5 and skips 6 and 7, then
// repeats; a dot draws the even steps. A missing pen draws nothing, which keeps deviceLine from
// passing null to penPixel.
bool penOn(const Object* pen, int step) {
    if (!pen || pen->style == PS_NULL) return false;
    if (pen->style == PS_DOT) return step % 2 == 0;
    if (pen->style == PS_DASH) return step % 8 < 6;
    return true;
}

void penPixel(DeviceContext& dc, const Object* pen, int x, int y) {
    if (!visible(dc, x, y)) return;
    // The pen colour is reduced to black or white before the raster operation, so it combines with
    // like values on a mono surface. `pen` must not be null.
    putPixel(dc, x, y, binary(dc.state.rop2, dc.surface && dc.surface->mono ? toMono(pen->colour) : pen->colour,
                              rawPixel(dc, x, y)));
}

// A line in device coordinates, the last point left out.
void deviceLine(DeviceContext& dc, const Object* pen, POINT a, POINT b) {
    // Integer error stepping, with dy kept negative so one error term serves both axes. From (0,0)
    // to (4,2) it visits (0,0), (1,1), (2,1) and (3,2). Leaving out the end lets joined lines
    // share a corner without drawing it twice, which would cancel under an XOR pen.
    int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int err = dx + dy, step = 0;
    int x = a.x, y = a.y;
    while (x != b.x || y != b.y) {
        // The step advances for clipped pixels too, so clipping does not shift the dash pattern.
        if (penOn(pen, step++)) penPixel(dc, pen, x, y);
        // Taken once before both tests, because the first changes err; when both pass, the move is
        // diagonal.
        int e2 = 2 * err;
        if (e2 >= dy) { err += dy; x += sx; }
        if (e2 <= dx) { err += dx; y += sy; }
    }
}

void frameDevice(DeviceContext& dc, const Object* pen, RECT r) {
    if (r.right - r.left < 1 || r.bottom - r.top < 1) return;
    // Right and bottom are exclusive, hence the minus one. The lines run round in a circle, each
    // supplying the corner that the previous one leaves out.
    POINT tl{r.left, r.top}, tr{r.right - 1, r.top}, br{r.right - 1, r.bottom - 1}, bl{r.left, r.bottom - 1};
    deviceLine(dc, pen, tl, tr);
    deviceLine(dc, pen, tr, br);
    deviceLine(dc, pen, br, bl);
    deviceLine(dc, pen, bl, tl);
    // In a 1 x 1 rectangle all four lines have equal ends and draw nothing, so its pixel is set
    // here.
    if (r.right - r.left == 1 || r.bottom - r.top == 1) penPixel(dc, pen, br.x, br.y);
}

}  // namespace

extern "C" DWORD GetSysColor(int index) { return index >= 0 && index < COLOR_COUNT ? SYSTEM_COLOURS[index] : 0; }

extern "C" HBRUSH GetSysColorBrush(int index) {
    // One solid brush per colour, kept for the process like a stock object.
    static HBRUSH brushes[COLOR_COUNT];
    if (index < 0 || index >= COLOR_COUNT) return nullptr;
    // Created on first request; later calls return the same handle, so callers share it.
    if (!brushes[index]) {
        auto o = std::make_shared<Object>();
        o->kind = Kind::brush;
        o->colour = SYSTEM_COLOURS[index];
        brushes[index] = addStockObject(o);
    }
    return brushes[index];
}

extern "C" BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c) return FALSE;
    // Metafile records hold parameters in reverse order, so y precedes x.
    if (c->recorder) recordWords(*c, META_MOVETO, {y, x});
    if (previous) *previous = c->state.position;
    // The position stays in logical units and is mapped only when a line is drawn, so a mapping
    // change in between affects the starting point.
    c->state.position = POINT{x, y};
    return TRUE;
}

extern "C" BOOL LineTo(HDC dc, int x, int y) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c) return FALSE;
    if (c->recorder) {
        recordWords(*c, META_LINETO, {y, x});
        // Recording still moves the position, so a later MoveToEx reports the right previous
        // point.
        c->state.position = POINT{x, y};
        return TRUE;
    }
    std::shared_ptr<Object> pen = objectOf(c->state.pen);
    deviceLine(*c, pen.get(), toDevice(c->state, c->state.position), toDevice(c->state, POINT{x, y}));
    c->state.position = POINT{x, y};
    return TRUE;
}

extern "C" BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c) return FALSE;
    if (c->recorder) {
        recordWords(*c, META_RECTANGLE, {bottom, right, top, left});
        return TRUE;
    }
    RECT r = toDeviceRect(c->state, RECT{left, top, right, bottom});
    std::shared_ptr<Object> pen = objectOf(c->state.pen), brush = objectOf(c->state.brush);
    bool outlined = pen && pen->style != PS_NULL;
    // With a pen, the fill stays inside the one-pixel frame; without one, it still stops one pixel
    // short at the right and bottom. For 0 to 10 the fill covers 1 to 8 or 0 to 8.
    RECT inner = outlined ? RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1} : RECT{r.left, r.top, r.right - 1, r.bottom - 1};
    // 0xF0 is the ternary code of PATCOPY: the result is the brush alone.
    fillDeviceRect(*c, inner, brush.get(), 0xF0);
    if (outlined) frameDevice(*c, pen.get(), r);
    return TRUE;
}

extern "C" BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c) return FALSE;
    if (c->recorder) {
        recordWords(*c, META_ELLIPSE, {bottom, right, top, left});
        return TRUE;
    }
    RECT r = toDeviceRect(c->state, RECT{left, top, right, bottom});
    std::shared_ptr<Object> pen = objectOf(c->state.pen), brush = objectOf(c->state.brush);
    // The centre is taken between pixel positions: for 0 to 10 it is 4.5 with radius 5, so pixels
    // 0 and 9 lie equally far from it.
    double cx = (r.left + r.right - 1) / 2.0, cy = (r.top + r.bottom - 1) / 2.0;
    double rx = (r.right - r.left) / 2.0, ry = (r.bottom - r.top) / 2.0;
    if (rx <= 0 || ry <= 0) return TRUE;
    RECT part = drawableRect(*c, r);
    for (int y = part.top; y < part.bottom; ++y)
        for (int x = part.left; x < part.right; ++x) {
            double nx = (x - cx) / rx, ny = (y - cy) / ry;
            double d = nx * nx + ny * ny;
            if (d > 1.0) continue;
            // A pixel is edge when it falls outside an ellipse one pixel smaller. In the 10 x 10
            // case (0,4) gives about 1.28 and is edge, while (1,4) gives about 0.78 and is
            // interior. The 0.5 floor avoids dividing by zero at radius 1.
            double ix = (x - cx) / std::max(0.5, rx - 1), iy = (y - cy) / std::max(0.5, ry - 1);
            bool edge = ix * ix + iy * iy > 1.0;
            // Without a visible pen, edge pixels fall through to the brush, so the shape is filled
            // to its full size.
            if (edge && pen && pen->style != PS_NULL) penPixel(*c, pen.get(), x, y);
            else if (brush && brush->style != BS_NULL && visible(*c, x, y))
                putPixel(*c, x, y, brushPixel(brush.get(), c->state, x, y, c->surface && c->surface->mono));
        }
    return TRUE;
}

extern "C" int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    // Held until the end of the call, since a brush made for a system colour has no other owner.
    std::shared_ptr<Object> b = brushOf(brush);
    if (!c || !rect || !b) return FALSE;
    if (c->recorder) {
        // A metafile has no fill record: the brush is selected for a pattern copy.
        HGDIOBJ previous = c->state.brush;
        if (objectOf(brush)) SelectObject(dc, brush);
        PatBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, PATCOPY);
        if (objectOf(brush)) SelectObject(dc, previous);
        return TRUE;
    }
    fillDeviceRect(*c, toDeviceRect(c->state, *rect), b.get(), 0xF0);
    return TRUE;
}

extern "C" int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    std::shared_ptr<Object> b = brushOf(brush);
    if (!c || !rect || !b || c->recorder) return FALSE;
    RECT r = toDeviceRect(c->state, *rect);
    if (IsRectEmpty(&r)) return TRUE;
    // Top and bottom take the full width and the sides skip those rows, so corners are not filled
    // twice. For a height of 6 the sides cover rows 1 to 4.
    fillDeviceRect(*c, RECT{r.left, r.top, r.right, r.top + 1}, b.get(), 0xF0);
    fillDeviceRect(*c, RECT{r.left, r.bottom - 1, r.right, r.bottom}, b.get(), 0xF0);
    fillDeviceRect(*c, RECT{r.left, r.top + 1, r.left + 1, r.bottom - 1}, b.get(), 0xF0);
    fillDeviceRect(*c, RECT{r.right - 1, r.top + 1, r.right, r.bottom - 1}, b.get(), 0xF0);
    return TRUE;
}

extern "C" BOOL InvertRect(HDC dc, const RECT* rect) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c || !rect) return FALSE;
    if (c->recorder) return PatBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, DSTINVERT);
    // 0x55 is the ternary code of DSTINVERT, which uses only the destination, so no brush is
    // needed. A second call restores the pixels.
    fillDeviceRect(*c, toDeviceRect(c->state, *rect), nullptr, 0x55);
    return TRUE;
}

extern "C" BOOL DrawFocusRect(HDC dc, const RECT* rect) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c || !rect || c->recorder) return FALSE;
    RECT r = toDeviceRect(c->state, *rect);
    if (IsRectEmpty(&r)) return TRUE;
    // Every other pixel of the frame, counted from its top left corner; each pixel is visited once.
    auto flip = [&](int x, int y) {
        // Inverting makes a second identical call erase the frame. The mask clears the high byte
        // that ~ sets, so black becomes 0x00FFFFFF, a plain colour.
        if (((x - r.left + y - r.top) & 1) == 0 && visible(*c, x, y)) putPixel(*c, x, y, ~rawPixel(*c, x, y) & 0xFFFFFF);
    };
    for (int x = r.left; x < r.right; ++x) {
        flip(x, r.top);
        // In a one-row frame top and bottom coincide, and a second flip would undo the first.
        if (r.bottom - 1 > r.top) flip(x, r.bottom - 1);
    }
    // The corner rows are already done, so the sides start below the top and stop above the
    // bottom.
    for (int y = r.top + 1; y < r.bottom - 1; ++y) {
        flip(r.left, y);
        if (r.right - 1 > r.left) flip(r.right - 1, y);
    }
    return TRUE;
}
