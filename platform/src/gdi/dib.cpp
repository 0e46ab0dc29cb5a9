// Device-independent bitmaps: checked reading into surfaces, writing from them, and the DIB calls.
#include <cstring>
#include "gdi_internal.h"
#include "platform/little_endian.h"
#include "platform/result_codes.h"

namespace vkgdi {
namespace {

using littleEndian::get16;
using littleEndian::get32;

// Converts device-independent bitmap data to Surface rasters and back, and builds the bitmap calls
// on those two conversions. Reading runs through shapeOf, which checks the header and fills a
// DibShape, and then readBits, which relies on that shape to expand pixels to COLORREF. Writing
// runs through dibFromSurface, which emits 1 or 24 bits per pixel. Surfaces count rows from the
// top while DIB rows usually start at the bottom, so both directions flip y.
struct DibShape {
    int width = 0, height = 0, bpp = 0, colours = 0;
    bool bottomUp = true;
    size_t headerBytes = 0, stride = 0;
};

// `out` is filled before the final length test, so its contents mean nothing when this returns
// false. `available` must cover the header and colour table; room for the pixels is not tested
// here.
bool shapeOf(const uint8_t* p, size_t available, DibShape* out) {
    if (!p || available < 40) return false;
    uint32_t size = get32(p);
    int32_t width = int32_t(get32(p + 4)), height = int32_t(get32(p + 8));
    uint16_t planes = get16(p + 12), bpp = get16(p + 14);
    uint32_t compression = get32(p + 16), used = get32(p + 32);
    if (size < 40 || size > available || planes != 1 || compression != BI_RGB) return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
    // The limit bounds later arithmetic: at 32 bits per pixel a row takes at most 65536 bytes and
    // the whole image 1 GiB. It also rules out the one negative height that could not be negated
    // below.
    if (width <= 0 || width > 16384 || height == 0 || height < -16384 || height > 16384) return false;
    // A zero count means a full table at palette depths, so 4 bits per pixel gives 16 entries.
    // Above 8 bits zero means no table.
    int colours = bpp <= 8 ? (used ? int(used) : 1 << bpp) : int(used);
    if (bpp <= 8 && colours > (1 << bpp)) return false;
    if (colours > 256) return false;
    out->width = width;
    out->height = height < 0 ? -height : height;
    out->bottomUp = height > 0;
    out->bpp = bpp;
    out->colours = colours;
    out->headerBytes = size + size_t(colours) * 4;
    // Rows are padded to whole 32-bit words: 5 pixels at 24 bits make 120 bits, rounded up to 4
    // words or 16 bytes.
    out->stride = (size_t(width) * bpp + 31) / 32 * 4;
    return out->headerBytes <= available;
}

std::shared_ptr<Surface> readBits(const DibShape& d, const uint8_t* colours, const uint8_t* bits) {
    auto s = std::make_shared<Surface>(d.width, d.height, false, 0);
    for (int row = 0; row < d.height; ++row) {
        const uint8_t* line = bits + size_t(row) * d.stride;
        int y = d.bottomUp ? d.height - 1 - row : row;
        for (int x = 0; x < d.width; ++x) {
            COLORREF c = 0;
            if (d.bpp >= 24) {
                const uint8_t* px = line + size_t(x) * size_t(d.bpp / 8);
                // Pixels are stored blue, green, red; the fourth byte of a 32-bit pixel is
                // ignored.
                c = RGB(px[2], px[1], px[0]);
            } else {
                int per = 8 / d.bpp;
                // The leftmost pixel sits in the highest bits. At 4 bits per pixel, x = 3 reads
                // byte 1 with shift 0, its low nibble; x = 2 reads the same byte with shift 4.
                int index = (line[x / per] >> ((per - 1 - x % per) * d.bpp)) & ((1 << d.bpp) - 1);
                // An index past the table leaves the pixel black instead of reading beyond the
                // entries.
                if (index < d.colours) {
                    const uint8_t* q = colours + size_t(index) * 4;
                    c = RGB(q[2], q[1], q[0]);
                }
            }
            s->at(x, y) = c;
        }
    }
    return s;
}

}  // namespace

// Null `bits` means a packed DIB, with pixels straight after the colour table and `available`
// covering everything. With separate `bits`, `available` describes only the header and table, and
// the caller must supply stride times height pixel bytes.
std::shared_ptr<Surface> surfaceFromDib(const BITMAPINFO* info, const void* bits, size_t available) {
    auto* p = reinterpret_cast<const uint8_t*>(info);
    DibShape d;
    if (!shapeOf(p, available, &d)) return nullptr;
    const uint8_t* pixels = bits ? static_cast<const uint8_t*>(bits) : p + d.headerBytes;
    if (!bits && d.headerBytes + d.stride * size_t(d.height) > available) return nullptr;
    // The colour table starts after the size given in the header, which may exceed 40. The result
    // is a colour surface even for 1-bit input.
    return readBits(d, p + get32(p), pixels);
}

std::vector<uint8_t> dibFromSurface(const Surface& s) {
    int bpp = s.mono ? 1 : 24;
    size_t stride = (size_t(s.width) * size_t(bpp) + 31) / 32 * 4;
    // Zero filling matters: row padding, the uncompressed format code and the black palette entry
    // are never written, and mono pixels are only ORed in.
    std::vector<uint8_t> out(40 + (s.mono ? 8 : 0) + stride * size_t(s.height), 0);
    auto w32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    w32(0, 40);
    w32(4, uint32_t(s.width));
    w32(8, uint32_t(s.height));
    out[12] = 1;
    out[14] = uint8_t(bpp);
    w32(20, uint32_t(stride * size_t(s.height)));
    size_t bitsAt = 40;
    if (s.mono) {
        w32(32, 2);
        w32(44, 0x00FFFFFF);  // colour 1 white, colour 0 black
        bitsAt = 48;
    }
    for (int row = 0; row < s.height; ++row) {
        uint8_t* line = out.data() + bitsAt + size_t(row) * stride;
        // The height written is positive, which means bottom-up, so the first stored row is the
        // surface's last.
        int y = s.height - 1 - row;
        for (int x = 0; x < s.width; ++x) {
            COLORREF c = s.pixels[size_t(y) * size_t(s.width) + size_t(x)];
            if (s.mono) {
                // Any nonzero pixel counts as white, which relies on mono surfaces holding only
                // black and white.
                if (c) line[x / 8] |= uint8_t(0x80 >> (x % 8));
            } else {
                line[x * 3] = GetBValue(c);
                line[x * 3 + 1] = GetGValue(c);
                line[x * 3 + 2] = GetRValue(c);
            }
        }
    }
    return out;
}

BOOL stretchFromSurface(HDC dc, RECT d, std::shared_ptr<Surface> s, RECT from, DWORD rop) {
    // A memory context over the pixels is the source of an ordinary stretch.
    auto src = std::make_shared<DeviceContext>();
    src->kind = DcKind::memory;
    src->surface = std::move(s);
    // Read through src->surface because `s` has already been moved from.
    src->area = RECT{0, 0, src->surface->width, src->surface->height};
    HDC source = addContext(src);
    BOOL ok = StretchBlt(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, source, from.left, from.top,
                         from.right - from.left, from.bottom - from.top, rop);
    DeleteDC(source);
    return ok;
}

}  // namespace vkgdi

using namespace vkgdi;

namespace {

// The size of the header and colour table, for callers that pass a BITMAPINFO of their own.
size_t infoBytes(const BITMAPINFO* info) {
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // Uses the same count rule as shapeOf, so both agree on where the table ends: an 8-bit header
    // of 40 bytes with a zero count gives 40 + 1024 = 1064.
    size_t colours = h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : 1u << h.biBitCount) : h.biClrUsed;
    return h.biSize + colours * 4;
}

}  // namespace

extern "C" int SetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT) {
    std::shared_ptr<Object> o = objectOf(bitmap);
    if (!o || o->kind != Kind::bitmap || !info || !bits) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::shared_ptr<Surface> s = surfaceFromDib(info, bits, infoBytes(info));
    if (!s) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Surface& dst = *o->surface;
    // `start` counts scan lines from the bottom of the DIB.
    int done = 0;
    // `done` counts the DIB lines walked, including those that fall outside a smaller destination.
    for (UINT line = start; line < start + lines && int(line) < s->height; ++line, ++done) {
        int y = s->height - 1 - int(line);
        for (int x = 0; x < s->width && x < dst.width; ++x)
            if (y < dst.height) dst.at(x, y) = dst.mono ? toMono(s->at(x, y)) : s->at(x, y);
    }
    return done;
}

// The output format follows the bitmap, not the header passed in: 1 bit for mono, 24 otherwise.
// `info` needs room for two colours when the bitmap is mono.
extern "C" int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT) {
    std::shared_ptr<Object> o = objectOf(bitmap);
    if (!o || o->kind != Kind::bitmap || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::vector<uint8_t> dib = dibFromSurface(*o->surface);
    size_t head = o->surface->mono ? 48 : 40;
    std::memcpy(&info->bmiHeader, dib.data(), 40);
    if (o->surface->mono) std::memcpy(info->bmiColors, dib.data() + 40, 8);
    // With null `bits` the call only reports the header, so a caller can size its buffer and call
    // again.
    if (!bits) return int(o->surface->height);
    // Must match the stride in dibFromSurface, since whole rows are copied from its output.
    size_t stride = (size_t(o->surface->width) * (o->surface->mono ? 1 : 24) + 31) / 32 * 4;
    int done = 0;
    for (UINT line = start; line < start + lines && int(line) < o->surface->height; ++line, ++done)
        std::memcpy(static_cast<uint8_t*>(bits) + size_t(line - start) * stride,
                    dib.data() + head + size_t(line) * stride, stride);
    return done;
}

extern "C" HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                                  const BITMAPINFO* info, UINT usage) {
    if (!header) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    LONG h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    HBITMAP bitmap = CreateBitmap(header->biWidth, h, 1, header->biBitCount == 1 ? 1 : 32, nullptr);
    // A failed or empty copy discards the new bitmap, so its handle is not leaked. Null `bits` or
    // `info` with CBM_INIT ends here too.
    if (bitmap && (init & CBM_INIT) && SetDIBits(dc, bitmap, 0, UINT(h), bits, info, usage) == 0) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

// The source rectangle is flipped to count from the top: with a height of 100, sy = 10 and sh = 20
// select rows 70 up to 90.
extern "C" int StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int sw, int sh,
                             const void* bits, const BITMAPINFO* info, UINT, DWORD rop) {
    if (!contextOf(dc) || !info || !bits) return 0;
    std::shared_ptr<Surface> s = surfaceFromDib(info, bits, infoBytes(info));
    if (!s) return 0;
    // DIB source y counts from the bottom of the image.
    return stretchFromSurface(dc, RECT{x, y, x + width, y + height}, s,
                              RECT{sx, s->height - sy - sh, sx + sw, s->height - sy}, rop)
               ? sh
               : 0;
}
