// The reference counting and interface query every host service shares. Services live as long
// as their host; the count only tells tests whether every reference taken was given back.
#pragma once
#include "platform/unknown.h"
#include "vkscript/host_services.h"

namespace vkhost {

template <class Interface>
class CountedService : public Interface {
public:
    HRESULT QueryInterface(REFIID id, void** result) override {
        if (!result) return E_POINTER;
        if (IsEqualIID(id, IID_IUnknown)) {
            *result = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *result = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override { return references_ ? --references_ : 0; }
    // References taken beyond the host's own.
    ULONG references() const { return references_; }

private:
    ULONG references_ = 0;
};

}  // namespace vkhost
