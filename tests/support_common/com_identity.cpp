// COM's identity and aggregation rules as checks.
#include "com_identity.h"
#include <string>

namespace {

// An IID nobody implements.
constexpr IID kUnknownInterface = {0x5EB0C1E6, 0x7A11, 0x4F00, {0x9A, 0x1D, 0x00, 0x0E, 0x57, 0x1D, 0xE0, 0x01}};

// Asks for an interface and hands its reference to the caller, who must release it; a refusal
// comes back as null. The cast holds because every COM interface begins with IUnknown's methods.
// Only pointers obtained with IID_IUnknown may be compared for identity.
IUnknown* query(IUnknown* object, REFIID riid) {
    void* out = nullptr;
    if (FAILED(object->QueryInterface(riid, &out))) return nullptr;
    return static_cast<IUnknown*>(out);
}

// Release returns the count left, so a pair of calls reads it without changing it: at 1, AddRef
// makes 2 and Release answers 1. The caller must hold a reference, or the Release would be the
// last one.
ULONG currentCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// The outer object of an aggregate: counts its references and sends other ids to the inner.
struct Outer : IUnknown {
    // Borrowed, not counted: aggregatesByTheRules sets it after creation and releases the inner
    // object itself.
    IUnknown* inner = nullptr;
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = this;
            ++refs;
            return S_OK;
        }
        // No count is added here, since an aggregated interface passes its AddRef on to the outer.
        if (inner) return inner->QueryInterface(riid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Reaching zero destroys nothing, because the object lives on the stack of the check.
    ULONG Release() override { return --refs; }
};

}  // namespace

::testing::AssertionResult followsComIdentityRules(IUnknown* object, const std::vector<IID>& interfaces) {
    if (!object) return ::testing::AssertionFailure() << "no object";
    const ULONG countBefore = currentCount(object);
    // Starts non-null, so a QueryInterface that fails without clearing the out pointer is noticed.
    void* out = reinterpret_cast<void*>(0x1);
    if (object->QueryInterface(kUnknownInterface, &out) != E_NOINTERFACE || out)
        return ::testing::AssertionFailure() << "an unknown id does not give E_NOINTERFACE and a null out";
    if (SUCCEEDED(object->QueryInterface(IID_IUnknown, nullptr)))
        return ::testing::AssertionFailure() << "a null out pointer is accepted";
    IUnknown* identity = query(object, IID_IUnknown);
    if (!identity) return ::testing::AssertionFailure() << "IID_IUnknown is refused";
    // The first fault ends the loops through their conditions, while the references already taken
    // are still released below.
    std::string fault;
    for (size_t i = 0; i < interfaces.size() && fault.empty(); ++i) {
        IUnknown* first = query(object, interfaces[i]);
        if (!first) {
            fault = "interface " + std::to_string(i) + " is refused";
            break;
        }
        if (IUnknown* again = query(first, IID_IUnknown)) {
            if (again != identity) fault = "interface " + std::to_string(i) + " answers another IUnknown";
            again->Release();
        } else {
            fault = "interface " + std::to_string(i) + " refuses IID_IUnknown";
        }
        // Takes each ordered pair, an interface with itself included: two interfaces give (0,0),
        // (0,1), (1,0) and (1,1). Each step must also lead back to where it began.
        for (size_t j = 0; j < interfaces.size() && fault.empty(); ++j) {
            IUnknown* second = query(first, interfaces[j]);
            if (!second) {
                fault = "interface " + std::to_string(i) + " does not reach interface " + std::to_string(j);
                break;
            }
            IUnknown* back = query(second, interfaces[i]);
            if (!back)
                fault = "interface " + std::to_string(j) + " does not lead back to interface " + std::to_string(i);
            else
                back->Release();
            second->Release();
        }
        first->Release();
    }
    identity->Release();
    if (!fault.empty()) return ::testing::AssertionFailure() << fault;
    // Comparable only because each successful query above was matched by a release.
    if (currentCount(object) != countBefore)
        return ::testing::AssertionFailure() << "the checks left the reference count changed";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult aggregatesByTheRules(IClassFactory* factory, REFIID inner, bool aggregates) {
    if (!factory) return ::testing::AssertionFailure() << "no factory";
    Outer outer;
    void* out = reinterpret_cast<void*>(0x1);
    // `inner` must be another id than IID_IUnknown, as an aggregating factory would rightly accept
    // that one here.
    if (factory->CreateInstance(&outer, inner, &out) != CLASS_E_NOAGGREGATION || out)
        return ::testing::AssertionFailure() << "an outer unknown with another id than IID_IUnknown is not refused";
    IUnknown* own = nullptr;
    HRESULT hr = factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&own));
    if (!aggregates) {
        if (hr != CLASS_E_NOAGGREGATION || own)
            return ::testing::AssertionFailure() << "a non-aggregating factory accepts an outer";
        return ::testing::AssertionSuccess();
    }
    if (FAILED(hr) || !own) return ::testing::AssertionFailure() << "creating with an outer failed: " << std::hex << hr;
    // Set only now, so during creation the outer answers E_NOINTERFACE to ids other than
    // IID_IUnknown.
    outer.inner = own;
    std::string fault;
    // The inner unknown must answer for itself, unlike the aggregated interface below, which must
    // answer with the outer.
    if (IUnknown* self = query(own, IID_IUnknown)) {
        if (self != own) fault = "the inner unknown answers IID_IUnknown with another pointer";
        self->Release();
    } else {
        fault = "the inner unknown refuses IID_IUnknown";
    }
    // Taken after creation, so only the query for the interface moves the count: from 1 it must go
    // to 2, and back to 1 after the releases.
    const ULONG outerBefore = outer.refs;
    IUnknown* face = fault.empty() ? query(own, inner) : nullptr;
    if (fault.empty() && !face) fault = "the inner unknown refuses the interface";
    if (face) {
        if (outer.refs != outerBefore + 1) fault = "the interface's reference does not go to the outer";
        IUnknown* identity = query(face, IID_IUnknown);
        if (identity != &outer) fault = "the interface does not answer IID_IUnknown with the outer";
        if (identity) identity->Release();
        face->Release();
        if (outer.refs != outerBefore) fault = "releasing the interface does not reach the outer";
    }
    // Cleared before the inner object's release, so a query to the outer during destruction cannot
    // reach it.
    outer.inner = nullptr;
    own->Release();
    // The 1 left is the outer's own starting reference.
    if (outer.refs != 1) fault = "the aggregate left references on the outer";
    if (!fault.empty()) return ::testing::AssertionFailure() << fault;
    return ::testing::AssertionSuccess();
}
