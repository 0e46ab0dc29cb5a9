// Inside the drawing area: surfaces, objects, device contexts and their state, shared by the
// files of the area and by the window area (window contexts, control painting).
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "platform/gdi.h"
#include "platform/metafile.h"

namespace vkgdi {

// A raster of 0x00BBGGRR pixels; a monochrome one holds only black and white.
struct Surface {
    int width = 0, height = 0;
    bool mono = false;
    std::vector<COLORREF> pixels;
    Surface(int w, int h, bool monochrome, COLORREF fill)
        : width(w), height(h), mono(monochrome), pixels(size_t(w) * size_t(h), fill) {}
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    COLORREF& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};
COLORREF toMono(COLORREF c);  // white for light colours, black for dark ones

enum class Kind { pen, brush, font, bitmap, region, palette };

struct Object {
    Kind kind;
    bool stock = false;
    int selections = 0;  // contexts it is selected into
    // pen and brush
    int style = 0;
    int width = 1;
    COLORREF colour = 0;
    std::shared_ptr<Surface> pattern;  // pattern brushes: a copy of the pattern bitmap
    // font
    LOGFONTA font{};
    // bitmap
    std::shared_ptr<Surface> surface;
    DWORD resourceId = 0;  // the id a bitmap was loaded by
    // region: non-overlapping rectangles
    std::vector<RECT> rects;
    // palette
    std::vector<PALETTEENTRY> entries;
};

std::mutex& gdiLock();
std::shared_ptr<Object> objectOf(HGDIOBJ handle);
HGDIOBJ addObject(std::shared_ptr<Object> object);
HGDIOBJ stockObject(int which);
HGDIOBJ addStockObject(std::shared_ptr<Object> object);  // kept for the process, never counted
HGDIOBJ stockBitmap();  // the 1 x 1 monochrome bitmap a memory context starts with
size_t liveObjects();
size_t liveContexts();

enum class DcKind { window, memory, screen, info, metafile };

struct MetaRecorder;

struct DcState {
    HGDIOBJ pen = nullptr, brush = nullptr, font = nullptr, bitmap = nullptr, palette = nullptr;
    COLORREF bk = RGB(255, 255, 255), text = RGB(0, 0, 0);
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int mapMode = MM_TEXT;
    POINT windowOrg{0, 0}, viewportOrg{0, 0}, brushOrg{0, 0}, position{0, 0};
    SIZE windowExt{1, 1}, viewportExt{1, 1};
    bool clipped = false;
    std::vector<RECT> clip;  // device coordinates
};

struct DeviceContext {
    DcKind kind = DcKind::memory;
    std::shared_ptr<Surface> surface;
    POINT origin{0, 0};   // where device (0, 0) lies on the surface
    RECT area{0, 0, 0, 0};  // the drawable part, device coordinates
    HWND window = nullptr;
    DcState state;
    std::vector<DcState> saved;
    std::unique_ptr<MetaRecorder> recorder;
};

std::shared_ptr<DeviceContext> contextOf(HDC dc);
HDC addContext(std::shared_ptr<DeviceContext> context);

// Window contexts, made by the window area over a top-level window's surface.
HDC makeWindowContext(std::shared_ptr<Surface> surface, POINT origin, RECT area, HWND window);
std::shared_ptr<Surface> makeSurface(int width, int height, COLORREF fill);
BOOL releaseWindowContext(HDC dc);  // ReleaseDC and EndPaint
HDC screenContext();
// Copies what fits of `from` into a surface of the new size (windows that change size).
std::shared_ptr<Surface> resizedSurface(const std::shared_ptr<Surface>& from, int width, int height, COLORREF fill);

// Mapping from logical to device coordinates.
POINT toDevice(const DcState& s, POINT p);
POINT toLogical(const DcState& s, POINT p);
RECT toDeviceRect(const DcState& s, const RECT& r);  // normalised

// Pixel access through the clip and the drawable area (device coordinates).
bool visible(const DeviceContext& dc, int x, int y);
void putPixel(DeviceContext& dc, int x, int y, COLORREF c);
COLORREF rawPixel(const DeviceContext& dc, int x, int y);  // CLR_INVALID outside the surface
// The part of a device rectangle inside the drawable area and the surface: loops visit only it.
RECT drawableRect(const DeviceContext& dc, RECT r);

// Raster operations: the ternary code (bits 16..23 of a rop) over pattern, source and destination.
COLORREF ternary(BYTE rop3, COLORREF pattern, COLORREF source, COLORREF dest);
COLORREF binary(int rop2, COLORREF pen, COLORREF dest);
COLORREF brushPixel(const Object* brush, const DcState& s, int x, int y, bool monoTarget);
void fillDeviceRect(DeviceContext& dc, RECT r, const Object* brush, BYTE rop3);

// Regions.
std::vector<RECT> combineRects(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode);
bool rectsContain(const std::vector<RECT>& rects, int x, int y);

// Text with our font.
int glyphRows(unsigned char c, int row);  // 5-bit mask for glyph row 0..7
void drawText(DeviceContext& dc, POINT devicePos, const std::string& text, const RECT* opaque, const INT* dx);

// Monochrome DIBs and device-dependent bits read into a surface.
std::shared_ptr<Surface> surfaceFromDib(const BITMAPINFO* info, const void* bits, size_t available);
std::vector<uint8_t> dibFromSurface(const Surface& s);  // BITMAPINFOHEADER + colours + bits, 1 or 24 bpp
// StretchBlt from pixels (`from` counted from the top) onto a context, in its logical units.
BOOL stretchFromSurface(HDC dc, RECT d, std::shared_ptr<Surface> s, RECT from, DWORD rop);

// Metafile recording (metafile_record.cpp): true when the context records instead of drawing.
struct MetaRecorder {
    MetaRecorder();  // registered, so that deleting an object records its deletion
    ~MetaRecorder();
    std::vector<uint8_t> bits;  // records after the header
    std::vector<HGDIOBJ> slots;  // the player's object table, as it will be
    size_t maxRecordWords = 0;
};
void recordWords(DeviceContext& dc, WORD function, std::initializer_list<int> params);
void recordBytes(DeviceContext& dc, WORD function, const std::vector<uint8_t>& params);
void recordSelect(DeviceContext& dc, HGDIOBJ object);
void recordDelete(HGDIOBJ object);

// Icons (icons.cpp), counted apart from the drawing objects.
size_t liveIcons();
size_t liveMetafiles();

}  // namespace vkgdi
