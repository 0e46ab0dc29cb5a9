// The container file format: header, label and table of contents, little-endian byte by byte.
//
// File: a 16-byte header at 0 ("CASKFILE", version, salt), then data, tables and labels. Each
// commit writes its table of contents into space its predecessor does not use and then appends
// its label, so the last 24 bytes of a cleanly closed file are the label of its newest commit.
// Nothing the last commit refers to is ever overwritten; ranges it does not use (older tables and
// labels among them) are listed in its table as free.
//
// Label (24): "CASKLBL1"; u16 version; u16 flags (0); u16 sequence low; u16 sequence high;
//   u32 table offset; u32 table size. The table lies before the label.
// Table: "CASKTOC1"; u32 salt; u32 sequence; u32 next object id; u32 name count, names
//   (u8 kind 1 property / 2 type, u16 length, bytes); u32 object count, objects in ascending id
//   (u32 id, u32 value count, values: u32 property number, u32 type number (1-based into the
//   names), u32 segment count, segments (u32 file offset or 0xFFFFFFFF for zeros, u32 length),
//   u32 reference count, ascending object ids); u32 free count, free ranges (u32 offset,
//   u32 length); zero bytes of padding; u32 CRC-32 of everything before it, seeded with the salt.
#pragma once
#include "core.h"

namespace cask {

inline constexpr uint32_t kHeaderSize = 16;
inline constexpr uint16_t kFormatVersion = 1;
inline constexpr uint32_t kMinTableSize = 8 + 4 * 5 + 4 + 4;
inline constexpr uint32_t kMaxTableSize = 256u << 20;
extern const uint8_t kHeaderMagic[8];
extern const uint8_t kLabelMagic[8];

struct Label {
    uint16_t version = 0, flags = 0;
    uint32_t sequence = 0, tableOffset = 0, tableSize = 0;
};

void encodeHeader(uint32_t salt, uint8_t out[kHeaderSize]);
bool decodeHeader(const uint8_t in[kHeaderSize], uint32_t& salt);
bool labelFromFields(const uint8_t magic[8], uint16_t v0, uint16_t v1, uint16_t v2, uint16_t v3, uint32_t w0,
                     uint32_t w1, Label& label);
bool decodeLabel(const uint8_t in[CMW_LABEL_SIZE], Label& label);
uint32_t crc32(uint32_t seed, const uint8_t* bytes, size_t size);

// A table in two steps. First `table` is made large enough for the container's present contents
// and up to `freeRanges` free ranges, and the contents are written (their size is returned).
// Then, once the table's place is known, the free ranges, zero padding and the checksum follow
// them; this step allocates nothing.
size_t encodeContents(CMWContainerRec* c, uint32_t sequence, size_t freeRanges, Bytes& table);
void appendFreeList(CMWContainerRec* c, const ExtentSet& free, size_t contentsSize, Bytes& table);
// Quick test of a table's first bytes (magic, salt, sequence).
bool tableStartMatches(const uint8_t* bytes, uint32_t salt, uint32_t sequence);
// Checks everything and fills the container's objects, names and free ranges; a damaged table
// fails with CMW_ERR_DAMAGED and leaves the container's contents empty.
void decodeTable(CMWContainerRec* c, const uint8_t* bytes, uint32_t size, uint32_t tableOffset, uint32_t labelOffset,
                 uint32_t salt, uint32_t sequence);
void clearContents(CMWContainerRec* c);

}  // namespace cask
