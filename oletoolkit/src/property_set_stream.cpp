// Property sets in a stream: the header, the section table and each section's property table
// written through a clone, and the reader that checks every count against the bytes there are.
#include <cstdlib>
#include <cstring>

#include "oletoolkit/property_set.h"
#include "oletoolkit/stream_wrapper.h"
#include "platform/automation.h"
#include "property_value_format.h"

using namespace omx_property;

namespace {

// Byte order and format take 2 bytes each, the version 4, the class id 16 and the section count 4.
// A section table entry is a 16-byte FMTID followed by a 4-byte offset.
constexpr uint32_t headerSize = 28;
constexpr uint32_t sectionEntrySize = 20;

bool writeAll(IStream* stream, const void* data, ULONG count) {
    ULONG done = 0;
    // A short write counts as a failure even if the stream reports success.
    return stream->Write(data, count, &done) >= 0 && done == count;
}

bool readAll(IStream* stream, void* data, ULONG count) {
    ULONG done = 0;
    return stream->Read(data, count, &done) >= 0 && done == count;
}

bool seek(IStream* stream, int64_t move, DWORD origin, uint64_t* position = nullptr) {
    LARGE_INTEGER by;
    by.QuadPart = move;
    ULARGE_INTEGER at;
    if (stream->Seek(by, origin, &at) < 0) return false;
    if (position) *position = at.QuadPart;
    return true;
}

bool writeWords(IStream* stream, uint32_t first, uint32_t second) {
    uint8_t bytes[8];
    putWord(bytes, first);
    putWord(bytes + 4, second);
    return writeAll(stream, bytes, 8);
}

// A clone positioned at `at`; released with the holder.
struct CloneAt {
    IStream* stream = nullptr;
    // A clone shares the bytes but has its own position, so a table can be filled in while the
    // main stream moves on through the data. If cloning or seeking fails, stream is null, and
    // users must test it. The holder owns one reference and must not be copied.
    CloneAt(IStream* source, uint64_t at) {
        if (source->Clone(&stream) < 0)
            stream = nullptr;
        else if (!seek(stream, int64_t(at), STREAM_SEEK_SET))
            release();
    }
    ~CloneAt() { release(); }
    void release() {
        if (stream) stream->Release();
        stream = nullptr;
    }
};

struct HeapBlock {
    uint8_t* bytes;
    // Size 0 still asks for one byte, so a null pointer always means failure.
    explicit HeapBlock(uint64_t size) : bytes(static_cast<uint8_t*>(std::malloc(size ? size_t(size) : 1))) {}
    ~HeapBlock() { std::free(bytes); }
};

bool writeDictionary(IStream* stream, COmxPropertySection* section) {
    auto cut = [](uint32_t length) { return length < maximumNameLength ? length : maximumNameLength; };
    // This sum must match what put writes below, including the cut for long names. A section name
    // of 5 bytes and one property name of 3 bytes give 4 + 8 + 5 + 8 + 3 = 28.
    uint64_t size = 4 + 8 + cut(section->name.length);
    auto& entries = section->dictionary.Entries();
    entries.Rewind();
    while (COmxDictionaryEntry* entry = entries.Next()) size += 8 + cut(entry->name.length);
    HeapBlock block(size);
    if (!block.bytes) return false;
    uint8_t* at = block.bytes;
    // The extra entry is the section's own name, written first under id 0; parseSection recognises
    // it by that position and id.
    putWord(at, section->dictionary.Count() + 1);
    at += 4;
    auto put = [&](DWORD id, const COmxByteName& name) {
        uint32_t length = cut(name.length);
        putWord(at, id);
        putWord(at + 4, length);
        if (length) std::memcpy(at + 8, name.text.Ansi(), length);
        at += 8 + length;
    };
    put(0, section->name);
    entries.Rewind();
    while (COmxDictionaryEntry* entry = entries.Next()) put(entry->id, entry->name);
    return writeAll(stream, block.bytes, ULONG(size));
}

bool writeValue(IStream* stream, const COmxProperty* property) {
    // A property without data is written as VT_EMPTY: there is nothing else to write.
    DWORD type = property->data ? property->type : DWORD(VT_EMPTY);
    uint32_t dataSize = property->data ? property->dataSize : 0;
    // Rounds up to a multiple of 4: 6 bytes of data become 8 with two filler bytes, and 12 bytes
    // are written with the type word. The reader finds values by their offsets and does not depend
    // on the filler.
    uint32_t padded = (dataSize + 3) & ~3u;
    HeapBlock block(4 + uint64_t(padded));
    if (!block.bytes) return false;
    putWord(block.bytes, type);
    if (dataSize) std::memcpy(block.bytes + 4, property->data, dataSize);
    std::memset(block.bytes + 4 + dataSize, 0xFF, padded - dataSize);
    return writeAll(stream, block.bytes, 4 + padded);
}

// Writes the data first and the facts about it afterwards: the size word starts as 0, the property
// table is filled through a clone, and the real size goes in at the end. The property list must
// hold propertyCount members, because the table's room is reserved from that count.
bool writeSection(IStream* stream, COmxPropertySection* section) {
    uint64_t start = 0;
    if (!seek(stream, 0, STREAM_SEEK_CUR, &start)) return false;
    // One more than the properties, for the dictionary. With 2 properties the table has 3 entries
    // of 8 bytes, and the dictionary starts at offset 8 + 24 = 32.
    uint32_t count = uint32_t(section->propertyCount) + 1;
    if (!writeWords(stream, 0, count)) return false;
    CloneAt table(stream, start + 8);
    if (!table.stream || !seek(stream, int64_t(8) * count, STREAM_SEEK_CUR)) return false;

    // Must run just before its value is written, because it records the stream's current position
    // as the offset from the section's start.
    auto entry = [&](DWORD id) {
        uint64_t at = 0;
        return seek(stream, 0, STREAM_SEEK_CUR, &at) && writeWords(table.stream, id, uint32_t(at - start));
    };
    if (!entry(0) || !writeDictionary(stream, section)) return false;
    section->properties.Rewind();
    while (COmxProperty* property = section->properties.Next())
        if (!entry(property->id) || !writeValue(stream, property)) return false;

    uint64_t end = 0;
    // This limit also covers the offsets already written as 32-bit numbers, since none of them
    // exceeds the section's length.
    if (!seek(stream, 0, STREAM_SEEK_CUR, &end) || end - start > 0xFFFFFFFFu) return false;
    section->size = uint32_t(end - start);
    section->count = count;
    // Goes back to the section's start for the real size, then returns to the end, where the next
    // section has to begin.
    return seek(stream, int64_t(start), STREAM_SEEK_SET) && writeWords(stream, section->size, count) &&
           seek(stream, int64_t(end), STREAM_SEEK_SET);
}

// Reads one section from `section` bytes already in memory; false on any count that does not fit.
bool parseSection(COmxPropertySection* section, const uint8_t* bytes, uint32_t size) {
    // The caller guarantees at least 8 bytes, so both leading words can be read without a check.
    uint32_t count = readWord(bytes + 4);
    // Computed in 64 bits: a count of 0x20000000 times 8 would wrap to 0 in 32 bits and pass.
    if (8 + uint64_t(count) * 8 > size) return false;
    for (uint32_t i = 0; i < count; ++i) {
        DWORD id = readWord(bytes + 8 + 8 * uint64_t(i));
        uint32_t offset = readWord(bytes + 12 + 8 * uint64_t(i));
        // Offsets count from the section's start, and values may lie in any order. From here on,
        // left tracks the bytes up to the section's end.
        if (offset >= size) return false;
        const uint8_t* at = bytes + offset;
        uint64_t left = size - offset;
        if (id == 0) {
            if (left < 4) return false;
            uint32_t entries = readWord(at);
            at += 4;
            left -= 4;
            for (uint32_t e = 0; e < entries; ++e) {
                if (left < 8) return false;
                DWORD nameId = readWord(at);
                uint64_t length = readWord(at + 4);
                // The length is held in 64 bits, so adding 8 cannot wrap. The test comes before
                // the name is read and before at moves.
                if (8 + length > left) return false;
                // Longer names keep their first bytes; the rest is skipped.
                uint32_t kept = length < maximumNameLength ? uint32_t(length) : maximumNameLength;
                // Only the first entry can be the section's name, and only with id 0; the rest go
                // into the dictionary, where a repeated name takes the last id.
                bool ok = (e == 0 && nameId == 0) ? section->name.Assign(at + 8, kept)
                                                  : section->dictionary.Set(nameId, at + 8, kept);
                if (!ok) return false;
                at += 8 + length;
                left -= 8 + length;
            }
            continue;
        }
        if (left < 4) return false;
        DWORD type = readWord(at);
        uint64_t length = 0;
        // The value may use only what is left after its type word, so Store never copies past the
        // section.
        if (!dataSize(type, at + 4, left - 4, &length)) return false;
        // A repeated id replaces the earlier value, so there may be fewer properties than table
        // entries. Write counts them anew.
        if (!section->Store(id, type, type == VT_EMPTY ? nullptr : at + 4, uint32_t(length))) return false;
    }
    return true;
}

}  // namespace

BOOL COmxPropertySet::Write(IStream* stream) {
    if (!stream) return FALSE;
    // Every value is checked before the old contents go.
    sections.Rewind();
    while (COmxPropertySection* section = sections.Next()) {
        section->properties.Rewind();
        while (COmxProperty* property = section->properties.Next())
            if (property->id == 0 || !isKnownType(property->type)) return FALSE;
    }
    ULARGE_INTEGER empty;
    empty.QuadPart = 0;
    // The old contents are gone from here on, so a later failure leaves an incomplete stream.
    if (stream->SetSize(empty) < 0 || !seek(stream, 0, STREAM_SEEK_SET)) return FALSE;

    sectionCount = sectionListCount;
    uint8_t header[headerSize];
    header[0] = uint8_t(byteOrder);
    header[1] = uint8_t(byteOrder >> 8);
    header[2] = uint8_t(format);
    header[3] = uint8_t(format >> 8);
    putWord(header + 4, osVersion);
    std::memcpy(header + 8, &clsid, 16);
    putWord(header + 24, sectionCount);
    if (!writeAll(stream, header, headerSize)) return FALSE;
    if (sectionCount == 0) return TRUE;

    CloneAt table(stream, headerSize);
    // Leaves room for the table, which the clone fills as each section's position becomes known.
    // With two sections the first one starts at 28 + 40 = 68.
    if (!table.stream || !seek(stream, int64_t(sectionEntrySize) * sectionCount, STREAM_SEEK_CUR)) return FALSE;
    sections.Rewind();
    // The list's cursor must survive the whole loop, so nothing called from here may search the
    // sections. writeSection walks only the lists inside the one it is given.
    while (COmxPropertySection* section = sections.Next()) {
        uint64_t start = 0;
        if (!seek(stream, 0, STREAM_SEEK_CUR, &start) || start > 0xFFFFFFFFu) return FALSE;
        if (!writeSection(stream, section)) return FALSE;
        uint8_t entry[sectionEntrySize];
        std::memcpy(entry, &section->fmtid, 16);
        // Section offsets count from the start of the stream, unlike property offsets, which count
        // from their section.
        putWord(entry + 16, uint32_t(start));
        if (!writeAll(table.stream, entry, sectionEntrySize)) return FALSE;
    }
    return TRUE;
}

// A wrapper without a stream is covered too, as the other overload refuses a null interface.
BOOL COmxPropertySet::Write(COmxStream* stream) { return stream ? Write(stream->Interface()) : FALSE; }

BOOL COmxPropertySet::Read(IStream* stream) {
    if (!stream) return FALSE;
    if (!seek(stream, 0, STREAM_SEEK_SET)) return FALSE;
    // Existing sections survive only a failure before this point; reading replaces them and does
    // not merge.
    DeleteMembers();
    uint8_t header[headerSize];
    if (!readAll(stream, header, headerSize)) return FALSE;
    byteOrder = WORD(header[0] | header[1] << 8);
    format = WORD(header[2] | header[3] << 8);
    osVersion = readWord(header + 4);
    std::memcpy(&clsid, header + 8, 16);
    sectionCount = readWord(header + 24);

    // Drops the sections read so far, so a failed call does not leave half a set.
    auto fail = [this] {
        DeleteMembers();
        return FALSE;
    };
    uint64_t streamSize = 0;
    if (!seek(stream, 0, STREAM_SEEK_END, &streamSize)) return fail();
    // Bounds the count by the stream's real size before the loop starts, again in 64 bits.
    if (headerSize + uint64_t(sectionEntrySize) * sectionCount > streamSize) return fail();
    for (uint32_t i = 0; i < sectionCount; ++i) {
        uint8_t entry[sectionEntrySize];
        if (!seek(stream, headerSize + int64_t(sectionEntrySize) * i, STREAM_SEEK_SET) ||
            !readAll(stream, entry, sectionEntrySize))
            return fail();
        uint64_t offset = readWord(entry + 16);
        uint8_t words[8];
        if (offset + 8 > streamSize || !seek(stream, int64_t(offset), STREAM_SEEK_SET) || !readAll(stream, words, 8))
            return fail();
        uint32_t size = readWord(words);
        // At least 8 bytes are needed for the two words parseSection reads first, and the end must
        // lie within the stream. Both are checked before memory is taken for that size.
        if (size < 8 || offset + size > streamSize) return fail();
        HeapBlock bytes(size);
        // Reads the section again from its start, first 8 bytes included, so that property offsets
        // can index the block directly.
        if (!bytes.bytes || !seek(stream, int64_t(offset), STREAM_SEEK_SET) || !readAll(stream, bytes.bytes, size))
            return fail();
        FMTID fmtid;
        std::memcpy(&fmtid, entry, 16);
        COmxPropertySection* section = addSection(fmtid);
        if (!section) return fail();
        section->size = size;
        section->count = readWord(words + 4);
        if (!parseSection(section, bytes.bytes, size)) return fail();
    }
    return TRUE;
}

BOOL COmxPropertySet::Read(COmxStream* stream) { return stream ? Read(stream->Interface()) : FALSE; }
