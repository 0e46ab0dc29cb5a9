// Drawing: device contexts over a 32-bit pixel raster (window, memory and screen contexts),
// objects, regions, mapping modes, raster operations, our bitmap font, icons and bitmaps.
#pragma once
#include "platform/export.h"
#include "platform/geometry.h"
#include "platform/types.h"

using COLORREF = DWORD;  // 0x00BBGGRR
// Red sits in the lowest byte: RGB(0x12, 0x34, 0x56) is 0x00563412. Each byte is widened to
// COLORREF before its shift, and the top byte stays 0, so no result can equal CLR_INVALID.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return COLORREF(r) | COLORREF(g) << 8 | COLORREF(b) << 16; }
// The cast to BYTE does the masking in these three: for 0x00563412 the green getter shifts to
// 0x5634 and keeps 0x34. The top byte is dropped.
constexpr BYTE GetRValue(COLORREF c) { return BYTE(c); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE(c >> 8); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE(c >> 16); }
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

using HBITMAP = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HPEN = HGDIOBJ;
using HFONT = HGDIOBJ;
using HRGN = HGDIOBJ;
using HPALETTE = HGDIOBJ;


extern "C" {
// Rectangles are half-open: left and top belong to them, right and bottom do not. {0, 0, 10, 5} is
// 10 wide and holds the point (9, 4) but not (10, 4).
VKPLATFORM_API BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);
VKPLATFORM_API BOOL SetRectEmpty(RECT* rect);
VKPLATFORM_API BOOL CopyRect(RECT* to, const RECT* from);
VKPLATFORM_API BOOL IsRectEmpty(const RECT* rect);
VKPLATFORM_API BOOL PtInRect(const RECT* rect, POINT point);
VKPLATFORM_API BOOL OffsetRect(RECT* rect, int dx, int dy);
// Moves every side outward, so the width grows by twice dx: {10, 10, 20, 20} inflated by 2 and 3
// becomes {8, 7, 22, 23}. Negative amounts shrink it.
VKPLATFORM_API BOOL InflateRect(RECT* rect, int dx, int dy);
VKPLATFORM_API BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);
VKPLATFORM_API BOOL UnionRect(RECT* out, const RECT* a, const RECT* b);
VKPLATFORM_API BOOL EqualRect(const RECT* a, const RECT* b);
// a * b / c with a 64-bit product, rounded half away from zero; -1 when c is 0.
VKPLATFORM_API int MulDiv(int a, int b, int c);
}

// System colours: fixed values for the headless screen. A brush handle of COLOR_x + 1 paints colour x.
inline constexpr int COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_WINDOW = 5,
                     COLOR_WINDOWFRAME = 6, COLOR_WINDOWTEXT = 8, COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14,
                     COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16, COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18,
                     COLOR_BTNHIGHLIGHT = 20, COLOR_COUNT = 25;
extern "C" {
// Takes the plain COLOR_x index, without the + 1 of brush handles: COLOR_WINDOW is 5 here and 6 as
// a brush. The + 1 keeps COLOR_SCROLLBAR, which is 0, from looking like a null handle.
VKPLATFORM_API DWORD GetSysColor(int index);
VKPLATFORM_API HBRUSH GetSysColorBrush(int index);
}

// ---- device contexts ----
extern "C" {
// A new memory context holds a 1 by 1 monochrome bitmap, so select a real bitmap before drawing.
// Release it with DeleteDC.
VKPLATFORM_API HDC CreateCompatibleDC(HDC like);
VKPLATFORM_API BOOL DeleteDC(HDC dc);
// "DISPLAY" (or a null driver) gives a context on the screen; other drivers an information context
// with the screen's answers. The mode block is accepted and ignored.
VKPLATFORM_API HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const void* mode);
VKPLATFORM_API HDC CreateICA(LPCSTR driver, LPCSTR device, LPCSTR port, const void* mode);
// Pushes the context's state and returns its level. Restoring an earlier level also drops those
// saved after it: after levels 1 and 2, RestoreDC(dc, 1) discards both.
VKPLATFORM_API int SaveDC(HDC dc);
VKPLATFORM_API BOOL RestoreDC(HDC dc, int saved);  // -1: the last one saved
// Returns the object it replaces. Keep that handle and select it back before deleting your own
// object or the context. Palettes go through SelectPalette instead.
VKPLATFORM_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
VKPLATFORM_API HGDIOBJ GetCurrentObject(HDC dc, UINT kind);
}
inline constexpr UINT OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_METADC = 4, OBJ_PAL = 5, OBJ_FONT = 6,
                      OBJ_BITMAP = 7, OBJ_REGION = 8, OBJ_METAFILE = 9, OBJ_MEMDC = 10;
// The bitmap, brush, pen, font, region and palette handles are all the same C++ type, so the
// compiler accepts a pen where a brush belongs. This call tells them apart at run time, with an
// OBJ_* value.
extern "C" VKPLATFORM_API DWORD GetObjectType(HGDIOBJ object);

// ---- device capabilities ----
inline constexpr int TECHNOLOGY = 2, HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, BITSPIXEL = 12,
                     PLANES = 14, NUMCOLORS = 24, RASTERCAPS = 38, LOGPIXELSX = 88, LOGPIXELSY = 90,
                     SIZEPALETTE = 104, NUMRESERVED = 106;
// Answers to the TECHNOLOGY query. They share the DT_ prefix with the DrawTextA flags further down
// but not their meaning: DT_RASDISPLAY and DT_CENTER are both 1.
inline constexpr int DT_PLOTTER = 0, DT_RASDISPLAY = 1, DT_RASPRINTER = 2, DT_METAFILE = 5;
// Bits of the RASTERCAPS answer, to be tested with & and not compared whole.
inline constexpr int RC_BITBLT = 1, RC_PALETTE = 0x100, RC_STRETCHBLT = 0x800;
extern "C" VKPLATFORM_API int GetDeviceCaps(HDC dc, int index);

// Tests: the screen's dots per inch (96 by default) and whether it is a palette device (off by default).
VKPLATFORM_API void setScreenDpi(int dpi);
VKPLATFORM_API void setScreenPalette(bool palette);

// ---- objects ----
inline constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4,
                     NULL_BRUSH = 5, HOLLOW_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8,
                     SYSTEM_FONT = 13, DEFAULT_PALETTE = 15, DEFAULT_GUI_FONT = 17;
inline constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_NULL = 5;
inline constexpr UINT BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_PATTERN = 3;

// With BS_PATTERN, lbHatch carries the handle of the pattern bitmap and lbColor is ignored.
struct LOGBRUSH { UINT lbStyle; COLORREF lbColor; LONG lbHatch; };
// Only the x of lopnWidth is the pen width; y is unused.
struct LOGPEN { UINT lopnStyle; POINT lopnWidth; COLORREF lopnColor; };
struct BITMAP {
    LONG bmType, bmWidth, bmHeight, bmWidthBytes;
    WORD bmPlanes, bmBitsPixel;
    LPVOID bmBits;
};
// 16 bytes of LONGs, 4 of WORDs and 4 for the pointer: the layout holds only where pointers are 32
// bits wide.
static_assert(sizeof(BITMAP) == 24);

inline constexpr int LF_FACESIZE = 32;
struct LOGFONTA {
    // A negative lfHeight asks for a character height, a positive one for a cell height. Ten
    // points at 96 dots per inch is -MulDiv(10, 96, 72), which is -13.
    LONG lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight;
    BYTE lfItalic, lfUnderline, lfStrikeOut, lfCharSet, lfOutPrecision, lfClipPrecision, lfQuality,
        lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTA) == 60);
struct TEXTMETRICA {
    LONG tmHeight, tmAscent, tmDescent, tmInternalLeading, tmExternalLeading, tmAveCharWidth, tmMaxCharWidth,
        tmWeight, tmOverhang, tmDigitizedAspectX, tmDigitizedAspectY;
    BYTE tmFirstChar, tmLastChar, tmDefaultChar, tmBreakChar, tmItalic, tmUnderlined, tmStruckOut,
        tmPitchAndFamily, tmCharSet;
};
// The fields take 44 + 9 = 53 bytes; alignment to the LONGs rounds that up to 56.
static_assert(sizeof(TEXTMETRICA) == 56);

extern "C" {
VKPLATFORM_API HGDIOBJ GetStockObject(int which);
// An object must not be deleted while a context still has it selected: select the previous one
// back first. Stock objects are shared and need no deletion.
VKPLATFORM_API BOOL DeleteObject(HGDIOBJ object);
// What is written to `out` depends on the kind of object: BITMAP, LOGBRUSH, LOGPEN or LOGFONTA.
// `size` limits the bytes copied.
VKPLATFORM_API int GetObjectA(HGDIOBJ object, int size, void* out);
VKPLATFORM_API HBRUSH CreateSolidBrush(COLORREF colour);
VKPLATFORM_API HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
VKPLATFORM_API HBRUSH CreatePatternBrush(HBITMAP pattern);
VKPLATFORM_API HPEN CreatePen(int style, int width, COLORREF colour);
VKPLATFORM_API HPEN CreatePenIndirect(const LOGPEN* pen);
VKPLATFORM_API HFONT CreateFontIndirectA(const LOGFONTA* font);
VKPLATFORM_API BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
// `bits` rows are padded to 16 bits (the 16-bit rule of device-dependent bitmaps); 1 or 32 bits a pixel.
VKPLATFORM_API HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
VKPLATFORM_API HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// Rows come top-down with the 16-bit padding of CreateBitmap, not the DIB layout: 8 pixels at 1
// bit take 2 bytes here and 4 in a DIB row.
VKPLATFORM_API LONG GetBitmapBits(HBITMAP bitmap, LONG size, void* bits);
VKPLATFORM_API LONG SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits);
}

// Our bitmap font: every character of every font advances the same width; the height is fixed.
inline constexpr int FONT_ADVANCE = 6;
// With the fixed advance, four characters measure 24 by 12 pixels. An ascent of 10 leaves 2 rows
// below the baseline.
inline constexpr int FONT_HEIGHT = 12;
inline constexpr int FONT_ASCENT = 10;

// ---- palettes ----
inline constexpr BYTE PC_RESERVED = 1, PC_EXPLICIT = 2, PC_NOCOLLAPSE = 4;
struct PALETTEENTRY { BYTE peRed, peGreen, peBlue, peFlags; };
// palPalEntry is the start of an array of palNumEntries entries, so allocate for the rest: 256
// colours need 8 + 255 * 4 = 1028 bytes.
struct LOGPALETTE { WORD palVersion, palNumEntries; PALETTEENTRY palPalEntry[1]; };
extern "C" {
VKPLATFORM_API HPALETTE CreatePalette(const LOGPALETTE* palette);
VKPLATFORM_API UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* out);
VKPLATFORM_API UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out);
VKPLATFORM_API HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
// Maps the palette last selected into the context, so call it after SelectPalette and before
// drawing with its colours.
VKPLATFORM_API UINT RealizePalette(HDC dc);
}

// ---- regions and clipping ----
inline constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
// Results of the region and clip calls that return int. NULLREGION is a success with an empty
// area; only ERROR means failure.
inline constexpr int ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;
extern "C" {
VKPLATFORM_API HRGN CreateRectRgn(int left, int top, int right, int bottom);
VKPLATFORM_API HRGN CreateRectRgnIndirect(const RECT* rect);
// `out` must already be a valid region; its old contents are replaced. RGN_DIFF is `a` minus `b`,
// so the order matters, and RGN_COPY uses only `a`.
VKPLATFORM_API int CombineRgn(HRGN out, HRGN a, HRGN b, int mode);
VKPLATFORM_API int OffsetRgn(HRGN region, int dx, int dy);
VKPLATFORM_API int GetRgnBox(HRGN region, RECT* box);
VKPLATFORM_API BOOL PtInRegion(HRGN region, int x, int y);
VKPLATFORM_API BOOL EqualRgn(HRGN a, HRGN b);
VKPLATFORM_API BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
// A copy of the region (device coordinates) is the clip; null removes the clip.
VKPLATFORM_API int SelectClipRgn(HDC dc, HRGN region);
// Takes logical coordinates, unlike SelectClipRgn, and can only narrow the clip. Wrap it in SaveDC
// and RestoreDC to get the wider clip back.
VKPLATFORM_API int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
VKPLATFORM_API int GetClipBox(HDC dc, RECT* box);
VKPLATFORM_API BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
VKPLATFORM_API BOOL PaintRgn(HDC dc, HRGN region);
VKPLATFORM_API BOOL InvertRgn(HDC dc, HRGN region);
}

// ---- mapping ----
inline constexpr int MM_TEXT = 1, MM_LOMETRIC = 2, MM_HIMETRIC = 3, MM_LOENGLISH = 4, MM_HIENGLISH = 5,
                     MM_TWIPS = 6, MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8;
extern "C" {
VKPLATFORM_API int SetMapMode(HDC dc, int mode);  // the previous mode
VKPLATFORM_API int GetMapMode(HDC dc);
// Device = (logical - window origin) * viewport extent / window extent + viewport origin. With
// origins 100 and 20 and extents 1000 and 500, logical 300 maps to 200 * 500 / 1000 + 20 = 120.
VKPLATFORM_API BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
VKPLATFORM_API BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* previous);
VKPLATFORM_API BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
// Extents can be set only in MM_ISOTROPIC and MM_ANISOTROPIC; the other modes fix them. In
// MM_ISOTROPIC set the window extent first, because the viewport extent is adjusted to keep both
// axes at one scale.
VKPLATFORM_API BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* previous);
VKPLATFORM_API BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous);
VKPLATFORM_API BOOL GetWindowOrgEx(HDC dc, POINT* out);
VKPLATFORM_API BOOL GetWindowExtEx(HDC dc, SIZE* out);
VKPLATFORM_API BOOL GetViewportOrgEx(HDC dc, POINT* out);
VKPLATFORM_API BOOL GetViewportExtEx(HDC dc, SIZE* out);
// Converts the points in place. In modes whose y axis points up, a converted rectangle can have
// top and bottom exchanged.
VKPLATFORM_API BOOL DPtoLP(HDC dc, POINT* points, int count);
VKPLATFORM_API BOOL LPtoDP(HDC dc, POINT* points, int count);
VKPLATFORM_API BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous);
}

// ---- drawing ----
inline constexpr int TRANSPARENT = 1, OPAQUE = 2;
// How the pen or brush colour mixes with the pixel already there, for lines and filled shapes.
// Blits use the codes below instead.
inline constexpr int R2_BLACK = 1, R2_NOT = 6, R2_XORPEN = 7, R2_NOP = 11, R2_COPYPEN = 13, R2_WHITE = 16;
// Bits 16 to 23 are the result for pattern 0xF0, source 0xCC and destination 0xAA. SRCPAINT is
// 0xCC | 0xAA = 0xEE and SRCINVERT is 0xCC ^ 0xAA = 0x66.
inline constexpr DWORD SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
                       SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6,
                       MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09,
                       PATINVERT = 0x005A0049, DSTINVERT = 0x00550009, BLACKNESS = 0x00000042,
                       WHITENESS = 0x00FF0062;
inline constexpr UINT ETO_OPAQUE = 2, ETO_CLIPPED = 4;
// DT_TOP and DT_LEFT are 0, so they cannot be tested with &; they hold when the competing flags
// are absent. DT_VCENTER and DT_BOTTOM take effect only with DT_SINGLELINE.
inline constexpr UINT DT_TOP = 0, DT_LEFT = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_BOTTOM = 8,
                      DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100,
                      DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800;

extern "C" {
VKPLATFORM_API int SetBkMode(HDC dc, int mode);
VKPLATFORM_API int GetBkMode(HDC dc);
VKPLATFORM_API COLORREF SetBkColor(HDC dc, COLORREF colour);
VKPLATFORM_API COLORREF GetBkColor(HDC dc);
VKPLATFORM_API COLORREF SetTextColor(HDC dc, COLORREF colour);
VKPLATFORM_API COLORREF GetTextColor(HDC dc);
VKPLATFORM_API int SetROP2(HDC dc, int mode);
VKPLATFORM_API int GetROP2(HDC dc);
VKPLATFORM_API COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
VKPLATFORM_API COLORREF GetPixel(HDC dc, int x, int y);
// There is no source context, so only codes that ignore the source fit, such as PATCOPY,
// PATINVERT, DSTINVERT, BLACKNESS and WHITENESS.
VKPLATFORM_API BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
VKPLATFORM_API BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
VKPLATFORM_API BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                DWORD rop);
VKPLATFORM_API BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
// Draws from the current position up to, but not including, the end point, then makes that point
// current. From (0, 0) to (5, 0) it covers x 0 to 4.
VKPLATFORM_API BOOL LineTo(HDC dc, int x, int y);
VKPLATFORM_API BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
VKPLATFORM_API BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
VKPLATFORM_API int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
VKPLATFORM_API int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
VKPLATFORM_API BOOL InvertRect(HDC dc, const RECT* rect);
// XOR of a dotted frame: drawing it twice restores every pixel.
VKPLATFORM_API BOOL DrawFocusRect(HDC dc, const RECT* rect);
VKPLATFORM_API BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
// `dx` gives the advance after each character in place of the font's own. `rect` matters only with
// ETO_OPAQUE, which fills it, or ETO_CLIPPED, which limits the text to it.
VKPLATFORM_API BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx);
VKPLATFORM_API LONG TabbedTextOutA(HDC dc, int x, int y, LPCSTR text, int count, int tabs, const INT* tabStops, int tabOrigin);
// With DT_CALCRECT it draws nothing and resizes `rect` to the text. An & underlines the next
// character unless DT_NOPREFIX is set.
VKPLATFORM_API int DrawTextA(HDC dc, LPCSTR text, int count, RECT* rect, UINT format);
VKPLATFORM_API BOOL GetTextExtentPointA(HDC dc, LPCSTR text, int count, SIZE* size);
VKPLATFORM_API BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size);
VKPLATFORM_API int Escape(HDC dc, int escape, int size, LPCSTR in, void* out);
}
inline constexpr int MFCOMMENT = 15;

// ---- device-independent bitmaps ----
struct BITMAPINFOHEADER {
    // The caller sets this to the header's own size, 40, before passing the structure in.
    DWORD biSize;
    LONG biWidth, biHeight;
    WORD biPlanes, biBitCount;
    DWORD biCompression, biSizeImage;
    LONG biXPelsPerMeter, biYPelsPerMeter;
    // For 8 bits a pixel or fewer, biClrUsed 0 means the full colour table, 2 to the power of
    // biBitCount.
    DWORD biClrUsed, biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
// Blue comes first, the reverse of COLORREF and PALETTEENTRY, so entries cannot be copied across
// byte for byte.
struct RGBQUAD { BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved; };
// bmiColors is the start of the colour table: a full 8-bit one needs 40 + 256 * 4 = 1064 bytes.
struct BITMAPINFO { BITMAPINFOHEADER bmiHeader; RGBQUAD bmiColors[1]; };
inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD CBM_INIT = 4;
extern "C" {
// DIB rows are bottom-up (positive height), padded to 32 bits; 1, 4, 8, 24 or 32 bits a pixel.
VKPLATFORM_API int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
// Size the buffer by padded rows: 5 pixels at 24 bits are 120 bits, rounded up to 128, so 16 bytes
// a row. The bitmap must not be selected into a context during the call.
VKPLATFORM_API int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);
// `bits` and `info` are used only when `init` is CBM_INIT; otherwise the pixels are left
// uninitialised.
VKPLATFORM_API HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage);
VKPLATFORM_API int StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop);
}

// ---- icons, bitmaps and cursors from modules ----
struct ICONINFO { BOOL fIcon; DWORD xHotspot, yHotspot; HBITMAP hbmMask, hbmColor; };
extern "C" {
// `mask` and `colour` are device-dependent rows (16-bit padded); 1-bit colour rows when bitsPerPixel is 1.
VKPLATFORM_API HICON CreateIcon(HINSTANCE instance, int width, int height, BYTE planes, BYTE bitsPerPixel, const BYTE* mask,
                 const BYTE* colour);
VKPLATFORM_API HICON CopyIcon(HICON icon);
VKPLATFORM_API BOOL DestroyIcon(HICON icon);
VKPLATFORM_API BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
// hbmMask and hbmColor are new bitmaps that the caller must release with DeleteObject.
VKPLATFORM_API BOOL GetIconInfo(HICON icon, ICONINFO* info);
}

// ---- screen pixels for tests ----
// The raster behind a context, read back in device coordinates: -1 outside it.
VKPLATFORM_API LONG rasterPixel(HDC dc, int x, int y);
VKPLATFORM_API int rasterWidth(HDC dc);
VKPLATFORM_API int rasterHeight(HDC dc);

// Tests: the resource id an icon, cursor or bitmap was loaded by (0 when made by a call), and
// whether an icon handle is a cursor.
VKPLATFORM_API DWORD imageResourceId(HANDLE image);
// Icons and cursors share the HICON type, so the handle's type alone cannot tell them apart.
VKPLATFORM_API bool isCursorHandle(HICON icon);
