// Interoperability with independent readers and writers: python3-olefile reads what we write,
// and we read what libgsf's gsf tool writes. Skipped when a tool is missing.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include "compound_support.h"
#include "outside_tools.h"
#include "raw_layout.h"
#include "scratch_folder.h"

namespace {

// Checks the file format against programs that share no code with ours, in both directions. For
// olefile, a test writes a tree and records in Expected the lines a reader must print; the dump
// script's output is then compared with that text as a whole. For gsf, files on disk are packed by
// the tool and read back through collect, or our streams are extracted one at a time with gsf cat.
// A storage has to be released before the bytes of its file are handed to another program.
std::string run(const std::string& command, int* status = nullptr) { return runCommand(command, status); }
bool have(const std::string& probe) { return commandSucceeds(probe); }

// 32-bit FNV-1a: the byte is mixed in before the multiplication, which wraps modulo 2^32. Empty
// input gives the start value, so an empty stream is listed as 811c9dc5. The dump script has to
// compute the same hash, because its lines are compared as text.
uint32_t fnv(const std::vector<uint8_t>& data) {
    uint32_t h = 0x811C9DC5;
    for (uint8_t b : data) h = (h ^ b) * 0x01000193;
    return h;
}

// Lower-case hex without braces, 36 characters plus the terminator, which fits in buf. kRootClass
// becomes 00020906-0000-0000-c000-000000000046.
std::string guidText(const GUID& g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

// What a reader must find: one line per element as the dump script prints them.
struct Expected {
    std::vector<std::string> lines;
    // The fields are path, decimal size and hash, parted by single spaces. drop() predicates and
    // the sort in text() rely on that layout. snprintf cuts a line at 299 characters, far above
    // the paths used here.
    void stream(const std::string& path, const std::vector<uint8_t>& bytes) {
        char buf[300];
        std::snprintf(buf, sizeof buf, "stream %s %zu %08x", path.c_str(), bytes.size(), fnv(bytes));
        lines.push_back(buf);
    }
    void storage(const std::string& path, const GUID& clsid) {
        lines.push_back("storage " + path + " " + guidText(clsid));
    }
    // Forgets the lines the predicate picks: elements a later edit replaced or removed.
    template <class Pick>
    void drop(Pick pick) {
        lines.erase(std::remove_if(lines.begin(), lines.end(), pick), lines.end());
    }
    // Sorts by what follows the kind word, so streams and storages mix in path order. A space
    // sorts before a slash, which puts "storage Sub ..." ahead of "stream Sub/item00 ...". The
    // root line stays outside the sort and comes first.
    std::string text(const GUID& rootClass) const {
        std::vector<std::string> sorted = lines;
        std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
            return a.substr(a.find(' ') + 1) < b.substr(b.find(' ') + 1);
        });
        std::string out = "root " + guidText(rootClass) + "\n";
        for (const auto& l : sorted) out += l + "\n";
        return out;
    }
};

const CLSID kRootClass = {0x00020906, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const CLSID kSubClass = {0xDEADBEEF, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, 0x44}};

// A tree with streams on both sides of the mini stream cut-off, nesting, many siblings and classes.
Expected buildTree(IStorage* root) {
    Expected e;
    // The checks in this function are EXPECT_ because the ASSERT_ macros return without a value
    // and cannot be used where an Expected is returned.
    EXPECT_EQ(WriteClassStg(root, kRootClass), S_OK);
    // 63, 64 and 65 lie around one 64-byte mini sector; 4095 is the last size kept in the mini
    // stream and 4096 the first in ordinary sectors. The index also picks the letter, so 70000
    // becomes StreamI and 300000 StreamJ, the two names the transacted test edits. Reordering the
    // sizes changes what that test does.
    const size_t sizes[] = {0, 1, 63, 64, 65, 4095, 4096, 4097, 70000, 300000};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        std::u16string name = u"Stream" + std::u16string(1, u'A' + i);
        auto bytes = patternBytes(sizes[i], static_cast<unsigned>(i));
        EXPECT_EQ(writeStream(root, name.c_str(), bytes), S_OK);
        e.stream(narrow(name), bytes);
    }
    Ref<IStorage> sub, deeper;
    EXPECT_EQ(root->CreateStorage(u"Sub", kRW, 0, 0, sub.out()), S_OK);
    EXPECT_EQ(WriteClassStg(sub.get(), kSubClass), S_OK);
    e.storage("Sub", kSubClass);
    for (int i = 0; i < 40; ++i) {
        // Two digits are always written, so 7 gives item07. The sizes run from 10 to 10 + 39 * 37
        // = 1453 bytes, so these streams all stay in the mini stream.
        std::u16string name = u"item" + std::u16string(1, u'0' + i / 10) + std::u16string(1, u'0' + i % 10);
        auto bytes = patternBytes(10 + i * 37, 100 + i);
        EXPECT_EQ(writeStream(sub.get(), name.c_str(), bytes), S_OK);
        e.stream("Sub/" + narrow(name), bytes);
    }
    EXPECT_EQ(sub->CreateStorage(u"Deeper", kRW, 0, 0, deeper.out()), S_OK);
    // Deeper is never given a class, so a reader must report the null one.
    e.storage("Sub/Deeper", CLSID_NULL);
    auto deep = patternBytes(9000, 77);
    EXPECT_EQ(writeStream(deeper.get(), u"\u0001CompObj", deep), S_OK);
    e.stream(
        "Sub/Deeper/\x01"
        "CompObj",
        deep);
    return e;
}

class Interop : public ::testing::Test {
protected:
    ScratchFolder dir{"compound-interop-"};
    std::string python;
    void needOlefile() {
        python = pythonWithOlefile();
        if (python.empty()) GTEST_SKIP() << "python3-olefile is not installed";
    }
    // Both paths are wrapped in single quotes for the shell, so neither may contain one itself.
    std::string dump(const std::string& file) {
        return run(python + " '" + std::string(COMPOUND_TEST_TOOLS) + "/olefile_dump.py' '" + file + "'");
    }
    // Saves the memory file under the scratch folder and dumps it.
    std::string dumpOf(const MemoryFile& file, const std::string& leaf) {
        std::string path = dir.path() + "/" + leaf;
        writeFileBytes(path, file.content());
        return dump(path);
    }
};

TEST_F(Interop, OlefileReadsTheTreeClassesAndBytesWeWrite) {
    needOlefile();
    MemoryFile file;
    Ref<IStorage> root;
    ASSERT_EQ(file.create(kRW, root), S_OK);
    Expected expected = buildTree(root.get());
    // This root is in direct mode and never committed, so its release is the last moment for
    // anything still pending to reach the byte array. It has to come before dumpOf reads the
    // content.
    root.reset();
    EXPECT_EQ(dumpOf(file, "ours.cfb"), expected.text(kRootClass));
}

TEST_F(Interop, OlefileReadsFilesAfterTransactedEditsAndFreeSectorReuse) {
    needOlefile();
    MemoryFile file;
    Ref<IStorage> root;
    ASSERT_EQ(file.create(kRW | STGM_TRANSACTED, root), S_OK);
    Expected expected = buildTree(root.get());
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    // Replace, grow and shrink streams across several commits.
    Expected after;
    // Starts from the lines of the first commit; the edits below then drop and add lines in step
    // with the storage.
    after.lines = expected.lines;
    for (int round = 0; round < 3; ++round) {
        auto grown = patternBytes(200000 + round * 5000, 500 + round);
        ASSERT_EQ(writeStream(root.get(), u"StreamJ", grown), S_OK);
        auto shrunk = patternBytes(100 + round, 600 + round);
        ASSERT_EQ(writeStream(root.get(), u"StreamI", shrunk), S_OK);
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        // The old lines go before the new ones are added, since both start alike. The space after
        // the name keeps the match to that whole name.
        after.drop([](const std::string& l) {
            return l.rfind("stream StreamJ ", 0) == 0 || l.rfind("stream StreamI ", 0) == 0;
        });
        after.stream("StreamJ", grown);
        after.stream("StreamI", shrunk);
    }
    // A change in the middle of a large stream shares the unchanged sectors with the old one.
    auto patched = patternBytes(200000 + 2 * 5000, 502);
    {
        Ref<IStream> s;
        ASSERT_EQ(root->OpenStream(u"StreamJ", nullptr, kRW, 0, s.out()), S_OK);
        LARGE_INTEGER at;
        at.QuadPart = 100000;
        ASSERT_EQ(s->Seek(at, STREAM_SEEK_SET, nullptr), S_OK);
        ASSERT_EQ(s->Write("patched!", 8, nullptr), S_OK);
        // Makes the same change to the expected bytes, offsets 100000 to 100007.
        std::memcpy(&patched[100000], "patched!", 8);
    }
    ASSERT_EQ(root->DestroyElement(u"Sub"), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root.reset();
    after.drop([](const std::string& l) { return l.rfind("stream StreamJ ", 0) == 0; });
    after.stream("StreamJ", patched);
    // The leading space ties the match to the start of a path. It catches the storage Sub, its
    // items and Sub/Deeper with its stream, but not StreamA and its siblings.
    after.drop([](const std::string& l) { return l.find(" Sub") != std::string::npos; });
    EXPECT_EQ(dumpOf(file, "edited.cfb"), after.text(kRootClass));
}

TEST_F(Interop, OlefileReadsAFileWhoseTablesNeedDifatSectors) {
    needOlefile();
    MemoryFile file;
    Ref<IStorage> root;
    ASSERT_EQ(file.create(kRW, root), S_OK);
    // More than 109 sector-table sectors: over 109 * 128 * 512 bytes (about 7 MiB).
    Expected e;
    // 8 MiB fill 16384 sectors of 512 bytes, and at 128 entries a sector their table needs at
    // least 128 sectors. The header has room to list 109, so the others must be found through a
    // DIFAT sector.
    auto bytes = patternBytes(8u << 20, 9);
    ASSERT_EQ(writeStream(root.get(), u"Large", bytes), S_OK);
    e.stream("Large", bytes);
    root.reset();
    EXPECT_EQ(dumpOf(file, "large.cfb"), e.text(CLSID_NULL));
    // Our own reader has to follow the same chain, not just olefile.
    ASSERT_EQ(file.open(kRead, root), S_OK);
    EXPECT_EQ(readStream(root.get(), u"Large"), bytes);
}

// Reads every element below a storage into "path -> bytes" (storages map to an empty marker).
void collect(IStorage* storage, const std::string& prefix, std::map<std::string, std::vector<uint8_t>>& out) {
    Ref<IEnumSTATSTG> e;
    ASSERT_EQ(storage->EnumElements(0, nullptr, 0, e.out()), S_OK);
    STATSTG st;
    while (e->Next(1, &st, nullptr) == S_OK) {
        // The name is the caller's to free, and it is still needed to open the element, so it is
        // copied first.
        std::u16string name(st.pwcsName);
        CoTaskMemFree(st.pwcsName);
        std::string path = prefix + narrow(name);
        if (st.type == STGTY_STORAGE) {
            Ref<IStorage> child;
            ASSERT_EQ(storage->OpenStorage(name.c_str(), nullptr, kRead, nullptr, 0, child.out()), S_OK);
            out[path + "/"] = {};
            collect(child.get(), path + "/", out);
        } else {
            HRESULT hr;
            out[path] = readStream(storage, name.c_str(), &hr);
            EXPECT_EQ(hr, S_OK) << path;
        }
    }
}

TEST_F(Interop, WeReadWhatGsfWrites) {
    if (!have("command -v gsf")) GTEST_SKIP() << "gsf (libgsf-bin) is not installed";
    std::map<std::string, std::vector<uint8_t>> files = {
        {"doc/small", patternBytes(6, 1)},    {"doc/exact", patternBytes(4096, 2)},
        {"doc/big", patternBytes(123457, 3)}, {"doc/sub/deep", patternBytes(5000, 4)},
        {"doc/sub/tiny", patternBytes(1, 5)}, {"doc/empty", {}},
    };
    // Thirty siblings in one storage, from 0 to 1450 bytes; n0 is empty.
    for (int i = 0; i < 30; ++i) files["doc/many/n" + std::to_string(i)] = patternBytes(i * 50, 10 + i);
    for (const auto& [path, bytes] : files) {
        std::string full = dir.path() + "/" + path;
        run("mkdir -p '" + full.substr(0, full.rfind('/')) + "'");
        writeFileBytes(full, bytes);
    }
    int status = -1;
    // gsf runs inside the scratch folder so that the elements are stored under doc/, which gives
    // collect the same paths as the keys of files.
    std::string log = run("cd '" + dir.path() + "' && gsf createole gsf.cfb doc", &status);
    ASSERT_EQ(status, 0) << log;

    MemoryFile file(fileBytes(dir.path() + "/gsf.cfb"));
    Ref<IStorage> root;
    ASSERT_EQ(file.open(kRead, root), S_OK);
    std::map<std::string, std::vector<uint8_t>> found;
    collect(root.get(), "", found);
    for (const auto& [path, bytes] : files) {
        // Only the listed files are looked up, so further elements written by gsf do not fail the
        // test. The check also keeps found[path] below from inserting an empty entry.
        ASSERT_TRUE(found.count(path)) << path;
        EXPECT_EQ(found[path], bytes) << path;
    }
    EXPECT_TRUE(found.count("doc/sub/"));
    // And our rewrite of their file still reads back in olefile.
    python = pythonWithOlefile();
    // A plain return and not a skip: the reading half has already been checked by now.
    if (python.empty()) return;
    root.reset();
    ASSERT_EQ(file.open(kRW, root), S_OK);
    ASSERT_EQ(writeStream(root.get(), u"added", patternBytes(777, 6)), S_OK);
    root.reset();
    std::string listing = dumpOf(file, "rewritten.cfb");
    // The text stops after the size, so these two lines prove path and length but not the bytes.
    EXPECT_NE(listing.find("stream doc/big 123457"), std::string::npos) << listing;
    EXPECT_NE(listing.find("stream added 777"), std::string::npos) << listing;
}

}  // namespace

namespace {

TEST_F(Interop, OlefileReadsOurEditOfAVersionFourFile) {
    needOlefile();
    MemoryFile file(versionFourFile(patternBytes(5000, 8)));
    Ref<IStorage> root;
    ASSERT_EQ(file.open(kRW, root), S_OK);
    Expected e;
    auto small = patternBytes(100, 9), big = patternBytes(9000, 10);
    ASSERT_EQ(writeStream(root.get(), u"small", small), S_OK);
    ASSERT_EQ(writeStream(root.get(), u"Big", big), S_OK);
    // The comparison covers the whole listing, so an element of the starting file under any other
    // name would fail it. Upper case sorts first, which puts Big ahead of small.
    e.stream("small", small);
    e.stream("Big", big);
    root.reset();
    EXPECT_EQ(dumpOf(file, "v4.cfb"), e.text(CLSID_NULL));
}

// Files on disk cannot be cut short here: the tail left by a destroyed stream must stay covered.
TEST_F(Interop, OlefileReadsAFileOnDiskThatShrank) {
    needOlefile();
    std::string path = dir.path() + "/shrunk.cfb";
    // Widens char by char, which is right only while the scratch path is plain ASCII.
    std::u16string name(path.begin(), path.end());
    Ref<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(name.c_str(), kRW | STGM_TRANSACTED, 0, root.out()), S_OK);
    // 400000 bytes take 782 sectors, far more than the 10 that Left needs afterwards, so most of
    // them end up unused.
    ASSERT_EQ(writeStream(root.get(), u"Huge", patternBytes(400000, 1)), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    ASSERT_EQ(root->DestroyElement(u"Huge"), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    auto left = patternBytes(5000, 2);
    ASSERT_EQ(writeStream(root.get(), u"Left", left), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root.reset();
    Expected e;
    e.stream("Left", left);
    EXPECT_EQ(dump(path), e.text(CLSID_NULL));
    auto bytes = fileBytes(path);
    // Offset 44 of the header holds the number of sector-table sectors, each with 128 entries; the
    // size is counted without the 512-byte header. A file of 800 sectors would need at least 7 of
    // them, as 7 * 128 = 896. The cast keeps the product from wrapping at 32 bits.
    EXPECT_GE(uint64_t(u32(bytes, 44)) * 128, (bytes.size() - 512) / 512) << "the sector table covers the whole file";
}

TEST_F(Interop, GsfReadsTheStreamsWeWrite) {
    if (!have("command -v gsf")) GTEST_SKIP() << "gsf (libgsf-bin) is not installed";
    MemoryFile file;
    Ref<IStorage> root, sub;
    ASSERT_EQ(file.create(kRW, root), S_OK);
    ASSERT_EQ(root->CreateStorage(u"sub", kRW, 0, 0, sub.out()), S_OK);
    std::map<std::string, std::vector<uint8_t>> streams = {
        {"sub/small", patternBytes(77, 1)}, {"sub/big", patternBytes(66666, 2)}, {"top", patternBytes(4096, 3)}};
    ASSERT_EQ(writeStream(sub.get(), u"small", streams["sub/small"]), S_OK);
    ASSERT_EQ(writeStream(sub.get(), u"big", streams["sub/big"]), S_OK);
    ASSERT_EQ(writeStream(root.get(), u"top", streams["top"]), S_OK);
    sub.reset();
    root.reset();
    writeFileBytes(dir.path() + "/for-gsf.cfb", file.content());
    for (const auto& [path, bytes] : streams) {
        int status = -1;
        // The shell empties out.bin before gsf starts, so a failed run cannot pass with the bytes
        // of the stream before it.
        run("gsf cat '" + dir.path() + "/for-gsf.cfb' " + path + " > '" + dir.path() + "/out.bin'", &status);
        EXPECT_EQ(status, 0) << path;
        EXPECT_EQ(fileBytes(dir.path() + "/out.bin"), bytes) << path;
    }
}

}  // namespace
