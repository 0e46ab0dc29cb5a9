// Checks image files and splits icon and cursor files into their images and group directories.
#include "image_files.h"
#include "platform/resources.h"

namespace vkrc {

namespace {

// No range check here: at + 1 must lie inside b, so callers test the size first.
uint16_t get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
// The high half is widened before the shift, since a value of 0x8000 or more would not fit a
// signed int.
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    return get16(b, at) | (static_cast<uint32_t>(get16(b, at + 2)) << 16);
}

constexpr size_t BITMAP_FILE_HEADER = 14;
constexpr size_t IMAGE_DIR_HEADER = 6;
constexpr size_t IMAGE_DIR_ENTRY = 16;
constexpr size_t DIB_HEADER = 40;

// One directory entry with its own copy of the image bytes. The two middle words mean planes and
// depth in an icon file, but the hot spot in a cursor file.
struct ImageEntry {
    uint8_t width, height, colours;
    uint16_t planesOrHotX, bitsOrHotY;
    std::vector<uint8_t> image;
};

// Reads the directory of an .ico (kind 1) or .cur (kind 2) file, checking every range.
std::vector<ImageEntry> readImageDirectory(const std::vector<uint8_t>& file, uint16_t kind, const SourcePlace& place) {
    const char* what = kind == 1 ? "icon" : "cursor";
    // The size test has to come first, as it is what lets the two reads after it stay in range.
    if (file.size() < IMAGE_DIR_HEADER || get16(file, 0) != 0 || get16(file, 2) != kind)
        throw ScriptError(place, std::string("not an ") + (kind == 1 ? "icon" : "cursor") + " file");
    uint16_t count = get16(file, 4);
    if (count == 0) throw ScriptError(place, std::string("the ") + what + " file holds no image");
    // Two images need 6 + 2 * 16 = 38 bytes. After this test the reads in the loop stay inside the
    // file.
    if (file.size() < IMAGE_DIR_HEADER + size_t{count} * IMAGE_DIR_ENTRY)
        throw ScriptError(place, std::string("the ") + what + " file's directory is cut short");
    std::vector<ImageEntry> images;
    for (size_t i = 0; i < count; ++i) {
        size_t at = IMAGE_DIR_HEADER + i * IMAGE_DIR_ENTRY;
        uint32_t size = get32(file, at + 8), offset = get32(file, at + 12);
        // Compares with the room left after offset, because offset + size could wrap in 32 bits.
        // In a 100-byte file, offset 90 with size 20 fails as 20 > 10. The middle test keeps the
        // subtraction from going below zero.
        if (size == 0 || offset > file.size() || size > file.size() - offset)
            throw ScriptError(place, std::string("image ") + std::to_string(i + 1) + " of the " + what +
                                         " file lies outside the file");
        ImageEntry e{file[at],
                     file[at + 1],
                     file[at + 2],
                     get16(file, at + 4),
                     get16(file, at + 6),
                     std::vector<uint8_t>(file.begin() + offset, file.begin() + offset + size)};
        images.push_back(std::move(e));
    }
    return images;
}

// Planes and depth of an image: the directory's values, else those of its bitmap header.
void imageFormat(const ImageEntry& e, bool fromDirectory, uint16_t& planes, uint16_t& bits) {
    // Zeros for a cursor force the look at the bitmap header below.
    planes = fromDirectory ? e.planesOrHotX : 0;
    bits = fromDirectory ? e.bitsOrHotY : 0;
    // One missing value replaces both, so the pair comes from a single source. An image that does
    // not start with a 40-byte header keeps what it had, which is 0 and 0 for a cursor.
    if ((planes == 0 || bits == 0) && e.image.size() >= DIB_HEADER && get32(e.image, 0) == DIB_HEADER) {
        planes = get16(e.image, 12);
        bits = get16(e.image, 14);
    }
}

// next is the counter in the ResourceSet, so ids run on from file to file. Id 65535 is still given
// out; the call after it fails, because the directory stores ids in 16 bits.
uint32_t takeImageId(uint32_t& next, const SourcePlace& place) {
    if (next > 0xFFFF) throw ScriptError(place, "more than 65535 icon or cursor images");
    return next++;
}

// The group directory's head: reserved word, kind (1 icon, 2 cursor), image count.
std::vector<uint8_t> groupHead(uint16_t kind, size_t count) {
    std::vector<uint8_t> group;
    put16(group, 0);
    put16(group, kind);
    put16(group, static_cast<uint32_t>(count));
    return group;
}

}  // namespace

std::vector<uint8_t> bitmapResource(const std::vector<uint8_t>& file, const SourcePlace& place) {
    if (file.size() < BITMAP_FILE_HEADER + DIB_HEADER || file[0] != 'B' || file[1] != 'M')
        throw ScriptError(place, "not a bitmap file");
    uint32_t bitsOffset = get32(file, 10);
    // The pixels cannot start before byte 14 + 40 = 54, the end of the two headers.
    if (bitsOffset < BITMAP_FILE_HEADER + DIB_HEADER || bitsOffset > file.size())
        throw ScriptError(place, "the bitmap file's pixel offset lies outside the file");
    // The pixel offset goes with the file header, so a reader must work out where the pixels start
    // from the DIB header and its colours.
    return std::vector<uint8_t>(file.begin() + BITMAP_FILE_HEADER, file.end());
}

void addIconFile(ResourceSet& set, const ResourceKey& key, const std::vector<uint8_t>& file, const SourcePlace& place) {
    std::vector<ImageEntry> images = readImageDirectory(file, 1, place);
    std::vector<uint8_t> group = groupHead(1, images.size());
    for (ImageEntry& e : images) {
        uint32_t id = takeImageId(set.nextIconImageId, place);
        uint16_t planes, bits;
        imageFormat(e, true, planes, bits);
        // Width and height stay single bytes here, so a 0 for 256 is passed on unchanged.
        put8(group, e.width);
        put8(group, e.height);
        put8(group, e.colours);
        put8(group, 0);
        put16(group, planes);
        put16(group, bits);
        // Must be read before the image is moved into the set below; afterwards the vector no
        // longer holds the data.
        put32(group, static_cast<uint32_t>(e.image.size()));
        put16(group, id);
        set.add(RT_ICON, ResourceKey{false, id, {}}, std::move(e.image), place);
    }
    // Added after its images, though the order has no effect on the module: buildModule sorts by
    // type and key.
    set.add(RT_GROUP_ICON, key, std::move(group), place);
}

void addCursorFile(ResourceSet& set, const ResourceKey& key, const std::vector<uint8_t>& file,
                   const SourcePlace& place) {
    std::vector<ImageEntry> images = readImageDirectory(file, 2, place);
    std::vector<uint8_t> group = groupHead(2, images.size());
    for (ImageEntry& e : images) {
        uint32_t id = takeImageId(set.nextCursorImageId, place);
        uint16_t planes, bits;
        imageFormat(e, false, planes, bits);
        std::vector<uint8_t> data;
        put16(data, e.planesOrHotX);  // a cursor file keeps the hot spot where an icon keeps planes and depth
        put16(data, e.bitsOrHotY);
        data.insert(data.end(), e.image.begin(), e.image.end());
        // Cursor entries have 16-bit sizes, so the 0 of the file is written out as 256.
        put16(group, e.width ? e.width : 256);
        put16(group, e.height ? e.height : 256);
        put16(group, planes);
        put16(group, bits);
        // Counts the hot spot too: a 300-byte image is listed as 304.
        put32(group, static_cast<uint32_t>(data.size()));
        put16(group, id);
        set.add(RT_CURSOR, ResourceKey{false, id, {}}, std::move(data), place);
    }
    set.add(RT_GROUP_CURSOR, key, std::move(group), place);
}

}  // namespace vkrc
