// Little-endian fields read from and written to bytes, as every file format here stores them: 16- and
// 32-bit numbers, class identifiers (16 bytes) and file times (8 bytes).
#pragma once
#include <cstdint>
#include <cstring>
#include "platform/guid.h"
#include "platform/types.h"

namespace littleEndian {

inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline GUID getGuid(const uint8_t* p) {
    GUID g;
    g.Data1 = get32(p);
    g.Data2 = get16(p + 4);
    g.Data3 = get16(p + 6);
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}
inline void putGuid(uint8_t* p, const GUID& g) {
    put32(p, g.Data1);
    put16(p + 4, g.Data2);
    put16(p + 6, g.Data3);
    std::memcpy(p + 8, g.Data4, 8);
}
inline FILETIME getTime(const uint8_t* p) { return FILETIME{get32(p), get32(p + 4)}; }
inline void putTime(uint8_t* p, const FILETIME& t) {
    put32(p, t.dwLowDateTime);
    put32(p + 4, t.dwHighDateTime);
}

}  // namespace littleEndian
