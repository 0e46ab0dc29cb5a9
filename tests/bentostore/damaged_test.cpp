// Damaged, truncated and foreign containers give the documented errors and never a crash.
#include <cstring>
#include "handlers.h"
#include "storage_tree.h"
#include "test_support.h"

using Damaged = BentoFolder;

// Gives each field different bytes, so a swapped byte order or a shifted offset shows up. The
// 32-bit key 0x01000002 is stored as 02 00 00 01 at bytes 184 to 187, which puts 0x01 at 187;
// version2 0x000D0005 becomes 05 00 0D 00 from 192, hence the checks at 192 and 194.
TEST(DirectoryRecord, EncodesLittleEndianAtTheFixedOffsets) {
    BenDirectoryRecord r{};
    r.name[0] = u'A';
    r.mtime = {0x01020304, 0x05060708};
    r.clsid = {0x11223344, 0x5566, 0x7788, {9, 10, 11, 12, 13, 14, 15, 16}};
    r.stateBits = 0xAABBCCDD;
    r.type = 2;
    r.referenceKey = 0x01000002;
    r.version1 = 0x00010000;
    r.version2 = 0x000D0005;
    uint8_t bytes[BEN_RECORD_SIZE];
    BenEncodeRecord(r, bytes);
    EXPECT_EQ(bytes[0], 'A');
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[136], 0x04);
    EXPECT_EQ(bytes[143], 0x05);
    EXPECT_EQ(bytes[160], 0x44);
    EXPECT_EQ(bytes[164], 0x66);
    EXPECT_EQ(bytes[168], 9);
    EXPECT_EQ(bytes[176], 0xDD);
    EXPECT_EQ(bytes[180], 2);
    EXPECT_EQ(bytes[187], 0x01);
    EXPECT_EQ(bytes[190], 0x01);
    EXPECT_EQ(bytes[192], 0x05);
    EXPECT_EQ(bytes[194], 0x0D);
    // The buffer starts uninitialised, so the encoder itself has to clear the tail of the record.
    for (int i = 196; i < 204; ++i) EXPECT_EQ(bytes[i], 0);
    // The name field is 136 bytes, or 68 UTF-16 units. Filled completely, it leaves no room for a
    // terminator, so the decoder must force unit 67 to zero, or reading the name as a string would
    // run on past the array. The fields after it must still decode unchanged.
    std::memset(bytes, 'z', 136);  // no terminator in the file
    BenDirectoryRecord back{};
    BenDecodeRecord(bytes, &back);
    EXPECT_EQ(back.name[67], 0);
    EXPECT_EQ(back.referenceKey, 0x01000002u);
    EXPECT_TRUE(back.clsid == r.clsid);
}

// Each bad file goes through the probe first and then a real open. The probe must answer S_FALSE,
// meaning "readable but not a container", while the open may fail with any error code as long as
// it hands out no storage.
TEST_F(Damaged, ForeignAndTruncatedFilesAreNotContainers) {
    IStorage* made = createRoot(path("good.ben"));
    writeStream(made, u"x", patternBytes(5000, 1));
    made->Release();
    std::vector<uint8_t> good = fileBytes(narrow("good.ben"));
    struct Case {
        const char* leaf;
        std::vector<uint8_t> bytes;
    };
    // The last 24 bytes of a container are its label. The "cut" case keeps the first half and so
    // loses the label; the "label" case keeps nothing else, so the label points at a table that is
    // not there.
    const Case cases[] = {
        {"empty.ben", {}},
        {"tiny.ben", {1, 2, 3}},
        {"noise.ben", patternBytes(4096, 99)},
        {"cut.ben", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2))},
        {"label.ben", std::vector<uint8_t>(good.end() - 24, good.end())},
    };
    for (const Case& c : cases) {
        writeFileBytes(narrow(c.leaf), c.bytes);
        EXPECT_EQ(StgIsStorageBento(path(c.leaf).c_str()), S_FALSE) << c.leaf;
        IStorage* root = nullptr;
        EXPECT_TRUE(FAILED(StgOpenBento(path(c.leaf).c_str(), nullptr, READ_EXCL, nullptr, 0, &root))) << c.leaf;
        EXPECT_EQ(root, nullptr);
        EXPECT_EQ(fileBytes(narrow(c.leaf)), c.bytes) << c.leaf;  // never written to
    }
}

// The sizes are one byte below and one above a single 204-byte record. Both must be refused at
// open, before any record is used, and the expected code is E_OUTOFMEMORY although no allocation
// is made to fail here.
TEST_F(Damaged, DirectorySizesThatAreNotWholeRecordsFail) {
    for (size_t size : {size_t(203), size_t(205)}) {
        std::u16string name = path("odd" + std::to_string(size) + ".ben");
        writeContainerWithRootDirectory(name, patternBytes(size, 1));
        IStorage* root = nullptr;
        EXPECT_EQ(StgOpenBento(name.c_str(), nullptr, READ_EXCL, nullptr, 0, &root), E_OUTOFMEMORY) << size;
        EXPECT_EQ(root, nullptr);
    }
}

// An empty directory is a whole number of records (zero), so the root opens. Only Stat fails,
// because it needs the root's own record, which is otherwise the first one in the directory.
TEST_F(Damaged, RootWithoutItsOwnRecordAndBadChildren) {
    writeContainerWithRootDirectory(path("empty.ben"), {});
    IStorage* root = openRoot(path("empty.ben"), READ_EXCL);
    ASSERT_NE(root, nullptr);
    STATSTG stat{};
    EXPECT_EQ(root->Stat(&stat, STATFLAG_NONAME), STG_E_FILENOTFOUND);
    EXPECT_TRUE(listElements(root).empty());
    root->Release();

    // Own record, then a storage with key 0, a stream with a key that names nothing, an unknown
    // type and a duplicate name.
    writeContainerWithRootDirectory(path("bad.ben"),
                                    join({record(u"bad.ben", 1, 0), record(u"nokey", 1, 0), record(u"lost", 2, 77),
                                          record(u"odd", 9, 5), record(u"nokey", 2, 0)}));
    root = openRoot(path("bad.ben"), READ_EXCL);
    ASSERT_NE(root, nullptr);
    auto names = listElements(root);
    // Five records were written and the first describes the root itself, which leaves four.
    // Listing does not filter: the unknown type and the second "nokey" are both reported, and
    // damage shows only when an element is opened.
    EXPECT_EQ(names.size(), 4u);
    IStorage* child = nullptr;
    EXPECT_EQ(root->OpenStorage(u"nokey", nullptr, READ_EXCL, nullptr, 0, &child), STG_E_FILENOTFOUND);
    IStream* stream = nullptr;
    EXPECT_TRUE(FAILED(root->OpenStream(u"lost", nullptr, READ_EXCL, 0, &stream)));
    // Type 9 is neither storage (1) nor stream (2), so the element is listed but both kinds of
    // open answer "not found".
    EXPECT_EQ(root->OpenStream(u"odd", nullptr, READ_EXCL, 0, &stream), STG_E_FILENOTFOUND);
    EXPECT_EQ(root->OpenStorage(u"odd", nullptr, READ_EXCL, nullptr, 0, &child), STG_E_FILENOTFOUND);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(child, nullptr);
    root->Release();
}

// Reads the directory through the container library instead of the storage interface, so the
// stored bytes are checked and not what Stat makes of them. The value must be exactly one record
// long: a new root holds its own entry and no children.
TEST_F(Damaged, NewEmptyRootHasOneRecordWithTheVersionWords) {
    IStorage* root = createRoot(path("new.ben"));
    root->Release();
    CMWError err = CMW_NO_ERROR;
    CMWSession session = CMWBeginSession(&err, &OmxstorSessionMetahandler, nullptr);
    CMWInstallMetahandler(&err, session, BEN_CONTAINER_TYPE, &OmxstorContainerMetahandler);
    std::u16string name = path("new.ben");
    BenHandlerRefCon* rc = OmxstorCreateRefCon(0, name.c_str(), nullptr);
    // The mode has to be in the ref con before the container is opened with it. The ref con is
    // deleted last, once the container and the session are gone.
    rc->mode = STGM_READ | STGM_SHARE_EXCLUSIVE;
    CMWContainer c = CMWOpenExistingContainer(&err, session, rc, BEN_CONTAINER_TYPE, 0);
    ASSERT_NE(c, nullptr);
    CMWProperty rootProperty = CMWDefineProperty(&err, c, "OleRootStorage");
    CMWType directoryType = CMWDefineType(&err, c, "Ole2DirectoryStruct");
    // The root storage is found by the property it carries, not by a fixed object number; its
    // directory is the value under that same property with the directory type.
    CMWObject object = CMWFindObjectByProperty(&err, c, nullptr, rootProperty);
    CMWValue value = CMWOpenValue(&err, object, rootProperty, directoryType);
    ASSERT_EQ(CMWValueSize(&err, value), BEN_RECORD_SIZE);
    uint8_t bytes[BEN_RECORD_SIZE];
    ASSERT_EQ(CMWReadValue(&err, value, bytes, 0, BEN_RECORD_SIZE), BEN_RECORD_SIZE);
    BenDirectoryRecord r{};
    BenDecodeRecord(bytes, &r);
    EXPECT_EQ(std::u16string(r.name), u"new.ben");
    EXPECT_EQ(r.type, 1u);
    EXPECT_EQ(r.version1, 0x00010000u);
    EXPECT_EQ(r.version2, 0x000D0005u);
    CMWDropValue(&err, value);
    CMWDropObject(&err, object);
    CMWAbortContainer(&err, c);
    CMWStopSession(&err, session, nullptr);
    OmxstorDeleteRefCon(rc);
    EXPECT_EQ(err, CMW_NO_ERROR);
}

namespace {
// Walks everything reachable below a storage, reading every stream; returns the elements seen.
int walkTree(IStorage* storage, int depth) {
    // Damaged keys can make a storage contain itself or a parent, and the walk would then never
    // end. Depths 0 to 8 are visited, so recursion stops after nine levels.
    if (depth > 8) return 0;
    int seen = 0;
    for (auto& [name, type] : listElements(storage)) {
        ++seen;
        if (type == STGTY_STREAM) {
            IStream* s = nullptr;
            // An element that cannot be opened is skipped but has already been counted; a damaged
            // tree is allowed to refuse, just not to crash.
            if (SUCCEEDED(storage->OpenStream(name.c_str(), nullptr, READ_EXCL, 0, &s))) {
                std::vector<uint8_t> buffer(4096);
                ULONG got = 0;
                // Both conditions are needed: a failed read ends the loop, and so does a read that
                // succeeds with zero bytes at the end of the stream, which would otherwise repeat
                // forever.
                while (s->Read(buffer.data(), ULONG(buffer.size()), &got) == S_OK && got) {
                }
                s->Release();
            }
        } else if (type == STGTY_STORAGE) {
            IStorage* child = nullptr;
            if (SUCCEEDED(storage->OpenStorage(name.c_str(), nullptr, READ_EXCL, nullptr, 0, &child))) {
                seen += walkTree(child, depth + 1);
                child->Release();
            }
        }
    }
    return seen;
}
}  // namespace

// Flips one to four bytes per round in a good container that has a child storage with six streams.
// The noise comes from a fixed seed, so a failing round can be repeated by its number.
TEST_F(Damaged, ChangedBytesAnywhereNeverCrashAWalk) {
    IStorage* root = createRoot(path("seed.ben"));
    writeStream(root, u"top", patternBytes(300, 1));
    IStorage* sub = nullptr;
    ASSERT_EQ(root->CreateStorage(u"sub", RW_EXCL, 0, 0, &sub), S_OK);
    for (const char16_t* n : {u"a", u"b", u"c", u"d", u"e", u"f"}) writeStream(sub, n, patternBytes(50, 2));
    sub->Release();
    root->Release();
    const std::vector<uint8_t> good = fileBytes(narrow("seed.ben"));
    std::vector<uint8_t> noise = patternBytes(4000, 77);
    int opened = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = good;
        for (int k = 0; k < 1 + round % 4; ++k) {
            // Two noise bytes form a 16-bit number, which is then reduced to the file size: 0x12
            // and 0x34 give 0x1234, or 4660, before the modulo. One byte alone would reach only
            // the first 256 positions.
            size_t at =
                (size_t(noise[(round * 7 + k) % noise.size()]) << 8 | noise[(round * 13 + k * 5) % noise.size()]) %
                bytes.size();
            // The mask lies between 1 and 255 and is never 0, which would leave the byte as it
            // was: a noise byte of 255 gives 255 % 255 + 1 = 1, and 254 gives 255.
            bytes[at] ^= uint8_t(1 + noise[(round + k) % noise.size()] % 255);
        }
        writeFileBytes(narrow("bent.ben"), bytes);
        IStorage* damaged = nullptr;
        HRESULT hr = StgOpenBento(path("bent.ben").c_str(), nullptr, READ_EXCL, nullptr, 0, &damaged);
        if (FAILED(hr)) {
            EXPECT_EQ(damaged, nullptr);
            continue;
        }
        ++opened;
        walkTree(damaged, 0);
        damaged->Release();
    }
    EXPECT_GT(opened, 0);  // changes in stream bytes still open
}

// Builds containers that are sound outside while the root directory holds one to seven patterned
// records, so the damage gets past the open and reaches the code that interprets records.
TEST_F(Damaged, RandomDirectoryRecordsNeverCrashAWalk) {
    int walks = 0;
    for (uint32_t round = 0; round < 40; ++round) {
        std::vector<uint8_t> directory = patternBytes(BEN_RECORD_SIZE * (1 + round % 7), round + 1);
        for (size_t r = 0; r < directory.size() / BEN_RECORD_SIZE; ++r) {  // types and keys near real ones
            // The type is a 32-bit little-endian field at 180. Its low byte is set to 0 to 3 and
            // the other three are cleared, so storages (1) and streams (2) occur along with two
            // values that are neither.
            directory[r * BEN_RECORD_SIZE + 180] = uint8_t(round + r) % 4;
            for (int i = 181; i < 184; ++i) directory[r * BEN_RECORD_SIZE + i] = 0;
            directory[r * BEN_RECORD_SIZE + 184] = uint8_t(r);
        }
        std::u16string name = path("r" + std::to_string(round) + ".ben");
        writeContainerWithRootDirectory(name, directory, true);
        // The order matters, as all three modes use the same file: the direct read-write pass
        // destroys and commits, so the transacted pass after it opens an emptied root.
        for (DWORD mode : {READ_EXCL, RW_EXCL, DWORD(STGM_TRANSACTED | RW_EXCL)}) {
            IStorage* root = nullptr;
            if (FAILED(StgOpenBento(name.c_str(), nullptr, mode, nullptr, 0, &root))) continue;
            walkTree(root, 0);
            ++walks;
            if (mode == RW_EXCL) {  // changes over damaged entries work too
                for (auto& [element, type] : listElements(root)) EXPECT_EQ(root->DestroyElement(element.c_str()), S_OK);
                EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
                EXPECT_TRUE(listElements(root).empty());
            }
            root->Release();
        }
    }
    // There are 120 attempts, 40 files in three modes, and failed opens are not counted. More than
    // 40 walks means that at least one file opened in more than one mode.
    EXPECT_GT(walks, 40);
}
