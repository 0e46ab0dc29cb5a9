// Rectangle helpers and MulDiv.
#include <algorithm>
#include <cstdlib>
#include "platform/gdi.h"

// Plain arithmetic on rectangles whose right and bottom edges lie just outside, with a rounded
// multiply and divide beside it. Nothing is kept between calls. A null pointer gives FALSE, except
// that IsRectEmpty calls a null rectangle empty.
extern "C" BOOL SetRect(RECT* r, int left, int top, int right, int bottom) {
    if (!r) return FALSE;
    *r = RECT{left, top, right, bottom};
    return TRUE;
}
extern "C" BOOL SetRectEmpty(RECT* r) { return SetRect(r, 0, 0, 0, 0); }
extern "C" BOOL CopyRect(RECT* to, const RECT* from) {
    if (!to || !from) return FALSE;
    *to = *from;
    return TRUE;
}
// Rectangles with swapped edges count as empty too.
extern "C" BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
extern "C" BOOL PtInRect(const RECT* r, POINT p) {
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
extern "C" BOOL OffsetRect(RECT* r, int dx, int dy) {
    if (!r) return FALSE;
    r->left += dx, r->right += dx, r->top += dy, r->bottom += dy;
    return TRUE;
}
extern "C" BOOL InflateRect(RECT* r, int dx, int dy) {
    if (!r) return FALSE;
    r->left -= dx, r->right += dx, r->top -= dy, r->bottom += dy;
    return TRUE;
}
extern "C" BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    // Built in a local first, so the output may also be one of the inputs, as drawableRect needs.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *out = RECT{};
        return FALSE;
    }
    *out = r;
    return TRUE;
}
extern "C" BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    // An empty input adds nothing, not even its position, so a union can be gathered starting from
    // a zero rectangle.
    if (IsRectEmpty(a)) {
        *out = IsRectEmpty(b) ? RECT{} : *b;
        return !IsRectEmpty(out);
    }
    if (IsRectEmpty(b)) {
        *out = *a;
        return TRUE;
    }
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
    return TRUE;
}
extern "C" BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

// Returns -1 for a zero divisor or a result beyond 32 bits, which a caller cannot tell from a true
// -1.
extern "C" int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    int64_t product = int64_t(a) * b;
    // For 7 * 3 / 2 the quotient is 10 and the remainder 1; twice 1 reaches 2, so the result is
    // 11. For -21 / 2 it is -11.
    int64_t q = product / c, r = product % c;
    // Round half away from zero: compare twice the remainder with the divisor.
    if (std::llabs(r) * 2 >= std::llabs(int64_t(c))) q += ((product < 0) != (c < 0)) ? -1 : 1;
    if (q > INT32_MAX || q < INT32_MIN) return -1;
    return static_cast<int>(q);
}
