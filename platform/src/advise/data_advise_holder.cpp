// The advise holder of an object's data changes: each connection with its own format and flags.
#include <vector>
#include "../compound/com_object.h"
#include "../data_transfer/data_transfer_internal.h"
#include "platform/advise_holders.h"

namespace {

// Keeps a list of connections, each owning a format copy and a sink reference, and tells them when
// a data object changes. Advise() adds one and can send a first notice at once, SendOnDataChange()
// goes through the list, and both deliver through tell(). Sinks are foreign code that may call
// back into the holder during a notice, so sending works from cookies and looks each one up again.
// Unadvise() and the destructor give up what an entry owns through release().
class DataAdviseHolder final : public cfb::ComObject<IDataAdviseHolder> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return answer(riid, ppv, {&IID_IUnknown, &IID_IDataAdviseHolder});
    }
    HRESULT Advise(IDataObject* data, FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* connection) override {
        // Cleared first, so a failed call leaves 0, while cookies count up from 1.
        if (connection) *connection = 0;
        if (!sink || !connection) return E_INVALIDARG;
        if (!vkdata::wellFormed(format)) return DV_E_FORMATETC;
        Entry entry{};
        HRESULT hr = vkdata::copyFormat(entry.format, *format);
        if (FAILED(hr)) return hr;
        entry.advf = advf;
        entry.sink = sink;
        entry.cookie = ++lastCookie_;
        sink->AddRef();
        entries_.push_back(entry);
        *connection = entry.cookie;
        if ((advf & ADVF_PRIMEFIRST) && data) {
            tell(entry, data, 0);
            // With both flags the connection is already gone when Advise() returns, although the
            // caller still receives its cookie.
            if (advf & ADVF_ONLYONCE) Unadvise(entry.cookie);
        }
        return S_OK;
    }
    HRESULT Unadvise(DWORD connection) override {
        for (auto at = entries_.begin(); at != entries_.end(); ++at) {
            if (at->cookie != connection) continue;
            // The entry leaves the list before its sink is released, as that release may run code
            // that calls the holder again.
            Entry gone = *at;
            entries_.erase(at);
            release(gone);
            return S_OK;
        }
        return OLE_E_NOCONNECTION;
    }
    HRESULT EnumAdvise(IEnumSTATDATA** out) override {
        std::vector<STATDATA> list;
        // The list only borrows formats and sinks; no reference is added here.
        for (const Entry& e : entries_) list.push_back(STATDATA{e.format, e.advf, e.sink, e.cookie});
        return vkdata::newStatDataEnumerator(list, out);
    }
    HRESULT SendOnDataChange(IDataObject* data, DWORD, DWORD advf) override {
        if (!data) return E_INVALIDARG;
        // A snapshot, because a sink may add or remove connections and so invalidate iterators.
        // Connections made during the sending wait for the next call.
        std::vector<DWORD> cookies;
        for (const Entry& e : entries_) cookies.push_back(e.cookie);
        for (DWORD cookie : cookies) {
            Entry* entry = find(cookie);
            if (!entry) continue;  // unadvised by an earlier sink
            Entry held = *entry;
            // Keeps the sink alive through its own call even if it unadvises itself there.
            held.sink->AddRef();
            tell(held, data, advf);
            held.sink->Release();
            if (held.advf & ADVF_ONLYONCE) Unadvise(cookie);
        }
        return S_OK;
    }

private:
    struct Entry {
        FORMATETC format;
        DWORD advf;
        IAdviseSink* sink;
        DWORD cookie;
    };
    ~DataAdviseHolder() override {
        for (Entry& e : entries_) release(e);
    }
    static void release(Entry& e) {
        vkdata::clearFormat(e.format);
        e.sink->Release();
    }
    Entry* find(DWORD cookie) {
        for (Entry& e : entries_)
            if (e.cookie == cookie) return &e;
        return nullptr;
    }
    // One notice: the data when the sink wants it (fetched now, released after), else an empty medium.
    static void tell(Entry& e, IDataObject* data, DWORD sendFlags) {
        // A connection with ADVF_NODATA and ADVF_DATAONSTOP gets an empty medium on ordinary sends
        // and the data on a send flagged ADVF_DATAONSTOP.
        bool wantsData = !(e.advf & ADVF_NODATA) || ((e.advf & ADVF_DATAONSTOP) && (sendFlags & ADVF_DATAONSTOP));
        STGMEDIUM medium{};
        FORMATETC format = e.format;
        // A failed fetch still sends the notice. The medium is reset so that nothing half-filled
        // reaches the sink or ReleaseStgMedium().
        if (wantsData && FAILED(data->GetData(&format, &medium))) medium = STGMEDIUM{};
        e.sink->OnDataChange(&format, &medium);
        ReleaseStgMedium(&medium);
    }
    std::vector<Entry> entries_;
    DWORD lastCookie_ = 0;
};

}  // namespace

extern "C" HRESULT CreateDataAdviseHolder(IDataAdviseHolder** out) {
    if (!out) return E_INVALIDARG;
    *out = new DataAdviseHolder;
    return S_OK;
}
