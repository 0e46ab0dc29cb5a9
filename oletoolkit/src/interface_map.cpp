// Interface maps: entries added by the first instances' parts, looked up backwards by a hash byte.
#include "oletoolkit/object_model.h"

namespace {
// Fixed before anything runs, so IUnknown is answered without a scan.
constexpr uint8_t kUnknownHash = COmxInterfaceMap::HashOf(IID_IUnknown);
}  // namespace

void COmxInterfaceMap::Add(const IID& iid, int32_t offset) {
    if (count_ > 0 || -count_ >= capacity_) return;  // frozen or full: silently nothing
    int32_t index = -count_;
    entries_[index] = Entry{iid, offset};
    hashes_[index] = HashOf(iid);
    count_ = -(index + 1);
}

int32_t COmxInterfaceMap::Find(const IID& iid) const {
    int32_t entries = EntryCount();
    uint8_t hash = HashOf(iid);
    if (hash == kUnknownHash && IsEqualIID(iid, IID_IUnknown)) return entries ? entries_[0].offset : -1;
    for (int32_t i = entries - 1; i >= 0; --i)
        if (hashes_[i] == hash && IsEqualIID(entries_[i].iid, iid)) return entries_[i].offset;
    return -1;
}
