// Drawing on the pixel raster: raster operations, masks, focus rectangles, regions, mapping,
// device capabilities and the font's metrics.
#include <algorithm>
#include <vector>
#include "platform/gdi.h"
#include "platform/result_codes.h"
#include "window_leak_check.h"

namespace {

// A memory context over a colour bitmap of its own.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    // The bitmap has to be selected before the fill, since a new memory context does not yet draw
    // on it. mono chooses one bit per pixel instead of 32.
    Canvas(int w, int h, COLORREF fill, bool mono = false) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateBitmap(w, h, 1, mono ? 1 : 32, nullptr);
        old = SelectObject(dc, bitmap);
        HBRUSH b = CreateSolidBrush(fill);
        RECT r{0, 0, w, h};
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    // The old bitmap goes back first, because DeleteObject refuses an object that is still
    // selected.
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    COLORREF at(int x, int y) const { return COLORREF(rasterPixel(dc, x, y)); }
    // Pixels are listed row by row, so (x, y) is at index y * width + x, which the tests use to
    // look up single pixels.
    std::vector<COLORREF> all() const {
        std::vector<COLORREF> v;
        for (int y = 0; y < rasterHeight(dc); ++y)
            for (int x = 0; x < rasterWidth(dc); ++x) v.push_back(at(x, y));
        return v;
    }
};

constexpr COLORREF CYAN = RGB(0, 255, 255), RED = RGB(255, 0, 0), BLUE = RGB(0, 0, 255), GREEN = RGB(0, 128, 0);

using Gdi = WindowLeakCheck;

TEST_F(Gdi, DrawFocusRectTwiceRestoresEveryPixel) {
    Canvas c(20, 12, 0);
    // Varied colours make a pixel that was moved or badly restored show up. The largest values,
    // 228, 220 and 209, all fit in a byte.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) SetPixel(c.dc, x, y, RGB(x * 12, y * 20, (x * y) & 0xFF));
    std::vector<COLORREF> before = c.all();
    RECT r{2, 3, 17, 10};
    EXPECT_TRUE(DrawFocusRect(c.dc, &r));
    // Without this check, a DrawFocusRect that drew nothing would still pass the final comparison.
    EXPECT_NE(c.all(), before);
    // ~ also sets the unused top byte, so the mask cuts the result back to the 24 colour bits.
    EXPECT_EQ(c.at(2, 3), ~before[3 * 20 + 2] & 0xFFFFFF);  // XOR with white
    EXPECT_EQ(c.at(5, 5), before[5 * 20 + 5]);              // inside untouched
    EXPECT_TRUE(DrawFocusRect(c.dc, &r));
    EXPECT_EQ(c.all(), before);
}

TEST_F(Gdi, CyanKeyedBlitGivesExactPixels) {
    Canvas source(4, 1, 0);
    const COLORREF row[] = {CYAN, RED, CYAN, BLUE};
    for (int x = 0; x < 4; ++x) SetPixel(source.dc, x, 0, row[x]);
    // The mask: white where the source has the key colour, made with the key as background.
    Canvas mask(4, 1, 0, true);
    SetBkColor(source.dc, CYAN);
    ASSERT_TRUE(BitBlt(mask.dc, 0, 0, 4, 1, source.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(mask.at(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(mask.at(1, 0), RGB(0, 0, 0));
    Canvas dest(4, 1, GREEN);
    // In a blit from monochrome to colour, 1 bits take the destination's background colour and 0
    // bits its text colour. White and black therefore make the mask all ones or all zeros for the
    // AND.
    SetBkColor(dest.dc, RGB(255, 255, 255));
    SetTextColor(dest.dc, RGB(0, 0, 0));
    // XOR, AND, XOR leaves the destination where the mask is white and the source where it is
    // black. Pixel 0: GREEN ^ CYAN is kept by the AND, and the second XOR with CYAN gives GREEN
    // back. Pixel 1: GREEN ^ RED is cleared to 0, and 0 ^ RED is RED.
    BitBlt(dest.dc, 0, 0, 4, 1, source.dc, 0, 0, SRCINVERT);
    BitBlt(dest.dc, 0, 0, 4, 1, mask.dc, 0, 0, SRCAND);
    BitBlt(dest.dc, 0, 0, 4, 1, source.dc, 0, 0, SRCINVERT);
    EXPECT_EQ(dest.all(), (std::vector<COLORREF>{GREEN, RED, GREEN, BLUE}));
}

TEST_F(Gdi, RawRasterOperationsAreBitExact) {
    const COLORREF dests[] = {0x000000, 0xFFFFFF, 0x12AB34, 0xF00F55, 0x0F0F0F};
    const COLORREF brush = 0x3C5AA5;
    Canvas c(5, 1, 0);
    for (int x = 0; x < 5; ++x) SetPixel(c.dc, x, 0, dests[x]);
    HBRUSH b = CreateSolidBrush(brush);
    HGDIOBJ old = SelectObject(c.dc, b);
    EXPECT_TRUE(PatBlt(c.dc, 0, 0, 5, 1, 0xA000C9));  // destination AND pattern
    // For example, 0x12AB34 & 0x3C5AA5 is 0x100A24.
    for (int x = 0; x < 5; ++x) EXPECT_EQ(c.at(x, 0), dests[x] & brush) << x;
    // 0xB8074A: where the monochrome source is white the destination stays, elsewhere the pattern.
    for (int x = 0; x < 5; ++x) SetPixel(c.dc, x, 0, dests[x]);
    Canvas mask(5, 1, RGB(0, 0, 0), true);
    SetPixel(mask.dc, 1, 0, RGB(255, 255, 255));
    SetPixel(mask.dc, 3, 0, RGB(255, 255, 255));
    SetBkColor(c.dc, RGB(255, 255, 255));
    SetTextColor(c.dc, RGB(0, 0, 0));
    EXPECT_TRUE(BitBlt(c.dc, 0, 0, 5, 1, mask.dc, 0, 0, 0xB8074A));
    // Only pixels 1 and 3 of the mask are white, so the odd positions keep 0xFFFFFF and 0xF00F55
    // and the even ones become 0x3C5AA5.
    for (int x = 0; x < 5; ++x) EXPECT_EQ(c.at(x, 0), x % 2 ? dests[x] : brush) << x;
    SelectObject(c.dc, old);
    DeleteObject(b);
}

TEST_F(Gdi, PatternBrushInvertsByItsBitsFromTheBrushOrigin) {
    // Each row of eight pixels is padded to two bytes, and the high bit is the leftmost pixel.
    // 0x55 is 01010101 and 0xAA is 10101010, so neighbouring rows are shifted by one pixel.
    const BYTE rows[16] = {0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0};  // 16-bit rows
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
    ASSERT_NE(pattern, nullptr);
    HBRUSH brush = CreatePatternBrush(pattern);
    DeleteObject(pattern);  // the brush keeps its own copy
    Canvas c(8, 2, RGB(255, 255, 255));
    SetTextColor(c.dc, RGB(0, 0, 0));      // pattern 0 bits
    SetBkColor(c.dc, RGB(255, 255, 255));  // pattern 1 bits
    HGDIOBJ old = SelectObject(c.dc, brush);
    PatBlt(c.dc, 0, 0, 8, 2, PATINVERT);
    // Row 0 is 01010101 on white: bit 0 (black) leaves white, bit 1 (white) inverts to black.
    EXPECT_EQ(c.at(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(c.at(1, 0), RGB(0, 0, 0));
    EXPECT_EQ(c.at(0, 1), RGB(0, 0, 0));
    // With the origin at x = 1, pixel 0 takes the pattern's column 7, a 1 bit, and turns from
    // white to black. Pixel 1 takes column 0, a 0 bit, and stays black from the first pass.
    SetBrushOrgEx(c.dc, 1, 0, nullptr);
    PatBlt(c.dc, 0, 0, 8, 1, PATINVERT);
    EXPECT_EQ(c.at(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(c.at(1, 0), RGB(0, 0, 0));
    SelectObject(c.dc, old);
    DeleteObject(brush);
}

TEST_F(Gdi, RegionsCombineAndClip) {
    // Right and bottom edges are exclusive, so a covers 0 to 9, b covers 5 to 14 and they share
    // the square 5 to 9. r starts empty because CombineRgn needs an existing region to write its
    // result into.
    HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), r = CreateRectRgn(0, 0, 0, 0);
    struct Case {
        int mode;
        int kind;
        POINT in, out;
    } cases[] = {
        {RGN_AND, SIMPLEREGION, {6, 6}, {2, 2}},
        {RGN_XOR, COMPLEXREGION, {2, 2}, {6, 6}},
        {RGN_DIFF, COMPLEXREGION, {2, 8}, {12, 12}},
        {RGN_OR, COMPLEXREGION, {12, 12}, {12, 2}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(CombineRgn(r, a, b, k.mode), k.kind) << k.mode;
        EXPECT_TRUE(PtInRegion(r, k.in.x, k.in.y)) << k.mode;
        EXPECT_FALSE(PtInRegion(r, k.out.x, k.out.y)) << k.mode;
    }
    EXPECT_EQ(CombineRgn(r, a, nullptr, RGN_COPY), SIMPLEREGION);
    // The copy of a spans 0 to 10 and moves three to the right, which gives the box edges 3 and 13
    // below.
    EXPECT_EQ(OffsetRgn(r, 3, 0), SIMPLEREGION);
    RECT box;
    GetRgnBox(r, &box);
    EXPECT_EQ(box.left, 3);
    EXPECT_EQ(box.right, 13);
    Canvas c(16, 16, RGB(255, 255, 255));
    CombineRgn(r, a, b, RGN_XOR);
    // The context clips by its own copy of the region, so r remains the test's to delete.
    EXPECT_EQ(SelectClipRgn(c.dc, r), COMPLEXREGION);
    RECT all{0, 0, 16, 16};
    FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(c.at(2, 2), RGB(0, 0, 0));
    EXPECT_EQ(c.at(7, 7), RGB(255, 255, 255));  // both: outside the XOR
    EXPECT_EQ(c.at(14, 14), RGB(0, 0, 0));
    EXPECT_EQ(c.at(14, 2), RGB(255, 255, 255));
    SelectClipRgn(c.dc, nullptr);
    for (HRGN h : {a, b, r}) EXPECT_TRUE(DeleteObject(h));
}

TEST_F(Gdi, MappingSettersAnswerThePreviousValue) {
    Canvas c(50, 50, 0);
    // The mode comes first because MM_TEXT ignores attempts to set the extents.
    EXPECT_EQ(SetMapMode(c.dc, MM_ANISOTROPIC), MM_TEXT);
    SIZE previous{};
    EXPECT_TRUE(SetWindowExtEx(c.dc, 100, 200, &previous));
    EXPECT_EQ(previous.cx, 1);
    EXPECT_TRUE(SetViewportExtEx(c.dc, 50, 50, &previous));
    EXPECT_TRUE(SetWindowExtEx(c.dc, 100, 100, &previous));
    EXPECT_EQ(previous.cy, 200);
    POINT org{};
    EXPECT_TRUE(SetViewportOrgEx(c.dc, 10, 0, &org));
    // The same call is made twice so that the second reports the origin set by the first.
    EXPECT_TRUE(SetViewportOrgEx(c.dc, 10, 0, &org));
    EXPECT_EQ(org.x, 10);
    POINT p[2] = {{20, 40}, {-1, 3}};
    // The window of 100 maps to a viewport of 50, which halves both axes, and the origin adds 10
    // to x. So (20, 40) becomes (10 + 10, 20).
    LPtoDP(c.dc, p, 2);
    EXPECT_EQ(p[0].x, 20);
    EXPECT_EQ(p[0].y, 20);
    EXPECT_EQ(p[1].x, 9);  // -0.5 rounds away from zero
    // Only the first point is converted back: (20 - 10) * 2 is 20 again.
    DPtoLP(c.dc, p, 1);
    EXPECT_EQ(p[0].x, 20);
    EXPECT_EQ(SetMapMode(c.dc, MM_ISOTROPIC), MM_ANISOTROPIC);
    SetWindowExtEx(c.dc, 100, 100, nullptr);
    // The scales asked for are 50/100 and 20/100; the isotropic mode takes the smaller for both
    // axes, so the width shrinks from 50 to 20. The window extent is set first because the
    // viewport is adjusted against it.
    SetViewportExtEx(c.dc, 50, 20, nullptr);
    SIZE v{};
    GetViewportExtEx(c.dc, &v);
    EXPECT_EQ(v.cx, 20);  // one scale on both axes
    EXPECT_EQ(v.cy, 20);
}

TEST_F(Gdi, MulDivRoundsHalfAwayFromZero) {
    // 5/2 is 2.5 and gives 3, -2.5 gives -3, and 7/3 is below the half and gives 2. A zero divisor
    // answers -1, and so does 0x40000000 * 4 / 2, whose result does not fit an int. 0x40000000 * 2
    // / 4 does fit, although its product needs more than 31 bits, so the product has to be formed
    // in a wider type.
    struct Case {
        int a, b, c, result;
    } cases[] = {
        {5, 1, 2, 3},   {-5, 1, 2, -3}, {5, -1, 2, -3},         {7, 1, 3, 2},
        {8, 1, 3, 3},   {1, 1, 0, -1},  {0x40000000, 4, 2, -1}, {0x40000000, 2, 4, 0x20000000},
        {-7, 1, -2, 4},
    };
    for (const Case& k : cases) EXPECT_EQ(MulDiv(k.a, k.b, k.c), k.result) << k.a << "*" << k.b << "/" << k.c;
}

TEST_F(Gdi, DeviceCapsFollowTheSettableScreen) {
    HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
    // The context was created before this change and still reports it, so the value is read at the
    // time of the query. The setting is not tied to the context, which is why it is put back to 96
    // before going on.
    setScreenDpi(120);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 120);
    setScreenDpi(96);
    EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
    setScreenPalette(true);
    EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, RC_PALETTE);
    EXPECT_EQ(GetDeviceCaps(screen, SIZEPALETTE), 256);
    EXPECT_EQ(GetDeviceCaps(screen, NUMRESERVED), 20);
    PALETTEENTRY last{};
    EXPECT_EQ(GetSystemPaletteEntries(screen, 255, 1, &last), 1u);
    EXPECT_EQ(last.peRed, 255);
    // The palette setting outlives the context too, so it is switched off again here.
    setScreenPalette(false);
    EXPECT_EQ(GetDeviceCaps(screen, TECHNOLOGY), DT_RASDISPLAY);
    DeleteDC(screen);
}

TEST_F(Gdi, FontHasAFixedAdvanceAndDrawsInsideItsCells) {
    Canvas c(60, 20, RGB(255, 255, 255));
    LOGFONTA lf{};
    // The height asked for differs from the built-in font on purpose; the metrics below stay
    // FONT_ADVANCE and FONT_HEIGHT whatever is requested.
    lf.lfHeight = -30;
    HFONT big = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(c.dc, big);
    SIZE s{};
    // Narrow and wide letters together show that the advance is the same for each character.
    EXPECT_TRUE(GetTextExtentPoint32A(c.dc, "iWi", 3, &s));
    EXPECT_EQ(s.cx, 3 * FONT_ADVANCE);
    EXPECT_EQ(s.cy, FONT_HEIGHT);
    TEXTMETRICA tm{};
    GetTextMetricsA(c.dc, &tm);
    EXPECT_EQ(tm.tmAveCharWidth, FONT_ADVANCE);
    SetBkMode(c.dc, TRANSPARENT);
    TextOutA(c.dc, 10, 2, "Mm", 2);
    int inked = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x)
            if (c.at(x, y) != RGB(255, 255, 255)) {
                ++inked;
                EXPECT_TRUE(x >= 10 && x < 10 + 2 * FONT_ADVANCE && y >= 2 && y < 2 + FONT_HEIGHT) << x << "," << y;
            }
    // The loop checks only pixels that were drawn, so this count is what fails if TextOutA draws
    // nothing.
    EXPECT_GT(inked, 4);
    SelectObject(c.dc, old);
    DeleteObject(big);
}

// Tab stops count from the tab origin, not from where the text starts.
TEST_F(Gdi, TabStopsCountFromTheTabOrigin) {
    struct Case {
        int x, origin, tabs;
        std::vector<INT> stops;
        int secondColumn;  // where the character after the tab is drawn
    };
    // In the first row the pen is past 20 after the "M", and the next multiple of 40 from origin 0
    // is 40. In the second the origin is 20, so the same step ends at 20 + 40 = 60. With two
    // stops, the values are positions and not steps: 24 is already behind the pen, so 50 is used.
    const Case cases[] = {
        {20, 0, 1, {40}, 40},              // one stop is a step from the origin
        {20, 20, 1, {40}, 60},             // origin at the text: the step counts from there
        {20, 0, 2, {24, 50}, 50},          // positions: the first beyond the pen
        {20, 0, 1, {10}, 30},              // a step shorter than a character
        {10, 40, 1, {32}, 40},             // text before the origin: the origin itself is a stop
        {20, 0, 0, {}, 8 * FONT_ADVANCE},  // no stops: steps of eight characters
    };
    for (const Case& k : cases) {
        Canvas c(120, 20, RGB(255, 255, 255));
        SetBkMode(c.dc, TRANSPARENT);
        LONG extent =
            TabbedTextOutA(c.dc, k.x, 2, "M\tM", 3, k.tabs, k.stops.empty() ? nullptr : k.stops.data(), k.origin);
        // The low word is the width from the start of the text to the end of the second "M". For
        // the second row that is 60 + FONT_ADVANCE - 20.
        EXPECT_EQ(LOWORD(extent), k.secondColumn + FONT_ADVANCE - k.x) << k.x << " " << k.origin;
        int first = 120, last = -1;
        // The scan starts one character to the right of the text's start, so the ink of the first
        // "M" is left out and only the second is measured.
        for (int y = 0; y < 20; ++y)
            for (int x = k.x + FONT_ADVANCE; x < 120; ++x)
                if (c.at(x, y) != RGB(255, 255, 255)) first = std::min(first, x), last = std::max(last, x);
        EXPECT_GE(first, k.secondColumn) << k.x << " " << k.origin;
        EXPECT_LT(last, k.secondColumn + FONT_ADVANCE) << k.x << " " << k.origin;
    }
}

TEST_F(Gdi, StaleAndSelectedObjectsAreRefused) {
    Canvas c(4, 4, 0);
    HBRUSH b = CreateSolidBrush(RED);
    HGDIOBJ old = SelectObject(c.dc, b);
    EXPECT_FALSE(DeleteObject(b));  // still selected
    SelectObject(c.dc, old);
    EXPECT_TRUE(DeleteObject(b));
    // The first successful delete makes the handle stale: a second delete reports an invalid
    // handle, and selecting it gives null.
    EXPECT_FALSE(DeleteObject(b));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SelectObject(c.dc, b), nullptr);
    // The cast passes a brush handle where a context is expected, and the call has to fail rather
    // than draw.
    EXPECT_FALSE(PatBlt(reinterpret_cast<HDC>(b), 0, 0, 1, 1, PATCOPY));
    EXPECT_EQ(GetObjectType(c.dc), OBJ_MEMDC);
    BITMAP info{};
    // GetObjectA answers the number of bytes it filled in, here the whole BITMAP.
    EXPECT_EQ(GetObjectA(c.bitmap, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmWidth, 4);
    EXPECT_EQ(info.bmBitsPixel, 32);
}

TEST_F(Gdi, RectangleUsesPenOutlineAndBrushInside) {
    Canvas c(10, 10, RGB(255, 255, 255));
    HBRUSH fill = CreateSolidBrush(BLUE);
    HPEN dotted = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
    HGDIOBJ oldBrush = SelectObject(c.dc, fill), oldPen = SelectObject(c.dc, dotted);
    // The outline covers 1 to 8 on both axes. Along the top edge the pen alternates from the
    // corner, so x = 1 and 3 are black and x = 2 is a gap that does not show the blue fill.
    Rectangle(c.dc, 1, 1, 9, 9);
    EXPECT_EQ(c.at(1, 1), RGB(0, 0, 0));
    EXPECT_EQ(c.at(2, 1), RGB(255, 255, 255));  // the dot's gap
    EXPECT_EQ(c.at(3, 1), RGB(0, 0, 0));
    EXPECT_EQ(c.at(4, 4), BLUE);
    EXPECT_EQ(c.at(9, 9), RGB(255, 255, 255));  // right and bottom are outside
    // Both objects are replaced in the context before deletion, since a selected brush or pen
    // cannot be deleted.
    SelectObject(c.dc, oldBrush);
    SelectObject(c.dc, oldPen);
    DeleteObject(fill);
    DeleteObject(dotted);
}

}  // namespace
