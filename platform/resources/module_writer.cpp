// Writes a module: string blocks, the ordered directory, names, then the data blocks.
#include "module_writer.h"
#include <algorithm>
#include "module_format.h"
#include "platform/resources.h"

namespace vkrc {

namespace {

// Strings become RT_STRING blocks: entry (id & 15) of block (id >> 4) + 1, the rest empty.
std::vector<Resource> stringBlocks(const ResourceSet& set) {
    std::vector<Resource> blocks;
    // The map is sorted by id, so the strings of one block are neighbours. The inner loop moves
    // the iterator on, which is why this one has no step.
    for (auto it = set.strings.begin(); it != set.strings.end();) {
        uint32_t block = stringBlockOf(it->first);
        const std::u16string* texts[STRINGS_PER_BLOCK] = {};
        Resource r;
        r.type = RT_STRING;
        r.key.id = block;
        r.place = it->second.place;
        for (; it != set.strings.end() && stringBlockOf(it->first) == block; ++it)
            texts[it->first & (STRINGS_PER_BLOCK - 1)] = &it->second.text;
        // Every slot is written, since a string is found by counting entries. An absent one is a
        // zero length word, and texts have no terminator.
        for (const std::u16string* text : texts) {
            put16(r.data, text ? static_cast<uint32_t>(text->size()) : 0);
            if (text) putText16(r.data, *text);
        }
        blocks.push_back(std::move(r));
    }
    return blocks;
}

// Orders by type, then ids before names, then by id or name. A result of 0 also serves as the test
// for duplicates.
int compareKeys(const Resource& a, const Resource& b) {
    if (a.type != b.type) return a.type < b.type ? -1 : 1;
    if (a.key.named != b.key.named) return a.key.named ? 1 : -1;
    if (!a.key.named) return a.key.id == b.key.id ? 0 : (a.key.id < b.key.id ? -1 : 1);
    return resfmt::compareNames(a.key.name, b.key.name);
}

std::string describeKey(const Resource& r) {
    std::string key = r.key.named ? "named resource" : "resource " + std::to_string(r.key.id);
    if (r.key.named) {
        key += " '";
        // Characters outside ASCII become '?', as the message is a plain char string.
        for (char16_t c : r.key.name) key += c < 0x80 ? static_cast<char>(c) : '?';
        key += "'";
    }
    return key + " of type " + std::to_string(r.type);
}

void align(std::vector<uint8_t>& out, size_t to) {
    while (out.size() % to) out.push_back(0);
}

// Overwrites four bytes that must already exist; used for values known only after their place was
// laid out.
void set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> buildModule(const ResourceSet& set) {
    // A copy, because set is const and the order changes. The string blocks join before the check,
    // so a block also clashes with a raw RT_STRING resource of the same id.
    std::vector<Resource> all = set.resources;
    for (Resource& r : stringBlocks(set)) all.push_back(std::move(r));
    // Stable, so equal keys keep the order they were added in and the message below names the
    // earlier one as the first.
    std::stable_sort(all.begin(), all.end(),
                     [](const Resource& a, const Resource& b) { return compareKeys(a, b) < 0; });
    // After sorting, equal keys are neighbours, so comparing each with the one before is enough.
    for (size_t i = 1; i < all.size(); ++i) {
        if (compareKeys(all[i - 1], all[i]) == 0)
            throw ScriptError(all[i].place, describeKey(all[i]) + " is defined twice (first at " +
                                                all[i - 1].place.file + ":" + std::to_string(all[i - 1].place.line) +
                                                ")");
    }

    std::vector<uint8_t> out;
    for (uint8_t m : resfmt::MAGIC) put8(out, m);
    put16(out, resfmt::VERSION);
    put16(out, 0);
    put32(out, static_cast<uint32_t>(all.size()));
    put32(out, 0);  // total size, set at the end
    size_t directory = out.size();
    // Reserves the zeroed directory, to be filled in by index. Pointers into out would not
    // survive, as it grows while names and data are appended.
    out.resize(directory + all.size() * resfmt::ENTRY_SIZE);
    for (size_t i = 0; i < all.size(); ++i) {
        const Resource& r = all[i];
        size_t at = directory + i * resfmt::ENTRY_SIZE;
        out[at] = static_cast<uint8_t>(r.type);
        out[at + 1] = static_cast<uint8_t>(r.type >> 8);
        uint32_t key = r.key.id;
        // Entry bytes 2 and 3 hold the name length in UTF-16 units and stay 0 for an id. The key
        // field is then the offset of the name in the module instead of the id.
        if (r.key.named) {
            out[at + 2] = static_cast<uint8_t>(r.key.name.size());
            out[at + 3] = static_cast<uint8_t>(r.key.name.size() >> 8);
            align(out, 2);
            key = static_cast<uint32_t>(out.size());
            putText16(out, r.key.name);
        }
        set32(out, at + resfmt::ENT_KEY, key);
    }
    // A second pass, so that all names lie before the first data block.
    for (size_t i = 0; i < all.size(); ++i) {
        align(out, resfmt::DATA_ALIGN);
        size_t at = directory + i * resfmt::ENTRY_SIZE;
        // Recorded after the padding and before the append, so it is exactly where the data
        // starts.
        set32(out, at + resfmt::ENT_DATA_OFFSET, static_cast<uint32_t>(out.size()));
        set32(out, at + resfmt::ENT_DATA_SIZE, static_cast<uint32_t>(all[i].data.size()));
        out.insert(out.end(), all[i].data.begin(), all[i].data.end());
    }
    // Fills the zero written in the header, now that nothing more is appended.
    set32(out, resfmt::OFF_FILE_SIZE, static_cast<uint32_t>(out.size()));
    return out;
}

}  // namespace vkrc
