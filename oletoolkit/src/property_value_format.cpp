// Type table and length walk of property values in their stream data form.
#include "property_value_format.h"

#include "platform/automation.h"

namespace omx_property {
namespace {

// Works out how many bytes a property value occupies in its stream form by reading the length
// words inside it. dataSize refuses unknown types, gets the layout from shapeOf, then has
// elementSize measure a single value or each counted element of a vector. Content is not examined,
// and the caller's size is written only on success.
enum class Shape { fixed, bytes, wideChars, refused };

// Writes fixedSize only for the fixed shape, so callers preset it to 0.
Shape shapeOf(DWORD base, uint32_t* fixedSize) {
    switch (base) {
        case VT_EMPTY:
            *fixedSize = 0;
            return Shape::fixed;
        case VT_I2:
        case VT_BOOL:
            *fixedSize = 2;
            return Shape::fixed;
        case VT_I4:
        case VT_R4:
            *fixedSize = 4;
            return Shape::fixed;
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_I8:
        case VT_FILETIME:
            *fixedSize = 8;
            return Shape::fixed;
        case VT_CLSID:
            *fixedSize = 16;
            return Shape::fixed;
        case VT_BSTR:
        case VT_LPSTR:
        case VT_BLOB:
        case VT_STREAM:
        case VT_STORAGE:
        case VT_STREAMED_OBJECT:
        case VT_STORED_OBJECT:
        case VT_BLOB_OBJECT:
        case VT_CF:
            return Shape::bytes;
        case VT_LPWSTR:
            return Shape::wideChars;
        default:
            return Shape::refused;
    }
}

// One element (or single value) of base type; `size` its length.
bool elementSize(Shape shape, uint32_t fixedSize, const uint8_t* data, uint64_t available, uint64_t* size) {
    if (shape == Shape::fixed) {
        if (fixedSize > available) return false;
        *size = fixedSize;
        return true;
    }
    if (available < 4) return false;
    // The count is widened to 64 bits so that doubling it and adding 4 cannot wrap. A wide string
    // with count 3 takes 4 + 6 = 10 bytes.
    uint64_t count = readWord(data);
    uint64_t length = 4 + (shape == Shape::wideChars ? 2 * count : count);
    if (length > available) return false;
    *size = length;
    return true;
}

}  // namespace

bool isKnownType(DWORD type) {
    uint32_t fixedSize = 0;
    // A bit outside the vector flag and the type mask, such as VT_BYREF, makes the type unknown.
    if (type & ~DWORD(VT_VECTOR | VT_TYPEMASK)) return false;
    return shapeOf(type & ~DWORD(VT_VECTOR), &fixedSize) != Shape::refused;
}

bool dataSize(DWORD type, const uint8_t* data, uint64_t available, uint64_t* size) {
    if (!isKnownType(type)) return false;
    if (available > maximumDataSize) available = maximumDataSize;
    uint32_t fixedSize = 0;
    Shape shape = shapeOf(type & ~DWORD(VT_VECTOR), &fixedSize);
    if (!(type & VT_VECTOR)) return elementSize(shape, fixedSize, data, available, size);

    if (available < 4) return false;
    uint64_t elements = readWord(data);
    if (shape == Shape::fixed) {
        // Three VT_I2 elements give 4 + 3 * 2 = 10 bytes; a vector of VT_EMPTY is 4 bytes whatever
        // its count.
        uint64_t length = 4 + elements * fixedSize;
        if (length > available) return false;
        *size = length;
        return true;
    }
    // Each counted element takes at least its 4-byte count, so the walk ends with the bytes.
    uint64_t at = 4;
    for (uint64_t i = 0; i < elements; ++i) {
        uint64_t length = 0;
        // An accepted length fits in the rest, so `available - at` cannot go below zero.
        if (!elementSize(shape, 0, data + at, available - at, &length)) return false;
        at += length;
    }
    *size = at;
    return true;
}

}  // namespace omx_property
