// Conversions between device pixels and HIMETRIC units, and the HIMETRIC mapping of a context.
#include <cstdint>
#include "oleui/units_and_classes.h"
#include "platform/windows.h"

namespace {

// A context's pixels per inch along one axis; a null context asks the screen.
int pixelsPerInch(HDC dc, int axis) {
    // A metafile context is asked directly here; replacing it with the screen is left to
    // resolutionFor.
    if (dc) return GetDeviceCaps(dc, axis);
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, axis);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// The resolution the rectangle and size forms use: the screen's for a null or metafile context
// and for one that knows no resolution.
struct Resolution {
    int x, y;
};
Resolution resolutionFor(HDC dc) {
    // Metafile contexts and contexts reporting zero on either axis take both values from the
    // screen, so the two axes always come from the same source.
    if (dc && GetDeviceCaps(dc, TECHNOLOGY) != DT_METAFILE) {
        Resolution r{GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY)};
        if (r.x != 0 && r.y != 0) return r;
    }
    return {pixelsPerInch(nullptr, LOGPIXELSX), pixelsPerInch(nullptr, LOGPIXELSY)};
}

// a * b / c truncated toward zero, 0 for a zero divisor.
LONG truncatedScale(LONG a, LONG b, LONG c) { return c == 0 ? 0 : static_cast<LONG>(static_cast<int64_t>(a) * b / c); }

}  // namespace

extern "C" int XformWidthPixelsToHimetric(HDC dc, int pixels) {
    // MulDiv rounds to the nearest unit and uses a 64-bit product: at 96 pixels and 2540 units per
    // inch, 100 pixels are 2645.83 and give 2646. A zero resolution gives -1.
    return MulDiv(HIMETRIC_PER_INCH, pixels, pixelsPerInch(dc, LOGPIXELSX));
}
extern "C" int XformHeightPixelsToHimetric(HDC dc, int pixels) {
    return MulDiv(HIMETRIC_PER_INCH, pixels, pixelsPerInch(dc, LOGPIXELSY));
}
extern "C" int XformWidthHimetricToPixels(HDC dc, int himetric) {
    // Multiplying before dividing keeps precision: 2646 units at 96 per inch are 100.006 pixels,
    // hence 100.
    return MulDiv(pixelsPerInch(dc, LOGPIXELSX), himetric, HIMETRIC_PER_INCH);
}
extern "C" int XformHeightHimetricToPixels(HDC dc, int himetric) {
    return MulDiv(pixelsPerInch(dc, LOGPIXELSY), himetric, HIMETRIC_PER_INCH);
}

// Keeps the size and drops the position. The result has its lower left corner at the origin with y
// pointing up: at 96 per inch, (10,20)-(106,116) becomes left 0, top 2540, right 2540, bottom 0.
extern "C" void XformRectPixelsToHimetric(HDC dc, const RECT* device, RECT* himetric) {
    if (!device || !himetric) return;
    Resolution r = resolutionFor(dc);
    // Built in a local and stored afterwards, so source and destination may be the same rectangle.
    RECT out{0, MulDiv(HIMETRIC_PER_INCH, device->bottom - device->top, r.y),
             MulDiv(HIMETRIC_PER_INCH, device->right - device->left, r.x), 0};
    *himetric = out;
}

// Uses the same layout: the scaled width goes to right, the vertical extent to top, and left and
// bottom are 0.
extern "C" void XformRectHimetricToPixels(HDC dc, const RECT* himetric, RECT* device) {
    if (!himetric || !device) return;
    Resolution r = resolutionFor(dc);
    RECT out{0, MulDiv(r.y, himetric->bottom - himetric->top, HIMETRIC_PER_INCH),
             MulDiv(r.x, himetric->right - himetric->left, HIMETRIC_PER_INCH), 0};
    *device = out;
}

// Sizes are cut off where the width and height functions round: 100 pixels at 96 per inch give
// 2645 here, not 2646.
extern "C" void XformSizePixelsToHimetric(HDC dc, const SIZEL* device, SIZEL* himetric) {
    if (!device || !himetric) return;
    Resolution r = resolutionFor(dc);
    SIZEL out{truncatedScale(device->cx, HIMETRIC_PER_INCH, r.x), truncatedScale(device->cy, HIMETRIC_PER_INCH, r.y)};
    *himetric = out;
}

extern "C" void XformSizeHimetricToPixels(HDC dc, const SIZEL* himetric, SIZEL* device) {
    if (!himetric || !device) return;
    Resolution r = resolutionFor(dc);
    // Truncating again can cost a pixel on the way back: 2645 units are 99.97 pixels and give 99.
    SIZEL out{truncatedScale(himetric->cx, r.x, HIMETRIC_PER_INCH),
              truncatedScale(himetric->cy, r.y, HIMETRIC_PER_INCH)};
    *device = out;
}

// Ties the lower left corners together and lets y grow upward. For device (10,20)-(106,116) and
// HIMETRIC (0,2540)-(2540,0), the window extent is (2540,2540) and the viewport extent (96,-96)
// from origin (10,116), so logical y 2540 lands on device y 20.
extern "C" int SetDCHimetricMapping(HDC dc, const RECT* device, const RECT* himetric, OleStdSavedMapping* savedWindow,
                                    OleStdSavedMapping* savedViewport) {
    if (!device || !himetric) return 0;
    OleStdSavedMapping window{}, viewport{};
    // Has to precede the extents, which the fixed mapping modes ignore. The mode returned is
    // needed by RestoreDCMapping.
    int previous = SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, himetric->left, himetric->bottom, &window.origin);
    SetWindowExtEx(dc, himetric->right - himetric->left, himetric->top - himetric->bottom, &window.extent);
    SetViewportOrgEx(dc, device->left, device->bottom, &viewport.origin);
    SetViewportExtEx(dc, device->right - device->left, device->top - device->bottom, &viewport.extent);
    // The setters reported the former values; both are handed out for RestoreDCMapping, and a
    // caller not interested passes null.
    if (savedWindow) *savedWindow = window;
    if (savedViewport) *savedViewport = viewport;
    return previous;
}

extern "C" int SetDCHimetricMappingForRect(HDC dc, const RECT* device, RECT* himetric, OleStdSavedMapping* savedWindow,
                                           OleStdSavedMapping* savedViewport) {
    if (!device || !himetric) return 0;
    // Fills the caller's HIMETRIC rectangle, which is therefore an output as well as the input of
    // the mapping.
    XformRectPixelsToHimetric(dc, device, himetric);
    if (dc) return SetDCHimetricMapping(dc, device, himetric, savedWindow, savedViewport);
    // Without a context, the former mode and saved mapping describe a screen context that is
    // released again before returning.
    HDC screen = GetDC(nullptr);
    int previous = SetDCHimetricMapping(screen, device, himetric, savedWindow, savedViewport);
    ReleaseDC(nullptr, screen);
    return previous;
}

extern "C" int RestoreDCMapping(HDC dc, int mapMode, const OleStdSavedMapping* savedWindow,
                                const OleStdSavedMapping* savedViewport) {
    // The mode goes first because changing it can replace the extents. The window extent then
    // precedes the viewport extent, as MM_ISOTROPIC requires.
    SetMapMode(dc, mapMode);
    if (savedWindow) {
        SetWindowOrgEx(dc, savedWindow->origin.x, savedWindow->origin.y, nullptr);
        SetWindowExtEx(dc, savedWindow->extent.cx, savedWindow->extent.cy, nullptr);
    }
    if (savedViewport) {
        SetViewportOrgEx(dc, savedViewport->origin.x, savedViewport->origin.y, nullptr);
        SetViewportExtEx(dc, savedViewport->extent.cx, savedViewport->extent.cy, nullptr);
    }
    // Echoes the mode passed in, not the one that was active before the call.
    return mapMode;
}
