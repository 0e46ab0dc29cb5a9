// Rectangle regions (sets of non-overlapping rectangles), their combinations, and the clip of a context.
#include <algorithm>
#include <set>
#include "gdi_internal.h"
#include "platform/result_codes.h"

namespace vkgdi {

// Holds a region as a list of separate rectangles and a context's clip in the same form. Set
// operations on two lists go through combineRects, which asks rectsContain about each cell of a
// grid. Filling reads a region in logical units, while the clip is kept in device units, so fills
// and clip rectangles are converted on the way in and GetClipBox converts back. Calls that report
// a region's shape take the answer from complexity, by the number of rectangles.
bool rectsContain(const std::vector<RECT>& rects, int x, int y) {
    for (const RECT& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

// Cuts the plane along every edge of both sets and keeps the cells the mode selects, then joins
// cells of a row into runs and equal runs of touching rows into rectangles.
std::vector<RECT> combineRects(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode) {
    // The sets sort the edges and drop duplicates. Joining (0,0)-(10,10) and (5,0)-(15,10) gives x
    // edges 0, 5, 10, 15 and y edges 0, 10: three cells, which RGN_OR merges into one rectangle
    // and RGN_XOR leaves as two.
    std::set<LONG> xs, ys;
    for (const auto* set : {&a, &b})
        for (const RECT& r : *set)
            if (r.left < r.right && r.top < r.bottom) {
                xs.insert(r.left), xs.insert(r.right);
                ys.insert(r.top), ys.insert(r.bottom);
            }
    std::vector<LONG> x(xs.begin(), xs.end()), y(ys.begin(), ys.end());
    std::vector<RECT> out;
    std::vector<RECT> open;  // runs of the previous row, still growing downwards
    // Written as j + 1 < size because size - 1 would wrap round when both sets are empty.
    for (size_t j = 0; j + 1 < y.size(); ++j) {
        std::vector<RECT> row;
        for (size_t i = 0; i + 1 < x.size(); ++i) {
            // One corner speaks for the whole cell, since no edge of either set runs through its
            // inside.
            bool inA = rectsContain(a, x[i], y[j]), inB = rectsContain(b, x[i], y[j]);
            // The last branch serves RGN_COPY, which takes the first set alone.
            bool in = mode == RGN_AND    ? inA && inB
                      : mode == RGN_OR   ? inA || inB
                      : mode == RGN_XOR  ? inA != inB
                      : mode == RGN_DIFF ? inA && !inB
                                         : inA;
            if (!in) continue;
            if (!row.empty() && row.back().right == x[i])
                row.back().right = x[i + 1];
            else
                row.push_back(RECT{x[i], y[j], x[i + 1], y[j + 1]});
        }
        std::vector<RECT> next;
        // A run goes on downwards only if an open one has the same left and right and ends where
        // this row starts. It then takes over the older top, and the older entry leaves the open
        // list so that it is not put out twice.
        for (RECT r : row) {
            auto same = std::find_if(open.begin(), open.end(), [&](const RECT& o) {
                return o.left == r.left && o.right == r.right && o.bottom == r.top;
            });
            if (same != open.end()) {
                r.top = same->top;
                open.erase(same);
            }
            next.push_back(r);
        }
        // What is still in the open list found no match in this row and is finished.
        out.insert(out.end(), open.begin(), open.end());
        open = std::move(next);
    }
    // The runs of the last row have no row after them to close them.
    out.insert(out.end(), open.begin(), open.end());
    return out;
}

}  // namespace vkgdi

using namespace vkgdi;

namespace {

// Gives null for a handle of another kind, so callers need just one test.
std::shared_ptr<Object> regionOf(HRGN handle) {
    std::shared_ptr<Object> o = objectOf(handle);
    return o && o->kind == Kind::region ? o : nullptr;
}

int complexity(const std::vector<RECT>& rects) {
    return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Starts from an empty box, which UnionRect passes over; otherwise the point (0, 0) would be drawn
// into each result.
RECT boxOf(const std::vector<RECT>& rects) {
    RECT box{};
    for (const RECT& r : rects) UnionRect(&box, &box, &r);
    return box;
}

}  // namespace

extern "C" HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto o = std::make_shared<Object>();
    o->kind = Kind::region;
    // Corners may come in any order. A region of no width or height is still created, with an
    // empty list.
    RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    if (!IsRectEmpty(&r)) o->rects.push_back(r);
    return addObject(std::move(o));
}

extern "C" HRGN CreateRectRgnIndirect(const RECT* r) {
    if (!r) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateRectRgn(r->left, r->top, r->right, r->bottom);
}

// Replaces the content under the same handle, with corners sorted as in CreateRectRgn.
extern "C" BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
    std::shared_ptr<Object> o = regionOf(region);
    if (!o) return FALSE;
    o->rects.clear();
    RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    if (!IsRectEmpty(&r)) o->rects.push_back(r);
    return TRUE;
}

// The output must already be a region; its old content is replaced. With RGN_COPY the second
// operand is not looked at.
extern "C" int CombineRgn(HRGN out, HRGN a, HRGN b, int mode) {
    std::shared_ptr<Object> o = regionOf(out), ra = regionOf(a), rb = mode == RGN_COPY ? nullptr : regionOf(b);
    if (!o || !ra || (mode != RGN_COPY && !rb) || mode < RGN_AND || mode > RGN_COPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    static const std::vector<RECT> none;
    // The new list is complete before it is assigned, so the output may be one of the operands.
    o->rects = combineRects(ra->rects, rb ? rb->rects : none, mode);
    return complexity(o->rects);
}

extern "C" int OffsetRgn(HRGN region, int dx, int dy) {
    std::shared_ptr<Object> o = regionOf(region);
    if (!o) return ERROR;
    for (RECT& r : o->rects) OffsetRect(&r, dx, dy);
    return complexity(o->rects);
}

extern "C" int GetRgnBox(HRGN region, RECT* box) {
    std::shared_ptr<Object> o = regionOf(region);
    if (!o || !box) return ERROR;
    *box = boxOf(o->rects);
    return complexity(o->rects);
}

extern "C" BOOL PtInRegion(HRGN region, int x, int y) {
    std::shared_ptr<Object> o = regionOf(region);
    return o && rectsContain(o->rects, x, y);
}

extern "C" BOOL EqualRgn(HRGN a, HRGN b) {
    std::shared_ptr<Object> ra = regionOf(a), rb = regionOf(b);
    if (!ra || !rb) return ERROR;
    // Two regions are equal when no point lies in just one of them, so it does not matter how each
    // is cut into rectangles.
    return combineRects(ra->rects, rb->rects, RGN_XOR).empty();
}

extern "C" int SelectClipRgn(HDC dc, HRGN region) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c) return ERROR;
    // No region removes the clip, so the whole area can be drawn on. This differs from an empty
    // region, which leaves the clip set with no rectangles and hides everything.
    if (!region) {
        c->state.clipped = false;
        c->state.clip.clear();
        return SIMPLEREGION;
    }
    std::shared_ptr<Object> o = regionOf(region);
    if (!o) return ERROR;
    c->state.clipped = true;
    // A copy is taken, so later changes to the region do not move the clip. The rectangles are
    // taken as device units without conversion.
    c->state.clip = o->rects;
    return complexity(c->state.clip);
}

extern "C" int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c) return ERROR;
    if (c->recorder) {
        recordWords(*c, META_INTERSECTCLIPRECT, {bottom, right, top, left});
        // No clip is worked out while recording, so this is a fixed answer.
        return SIMPLEREGION;
    }
    RECT r = toDeviceRect(c->state, RECT{left, top, right, bottom});
    // Without a clip the starting point is the whole area; an empty list would make each
    // intersection empty.
    std::vector<RECT> current = c->state.clipped ? c->state.clip : std::vector<RECT>{c->area};
    c->state.clip = combineRects(current, {r}, RGN_AND);
    c->state.clipped = true;
    return complexity(c->state.clip);
}

extern "C" int GetClipBox(HDC dc, RECT* box) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c || !box) return ERROR;
    std::vector<RECT> rects =
        c->state.clipped ? combineRects(c->state.clip, {c->area}, RGN_AND) : std::vector<RECT>{c->area};
    RECT d = boxOf(rects);
    // The corners go back to logical units, where a flipped axis can swap them, so they are sorted
    // for the caller.
    POINT a = toLogical(c->state, POINT{d.left, d.top}), b = toLogical(c->state, POINT{d.right, d.bottom});
    *box = RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    return complexity(rects);
}

namespace {

BOOL fillRegion(HDC dc, HRGN region, HBRUSH brush, BYTE rop3) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    std::shared_ptr<Object> o = regionOf(region);
    std::shared_ptr<Object> b = brush ? objectOf(brush) : nullptr;
    // A null brush is let through and reaches the fill as pattern 0, while a handle that is not a
    // brush is refused.
    if (!c || !o || (brush && (!b || b->kind != Kind::brush))) return FALSE;
    // Regions are in logical units of the context.
    for (const RECT& r : o->rects) fillDeviceRect(*c, toDeviceRect(c->state, r), b.get(), rop3);
    return TRUE;
}

}  // namespace

// The null brush has to be refused here because fillRegion would accept it. 0xF0 gives the pattern
// alone.
extern "C" BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) { return brush && fillRegion(dc, region, brush, 0xF0); }
extern "C" BOOL PaintRgn(HDC dc, HRGN region) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    return c && fillRegion(dc, region, c->state.brush, 0xF0);
}
// 0x55 inverts the destination whatever the pattern, so no brush is needed.
extern "C" BOOL InvertRgn(HDC dc, HRGN region) { return fillRegion(dc, region, nullptr, 0x55); }
