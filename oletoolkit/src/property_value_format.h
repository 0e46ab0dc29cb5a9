// The data form of one property value (what follows its type word in a property-set stream):
// which types it knows and how long a value is, found by walking its counts within a bound.
#pragma once
#include <cstdint>

#include "platform/types.h"

namespace omx_property {

// Longest value data the toolkit keeps; counts beyond it are refused.
inline constexpr uint64_t maximumDataSize = 0x7FFFFFF0u;
// Dictionary names are kept (and written) with at most this many bytes.
inline constexpr uint32_t maximumNameLength = 256;

// The types of the stream format, alone or with VT_VECTOR.
bool isKnownType(DWORD type);
// Size of the data form at `data`, walking its counts, never looking past `available` bytes.
// False for an unknown type, a count whose data does not fit, or a size beyond maximumDataSize.
bool dataSize(DWORD type, const uint8_t* data, uint64_t available, uint64_t* size);

inline uint32_t readWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void putWord(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace omx_property
