// The opening of every interface method: the library lock held for the call, the caller's out
// pointer checked and cleared, then the object's own check that it is still usable.
#pragma once
#include "library_lock.h"
#include "platform/pointer_probes.h"
#include "platform/storage.h"

class BenMethodCall {
public:
    // The object's usable() check.
    template <typename Object>
    explicit BenMethodCall(const Object& object) : status_(object.usable()) {}
    // Another check of the object, such as one that also asks for write access.
    template <typename Object>
    BenMethodCall(const Object& object, HRESULT (Object::*check)() const) : status_((object.*check)()) {}
    // The out pointer first (STG_E_INVALIDPOINTER when it cannot be written), then usable().
    template <typename Object, typename Out>
    BenMethodCall(const Object& object, Out* out) : status_(clearOut(out)) {
        if (SUCCEEDED(status_)) status_ = object.usable();
    }

    HRESULT status() const { return status_; }

private:
    template <typename Out>
    static HRESULT clearOut(Out* out) {
        if (IsBadWritePtr(out, sizeof(Out))) return STG_E_INVALIDPOINTER;
        *out = Out{};
        return S_OK;
    }

    BenLockScope lock_;  // taken before any check
    HRESULT status_;
};
