// Pixels and raster operations: the clip, brushes, PatBlt, BitBlt and StretchBlt, bit-exact for
// every ternary code, with the monochrome conversions of blits between colour and mono surfaces.
#include <algorithm>
#include <cstdlib>
#include "gdi_internal.h"
#include "platform/result_codes.h"

namespace vkgdi {

// Reads and writes pixels in device coordinates, adding the context's origin just before touching
// the surface. Writes pass through putPixel, which drops what lies outside the area, the clip or
// the surface; a clip that is set but holds no rectangles hides everything. PatBlt, StretchBlt and
// BitBlt map logical rectangles to device ones and meet in blit, which combines pattern, source
// and destination by the ternary code. On a recording context these calls write a record and draw
// nothing.
bool visible(const DeviceContext& dc, int x, int y) {
    if (!dc.surface) return false;
    if (x < dc.area.left || y < dc.area.top || x >= dc.area.right || y >= dc.area.bottom) return false;
    if (dc.state.clipped && !rectsContain(dc.state.clip, x, y)) return false;
    return dc.surface->inside(x + dc.origin.x, y + dc.origin.y);
}

// The surface is used without a test because visible has already refused a context that has none.
void putPixel(DeviceContext& dc, int x, int y, COLORREF c) {
    if (!visible(dc, x, y)) return;
    dc.surface->at(x + dc.origin.x, y + dc.origin.y) = dc.surface->mono ? toMono(c) : (c & 0xFFFFFF);
}

// Looks at neither the area nor the clip, so a caller that must respect them asks visible first.
// CLR_INVALID marks a point off the surface.
COLORREF rawPixel(const DeviceContext& dc, int x, int y) {
    if (!dc.surface || !dc.surface->inside(x + dc.origin.x, y + dc.origin.y)) return CLR_INVALID;
    return dc.surface->pixels[size_t(y + dc.origin.y) * size_t(dc.surface->width) + size_t(x + dc.origin.x)];
}

// The part of a device rectangle that can be drawn: inside the drawable area and the surface.
RECT drawableRect(const DeviceContext& dc, RECT r) {
    RECT limit = dc.area;
    if (dc.surface) {
        // The surface's bounds in device coordinates, hence the origin taken off: a 100 x 50
        // surface with origin (10, 20) spans -10, -20 to 90, 30.
        RECT onSurface{-dc.origin.x, -dc.origin.y, dc.surface->width - dc.origin.x, dc.surface->height - dc.origin.y};
        IntersectRect(&limit, &limit, &onSurface);
    }
    // Without an overlap this stays all zero, so loops over the result do not run. The clip is not
    // applied here and is still tested pixel by pixel.
    RECT out{};
    IntersectRect(&out, &r, &limit);
    return out;
}

// Bit i of the code is the result for one mix of operand bits, with pattern worth 4, source 2 and
// destination 1. The loop ORs together the mixes whose bit is set, for all colour bits at once.
// 0xF0 has bits 4 to 7, just those with the pattern set, so it gives p; 0x55 has bits 0, 2, 4 and
// 6 and gives the inverted destination.
COLORREF ternary(BYTE rop3, COLORREF p, COLORREF s, COLORREF d) {
    DWORD r = 0;
    for (int i = 0; i < 8; ++i)
        if (rop3 & (1 << i)) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    // The complements set the top byte too, which is no part of a colour.
    return r & 0xFFFFFF;
}

COLORREF binary(int rop2, COLORREF pen, COLORREF d) {
    // Codes run from 1 to 16, so one less is a table of four result bits, with pen worth 2 and
    // destination 1. R2_XORPEN is 7, giving 6 or binary 0110: the two mixes where pen and
    // destination differ.
    int table = rop2 - 1;
    DWORD r = 0;
    for (int i = 0; i < 4; ++i)
        if (table & (1 << i)) r |= ((i & 2) ? pen : ~pen) & ((i & 1) ? d : ~d);
    return r & 0xFFFFFF;
}

// Without a brush the result is colour 0, which InvertRgn depends on when it passes none.
COLORREF brushPixel(const Object* brush, const DcState& s, int x, int y, bool monoTarget) {
    COLORREF c = 0;
    if (brush && brush->style == BS_PATTERN && brush->pattern && brush->pattern->width > 0) {
        const Surface& p = *brush->pattern;
        // The remainder of a negative number is negative in C++, so the width is added and the
        // remainder taken again. At x = -3 with origin 0 and width 8 this gives 5, and the pattern
        // runs on unbroken across zero.
        int px = ((x - s.brushOrg.x) % p.width + p.width) % p.width;
        int py = ((y - s.brushOrg.y) % p.height + p.height) % p.height;
        c = p.pixels[size_t(py) * size_t(p.width) + size_t(px)];
        // A set pixel takes the background colour and a clear one the text colour, both from the
        // context being drawn on.
        if (p.mono) c = c ? s.bk : s.text;
    } else if (brush) {
        c = brush->colour;
    }
    return monoTarget ? toMono(c) : c;
}

namespace {

// Compares the table entries that have the source bit set with those that have it clear; if they
// agree, the source cannot change the result. For 0xCC the halves are 0x33 and 0, so it counts;
// for 0xF0 both are 0x30, so it does not.
bool usesSource(BYTE rop3) { return ((rop3 >> 2) & 0x33) != (rop3 & 0x33); }
bool usesPattern(BYTE rop3) { return ((rop3 >> 4) & 0x0F) != (rop3 & 0x0F); }

// The source pixel as the destination sees it.
COLORREF sourcePixel(const DeviceContext& src, int x, int y, const DeviceContext& dst) {
    COLORREF raw = rawPixel(src, x, y);
    // Points off the source surface count as 0, which the mono conversion below turns into the
    // text colour.
    if (raw == CLR_INVALID) raw = 0;
    bool srcMono = src.surface && src.surface->mono;
    bool dstMono = dst.surface && dst.surface->mono;
    // Mono to colour uses the destination's two colours, while colour to mono compares with the
    // source's background: a match becomes white and anything else black.
    if (srcMono && !dstMono) return raw ? dst.state.bk : dst.state.text;
    if (!srcMono && dstMono) return raw == src.state.bk ? RGB(255, 255, 255) : RGB(0, 0, 0);
    return raw;
}

void blit(DeviceContext& dst, RECT d, DeviceContext* src, RECT s, DWORD rop) {
    BYTE rop3 = BYTE(rop >> 16);
    std::shared_ptr<Object> brush = objectOf(dst.state.brush);
    if (usesPattern(rop3) && brush && brush->style == BS_NULL) brush.reset();
    bool mono = dst.surface && dst.surface->mono;
    // Taken in 64 bits because the difference of two far coordinates, and the products in the
    // scaling below, may not fit in 32.
    int64_t w = int64_t(d.right) - d.left, h = int64_t(d.bottom) - d.top;
    int64_t sw = int64_t(s.right) - s.left, sh = int64_t(s.bottom) - s.top;
    if (w <= 0 || h <= 0) return;
    // Only the drawable part is visited; source pixels map from destination offsets.
    RECT part = drawableRect(dst, d);
    int pw = part.right - part.left, ph = part.bottom - part.top;
    if (pw <= 0 || ph <= 0) return;
    // Read the source first: source and destination may be one surface.
    std::vector<COLORREF> source;
    if (src && usesSource(rop3)) {
        source.resize(size_t(pw) * size_t(ph));
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                // Offsets count from the full rectangle, not from the drawable part, so cutting
                // the left edge does not shift the picture: with d.left = -4 and drawing from 0,
                // the first source column is 4. When scaling 5 source pixels to 10, offset 7 reads
                // column 7 * 5 / 10 = 3.
                int64_t ox = part.left + x - d.left, oy = part.top + y - d.top;
                source[size_t(y) * size_t(pw) + size_t(x)] =
                    sourcePixel(*src, int(s.left + (sw == w ? ox : ox * sw / w)), int(s.top + (sh == h ? oy : oy * sh / h)), dst);
            }
    }
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            int dx = part.left + x, dy = part.top + y;
            if (!visible(dst, dx, dy)) continue;
            COLORREF p = usesPattern(rop3) ? brushPixel(brush.get(), dst.state, dx, dy, mono) : 0;
            COLORREF sv = source.empty() ? 0 : source[size_t(y) * size_t(pw) + size_t(x)];
            COLORREF dv = rawPixel(dst, dx, dy);
            putPixel(dst, dx, dy, ternary(rop3, p, sv, dv));
        }
}

}  // namespace

// A BS_NULL brush draws nothing, but a null pointer still draws, with pattern 0. The source
// operand is fixed at 0, so the code passed should not depend on a source.
void fillDeviceRect(DeviceContext& dc, RECT r, const Object* brush, BYTE rop3) {
    if (brush && brush->style == BS_NULL) return;
    r = drawableRect(dc, r);
    bool mono = dc.surface && dc.surface->mono;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            if (!visible(dc, x, y)) continue;
            putPixel(dc, x, y, ternary(rop3, brushPixel(brush, dc.state, x, y, mono), 0, rawPixel(dc, x, y)));
        }
}

}  // namespace vkgdi

using namespace vkgdi;

extern "C" BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
    if (c->recorder) {
        // The raster code takes two words, low one first: 0x00F00021 goes out as 0x0021 and
        // 0x00F0.
        recordWords(*c, META_PATBLT, {int(rop & 0xFFFF), int(rop >> 16), height, width, y, x});
        return TRUE;
    }
    RECT d = toDeviceRect(c->state, RECT{x, y, x + width, y + height});
    blit(*c, d, nullptr, RECT{}, rop);
    return TRUE;
}

extern "C" BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int sw,
                           int sh, DWORD rop) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    std::shared_ptr<DeviceContext> s = source ? contextOf(source) : nullptr;
    BYTE rop3 = BYTE(rop >> 16);
    // A source is demanded only when the code reads it, so a pattern-only call may pass a null
    // source and goes on to PatBlt.
    if (!c || (usesSource(rop3) && (!s || !s->surface))) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
    if (!usesSource(rop3)) return PatBlt(dc, x, y, width, height, rop);
    RECT sr = toDeviceRect(s->state, RECT{sx, sy, sx + sw, sy + sh});
    if (c->recorder) {
        // The source pixels travel in the record as a device-independent bitmap.
        auto part = std::make_shared<Surface>(std::max(1, int(sr.right - sr.left)), std::max(1, int(sr.bottom - sr.top)),
                                              s->surface->mono, 0);
        // Pixels are copied raw, without sourcePixel's conversion, and the mono flag goes along,
        // so the bitmap keeps the source's own form. Points off the source surface become 0.
        for (int yy = 0; yy < part->height; ++yy)
            for (int xx = 0; xx < part->width; ++xx) {
                COLORREF p = rawPixel(*s, sr.left + xx, sr.top + yy);
                part->at(xx, yy) = p == CLR_INVALID ? 0 : p;
            }
        std::vector<uint8_t> params;
        auto w16 = [&](int v) { params.push_back(uint8_t(v)); params.push_back(uint8_t(unsigned(v) >> 8)); };
        w16(int(rop & 0xFFFF));
        w16(int(rop >> 16));
        // The shorter record has no source size, so it serves only when the carried bitmap matches
        // the destination size. A 16 x 16 source drawn at 32 x 16 needs the stretching form with
        // its two extra words.
        bool stretch = part->width != width || part->height != height;
        if (stretch) { w16(part->height); w16(part->width); }
        w16(0);  // source y and x within the bitmap carried
        w16(0);
        w16(height);
        w16(width);
        w16(y);
        w16(x);
        std::vector<uint8_t> dib = dibFromSurface(*part);
        params.insert(params.end(), dib.begin(), dib.end());
        recordBytes(*c, stretch ? META_DIBSTRETCHBLT : META_DIBBITBLT, params);
        return TRUE;
    }
    RECT d = toDeviceRect(c->state, RECT{x, y, x + width, y + height});
    blit(*c, d, s.get(), sr, rop);
    return TRUE;
}

extern "C" BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
    if (!usesSource(BYTE(rop >> 16))) return PatBlt(dc, x, y, width, height, rop);
    std::shared_ptr<DeviceContext> s = source ? contextOf(source) : nullptr;
    if (!s) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
    // The source extent is the destination's, in the source's own logical units.
    RECT dr = toDeviceRect(c->state, RECT{x, y, x + width, y + height});
    // Equal extents are passed for source and destination; StretchBlt builds the record and also
    // checks that the source has a surface.
    if (c->recorder) return StretchBlt(dc, x, y, width, height, source, sx, sy, width, height, rop);
    POINT s0 = toDevice(s->state, POINT{sx, sy});
    POINT s1 = toDevice(s->state, POINT{sx + width, sy + height});
    // A mapping may flip an axis, so the corners are sorted. If the two contexts scale
    // differently, sr and dr differ in size and blit stretches.
    RECT sr{std::min(s0.x, s1.x), std::min(s0.y, s1.y), std::max(s0.x, s1.x), std::max(s0.y, s1.y)};
    blit(*c, dr, s.get(), sr, rop);
    return TRUE;
}

// Returns the colour that was really stored, which on a mono surface may differ from the one asked
// for. While recording nothing is stored, so the request itself comes back.
extern "C" COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c) return CLR_INVALID;
    if (c->recorder) {
        recordWords(*c, META_SETPIXEL, {int(colour & 0xFFFF), int(colour >> 16), y, x});
        return colour;
    }
    POINT p = toDevice(c->state, POINT{x, y});
    if (!visible(*c, p.x, p.y)) return CLR_INVALID;
    putPixel(*c, p.x, p.y, colour);
    return rawPixel(*c, p.x, p.y);
}

extern "C" COLORREF GetPixel(HDC dc, int x, int y) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c || c->recorder) return CLR_INVALID;
    POINT p = toDevice(c->state, POINT{x, y});
    if (!visible(*c, p.x, p.y)) return CLR_INVALID;
    return rawPixel(*c, p.x, p.y);
}
