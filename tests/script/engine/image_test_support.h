// Module images for tests: byte streams in memory for the image callbacks, an image taken apart
// into its records and put together again, and a writer of the other byte order of its own,
// kept apart from the engine's loader so that each checks the other.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vkscript::testing {

// The bytes a write callback received, or those a read callback hands out (at most `limit`).
struct MemoryImage {
    std::vector<uint8_t> bytes;
    size_t position = 0;
    size_t limit = SIZE_MAX;
    size_t writeLimit = SIZE_MAX;  // a write past it comes up short

    static uint32_t write(void* record, uint32_t count, const void* buffer);
    static uint32_t read(void* record, uint32_t count, void* buffer);
};

// An image as its header and areas (types 3, 4, 5, 7), in the byte order it was written in.
struct ImageParts {
    std::vector<uint8_t> header;                     // the 300 header bytes
    std::map<uint16_t, std::vector<uint8_t>> areas;  // by record type, each area whole
    std::vector<uint16_t> recordTypes;               // every record's type, in order

    static ImageParts parse(const std::vector<uint8_t>& image);
    // The image again, each area in pieces of at most 4,088 bytes; pieces in the other byte
    // order carry their offsets swapped.
    std::vector<uint8_t> write(bool otherOrder) const;

    uint16_t headerWord(size_t at) const { return uint16_t(header[at] | header[at + 1] << 8); }
    void setHeaderWord(size_t at, uint16_t value) {
        header[at] = uint8_t(value);
        header[at + 1] = uint8_t(value >> 8);
    }
};

// The image as a machine of the other byte order writes it: header, name table and data area
// converted kind by kind. Records of a kind this writer does not know are named in `problem`.
std::vector<uint8_t> otherByteOrder(const std::vector<uint8_t>& image, std::string* problem);

// The image with the data-area word at `at` set to `value` (in the image's own byte order),
// written in that order or in the other one (empty, with `problem` said, when that fails).
std::vector<uint8_t> withDataWord(const ImageParts& image, uint32_t at, uint16_t value, bool otherOrder,
                                  std::string* problem);

// The offset of the first record of that kind in a data area (machine order), 0 for none.
uint16_t findRecordOfKind(const std::vector<uint8_t>& data, uint16_t kind);
// The offsets of every record of that kind, in order.
std::vector<uint16_t> recordsOfKind(const std::vector<uint8_t>& data, uint16_t kind);

}  // namespace vkscript::testing
