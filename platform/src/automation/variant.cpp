// VARIANT life: initialising, clearing what a value owns, and deep copies.
#include <cstring>
#include "platform/automation.h"
#include "variant_types.h"

using automation::isVariantType;

// Manages what a VARIANT owns: a string, an interface reference or a safe array, with references
// owning nothing. VariantClear releases by type and resets through VariantInit. VariantCopy builds
// a complete duplicate before it clears the target, and VariantCopyInd first resolves a reference
// into a borrowed value and then copies that. A target must already be initialised, because
// copying clears it and reads its type word to do so.
extern "C" void VariantInit(VARIANT* v) {
    if (!v) return;
    std::memset(v, 0, sizeof(VARIANT));
    v->vt = VT_EMPTY;
}

extern "C" HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    // An unknown type word is reported and the variant left as it was, since nothing tells what
    // its bytes own.
    if (!isVariantType(v->vt)) return DISP_E_BADVARTYPE;
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            HRESULT hr = SafeArrayDestroy(v->parray);
            // A locked array cannot be destroyed. Returning here keeps the variant pointing at it
            // instead of losing it.
            if (FAILED(hr)) return hr;
        } else if (v->vt == VT_BSTR) {
            SysFreeString(v->bstrVal);
        } else if (v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) {
            if (v->punkVal) v->punkVal->Release();
        }
    }
    VariantInit(v);
    return S_OK;
}

extern "C" HRESULT VariantCopy(VARIANT* target, const VARIANT* source) {
    if (!target || !source) return E_INVALIDARG;
    if (target == source) return S_OK;
    if (!isVariantType(source->vt)) return DISP_E_BADVARTYPE;
    // Starts as a bitwise copy, which is enough for plain values and references. The branches
    // below replace or add a reference to what is owned.
    VARIANT copy = *source;
    if (!(source->vt & VT_BYREF)) {
        if (source->vt & VT_ARRAY) {
            if (source->parray) {
                HRESULT hr = SafeArrayCopy(source->parray, &copy.parray);
                if (FAILED(hr)) return hr;
            }
        } else if (source->vt == VT_BSTR) {
            if (source->bstrVal) {
                copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(source->bstrVal),
                                                     SysStringByteLen(source->bstrVal));
                if (!copy.bstrVal) return E_OUTOFMEMORY;
            }
        } else if (source->vt == VT_DISPATCH || source->vt == VT_UNKNOWN) {
            if (source->punkVal) source->punkVal->AddRef();
        }
    }
    // Cleared only once the copy is complete, so source may lie inside something the target owns,
    // such as an element of its array.
    HRESULT hr = VariantClear(target);
    if (FAILED(hr)) {
        // The target kept its old value, so the new copy has no owner and is released here.
        VariantClear(&copy);
        return hr;
    }
    *target = copy;
    return S_OK;
}

// The value a reference points at, as a VARIANT that borrows it (nothing owned yet).
static HRESULT dereference(const VARIANT* source, VARIANT& value) {
    VariantInit(&value);
    VARTYPE base = source->vt & ~VT_BYREF;
    if (!source->byref) return E_INVALIDARG;
    if (base == VT_VARIANT) {
        const VARIANT* inner = source->pvarVal;
        if (inner->vt & VT_BYREF) return E_INVALIDARG;  // one level only
        value = *inner;
        return S_OK;
    }
    value.vt = base;
    if (base & VT_ARRAY) {
        value.parray = *source->pparray;
        return S_OK;
    }
    // Only the element's own bytes are read: a VT_I2 reference copies 2 bytes, and the rest of the
    // value stays zero from VariantInit.
    std::memcpy(&value.llVal, source->byref, automation::elementSize(base));
    return S_OK;
}

extern "C" HRESULT VariantCopyInd(VARIANT* target, const VARIANT* source) {
    if (!target || !source) return E_INVALIDARG;
    if (!isVariantType(source->vt)) return DISP_E_BADVARTYPE;
    if (!(source->vt & VT_BYREF)) return VariantCopy(target, source);
    VARIANT value;
    HRESULT hr = dereference(source, value);
    if (FAILED(hr)) return hr;
    if (target != source) return VariantCopy(target, &value);
    // Copying a reference onto itself: the copy replaces the reference, which owned nothing.
    VARIANT copy;
    VariantInit(&copy);
    hr = VariantCopy(&copy, &value);
    // Stored only on success, so a failed copy leaves the caller's reference in place.
    if (SUCCEEDED(hr)) *target = copy;
    return hr;
}
