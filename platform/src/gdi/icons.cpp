// Icons and cursors: typed handles holding a mask and a colour image, and the resource they came
// from, so that a test can ask which one a control shows.
#include "gdi_internal.h"
#include "icon_table.h"
#include "platform/result_codes.h"
#include "../token_kinds.h"
#include "../token_table.h"

namespace vkgdi {
namespace {

// Keeps icons and cursors in a token table of their own, each with a mask surface and a colour
// surface, under the same gdiLock as the drawing objects. CreateIcon decodes raw rows into those
// surfaces, while module loaders can fill in an Icon themselves and call addIcon. Drawing and
// queries fetch the Icon through iconOf and work on the shared pointer after the lock is released.
TokenTable<Icon>& icons() {
    static TokenTable<Icon> table(TOKEN_ICON);
    return table;
}

// Device rows padded to 16 bits, 1 or 24/32 bits a pixel, into a surface.
std::shared_ptr<Surface> fromRows(int w, int h, int bpp, const BYTE* rows) {
    // The surface is made in colour form even for 1-bit rows. No length comes with the rows, so
    // the caller must supply h times the stride in bytes.
    auto s = std::make_shared<Surface>(w, h, false, 0);
    // Rounds each row up to 16 bits: 5 pixels at 24 bits are 120 bits, giving 135 / 16 * 2 = 16
    // bytes.
    size_t stride = (size_t(w) * size_t(bpp) + 15) / 16 * 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const BYTE* line = rows + size_t(y) * stride;
            if (bpp == 1)
                s->at(x, y) = (line[x / 8] & (0x80 >> (x % 8))) ? RGB(255, 255, 255) : 0;
            else {
                // Bytes come as blue, green, red; at 32 bits the fourth byte is skipped.
                const BYTE* p = line + size_t(x) * size_t(bpp / 8);
                s->at(x, y) = RGB(p[2], p[1], p[0]);
            }
        }
    return s;
}

}  // namespace

HICON addIcon(std::shared_ptr<Icon> icon) {
    std::lock_guard<std::mutex> hold(gdiLock());
    return handleOf<HICON>(icons().add(std::move(icon)));
}

std::shared_ptr<Icon> iconOf(HICON icon) {
    std::lock_guard<std::mutex> hold(gdiLock());
    return icons().find(tokenOf(icon));
}

// Leaves out shared icons, which DestroyIcon does not remove, so the count shows just those a
// caller still has to destroy.
size_t liveIcons() {
    std::lock_guard<std::mutex> hold(gdiLock());
    size_t shared = 0;
    icons().forEach([&](const std::shared_ptr<Icon>& i) { shared += i->shared ? 1 : 0; });
    return icons().live() - shared;
}

}  // namespace vkgdi

using namespace vkgdi;

extern "C" HICON CreateIcon(HINSTANCE instance, int width, int height, BYTE planes, BYTE bpp, const BYTE* mask,
                            const BYTE* colour) {
    // Both images are required, and the size limit is checked before any row is read.
    if (width <= 0 || height <= 0 || width > 256 || height > 256 || planes != 1 || !mask || !colour ||
        (bpp != 1 && bpp != 24 && bpp != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto icon = std::make_shared<Icon>();
    icon->module = instance;
    icon->mask = fromRows(width, height, 1, mask);
    icon->colour = fromRows(width, height, bpp, colour);
    return addIcon(std::move(icon));
}

extern "C" HICON CopyIcon(HICON handle) {
    std::shared_ptr<Icon> icon = iconOf(handle);
    if (!icon) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Copies the record but not the pixels: both icons point at the same surfaces, and the
    // resource id and name carry over.
    auto copy = std::make_shared<Icon>(*icon);
    // Makes the copy destroyable even when the source came from a module.
    copy->shared = false;
    return addIcon(std::move(copy));
}

extern "C" BOOL DestroyIcon(HICON handle) {
    // Find, test and remove happen under one lock, so the table is used directly; iconOf would
    // lock again.
    std::lock_guard<std::mutex> hold(gdiLock());
    std::shared_ptr<Icon> icon = icons().find(tokenOf(handle));
    if (!icon) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (icon->shared) return TRUE;  // icons loaded from modules stay for the process
    icons().remove(tokenOf(handle));
    return TRUE;
}

extern "C" BOOL DrawIcon(HDC dc, int x, int y, HICON handle) {
    std::shared_ptr<Icon> icon = iconOf(handle);
    if (!icon || !contextOf(dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Drawn at the image's own size. Where the mask is white and the colour black, the screen
    // pixel survives both steps; where the mask is black, the AND leaves 0 and the XOR puts the
    // colour there.
    int w = icon->colour->width, h = icon->colour->height;
    RECT to{x, y, x + w, y + h}, from{0, 0, w, h};
    // The mask clears where the icon is opaque; the colour image is then XORed in.
    return stretchFromSurface(dc, to, icon->mask, from, SRCAND) &&
           stretchFromSurface(dc, to, icon->colour, from, SRCINVERT);
}

extern "C" BOOL GetIconInfo(HICON handle, ICONINFO* info) {
    std::shared_ptr<Icon> icon = iconOf(handle);
    if (!icon || !info) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int w = icon->colour->width, h = icon->colour->height;
    info->fIcon = !icon->cursor;
    // An icon has no hotspot of its own and reports its centre: 16 for a width of 32.
    info->xHotspot = DWORD(icon->cursor ? icon->hotspot.x : w / 2);
    info->yHotspot = DWORD(icon->cursor ? icon->hotspot.y : h / 2);
    // The caller receives two new bitmaps to delete, separate from the icon's surfaces.
    info->hbmMask = CreateBitmap(w, h, 1, 1, nullptr);
    info->hbmColor = CreateBitmap(w, h, 1, 32, nullptr);
    std::shared_ptr<Object> m = objectOf(info->hbmMask), c = objectOf(info->hbmColor);
    if (!m || !c) return FALSE;
    *m->surface = *icon->mask;
    // CreateIcon stores masks in colour form and the assignment copied that flag too, so it is set
    // back for the bitmap to report 1 bit a pixel.
    m->surface->mono = true;
    *c->surface = *icon->colour;
    return TRUE;
}

DWORD imageResourceId(HANDLE handle) {
    // Icons are tried first, then bitmaps; anything else gives 0.
    if (std::shared_ptr<Icon> icon = iconOf(static_cast<HICON>(handle))) return icon->resourceId;
    std::shared_ptr<Object> bitmap = objectOf(handle);
    return bitmap && bitmap->kind == Kind::bitmap ? bitmap->resourceId : 0;
}

bool isCursorHandle(HICON handle) {
    std::shared_ptr<Icon> icon = iconOf(handle);
    return icon && icon->cursor;
}
