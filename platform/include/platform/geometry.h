// Points, sizes and rectangles. The logical 32-bit forms (…L) are the same types: every unit here
// is 32 bits wide.
#pragma once
#include "platform/types.h"

struct POINT {
    LONG x, y;
};
struct SIZE {
    LONG cx, cy;
};
struct RECT {
    LONG left, top, right, bottom;
};
using POINTL = POINT;
using RECTL = RECT;
using SIZEL = SIZE;
static_assert(sizeof(RECT) == 16 && sizeof(POINT) == 8 && sizeof(SIZE) == 8 && offsetof(RECT, right) == 8);

using LPPOINT = POINT*;
using LPSIZE = SIZE*;
using LPSIZEL = SIZEL*;
using LPRECT = RECT*;
using LPCRECT = const RECT*;
using LPRECTL = RECTL*;
using LPCRECTL = const RECTL*;
