// The hatch window: placement, the hit zones and their cursors, drags with the callbacks and the
// screen feedback, Esc, the painted border and handles; and the three drawing helpers.
#include <vector>
#include "oleui/hatch_window.h"
#include "oleui_language_fixture.h"
#include "platform/module_resources.h"

namespace {

// These tests place a hatch window around an object in a container window, send it mouse and key
// messages, and read back rectangles, cursors and screen pixels. Hatch rectangles and mouse points
// are in the hatch window's client coordinates, while the rectangles passed to the callbacks are
// in the parent's. A drag starts with a button press that captures the mouse, shows a frame on the
// screen as the mouse moves, and finishes with the end callback or, on Esc, without it. The
// language library must be loaded before a hatch window can be created. The last test needs no
// window and draws with the three helpers on a memory context.
class HatchWindowTest : public OleUILanguageTest {
protected:
    void SetUp() override {
        OleUILanguageTest::SetUp();
        ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
        // The class is registered for the module that holds the window procedure, and creation and
        // removal must name the same instance.
        instance = moduleOfAddress(reinterpret_cast<const void*>(&HatchWindowProc));
        ASSERT_TRUE(RegisterHatchWindowClass(instance));
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        // A system colour index plus one is the Win32 form of a background brush, so the container
        // is painted in the colour the pixel checks expect.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(uintptr_t(COLOR_WINDOW + 1));
        wc.lpszClassName = "HatchTestContainer";
        ASSERT_NE(RegisterClassA(&wc), 0);
        // A popup without a frame at (0, 0) has client coordinates equal to screen coordinates, so
        // window rectangles and screen pixels can be compared with parent coordinates directly.
        parent = CreateWindowExA(0, "HatchTestContainer", "Container", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
        // The list is static and would otherwise carry over results from an earlier test.
        ends.clear();
    }
    void TearDown() override {
        // The windows go before their classes, because a class cannot be unregistered while a
        // window of it exists.
        if (hatch) DestroyWindow(hatch);
        DestroyWindow(parent);
        UnregisterClassA("HatchTestContainer", nullptr);
        UnregisterClassA(OLEUI_HATCH_CLASS, instance);
        OleUILanguageTest::TearDown();
    }
    // A hatch window around the object (100, 100, 200, 150), shown.
    void placeAroundObject() {
        hatch = CreateHatchWindow(parent, instance);
        ASSERT_NE(hatch, nullptr);
        RECT object{100, 100, 200, 150}, clip{0, 0, 400, 300};
        POINT offset{};
        SetHatchWindowPos(hatch, &object, &clip, &offset);
        ShowWindow(hatch, SW_SHOW);
        // Painting happens now, so that pixels can be read straight after this call.
        UpdateWindow(parent);
    }
    void mouse(UINT message, int x, int y) {
        // The coordinates travel as 16-bit halves, which keeps negative positions intact. The
        // button is no longer down when its release is reported, hence the zero.
        SendMessageA(hatch, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, y));
    }
    static void recordEnd(HWND, LPVOID, RECT* rect) { ends.push_back(*rect); }
    // The data pointer is the test's call counter, and the rectangle may be changed in place, in
    // the parent's coordinates.
    static void keepAtLeft150(HWND, LPVOID data, RECT* rect) {
        ++*static_cast<int*>(data);
        if (rect->left < 150) rect->left = 150;
    }

    HINSTANCE instance = nullptr;
    HWND parent = nullptr, hatch = nullptr;
    // The callbacks are plain functions without an object, so they can reach only static storage.
    static std::vector<RECT> ends;
};
std::vector<RECT> HatchWindowTest::ends;

bool sameRect(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != 0; }
std::string text(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

TEST_F(HatchWindowTest, TheWindowSitsAroundTheObjectAndTheHatchRectangleFollows) {
    hatch = CreateHatchWindow(parent, instance);
    ASSERT_NE(hatch, nullptr);
    EXPECT_FALSE(IsWindowVisible(hatch));
    EXPECT_EQ(GetHatchWidth(hatch), 4u);
    RECT object{100, 100, 200, 150}, clip{0, 0, 400, 300};
    POINT offset{};
    SetHatchWindowPos(hatch, &object, &clip, &offset);
    RECT window;
    GetWindowRect(hatch, &window);
    // The window reaches the border width plus one beyond the object on each side: 4 + 1 = 5, so
    // 100 becomes 95 and 200 becomes 205.
    EXPECT_TRUE(sameRect(window, RECT{95, 95, 205, 155})) << text(window);
    RECT r;
    GetHatchRect(hatch, &r);
    EXPECT_TRUE(sameRect(r, RECT{0, 0, 110, 60})) << text(r);
    // The offset turns parent coordinates into the window's own: 100 - 95 = 5 is the object's left
    // edge.
    EXPECT_EQ(offset.x, -95);
    EXPECT_EQ(offset.y, -95);

    // A smaller clip cuts the window, not the hatch rectangle.
    RECT small{120, 110, 180, 140};
    SetHatchWindowPos(hatch, &object, &small, &offset);
    GetWindowRect(hatch, &window);
    EXPECT_TRUE(sameRect(window, small)) << text(window);
    GetHatchRect(hatch, &r);
    // The full rectangle still starts at 95, but the window now starts at 120, 110, which gives
    // -25 and -15; the right edge is 205 - 120 = 85.
    EXPECT_TRUE(sameRect(r, RECT{-25, -15, 85, 45})) << text(r);
    EXPECT_EQ(offset.x, -120);

    RECT set{1, 2, 3, 4};
    // The rectangle is stored as given, without being fitted to the window.
    SetHatchRect(hatch, &set);
    GetHatchRect(hatch, &r);
    EXPECT_TRUE(sameRect(r, set));
}

TEST_F(HatchWindowTest, AnythingButAHatchWindowIsLeftAlone) {
    EXPECT_EQ(CreateHatchWindow(nullptr, instance), nullptr);
    EXPECT_EQ(CreateHatchWindow(parent, nullptr), nullptr);
    EXPECT_EQ(GetHatchWidth(nullptr), 0u);
    EXPECT_EQ(GetHatchWidth(parent), 0u);  // a window without a record
    RECT r{1, 2, 3, 4};
    GetHatchRect(parent, &r);
    // The output is emptied and not left with its old values.
    EXPECT_TRUE(IsRectEmpty(&r));
    RECT any{5, 5, 9, 9};
    SetHatchRect(parent, &any);
    SetHatchLimitRect(parent, &any);
    EnableHatchHandles(parent, FALSE);
    POINT offset{7, 7};
    SetHatchWindowPos(parent, &any, &any, &offset);
    // The offset keeps its 7, so the call returned before writing anything.
    EXPECT_EQ(offset.x, 7);
}

TEST_F(HatchWindowTest, WithoutTheLanguageLibraryNoHatchWindowIsMade) {
    // The library loaded by the fixture has to go first, or the window would still find its
    // resources.
    OleUIUnloadResources();
    std::string folder = languageFolder("wrongproof");
    setComponentFolder("LocalPath", folder);
    // Starting the language reports success even here; the missing library shows only when the
    // window is made.
    ASSERT_EQ(OleUIInitLanguage("WP"), 0u);
    EXPECT_EQ(CreateHatchWindow(parent, instance), nullptr);
}

TEST_F(HatchWindowTest, TheProfileSetsTheBorderAndTheHandleSize) {
    ASSERT_TRUE(registryLoadText("vkregistry 1\n[PROFILE\\windows]\n\"oleinplaceborderwidth\" = sz:\"8\"\n"));
    placeAroundObject();
    EXPECT_EQ(GetHatchWidth(hatch), 8u);
    RECT r;
    GetHatchRect(hatch, &r);
    // With a width of 8 the window reaches 9 beyond the object on each side: 100 + 18 by 50 + 18.
    EXPECT_TRUE(sameRect(r, RECT{0, 0, 118, 68})) << text(r);
    HDC dc = GetDC(hatch);
    // The top-left handle is 9 pixels square.
    EXPECT_EQ(rasterPixel(dc, 8, 8), LONG(RGB(0, 0, 0)));
    EXPECT_EQ(rasterPixel(dc, 0, 8), LONG(RGB(0, 0, 0)));
    // The handle covers pixels 0 to 8, so this is the first one past its corner, already inside
    // the object.
    EXPECT_EQ(rasterPixel(dc, 9, 9), LONG(GetSysColor(COLOR_WINDOW)));
    ReleaseDC(hatch, dc);
}

TEST_F(HatchWindowTest, TheBorderIsShadedDiagonallyWithHandlesOfWidthPlusOne) {
    placeAroundObject();
    HDC dc = GetDC(hatch);
    const LONG black = LONG(RGB(0, 0, 0)), window = LONG(GetSysColor(COLOR_WINDOW));
    // The handles: 5 x 5 black squares at the corners and the side middles.
    const POINT handles[] = {{0, 0}, {52, 0}, {105, 0}, {105, 27}, {105, 55}, {52, 55}, {0, 55}, {0, 27}};
    for (const POINT& h : handles)
        for (int dy = 0; dy < 5; ++dy)
            for (int dx = 0; dx < 5; ++dx)
                ASSERT_EQ(rasterPixel(dc, h.x + dx, h.y + dy), black) << h.x + dx << "," << h.y + dy;
    // Away from the handles the 4-pixel border shows diagonal lines.
    for (int y = 0; y < 4; ++y)
        for (int x = 10; x < 40; ++x)
            EXPECT_EQ(rasterPixel(dc, x, y), (x + y) % 4 == 3 ? black : window) << x << "," << y;
    // The object's edge is framed in black; inside it nothing is drawn.
    EXPECT_EQ(rasterPixel(dc, 30, 4), black);
    EXPECT_EQ(rasterPixel(dc, 4, 30), black);
    EXPECT_EQ(rasterPixel(dc, 30, 30), window);

    // Without handles the border alone is repainted.
    EnableHatchHandles(hatch, FALSE);
    // The area is read before the update, because painting clears it.
    RECT invalid = windowInvalidArea(hatch);
    EXPECT_TRUE(sameRect(invalid, RECT{0, 0, 110, 60})) << text(invalid);
    UpdateWindow(hatch);
    // These are the pixels of the top-middle handle. With it gone only the diagonal remains, which
    // on row 0 blackens x = 55 alone.
    for (int x = 52; x < 57; ++x) EXPECT_EQ(rasterPixel(dc, x, 0), x % 4 == 3 ? black : window) << x;
    ReleaseDC(hatch, dc);
}

TEST_F(HatchWindowTest, EachZoneHasItsCursor) {
    placeAroundObject();
    HINSTANCE library = resourceLibraryHandle();
    auto cursor = [&](int id) { return LoadCursorA(library, MAKEINTRESOURCEA(WORD(id))); };
    // Handles take precedence over the border they lie on. Opposite corners and opposite sides
    // share a cursor. The border zone still includes x = 4, and the object begins at x = 5, where
    // the arrow takes over.
    struct Case {
        POINT at;
        HCURSOR expected;
    } cases[] = {
        {{0, 0}, cursor(32333)},
        {{54, 2}, cursor(32332)},
        {{107, 1}, cursor(32331)},
        {{107, 29}, cursor(32334)},
        {{109, 59}, cursor(32333)},
        {{54, 57}, cursor(32332)},
        {{2, 57}, cursor(32331)},
        {{2, 29}, cursor(32334)},
        {{20, 2}, cursor(32330)},
        {{4, 15}, cursor(32330)},
        {{5, 30}, LoadCursorA(nullptr, IDC_ARROW)},
        {{50, 30}, LoadCursorA(nullptr, IDC_ARROW)},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.expected, nullptr);
        POINT screen = c.at;
        ClientToScreen(hatch, &screen);
        // WM_SETCURSOR carries no position, so the real cursor has to be moved, in screen
        // coordinates.
        SetCursorPos(screen.x, screen.y);
        // Clearing the cursor keeps the result of the previous case from passing for this one.
        SetCursor(nullptr);
        EXPECT_TRUE(
            SendMessageA(hatch, WM_SETCURSOR, WPARAM(reinterpret_cast<uintptr_t>(hatch)), MAKELPARAM(1, WM_MOUSEMOVE)));
        EXPECT_EQ(currentCursor(), c.expected) << c.at.x << "," << c.at.y;
    }
}

TEST_F(HatchWindowTest, DragsMoveEdgesAndTheWholeRectangleAndReportTheEnd) {
    placeAroundObject();
    SetResizeEndCallback(hatch, recordEnd, nullptr);
    // An edge or corner goes to the mouse position itself: moving to (130, 80) in a window at (95,
    // 95) gives 225 and 175, wherever in the handle the press was. The border moves the whole by
    // the distance dragged: (20, 2) to (30, 12) shifts it by 10 both ways.
    struct Case {
        POINT press, move;
        RECT end;  // in the parent's client coordinates
    } cases[] = {
        {{2, 29}, {150, 40}, {205, 95, 205, 155}},   // left-middle past the right edge stops there
        {{107, 57}, {130, 80}, {95, 95, 225, 175}},  // bottom-right
        {{54, 2}, {60, 20}, {95, 115, 205, 155}},    // top-middle
        {{20, 2}, {30, 12}, {105, 105, 215, 165}},   // the border moves the whole
        {{50, 30}, {70, 40}, {95, 95, 205, 155}},    // inside the object: tracking that changes nothing
    };
    for (const Case& c : cases) {
        ends.clear();
        mouse(WM_LBUTTONDOWN, c.press.x, c.press.y);
        // The capture keeps the moves coming when the mouse leaves the window, and it must be
        // given up at the end.
        EXPECT_EQ(GetCapture(), hatch);
        mouse(WM_MOUSEMOVE, c.move.x, c.move.y);
        mouse(WM_LBUTTONUP, c.move.x, c.move.y);
        EXPECT_EQ(GetCapture(), nullptr);
        // The end is reported exactly once, even when the rectangle has not changed.
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_TRUE(sameRect(ends[0], c.end)) << text(ends[0]) << " for " << c.press.x << "," << c.press.y;
        RECT r;
        GetHatchRect(hatch, &r);
        EXPECT_TRUE(sameRect(r, RECT{0, 0, 110, 60}));  // the server moves the window, not the drag
    }
    // A press outside the hatch rectangle starts nothing.
    RECT object{100, 100, 200, 150}, clip{0, 0, 400, 300};
    // The offset pointer may be null when the caller does not need it.
    SetHatchWindowPos(hatch, &object, &clip, nullptr);
    RECT inner{10, 10, 50, 50};
    // The hatch rectangle now covers only part of the window, so (2, 2) hits the window but not
    // the rectangle.
    SetHatchRect(hatch, &inner);
    ends.clear();
    mouse(WM_LBUTTONDOWN, 2, 2);
    EXPECT_EQ(GetCapture(), nullptr);
    mouse(WM_LBUTTONUP, 2, 2);
    EXPECT_TRUE(ends.empty());
}

TEST_F(HatchWindowTest, TheDragCallbackMayChangeTheRectangle) {
    placeAroundObject();
    int calls = 0;
    SetHatchDragCallback(hatch, keepAtLeft150, &calls);
    SetResizeEndCallback(hatch, recordEnd, nullptr);
    mouse(WM_LBUTTONDOWN, 0, 0);
    mouse(WM_MOUSEMOVE, -20, 10);
    mouse(WM_LBUTTONUP, -20, 10);
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(ends.size(), 1u);
    // The top-left corner went to (95 - 20, 95 + 10) = (75, 105). The callback raised the left
    // edge to 150, and the end callback receives the changed rectangle.
    EXPECT_TRUE(sameRect(ends[0], RECT{150, 105, 205, 155})) << text(ends[0]);
}

TEST_F(HatchWindowTest, EscapeCancelsTheDragAndRestoresTheScreen) {
    placeAroundObject();
    SetResizeEndCallback(hatch, recordEnd, nullptr);
    // The frame is drawn on the screen beyond the hatch window, so the pixels are read from a
    // screen context.
    HDC screen = GetDC(nullptr);
    auto snapshot = [&] {
        std::vector<LONG> pixels;
        // The region takes in the window and the furthest frame, which reaches (150 + 95, 80 + 95)
        // = (245, 175).
        for (int y = 80; y < 200; ++y)
            for (int x = 80; x < 260; ++x) pixels.push_back(rasterPixel(screen, x, y));
        return pixels;
    };
    std::vector<LONG> before = snapshot();
    mouse(WM_LBUTTONDOWN, 107, 57);
    mouse(WM_MOUSEMOVE, 140, 70);
    EXPECT_NE(snapshot(), before);  // the frame is shown
    // A second move makes the code take off the first frame before it draws the next; any remains
    // would show in the comparison after Esc.
    mouse(WM_MOUSEMOVE, 150, 80);
    SendMessageA(hatch, WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(snapshot(), before);
    // A button release after the cancel must not report an end.
    mouse(WM_LBUTTONUP, 150, 80);
    EXPECT_TRUE(ends.empty());
    RECT r;
    GetHatchRect(hatch, &r);
    EXPECT_TRUE(sameRect(r, RECT{0, 0, 110, 60}));
    ReleaseDC(nullptr, screen);
}

TEST_F(HatchWindowTest, TheFeedbackStaysInsideTheLimit) {
    placeAroundObject();
    RECT limit{0, 0, 210, 300};  // the parent's coordinates: right of 210 is out
    SetHatchLimitRect(hatch, &limit);
    HDC screen = GetDC(nullptr);
    auto area = [&](int left, int right) {
        std::vector<LONG> pixels;
        for (int y = 90; y < 200; ++y)
            for (int x = left; x < right; ++x) pixels.push_back(rasterPixel(screen, x, y));
        return pixels;
    };
    // The screen is split at the limit, so that feedback inside it and spill beyond it are judged
    // apart.
    std::vector<LONG> inside = area(90, 210), outside = area(210, 300);
    mouse(WM_LBUTTONDOWN, 107, 29);
    mouse(WM_MOUSEMOVE, 180, 29);  // the frame now reaches x = 275 on the screen
    EXPECT_NE(area(90, 210), inside);
    EXPECT_EQ(area(210, 300), outside);
    SendMessageA(hatch, WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_EQ(area(90, 210), inside);
    // A null rectangle is accepted as well.
    SetHatchLimitRect(hatch, nullptr);
    ReleaseDC(nullptr, screen);
}

TEST(OleUIDrawing, HandlesShadingAndOutlineOnAMemoryContext) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 60, 40);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 60, 40};
    const LONG white = LONG(RGB(255, 255, 255)), black = LONG(RGB(0, 0, 0));
    // Each drawing step starts from white, so that marks of the previous one cannot count for it.
    auto clear = [&] { FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))); };

    clear();
    RECT box{10, 10, 50, 30};
    OleUIDrawHandles(&box, dc, 0, 4, TRUE);
    EXPECT_EQ(rasterPixel(dc, 10, 10), black);  // top-left square inside the rectangle
    EXPECT_EQ(rasterPixel(dc, 28, 10), black);  // top middle at 10 + (40 - 4) / 2
    EXPECT_EQ(rasterPixel(dc, 20, 10), black);  // the frame
    EXPECT_EQ(rasterPixel(dc, 20, 12), white);
    EXPECT_EQ(GetBkMode(dc), OPAQUE);  // restored
    clear();
    // The handles now lie outside: 10 - (4 - 1) = 7. Without the border flag's frame, the edge
    // between them stays white.
    OleUIDrawHandles(&box, dc, OLEUI_HANDLES_OUTSIDE | OLEUI_HANDLES_NOBORDER, 4, TRUE);
    EXPECT_EQ(rasterPixel(dc, 7, 7), black);  // outside by size - 1
    EXPECT_EQ(rasterPixel(dc, 20, 10), white);
    clear();
    OleUIDrawHandles(&box, dc, OLEUI_HANDLES_USEINVERSE | OLEUI_HANDLES_NOBORDER, 4, FALSE);
    EXPECT_EQ(rasterPixel(dc, 11, 11), black);
    // Inverting the same pixels a second time restores them, which lets a caller erase handles by
    // drawing them again.
    OleUIDrawHandles(&box, dc, OLEUI_HANDLES_USEINVERSE | OLEUI_HANDLES_NOBORDER, 4, FALSE);
    EXPECT_EQ(rasterPixel(dc, 11, 11), white);

    clear();
    OleUIDrawShading(&box, dc, OLEUI_SHADE_FULLRECT, 3);
    int dark = 0;
    for (int x = 10; x < 50; ++x) dark += rasterPixel(dc, x, 20) == black;
    EXPECT_EQ(dark, 10);  // one line in four
    EXPECT_EQ(rasterPixel(dc, 9, 20), white);
    clear();
    OleUIDrawShading(&box, dc, OLEUI_SHADE_BORDERIN, 3);
    // Only a band along the edges is shaded with this style, unlike the full rectangle above.
    for (int x = 20; x < 40; ++x) EXPECT_EQ(rasterPixel(dc, x, 20), white) << x;  // the middle is left
    clear();
    OleUIDrawShading(&box, dc, OLEUI_SHADE_BORDEROUT, 3);
    dark = 0;
    for (int x = 0; x < 60; ++x) dark += rasterPixel(dc, x, 8) == black;
    EXPECT_GT(dark, 0);  // shaded outside the rectangle

    clear();
    OleUIOutlineObject(&box, dc, FALSE);
    EXPECT_EQ(rasterPixel(dc, 10, 20), black);
    // The right edge is exclusive, so a rectangle ending at 50 has its last column at 49.
    EXPECT_EQ(rasterPixel(dc, 49, 20), black);
    EXPECT_EQ(rasterPixel(dc, 30, 20), white);  // no fill
    clear();
    OleUIOutlineObject(&box, dc, TRUE);
    int dots = 0;
    for (int x = 10; x < 50; ++x) dots += rasterPixel(dc, x, 10) == black;
    // The TRUE outline is broken: the top edge has some black pixels but fewer than its 40.
    EXPECT_GT(dots, 0);
    EXPECT_LT(dots, 40);
    // A null rectangle or context is accepted by the helpers and must not bring them down.
    OleUIOutlineObject(nullptr, dc, TRUE);
    OleUIDrawHandles(nullptr, dc, 0, 4, TRUE);
    OleUIDrawShading(&box, nullptr, 1, 3);

    // The old bitmap goes back in first, because GDI does not delete a bitmap that is still
    // selected into a context.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

}  // namespace
