// Round trips through the compiler and the reader for data, named, image and dialog resources.
#include <gtest/gtest.h>
#include "module_builder.h"

namespace {

// Small scripts are compiled in memory, opened with the module reader, and the stored bytes
// compared with values worked out by hand. Raw data and named resources need little more than a
// script, while the image tests first build tiny bitmap, icon and cursor files and pass them in a
// file table. The image checks follow the group's entries to the separately stored images by id.
// Expected bytes are written as plain integers, which this helper narrows to 8 bits each.
std::vector<uint8_t> bytesOf(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int b : list) out.push_back(static_cast<uint8_t>(b));
    return out;
}

TEST(RawData, ItemsAreStoredInOrderLittleEndian) {
    struct Case {
        const char* body;
        std::vector<uint8_t> bytes;
    };
    // Plain text is stored as UTF-8 and L text as UTF-16, neither with a closing zero: "ab" takes
    // 2 bytes and the two characters after L take 4. A terminator appears only where the script
    // writes \0. Negative bytes are stored in two's complement, so -128 becomes 0x80.
    const Case cases[] = {
        {"byte 1, 2, 0xFF", bytesOf({1, 2, 0xFF})},
        {"byte -1 -128", bytesOf({0xFF, 0x80})},
        {"word 0x1234 dword 0xA1B2C3D4", bytesOf({0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1})},
        {"\"ab\" L\"c\u00e9\"", bytesOf({'a', 'b', 'c', 0, 0xE9, 0})},
        {"\"\\u00e9\\0\"", bytesOf({0xC3, 0xA9, 0})},
        {"", {}},
    };
    for (const Case& c : cases) {
        ModulePtr m = compileAndOpen(std::string("RCDATA 5 { ") + c.body + " }");
        ASSERT_TRUE(m) << c.body;
        const uint8_t* data = nullptr;
        // The odd starting value lets the empty body prove something: the resource must be found
        // and its size set to 0. findBytes could not tell that from a missing resource.
        size_t size = 99;
        ASSERT_TRUE(resourceFind(m.get(), RT_RCDATA, 5, &data, &size)) << c.body;
        EXPECT_EQ(std::vector<uint8_t>(data, data + size), c.bytes) << c.body;
    }
}

TEST(RawData, FileContentsAndAnyTypeNumber) {
    // The zero inside the blob shows that the contents are copied by length and do not stop at a
    // zero byte.
    FileTable files{{"data/blob.bin", bytesOf({9, 8, 7, 0, 6})}};
    std::vector<uint8_t> bytes = compileScripts({{"data/a.rc",
                                                  "RCDATA 1 FILE \"blob.bin\"\nRESOURCE 300 2 { word 7 }\n"
                                                  "RESOURCE 301 Named FILE \"blob.bin\"\n"}},
                                                files);
    ModulePtr m = openBytes(bytes);
    ASSERT_TRUE(m);
    EXPECT_EQ(findBytes(m.get(), RT_RCDATA, 1), files["data/blob.bin"]);
    EXPECT_EQ(findBytes(m.get(), 300, 2), bytesOf({7, 0}));
    const uint8_t* data;
    size_t size;
    // The script spells it Named, while the lookup uses capitals.
    ASSERT_TRUE(resourceFindNamed(m.get(), 301, u"NAMED", &data, &size));
    EXPECT_EQ(size, 5u);
}

TEST(NamedResources, FoundByNameIgnoringCaseAndKeptApartFromIds) {
    ModulePtr m = compileAndOpen(
        "RCDATA VERIFICATION { word 0x4D4F }\n"
        "RCDATA \"two words\" { byte 2 }\n"
        "RCDATA 7 { byte 3 }\n"
        "RESOURCE 11 verification { byte 4 }\n");
    ASSERT_TRUE(m);
    const uint8_t* data = nullptr;
    size_t size = 0;
    // The script's capitals must match every spelling, so case is ignored on the lookup side as
    // well as for names written in lower case.
    for (std::u16string_view name : {u"VERIFICATION", u"verification", u"Verification"}) {
        ASSERT_TRUE(resourceFindNamed(m.get(), RT_RCDATA, name, &data, &size));
        EXPECT_EQ(size, 2u);
        EXPECT_EQ(data[0] | (data[1] << 8), 0x4D4F);
    }
    ASSERT_TRUE(resourceFindNamed(m.get(), RT_RCDATA, u"TWO WORDS", &data, &size));
    EXPECT_EQ(data[0], 2);
    // The same name under type 11 is a separate resource: it must give 4, not the word stored
    // under RT_RCDATA.
    ASSERT_TRUE(resourceFindNamed(m.get(), 11, u"VERIFICATION", &data, &size));
    EXPECT_EQ(data[0], 4);
    // One letter short, one letter too many and no letters at all: a lookup that compared only a
    // prefix would accept some of these. Null outputs ask just whether the resource exists.
    EXPECT_FALSE(resourceFindNamed(m.get(), RT_RCDATA, u"VERIFICATIO", nullptr, nullptr));
    EXPECT_FALSE(resourceFindNamed(m.get(), RT_RCDATA, u"VERIFICATIONS", nullptr, nullptr));
    EXPECT_FALSE(resourceFindNamed(m.get(), RT_RCDATA, u"", nullptr, nullptr));
    EXPECT_FALSE(resourceFindNamed(m.get(), RT_BITMAP, u"VERIFICATION", nullptr, nullptr));
    EXPECT_FALSE(resourceFind(m.get(), RT_RCDATA, 8, nullptr, nullptr));
    EXPECT_TRUE(resourceFind(m.get(), RT_RCDATA, 7, nullptr, nullptr));
    EXPECT_FALSE(resourceFind(m.get(), RT_DIALOG, 7, nullptr, nullptr));
}

TEST(NamedResources, EnumerationInDirectoryOrder) {
    ModulePtr m = compileAndOpen(
        "RCDATA zeta { byte 1 }\nRCDATA 9 { byte 2 }\nRCDATA Alpha { byte 3 }\n"
        "RCDATA 3 { byte 4 }\nSTRINGTABLE { 1 \"x\" }\n");
    ASSERT_TRUE(m);
    ASSERT_EQ(resourceCount(m.get()), 5u);
    ResourceEntry e;
    ASSERT_TRUE(resourceAt(m.get(), 0, &e));
    EXPECT_EQ(e.type, RT_STRING);
    // Types come in ascending order, which puts the string block first. Within a type, numbers
    // come before names and each group is sorted, whatever the script's order: zeta, 9, Alpha, 3
    // becomes 3, 9, Alpha, zeta. An empty name here marks a numbered entry, and the 0 beside a
    // name is not compared.
    const std::pair<uint32_t, std::u16string> order[] = {{3, u""}, {9, u""}, {0, u"Alpha"}, {0, u"zeta"}};
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(resourceAt(m.get(), i + 1, &e));
        EXPECT_EQ(e.type, RT_RCDATA);
        EXPECT_EQ(e.named, !order[i].second.empty());
        if (e.named)
            EXPECT_EQ(e.name, order[i].second);
        else
            EXPECT_EQ(e.id, order[i].first);
    }
    // The count itself is the first index out of range.
    EXPECT_FALSE(resourceAt(m.get(), 5, &e));
}

// A .bmp file: 14-byte file header, then a 40-byte information header and pixels.
std::vector<uint8_t> bitmapFile() {
    std::vector<uint8_t> f = bytesOf({'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0});
    // The length agrees with the 62 in the file header: 54 bytes of headers and 8 of pixels.
    f.resize(62, 0);
    f[22] = 1;     // height
    f[26] = 1;     // planes
    f[28] = 24;    // bits per pixel
    f[54] = 0xAB;  // first pixel byte
    return f;
}

TEST(Images, BitmapDropsTheFileHeader) {
    ModulePtr m = compileAndOpen("BITMAP 32325 \"strip.bmp\"", {{"strip.bmp", bitmapFile()}});
    ASSERT_TRUE(m);
    std::vector<uint8_t> dib = findBytes(m.get(), RT_BITMAP, 32325);
    // With 14 bytes gone from the front, the information header starts at 0 and the pixel byte
    // from offset 54 lands at 40.
    ASSERT_EQ(dib.size(), 62u - 14);
    EXPECT_EQ(read32(dib, 0), 40u);
    EXPECT_EQ(dib[40], 0xAB);
}

// An .ico or .cur file with images of the given sizes; each image starts with a 40-byte header.
std::vector<uint8_t> imageFile(uint16_t kind, std::vector<uint8_t> widths, uint16_t planesOrHotX, uint16_t bitsOrHotY) {
    std::vector<uint8_t> f = bytesOf({0, 0, kind, 0, static_cast<int>(widths.size()), 0});
    // Image data starts after the 6-byte header and one 16-byte entry per image, so at 38 for two
    // images.
    size_t offset = 6 + 16 * widths.size();
    std::vector<uint8_t> images;
    for (size_t i = 0; i < widths.size(); ++i) {
        // Sizes run 41, 42 and so on, and each image has its own fill byte, so images that are
        // swapped or cut wrongly show up in the checks.
        uint32_t size = 40 + static_cast<uint32_t>(i) + 1;
        f.insert(f.end(), {widths[i], widths[i], 0, 0, static_cast<uint8_t>(planesOrHotX), 0,
                           static_cast<uint8_t>(bitsOrHotY), 0});
        // The size and then the file offset, 4 little-endian bytes each. images holds just the
        // earlier images at this point, so the second of two gets 38 + 41 = 79. Appending this
        // image before the loop would shift every offset.
        for (uint32_t v : {size, static_cast<uint32_t>(offset + images.size())})
            for (int k = 0; k < 4; ++k) f.push_back(static_cast<uint8_t>(v >> (8 * k)));
        std::vector<uint8_t> image(size, static_cast<uint8_t>(0xC0 + i));
        image[0] = 40;
        // The fill must be cleared here, or the header length would not read as 40.
        image[1] = image[2] = image[3] = 0;
        image[12] = 1;
        image[13] = 0;
        image[14] = 32;
        image[15] = 0;  // planes 1, 32 bits
        images.insert(images.end(), image.begin(), image.end());
    }
    f.insert(f.end(), images.begin(), images.end());
    return f;
}

TEST(Images, IconFileBecomesImagesAndAGroup) {
    // app.ico leaves planes and bits at 0 in its directory, so they have to come from the image
    // headers, while doc.ico states 1 and 8 itself. The order of the two ICON statements matters:
    // app.ico takes image ids 1 and 2, which leaves 3 for doc.ico.
    FileTable files{{"app.ico", imageFile(1, {16, 32}, 0, 0)}, {"doc.ico", imageFile(1, {48}, 1, 8)}};
    ModulePtr m = compileAndOpen("ICON 1 \"app.ico\"\nICON Document \"doc.ico\"", files);
    ASSERT_TRUE(m);
    std::vector<uint8_t> group = findBytes(m.get(), RT_GROUP_ICON, 1);
    // A group entry has 14 bytes, not the 16 of the file: a 2-byte resource id replaces the 4-byte
    // file offset.
    ASSERT_EQ(group.size(), 6u + 2 * 14);
    EXPECT_EQ(read16(group, 2), 1u);
    EXPECT_EQ(read16(group, 4), 2u);
    for (size_t i = 0; i < 2; ++i) {
        size_t at = 6 + 14 * i;
        EXPECT_EQ(group[at], i == 0 ? 16 : 32);
        EXPECT_EQ(read16(group, at + 4), 1u);   // planes taken from the image header
        EXPECT_EQ(read16(group, at + 6), 32u);  // bits taken from the image header
        uint16_t id = read16(group, at + 12);
        std::vector<uint8_t> image = findBytes(m.get(), RT_ICON, id);
        EXPECT_EQ(image.size(), read32(group, at + 8));
        EXPECT_EQ(image.size(), 41u + i);
        EXPECT_EQ(image.back(), 0xC0 + i);
    }
    const uint8_t* data;
    size_t size;
    ASSERT_TRUE(resourceFindNamed(m.get(), RT_GROUP_ICON, u"DOCUMENT", &data, &size));
    std::vector<uint8_t> doc(data, data + size);
    EXPECT_EQ(read16(doc, 6 + 6), 8u);   // the directory's own depth wins
    EXPECT_EQ(read16(doc, 6 + 12), 3u);  // images are numbered on across the compile
}

TEST(Images, CursorKeepsItsHotSpot) {
    // In a cursor file the two directory words hold the hot spot, here 5 and 7, where an icon has
    // planes and bits.
    ModulePtr m = compileAndOpen("CURSOR 32330 \"move.cur\"", {{"move.cur", imageFile(2, {32}, 5, 7)}});
    ASSERT_TRUE(m);
    std::vector<uint8_t> group = findBytes(m.get(), RT_GROUP_CURSOR, 32330);
    ASSERT_EQ(group.size(), 6u + 14);
    EXPECT_EQ(read16(group, 2), 2u);
    // A cursor entry stores its width as a 16-bit word, unlike the single byte of an icon entry.
    // Planes and bits follow at 10 and 12, taken from the image header because the directory has
    // no room for them.
    EXPECT_EQ(read16(group, 6), 32u);
    EXPECT_EQ(read16(group, 10), 1u);
    EXPECT_EQ(read16(group, 12), 32u);
    std::vector<uint8_t> cursor = findBytes(m.get(), RT_CURSOR, read16(group, 18));
    // The hot spot is stored as two words before the image, and the size in the group must count
    // those 4 bytes too. That is why the image header is looked for at offset 4.
    ASSERT_EQ(cursor.size(), read32(group, 14));
    EXPECT_EQ(read16(cursor, 0), 5u);
    EXPECT_EQ(read16(cursor, 2), 7u);
    EXPECT_EQ(read32(cursor, 4), 40u);
}

}  // namespace
