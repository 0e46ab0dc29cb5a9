// Points, sizes and rectangles in device units (int) and in logical 32-bit units (…L).
#pragma once
#include "platform/types.h"

struct POINT {
    LONG x;
    LONG y;
};
struct POINTL {
    LONG x;
    LONG y;
};
struct SIZE {
    LONG cx;
    LONG cy;
};
using SIZEL = SIZE;
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
struct RECTL {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
static_assert(sizeof(POINT) == 8 && sizeof(POINTL) == 8 && sizeof(SIZE) == 8);
static_assert(sizeof(RECT) == 16 && sizeof(RECTL) == 16 && offsetof(RECT, right) == 8);
using LPPOINT = POINT*;
using LPSIZE = SIZE*;
using LPSIZEL = SIZEL*;
using LPRECT = RECT*;
using LPCRECT = const RECT*;
using LPRECTL = RECTL*;
using LPCRECTL = const RECTL*;
