// The compound file layout: header fields, sector markers, directory entries, little-endian access.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include "platform/guid.h"
#include "platform/little_endian.h"
#include "platform/types.h"

namespace cfb {

inline constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr uint32_t kHeaderSize = 512;
inline constexpr uint32_t kSectorSize = 512;  // what we write: version 3
inline constexpr uint32_t kMiniSectorSize = 64;
inline constexpr uint32_t kMiniCutoff = 4096;  // streams below this live in the mini stream
inline constexpr uint32_t kHeaderDifatEntries = 109;
inline constexpr uint32_t kDirEntrySize = 128;
inline constexpr uint32_t kMaxNameUnits = 31;  // plus the terminator in 32 units

inline constexpr uint32_t MAXREGSECT = 0xFFFFFFFA;
inline constexpr uint32_t DIFSECT = 0xFFFFFFFC;
inline constexpr uint32_t FATSECT = 0xFFFFFFFD;
inline constexpr uint32_t ENDOFCHAIN = 0xFFFFFFFE;
inline constexpr uint32_t FREESECT = 0xFFFFFFFF;
inline constexpr uint32_t NOSTREAM = 0xFFFFFFFF;

// Header offsets.
inline constexpr uint32_t kOffMinorVersion = 24, kOffMajorVersion = 26, kOffByteOrder = 28, kOffSectorShift = 30,
                          kOffMiniSectorShift = 32, kOffDirSectorCount = 40, kOffFatSectorCount = 44,
                          kOffFirstDirSector = 48, kOffTransaction = 52, kOffMiniCutoff = 56,
                          kOffFirstMiniFatSector = 60, kOffMiniFatSectorCount = 64, kOffFirstDifatSector = 68,
                          kOffDifatSectorCount = 72, kOffDifat = 76;

enum EntryType : uint8_t { kUnused = 0, kStorage = 1, kStream = 2, kRoot = 5 };
enum Color : uint8_t { kRed = 0, kBlack = 1 };

// Directory entry offsets.
inline constexpr uint32_t kOffNameLength = 64, kOffType = 66, kOffColor = 67, kOffLeft = 68, kOffRight = 72,
                          kOffChild = 76, kOffClsid = 80, kOffStateBits = 96, kOffCtime = 100, kOffMtime = 108,
                          kOffStart = 116, kOffSize = 120;
static_assert(kOffSize + 8 == kDirEntrySize);
static_assert(kOffDifat + 4 * kHeaderDifatEntries == kHeaderSize);

using littleEndian::get16;
using littleEndian::get32;
using littleEndian::getGuid;
using littleEndian::getTime;
using littleEndian::put16;
using littleEndian::put32;
using littleEndian::putGuid;
using littleEndian::putTime;

// The format's name order: shorter names first, then unit by unit on the upper-case forms.
std::u16string upperName(const std::u16string& name);
struct NameOrder {
    bool operator()(const std::u16string& a, const std::u16string& b) const {
        if (a.size() != b.size()) return a.size() < b.size();
        return a < b;
    }
};

}  // namespace cfb
