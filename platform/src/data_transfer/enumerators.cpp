// Enumerators over formats and advise connections: each holds its own copies, so the source may
// change while one is in use.
#include "../compound/com_object.h"
#include "data_transfer_internal.h"

namespace vkdata {

namespace {

struct FormatEntries {
    static void copy(FORMATETC& to, const FORMATETC& from) {
        if (FAILED(copyFormat(to, from))) to.ptd = nullptr;
    }
    static void clear(FORMATETC& entry) { clearFormat(entry); }
};

struct StatDataEntries {
    static void copy(STATDATA& to, const STATDATA& from) {
        to = from;
        if (FAILED(copyFormat(to.formatetc, from.formatetc))) to.formatetc.ptd = nullptr;
        if (to.pAdvSink) to.pAdvSink->AddRef();
    }
    static void clear(STATDATA& entry) {
        clearFormat(entry.formatetc);
        if (entry.pAdvSink) entry.pAdvSink->Release();
        entry.pAdvSink = nullptr;
    }
};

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

}  // namespace

HRESULT newFormatEnumerator(const std::vector<FORMATETC>& formats, IEnumFORMATETC** out) {
    if (!out) return E_POINTER;
    *out = new Enumerator<IEnumFORMATETC, FORMATETC, FormatEntries, IID_IEnumFORMATETC>(formats, 0);
    return S_OK;
}

HRESULT newStatDataEnumerator(const std::vector<STATDATA>& entries, IEnumSTATDATA** out) {
    if (!out) return E_POINTER;
    *out = new Enumerator<IEnumSTATDATA, STATDATA, StatDataEntries, IID_IEnumSTATDATA>(entries, 0);
    return S_OK;
}

}  // namespace vkdata
