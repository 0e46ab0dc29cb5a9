// Metafiles: standard records from a metafile context, their bits out and back, enumeration and
// playing through the caller's mapping, and damaged bits refused.
#include <cstring>
#include <string>
#include <vector>
#include "platform/metafile.h"
#include "platform/result_codes.h"
#include "window_leak_check.h"

namespace {

// Records one fixed picture and checks it as bytes, as pixels after playback, and as bits that
// must be refused once altered. drawPicture draws into whatever context it is given, so
// recordPicture can capture it while a test draws it directly for comparison. bitsOf copies a
// metafile's bytes out, recordsOf cuts them into records by their own sizes, and find picks one by
// function. Canvas supplies the bitmaps that are compared pixel by pixel. Numbers are read low
// byte first, and offsets count bytes although the format gives sizes in 16-bit words.
uint16_t at16(const std::vector<uint8_t>& b, size_t i) { return uint16_t(b.at(i) | b.at(i + 1) << 8); }
// The high half is widened before the shift, so a set top bit cannot land in the sign of an int.
uint32_t at32(const std::vector<uint8_t>& b, size_t i) { return at16(b, i) | uint32_t(at16(b, i + 2)) << 16; }

// The bytes keep the 4-byte size and 2-byte function at the front, so a record's parameters start
// at offset 6.
struct Record {
    uint16_t function;
    std::vector<uint8_t> bytes;  // the whole record
};

// Needs well-formed bits: the walk advances by the size each record states, so that must not be
// zero or run past the end.
std::vector<Record> recordsOf(const std::vector<uint8_t>& bits) {
    std::vector<Record> out;
    // Six bytes is the smallest record, a size and a function with no parameters.
    for (size_t at = METAHEADER_BYTES; at + 6 <= bits.size();) {
        uint32_t words = at32(bits, at);
        out.push_back(Record{at16(bits, at + 4),
                             std::vector<uint8_t>(bits.begin() + long(at), bits.begin() + long(at + words * 2))});
        at += words * 2;
    }
    return out;
}

// Gives the first match or null. The pointer is into the caller's vector and lasts only as long as
// that is left unchanged.
const Record* find(const std::vector<Record>& records, uint16_t function) {
    for (const Record& r : records)
        if (r.function == function) return &r;
    return nullptr;
}

struct Canvas {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    Canvas(int w, int h) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateBitmap(w, h, 1, 32, nullptr);
        old = SelectObject(dc, bitmap);
        // CreateBitmap got no initial bits, so the white fill gives comparisons a known
        // background.
        PatBlt(dc, 0, 0, w, h, WHITENESS);
    }
    ~Canvas() {
        // The bitmap must be out of the context before it can be deleted.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // Pixels go row by row from the top, so canvases of one size can be compared as plain vectors.
    std::vector<LONG> all() const {
        std::vector<LONG> v;
        for (int y = 0; y < rasterHeight(dc); ++y)
            for (int x = 0; x < rasterWidth(dc); ++x) v.push_back(rasterPixel(dc, x, y));
        return v;
    }
};

// A 4 x 4 source with a different colour in each pixel.
struct Source : Canvas {
    // The base constructor has already made dc. Pixel (1, 1) becomes RGB(60, 60, 200), the colour
    // the playback tests look for.
    Source() : Canvas(4, 4) {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) SetPixel(dc, x, y, RGB(x * 60, y * 60, 200));
    }
};

// The picture, drawn in logical units of a 100 x 100 window: through a metafile or straight
// onto a context whose mapping is then the only difference.
void drawPicture(HDC dc, HDC source) {
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ old = SelectObject(dc, blue);
    Rectangle(dc, 10, 10, 40, 30);
    PatBlt(dc, 50, 10, 20, 10, PATCOPY);
    // Blue has to be deselected before it is deleted. In a metafile this also records the old
    // brush, hence the second create and select in the expected list.
    SelectObject(dc, old);
    DeleteObject(blue);
    BitBlt(dc, 60, 60, 4, 4, source, 0, 0, SRCCOPY);
    // The same 4 x 4 source doubled to 8 x 8, so scaling inside a record is covered as well as
    // scaling by the mapping.
    StretchBlt(dc, 70, 70, 8, 8, source, 0, 0, 4, 4, SRCCOPY);
    SetBkColor(dc, RGB(255, 255, 0));
    RECT box{10, 80, 40, 95};
    ExtTextOutA(dc, 12, 82, ETO_OPAQUE, &box, "Hi", 2, nullptr);
}

// The caller owns the returned metafile and must delete it.
HMETAFILE recordPicture(HDC source) {
    HDC meta = CreateMetaFileA(nullptr);
    EXPECT_EQ(GetDeviceCaps(meta, TECHNOLOGY), DT_METAFILE);
    // Origin and extent are recorded, but no viewport: whoever plays the picture chooses its size.
    SetWindowOrgEx(meta, 0, 0, nullptr);
    SetWindowExtEx(meta, 100, 100, nullptr);
    drawPicture(meta, source);
    const char comment[] = "a comment";
    // sizeof counts the terminator, which lets the record's data be read back as a C string.
    Escape(meta, MFCOMMENT, sizeof comment, comment, nullptr);
    // Closing uses up the context, so there is no DeleteDC.
    return CloseMetaFile(meta);
}

// The first call, without a buffer, only asks for the size. The metafile stays the caller's.
std::vector<uint8_t> bitsOf(HMETAFILE mf) {
    UINT n = GetMetaFileBitsEx(mf, 0, nullptr);
    std::vector<uint8_t> bits(n);
    EXPECT_EQ(GetMetaFileBitsEx(mf, n, bits.data()), n);
    return bits;
}

using Metafiles = WindowLeakCheck;

TEST_F(Metafiles, RecordsAreStandardMetafileRecords) {
    Source source;
    HMETAFILE mf = recordPicture(source.dc);
    ASSERT_NE(mf, nullptr);
    std::vector<uint8_t> bits = bitsOf(mf);
    EXPECT_EQ(at16(bits, 0), 1);  // in memory
    EXPECT_EQ(at16(bits, 2), 9);  // header words
    EXPECT_EQ(at16(bits, 4), 0x300);
    EXPECT_EQ(at32(bits, 6), bits.size() / 2);
    std::vector<Record> records = recordsOf(bits);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().function, META_EOF);
    EXPECT_EQ(records.back().bytes.size(), 6u);
    std::vector<uint16_t> functions;
    for (const Record& r : records) functions.push_back(r.function);
    EXPECT_EQ(functions,
              (std::vector<uint16_t>{META_SETWINDOWORG, META_SETWINDOWEXT, META_CREATEBRUSHINDIRECT, META_SELECTOBJECT,
                                     META_RECTANGLE, META_PATBLT, META_CREATEBRUSHINDIRECT, META_SELECTOBJECT,
                                     META_DELETEOBJECT, META_DIBBITBLT, META_DIBSTRETCHBLT, META_SETBKCOLOR,
                                     META_EXTTEXTOUT, META_ESCAPE, META_EOF}));
    // After the function come a 4-byte raster operation and six 16-bit values, ending in
    // destination y and x: 6 + 4 + 12 = 22, where the bitmap starts.
    const Record* blt = find(records, META_DIBBITBLT);
    EXPECT_EQ(at16(blt->bytes, 20), 60);   // destination x
    EXPECT_EQ(at16(blt->bytes, 18), 60);   // destination y
    EXPECT_EQ(at32(blt->bytes, 22), 40u);  // the bitmap's header follows
    // Source height and width are stored too, which moves the later fields 4 bytes on, so the
    // bitmap starts at 26.
    const Record* stretch = find(records, META_DIBSTRETCHBLT);
    EXPECT_EQ(at16(stretch->bytes, 24), 70);  // destination x
    EXPECT_EQ(at16(stretch->bytes, 20), 8);   // destination width
    EXPECT_EQ(at32(stretch->bytes, 26), 40u);
    // The string is at 22 because ETO_OPAQUE puts an 8-byte rectangle after the options at 12.
    const Record* text = find(records, META_EXTTEXTOUT);
    EXPECT_EQ(at16(text->bytes, 10), 2);   // count
    EXPECT_EQ(at16(text->bytes, 14), 10);  // the rectangle's left
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text->bytes.data() + 22), 2), "Hi");
    const Record* escape = find(records, META_ESCAPE);
    EXPECT_EQ(at16(escape->bytes, 6), MFCOMMENT);
    EXPECT_STREQ(reinterpret_cast<const char*>(escape->bytes.data() + 10), "a comment");
    EXPECT_TRUE(DeleteMetaFile(mf));
    EXPECT_FALSE(DeleteMetaFile(mf));
}

TEST_F(Metafiles, BitsBackAndForthEnumeratedAndPlayedScaledGiveTheDirectPixels) {
    Source source;
    HMETAFILE recorded = recordPicture(source.dc);
    std::vector<uint8_t> bits = bitsOf(recorded);
    // Deleted before the rebuild, so the second metafile has nothing but the bytes to go on.
    DeleteMetaFile(recorded);
    HMETAFILE mf = SetMetaFileBitsEx(UINT(bits.size()), bits.data());
    ASSERT_NE(mf, nullptr);
    EXPECT_EQ(bitsOf(mf), bits);

    Canvas played(200, 200);
    std::vector<uint16_t> seen;
    struct Walk {
        std::vector<uint16_t>* seen;
    } walk{&seen};
    SetMapMode(played.dc, MM_ANISOTROPIC);
    // Extents count only in a scalable mode, so the mode is set first. The picture's own window of
    // 100 against this viewport of 200 doubles it.
    SetViewportExtEx(played.dc, 200, 200, nullptr);
    EXPECT_TRUE(EnumMetaFile(
        played.dc, mf,
        [](HDC dc, HANDLETABLE* table, METARECORD* r, int objects, LPARAM p) {
            reinterpret_cast<Walk*>(static_cast<intptr_t>(p))->seen->push_back(r->rdFunction);
            // Enumeration draws nothing by itself. Records are played in order because later ones
            // select objects that earlier ones put in the table.
            PlayMetaFileRecord(dc, table, r, UINT(objects));
            return 1;
        },
        LPARAM(reinterpret_cast<intptr_t>(&walk))));
    std::vector<uint16_t> expected;
    for (const Record& r : recordsOf(bits))
        if (r.function != META_EOF) expected.push_back(r.function);
    EXPECT_EQ(seen, expected);

    Canvas again(200, 200);
    SetMapMode(again.dc, MM_ANISOTROPIC);
    SetViewportExtEx(again.dc, 200, 200, nullptr);
    EXPECT_TRUE(PlayMetaFile(again.dc, mf));
    EXPECT_EQ(GetMapMode(again.dc), MM_ANISOTROPIC);  // the player leaves the caller's state

    // The same picture drawn straight at twice the size.
    Canvas direct(200, 200);
    SetMapMode(direct.dc, MM_ANISOTROPIC);
    // No record sets the window here, so it is set by hand to match.
    SetWindowExtEx(direct.dc, 100, 100, nullptr);
    SetViewportExtEx(direct.dc, 200, 200, nullptr);
    drawPicture(direct.dc, source.dc);
    std::vector<LONG> want = direct.all();
    EXPECT_EQ(played.all(), want);
    EXPECT_EQ(again.all(), want);
    // The rectangle from (10, 10) to (40, 30) now covers 20 to 80 by 20 to 60, and the pattern
    // copy 100 to 140 by 20 to 40. (90, 50) is between them and stays white.
    EXPECT_EQ(rasterPixel(again.dc, 30, 30), LONG(RGB(0, 0, 255)));   // inside the doubled rectangle
    EXPECT_EQ(rasterPixel(again.dc, 110, 30), LONG(RGB(0, 0, 255)));  // the pattern copy, doubled
    EXPECT_EQ(rasterPixel(again.dc, 90, 50), LONG(RGB(255, 255, 255)));
    EXPECT_EQ(rasterPixel(again.dc, 122, 122), LONG(RGB(60, 60, 200)));  // pixel (1, 1) of the source, doubled
    DeleteMetaFile(mf);
}

TEST_F(Metafiles, EnumerationStopsWhenTheCallbackSaysSoAndRecordsCanBeChanged) {
    Source source;
    HMETAFILE mf = recordPicture(source.dc);
    Canvas c(100, 100);
    // Static because a lambda passed as a plain callback cannot capture.
    static int calls;
    calls = 0;
    EXPECT_FALSE(EnumMetaFile(
        c.dc, mf, [](HDC, HANDLETABLE*, METARECORD*, int, LPARAM) { return ++calls < 3 ? 1 : 0; }, 0));
    EXPECT_EQ(calls, 3);
    // Moving a bitmap record's destination x to 0, as icon-only painting does, moves its pixels.
    EnumMetaFile(
        c.dc, mf,
        [](HDC dc, HANDLETABLE* table, METARECORD* r, int objects, LPARAM) {
            // The window records are skipped as well, so units are pixels here and the rest of the
            // canvas stays white.
            if (r->rdFunction == META_DIBBITBLT) {
                std::memset(reinterpret_cast<uint8_t*>(r) + 20, 0, 2);
                PlayMetaFileRecord(dc, table, r, UINT(objects));
            }
            return 1;
        },
        0);
    // The bitmap now starts at (0, 60), which puts its pixel (1, 1) at (1, 61) and leaves (61, 61)
    // untouched.
    EXPECT_EQ(rasterPixel(c.dc, 1, 61), LONG(RGB(60, 60, 200)));
    EXPECT_EQ(rasterPixel(c.dc, 61, 61), LONG(RGB(255, 255, 255)));
    DeleteMetaFile(mf);
}

TEST_F(Metafiles, DamagedBitsAreRefused) {
    HDC meta = CreateMetaFileA(nullptr);
    Rectangle(meta, 0, 0, 5, 5);
    HMETAFILE mf = CloseMetaFile(meta);
    std::vector<uint8_t> good = bitsOf(mf);
    DeleteMetaFile(mf);
    const size_t first = METAHEADER_BYTES;
    // Each case starts from a fresh copy of the good bits, so one change cannot hide another.
    auto damaged = [&](auto change) {
        std::vector<uint8_t> b = good;
        change(b);
        return b;
    };
    std::vector<std::vector<uint8_t>> cases = {
        damaged([&](auto& b) { b[first] = 0, b[first + 1] = 0, b[first + 2] = 0, b[first + 3] = 0; }),  // size zero
        damaged([&](auto& b) { b[first] = 2; }),                                                        // under 3 words
        damaged([&](auto& b) { b[first] = 0xF0; }),                                                     // past the end
        damaged([&](auto& b) { b.resize(b.size() - 6); }),                                              // no end record
        damaged([&](auto& b) { b[2] = 8; }),                                                            // header size
        damaged([&](auto& b) { b.resize(10); }),
        {},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Cleared so that the previous case's error cannot pass for this one's.
        SetLastError(0);
        EXPECT_EQ(SetMetaFileBitsEx(UINT(cases[i].size()), cases[i].data()), nullptr) << i;
        EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT) << i;
    }
    // The unaltered bits still load, so the refusals above come from the changes.
    HMETAFILE ok = SetMetaFileBitsEx(UINT(good.size()), good.data());
    EXPECT_NE(ok, nullptr);
    DeleteMetaFile(ok);
}

TEST_F(Metafiles, DrawIconRecordsTheMaskAndTheColourImage) {
    BYTE mask[32 * 4], colour[32 * 4 * 32];
    std::memset(mask, 0, sizeof mask);
    std::memset(colour, 0x80, sizeof colour);
    HICON icon = CreateIcon(nullptr, 32, 4, 1, 32, mask, colour);
    ASSERT_NE(icon, nullptr);
    HDC meta = CreateMetaFileA(nullptr);
    DrawIcon(meta, 5, 0, icon);
    HMETAFILE mf = CloseMetaFile(meta);
    std::vector<Record> records = recordsOf(bitsOf(mf));
    // Two bitmap records and the end record. The mask must come first: SRCAND clears the icon's
    // shape, then SRCINVERT puts the colours into it.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].function, META_DIBBITBLT);
    EXPECT_EQ(at32(records[0].bytes, 6), SRCAND);
    EXPECT_EQ(at32(records[1].bytes, 6), SRCINVERT);
    EXPECT_EQ(at16(records[1].bytes, 20), 5);
    EXPECT_EQ(at32(records[1].bytes, 22 + 4), 32u);  // width from the bitmap header
    DeleteMetaFile(mf);
    DestroyIcon(icon);
}

}  // namespace
