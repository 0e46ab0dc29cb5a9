// The enumerator every list of the data areas hands out: its own copies of the entries (made and
// cleared by the Entries policy), a position, and clones that copy both.
#pragma once
#include <algorithm>
#include <vector>
#include "../compound/com_object.h"

namespace vkdata {

template <class Interface, class Entry, class Entries, const IID& id>
class Enumerator final : public cfb::ComObject<Interface> {
public:
    Enumerator(const std::vector<Entry>& entries, size_t at) : entries_(entries.size()), at_(at) {
        for (size_t i = 0; i < entries.size(); ++i) Entries::copy(entries_[i], entries[i]);
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return this->answer(riid, ppv, {&IID_IUnknown, &id}); }
    HRESULT Next(ULONG count, Entry* out, ULONG* fetched) override {
        if (!out || (count > 1 && !fetched)) return E_INVALIDARG;
        ULONG n = 0;
        while (n < count && at_ < entries_.size()) Entries::copy(out[n++], entries_[at_++]);
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        size_t left = entries_.size() - at_;
        at_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        at_ = 0;
        return S_OK;
    }
    HRESULT Clone(Interface** out) override {
        if (!out) return E_POINTER;
        *out = new Enumerator(entries_, at_);
        return S_OK;
    }

private:
    ~Enumerator() override {
        for (Entry& entry : entries_) Entries::clear(entry);
    }
    std::vector<Entry> entries_;
    size_t at_;
};

}  // namespace vkdata
