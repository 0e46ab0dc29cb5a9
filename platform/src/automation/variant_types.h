// What each automation type word means to this area: element sizes and which types own resources.
#pragma once
#include "platform/automation.h"

namespace automation {

// The size of one element of a safe array of this type; 0 when the type cannot be an element.
inline ULONG elementSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_R4:
        case VT_ERROR:
        case VT_INT:
        case VT_UINT:
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return 4;
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_I8:
        case VT_UI8:
            return 8;
        case VT_VARIANT:
            return sizeof(VARIANT);
        default:
            return 0;
    }
}

// A type a VARIANT may hold by value (without VT_ARRAY or VT_BYREF).
inline bool isValueType(VARTYPE vt) {
    switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
            return true;
        case VT_VARIANT:
            return false;  // only by reference
        default:
            return elementSize(vt) != 0;
    }
}

// The type word is one a VARIANT may carry: a value type, an array of element types, or a
// reference to either (a reference to a VARIANT too).
inline bool isVariantType(VARTYPE vt) {
    if (vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) return false;
    VARTYPE base = vt & VT_TYPEMASK;
    if (vt & VT_ARRAY) return elementSize(base) != 0;
    if (vt & VT_BYREF) return base == VT_VARIANT || (base != VT_EMPTY && base != VT_NULL && isValueType(base));
    return isValueType(base);
}

}  // namespace automation
