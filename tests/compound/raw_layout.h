// A minimal reader of the bytes of small version 3 files, independent of the library: lets tests
// look at the header, sector table and directory, and damage them on purpose.
#pragma once
#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

// Reads and builds compound files straight from their bytes, so the library can be checked against
// something that shares none of its code. The integer helpers are little-endian and
// bounds-checked: an offset past the end throws std::out_of_range. RawLayout loads the sector
// table when constructed, then follows its chains to find directory entries or the offsets a test
// wants to damage with putU32. versionFourFile goes the other way and lays out a whole file by
// hand.
inline uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
inline uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is widened before its shift, as a value of 0x80 or more would otherwise run
    // into the sign bit of int.
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | uint32_t(b.at(at + 3)) << 24;
}
inline void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

struct RawLayout {
    // Free slots are kept too, so an entry's index in the result is the id that left, right and
    // child refer to.
    struct Entry {
        std::u16string name;
        uint8_t type, color;
        uint32_t left, right, child, start, size;
    };
    // The vector must outlive this object. Later changes to its bytes show in directory(), but fat
    // is a copy from construction, so damage to the sector table needs a new RawLayout.
    const std::vector<uint8_t>& f;
    std::vector<uint32_t> fat;
    explicit RawLayout(const std::vector<uint8_t>& bytes) : f(bytes) {
        // The header has room for 109 table sectors; further ones are not followed, which limits
        // this reader to small files.
        for (uint32_t i = 0; i < u32(f, 44) && i < 109; ++i) {
            size_t at = sectorOffset(u32(f, 76 + 4 * i));
            for (int k = 0; k < 128; ++k) fat.push_back(u32(f, at + 4 * k));
        }
    }
    // The header fills the first 512 bytes, so sector 0 starts at 512 and sector 3 at 2048.
    static size_t sectorOffset(uint32_t s) { return 512 + size_t(s) * 512; }
    // Each table sector holds 128 entries: sector 130 is entry 2 of the second one, 8 bytes in.
    size_t fatEntryOffset(uint32_t s) const { return sectorOffset(u32(f, 76 + 4 * (s / 128))) + 4 * (s % 128); }
    // Byte offset of directory entry `id`, following the directory's chain.
    size_t entryOffset(uint32_t id) const {
        uint32_t s = u32(f, 48);
        // Four entries fit in a sector, so id 6 follows one link and is the third entry there, 256
        // bytes in.
        for (uint32_t k = 0; k < id / 4; ++k) s = fat.at(s);
        return sectorOffset(s) + 128 * (id % 4);
    }
    std::vector<Entry> directory() const {
        std::vector<Entry> entries;
        // The cap on entries ends the walk when a damaged chain loops.
        for (uint32_t s = u32(f, 48); s != 0xFFFFFFFE && entries.size() < 100000; s = fat.at(s)) {
            for (int k = 0; k < 4; ++k) {
                size_t at = sectorOffset(s) + 128 * k;
                Entry e;
                // The stored length is in bytes and counts the terminating null: "Big" has 8, so
                // three characters are read. A length of 0 gives an empty name.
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

// A version 4 file (4,096-byte sectors) made by hand: sector 0 the sector table, 1 the
// directory, 2 and 3 the stream "Big".
inline std::vector<uint8_t> versionFourFile(const std::vector<uint8_t>& big) {
    const size_t ss = 4096;
    std::vector<uint8_t> f(ss * 5, 0);
    const uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(signature, signature + 8, f.begin());
    f[24] = 0x3E;
    f[26] = 4;
    f[28] = 0xFE;
    f[29] = 0xFF;
    // Sizes are stored as powers of two: 2^12 = 4096 matches ss, and 2^6 = 64 is the small-sector
    // size.
    f[30] = 12;
    f[32] = 6;
    putU32(f, 40, 1);
    putU32(f, 44, 1);
    putU32(f, 48, 1);
    putU32(f, 56, 4096);
    putU32(f, 60, 0xFFFFFFFE);
    putU32(f, 68, 0xFFFFFFFE);
    for (int i = 0; i < 109; ++i) putU32(f, 76 + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
    // The header takes a full 4096-byte block, so sector n starts at (n + 1) * ss.
    size_t fat = ss * 1;
    for (int i = 0; i < 1024; ++i) putU32(f, fat + 4 * i, 0xFFFFFFFF);
    putU32(f, fat + 0, 0xFFFFFFFD);
    putU32(f, fat + 4, 0xFFFFFFFE);
    // Sector 2 links to 3, and 3 ends the chain.
    putU32(f, fat + 8, 3);
    putU32(f, fat + 12, 0xFFFFFFFE);
    size_t dir = ss * 2;
    for (int e = 0; e < 32; ++e) {
        size_t at = dir + 128 * e;
        // Zero would point at entry 0, the root, so absent links need all bits set.
        putU32(f, at + 68, 0xFFFFFFFF);
        putU32(f, at + 72, 0xFFFFFFFF);
        putU32(f, at + 76, 0xFFFFFFFF);
    }
    auto name = [&](size_t at, const std::u16string& n) {
        for (size_t i = 0; i < n.size(); ++i) f[at + 2 * i] = static_cast<uint8_t>(n[i]);
        f[at + 64] = static_cast<uint8_t>(2 * (n.size() + 1));
    };
    name(dir, u"Root Entry");
    f[dir + 66] = 5;
    f[dir + 67] = 1;
    putU32(f, dir + 76, 1);
    putU32(f, dir + 116, 0xFFFFFFFE);
    name(dir + 128, u"Big");
    f[dir + 128 + 66] = 2;
    f[dir + 128 + 67] = 1;
    putU32(f, dir + 128 + 116, 2);
    putU32(f, dir + 128 + 120, static_cast<uint32_t>(big.size()));
    std::copy(big.begin(), big.end(), f.begin() + ss * 3);
    return f;
}
