// The table of drawing objects: stock objects, pens, brushes, fonts, bitmaps, regions, palettes.
#include <cstring>
#include "gdi_internal.h"
#include "platform/result_codes.h"
#include "../token_kinds.h"
#include "../token_table.h"

namespace vkgdi {
namespace {

// Holds pens, brushes, fonts, bitmaps, regions and palettes as shared Object records in one table,
// and hands out handles built from the table's tokens. The Create functions check their arguments,
// fill in an Object and pass it to addObject; later calls turn the handle back into its Object
// through objectOf and check the kind where it matters. Stock objects sit in the same table, are
// made on first request and outlive DeleteObject. The table, the stock array and the stock count
// are guarded by gdiLock, a plain mutex, so code holding it must not call objectOf, addObject or
// stockObject.
TokenTable<Object>& objects() {
    static TokenTable<Object> table(TOKEN_GDI_OBJECT);
    return table;
}
constexpr int kStockCount = 18;
constexpr int kStockBitmap = 16;  // a free stock number
// A null slot means the object has not been made yet, or that makeStock does not know its number.
HGDIOBJ stock[kStockCount];
// Stock entries in the table, kept so that liveObjects can leave them out. Changed under gdiLock.
size_t stockLive = 0;

std::shared_ptr<Object> make(Kind kind) {
    auto o = std::make_shared<Object>();
    o->kind = kind;
    return o;
}

// Runs with gdiLock already held by stockObject, so it adds to the table directly; going through
// addObject would lock the same mutex twice.
HGDIOBJ makeStock(int which) {
    std::shared_ptr<Object> o;
    switch (which) {
        case WHITE_BRUSH:
        case LTGRAY_BRUSH:
        case GRAY_BRUSH:
        case DKGRAY_BRUSH:
        case BLACK_BRUSH: {
            static const COLORREF colours[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                               RGB(64, 64, 64), RGB(0, 0, 0)};
            o = make(Kind::brush);
            o->style = BS_SOLID;
            // The five solid brushes are numbered 0 to 4 in this order, so the stock number is the
            // index: GRAY_BRUSH is 2 and gives 128, 128, 128.
            o->colour = colours[which];
            break;
        }
        case NULL_BRUSH:
            o = make(Kind::brush);
            o->style = BS_NULL;
            break;
        case WHITE_PEN:
        case BLACK_PEN:
            o = make(Kind::pen);
            o->colour = which == WHITE_PEN ? RGB(255, 255, 255) : 0;
            break;
        case NULL_PEN:
            o = make(Kind::pen);
            o->style = PS_NULL;
            break;
        case SYSTEM_FONT:
        case DEFAULT_GUI_FONT:
            o = make(Kind::font);
            o->font.lfHeight = FONT_HEIGHT;
            std::strcpy(o->font.lfFaceName, "System");
            break;
        case DEFAULT_PALETTE: {
            o = make(Kind::palette);
            static const BYTE base[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                             {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                             {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                                             {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                             {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
            for (auto& b : base) o->entries.push_back(PALETTEENTRY{b[0], b[1], b[2], 0});
            break;
        }
        case kStockBitmap:
            o = make(Kind::bitmap);
            o->surface = std::make_shared<Surface>(1, 1, true, RGB(0, 0, 0));
            break;
        default:
            // Leaves before the stock count goes up, so an unknown number changes nothing.
            return nullptr;
    }
    o->stock = true;
    ++stockLive;
    return handleOf<HGDIOBJ>(objects().add(std::move(o)));
}

}  // namespace

std::mutex& gdiLock() {
    static std::mutex lock;
    return lock;
}

// The returned pointer shares ownership, so the Object stays valid for the caller after the lock
// is released, even if the handle is deleted meanwhile.
std::shared_ptr<Object> objectOf(HGDIOBJ handle) {
    std::lock_guard<std::mutex> hold(gdiLock());
    return objects().find(tokenOf(handle));
}

HGDIOBJ addObject(std::shared_ptr<Object> object) {
    std::lock_guard<std::mutex> hold(gdiLock());
    uint32_t token = objects().add(std::move(object));
    // A zero token means the table took no entry; the error is set here so that the Create
    // functions can simply return the handle.
    if (!token) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return handleOf<HGDIOBJ>(token);
}

// The lock covers both the test and the creation, so two threads asking for the same number get
// one object.
HGDIOBJ stockObject(int which) {
    if (which < 0 || which >= kStockCount) return nullptr;
    std::lock_guard<std::mutex> hold(gdiLock());
    if (!stock[which]) stock[which] = makeStock(which);
    return stock[which];
}

// Gives a caller's own object stock treatment: DeleteObject leaves it alone and liveObjects skips
// it. It gets no slot in the stock array, so the caller must keep the handle.
HGDIOBJ addStockObject(std::shared_ptr<Object> object) {
    object->stock = true;
    std::lock_guard<std::mutex> hold(gdiLock());
    ++stockLive;
    return handleOf<HGDIOBJ>(objects().add(std::move(object)));
}

HGDIOBJ stockBitmap() { return stockObject(kStockBitmap); }

size_t liveObjects() {
    std::lock_guard<std::mutex> hold(gdiLock());
    return objects().live() - stockLive;
}

COLORREF toMono(COLORREF c) {
    // The weights add up to 100, so the threshold is 128 * 100 = 12800. Mid grey (128, 128, 128)
    // gives exactly 12800 and turns white; pure red gives 255 * 30 = 7650 and turns black.
    unsigned light = GetRValue(c) * 30u + GetGValue(c) * 59u + GetBValue(c) * 11u;
    return light >= 128u * 100u ? RGB(255, 255, 255) : RGB(0, 0, 0);
}

std::shared_ptr<Surface> makeSurface(int width, int height, COLORREF fill) {
    return std::make_shared<Surface>(width, height, false, fill);
}

}  // namespace vkgdi

using namespace vkgdi;

// The internal stock bitmap borrows a number in the public range, so that number is refused here
// and reached through stockBitmap instead.
extern "C" HGDIOBJ GetStockObject(int which) { return which == kStockBitmap ? nullptr : stockObject(which); }

extern "C" BOOL DeleteObject(HGDIOBJ handle) {
    std::shared_ptr<Object> o = objectOf(handle);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Deleting a stock object reports success but keeps it, since the cached handle in the stock
    // array must stay valid.
    if (o->stock) return TRUE;
    if (o->selections > 0) return FALSE;  // still selected into a context
    // Called while the handle still resolves, and before the lock is taken for the removal.
    recordDelete(handle);
    std::lock_guard<std::mutex> hold(gdiLock());
    objects().remove(tokenOf(handle));
    return TRUE;
}

extern "C" DWORD GetObjectType(HGDIOBJ handle) {
    if (std::shared_ptr<Object> o = objectOf(handle)) {
        switch (o->kind) {
            case Kind::pen:
                return OBJ_PEN;
            case Kind::brush:
                return OBJ_BRUSH;
            case Kind::font:
                return OBJ_FONT;
            case Kind::bitmap:
                return OBJ_BITMAP;
            case Kind::region:
                return OBJ_REGION;
            case Kind::palette:
                return OBJ_PAL;
        }
    }
    // Contexts are not in the object table, so a handle that objectOf does not find is tried as a
    // context before the answer is 0.
    if (std::shared_ptr<DeviceContext> dc = contextOf(static_cast<HDC>(handle))) {
        if (dc->kind == DcKind::metafile) return OBJ_METADC;
        return dc->kind == DcKind::memory ? OBJ_MEMDC : OBJ_DC;
    }
    return 0;
}

extern "C" int GetObjectA(HGDIOBJ handle, int size, void* out) {
    std::shared_ptr<Object> o = objectOf(handle);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Shared copy-out rule: a null buffer asks for the full size, a short buffer gets a truncated
    // copy, and a negative size copies nothing. The result is the number of bytes needed or
    // copied.
    auto give = [&](const void* data, int bytes) {
        if (!out) return bytes;
        int n = size < bytes ? size : bytes;
        if (n < 0) n = 0;
        std::memcpy(out, data, size_t(n));
        return n;
    };
    switch (o->kind) {
        case Kind::bitmap: {
            BITMAP b{};
            b.bmWidth = o->surface->width;
            b.bmHeight = o->surface->height;
            b.bmPlanes = 1;
            b.bmBitsPixel = o->surface->mono ? 1 : 32;
            // Mono rows are padded to 16 bits: a width of 17 gives (17 + 15) / 16 * 2 = 4 bytes.
            // Colour rows take 4 bytes a pixel and need no padding.
            b.bmWidthBytes = o->surface->mono ? ((o->surface->width + 15) / 16) * 2 : o->surface->width * 4;
            return give(&b, sizeof b);
        }
        case Kind::font:
            return give(&o->font, sizeof o->font);
        case Kind::pen: {
            LOGPEN p{UINT(o->style), POINT{o->width, 0}, o->colour};
            return give(&p, sizeof p);
        }
        case Kind::brush: {
            LOGBRUSH b{UINT(o->style), o->colour, 0};
            return give(&b, sizeof b);
        }
        case Kind::palette: {
            // For a palette only the entry count is reported; the colours come from
            // GetPaletteEntries.
            WORD n = WORD(o->entries.size());
            return give(&n, sizeof n);
        }
        case Kind::region:
            return 0;
    }
    return 0;
}

extern "C" HBRUSH CreateSolidBrush(COLORREF colour) {
    auto o = make(Kind::brush);
    o->style = BS_SOLID;
    // Drops the high byte, so the stored colour holds just red, green and blue.
    o->colour = colour & 0xFFFFFF;
    return addObject(std::move(o));
}

extern "C" HBRUSH CreateBrushIndirect(const LOGBRUSH* b) {
    if (!b || (b->lbStyle != BS_SOLID && b->lbStyle != BS_NULL)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto o = make(Kind::brush);
    o->style = int(b->lbStyle);
    o->colour = b->lbColor & 0xFFFFFF;
    return addObject(std::move(o));
}

extern "C" HBRUSH CreatePatternBrush(HBITMAP pattern) {
    std::shared_ptr<Object> bm = objectOf(pattern);
    if (!bm || bm->kind != Kind::bitmap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto o = make(Kind::brush);
    o->style = BS_PATTERN;
    // The brush gets its own copy of the surface, so drawing into the bitmap or deleting it later
    // does not change the brush.
    o->pattern = std::make_shared<Surface>(*bm->surface);
    return addObject(std::move(o));
}

extern "C" HPEN CreatePen(int style, int width, COLORREF colour) {
    if (style < PS_SOLID || style > PS_NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto o = make(Kind::pen);
    o->style = style;
    // Zero and negative widths become a one-unit pen.
    o->width = width < 1 ? 1 : width;
    o->colour = colour & 0xFFFFFF;
    return addObject(std::move(o));
}

extern "C" HPEN CreatePenIndirect(const LOGPEN* p) {
    if (!p) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreatePen(int(p->lopnStyle), p->lopnWidth.x, p->lopnColor);
}

extern "C" HFONT CreateFontIndirectA(const LOGFONTA* font) {
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto o = make(Kind::font);
    o->font = *font;
    // The caller's name may fill the whole array, so the last byte is forced to zero before the
    // name is used as a string.
    o->font.lfFaceName[LF_FACESIZE - 1] = 0;
    return addObject(std::move(o));
}

extern "C" HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bpp, const void* bits) {
    // The size limit also keeps the byte count below in range: 16384 * 16384 * 4 is 2^30, which
    // fits a LONG.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || planes != 1 || (bpp != 1 && bpp != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto o = make(Kind::bitmap);
    o->surface = std::make_shared<Surface>(width, height, bpp == 1, RGB(0, 0, 0));
    // The object must be in the table first, because SetBitmapBits finds its surface through the
    // handle. Without bits the bitmap stays black.
    HBITMAP handle = addObject(o);
    if (handle && bits) {
        LONG bytes = bpp == 1 ? LONG((width + 15) / 16 * 2 * height) : LONG(width) * height * 4;
        SetBitmapBits(handle, DWORD(bytes), bits);
    }
    return handle;
}

extern "C" HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Follows the surface of a memory context: mono if that is mono, otherwise 32-bit.
    bool mono = c->kind == DcKind::memory && c->surface && c->surface->mono;
    return CreateBitmap(width < 1 ? 1 : width, height < 1 ? 1 : height, 1, mono ? 1 : 32, nullptr);
}

// Copies whole rows from the top, up to size bytes, and returns the count. A null buffer still
// counts, but size limits that count too.
extern "C" LONG GetBitmapBits(HBITMAP bitmap, LONG size, void* bits) {
    std::shared_ptr<Object> o = objectOf(bitmap);
    if (!o || o->kind != Kind::bitmap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    Surface& s = *o->surface;
    auto* out = static_cast<BYTE*>(bits);
    LONG n = 0;
    if (s.mono) {
        int stride = (s.width + 15) / 16 * 2;
        for (int y = 0; y < s.height; ++y)
            for (int bx = 0; bx < stride; ++bx, ++n) {
                if (n >= size) return n;
                BYTE v = 0;
                for (int k = 0; k < 8; ++k) {
                    int x = bx * 8 + k;
                    // The leftmost pixel is the highest bit. At width 10 a row has 2 bytes, and
                    // the last 6 bits of the second are padding left at zero.
                    if (x < s.width && s.at(x, y) != 0) v |= BYTE(0x80 >> k);
                }
                if (out) out[n] = v;
            }
        return n;
    }
    for (COLORREF c : s.pixels) {
        // Only whole pixels are written: a size of 10 yields 8 bytes.
        if (n + 4 > size) break;
        // 32-bit device rows: blue, green, red, zero.
        if (out) {
            out[n] = GetBValue(c);
            out[n + 1] = GetGValue(c);
            out[n + 2] = GetRValue(c);
            out[n + 3] = 0;
        }
        n += 4;
    }
    return n;
}

// The reverse of GetBitmapBits, with the same row layout. Input that ends early leaves the
// remaining pixels as they were, and the result is the number of bytes used.
extern "C" LONG SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits) {
    std::shared_ptr<Object> o = objectOf(bitmap);
    if (!o || o->kind != Kind::bitmap || !bits) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    Surface& s = *o->surface;
    auto* in = static_cast<const BYTE*>(bits);
    DWORD n = 0;
    if (s.mono) {
        int stride = (s.width + 15) / 16 * 2;
        for (int y = 0; y < s.height; ++y)
            for (int bx = 0; bx < stride && n < size; ++bx, ++n)
                for (int k = 0; k < 8; ++k) {
                    int x = bx * 8 + k;
                    if (x < s.width) s.at(x, y) = (in[n] & (0x80 >> k)) ? RGB(255, 255, 255) : 0;
                }
        return LONG(n);
    }
    for (COLORREF& c : s.pixels) {
        if (n + 4 > size) break;
        c = RGB(in[n + 2], in[n + 1], in[n]);
        n += 4;
    }
    return LONG(n);
}

extern "C" BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* m) {
    if (!contextOf(dc) || !m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *m = TEXTMETRICA{};
    m->tmHeight = FONT_HEIGHT;
    m->tmAscent = FONT_ASCENT;
    // Derived, so that ascent and descent add up to the height. The figures do not depend on which
    // font is selected.
    m->tmDescent = FONT_HEIGHT - FONT_ASCENT;
    m->tmAveCharWidth = FONT_ADVANCE;
    m->tmMaxCharWidth = FONT_ADVANCE;
    m->tmWeight = 400;
    m->tmDigitizedAspectX = m->tmDigitizedAspectY = 96;
    m->tmFirstChar = 0x20;
    m->tmLastChar = 0xFF;
    m->tmDefaultChar = '?';
    m->tmBreakChar = ' ';
    m->tmPitchAndFamily = 0;  // fixed pitch
    return TRUE;
}

extern "C" HPALETTE CreatePalette(const LOGPALETTE* p) {
    if (!p || p->palVersion != 0x300 || p->palNumEntries == 0 || p->palNumEntries > 1024) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto o = make(Kind::palette);
    o->entries.assign(p->palPalEntry, p->palPalEntry + p->palNumEntries);
    return addObject(std::move(o));
}

extern "C" UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out) {
    std::shared_ptr<Object> o = objectOf(palette);
    if (!o || o->kind != Kind::palette) return 0;
    // A null buffer asks for the palette's size, whatever start and count say.
    if (!out) return UINT(o->entries.size());
    UINT n = 0;
    // Stops at the end of the palette: with 20 entries, start 18 and count 5, two entries are
    // copied. A start past the end copies none.
    for (; n < count && start + n < o->entries.size(); ++n) out[n] = o->entries[start + n];
    return n;
}
