// Test images: memory streams, records taken apart and put together, and the other byte order
// written from a description of the record fields of its own.
#include "engine/image_test_support.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "module/module_records.h"
#include "vkscript/value_cell.h"

namespace vkscript::testing {

namespace {

uint16_t word(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
void swap2(uint8_t* p) { std::swap(p[0], p[1]); }
void reverse(uint8_t* p, int n) { std::reverse(p, p + n); }

// A symbol table: its count, two bytes left, the fourteen pairs of offsets after them.
void swapTable(uint8_t* p) {
    swap2(p);
    for (int i = 0; i < 28; ++i) swap2(p + 4 + 2 * i);
}

// A stored Value, converted by the type word at 8 (read before it is converted).
bool swapValue(uint8_t* p, std::string* problem) {
    uint16_t type = uint16_t(p[8] | p[9] << 8) & ~0x8400;
    for (int at = 8; at < 16; at += 2) swap2(p + at);
    switch (ValueType(type)) {
        case ValueType::Empty:
        case ValueType::Null:
            return true;
        case ValueType::Integer:
        case ValueType::Boolean:
            swap2(p);
            return true;
        case ValueType::Long:
        case ValueType::Single:
        case ValueType::Error:
            reverse(p, 4);
            return true;
        case ValueType::Double:
        case ValueType::Date:
            reverse(p, 8);
            return true;
        case ValueType::Currency:
            reverse(p, 4);
            reverse(p + 4, 4);
            return true;
        default:
            *problem = "a constant of value type " + std::to_string(type);
            return false;
    }
}

void swapWords(uint8_t* p, std::initializer_list<int> offsets) {
    for (int at : offsets) swap2(p + at);
}
void swapHead(uint8_t* p) { swapWords(p, {0, 2, 4, 6, 8, 10}); }

void swapProcedure(uint8_t* p) {
    swapHead(p);
    swapWords(p, {12, 76, 78, 84, 86, 88});
    swapTable(p + 16);
    reverse(p + 80, 4);
    swapTable(p + 92);
}

// A host variable: a variable's 16 bytes, its 32-bit address, two words.
void swapHostVariable(uint8_t* p) {
    swapHead(p);
    swapWords(p, {12, 14, 20, 22});
    reverse(p + 16, 4);
}

// A variable's record: 16 bytes, 20 with the word after them when its type word has 0x2000.
size_t swapItem(uint8_t* p) {
    bool arrayWord = (p[10] | p[11] << 8) & 0x2000;
    swapHead(p);
    swapWords(p, {12, 14});
    if (arrayWord) swap2(p + 16);
    return arrayWord ? 20 : 16;
}

// An array shape: its dimensions' bound pairs after a 16-byte head whose link is cleared.
size_t swapShape(uint8_t* p) {
    uint16_t n = uint16_t(p[4] | p[5] << 8);
    swapWords(p, {0, 4, 6, 8, 10});
    std::memset(p + 12, 0, 4);
    for (int i = 0; i < 2 * n; ++i) swap2(p + 16 + 2 * i);
    return 16 + 4u * n;
}

// A user type (84 bytes) or script class (92): a scope with its size words.
size_t swapTypeRecord(uint8_t* p, bool scriptClass) {
    swapHead(p);
    swapWords(p, {12, 76, 78, 80});
    swapTable(p + 16);
    if (scriptClass) swapWords(p, {82, 84, 86, 88});
    return scriptClass ? 92 : 84;
}

// An import entry: its head (kind, USE entry, cached offset; a type's or class's layout stamp
// in the fourth word), then the copy of the definition's record in the layout of its kind.
size_t swapImportEntry(uint8_t* p, uint16_t kind, std::string* problem) {
    uint8_t* copy = p + 8;
    swapWords(p, {0, 2, 4});
    switch (kind) {
        case RecordFirstImport:  // by its head alone
            return 8;
        case RecordFirstImport + 1:  // a variable by its head
            swapHead(copy);
            return 20;
        case RecordFirstImport + 2:  // a variable with a second type word (a class member's too)
            return 8 + swapItem(copy);
        case RecordFirstImport + 3:  // a host variable, its module cleared
            swapHostVariable(copy);
            std::memset(p + 32, 0, 4);
            return 36;
        case RecordFirstImport + 5: {  // an array variable with its shape
            uint16_t n = uint16_t(p[32] | p[33] << 8);
            swapItem(copy);
            swapShape(p + 28);
            return n == 0 ? 48 : 44 + 4u * n;
        }
        case RecordFirstImport + 6: {  // a procedure: its scope part, then its parameter words
            uint16_t n = uint16_t(p[86] | p[87] << 8);
            swapHead(copy);
            swapWords(copy, {12, 76, 78});
            swapTable(copy + 16);
            for (int i = 0; i < n; ++i) swap2(p + 88 + 2 * i);
            return 8 + ((2u * n + 83u) & ~3u);
        }
        case RecordImportedProperty:  // both halves; the write half's head ends the first
            swapProcedure(copy);
            swapProcedure(copy + 152);
            return 8 + 304;
        case RecordLastImport - 1:
        case RecordLastImport:
            swap2(p + 6);
            return 8 + swapTypeRecord(copy, kind == RecordLastImport);
        default:
            *problem = "an import entry of kind " + std::to_string(kind);
            return 0;
    }
}

// Converts the record at p (machine order) and answers its size, 0 for a kind not described.
size_t swapRecord(uint8_t* p, size_t left, std::string* problem) {
    uint16_t kind = uint16_t(p[0] | p[1] << 8);
    uint16_t type = left >= 12 ? uint16_t(p[10] | p[11] << 8) : 0;
    switch (kind) {
        case RecordConstantAlternate:
        case RecordConstant:
            swapHead(p);
            if ((type & 0x0F) == 6)
                swap2(p + 16);
            else if (!swapValue(p + 16, problem))
                return 0;
            return 32;
        case RecordConstantValue:
            swapWords(p, {0, 2});
            return swapValue(p + 8, problem) ? 24 : 0;
        case RecordVariable:
        case RecordAliasVariable:
        case RecordLoopState: {
            bool arrayWord = kind == RecordVariable && (type & 0x2000);
            swapHead(p);
            swapWords(p, {12, 14});
            if (arrayWord) swap2(p + 16);
            return arrayWord ? 20 : 16;
        }
        case RecordFunction:
        case RecordSub:
            swapProcedure(p);
            return 152;
        case RecordProperty:
            swapProcedure(p);
            swapProcedure(p + 152);
            return 304;
        case RecordUserType:
        case RecordScriptClass:
            return swapTypeRecord(p, kind == RecordScriptClass);
        case RecordLabel:
            swapHead(p);
            swap2(p + 12);
            return 16;
        case RecordHostClass:
            swapHead(p);
            swapWords(p, {12, 14});
            swapTable(p + 16);
            for (int at : {76, 92}) {  // class identifiers
                reverse(p + at, 4);
                swapWords(p, {at + 4, at + 6});
            }
            reverse(p + 108, 4);
            std::memset(p + 112, 0, 4);
            for (uint16_t at = 116; at <= 142; at += 2) swap2(p + at);
            return 144;
        case RecordHostClassMember:  // a host class's property as a module copies it
            swapHead(p);
            reverse(p + 12, 4);
            reverse(p + 16, 4);  // the declaring class's identifier
            swapWords(p, {20, 22, 32, 34});
            return 36;
        case RecordArrayShape:
            return swapShape(p);
        case RecordBlobReference:
        case RecordName:
            swapWords(p, {0, 2, 4, 6});
            return kind == RecordBlobReference ? 8 : 12;
        case RecordFiller:
            swap2(p);
            return 2;
        case RecordHostProcedure:
        case RecordHostClassMethod: {  // a host class's methods share the layout
            uint16_t n = uint16_t(p[32] | p[33] << 8);
            swapHead(p);
            reverse(p + 16, 4);
            swapWords(p, {20, 22, 24, 26, 28, 30, 32, 34, 36});
            for (int i = 0; i < n; ++i) swap2(p + 38 + 2 * i);
            return (38u + 2u * n + 3u) & ~3u;
        }
        case RecordDefinition: {  // a host procedure's word and parameter names
            uint16_t n = uint16_t(p[12] | p[13] << 8);
            swapWords(p, {0, 2, 4, 6, 12});
            reverse(p + 8, 4);
            if (!n) return 16;
            swapWords(p, {16, 18});
            for (int i = 0; i < n; ++i) swap2(p + 22 + 2 * i);
            return (22u + 2u * n + 3u) & ~3u;
        }
        case RecordLibrary:
            swapWords(p, {0, 2, 4});
            return 12;
        case RecordHostVariable:
            swapHostVariable(p);
            return 24;
        case RecordUseEntry:  // its second word kept; the bound module and its next user cleared
            swapWords(p, {0, 4, 6, 16});
            std::memset(p + 8, 0, 8);
            return 20;
        case RecordMarkerB:
        case RecordMarkerC:
            swapHead(p);
            return 12;
        default:
            if (kind >= RecordFirstImport && kind <= RecordLastImport) return swapImportEntry(p, kind, problem);
            *problem = "a record of kind " + std::to_string(kind);
            return 0;
    }
}

void appendRecord(std::vector<uint8_t>& out, uint16_t type, const uint8_t* payload, size_t length) {
    out.push_back(uint8_t(type));
    out.push_back(uint8_t(type >> 8));
    out.push_back(uint8_t(length));
    out.push_back(uint8_t(length >> 8));
    out.insert(out.end(), payload, payload + length);
}

}  // namespace

uint32_t MemoryImage::write(void* record, uint32_t count, const void* buffer) {
    auto* image = static_cast<MemoryImage*>(record);
    uint32_t room = image->bytes.size() >= image->writeLimit ? 0 : uint32_t(image->writeLimit - image->bytes.size());
    uint32_t done = std::min(count, room);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    image->bytes.insert(image->bytes.end(), bytes, bytes + done);
    return done;
}

uint32_t MemoryImage::read(void* record, uint32_t count, void* buffer) {
    auto* image = static_cast<MemoryImage*>(record);
    size_t end = std::min(image->bytes.size(), image->limit);
    size_t left = image->position < end ? end - image->position : 0;
    uint32_t done = uint32_t(std::min<size_t>(count, left));
    if (done) std::memcpy(buffer, image->bytes.data() + image->position, done);
    image->position += done;
    return done;
}

ImageParts ImageParts::parse(const std::vector<uint8_t>& image) {
    ImageParts parts;
    for (size_t at = 0; at + 4 <= image.size();) {
        uint16_t type = word(image, at);
        uint16_t length = word(image, at + 2);
        parts.recordTypes.push_back(type);
        const uint8_t* payload = image.data() + at + 4;
        if (type == 1) {
            parts.header.assign(payload, payload + length);
        } else if (length >= 4) {
            std::vector<uint8_t>& area = parts.areas[type];
            uint16_t offset = uint16_t(payload[0] | payload[1] << 8);
            if (area.size() < size_t(offset) + length - 4) area.resize(size_t(offset) + length - 4);
            std::memcpy(area.data() + offset, payload + 4, length - 4u);
        }
        at += 4u + length;
        if (type == 2) break;
    }
    return parts;
}

std::vector<uint8_t> ImageParts::write(bool otherOrder) const {
    std::vector<uint8_t> out;
    appendRecord(out, 1, header.data(), header.size());
    for (uint16_t type : {3, 5, 4, 7}) {
        auto found = areas.find(type);
        if (found == areas.end()) continue;
        const std::vector<uint8_t>& area = found->second;
        for (size_t offset = 0; offset < area.size(); offset += 4088) {
            size_t piece = std::min<size_t>(4088, area.size() - offset);
            std::vector<uint8_t> payload(4 + piece, 0);
            payload[otherOrder ? 1 : 0] = uint8_t(offset);
            payload[otherOrder ? 0 : 1] = uint8_t(offset >> 8);
            std::memcpy(payload.data() + 4, area.data() + offset, piece);
            appendRecord(out, type, payload.data(), payload.size());
        }
    }
    appendRecord(out, 2, nullptr, 0);
    return out;
}

std::vector<uint8_t> otherByteOrder(const std::vector<uint8_t>& image, std::string* problem) {
    ImageParts parts = ImageParts::parse(image);
    uint8_t* h = parts.header.data();
    reverse(h, 4);
    for (int at = 12; at <= 36; at += 2) swap2(h + at);
    for (int at = 40; at < 54; at += 2) swap2(h + at);
    reverse(h + 56, 4);
    for (int t = 0; t < 4; ++t) swapTable(h + 60 + 60 * t);

    std::vector<uint8_t>& names = parts.areas[3];
    for (size_t at = 0; at + 1 < names.size(); at += 2) swap2(names.data() + at);

    std::vector<uint8_t>& data = parts.areas[5];
    for (size_t at = 4; at < data.size();) {
        size_t size = swapRecord(data.data() + at, data.size() - at, problem);
        if (!size) return {};
        at += size;
    }
    return parts.write(true);
}

uint16_t findRecordOfKind(const std::vector<uint8_t>& data, uint16_t kind) {
    std::vector<uint16_t> found = recordsOfKind(data, kind);
    return found.empty() ? 0 : found.front();
}

std::vector<uint16_t> recordsOfKind(const std::vector<uint8_t>& data, uint16_t kind) {
    std::string ignored;
    std::vector<uint8_t> copy = data;
    std::vector<uint16_t> found;
    for (size_t at = 4; at < copy.size();) {
        if (word(copy, at) == kind) found.push_back(uint16_t(at));
        size_t size = swapRecord(copy.data() + at, copy.size() - at, &ignored);
        if (!size) break;
        at += size;
    }
    return found;
}

std::vector<uint8_t> withDataWord(const ImageParts& image, uint32_t at, uint16_t value, bool otherOrder,
                                  std::string* problem) {
    ImageParts damaged = image;
    damaged.areas[5][at] = uint8_t(value);
    damaged.areas[5][at + 1] = uint8_t(value >> 8);
    std::vector<uint8_t> bytes = damaged.write(false);
    return otherOrder ? otherByteOrder(bytes, problem) : bytes;
}

}  // namespace vkscript::testing
