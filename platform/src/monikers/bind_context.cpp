// The bind context: options for a bind, the objects bound during it (held until released) and
// named parameters.
#include <map>
#include "moniker_internal.h"
#include "platform/task_memory.h"
#include "platform/tick_clock.h"

namespace monikers {
namespace {

// Keeps what one bind operation needs in a context object: its options, the objects bound so far
// and parameters stored under string keys. The context holds a reference on every object it stores
// and gives them up on revoke, replacement or destruction. Parameter keys are listed through a
// string enumerator that works on its own copy of the names. A separate helper turns the deadline
// in the options into a bind speed, and BindMoniker runs a single bind with a temporary context.
class StringEnumerator final : public CountedObject<IEnumString> {
public:
    explicit StringEnumerator(std::vector<std::u16string> texts) : texts_(std::move(texts)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return answer(riid, ppv, {&IID_IUnknown, &IID_IEnumString});
    }
    HRESULT Next(ULONG celt, LPOLESTR* rgelt, ULONG* fetched) override {
        if (!rgelt || (celt > 1 && !fetched)) return E_INVALIDARG;
        ULONG n = 0;
        // Asking for 3 with 2 left copies 2 and returns S_FALSE; the caller frees each string with
        // CoTaskMemFree.
        for (; n < celt && next_ < texts_.size(); ++n, ++next_) {
            rgelt[n] = taskMemoryCopy(texts_[next_]);
            if (!rgelt[n]) {
                // A failed call hands out nothing, so the copies already made are freed here.
                for (ULONG i = 0; i < n; ++i) CoTaskMemFree(rgelt[i]);
                if (fetched) *fetched = 0;
                return E_OUTOFMEMORY;
            }
        }
        if (fetched) *fetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override {
        size_t left = texts_.size() - next_;
        // Clamped so next_ never passes the end: skipping 5 with 3 left moves 3 and returns
        // S_FALSE.
        next_ += celt < left ? celt : left;
        return celt <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumString** ppenum) override {
        if (!ppenum) return E_INVALIDARG;
        auto* copy = new (std::nothrow) StringEnumerator(texts_);
        *ppenum = copy;
        if (!copy) return E_OUTOFMEMORY;
        copy->next_ = next_;
        return S_OK;
    }

private:
    std::vector<std::u16string> texts_;
    size_t next_ = 0;
};

class BindContext final : public CountedObject<IBindCtx> {
public:
    ~BindContext() override {
        ReleaseBoundObjects();
        for (auto& [key, object] : params_) object->Release();
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return answer(riid, ppv, {&IID_IUnknown, &IID_IBindCtx});
    }

    // Duplicates are kept: an object registered twice holds two references and needs two revokes.
    HRESULT RegisterObjectBound(IUnknown* object) override {
        if (!object) return E_INVALIDARG;
        object->AddRef();
        bound_.push_back(object);
        return S_OK;
    }
    HRESULT RevokeObjectBound(IUnknown* object) override {
        for (auto it = bound_.begin(); it != bound_.end(); ++it) {
            if (*it == object) {
                // Removed before the release, because Release may run code that calls back into
                // this context and changes bound_.
                bound_.erase(it);
                object->Release();
                return S_OK;
            }
        }
        return MK_E_NOTBOUND;
    }
    // Released last bound first; a release may bind again, so the list is taken over first.
    HRESULT ReleaseBoundObjects() override {
        // Objects bound by a Release land in the emptied bound_, so another pass releases them
        // too.
        while (!bound_.empty()) {
            std::vector<IUnknown*> held;
            held.swap(bound_);
            for (auto it = held.rbegin(); it != held.rend(); ++it) (*it)->Release();
        }
        return S_OK;
    }
    HRESULT SetBindOptions(BIND_OPTS* options) override {
        if (!options || options->cbStruct < sizeof(BIND_OPTS)) return E_INVALIDARG;
        options_ = *options;
        // A caller may pass a larger structure, but only the BIND_OPTS part is stored, so the
        // stored size must say that.
        options_.cbStruct = sizeof(BIND_OPTS);
        return S_OK;
    }
    HRESULT GetBindOptions(BIND_OPTS* options) override {
        if (!options || options->cbStruct < sizeof(BIND_OPTS)) return E_INVALIDARG;
        *options = options_;
        return S_OK;
    }
    HRESULT GetRunningObjectTable(IRunningObjectTable** rot) override { return ::GetRunningObjectTable(0, rot); }
    HRESULT RegisterObjectParam(LPOLESTR key, IUnknown* object) override {
        if (!key || !object) return E_INVALIDARG;
        // The new reference is taken before the old one is dropped, so storing the same object
        // again under its key cannot destroy it.
        object->AddRef();
        IUnknown*& slot = params_[key];
        if (slot) slot->Release();
        slot = object;
        return S_OK;
    }
    HRESULT GetObjectParam(LPOLESTR key, IUnknown** object) override {
        if (!key || !object) return E_INVALIDARG;
        *object = nullptr;
        auto it = params_.find(key);
        if (it == params_.end()) return E_FAIL;
        it->second->AddRef();
        *object = it->second;
        return S_OK;
    }
    // The names are a snapshot in key order; later changes to the parameters do not show in the
    // enumerator.
    HRESULT EnumObjectParam(IEnumString** keys) override {
        if (!keys) return E_INVALIDARG;
        std::vector<std::u16string> names;
        for (auto& [key, object] : params_) names.push_back(key);
        *keys = new (std::nothrow) StringEnumerator(std::move(names));
        return *keys ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT RevokeObjectParam(LPOLESTR key) override {
        if (!key) return E_INVALIDARG;
        auto it = params_.find(key);
        if (it == params_.end()) return E_FAIL;
        it->second->Release();
        params_.erase(it);
        return S_OK;
    }

private:
    // By default there is no deadline, which bindSpeedOf reports as BINDSPEED_INDEFINITE.
    BIND_OPTS options_{sizeof(BIND_OPTS), 0, STGM_READWRITE, 0};
    std::vector<IUnknown*> bound_;
    std::map<std::u16string, IUnknown*> params_;
};

// A deadline this close (or past) leaves time only for what is at hand.
constexpr LONG kImmediateMilliseconds = 2500;

}  // namespace

DWORD bindSpeedOf(IBindCtx* bc) {
    BIND_OPTS options{sizeof(BIND_OPTS), 0, 0, 0};
    if (!bc || FAILED(bc->GetBindOptions(&options)) || options.dwTickCountDeadline == 0) return BINDSPEED_INDEFINITE;
    // The signed difference survives the tick counter wrapping: deadline 100 with the counter at
    // 0xFFFFFF9C gives 200. A past deadline gives a negative number and so counts as immediate.
    LONG left = static_cast<LONG>(options.dwTickCountDeadline - GetTickCount());
    return left < kImmediateMilliseconds ? BINDSPEED_IMMEDIATE : BINDSPEED_MODERATE;
}

}  // namespace monikers

extern "C" HRESULT CreateBindCtx(DWORD reserved, IBindCtx** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (reserved) return E_INVALIDARG;
    *out = new (std::nothrow) monikers::BindContext();
    return *out ? S_OK : E_OUTOFMEMORY;
}

extern "C" HRESULT BindMoniker(IMoniker* moniker, DWORD reserved, REFIID riid, void** ppv) {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    if (!moniker || reserved) return E_INVALIDARG;
    IBindCtx* bc = nullptr;
    HRESULT hr = CreateBindCtx(0, &bc);
    if (FAILED(hr)) return hr;
    hr = moniker->BindToObject(bc, nullptr, riid, ppv);
    // The result in ppv has its own reference, so the temporary context can go now.
    bc->Release();
    return hr;
}
