// The result image control: one picture of the language library's strip of seven, chosen by the
// screen's resolution, drawn centred with its cyan pixels in the parent's static background.
#include "oleui/dialogs.h"
#include "platform/module_resources.h"

namespace {

// Process-wide, from the class's registration to its release.
HBITMAP strip = nullptr;
// These go with the strip and change only when it does: the width of the whole strip and the
// height of one image in it. Both are 0 when no strip is held.
int imageWidth = 0, imageHeight = 0;

// An EGA screen of 72 dots per inch takes the first strip, the usual 96 the second, and 120 or
// more the third.
UINT stripForResolution(int dotsPerInch) {
    if (dotsPerInch <= 72) return IDB_RESULTSEGA;
    if (dotsPerInch < 120) return IDB_RESULTSVGA;
    return IDB_RESULTSHIRESVGA;
}

// Without a screen context the answer is 96, which leads stripForResolution to the SVGA strip.
int screenResolution() {
    HDC screen = GetDC(nullptr);
    int dotsPerInch = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dotsPerInch;
}

// GetObjectA returns the bytes it wrote, so a short answer or a handle that is no brush falls back
// to the window colour, as a null brush does.
COLORREF brushColour(HBRUSH brush) {
    LOGBRUSH described{};
    if (brush && GetObjectA(brush, sizeof described, &described) == int(sizeof described)) return described.lbColor;
    return GetSysColor(COLOR_WINDOW);
}

// Image `row` of the strip at (x, y); pixels of the key colour take `background`.
void drawTransparentImage(HDC dc, int x, int y, int row, COLORREF background) {
    const COLORREF key = RGB(0, 255, 255);
    HDC image = CreateCompatibleDC(dc), mask = CreateCompatibleDC(dc);
    HBITMAP maskBits = CreateBitmap(imageWidth, imageHeight, 1, 1, nullptr);
    HBRUSH fill = CreateSolidBrush(background);
    if (image && mask && maskBits && fill) {
        // A bitmap can be selected into only one context at a time, so the shared strip must be
        // put back out below before the next paint can use it.
        HGDIOBJ oldImage = SelectObject(image, strip), oldMask = SelectObject(mask, maskBits);
        int top = row * imageHeight;
        // White in the mask where the image shows the key colour.
        COLORREF oldImageBk = SetBkColor(image, key);
        // Copying colour to monochrome turns pixels equal to the source context's background
        // colour white and the others black. That is why the key is set on `image` and not on
        // `mask`.
        BitBlt(mask, 0, 0, imageWidth, imageHeight, image, 0, top, SRCCOPY);
        SetBkColor(image, oldImageBk);
        // The picture goes to the target with its cyan still in it; the masked copy below then
        // paints over just those pixels.
        BitBlt(dc, x, y, imageWidth, imageHeight, image, 0, top, SRCCOPY);
        // Where the mask is white the brush's colour replaces the pixel; elsewhere it stays.
        COLORREF oldBk = SetBkColor(dc, RGB(0, 0, 0)), oldText = SetTextColor(dc, RGB(255, 255, 255));
        HGDIOBJ oldBrush = SelectObject(dc, fill);
        // Going from monochrome to colour, white bits take the target's background colour and
        // black bits its text colour. With the two set above, key pixels arrive as black and pick
        // the brush, while the others arrive as white and keep the picture.
        BitBlt(dc, x, y, imageWidth, imageHeight, mask, 0, 0, 0xB8074A);
        SelectObject(dc, oldBrush);
        SetBkColor(dc, oldBk);
        SetTextColor(dc, oldText);
        SelectObject(image, oldImage);
        SelectObject(mask, oldMask);
    }
    // Deletion comes after the old objects are selected back, since GDI does not delete a bitmap
    // or brush that a context still holds. Each handle is tested because any of the four creations
    // may have failed alone.
    if (fill) DeleteObject(fill);
    if (maskBits) DeleteObject(maskBits);
    if (mask) DeleteDC(mask);
    if (image) DeleteDC(image);
}

void paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (!dc) return;
    // RESULTIMAGE_NONE fails the range test below, so a control without an image draws nothing but
    // still reaches EndPaint, which must match BeginPaint.
    UINT index = GetWindowWord(window, 0);
    if (index < RESULTIMAGE_COUNT && strip) {
        // The parent is asked just as for a real static control, so the image follows whatever
        // background the dialog gives its labels.
        HBRUSH brush = reinterpret_cast<HBRUSH>(SendMessageA(GetParent(window), WM_CTLCOLORSTATIC,
                                                             WPARAM(reinterpret_cast<uintptr_t>(dc)),
                                                             LPARAM(reinterpret_cast<uintptr_t>(window))));
        RECT client;
        GetClientRect(window, &client);
        // A client area 100 wide and an image 32 wide give x = 34. An image larger than the
        // control gets a negative origin and is cut on both sides.
        int x = (client.left + client.right - imageWidth) / 2, y = (client.top + client.bottom - imageHeight) / 2;
        drawTransparentImage(dc, x, y, int(index), brushColour(brush));
    }
    EndPaint(window, &ps);
}

}  // namespace

// Loads and checks the new strip before touching the old one, so a failure leaves the current
// image and its sizes in force. With `registerClass` FALSE only the strip is replaced.
extern "C" BOOL RegisterResultImageClass(HINSTANCE module, BOOL registerClass, LPCSTR className) {
    HBITMAP loaded = LoadBitmapA(module, MAKEINTRESOURCEA(WORD(stripForResolution(screenResolution()))));
    if (!loaded) return FALSE;
    BITMAP described{};
    // A bitmap of fewer than seven lines would give images of height 0 below.
    if (GetObjectA(loaded, sizeof described, &described) != int(sizeof described) || described.bmHeight < 7) {
        DeleteObject(loaded);
        return FALSE;
    }
    if (registerClass) {
        WNDCLASSA wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = ResultImageWindowProc;
        wc.cbWndExtra = 4;
        wc.hInstance = module;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = className;
        if (!RegisterClassA(&wc)) {
            DeleteObject(loaded);
            return FALSE;
        }
    }
    if (strip) DeleteObject(strip);
    strip = loaded;
    imageWidth = described.bmWidth;
    // One image's height: a strip 224 lines high holding seven images gives 32. Lines left over by
    // the division are not drawn.
    imageHeight = described.bmHeight / int(RESULTIMAGE_COUNT);
    return TRUE;
}

// Windows of the class should be gone by now, because UnregisterClassA fails while one exists. A
// window that remained would paint nothing, as paint tests the strip.
extern "C" void UnregisterResultImageClass(HINSTANCE module, LPCSTR className) {
    if (strip) DeleteObject(strip);
    strip = nullptr;
    imageWidth = imageHeight = 0;
    UnregisterClassA(className, module);
}

extern "C" LRESULT ResultImageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            // Extra window bytes start as zero, which would select the first image, so "none" is
            // stored before the first paint.
            SetWindowWord(window, 0, WORD(RESULTIMAGE_NONE));
            return 0;
        case WM_PAINT:
            paint(window);
            return 0;
        case RESULTIMAGE_SET: {
            WORD previous = GetWindowWord(window, 0);
            // The full wParam is compared before it is cut to a word, so 0x10000 is refused and
            // not taken for image 0. A refused value changes nothing, yet the sender still gets
            // the current one back.
            if (wParam < RESULTIMAGE_COUNT || wParam == RESULTIMAGE_NONE) {
                SetWindowWord(window, 0, WORD(wParam));
                InvalidateRect(window, nullptr, TRUE);
                // Paints before the message returns, so the new image shows even if the sender
                // then keeps the thread busy.
                UpdateWindow(window);
            }
            return previous;
        }
        case RESULTIMAGE_GET:
            return GetWindowWord(window, 0);
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}
