// Drawing around objects: resize handles, diagonal shading and a plain or dotted outline.
#include "oleui/hatch_window.h"

extern "C" void OleUIDrawHandles(const RECT* rect, HDC dc, DWORD flags, UINT size, BOOL black) {
    if (!rect || !dc) return;
    RECT r = *rect;
    int s = int(size);
    // Growing by one less than the size lets each handle overlap the object's edge by one pixel.
    // With a left edge of 10 and size 4 the handle starts at 7 and covers 7 to 10.
    if (flags & OLEUI_HANDLES_OUTSIDE) InflateRect(&r, s - 1, s - 1);
    int oldMode = SetBkMode(dc, TRANSPARENT);
    HGDIOBJ brush = GetStockObject(black ? BLACK_BRUSH : WHITE_BRUSH);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(black ? BLACK_PEN : WHITE_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    // Centres a handle on each side: for 0 to 100 and size 6 the middle one starts at (100 - 6) /
    // 2 = 47 and ends before 53.
    int middleX = r.left + (r.right - r.left - s) / 2, middleY = r.top + (r.bottom - r.top - s) / 2;
    // Right and bottom are exclusive edges, so handles there start a full size before them.
    const POINT corners[] = {{r.left, r.top},        {r.left, middleY},          {r.left, r.bottom - s},
                             {middleX, r.top},       {middleX, r.bottom - s},    {r.right - s, r.top},
                             {r.right - s, middleY}, {r.right - s, r.bottom - s}};
    for (const POINT& at : corners) {
        // Inverting the same squares a second time restores the pixels, so these handles can be
        // removed by drawing them again.
        if (flags & OLEUI_HANDLES_USEINVERSE) {
            RECT square{at.x, at.y, at.x + s, at.y + s};
            InvertRect(dc, &square);
        } else {
            Rectangle(dc, at.x, at.y, at.x + s, at.y + s);
        }
    }
    // The border follows the caller's rectangle, not the grown copy, even when the handles lie
    // outside.
    if (!(flags & OLEUI_HANDLES_NOBORDER)) FrameRect(dc, rect, brush);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    SetBkMode(dc, oldMode);
}

extern "C" void OleUIDrawShading(const RECT* rect, HDC dc, DWORD mode, UINT width) {
    if (!rect || !dc) return;
    // Diagonal lines: the set bits become black through PATAND, the rest leaves the screen alone.
    const WORD rows[8] = {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88};
    const DWORD patAnd = 0xA000C9;
    HBITMAP bits = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH brush = bits ? CreatePatternBrush(bits) : nullptr;
    if (!brush) {
        if (bits) DeleteObject(bits);
        return;
    }
    // A monochrome pattern brush paints its 0 bits in the text colour and its 1 bits in the
    // background colour. White leaves the screen unchanged under AND and black clears it.
    COLORREF oldText = SetTextColor(dc, RGB(255, 255, 255)), oldBk = SetBkColor(dc, RGB(0, 0, 0));
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    RECT r = *rect;
    int w = int(width);
    if (mode == OLEUI_SHADE_FULLRECT) {
        PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, patAnd);
    } else {
        if (mode == OLEUI_SHADE_BORDEROUT) InflateRect(&r, w - 1, w - 1);
        int cx = r.right - r.left, cy = r.bottom - r.top;
        // The four strips overlap in the corners, which does not show because black ANDed twice is
        // still black.
        PatBlt(dc, r.left, r.top, cx, w, patAnd);
        PatBlt(dc, r.left, r.top, w, cy, patAnd);
        PatBlt(dc, r.right - w, r.top, w, cy, patAnd);
        PatBlt(dc, r.left, r.bottom - w, cx, w, patAnd);
    }
    // The brush has to leave the device context before it is deleted below.
    SelectObject(dc, oldBrush);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBk);
    DeleteObject(brush);
    DeleteObject(bits);
}

extern "C" void OleUIOutlineObject(const RECT* rect, HDC dc, BOOL dotted) {
    if (!rect || !dc) return;
    HPEN dottedPen = dotted ? CreatePen(PS_DOT, 1, RGB(0, 0, 0)) : nullptr;
    // If the dotted pen cannot be created, the outline is drawn solid.
    HGDIOBJ oldPen = SelectObject(dc, dottedPen ? dottedPen : GetStockObject(BLACK_PEN));
    // The null brush keeps Rectangle from filling over the object.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, rect->left, rect->top, rect->right, rect->bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    if (dottedPen) DeleteObject(dottedPen);
}
