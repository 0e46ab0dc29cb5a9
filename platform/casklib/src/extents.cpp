// Free ranges of the file, merged as they are added.
#include <algorithm>
#include "core.h"

namespace cask {

namespace {
// Keeps the free ranges sorted by offset with a gap between neighbours, so ranges that touch
// become one. add and remove find their place by binary search with startsBefore, then may step
// back one range, because the one before can reach into the extent. take scans upward from the
// lowest offset, while addAll merges two sorted lists into a new vector and swaps it in.
bool startsBefore(const Extent& a, uint32_t offset) { return a.offset < offset; }
}  // namespace

void ExtentSet::add(Extent extent) {
    if (!extent.length) return;
    uint32_t start = extent.offset, end = extent.end();
    // First range that could touch [start, end): the last one starting at or before start.
    auto it = std::lower_bound(ranges_.begin(), ranges_.end(), start, startsBefore);
    // The `>=` also catches a range that ends exactly at start: with 10..20 held, adding 20..30
    // gives 10..30.
    if (it != ranges_.begin() && std::prev(it)->end() >= start) --it;
    auto last = it;
    while (last != ranges_.end() && last->offset <= end) {
        start = std::min(start, last->offset);
        end = std::max(end, last->end());
        ++last;
    }
    if (it == last) {
        ranges_.insert(it, Extent{start, end - start});
        return;
    }
    *it = Extent{start, end - start};
    ranges_.erase(it + 1, last);
}

void ExtentSet::remove(Extent extent) {
    if (!extent.length) return;
    uint32_t start = extent.offset, end = extent.end();
    auto it = std::lower_bound(ranges_.begin(), ranges_.end(), start, startsBefore);
    // Strictly greater here: a range that ends at start shares no byte with the extent and stays
    // whole.
    if (it != ranges_.begin() && std::prev(it)->end() > start) --it;
    while (it != ranges_.end() && it->offset < end) {
        Extent whole = *it;
        if (whole.offset < start && whole.end() > end) {  // split in two
            *it = Extent{whole.offset, start - whole.offset};
            // Removing 20..30 from 10..50 leaves 10..20 and 30..50. This is the one branch of
            // remove that needs room for another range.
            ranges_.insert(it + 1, Extent{end, whole.end() - end});
            return;
        }
        if (whole.offset < start) {
            it->length = start - whole.offset;
            ++it;
        } else if (whole.end() > end) {
            *it = Extent{end, whole.end() - end};
            return;
        } else {
            it = ranges_.erase(it);
        }
    }
}

void ExtentSet::addAll(const ExtentSet& other) {
    Vec<Extent> merged{ranges_.get_allocator()};
    merged.reserve(ranges_.size() + other.ranges_.size() + 4);
    auto a = ranges_.cbegin();
    auto b = other.ranges_.cbegin();
    while (a != ranges_.cend() || b != other.ranges_.cend()) {
        bool fromA = b == other.ranges_.cend() || (a != ranges_.cend() && a->offset <= b->offset);
        Extent next = fromA ? *a++ : *b++;
        if (!merged.empty() && merged.back().end() >= next.offset)
            merged.back().length = std::max(merged.back().end(), next.end()) - merged.back().offset;
        else
            merged.push_back(next);
    }
    ranges_.swap(merged);
}

bool ExtentSet::take(uint32_t need, uint32_t minimum, Extent& out) {
    // With a minimum of 64, a need of 10 accepts a range of 10, and a need of 100 accepts a range
    // of 64 and gets fewer bytes than asked, so callers must look at out.length.
    uint32_t wanted = need < minimum ? need : minimum;
    for (auto it = ranges_.begin(); it != ranges_.end(); ++it) {
        if (it->length < wanted) continue;
        out.offset = it->offset;
        out.length = it->length < need ? it->length : need;
        if (out.length == it->length)
            ranges_.erase(it);
        else
            *it = Extent{it->offset + out.length, it->length - out.length};
        return true;
    }
    return false;
}

}  // namespace cask
