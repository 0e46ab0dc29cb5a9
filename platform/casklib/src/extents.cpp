// Free ranges of the file, merged as they are added.
#include "core.h"

namespace cask {

void ExtentSet::add(Extent extent) {
    if (!extent.length) return;
    uint32_t start = extent.offset, end = extent.end();
    auto it = ranges_.upper_bound(start);
    if (it != ranges_.begin()) {
        auto before = std::prev(it);
        if (before->first + before->second >= start) {
            start = before->first;
            if (before->first + before->second > end) end = before->first + before->second;
            it = ranges_.erase(before);
        }
    }
    while (it != ranges_.end() && it->first <= end) {
        if (it->first + it->second > end) end = it->first + it->second;
        it = ranges_.erase(it);
    }
    ranges_.emplace(start, end - start);
}

bool ExtentSet::take(uint32_t need, uint32_t minimum, Extent& out) {
    uint32_t wanted = need < minimum ? need : minimum;
    for (auto it = ranges_.begin(); it != ranges_.end(); ++it) {
        if (it->second < wanted) continue;
        out.offset = it->first;
        out.length = it->second < need ? it->second : need;
        uint32_t restOffset = it->first + out.length, restLength = it->second - out.length;
        ranges_.erase(it);
        if (restLength) ranges_.emplace(restOffset, restLength);
        return true;
    }
    return false;
}

}  // namespace cask
