// Icon pictures: the records of an icon with its label in their fixed order, the label's lines,
// and the icons of classes and files.
#include <string>
#include <vector>
#include "leak_check.h"
#include "ole_test_server.h"
#include "platform/global_memory.h"
#include "platform/icon_pictures.h"
#include "platform/metafile.h"
#include "platform/registry.h"
#include "platform/windows.h"

namespace {

// Icon pictures are metafiles, and these tests check them by enumerating their records into a flat
// list and asserting on positions in it. The expected order is two bitmaps, a marker comment, the
// lines of the label, then the icon's source and its index. A label may take one line or two, so
// tests that cannot rely on its length count the source and index from the end. Pictures are
// released by hand, metafile first, under a fixture that checks for leaks.
struct Record {
    WORD function;
    std::string text;  // a comment's text, or the string of a text record
};

// Called by EnumMetaFile once per record, with the vector passed through param. Returning 1 keeps
// the enumeration going; 0 would stop it early.
int collect(HDC, HANDLETABLE*, METARECORD* record, int, LPARAM param) {
    auto* out = reinterpret_cast<std::vector<Record>*>(param);
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    Record r{record->rdFunction, {}};
    // The parameters start 6 bytes into a record, after its size and function; the escape number
    // and byte count take 4 more, so the text begins at byte 10. The count includes a final zero:
    // "3" is stored with a count of 2 and read as one character. The max keeps a count of 0 from
    // becoming a length of -1.
    if (r.function == META_ESCAPE && record->rdParm[0] == MFCOMMENT)
        r.text.assign(reinterpret_cast<const char*>(bytes + 10), std::max(0, int(record->rdParm[1]) - 1));
    // Four words (y, x, length, options) and a rectangle of four more follow the 6-byte header: 6
    // + 8 + 8 = 22. The offset holds only for text records that carry a rectangle.
    if (r.function == META_EXTTEXTOUT) r.text.assign(reinterpret_cast<const char*>(bytes + 22), record->rdParm[2]);
    out->push_back(r);
    return 1;
}

// The records that carry the picture (window set-up left out).
std::vector<Record> recordsOf(HGLOBAL picture) {
    std::vector<Record> records;
    auto* p = static_cast<METAFILEPICT*>(GlobalLock(picture));
    // A picture that cannot be locked gives an empty list, which the callers' size checks then
    // report.
    if (!p) return records;
    HDC screen = GetDC(nullptr);
    // The screen device only satisfies the call; collect plays no record, so nothing is drawn.
    EnumMetaFile(screen, p->hMF, collect, reinterpret_cast<LPARAM>(&records));
    ReleaseDC(nullptr, screen);
    GlobalUnlock(picture);
    std::vector<Record> kept;
    for (const Record& r : records)
        if (r.function != META_SETWINDOWORG && r.function != META_SETWINDOWEXT) kept.push_back(r);
    return kept;
}

// The global block holds only a handle to the metafile, so the metafile must be deleted while the
// block can still be read. Freeing the block alone would leak it.
void releasePicture(HGLOBAL picture) {
    if (auto* p = static_cast<METAFILEPICT*>(GlobalLock(picture))) {
        DeleteMetaFile(p->hMF);
        GlobalUnlock(picture);
    }
    GlobalFree(picture);
}

// A one-bit icon of 32 by 32: each row takes 32 / 8 = 4 bytes, so each bitmap needs 32 * 4 bytes.
// The caller destroys it.
HICON testIcon() {
    std::vector<BYTE> mask(32 * 4, 0x00), colour(32 * 4, 0xF0);
    return CreateIcon(nullptr, 32, 32, 1, 1, mask.data(), colour.data());
}

class IconPictures : public LeakCheckTest {
protected:
    const char* registrySeed() const override { return testOleServerRegistry; }
};

TEST_F(IconPictures, RecordsComeInTheirFixedOrder) {
    HICON icon = testIcon();
    char16_t label[] = u"Chart";
    char16_t source[] = u"/apps/chart.exe";
    HGLOBAL picture = OleMetafilePictFromIconAndLabel(icon, label, source, 3);
    ASSERT_NE(picture, nullptr);
    std::vector<Record> records = recordsOf(picture);
    // Six for a one-line label: two bitmaps, the marker, "Chart", the path and the index.
    ASSERT_EQ(records.size(), 6u) << "the end record is not enumerated";
    EXPECT_EQ(records[0].function, META_DIBSTRETCHBLT);
    EXPECT_EQ(records[1].function, META_DIBSTRETCHBLT);
    EXPECT_EQ(records[2].function, META_ESCAPE);
    EXPECT_EQ(records[2].text, "IconOnly");
    EXPECT_EQ(records[3].function, META_EXTTEXTOUT);
    EXPECT_EQ(records[3].text, "Chart");
    EXPECT_EQ(records[4].text, "/apps/chart.exe");
    EXPECT_EQ(records[5].text, "3");
    auto* p = static_cast<METAFILEPICT*>(GlobalLock(picture));
    EXPECT_EQ(p->mm, MM_ANISOTROPIC);
    // Extents are in hundredths of a millimetre: 32 pixels at 96 per inch give 32 * 2540 / 96 =
    // 846.67, which MulDiv rounds to 847.
    EXPECT_EQ(p->xExt, MulDiv(32, 2540, 96)) << "the icon is wider than the short label";
    GlobalUnlock(picture);
    HGLOBAL again = OleMetafilePictFromIconAndLabel(icon, label, source, 3);
    auto* q = static_cast<METAFILEPICT*>(GlobalLock(again));
    p = static_cast<METAFILEPICT*>(GlobalLock(picture));
    // Each caller deletes the metafile it got, so a shared handle would be deleted twice by the
    // two releases below.
    EXPECT_NE(p->hMF, q->hMF) << "a fresh picture each call";
    GlobalUnlock(picture);
    GlobalUnlock(again);
    releasePicture(picture);
    releasePicture(again);
    DestroyIcon(icon);
}

TEST_F(IconPictures, LongLabelsBreakIntoTwoLinesAsTheLabelDrawerBreaksThem) {
    HICON icon = testIcon();
    struct Case {
        std::u16string label;
        std::vector<std::string> lines;
    };
    // An empty list beside a label that is not empty means that the break is to be asked of
    // iconLabelBreak. An empty label really expects no text records.
    for (const Case& c : {Case{u"Short", {"Short"}}, Case{u"Drawing Document Object", {"Drawing ", "Document Object"}},
                          Case{u"Verylongwordwithoutbreaks", {}}, Case{u"", {}}}) {
        // A copy, because the case is const and the call takes a pointer to writable text.
        std::u16string label = c.label;
        HGLOBAL picture = OleMetafilePictFromIconAndLabel(icon, label.data(), nullptr, 0);
        std::vector<std::string> lines;
        for (const Record& r : recordsOf(picture))
            if (r.function == META_EXTTEXTOUT) lines.push_back(r.text);
        std::string narrow(c.label.begin(), c.label.end());
        int split = iconLabelBreak(narrow.c_str(), ICON_LABEL_WIDTH);
        // The long word has no space to break at, so the expected split comes from the label
        // drawer's own function. Joining both lines must give back the whole label, with no
        // character lost at the break.
        if (c.lines.empty() && !narrow.empty()) {
            ASSERT_EQ(lines.size(), 2u) << narrow;
            EXPECT_EQ(lines[0], narrow.substr(0, size_t(split)));
            EXPECT_EQ(lines[0] + lines[1], narrow);
        } else {
            // The space stays at the end of the first line: "Drawing " and "Document Object".
            EXPECT_EQ(lines, c.lines) << narrow;
        }
        releasePicture(picture);
    }
    DestroyIcon(icon);
}

TEST_F(IconPictures, ClassIconsComeFromTheRegistryElseTheFallbackModule) {
    // With no label given, TRUE asks for one taken from the class's registered name.
    HGLOBAL picture = OleGetIconOfClass(CLSID_TestOleServer, nullptr, TRUE);
    ASSERT_NE(picture, nullptr);
    std::vector<Record> records = recordsOf(picture);
    ASSERT_GE(records.size(), 6u);
    EXPECT_EQ(records[3].text, "Drawing") << "the short user type is the label";
    EXPECT_EQ(records[records.size() - 2].text, "ole2.dll") << "no icon of its own: the fallback icon";
    releasePicture(picture);
    // Adds an icon entry for the same class halfway through the test, so the second call finds
    // what the first one lacked.
    ASSERT_TRUE(
        registryLoadText("vkregistry 1\n[HKEY_CLASSES_ROOT\\CLSID\\{6B0C7E10-2D4A-4F59-9C61-0A1B2C3D4E01}"
                         "\\DefaultIcon]\n@ = sz:\"ole2.dll,0\"\n"));
    char16_t label[] = u"Mine";
    picture = OleGetIconOfClass(CLSID_TestOleServer, label, FALSE);
    records = recordsOf(picture);
    ASSERT_GE(records.size(), 6u);
    EXPECT_EQ(records[3].text, "Mine");
    // The index after the comma in the registry value comes out as the last record.
    EXPECT_EQ(records[records.size() - 1].text, "0");
    releasePicture(picture);
}

TEST_F(IconPictures, FileIconsAreLabelledWithTheFileName) {
    char16_t path[] = u"/nowhere/notes.unknown";
    HGLOBAL picture = OleGetIconOfFile(path, TRUE);
    ASSERT_NE(picture, nullptr);
    std::vector<Record> records = recordsOf(picture);
    ASSERT_GE(records.size(), 6u);
    EXPECT_EQ(records[3].text, "notes.unknown");
    releasePicture(picture);
    // Without an icon there is no picture at all, even with a label and a source given.
    EXPECT_EQ(OleMetafilePictFromIconAndLabel(nullptr, path, path, 0), nullptr);
}

}  // namespace
