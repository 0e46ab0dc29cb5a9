// User-type records in the form an outside library takes: String members as pointers to texts
// of a character set, fixed-length strings as that many bytes of the set, every member after one
// at the next offset aligned for its type.
#pragma once
#include <cstdint>
#include <vector>

namespace vkscript {

struct Engine;
struct Module;

// A record converted for a library: its buffer and the texts made for its String members.
struct LibraryRecord {
    uint8_t* buffer = nullptr;
    std::vector<char16_t*> texts;
};

// True when records of the type hold text (String or fixed-length members, here or nested).
bool recordNeedsConversion(Module* typeModule, uint16_t typeRecord);
// To the library (back false): fills `converted` from the script record and answers its buffer.
// Back: fills the script record from the buffer (texts the library left in String members are
// taken in) and releases what the conversion made. Raises 162 for a set other than 0 and 2.
uint8_t* convertRecordForLibrary(Engine* engine, Module* typeModule, uint16_t typeRecord, int32_t set, uint8_t* record,
                                 LibraryRecord* converted, bool back);
// Releases a conversion that is not taken back (the call failed before it was made).
void releaseLibraryRecord(Engine* engine, LibraryRecord* converted);

}  // namespace vkscript
