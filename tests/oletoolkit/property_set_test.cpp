// Property sets: the exact bytes written, values and names kept, reading back what was written,
// refused types, and damaged streams that must fail without reading past their data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "oletoolkit/property_set.h"
#include "oletoolkit/stream_wrapper.h"
#include "platform/automation.h"
#include "platform/compound_file.h"
#include "stream_bytes.h"
#include "leak_check.h"

namespace {

// Tests COmxPropertySet in memory: the exact layout of a written stream, values and names by id,
// and the refusal of bad types and damaged data. The fixture keeps one set and one stream; a test
// fills the set, takes the stream's bytes with written(), and often reads them into a second set
// called `back`. Damage tests change a copy of good bytes, put it into the stream with load() and
// expect Read to fail with no section kept. Offsets are worked out by hand: a 28-byte header, then
// 20 bytes per section for its format id and offset, then the sections.
constexpr DWORD F1 = 0x11111111, F2 = 0x22222222, F3 = 0x33333333, F4 = 0x44444444;
// A second format id, for tests that need two sections or one that does not exist.
constexpr DWORD G1 = 0xAAAAAAAA, G2 = 0xBBBBBBBB, G3 = 0xCCCCCCCC, G4 = 0xDDDDDDDD;

// Overwrites four bytes in place, low byte first, so 0x01020304 is stored as 04 03 02 01. The
// buffer is not grown; `at + 3` must lie inside it.
void putWord(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

class PropertySets : public LeakCheckTest {
protected:
    void SetUp() override {
        LeakCheckTest::SetUp();
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
        // These four words are the class id, which the header holds at offsets 8 to 23.
        ASSERT_EQ(set.Setup(1, 2, 3, 4), OMX_S_OK);
    }
    void TearDown() override {
        // The set is a member and would be destroyed only after TearDown. It is shut down and the
        // stream released first, so that neither is still held when the base class finishes.
        set.Shutdown(TRUE);
        stream->Release();
        LeakCheckTest::TearDown();
    }
    // Writes the set and returns the whole stream. It may be called again on the same stream,
    // since a later write replaces the earlier one and does not append to it.
    Bytes written() {
        EXPECT_TRUE(set.Write(stream));
        return contents(stream);
    }
    static Bytes contents(IStream* s) { return streamBytes(s); }
    // Makes the bytes the stream's whole content. SetSize does not move the position, so without
    // the Seek a shorter content would be written behind the old position and leave a gap in
    // front.
    void load(const Bytes& b) {
        ULARGE_INTEGER zero{};
        stream->SetSize(zero);
        LARGE_INTEGER start{};
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        ULONG done = 0;
        stream->Write(b.data(), ULONG(b.size()), &done);
    }
    // Where the value of property `id` of the first section starts (its type word).
    static size_t valueAt(const Bytes& b, uint32_t id) {
        // The word at 44 is the first section's offset, after the 28-byte header and the 16-byte
        // format id. In the section, the size and the property count come first, then pairs of id
        // and offset from 8 on. Offsets count from the section's start: with the section at 48 and
        // an offset of 36, the value is at 84.
        size_t section = word(b, 44);
        for (uint32_t i = 0; i < word(b, section + 4); ++i)
            if (word(b, section + 8 + 8 * i) == id) return section + word(b, section + 12 + 8 * i);
        ADD_FAILURE() << "no property " << id;
        return 0;
    }
    COmxControl control;
    // Declared after the control it points to, so it is destroyed before it.
    COmxPropertySet set{&control};
    IStream* stream = nullptr;
};

// With no section the stream ends after the section count at offset 24. A second Setup on the same
// set is refused with a code of its own.
TEST_F(PropertySets, EmptySetWritesOnlyTheHeader) {
    Bytes b = written();
    ASSERT_EQ(b.size(), 28u);
    // The low half is the byte order mark 0xFFFE, the high half the format version 0.
    EXPECT_EQ(word(b, 0), 0x0000FFFEu);
    EXPECT_EQ(word(b, 4), 0x00020004u);  // NT 4.0 with the 32-bit high word
    EXPECT_EQ(word(b, 8), 1u);
    EXPECT_EQ(word(b, 20), 4u);
    EXPECT_EQ(word(b, 24), 0u);
    EXPECT_EQ(set.Setup(1, 2, 3, 4), OMXRESULT(0x80290003));
}

// Fixes each word of the smallest useful stream: 28 bytes of header, 20 for the section's entry
// and 44 for the section make 92.
TEST_F(PropertySets, OneIntegerSectionIsExactlyLaidOut) {
    int32_t value = 0x01020304;
    ASSERT_TRUE(set.Set(F1, F2, F3, F4, 2, &value, VT_I4, 0));
    Bytes b = written();
    ASSERT_EQ(b.size(), 92u);
    EXPECT_EQ(word(b, 24), 1u);
    EXPECT_EQ(word(b, 28), F1);
    EXPECT_EQ(word(b, 40), F4);
    EXPECT_EQ(word(b, 44), 48u);
    // In order: section size 44, two properties, id 0 at offset 24, id 2 at offset 36. At 24 is
    // the dictionary with one entry, id 0 with a name of length 0, which stands for the section's
    // own name. At 36 is the type word 3 for VT_I4, and the value.
    const uint32_t section[] = {44, 2, 0, 24, 2, 36, 1, 0, 0, 3, 0x01020304};
    for (size_t i = 0; i < std::size(section); ++i) EXPECT_EQ(word(b, 48 + 4 * i), section[i]) << i;
}

// A value is filled up to a multiple of four with 0xFF, and the stored length does not count the
// filling. Type, count and "hello" take 13 bytes, so three are added; the vector takes 4 + 10 and
// gets two.
TEST_F(PropertySets, ValuesArePaddedWithFF) {
    ASSERT_TRUE(set.Set(F1, F2, F3, F4, 2, "hello", VT_LPSTR, 5));
    // The first word is the element count of 3; the elements 1, 2 and 3 follow as 16-bit values.
    const uint8_t vector[] = {3, 0, 0, 0, 1, 0, 2, 0, 3, 0};
    ASSERT_TRUE(set.Set(F1, F2, F3, F4, 3, vector, VT_VECTOR | VT_I2, 0));
    Bytes b = written();
    size_t s = valueAt(b, 2);
    EXPECT_EQ(word(b, s), uint32_t(VT_LPSTR));
    EXPECT_EQ(word(b, s + 4), 5u);
    EXPECT_EQ(std::string(b.begin() + s + 8, b.begin() + s + 13), "hello");
    EXPECT_EQ(Bytes(b.begin() + s + 13, b.begin() + s + 16), Bytes(3, 0xFF));
    size_t v = valueAt(b, 3);
    EXPECT_EQ(word(b, v), uint32_t(VT_VECTOR | VT_I2));
    EXPECT_EQ(Bytes(b.begin() + v + 4, b.begin() + v + 14), Bytes(vector, vector + 10));
    EXPECT_EQ(Bytes(b.begin() + v + 14, b.begin() + v + 16), Bytes(2, 0xFF));
    // The newest property is written first, right after the dictionary.
    EXPECT_LT(v, s);
}

// A name given with 300 bytes is stored with 256. The 'x' at index 255 marks the last byte that
// must survive.
TEST_F(PropertySets, LongNamesAreCutTo256Bytes) {
    std::string name(300, 'n');
    name[255] = 'x';
    int32_t value = 1;
    ASSERT_TRUE(set.Set(F1, F2, F3, F4, 7, &value, VT_I4, 0));
    ASSERT_TRUE(set.SetPropertyName(F1, F2, F3, F4, 7, name.data(), 300));
    Bytes b = written();
    // Here d is the dictionary, which is property 0. Its count is 2: the unnamed section entry
    // takes 8 bytes after the count, so the named entry starts at d + 12 and its text at d + 20.
    size_t d = valueAt(b, 0);
    EXPECT_EQ(word(b, d), 2u);
    EXPECT_EQ(word(b, d + 4 + 8 + 0), 7u);
    EXPECT_EQ(word(b, d + 4 + 8 + 4), 256u);
    EXPECT_EQ(b[d + 4 + 16 + 255], 'x');
    EXPECT_EQ(word(b, d + 4 + 16 + 256), uint32_t(VT_I4));  // the value follows, unpadded

    COmxPropertySet back(&control);
    ASSERT_TRUE(back.Read(stream));
    DWORD id = 0;
    // The stored name is the cut one, so the lookup gives 256 as the length and not 300.
    EXPECT_TRUE(back.GetPropertyId(F1, F2, F3, F4, &id, name.data(), 256));
    EXPECT_EQ(id, 7u);
}

// The writer cuts names itself, so a longer one has to be built by hand. The reader must keep 256
// bytes of it and still find the value that lies after all 300.
TEST_F(PropertySets, ReaderKeeps256BytesOfALongerNameAndSkipsTheRest) {
    int32_t value = 9;
    ASSERT_TRUE(set.Set(F1, F2, F3, F4, 2, &value, VT_I4, 0));
    ASSERT_TRUE(set.SetSectionName(F1, F2, F3, F4, "ab", 2));
    Bytes b = written();
    // Give the section name 300 bytes by hand, moving the value behind it.
    size_t d = valueAt(b, 0);
    size_t section = word(b, 44);
    // Keeps everything up to the name's text: count, id and length take 12 bytes from d. The two
    // bytes "ab" are replaced by 300, and copying goes on at d + 14.
    Bytes longer(b.begin(), b.begin() + d + 12);
    putWord(longer, d + 8, 300);
    longer.insert(longer.end(), 300, 'q');
    longer.insert(longer.end(), b.begin() + d + 14, b.end());
    // The section grows by 300 - 2 = 298 bytes. Its size and the offset of property 2 must both
    // follow, or the value would be looked for inside the name.
    putWord(longer, section, word(b, section) + 298);
    for (uint32_t i = 0; i < 2; ++i)
        if (word(longer, section + 8 + 8 * i) == 2)
            putWord(longer, section + 12 + 8 * i, word(longer, section + 12 + 8 * i) + 298);
    load(longer);
    COmxPropertySet back(&control);
    ASSERT_TRUE(back.Read(stream));
    char name[300];
    DWORD size = 0;
    EXPECT_TRUE(back.GetSectionName(F1, F2, F3, F4, name, sizeof name, &size));
    EXPECT_EQ(size, 256u);
    int32_t got = 0;
    EXPECT_EQ(back.Get(F1, F2, F3, F4, 2, &got, nullptr, 4, &size), OMX_S_OK);
    EXPECT_EQ(got, 9);
}

// The writer puts the newest section and property first, while the reader adds them in stream
// order. What was first is then the oldest, so reading and writing again turns both orders round
// without changing the size.
TEST_F(PropertySets, TwoSectionsRoundTripAndRewritingReversesOrders) {
    int32_t a = 1, b2 = 2, c = 3;
    ASSERT_TRUE(set.Set(F1, F2, F3, F4, 2, &a, VT_I4, 0));
    ASSERT_TRUE(set.Set(F1, F2, F3, F4, 3, &b2, VT_I4, 0));
    ASSERT_TRUE(set.Set(G1, G2, G3, G4, 5, "text", VT_LPSTR, 4));
    ASSERT_TRUE(set.Set(G1, G2, G3, G4, 6, &c, VT_I4, 0));
    ASSERT_TRUE(set.SetSectionName(G1, G2, G3, G4, "second", 6));
    Bytes first = written();
    ASSERT_EQ(word(first, 24), 2u);
    EXPECT_EQ(word(first, 28), G1);  // the newest section first
    // The second section's entry starts 20 bytes after the first one, at 48, with its offset at
    // 64.
    EXPECT_EQ(word(first, 48), F1);
    EXPECT_EQ(word(first, 64),
              word(first, 44) + word(first, word(first, 44)));  // the second starts where the first ends

    COmxPropertySet back(&control);
    ASSERT_TRUE(back.Read(stream));
    EXPECT_EQ(back.SectionCount(), 2);
    int32_t got = 0;
    DWORD size = 0, type = 0;
    EXPECT_EQ(back.Get(F1, F2, F3, F4, 3, &got, &type, 4, &size), OMX_S_OK);
    EXPECT_EQ(got, 2);
    char text[8] = {};
    EXPECT_EQ(back.Get(G1, G2, G3, G4, 5, text, &type, 8, &size), OMX_S_OK);
    EXPECT_EQ(std::string(text, size), "text");
    char name[6];
    EXPECT_TRUE(back.GetSectionName(G1, G2, G3, G4, name, 6, &size));
    EXPECT_EQ(std::string(name, 6), "second");

    IStream* again = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &again), S_OK);
    ASSERT_TRUE(back.Write(again));
    Bytes second = contents(again);
    again->Release();
    EXPECT_EQ(second.size(), first.size());
    EXPECT_EQ(word(second, 28), F1);
    EXPECT_EQ(word(second, 48), G1);
    // The pair at s + 8 is the dictionary, so the two properties have their ids at s + 16 and s +
    // 24.
    size_t s = word(second, 44);
    EXPECT_EQ(word(second, s + 16), 2u);  // property order reversed as well: 2 before 3
    EXPECT_EQ(word(second, s + 24), 3u);
}

// Covers the three answers of Get: copied, buffer too small and not found, the last one for a
// missing property as well as a missing section.
TEST_F(PropertySets, GetCopiesValuesAndAnswersCodes) {
    int32_t value = 42;
    ASSERT_TRUE(set.Set(F1, F2, F3, F4, 2, &value, VT_I4, 0));
    int32_t got = 0;
    DWORD type = 0, size = 0;
    EXPECT_EQ(set.Get(F1, F2, F3, F4, 2, &got, &type, 4, &size), OMX_S_OK);
    EXPECT_EQ(got, 42);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(type, DWORD(VT_I4));
    int16_t small = 0;
    // A buffer that is too small receives nothing, not even a part, but the size says how many
    // bytes are needed.
    EXPECT_EQ(set.Get(F1, F2, F3, F4, 2, &small, &type, 2, &size), OMXRESULT(0x80290012));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(small, 0);
    EXPECT_EQ(set.Get(F1, F2, F3, F4, 9, &got, &type, 4, &size), OMXRESULT(0x80290011));
    EXPECT_EQ(set.Get(G1, G2, G3, G4, 2, &got, &type, 4, &size), OMXRESULT(0x80290011));

    value = 43;
    ASSERT_TRUE(set.Set(F1, F2, F3, F4, 2, &value, VT_I4, 0));
    // Setting an id again replaces its value; it does not add a second property.
    EXPECT_EQ(set.Sections().First()->propertyCount, 1);
    EXPECT_EQ(set.Get(F1, F2, F3, F4, 2, &got, &type, 4, &size), OMX_S_OK);
    EXPECT_EQ(got, 43);

    const char16_t wide[] = u"abc";
    // The length goes in as 3 characters and comes back as 6 bytes. No terminator is stored, so
    // the zeroed array supplies it for the comparison.
    ASSERT_TRUE(set.Set(F1, F2, F3, F4, 3, wide, VT_LPWSTR, 3));
    char16_t back[4] = {};
    EXPECT_EQ(set.Get(F1, F2, F3, F4, 3, back, &type, sizeof back, &size), OMX_S_OK);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::u16string(back), u"abc");

    // Strings and blobs give their data bytes, without the count.
    ASSERT_TRUE(set.Set(F1, F2, F3, F4, 4, "bs", VT_BSTR, 2));
    const uint8_t blob[] = {5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'};
    ASSERT_TRUE(set.Set(F1, F2, F3, F4, 5, blob, VT_BLOB, 0));
    char bytes[8] = {};
    EXPECT_EQ(set.Get(F1, F2, F3, F4, 4, bytes, &type, 8, &size), OMX_S_OK);
    EXPECT_EQ(std::string(bytes, size), "bs");
    EXPECT_EQ(set.Get(F1, F2, F3, F4, 5, bytes, &type, 8, &size), OMX_S_OK);
    EXPECT_EQ(std::string(bytes, size), "abcde");

    set.DeleteId(F1, F2, F3, F4, 5);
    EXPECT_EQ(set.Get(F1, F2, F3, F4, 5, bytes, &type, 8, &size), OMXRESULT(0x80290011));
}

// A name belongs to one id at a time within a section. Names are compared as exact bytes with
// their length, so another case or a shorter length does not match.
TEST_F(PropertySets, NamesMoveBetweenIdsAndSectionNamesAreExactBytes) {
    int32_t value = 1;
    ASSERT_TRUE(set.Set(F1, F2, F3, F4, 2, &value, VT_I4, 0));
    ASSERT_TRUE(set.SetPropertyName(F1, F2, F3, F4, 2, "Name", 4));
    // Moves the name from 2 to 3, although no property 3 has been set; the dictionary still has
    // one entry afterwards.
    ASSERT_TRUE(set.SetPropertyName(F1, F2, F3, F4, 3, "Name", 4));
    DWORD id = 0;
    EXPECT_TRUE(set.GetPropertyId(F1, F2, F3, F4, &id, "Name", 4));
    EXPECT_EQ(id, 3u);
    EXPECT_EQ(set.Sections().First()->dictionary.Count(), 1u);
    EXPECT_FALSE(set.GetPropertyId(F1, F2, F3, F4, &id, "name", 4));  // no case folding
    EXPECT_FALSE(set.GetPropertyId(F1, F2, F3, F4, &id, "Name", 3));
    set.DeletePropertyName(F1, F2, F3, F4, "Name", 4);
    EXPECT_FALSE(set.GetPropertyId(F1, F2, F3, F4, &id, "Name", 4));
    ASSERT_TRUE(set.SetPropertyName(F1, F2, F3, F4, 4, "Other", 5));
    set.DeleteNames(F1, F2, F3, F4);
    EXPECT_FALSE(set.GetPropertyId(F1, F2, F3, F4, &id, "Other", 5));
    // Naming a property does not create the section.
    EXPECT_FALSE(set.SetPropertyName(G1, G2, G3, G4, 2, "x", 1));

    ASSERT_TRUE(set.SetSectionName(F1, F2, F3, F4, "abc", 3));
    // The dashes show that exactly three bytes are written and no terminator after them.
    char buffer[4] = {'-', '-', '-', '-'};
    DWORD size = 99;
    EXPECT_TRUE(set.GetSectionName(F1, F2, F3, F4, buffer, 3, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::string(buffer, 4), "abc-");
    // When the buffer is too small the size still gives the length needed, while an unknown
    // section sets it to 0.
    EXPECT_FALSE(set.GetSectionName(F1, F2, F3, F4, buffer, 2, &size));
    EXPECT_EQ(size, 3u);
    EXPECT_FALSE(set.GetSectionName(G1, G2, G3, G4, buffer, 4, &size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(set.GetSectionName(F1, F2, F3, F4, nullptr, 4, &size));
}

// Each refused type is tried on an existing property and on a new section. The first must keep its
// old value, and the second must not leave an empty section behind; the stream is then byte for
// byte the same.
TEST_F(PropertySets, RefusedTypesLeaveTheSetAndItsStreamAlone) {
    int32_t value = 5;
    ASSERT_TRUE(set.Set(F1, F2, F3, F4, 2, &value, VT_I4, 0));
    Bytes before = written();
    // Well formed as one variant holding a 32-bit 1, so it is the type that gets refused and not
    // the data.
    const uint8_t vector[] = {1, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0};
    for (DWORD type :
         {DWORD(VT_UI4), DWORD(VT_VECTOR | VT_VARIANT), DWORD(VT_ERROR), DWORD(VT_UI1), DWORD(VT_ARRAY | VT_I4)}) {
        EXPECT_FALSE(set.Set(F1, F2, F3, F4, 2, vector, type, 4)) << type;
        EXPECT_FALSE(set.Set(G1, G2, G3, G4, 3, vector, type, 4)) << type;
    }
    EXPECT_EQ(set.SectionCount(), 1);
    EXPECT_EQ(written(), before);
}

// Sets one property per case, writes them all and compares what the reader stored. The size is
// passed as 0 because the length follows from the type, or from the counts inside the data.
TEST_F(PropertySets, EveryTypeRoundTripsAloneAndInVectors) {
    struct Case {
        DWORD type;
        Bytes data;
    };
    const Bytes fixed8 = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<Case> cases = {
        {VT_EMPTY, {}},
        {VT_I2, {1, 2}},
        {VT_BOOL, {0xFF, 0xFF}},
        {VT_I4, {1, 2, 3, 4}},
        {VT_R4, {0, 0, 0x80, 0x3F}},
        {VT_R8, fixed8},
        {VT_CY, fixed8},
        {VT_DATE, fixed8},
        {VT_I8, fixed8},
        {VT_FILETIME, fixed8},
        {VT_CLSID, Bytes(16, 7)},
        {VT_BLOB, {3, 0, 0, 0, 'a', 'b', 'c'}},
        {VT_BLOB_OBJECT, {1, 0, 0, 0, 'z'}},
        {VT_CF, {4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {VT_VECTOR | VT_I2, {2, 0, 0, 0, 1, 0, 2, 0}},
        {VT_VECTOR | VT_R8,
         [&] {
             Bytes b = {1, 0, 0, 0};
             b.insert(b.end(), fixed8.begin(), fixed8.end());
             return b;
         }()},
        {VT_VECTOR | VT_CLSID,
         [] {
             Bytes b = {1, 0, 0, 0};
             b.insert(b.end(), 16, 9);
             return b;
         }()},
        {VT_VECTOR | VT_LPSTR, {2, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 3, 0, 0, 0, 'b', 'c', 0}},
        {VT_VECTOR | VT_BSTR, {1, 0, 0, 0, 1, 0, 0, 0, 'q'}},
        {VT_VECTOR | VT_LPWSTR, {2, 0, 0, 0, 1, 0, 0, 0, 'x', 0, 2, 0, 0, 0, 'y', 0, 0, 0}},
        {VT_VECTOR | VT_BLOB, {1, 0, 0, 0, 2, 0, 0, 0, 9, 9}},
        {VT_VECTOR | VT_CF, {1, 0, 0, 0, 0, 0, 0, 0}},
        {VT_VECTOR | VT_FILETIME, {0, 0, 0, 0}},
    };
    DWORD id = 2;
    for (const Case& c : cases) ASSERT_TRUE(set.Set(F1, F2, F3, F4, id++, c.data.data(), c.type, 0)) << c.type;
    Bytes first = written();
    COmxPropertySet back(&control);
    ASSERT_TRUE(back.Read(stream));
    // The ids were given out in the order of the table, so counting from 2 again pairs each case
    // with its property.
    id = 2;
    for (const Case& c : cases) {
        COmxProperty* p = back.Sections().First()->Find(id++);
        ASSERT_NE(p, nullptr) << c.type;
        EXPECT_EQ(p->type, c.type);
        // This is the stored form, with the counts in front that Get leaves out, and without the
        // filling bytes of the stream.
        Bytes data(static_cast<uint8_t*>(p->data), static_cast<uint8_t*>(p->data) + p->dataSize);
        EXPECT_EQ(data, c.data) << c.type;
    }
}

// A null value is kept, but written as VT_EMPTY and not with the type that was asked for. The size
// adds up to 88: header, section entry, section size and count, two id and offset pairs, the
// dictionary, and a lone type word.
TEST_F(PropertySets, PropertyWithoutDataIsWrittenEmpty) {
    ASSERT_TRUE(set.Set(F1, F2, F3, F4, 2, nullptr, VT_VECTOR | VT_I4, 0));
    Bytes b = written();
    EXPECT_EQ(word(b, valueAt(b, 2)), uint32_t(VT_EMPTY));
    EXPECT_EQ(b.size(), 28u + 20 + 8 + 16 + 12 + 4);
}

// Read and Write also take the toolkit's stream wrapper. The casts on the null pointers pick the
// overload, and a null stream gives false instead of a crash.
TEST_F(PropertySets, WrapperStreamsAndNullStreams) {
    int32_t value = 5;
    ASSERT_TRUE(set.Set(F1, F2, F3, F4, 2, &value, VT_I4, 0));
    COmxStream wrapper(&control);
    ASSERT_EQ(wrapper.Setup(), OMX_S_OK);
    ASSERT_TRUE(wrapper.SetInterface(stream).succeeded());
    EXPECT_TRUE(set.Write(&wrapper));
    COmxPropertySet back(&control);
    EXPECT_TRUE(back.Read(&wrapper));
    EXPECT_EQ(back.SectionCount(), 1);
    EXPECT_FALSE(back.Read(static_cast<IStream*>(nullptr)));
    EXPECT_FALSE(back.Write(static_cast<COmxStream*>(nullptr)));
    // Shut down here, before the fixture releases the stream that the wrapper was given.
    wrapper.Shutdown(TRUE);
}

// A valid stream with strings, vectors and names, for damaging.
Bytes sampleStream(COmxPropertySet& set, IStream* stream) {
    int32_t value = 7;
    set.Set(F1, F2, F3, F4, 2, &value, VT_I4, 0);
    set.Set(F1, F2, F3, F4, 3, "some text", VT_LPSTR, 9);
    const uint8_t vector[] = {2, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 3, 0, 0, 0, 'b', 'c', 0};
    set.Set(G1, G2, G3, G4, 4, vector, VT_VECTOR | VT_LPSTR, 0);
    set.SetPropertyName(G1, G2, G3, G4, 4, "list", 4);
    set.SetSectionName(F1, F2, F3, F4, "main", 4);
    set.Write(stream);
    return streamBytes(stream);
}

// Cuts the stream at every length short of the full one. Wherever the data ends Read must fail,
// and sections completed before that point must be dropped as well. A new set per length keeps one
// result from touching the next.
TEST_F(PropertySets, EveryTruncationFailsAndKeepsNoSection) {
    Bytes whole = sampleStream(set, stream);
    for (size_t length = 0; length < whole.size(); ++length) {
        load(Bytes(whole.begin(), whole.begin() + length));
        ULARGE_INTEGER size;
        size.QuadPart = length;
        stream->SetSize(size);
        COmxPropertySet back(&control);
        EXPECT_FALSE(back.Read(stream)) << length;
        EXPECT_EQ(back.SectionCount(), 0) << length;
    }
}

// Puts one bad number at a time into a good stream. Each must be checked against the data that is
// really there before it is used as a length, a count or an offset.
TEST_F(PropertySets, HugeCountsAreRefused) {
    Bytes whole = sampleStream(set, stream);
    size_t section = word(whole, 44);  // the newest section, holding the vector
    struct Damage {
        const char* what;
        size_t at;
        uint32_t value;
    };
    size_t text = 0, vector = 0;
    {
        // Shows that the undamaged bytes can be read, so the failures below come from the damage
        // alone.
        load(whole);
        COmxPropertySet probe(&control);
        ASSERT_TRUE(probe.Read(stream));
    }
    // Finds the vector, property 4 of the first section, in the same way as valueAt. The older
    // section with the text has its offset at 64.
    for (uint32_t i = 0; i < word(whole, section + 4); ++i)
        if (word(whole, section + 8 + 8 * i) == 4) vector = section + word(whole, section + 12 + 8 * i);
    size_t other = word(whole, 64);
    for (uint32_t i = 0; i < word(whole, other + 4); ++i)
        if (word(whole, other + 8 + 8 * i) == 3) text = other + word(whole, other + 12 + 8 * i);
    ASSERT_NE(text, 0u);
    ASSERT_NE(vector, 0u);
    // Some values aim at 32-bit sums: an element length of 0xFFFFFFFD plus its 4-byte count wraps
    // to 1. In the last case the same bytes are read as wide strings: the first element takes 'a',
    // 0, 3, 0 as two characters, and the next count is then 0, 0, 'b', 'c', or 0x63620000.
    const Damage damages[] = {
        {"section count", 24, 0x10000000},
        {"section offset", 44, 0xFFFFFFF0},
        {"section size", section, 0xFFFFFFFF},
        {"property count", section + 4, 0x1FFFFFFF},
        {"property offset", section + 12, 0x7FFFFFFF},
        {"string count", text + 4, 0xFFFFFFFF},
        {"vector count", vector + 4, 0x20000000},
        {"element count", vector + 8, 0xFFFFFFFD},
        {"type", text, VT_VARIANT},
        {"vector of wide counts", vector, VT_VECTOR | VT_LPWSTR},
    };
    for (const Damage& d : damages) {
        // Starts from the good bytes each time, so the damages do not add up.
        Bytes b = whole;
        putWord(b, d.at, d.value);
        load(b);
        COmxPropertySet back(&control);
        EXPECT_FALSE(back.Read(stream)) << d.what;
        EXPECT_EQ(back.SectionCount(), 0) << d.what;
        EXPECT_EQ(back.GetOSVersion(), word(b, 4)) << d.what;  // the header stays as read
    }
}

// The size argument is 0, so the count is the only guide to the length. If the wrapped length of 4
// were accepted, the set would hold a count of 2^29 with no elements behind it.
TEST_F(PropertySets, FixedVectorWhoseLengthWrapsIn32BitsIsRefused) {
    const uint8_t wraps[] = {0, 0, 0, 0x20, 1, 2, 3, 4};  // 2^29 elements of 8 bytes: 4 + 8k wraps to 4
    EXPECT_FALSE(set.Set(F1, F2, F3, F4, 2, wraps, VT_VECTOR | VT_R8, 0));
    EXPECT_EQ(set.SectionCount(), 0);
}

}  // namespace
