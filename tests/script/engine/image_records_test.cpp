// The record table of module images, record by record: sizes read in either byte order, fields
// converted once and only inside their record, run-time links cleared, unknown kinds refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/image_records.h"
#include "module/module_records.h"

namespace vkscript::testing {
namespace {

// A record of `size` bytes written big-endian as the other byte order stores it, followed by
// sentinel bytes that no conversion may touch.
struct ForeignRecord {
    // The record comes first and starts as zeros; the eight sentinel bytes begin at index `size`.
    std::vector<uint8_t> bytes;
    explicit ForeignRecord(size_t size) : bytes(size + 8, 0) { std::memset(bytes.data() + size, 0xEE, 8); }
    // High byte first: 0x1234 is stored as 12 34.
    void word(size_t at, uint16_t v) {
        bytes[at] = uint8_t(v >> 8);
        bytes[at + 1] = uint8_t(v);
    }
    void dword(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (24 - 8 * i));
    }
    uint16_t native(size_t at) const { return readWord(bytes.data() + at); }
    uint32_t nativeDword(size_t at) const { return readDword(bytes.data() + at); }
    bool sentinelKept(size_t size) const {
        for (size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != 0xEE) return false;
        return true;
    }
};

TEST(ImageRecords, AnAliasVariableOfArrayTypeConvertsSixteenBytesOnly) {
    for (uint16_t kind : {RecordAliasVariable, RecordLoopState}) {
        ForeignRecord r(16);
        r.word(0, kind);
        // The array bit must not make the pass look for further fields behind these 16 bytes; the
        // sentinel shows it if it does.
        r.word(HeadType, DeclaredArray | 2);
        r.word(12, 0x1234);
        // The size is asked for with the flag for the other byte order, and before the pass, since
        // afterwards the kind word is already converted.
        ASSERT_EQ(imageRecordSize(r.bytes.data(), 16, true), 16);
        ASSERT_TRUE(passImageRecord(r.bytes.data(), 16, RecordPass::convertOrder));
        EXPECT_EQ(r.native(0), kind);
        EXPECT_EQ(r.native(12), 0x1234);
        EXPECT_TRUE(r.sentinelKept(16)) << kind;
    }
}

TEST(ImageRecords, AHostVariableIsReversedOnceWhateverItsType) {
    ForeignRecord r(24);
    r.word(0, RecordHostVariable);
    r.word(HeadType, DeclaredArray | 3);
    // A second reversal would bring the foreign order back, and on a little-endian machine these
    // fields would read 0x44332211 and 0x6655.
    r.dword(16, 0x11223344);
    r.word(20, 0x5566);
    ASSERT_EQ(imageRecordSize(r.bytes.data(), 24, true), 24);
    ASSERT_TRUE(passImageRecord(r.bytes.data(), 24, RecordPass::convertOrder));
    EXPECT_EQ(r.nativeDword(16), 0x11223344u);
    EXPECT_EQ(r.native(20), 0x5566);
}

TEST(ImageRecords, StoredValuesConvertByTheirTypeAndUnknownTypesAreRefused) {
    struct Case {
        uint16_t type;
        bool accepted;
    };
    for (Case c : {Case{2, true}, Case{3, true}, Case{5, true}, Case{6, true}, Case{10, true}, Case{11, true},
                   Case{8, false}, Case{9, false}, Case{13, false}}) {
        ForeignRecord r(24);
        r.word(0, RecordConstantValue);
        // The type word stands eight bytes into the stored value and decides how many bytes of it
        // are reversed.
        r.word(ConstantValueAt + 8, c.type);
        r.dword(ConstantValueAt, 0x01020304);
        EXPECT_EQ(passImageRecord(r.bytes.data(), 24, RecordPass::convertOrder), c.accepted) << c.type;
        if (!c.accepted) continue;
        EXPECT_EQ(r.native(ConstantValueAt + 8), c.type);
        // Types 2 and 11 use two bytes, so of 01 02 03 04 only the first word counts and reads
        // 0x0102. Types 3, 6 and 10 are read as one four-byte number; for type 5 only the type
        // word is checked.
        if (c.type == 2 || c.type == 11)
            EXPECT_EQ(r.native(ConstantValueAt), 0x0102) << c.type;
        else if (c.type != 5)
            EXPECT_EQ(r.nativeDword(ConstantValueAt), 0x01020304u) << c.type;
    }
}

TEST(ImageRecords, SizesComeFromCountsReadInTheImagesOrderAndMustFit) {
    // With two dimensions the shape takes exactly 24 bytes, so a limit of 23 is already too small.
    // A size of 0 is the refusal, and no dimensions at all are refused just as too many are.
    ForeignRecord shape(24);
    shape.word(0, RecordArrayShape);
    shape.word(ShapeDimensions, 2);
    EXPECT_EQ(imageRecordSize(shape.bytes.data(), 24, true), 24);
    EXPECT_EQ(imageRecordSize(shape.bytes.data(), 23, true), 0);  // runs past the used size
    shape.word(ShapeDimensions, 0x7FFF);
    EXPECT_EQ(imageRecordSize(shape.bytes.data(), 24, true), 0);
    shape.word(ShapeDimensions, 0);
    EXPECT_EQ(imageRecordSize(shape.bytes.data(), 24, true), 0);

    ForeignRecord declared(48);
    declared.word(0, RecordHostProcedure);
    declared.word(HostProcedureTypeCount, 3);
    EXPECT_EQ(imageRecordSize(declared.bytes.data(), 48, true), 44);  // 38 + 2n rounded up to 4
    // A count whose size passes 16 bits does not wrap to a small one.
    declared.word(HostProcedureTypeCount, 0xFFFF);
    EXPECT_EQ(imageRecordSize(declared.bytes.data(), 48, true), 0);
    declared.word(0, 34);  // an import of a declared procedure: its copy's count counts
    // The copy starts 8 bytes into the import. 8 + 38 + 2 * 65520, rounded up to 4, is 131088,
    // which would wrap to 16.
    declared.word(8 + HostProcedureTypeCount, 0xFFF0);
    EXPECT_EQ(imageRecordSize(declared.bytes.data(), 48, true), 0);
    for (uint16_t kind : {12, 23, 31, 40, 43, 0}) {
        ForeignRecord r(16);
        r.word(0, kind);
        EXPECT_EQ(imageRecordSize(r.bytes.data(), 16, true), 0) << kind;
    }
}

TEST(ImageRecords, RunTimeLinksAreClearedInEitherOrder) {
    struct Case {
        uint16_t kind;
        uint16_t size;
        uint16_t link;
    };
    for (Case c : {Case{RecordLibrary, 12, LibraryLoadedHandle}, Case{RecordUseEntry, 20, UseEntryModule},
                   Case{RecordUseEntry, 20, 12}, Case{RecordHostClass, 144, 112}}) {
        // These records are written in the machine's own order, so their size is asked for with
        // false.
        std::vector<uint8_t> r(c.size, 0);
        writeWord(r.data(), c.kind);
        // The link starts out nonzero, so the pass has to write the zeros itself; the kind word
        // must survive it.
        writeDword(r.data() + c.link, 0xDEADBEEF);
        ASSERT_EQ(imageRecordSize(r.data(), c.size, false), c.size) << c.kind;
        ASSERT_TRUE(passImageRecord(r.data(), c.size, RecordPass::clearLinks));
        EXPECT_EQ(readDword(r.data() + c.link), 0u) << c.kind << " at " << c.link;
        EXPECT_EQ(readWord(r.data()), c.kind);
    }
}

}  // namespace
}  // namespace vkscript::testing
