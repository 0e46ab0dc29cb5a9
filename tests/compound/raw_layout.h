// A minimal reader of the bytes of small version 3 files, independent of the library: lets tests
// look at the header, sector table and directory, and damage them on purpose.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

inline uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }
inline uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | uint32_t(b.at(at + 3)) << 24;
}
inline void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

struct RawLayout {
    struct Entry {
        std::u16string name;
        uint8_t type, color;
        uint32_t left, right, child, start, size;
    };
    const std::vector<uint8_t>& f;
    std::vector<uint32_t> fat;
    explicit RawLayout(const std::vector<uint8_t>& bytes) : f(bytes) {
        for (uint32_t i = 0; i < u32(f, 44) && i < 109; ++i) {
            size_t at = sectorOffset(u32(f, 76 + 4 * i));
            for (int k = 0; k < 128; ++k) fat.push_back(u32(f, at + 4 * k));
        }
    }
    static size_t sectorOffset(uint32_t s) { return 512 + size_t(s) * 512; }
    size_t fatEntryOffset(uint32_t s) const { return sectorOffset(u32(f, 76 + 4 * (s / 128))) + 4 * (s % 128); }
    // Byte offset of directory entry `id`, following the directory's chain.
    size_t entryOffset(uint32_t id) const {
        uint32_t s = u32(f, 48);
        for (uint32_t k = 0; k < id / 4; ++k) s = fat.at(s);
        return sectorOffset(s) + 128 * (id % 4);
    }
    std::vector<Entry> directory() const {
        std::vector<Entry> entries;
        for (uint32_t s = u32(f, 48); s != 0xFFFFFFFE && entries.size() < 100000; s = fat.at(s)) {
            for (int k = 0; k < 4; ++k) {
                size_t at = sectorOffset(s) + 128 * k;
                Entry e;
                for (int i = 0; i + 1 < u16(f, at + 64) / 2; ++i) e.name.push_back(u16(f, at + 2 * i));
                e.type = f[at + 66];
                e.color = f[at + 67];
                e.left = u32(f, at + 68);
                e.right = u32(f, at + 72);
                e.child = u32(f, at + 76);
                e.start = u32(f, at + 116);
                e.size = u32(f, at + 120);
                entries.push_back(e);
            }
        }
        return entries;
    }
};
