// Encoding and checking of the header, the label and the table of contents.
#include "format.h"
#include "casklib/test_hooks.h"
#include <algorithm>
#include <array>

namespace cask {

// Translates between a container's records and its bytes in the file. For writing, encodeContents
// sizes the table and fills in names, objects and values, then appendFreeList completes it with
// the free ranges, padding and checksum. For reading, decodeTable checks the salt, sequence and
// checksum before decodeInto rebuilds the records, and empties the container again if anything is
// wrong. The salt from the header ties a table to its container, and the label says where the
// table lies. writeContents and decodeInto must keep the same field order.
const uint8_t kHeaderMagic[8] = {'C', 'A', 'S', 'K', 'F', 'I', 'L', 'E'};
const uint8_t kLabelMagic[8] = {'C', 'A', 'S', 'K', 'L', 'B', 'L', '1'};
const uint8_t kTableMagic[8] = {'C', 'A', 'S', 'K', 'T', 'O', 'C', '1'};

namespace {

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// Lowest byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Writes into a buffer sized beforehand; without one it only counts, to learn that size.
class Writer {
public:
    // A start position other than 0 lets appendFreeList go on where the contents ended.
    explicit Writer(uint8_t* out = nullptr, size_t at = 0) : out_(out), at_(at) {}
    void bytes(const void* p, size_t n) {
        // The position advances in both modes, so a counting pass and a writing pass over the same
        // records end at the same size.
        if (out_) memcpy(out_ + at_, p, n);
        at_ += n;
    }
    void u8(uint8_t v) { bytes(&v, 1); }
    void u16(uint16_t v) {
        uint8_t b[2];
        put16(b, v);
        bytes(b, 2);
    }
    void u32(uint32_t v) {
        uint8_t b[4];
        put32(b, v);
        bytes(b, 4);
    }
    size_t size() const { return at_; }

private:
    uint8_t* out_;
    size_t at_;
};

// Every read is bounds-checked; running off the end means the table is damaged.
class Reader {
public:
    Reader(const uint8_t* p, uint32_t n) : p_(p), n_(n) {}
    uint32_t left() const { return n_ - at_; }
    const uint8_t* take(uint32_t n) {
        // Compared with what is left rather than by adding n to the position, because that sum
        // could wrap for a huge n.
        if (n > left()) fail(CMW_ERR_DAMAGED);
        const uint8_t* here = p_ + at_;
        at_ += n;
        return here;
    }
    uint8_t u8() { return *take(1); }
    uint16_t u16() { return get16(take(2)); }
    uint32_t u32() { return get32(take(4)); }
    // A count of items of at least `itemSize` bytes each must fit in what is left.
    uint32_t count(uint32_t itemSize) {
        uint32_t n = u32();
        // Stops a damaged count before it is used to reserve memory: with 20 bytes left and items
        // of 8, a count of 3 is refused. Dividing avoids the overflow that multiplying could
        // bring.
        if (itemSize && n > left() / itemSize) fail(CMW_ERR_DAMAGED);
        return n;
    }

private:
    const uint8_t* p_;
    uint32_t n_, at_ = 0;
};

void require(bool condition) {
    if (!condition) fail(CMW_ERR_DAMAGED);
}

}  // namespace

void encodeHeader(uint32_t salt, uint8_t out[kHeaderSize]) {
    memcpy(out, kHeaderMagic, 8);
    put32(out + 8, kFormatVersion);
    put32(out + 12, salt);
}

// The salt is set on success only, so callers must test the result before they use it.
bool decodeHeader(const uint8_t in[kHeaderSize], uint32_t& salt) {
    if (memcmp(in, kHeaderMagic, 8) != 0 || get32(in + 8) != kFormatVersion) return false;
    salt = get32(in + 12);
    return true;
}

bool labelFromFields(const uint8_t magic[8], uint16_t v0, uint16_t v1, uint16_t v2, uint16_t v3, uint32_t w0,
                     uint32_t w1, Label& label) {
    if (memcmp(magic, kLabelMagic, 8) != 0 || v0 != kFormatVersion || v1 != 0) return false;
    label.version = v0;
    label.flags = v1;
    // The sequence is split over two 16-bit fields, low half first: v2 = 1 and v3 = 2 give
    // 0x00020001.
    label.sequence = uint32_t(v2) | uint32_t(v3) << 16;
    label.tableOffset = w0;
    label.tableSize = w1;
    // The table must start after the header and leave room for a label behind it within the size
    // limit. The sum is taken in 64 bits so that large damaged fields cannot wrap. The label has
    // already been filled in when this returns false.
    return label.tableOffset >= kHeaderSize && label.tableSize >= kMinTableSize && label.tableSize <= kMaxTableSize &&
           uint64_t(label.tableOffset) + label.tableSize + CMW_LABEL_SIZE <= CMW_MAX_CONTAINER_SIZE;
}

bool decodeLabel(const uint8_t in[CMW_LABEL_SIZE], Label& label) {
    uint8_t magic[8];
    uint16_t v[4];
    uint32_t w[2];
    CMWLabelFromBytes(in, magic, &v[0], &v[1], &v[2], &v[3], &w[0], &w[1]);
    return labelFromFields(magic, v[0], v[1], v[2], v[3], w[0], w[1], label);
}

// The usual reflected CRC-32, one table lookup per byte. With seed 0 it gives the standard value,
// and passing an earlier result as the seed continues that checksum. The table code passes the
// salt, so equal bytes under another salt give another checksum.
uint32_t crc32(uint32_t seed, const uint8_t* bytes, size_t size) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = ~seed;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

namespace {

// The contents part of a table, counted or written.
void writeContents(CMWContainerRec* c, uint32_t sequence, const Vec<CMWNameRec*>& names, Writer& w) {
    w.bytes(kTableMagic, 8);
    // decodeInto reads these fields back in this order, and tableStartMatches relies on the salt
    // at byte 8 and the sequence at byte 12.
    w.u32(c->salt);
    w.u32(sequence);
    w.u32(c->nextObjectId);
    w.u32(static_cast<uint32_t>(names.size()));
    for (CMWNameRec* name : names) {
        w.u8(name->kind);
        w.u16(static_cast<uint16_t>(name->name.size()));
        w.bytes(name->name.data(), name->name.size());
    }
    // Neighbouring pieces that read as one are written as one.
    auto joins = [](const CaskSegment& a, const CaskSegment& b) {
        // Zeros join zeros, but never bytes of the file. The marker is tested first because it is
        // not an offset and must not enter the sum below.
        if (a.fileOffset == CaskSegment::kZeros || b.fileOffset == CaskSegment::kZeros)
            return a.fileOffset == b.fileOffset;
        return a.fileOffset + a.length == b.fileOffset;
    };
    w.u32(static_cast<uint32_t>(c->objects.size()));
    // The map yields ids in ascending order, which decodeInto demands.
    for (auto& [id, object] : c->objects) {
        w.u32(id);
        w.u32(static_cast<uint32_t>(object->values.size()));
        for (CMWValueRec* value : object->values) {
            w.u32(value->property->fileId);
            w.u32(value->type->fileId);
            const auto& segments = value->segments;
            uint32_t runs = 0;
            // A run starts at the first segment and wherever two neighbours do not join. Pieces at
            // 100 for 20 bytes, at 120 for 10, then 5 zeros make 2 runs, written below as (100,
            // 30) and (kZeros, 5).
            for (size_t i = 0; i < segments.size(); ++i) runs += !i || !joins(segments[i - 1], segments[i]);
            w.u32(runs);
            for (size_t i = 0; i < segments.size();) {
                uint32_t length = segments[i].length;
                size_t k = i + 1;
                // Uses the same test as the count above. If the two differed, the reader would
                // take the run count for something it is not and lose its place.
                for (; k < segments.size() && joins(segments[k - 1], segments[k]); ++k) length += segments[k].length;
                w.u32(segments[i].fileOffset);
                w.u32(length);
                i = k;
            }
            w.u32(static_cast<uint32_t>(value->references.size()));
            for (uint32_t ref : value->references) w.u32(ref);
        }
    }
}

}  // namespace

// Runs writeContents twice, first to count and then to fill a buffer of the right size. The buffer
// also has room for `freeRanges` free ranges, which are not known yet and come later through
// appendFreeList; the returned size tells that function where to start. Contents of 100 bytes with
// room for 3 ranges take 100 + 4 + 24 + 4 = 132 bytes.
size_t encodeContents(CMWContainerRec* c, uint32_t sequence, size_t freeRanges, Bytes& table) {
    // Only names that some value uses are kept.
    Vec<CMWNameRec*> names{Alloc<CMWNameRec*>(c->session)};
    // Numbers from an earlier encoding or from reading would otherwise make a name look as if it
    // were already listed.
    for (auto* table : {&c->properties, &c->types})
        for (auto& [text, name] : *table) name->fileId = 0;
    for (auto& [id, object] : c->objects)
        for (CMWValueRec* value : object->values)
            for (CMWNameRec* name : {value->property, value->type})
                if (!name->fileId) {
                    names.push_back(name);
                    // Taken after the push, so numbers start at 1 and 0 keeps meaning "not listed
                    // yet".
                    name->fileId = static_cast<uint32_t>(names.size());
                }
    Writer counter;
    writeContents(c, sequence, names, counter);
    uint64_t size = counter.size() + 4 + 8 * uint64_t(freeRanges) + 4;
    // Tested while the size is still 64 bits wide and before memory is taken.
    if (size > kMaxTableSize) fail(CMW_ERR_FULL);
    table.allocate(static_cast<size_t>(size));
    Writer w(table.data());
    writeContents(c, sequence, names, w);
    return counter.size();
}

// Needs a table from encodeContents and at most as many ranges as that call made room for, since
// the buffer does not grow. If room was made for 3 ranges and 1 is written, 16 bytes are left for
// padding.
void appendFreeList(CMWContainerRec* c, const ExtentSet& free, size_t contentsSize, Bytes& table) {
    Writer w(table.data(), contentsSize);
    w.u32(static_cast<uint32_t>(free.count()));
    free.forEach([&](Extent e) {
        w.u32(e.offset);
        w.u32(e.length);
    });
    // Zero padding up to the size the space was taken for, then the checksum.
    memset(table.data() + w.size(), 0, table.size() - 4 - w.size());
    // Must come last: the checksum covers the free list and the padding too, all but its own 4
    // bytes.
    put32(table.data() + table.size() - 4, crc32(c->salt, table.data(), table.size() - 4));
}

// Reads 16 bytes without a length, so the caller must have them; decodeTable tests the size first.
bool tableStartMatches(const uint8_t* bytes, uint32_t salt, uint32_t sequence) {
    return memcmp(bytes, kTableMagic, 8) == 0 && get32(bytes + 8) == salt && get32(bytes + 12) == sequence;
}

// Empties the container down to a new one's contents, but leaves its stream, file end and label
// details alone. The maps hold plain pointers, so clearing them would not free the records; that
// is done by hand first. Objects marked as removed sit in their own list and are freed as well.
void clearContents(CMWContainerRec* c) {
    CMWSessionRec* s = c->session;
    auto drop = [&](CMWObjectRec* object) {
        for (CMWValueRec* value : object->values) {
            // The handle goes before the memory, so that isHandle cannot accept a pointer to a
            // freed record.
            unregisterHandle(value);
            unmake(s, value);
        }
        unregisterHandle(object);
        unmake(s, object);
    };
    for (auto& [id, object] : c->objects) drop(object);
    for (CMWObjectRec* object : c->removedObjects) drop(object);
    c->objects.clear();
    c->removedObjects.clear();
    for (auto* table : {&c->properties, &c->types}) {
        for (auto& [text, name] : *table) {
            unregisterHandle(name);
            unmake(s, name);
        }
        table->clear();
    }
    c->freeNow.clear();
    c->freeAfterCommit.clear();
    c->nextObjectId = 1;
}

namespace {

// Fills the container directly as it reads, so a failure leaves it half built and decodeTable has
// to clear it. The ranges of values, free space and the table are gathered in `used` for the
// overlap test at the end.
void decodeInto(CMWContainerRec* c, Reader& r, Extent table, uint32_t labelOffset, uint32_t salt, uint32_t sequence,
                Vec<Extent>& used) {
    CMWSessionRec* s = c->session;
    r.take(8);
    require(r.u32() == salt && r.u32() == sequence);
    c->nextObjectId = r.u32();
    require(c->nextObjectId >= 1);

    // The smallest entry is a kind byte and a 16-bit length. The other counts below likewise pass
    // the least size of one item.
    uint32_t nameCount = r.count(3);
    Vec<CMWNameRec*> names{Alloc<CMWNameRec*>(s)};
    names.reserve(nameCount);
    for (uint32_t i = 0; i < nameCount; ++i) {
        uint8_t kind = r.u8();
        require(kind == 1 || kind == 2);
        uint16_t length = r.u16();
        require(length > 0);
        const uint8_t* text = r.take(length);
        require(memchr(text, 0, length) == nullptr);
        Str key(reinterpret_cast<const char*>(text), length, Alloc<char>(s));
        // Names are unique within their kind; a property and a type may share the same text.
        require((kind == 1 ? c->properties : c->types).count(key) == 0);
        names.push_back(addName(c, kind, std::move(key)));
    }
    auto nameOf = [&](uint32_t number, uint8_t kind) {
        // Zero is refused first, since number - 1 would wrap. The kind test keeps a type from
        // standing in for a property.
        require(number >= 1 && number <= names.size() && names[number - 1]->kind == kind);
        return names[number - 1];
    };

    uint32_t objectCount = r.count(8);
    uint32_t lastId = 0;
    for (uint32_t i = 0; i < objectCount; ++i) {
        uint32_t id = r.u32();
        // Strictly ascending ids cannot repeat or be 0, and staying below nextObjectId keeps the
        // next new object from getting an id in use.
        require(id > lastId && id < c->nextObjectId);
        lastId = id;
        CMWObjectRec* object = make<CMWObjectRec>(s, c, id, s);
        // Until the map holds the object nothing else owns it, so a failed insert must free it
        // here. From then on clearContents finds it.
        try {
            c->objects.emplace(id, object);
        } catch (...) {
            unmake(s, object);
            throw;
        }
        registerHandle(object, Kind::object);
        uint32_t valueCount = r.count(16);
        // With room reserved, the push_back below cannot fail between making a value and handing
        // it to its object, which would leak the value.
        object->values.reserve(valueCount);
        for (uint32_t v = 0; v < valueCount; ++v) {
            CMWNameRec* property = nameOf(r.u32(), 1);
            CMWNameRec* type = nameOf(r.u32(), 2);
            CMWValueRec* value = make<CMWValueRec>(s, object, property, type, s);
            object->values.push_back(value);
            registerHandle(value, Kind::value);
            uint32_t segmentCount = r.count(8);
            value->segments.reserve(segmentCount);
            // Kept in 64 bits and tested after each piece, so adding a 32-bit length cannot wrap
            // and the casts to 32 bits lose nothing.
            uint64_t size = 0;
            for (uint32_t k = 0; k < segmentCount; ++k) {
                uint32_t fileOffset = r.u32(), length = r.u32();
                require(length > 0);
                if (fileOffset != CaskSegment::kZeros) {
                    // A piece must lie between the header and the label that names this table.
                    // Gaps of zeros occupy no file space and skip this test.
                    require(fileOffset >= kHeaderSize && uint64_t(fileOffset) + length <= labelOffset);
                    used.push_back(Extent{fileOffset, length});
                }
                // Starts come from the running size, so the pieces follow each other without
                // holes. They are not fresh: the last commit uses these bytes, and they may not be
                // overwritten in place.
                value->segments.push_back(CaskSegment{static_cast<uint32_t>(size), fileOffset, length, false});
                size += length;
                require(size <= CMW_MAX_CONTAINER_SIZE);
            }
            value->size = static_cast<uint32_t>(size);
            uint32_t refCount = r.count(4);
            value->references.reserve(refCount);
            uint32_t lastRef = 0;
            for (uint32_t k = 0; k < refCount; ++k) {
                uint32_t ref = r.u32();
                // Starting from 0, this refuses id 0, duplicates and wrong order in one test.
                require(ref > lastRef);
                lastRef = ref;
                value->references.push_back(ref);
            }
        }
        // One value per property and type.
        Vec<std::pair<CMWNameRec*, CMWNameRec*>> keys{Alloc<std::pair<CMWNameRec*, CMWNameRec*>>(s)};
        for (CMWValueRec* value : object->values) keys.emplace_back(value->property, value->type);
        // Sorts a copy, so the object's values keep their order. Which pointer comes first does
        // not matter, as equal pairs end up side by side either way.
        std::sort(keys.begin(), keys.end());
        require(std::adjacent_find(keys.begin(), keys.end()) == keys.end());
    }

    uint32_t freeCount = r.count(8);
    for (uint32_t i = 0; i < freeCount; ++i) {
        uint32_t offset = r.u32(), length = r.u32();
        require(length > 0 && offset >= kHeaderSize && uint64_t(offset) + length <= labelOffset);
        used.push_back(Extent{offset, length});
        // The set merges ranges that touch, so it may hold fewer than the table lists.
        c->freeNow.add(Extent{offset, length});
    }
    // Zero padding, then the checksum (already verified).
    while (r.left() > 4) require(r.u8() == 0);
    r.u32();
    // The table's own bytes count as taken, so no value or free range may claim them.
    used.push_back(table);

    // No two ranges of the file may overlap: a write in place would change another value.
    std::sort(used.begin(), used.end(), [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
    // Once sorted, comparing neighbours is enough. Ranges 16..40 and 36..50 fail because 40 > 36,
    // while 16..40 and 40..50 pass.
    for (size_t i = 1; i < used.size(); ++i) require(used[i - 1].end() <= used[i].offset);
}

}  // namespace

// Expects an empty container and the whole table in memory. On success the container holds the
// table's records; on failure it is emptied and the error passed on.
void decodeTable(CMWContainerRec* c, const uint8_t* bytes, uint32_t size, uint32_t tableOffset, uint32_t labelOffset,
                 uint32_t salt, uint32_t sequence) {
    // The order matters: the size is tested before the start and the checksum are read, and
    // nothing is built until all three agree.
    if (size < kMinTableSize || !tableStartMatches(bytes, salt, sequence) ||
        crc32(salt, bytes, size - 4) != get32(bytes + size - 4))
        fail(CMW_ERR_DAMAGED);
    Reader r(bytes, size);
    Vec<Extent> used{Alloc<Extent>(c->session)};
    try {
        decodeInto(c, r, Extent{tableOffset, size}, labelOffset, salt, sequence, used);
    } catch (...) {
        clearContents(c);
        throw;
    }
}

}  // namespace cask

// Lays out the label with the lowest byte first: magic at 0, the four 16-bit fields from 8, w0 at
// 16 and w1 at 20. CMWLabelFromBytes reverses this, so the two must change together.
CMW_API void CMWLabelToBytes(uint8_t out[24], const uint8_t* magic, uint16_t v0, uint16_t v1, uint16_t v2, uint16_t v3,
                             uint32_t w0, uint32_t w1) {
    memcpy(out, magic, 8);
    uint16_t shorts[4] = {v0, v1, v2, v3};
    for (int i = 0; i < 4; ++i) {
        out[8 + 2 * i] = uint8_t(shorts[i]);
        out[9 + 2 * i] = uint8_t(shorts[i] >> 8);
    }
    for (int i = 0; i < 4; ++i) {
        out[16 + i] = uint8_t(w0 >> (8 * i));
        out[20 + i] = uint8_t(w1 >> (8 * i));
    }
}

CMW_API void CMWLabelFromBytes(const uint8_t in[24], uint8_t* magic, uint16_t* v0, uint16_t* v1, uint16_t* v2,
                               uint16_t* v3, uint32_t* w0, uint32_t* w1) {
    // The magic is copied without a check; labelFromFields judges it.
    memcpy(magic, in, 8);
    uint16_t* shorts[4] = {v0, v1, v2, v3};
    for (int i = 0; i < 4; ++i) *shorts[i] = uint16_t(in[8 + 2 * i] | in[9 + 2 * i] << 8);
    *w0 = uint32_t(in[16]) | uint32_t(in[17]) << 8 | uint32_t(in[18]) << 16 | uint32_t(in[19]) << 24;
    *w1 = uint32_t(in[20]) | uint32_t(in[21]) << 8 | uint32_t(in[22]) << 16 | uint32_t(in[23]) << 24;
}

// Recomputes the checksum of the table named by the label at the very end of a file image,
// changing the image in place. This lets altered table bytes get past the checksum and reach the
// checks in decodeInto. Returns 0 and changes nothing if the header or label does not fit.
CMW_API int32_t CMWFixNewestTableChecksum(uint8_t* bytes, uint32_t size) {
    using namespace cask;
    Label label;
    uint32_t salt;
    // The size test comes first because the header is read at once and the subtractions after it
    // would wrap on a short image.
    if (!bytes || size < kHeaderSize + kMinTableSize + CMW_LABEL_SIZE || !decodeHeader(bytes, salt) ||
        !decodeLabel(bytes + size - CMW_LABEL_SIZE, label) ||
        uint64_t(label.tableOffset) + label.tableSize > size - CMW_LABEL_SIZE)
        return 0;
    uint8_t* table = bytes + label.tableOffset;
    put32(table + label.tableSize - 4, crc32(salt, table, label.tableSize - 4));
    return 1;
}
