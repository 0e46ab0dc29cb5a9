// The data-area records as a module image carries them: each kind's size, its fields in the
// writer's byte order and its run-time links, in one table (image_records.cpp).
#pragma once
#include <cstdint>

namespace vkscript {

// What a walk over one record does with its fields.
enum class RecordPass : uint8_t {
    clearLinks,   // the same byte order: only the run-time links are cleared
    convertOrder  // the other byte order: every field is converted, the links cleared
};

// The size of the record at `record` (`available` bytes from it to the end of the used area),
// read in the image's byte order; 0 for a kind the table does not know, a damaged count, or a
// record that does not fit.
uint16_t imageRecordSize(const uint8_t* record, uint32_t available, bool foreignOrder);

// Converts (or only clears the links of) one record whose size imageRecordSize answered. False
// when a field holds what no record can (a constant of an unknown value type).
bool passImageRecord(uint8_t* record, uint16_t size, RecordPass pass);

// The kind-specific places of a record that name other records, names or auxiliary blocks, for
// the loader's checks; read in the machine's order after conversion.
struct RecordLinks {
    uint16_t records[12];  // offsets of records (0: none)
    uint8_t recordCount;
    uint16_t names[4];  // name-table offsets (0xFFFF: none)
    uint8_t nameCount;
    uint16_t tables[3];  // offsets within the record of embedded symbol tables
    uint8_t tableCount;
    uint16_t blobOffset, blobLength;  // a reference into the auxiliary area (length 0: none)
    uint16_t codePositions[1];        // positions in the code area where code of the record starts
    uint8_t codeCount;
    uint16_t nameList;  // a list record (kind 19) of names the record keeps (0: none)
};
void imageRecordLinks(const uint8_t* record, RecordLinks& links);

}  // namespace vkscript
