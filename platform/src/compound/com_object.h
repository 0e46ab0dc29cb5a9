// The reference counting and interface answers the platform's COM objects share (compound files, monikers).
#pragma once
#include <atomic>
#include <initializer_list>
#include "platform/storage.h"
#include "../live_objects.h"

namespace cfb {

template <class Interface>
class ComObject : public Interface {
public:
    ComObject() { noteObjectMade(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (!n) delete this;
        return n;
    }

protected:
    virtual ~ComObject() { noteObjectGone(); }
    // QueryInterface: this object for any of the ids, else E_NOINTERFACE.
    HRESULT answer(REFIID riid, void** ppv, std::initializer_list<const IID*> ids) {
        if (!ppv) return E_POINTER;
        for (const IID* id : ids) {
            if (IsEqualIID(riid, *id)) {
                *ppv = static_cast<Interface*>(this);
                AddRef();
                return S_OK;
            }
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }

private:
    std::atomic<ULONG> refs_{1};
};

// The position a seek asks for, or STG_E_INVALIDFUNCTION for a bad origin or one below 0.
inline HRESULT seekTarget(uint64_t current, uint64_t size, LARGE_INTEGER move, DWORD origin, uint64_t& out) {
    int64_t from;
    switch (origin) {
        case STREAM_SEEK_SET:
            from = 0;
            break;
        case STREAM_SEEK_CUR:
            from = static_cast<int64_t>(current);
            break;
        case STREAM_SEEK_END:
            from = static_cast<int64_t>(size);
            break;
        default:
            return STG_E_INVALIDFUNCTION;
    }
    if (move.QuadPart < 0 && -move.QuadPart > from) return STG_E_INVALIDFUNCTION;
    out = static_cast<uint64_t>(from + move.QuadPart);
    return S_OK;
}

}  // namespace cfb
