// The shared fixture of the OLE object tests.
#include "ole_object_fixture.h"
#include "platform/gdi.h"
#include "platform/ole_embedding.h"
#include "platform/windows.h"

// Gives each test an empty temporary compound file and turns an object's drawing into one colour
// to compare. The storage is made after the base class has set up and let go before it tears down,
// so the base class outlives the fixture's reference on both sides. The colour helper draws into a
// memory bitmap and reads one pixel back.
void OleObjectTest::SetUp() {
    LeakCheckTest::SetUp();
    ASSERT_EQ(StgCreateDocfile(nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, storage.out()), S_OK);
}

void OleObjectTest::TearDown() {
    storage.reset();
    LeakCheckTest::TearDown();
}

LONG drawnColour(IUnknown* object, int x, int y, HRESULT* result) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made compatible with the screen, not with dc: a fresh memory DC holds a one-pixel monochrome
    // bitmap, and a bitmap compatible with that would lose the colours.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 64, 32);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT bounds{0, 0, 64, 32};
    HRESULT hr = OleDraw(object, DVASPECT_CONTENT, dc, &bounds);
    if (result) *result = hr;
    LONG colour = hr == S_OK ? rasterPixel(dc, x, y) : -1;
    // The bitmap has to leave the DC before DeleteObject, since GDI does not delete a bitmap that
    // is still selected.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return colour;
}
