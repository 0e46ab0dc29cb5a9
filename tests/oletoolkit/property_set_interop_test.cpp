// Property sets against an outside reader and writer: olefile reads the summary and a set the
// toolkit writes into a compound file, and the toolkit reads a set written by a small writer
// that follows the open format, and a summary that libgsf's metadata writer makes. Skipped when
// Debian's python3 with olefile (or with the GObject bindings of libgsf) is missing.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "leak_check.h"
#include "oletoolkit/property_set.h"
#include "oletoolkit/summary_info.h"
#include "outside_tools.h"
#include "platform/automation.h"
#include "platform/compound_file.h"
#include "platform/task_memory.h"
#include "platform/wide_text.h"
#include "scratch_folder.h"
#include "stream_bytes.h"
#include "test_bytes.h"

namespace {

// Checks property sets against programs outside the toolkit, in both directions. Two tests write a
// stream at the root of a compound file, close the file and have a python script print what
// olefile finds there as key=value lines. The other two let a script produce the data and read it
// back with COmxPropertySet. The fixtures hold the scratch folder, the python command and the
// control, and skip the test body when no suitable python is found. The storage is opened for
// exclusive use, so it is released before its path goes to another program.
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// A scratch folder and the python an outside tool runs in; the test is skipped without it.
class OutsideToolTest : public LeakCheckTest {
protected:
    // The base class is set up before anything can skip, because gtest runs TearDown even for a
    // skipped test. GTEST_SKIP only returns from this function, so a derived SetUp must not do
    // work after calling it that needs python.
    void SetUpWith(std::string found, const char* missing) {
        LeakCheckTest::SetUp();
        python = std::move(found);
        // The member is tested and not the parameter, which has been moved from by now.
        if (python.empty()) GTEST_SKIP() << missing;
        ASSERT_TRUE(dir.made());
    }
    ScratchFolder dir{"property-set-interop-"};
    // Goes unquoted at the front of each command line; empty means the tool is missing.
    std::string python;
    // Lives in the fixture so that it outlasts the property sets, which are locals of the test
    // bodies.
    COmxControl control;
};

class PropertySetInterop : public OutsideToolTest {
protected:
    void SetUp() override { SetUpWith(pythonWithOlefile(), "python3-olefile is not installed"); }
    // Runs `fill` on a new stream of that name at the root of a new compound file; its path.
    template <class Fill>
    std::string compoundFileWith(const char16_t* streamName, Fill fill) {
        std::string path = dir.path() + "/document.doc";
        // Widens byte by byte, which is enough for a path in plain ASCII only.
        std::u16string wide(path.begin(), path.end());
        IStorage* root = nullptr;
        EXPECT_EQ(StgCreateDocfile(wide.c_str(), kCreate, 0, &root), S_OK);
        IStream* stream = nullptr;
        EXPECT_EQ(root->CreateStream(streamName, kCreate, 0, 0, &stream), S_OK);
        fill(stream);
        // The stream is given up before its storage is committed, so nothing is left open inside
        // the root.
        stream->Release();
        EXPECT_EQ(root->Commit(0), S_OK);
        // Ends the exclusive use of the file; the caller may pass the path to olefile from here
        // on.
        root->Release();
        return path;
    }
    // Runs the olefile script on one stream, or on the summary when `what` is "--summary", and
    // turns its output into a map. A key the script did not print reads as an empty string through
    // operator[], so a missing property shows up as a failed comparison.
    std::map<std::string, std::string> olefileSays(const std::string& path, const std::string& what) {
        std::string out =
            runCommand(python + " '" OLETOOLKIT_TEST_TOOLS "/olefile_properties.py' '" + path + "' '" + what + "'");
        std::map<std::string, std::string> fields;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            // Only the first '=' splits the line, so a value may contain more of them. Lines
            // without one are dropped here, but appear in the failure message when no field was
            // found at all.
            size_t eq = line.find('=');
            if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
        }
        EXPECT_FALSE(fields.empty()) << out;
        return fields;
    }
};

// Fills a summary through the OleStd functions, writes it and compares what olefile reports. The
// numeric ids used here come back under olefile's names: 2 is title, 4 author, 6 comments, 18
// creating_application, 10 total_edit_time and 12 create_time.
TEST_F(PropertySetInterop, OlefileReadsTheSummaryAsSet) {
    OleStdSummary* summary = OleStdInitEmptySummary();
    ASSERT_NE(summary, nullptr);
    OleStdSetStringValue(summary, 2, u"The Title");
    OleStdSetStringValue(summary, 4, u"An Author");
    OleStdSetStringValue(summary, 6, u"Comments here");
    OleStdSetStringValue(summary, 18, u"Application");
    OleStdSetDocCounts(summary, 3, 400, 2500);
    OleStdSetSecurity(summary, 1);
    // With a zero year, month and day the value is a length of time and not a date: 2 hours and 30
    // minutes are the 9000 seconds expected below.
    OleStdSetDateTime(summary, 10, 0, 0, 0, 2, 30, 0);
    OleStdSetDateTime(summary, 12, 1999, 12, 31, 23, 59, 58);
    // The block is handed to the summary and not freed here, so it has to come from the task
    // allocator.
    void* data = CoTaskMemAlloc(6);
    std::memcpy(data, "\xA1\xA2\xA3\xA4\xA5\xA6", 6);
    ASSERT_TRUE(OleStdSetThumbnail(summary, -2, 0x50494354, nullptr, data, 6));
    std::string path =
        compoundFileWith(u"\005SummaryInformation", [&](IStream* s) { EXPECT_TRUE(OleStdWriteSummary(s, summary)); });
    OleStdFreeSummary(&summary);

    auto f = olefileSays(path, "--summary");
    // The script gives byte strings as hex digits, so 54 68 65 is "The" and no terminator follows
    // the last letter.
    EXPECT_EQ(f["title"], "546865205469746c65");  // "The Title"
    EXPECT_EQ(f["author"], "416e20417574686f72");
    EXPECT_EQ(f["comments"], "436f6d6d656e74732068657265");
    EXPECT_EQ(f["creating_application"], "4170706c69636174696f6e");
    // Never set above, so olefile must find no such property rather than an empty text.
    EXPECT_EQ(f["subject"], "None");
    EXPECT_EQ(f["num_pages"], "3");
    EXPECT_EQ(f["num_words"], "400");
    EXPECT_EQ(f["num_chars"], "2500");
    EXPECT_EQ(f["security"], "1");
    EXPECT_EQ(f["total_edit_time"], "9000");
    EXPECT_EQ(f["create_time"], "1999-12-31 23:59:58");
    // Traced: -2 is fe ff ff ff, 0x50494354 is 54 43 49 50 with the low byte first, and the six
    // data bytes follow unchanged.
    EXPECT_EQ(f["thumbnail"], "feffffff54434950a1a2a3a4a5a6");  // kind, value, data
}

// Writes one property of each of seven types under the summary's format id, plus a name for one of
// them, and lets olefile decode the stream by id.
TEST_F(PropertySetInterop, OlefileReadsASetWrittenByTheToolkit) {
    COmxPropertySet set(&control);
    ASSERT_EQ(set.Setup(0, 0, 0, 0), OMX_S_OK);
    const GUID& f = FMTID_SummaryInformation;
    // Set takes the 16-byte format id as four words, so the GUID is copied into them as it lies in
    // memory.
    DWORD w[4];
    std::memcpy(w, &f, 16);
    int32_t number = -12345;
    int16_t small = 321;
    uint8_t truth[2] = {0xFF, 0xFF};
    // The size of 5 counts the terminator, which olefile strips. For the wide string below the
    // size is in characters and leaves the terminator out.
    ASSERT_TRUE(set.Set(w[0], w[1], w[2], w[3], 2, "ansi\0", VT_LPSTR, 5));
    ASSERT_TRUE(set.Set(w[0], w[1], w[2], w[3], 3, u"wide", VT_LPWSTR, 4));
    ASSERT_TRUE(set.Set(w[0], w[1], w[2], w[3], 4, &number, VT_I4, 0));
    ASSERT_TRUE(set.Set(w[0], w[1], w[2], w[3], 5, &small, VT_I2, 0));
    ASSERT_TRUE(set.Set(w[0], w[1], w[2], w[3], 6, truth, VT_BOOL, 0));
    // A blob carries its own length in front, here 3, which is why the size argument can be 0.
    const uint8_t blob[] = {3, 0, 0, 0, 7, 8, 9};
    ASSERT_TRUE(set.Set(w[0], w[1], w[2], w[3], 7, blob, VT_BLOB, 0));
    // The bytes of 0x01BF53EB243C1300 with the lowest first, a count of 100-nanosecond steps since
    // 1601.
    const uint8_t time[] = {0x00, 0x13, 0x3C, 0x24, 0xEB, 0x53, 0xBF, 0x01};
    ASSERT_TRUE(set.Set(w[0], w[1], w[2], w[3], 8, time, VT_FILETIME, 0));
    // Puts a named entry into the dictionary, so olefile also has to get past a dictionary that is
    // not empty.
    ASSERT_TRUE(set.SetPropertyName(w[0], w[1], w[2], w[3], 4, "Number", 6));
    std::string path = compoundFileWith(u"Properties", [&](IStream* s) { EXPECT_TRUE(set.Write(s)); });

    auto p = olefileSays(path, "Properties");
    // Narrow text arrives as bytes and is shown in hex; wide text is already decoded and is shown
    // as it is.
    EXPECT_EQ(p["2"], "616e7369");
    EXPECT_EQ(p["3"], "wide");
    EXPECT_EQ(p["4"], std::to_string(uint32_t(-12345)));  // olefile reads VT_I4 unsigned
    EXPECT_EQ(p["5"], "321");
    EXPECT_EQ(p["6"], "True");
    EXPECT_EQ(p["7"], "070809");
    // olefile reports a FILETIME as whole seconds, so the 100-nanosecond count is divided by ten
    // million.
    EXPECT_EQ(p["8"], std::to_string(0x01BF53EB243C1300ull / 10000000));
}

// Reads a set with two sections that a python script built from the open format. Simple values go
// through Get; the vectors are also looked at as stored, because their length shows how elements
// are counted.
TEST_F(PropertySetInterop, TheToolkitReadsASetFromTheOpenFormatWriter) {
    std::string file = dir.path() + "/set.bin";
    ASSERT_TRUE(commandSucceeds(python + " '" OLETOOLKIT_TEST_TOOLS "/write_property_set.py' '" + file + "'"));
    Bytes bytes = fileBytes(file);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ULONG done = 0;
    // Leaves the position at the end of the data, so Read has to go back to the start by itself.
    stream->Write(bytes.data(), ULONG(bytes.size()), &done);
    COmxPropertySet set(&control);
    ASSERT_TRUE(set.Read(stream));
    stream->Release();
    EXPECT_EQ(set.SectionCount(), 2);
    EXPECT_EQ(set.GetOSVersion(), 0x00020005u);
    // The format ids are the bytes 0 to 15 and 16 to 31; read as words with the low byte first,
    // the bytes 00 01 02 03 become 0x03020100.
    const DWORD a[4] = {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C};
    const DWORD b[4] = {0x13121110, 0x17161514, 0x1B1A1918, 0x1F1E1D1C};
    // Returns exactly the bytes Get reports as the value's size. The buffer takes 64 bytes, and a
    // missing or longer value fails the expectation with its id.
    auto get = [&](const DWORD* f, DWORD id, DWORD* type) {
        uint8_t buffer[64] = {};
        DWORD size = 0;
        EXPECT_EQ(set.Get(f[0], f[1], f[2], f[3], id, buffer, type, sizeof buffer, &size), OMX_S_OK) << id;
        return Bytes(buffer, buffer + size);
    };
    DWORD type = 0;
    // 0x04E4 is 1252, the code page of the narrow strings.
    EXPECT_EQ(get(a, 1, &type), (Bytes{0xE4, 0x04}));
    EXPECT_EQ(get(a, 2, &type), (Bytes{'H', 'e', 'l', 'l', 'o', 0}));
    EXPECT_EQ(type, DWORD(VT_LPSTR));
    // The 32-bit value -7, low byte first.
    EXPECT_EQ(get(a, 3, &type), (Bytes{0xF9, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(get(a, 6, &type), (Bytes{'x', 0, 'y', 0, 0, 0}));
    EXPECT_EQ(get(a, 7, &type), (Bytes{0x00, 0x13, 0x3C, 0x24, 0xEB, 0x53, 0xBF, 0x01}));
    get(a, 4, &type);
    EXPECT_EQ(type, DWORD(VT_VECTOR | VT_I4));
    COmxProperty* vector = set.FindSection(*reinterpret_cast<const FMTID*>(a))->Find(4);
    ASSERT_NE(vector, nullptr);
    // Four bytes of element count and three 4-byte elements make 16, so the word at offset 12 is
    // the last element.
    EXPECT_EQ(vector->dataSize, 16u);
    EXPECT_EQ(word(Bytes(static_cast<uint8_t*>(vector->data), static_cast<uint8_t*>(vector->data) + 16), 12), 30u);
    COmxProperty* strings = set.FindSection(*reinterpret_cast<const FMTID*>(a))->Find(5);
    ASSERT_NE(strings, nullptr);
    // The count is followed by elements of 7 and 6 bytes; the sum of 17 is not rounded up to a
    // multiple of four.
    EXPECT_EQ(strings->dataSize, 4u + 7 + 6);
    EXPECT_EQ(get(b, 9, &type), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(get(b, 10, &type), (Bytes{1, 2, 3, 4, 5}));
    DWORD id = 0;
    EXPECT_TRUE(set.GetPropertyId(a[0], a[1], a[2], a[3], &id, "Number", 7));  // the terminator is counted
    EXPECT_EQ(id, 3u);
    EXPECT_TRUE(set.GetPropertyId(a[0], a[1], a[2], a[3], &id, "Greeting", 9));
    EXPECT_EQ(id, 2u);
}

// libgsf writes the summary through its Python bindings; the toolkit reads the stream back from
// the compound file with every value libgsf was given.
class GsfSummaryInterop : public OutsideToolTest {
protected:
    void SetUp() override { SetUpWith(pythonWithGsf(), "python3-gi with gir1.2-gsf-1 is not installed"); }
};

// Reads a summary made by libgsf and compares type and bytes of each expected property, then the
// number of properties, so that an extra one is noticed too.
TEST_F(GsfSummaryInterop, TheToolkitReadsTheSummaryLibgsfWrites) {
    std::string path = dir.path() + "/gsf.doc";
    std::string out = runCommand(python + " '" OLETOOLKIT_TEST_TOOLS "/gsf_write_summary.py' '" + path + "'");
    std::u16string wide(path.begin(), path.end());
    IStorage* root = nullptr;
    // The script's exit code is not checked; if it failed, the file does not open and its output
    // is shown here.
    ASSERT_EQ(StgOpenStorage(wide.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &root), S_OK) << out;
    IStream* stream = nullptr;
    ASSERT_EQ(root->OpenStream(u"\005SummaryInformation", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream), S_OK);
    COmxPropertySet set(&control);
    // Only an expectation, so that the stream and the storage are released below even when reading
    // fails.
    EXPECT_TRUE(set.Read(stream));
    stream->Release();
    root->Release();
    ASSERT_EQ(set.SectionCount(), 1);
    DWORD f[4];
    std::memcpy(f, &FMTID_SummaryInformation, 16);
    auto get = [&](DWORD id, DWORD* type) {
        uint8_t buffer[64] = {};
        DWORD size = 0;
        EXPECT_EQ(set.Get(f[0], f[1], f[2], f[3], id, buffer, type, sizeof buffer, &size), OMX_S_OK) << id;
        return Bytes(buffer, buffer + size);
    };
    // Adds the terminator, which libgsf stores and counts: "A Title" is 7 letters and 8 bytes.
    auto text = [](const char* s) { return Bytes(s, s + std::strlen(s) + 1); };
    // Lays the number out low byte first: 1234 is 0x4D2 and gives D2 04 00 00.
    auto i4 = [](uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
    auto filetime = [](uint64_t v) {
        Bytes b;
        for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
        return b;
    };
    struct Expected {
        DWORD id;
        VARTYPE type;
        Bytes value;
    };
    // The last entry starts from a Unix time of 1000000000 seconds. Adding the 11644473600 seconds
    // between 1601 and 1970 and multiplying by ten million gives the FILETIME.
    const Expected table[] = {
        {1, VT_I2, {0xE4, 0x04}},  // code page 1252
        {2, VT_LPSTR, text("A Title")},
        {3, VT_LPSTR, text("The Subject")},
        {4, VT_LPSTR, text("Somebody")},
        {5, VT_LPSTR, text("one two")},
        {6, VT_LPSTR, text("Some comments")},
        {18, VT_LPSTR, text("Writer 1.0")},
        {14, VT_I4, i4(7)},
        {15, VT_I4, i4(1234)},
        {16, VT_I4, i4(56789)},
        {12, VT_FILETIME, filetime(0x01BF53EB243C1300ull)},  // 1999-12-31 23:59:58
        {13, VT_FILETIME, filetime((1000000000ull + 11644473600ull) * 10000000)},
    };
    for (const Expected& e : table) {
        DWORD type = 0;
        EXPECT_EQ(get(e.id, &type), e.value) << e.id;
        EXPECT_EQ(type, DWORD(e.type)) << e.id;
    }
    COmxPropertySection* section = set.FindSection(FMTID_SummaryInformation);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->propertyCount, sizeof table / sizeof table[0]);  // nothing else was read
}

}  // namespace
