// The resource module file format, shared by the reader and the vkrc compiler.
//
// A module is one little-endian file:
//
//   offset  size    meaning
//   0       4       magic "VKRM"
//   4       2       format version, 1
//   6       2       reserved, 0
//   8       4       entry count N
//   12      4       total file size in bytes
//   16      16*N    directory, one entry per resource (below)
//   ...             names and data; every data block starts at a multiple of 4
//
// Directory entry:
//
//   0       2       type (RT_STRING, RT_DIALOG...), never 0
//   2       2       name length in UTF-16 units; 0 for an integer id
//   4       4       the integer id, or the file offset of the name (UTF-16LE, even offset)
//   8       4       data offset (a multiple of 4)
//   12      4       data size
//
// Invariants the reader checks before it hands anything out: the total size matches, every
// range lies inside the file, and the directory is strictly ordered by type, then integer ids
// (ascending) before names (by upper-cased code units), so no two entries share a key and a
// lookup is a binary search.
//
// An RT_STRING block holds 16 entries, each a 16-bit length followed by that many UTF-16 units;
// a missing string has length 0.
#pragma once
#include <cstdint>
#include <string_view>
#include "platform/little_endian.h"
#include "platform/wide_text.h"

namespace resfmt {

inline constexpr uint8_t MAGIC[4] = {'V', 'K', 'R', 'M'};
inline constexpr uint16_t VERSION = 1;
inline constexpr uint32_t HEADER_SIZE = 16;
inline constexpr uint32_t ENTRY_SIZE = 16;
inline constexpr uint32_t DATA_ALIGN = 4;

inline constexpr uint32_t OFF_VERSION = 4;
inline constexpr uint32_t OFF_COUNT = 8;
inline constexpr uint32_t OFF_FILE_SIZE = 12;

inline constexpr uint32_t ENT_TYPE = 0;
inline constexpr uint32_t ENT_NAME_LENGTH = 2;
inline constexpr uint32_t ENT_KEY = 4;
inline constexpr uint32_t ENT_DATA_OFFSET = 8;
inline constexpr uint32_t ENT_DATA_SIZE = 12;

using littleEndian::get16;
using littleEndian::get32;

// Orders names as the directory does: by upper-cased code units, then by length.
inline int compareNames(std::u16string_view a, std::u16string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char16_t x = toUpper16(a[i]), y = toUpper16(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace resfmt
