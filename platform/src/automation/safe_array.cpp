// Safe arrays: a descriptor with its bounds and a block of elements, first index fastest.
//
// Arrays made here carry a hidden prefix before the descriptor: a mark telling our descriptors
// apart and, at offset -4 as the layout prescribes, the element type (FADF_HAVEVARTYPE). The
// descriptor's bounds are stored last dimension first (see automation.h).
#include <cstring>
#include <vector>
#include "platform/automation.h"
#include "platform/task_memory.h"
#include "variant_types.h"

using automation::elementSize;

namespace {
// Builds, indexes, copies and destroys safe arrays in task memory. SafeArrayCreate lays out
// prefix, descriptor and a zeroed element block, and the feature flags it sets later tell
// copyElement and releaseElement what an element owns. Element access goes through
// SafeArrayPtrOfIndex, which turns one index per dimension into an address. The lock count in the
// descriptor makes SafeArrayDestroy refuse while it is above zero, so locks must be paired with
// unlocks before an array can go.
constexpr uint32_t kDescriptorMark = 0x59415253;  // "SRAY"
constexpr uint64_t kMaxDataBytes = 0x7FFFFFFF;
constexpr ULONG kMaxLocks = 0xFFFF;

struct Prefix {
    uint32_t mark;
    uint32_t vt;
};
// The descriptor starts right after the prefix, so a size of 8 is what puts vt at offset -4 and
// mark at -8. Padding or a new field at the end would move the type away from where it is read.
static_assert(sizeof(Prefix) == 8);

Prefix* prefixOf(SAFEARRAY* array) { return reinterpret_cast<Prefix*>(array) - 1; }
bool isOurs(SAFEARRAY* array) {
    // The flag is tested first because only a descriptor that carries it claims to have anything
    // in front of it.
    return (array->fFeatures & FADF_HAVEVARTYPE) && prefixOf(array)->mark == kDescriptorMark;
}

USHORT featuresOf(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR:
            return FADF_BSTR;
        case VT_UNKNOWN:
            return FADF_UNKNOWN;
        case VT_DISPATCH:
            return FADF_DISPATCH;
        case VT_VARIANT:
            return FADF_VARIANT;
        default:
            return 0;
    }
}

// The number of elements, or -1 when it (or its size in bytes) does not fit.
int64_t elementCount(const SAFEARRAY* array) {
    uint64_t count = 1;
    for (USHORT d = 0; d < array->cDims; ++d) {
        count *= array->rgsabound[d].cElements;
        // Checked after each dimension, so count is still small enough for the next 64-bit
        // multiplication not to wrap.
        if (count * array->cbElements > kMaxDataBytes) return -1;
    }
    return static_cast<int64_t>(count);
}

void releaseElement(USHORT features, void* element) {
    if (features & FADF_BSTR) {
        // Each branch leaves the slot empty after giving up what it owned, so releasing the same
        // slot twice does no harm.
        BSTR* text = static_cast<BSTR*>(element);
        SysFreeString(*text);
        *text = nullptr;
    } else if (features & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown** unknown = static_cast<IUnknown**>(element);
        if (*unknown) (*unknown)->Release();
        *unknown = nullptr;
    } else if (features & FADF_VARIANT) {
        VariantClear(static_cast<VARIANT*>(element));
    }
}

// Copies one element into uninitialised room: a new string, an added reference, a deep variant.
HRESULT copyElement(USHORT features, ULONG size, const void* from, void* to) {
    if (features & FADF_BSTR) {
        BSTR text = *static_cast<const BSTR*>(from);
        BSTR copy = nullptr;
        if (text) {
            // Copied by byte length, not up to a terminator, so embedded zeros and an odd number
            // of bytes survive.
            copy = SysAllocStringByteLen(reinterpret_cast<const char*>(text), SysStringByteLen(text));
            if (!copy) return E_OUTOFMEMORY;
        }
        *static_cast<BSTR*>(to) = copy;
    } else if (features & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* unknown = *static_cast<IUnknown* const*>(from);
        if (unknown) unknown->AddRef();
        *static_cast<IUnknown**>(to) = unknown;
    } else if (features & FADF_VARIANT) {
        // VariantCopy clears its target before storing, so raw room has to become an empty variant
        // first. Otherwise leftover bytes would be taken for a value to release.
        VariantInit(static_cast<VARIANT*>(to));
        return VariantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(from));
    } else {
        std::memcpy(to, from, size);
    }
    return S_OK;
}

void releaseAll(SAFEARRAY* array) {
    // Elements without one of these flags are plain bytes and own nothing, so the walk is skipped
    // for them.
    if (!array->pvData || !(array->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT))) return;
    int64_t count = elementCount(array);
    auto* data = static_cast<char*>(array->pvData);
    // A count of -1 from elementCount leaves the loop without a single pass.
    for (int64_t i = 0; i < count; ++i) releaseElement(array->fFeatures, data + i * array->cbElements);
}
}  // namespace

extern "C" SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
    ULONG size = elementSize(vt);
    // A size of 0 means the type cannot be an element. The upper limit on dims comes from cDims,
    // which is 16 bits wide.
    if (!size || !bounds || dims == 0 || dims > 0xFFFF) return nullptr;
    uint64_t count = 1;
    for (UINT d = 0; d < dims; ++d) {
        count *= bounds[d].cElements;
        // The test runs per dimension to keep the product within 64 bits. For 4-byte elements,
        // bounds of 30000 and 30000 give 3,600,000,000 bytes, above the limit of 2,147,483,647, so
        // nothing is allocated.
        if (count * size > kMaxDataBytes) return nullptr;
    }
    // The bounds are counted from the offset of rgsabound, so the array declared in the struct is
    // not counted twice. Three dimensions add three bounds after the fixed fields.
    size_t descriptorBytes = sizeof(Prefix) + offsetof(SAFEARRAY, rgsabound) + dims * sizeof(SAFEARRAYBOUND);
    auto* prefix = static_cast<Prefix*>(CoTaskMemAlloc(descriptorBytes));
    if (!prefix) return nullptr;
    prefix->mark = kDescriptorMark;
    prefix->vt = vt;
    auto* array = reinterpret_cast<SAFEARRAY*>(prefix + 1);
    array->cDims = static_cast<USHORT>(dims);
    array->fFeatures = FADF_HAVEVARTYPE | featuresOf(vt);
    array->cbElements = size;
    array->cLocks = 0;
    array->pvData = nullptr;
    // Stored in reverse: bounds given as 2 then 3 elements land as 3 then 2, so dimension 1 sits
    // in the last slot. boundOfDimension undoes this.
    for (UINT d = 0; d < dims; ++d) array->rgsabound[dims - 1 - d] = bounds[d];
    // A dimension with no elements makes count 0. The array is then valid with a null pvData.
    if (count) {
        array->pvData = CoTaskMemAlloc(static_cast<SIZE_T>(count * size));
        if (!array->pvData) {
            CoTaskMemFree(prefix);
            return nullptr;
        }
        // Zero bytes are a null string, a null interface or an empty variant, so a slot that was
        // never filled can be released or copied like any other.
        std::memset(array->pvData, 0, static_cast<size_t>(count * size));
    }
    return array;
}

extern "C" SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
    SAFEARRAYBOUND bound{elements, lowerBound};
    return SafeArrayCreate(vt, 1, &bound);
}

extern "C" HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (!array) return S_OK;
    if (!isOurs(array)) return E_INVALIDARG;
    // Refused before anything is released, so a locked array stays whole and the caller can unlock
    // it and try again.
    if (array->cLocks) return DISP_E_ARRAYISLOCKED;
    releaseAll(array);
    CoTaskMemFree(array->pvData);
    // The allocation began at the prefix, so that address is the one to free, not the
    // descriptor's.
    CoTaskMemFree(prefixOf(array));
    return S_OK;
}

extern "C" HRESULT SafeArrayLock(SAFEARRAY* array) {
    if (!array) return E_INVALIDARG;
    // The count stops at its ceiling and reports failure, so it does not wrap to 0 and make a
    // locked array look free.
    if (array->cLocks >= kMaxLocks) return E_UNEXPECTED;
    ++array->cLocks;
    return S_OK;
}

extern "C" HRESULT SafeArrayUnlock(SAFEARRAY* array) {
    if (!array) return E_INVALIDARG;
    if (!array->cLocks) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

// On success the array stays locked until SafeArrayUnaccessData is called. The pointer handed out
// is null for an array without elements.
extern "C" HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (!array || !data) return E_INVALIDARG;
    HRESULT hr = SafeArrayLock(array);
    if (FAILED(hr)) return hr;
    *data = array->pvData;
    return S_OK;
}

extern "C" HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }

extern "C" UINT SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }
extern "C" UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array ? array->cbElements : 0; }

extern "C" HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
    if (!array || !vt) return E_INVALIDARG;
    if (array->fFeatures & FADF_HAVEVARTYPE) {
        *vt = static_cast<VARTYPE>(prefixOf(array)->vt);
        return S_OK;
    }
    // Without a stored type the ownership flags can still name four types. Plain elements cannot
    // be told apart this way, since a 4-byte size fits VT_I4 as well as VT_R4, so they end in
    // E_INVALIDARG.
    if (array->fFeatures & FADF_BSTR)
        *vt = VT_BSTR;
    else if (array->fFeatures & FADF_UNKNOWN)
        *vt = VT_UNKNOWN;
    else if (array->fFeatures & FADF_DISPATCH)
        *vt = VT_DISPATCH;
    else if (array->fFeatures & FADF_VARIANT)
        *vt = VT_VARIANT;
    else
        return E_INVALIDARG;
    return S_OK;
}

// Dimensions count from 1. With three of them, dimension 1 is slot 2 and dimension 3 is slot 0; 0
// or 4 gives null.
static const SAFEARRAYBOUND* boundOfDimension(SAFEARRAY* array, UINT dim) {
    if (!array || dim < 1 || dim > array->cDims) return nullptr;
    return &array->rgsabound[array->cDims - dim];
}

extern "C" HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (!array || !bound) return E_INVALIDARG;
    const SAFEARRAYBOUND* b = boundOfDimension(array, dim);
    if (!b) return DISP_E_BADINDEX;
    *bound = b->lLbound;
    return S_OK;
}

// The upper bound is inclusive: lower bound 5 with 3 elements gives 7. An empty dimension gives
// one less than its lower bound, so 1 with 0 elements gives 0.
extern "C" HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (!array || !bound) return E_INVALIDARG;
    const SAFEARRAYBOUND* b = boundOfDimension(array, dim);
    if (!b) return DISP_E_BADINDEX;
    *bound = static_cast<LONG>(static_cast<int64_t>(b->lLbound) + b->cElements - 1);
    return S_OK;
}

extern "C" HRESULT SafeArrayPtrOfIndex(SAFEARRAY* array, const LONG* indices, void** element) {
    if (!array || !indices || !element) return E_INVALIDARG;
    // The last dimension is the slowest: fold from it down to the first.
    uint64_t offset = 0;
    for (UINT dim = array->cDims; dim >= 1; --dim) {
        const SAFEARRAYBOUND& b = *boundOfDimension(array, dim);
        // Widened to 64 bits so that a large index minus a negative lower bound cannot overflow.
        int64_t at = static_cast<int64_t>(indices[dim - 1]) - b.lLbound;
        // An empty dimension rejects every index, so a null pvData is not used for an address.
        if (at < 0 || at >= static_cast<int64_t>(b.cElements)) return DISP_E_BADINDEX;
        // With 2 by 3 elements, lower bounds 0 and indices {1, 2}, dimension 2 gives 2 and
        // dimension 1 then gives 2 * 2 + 1 = 5, the last of the six.
        offset = offset * b.cElements + static_cast<uint64_t>(at);
    }
    *element = static_cast<char*>(array->pvData) + offset * array->cbElements;
    return S_OK;
}

// The caller owns the copy it receives. The room at element is treated as uninitialised, so a
// value already held there is overwritten without being released.
extern "C" HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* element) {
    if (!element) return E_INVALIDARG;
    void* at = nullptr;
    HRESULT hr = SafeArrayPtrOfIndex(array, indices, &at);
    if (FAILED(hr)) return hr;
    SafeArrayLock(array);
    hr = copyElement(array->fFeatures, array->cbElements, at, element);
    SafeArrayUnlock(array);
    return hr;
}

extern "C" HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, void* element) {
    void* at = nullptr;
    HRESULT hr = SafeArrayPtrOfIndex(array, indices, &at);
    if (FAILED(hr)) return hr;
    // A null string or interface is a legal value to store, while for other types null would leave
    // nothing to read from.
    if (!element && !(array->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH))) return E_INVALIDARG;
    // Strings and interfaces come as the value itself, everything else through a pointer.
    const void* from = element;
    // copyElement expects the address of a slot. The parameter itself holds the value here, so its
    // own address serves as that slot.
    if (array->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH)) from = &element;
    alignas(8) unsigned char fresh[sizeof(VARIANT)];
    // The copy is made before the old element is released. A failure leaves the array unchanged,
    // and the new value may come from the very slot being replaced.
    hr = copyElement(array->fFeatures, array->cbElements, from, fresh);
    if (FAILED(hr)) return hr;
    SafeArrayLock(array);
    releaseElement(array->fFeatures, at);
    // Ownership moves with the bytes, so fresh must not be released afterwards.
    std::memcpy(at, fresh, array->cbElements);
    SafeArrayUnlock(array);
    return S_OK;
}

extern "C" HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy) {
    if (!source || !copy) return E_INVALIDARG;
    *copy = nullptr;
    VARTYPE vt;
    // One stride is used for both arrays in the loop below, so the source's element size has to
    // match the size its type implies.
    if (FAILED(SafeArrayGetVartype(source, &vt)) || elementSize(vt) != source->cbElements) return E_INVALIDARG;
    int64_t count = elementCount(source);
    if (count < 0) return E_INVALIDARG;
    std::vector<SAFEARRAYBOUND> order(source->cDims);
    // SafeArrayCreate expects dimension 1 first and reverses the order itself. Passing the stored
    // order straight on would swap the dimensions.
    for (UINT dim = 1; dim <= source->cDims; ++dim) order[dim - 1] = *boundOfDimension(source, dim);
    SAFEARRAY* made = SafeArrayCreate(vt, source->cDims, order.data());
    if (!made) return E_OUTOFMEMORY;
    auto* from = static_cast<const char*>(source->pvData);
    auto* to = static_cast<char*>(made->pvData);
    for (int64_t i = 0; i < count; ++i) {
        HRESULT hr =
            copyElement(made->fFeatures, made->cbElements, from + i * made->cbElements, to + i * made->cbElements);
        if (FAILED(hr)) {
            SafeArrayDestroy(made);  // the elements not copied yet are zero, so release skips them
            return hr;
        }
    }
    *copy = made;
    return S_OK;
}
