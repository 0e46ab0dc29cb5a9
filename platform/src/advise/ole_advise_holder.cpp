// The advise holder of an object's close, save and rename notices.
#include <vector>
#include "../compound/com_object.h"
#include "../data_transfer/data_transfer_internal.h"
#include "platform/advise_holders.h"

namespace {

// Keeps the sinks registered with an object and passes the close, save and rename notices on to
// them. Advise takes a reference on the sink and stores it under a fresh cookie, and Unadvise or
// the destructor gives that reference back. The three Send methods go through send, which works on
// its own copy of the list, so sinks_ may change while a notice is going out.
class OleAdviseHolder final : public cfb::ComObject<IOleAdviseHolder> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return answer(riid, ppv, {&IID_IUnknown, &IID_IOleAdviseHolder});
    }
    HRESULT Advise(IAdviseSink* sink, DWORD* connection) override {
        // Cleared before the argument check, so a caller that passes a null sink still gets 0,
        // which Advise does not hand out as its first cookie is 1.
        if (connection) *connection = 0;
        if (!sink || !connection) return E_INVALIDARG;
        sink->AddRef();
        sinks_.push_back({++lastCookie_, sink});
        *connection = lastCookie_;
        return S_OK;
    }
    HRESULT Unadvise(DWORD connection) override {
        for (auto at = sinks_.begin(); at != sinks_.end(); ++at) {
            if (at->cookie != connection) continue;
            IAdviseSink* sink = at->sink;
            // The entry goes before the reference does: Release may run sink code that calls back
            // into this holder, and it must not find the entry again.
            sinks_.erase(at);
            sink->Release();
            return S_OK;
        }
        return OLE_E_NOCONNECTION;
    }
    HRESULT EnumAdvise(IEnumSTATDATA** out) override {
        std::vector<STATDATA> entries;
        for (const Entry& e : sinks_) entries.push_back(STATDATA{FORMATETC{}, 0, e.sink, e.cookie});
        return vkdata::newStatDataEnumerator(entries, out);
    }
    HRESULT SendOnRename(IMoniker* moniker) override {
        send([moniker](IAdviseSink* s) { s->OnRename(moniker); });
        return S_OK;
    }
    HRESULT SendOnSave() override {
        send([](IAdviseSink* s) { s->OnSave(); });
        return S_OK;
    }
    HRESULT SendOnClose() override {
        send([](IAdviseSink* s) { s->OnClose(); });
        return S_OK;
    }

private:
    struct Entry {
        DWORD cookie;
        IAdviseSink* sink;
    };
    ~OleAdviseHolder() override {
        for (Entry& e : sinks_) e.sink->Release();
    }
    // A sink may unadvise itself or others while told: the send walks a held copy.
    template <class Tell>
    void send(Tell tell) {
        std::vector<IAdviseSink*> now;
        for (Entry& e : sinks_) {
            // This extra reference keeps a sink alive if an earlier one unadvises it during the
            // walk. It still gets this notice, while a sink added during the walk waits for the
            // next one.
            e.sink->AddRef();
            now.push_back(e.sink);
        }
        for (IAdviseSink* sink : now) {
            tell(sink);
            sink->Release();
        }
    }
    std::vector<Entry> sinks_;
    DWORD lastCookie_ = 0;
};

}  // namespace

extern "C" HRESULT CreateOleAdviseHolder(IOleAdviseHolder** out) {
    if (!out) return E_INVALIDARG;
    *out = new OleAdviseHolder;
    return S_OK;
}
