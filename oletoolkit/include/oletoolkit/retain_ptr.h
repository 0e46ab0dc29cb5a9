// COmxRetainPtr: a holder of one interface pointer, which it releases when emptied.
#pragma once
#include "oletoolkit/omx_api.h"
#include "oletoolkit/omx_result.h"
#include "platform/unknown.h"

class COmxBase;

class OMX_API COmxRetainPtr {
public:
    COmxRetainPtr() = default;
    ~COmxRetainPtr() { Shutdown(TRUE); }
    COmxRetainPtr(const COmxRetainPtr&) = delete;
    COmxRetainPtr& operator=(const COmxRetainPtr&) = delete;

    // Keeps `p` without adding a reference, releasing what was held.
    void Attach(IUnknown* p);
    // The count the held interface's Release answered, or 0 when empty.
    ULONG Release();
    OMXRESULT Setup() const { return held_ ? OMX_E_FAILED : OMX_S_OK; }
    OMXRESULT Shutdown(BOOL force);

    // With `addRef` false the caller hands over its reference: a refusal releases `p`.
    OMXRESULT SetInterface(IUnknown* p, const IID* iid, BOOL addRef, BOOL check);
    OMXRESULT SetInterface(IUnknown* source, REFIID iid);
    OMXRESULT SetInterface(IUnknown** source, REFIID iid);
    OMXRESULT SetInterface(COmxBase* source, REFIID iid);
    // Whether the held interface answers `iid`, without keeping the answer.
    OMXRESULT CheckQueryInterface(REFIID iid);

    IUnknown* Get() const { return held_; }
    template <class Interface>
    Interface* As() const {
        return static_cast<Interface*>(held_);
    }
    bool IsEmpty() const { return held_ == nullptr; }

private:
    IUnknown* held_ = nullptr;
};
