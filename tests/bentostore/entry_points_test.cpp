// The exported entry points: argument errors, temporary and converted files, tests of files,
// classes and file times (the decorated export names: shared_library/).
#include "platform/compound_file.h"
#include "platform/files.h"
#include "platform/task_memory.h"
#include "test_support.h"

using EntryPoints = BentoFolder;

// Goes from refused calls to a good one and then to a name that is taken. The good call leaves
// a.ben behind, and the last call needs it there.
TEST_F(EntryPoints, CreateArgumentErrors) {
    // Starts as a non-null dummy, so the first refused call with an out pointer must clear it; a
    // caller testing the pointer after an error would otherwise use garbage.
    IStorage* root = reinterpret_cast<IStorage*>(1);
    EXPECT_EQ(StgCreateBento(path("a.ben").c_str(), RW_EXCL, 0, nullptr), STG_E_INVALIDPOINTER);
    struct Case {
        DWORD mode;
        DWORD reserved;
        HRESULT expected;
    };
    // Creating needs write access, so read-only modes are denied. Exclusive (0x10) combined with
    // deny-none (0x40) gives 0x50, which is no sharing mode, and create and convert are two
    // conflicting answers to an existing file.
    const Case cases[] = {
        {STGM_READ | STGM_SHARE_EXCLUSIVE, 0, STG_E_ACCESSDENIED},
        {STGM_READ | STGM_PRIORITY, 0, STG_E_ACCESSDENIED},
        {RW_EXCL | STGM_SHARE_DENY_NONE, 0, STG_E_INVALIDFLAG},
        {RW_EXCL | STGM_CREATE | STGM_CONVERT, 0, STG_E_INVALIDFLAG},
        {RW_EXCL, 1, STG_E_INVALIDFLAG},  // reserved bit 0 wants read-write deny-write
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StgCreateBento(path("a.ben").c_str(), c.mode, c.reserved, &root), c.expected) << std::hex << c.mode;
        EXPECT_EQ(root, nullptr);
    }
    // The arguments are checked before the disk is touched: no refused call may leave an empty
    // file behind.
    EXPECT_FALSE(fileExists(narrow("a.ben")));
    ASSERT_EQ(StgCreateBento(path("a.ben").c_str(), STGM_READWRITE | STGM_SHARE_DENY_WRITE, 1, &root), S_OK);
    root->Release();
    std::vector<uint8_t> before = fileBytes(narrow("a.ben"));
    // Without STGM_CREATE or STGM_CONVERT an existing file is neither replaced nor wrapped, and
    // its bytes stay the same.
    EXPECT_EQ(StgCreateBento(path("a.ben").c_str(), RW_EXCL, 0, &root), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(fileBytes(narrow("a.ben")), before);
}

TEST_F(EntryPoints, OpenArgumentErrors) {
    IStorage* root = nullptr;
    EXPECT_EQ(StgOpenBento(path("none.ben").c_str(), nullptr, READ_EXCL, nullptr, 0, &root), STG_E_FILENOTFOUND);
    // The file is missing here too, but the null out pointer is reported first.
    EXPECT_EQ(StgOpenBento(path("none.ben").c_str(), nullptr, READ_EXCL, nullptr, 0, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(StgOpenBento(u"", nullptr, READ_EXCL, nullptr, 0, &root), STG_E_PATHNOTFOUND);
    EXPECT_EQ(StgOpenBento(path("w*.ben").c_str(), nullptr, READ_EXCL, nullptr, 0, &root), STG_E_INVALIDNAME);
    IStorage* made = createRoot(path("x.ben"));
    made->Release();
    // The file exists and is a good container, so these two errors come from the flags alone:
    // create has no meaning for an open, and a direct open may not share with writers.
    EXPECT_EQ(StgOpenBento(path("x.ben").c_str(), nullptr, RW_EXCL | STGM_CREATE, nullptr, 0, &root),
              STG_E_INVALIDFLAG);
    EXPECT_EQ(StgOpenBento(path("x.ben").c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_NONE, nullptr, 0, &root),
              STG_E_INVALIDFLAG);
    EXPECT_EQ(root, nullptr);
}

// With no name given, the storage picks its own file, and Stat is how the caller learns where it
// is. The file must exist while the storage is open and vanish at the last release, even with a
// stream written to it.
TEST_F(EntryPoints, NamelessCreateMakesATemporaryFileDeletedOnRelease) {
    IStorage* root = nullptr;
    ASSERT_EQ(StgCreateBento(nullptr, RW_EXCL | STGM_DELETEONRELEASE, 0, &root), S_OK);
    STATSTG stat{};
    ASSERT_EQ(root->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    std::string name = utf16ToUtf8(stat.pwcsName);
    // Stat allocates the name with the task allocator and the caller owns it.
    CoTaskMemFree(stat.pwcsName);
    EXPECT_NE(name.find("~DF"), std::string::npos);
    EXPECT_TRUE(fileExists(name));
    writeStream(root, u"x", patternBytes(10, 1));
    root->Release();
    EXPECT_FALSE(fileExists(name));
}

// The second open only wants to read, yet it must fail, since the first storage holds the file
// exclusively. After the release the probe succeeds again, so the lock ends with the storage.
TEST_F(EntryPoints, OpenTheSameFileTwiceExclusivelyFails) {
    IStorage* first = createRoot(path("lock.ben"));
    IStorage* second = nullptr;
    HRESULT hr = StgOpenBento(path("lock.ben").c_str(), nullptr, READ_EXCL, nullptr, 0, &second);
    EXPECT_EQ(hr, STG_E_SHAREVIOLATION);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(StgIsStorageBento(path("lock.ben").c_str()), STG_E_SHAREVIOLATION);  // a locked container is still one
    first->Release();
    EXPECT_EQ(StgIsStorageBento(path("lock.ben").c_str()), S_OK);
}

// The whole old file becomes one stream named CONTENTS inside a container at the same path. The
// probe shows the switch: S_FALSE before, S_OK after the release, with no explicit commit because
// the root is direct.
TEST_F(EntryPoints, ConvertWrapsAPlainFileAsContents) {
    std::vector<uint8_t> text = patternBytes(40000, 7);
    writeFileBytes(narrow("plain.txt"), text);
    EXPECT_EQ(StgIsStorageBento(path("plain.txt").c_str()), S_FALSE);
    IStorage* root = nullptr;
    ASSERT_EQ(StgCreateBento(path("plain.txt").c_str(), RW_EXCL | STGM_CONVERT, 0, &root), S_OK);
    auto names = listElements(root);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].first, u"CONTENTS");
    EXPECT_EQ(readStream(root, u"CONTENTS"), text);
    STATSTG stat{};
    EXPECT_EQ(root->Stat(&stat, STATFLAG_NONAME), S_OK);  // the own entry follows the file
    root->Release();
    EXPECT_EQ(StgIsStorageBento(path("plain.txt").c_str()), S_OK);
}

TEST_F(EntryPoints, IsStorageAndClassOfOtherFiles) {
    writeFileBytes(narrow("text.txt"), {'h', 'i'});
    EXPECT_EQ(StgIsStorageBento(path("text.txt").c_str()), S_FALSE);
    EXPECT_EQ(StgIsStorageBento(path("missing.txt").c_str()), STG_E_FILENOTFOUND);
    EXPECT_EQ(StgIsStorageBento(nullptr), STG_E_INVALIDNAME);
    CLSID clsid{}, platformClass{};
    // The platform is asked first and its result is the expected value, so the test holds whatever
    // class, or error, the system gives for a text file.
    HRESULT platform = GetClassFile(path("text.txt").c_str(), &platformClass);
    EXPECT_EQ(GetClassBento(path("text.txt").c_str(), &clsid), platform);  // the platform's answer
    EXPECT_TRUE(clsid == platformClass);
    EXPECT_EQ(GetClassBento(path("text.txt").c_str(), nullptr), STG_E_INVALIDPOINTER);
    // A file that is no container gives S_FALSE even with no times to set; the same call on a
    // container gives S_OK in the next test.
    EXPECT_EQ(StgSetTimesBento(path("text.txt").c_str(), nullptr, nullptr, nullptr), S_FALSE);
}

// The times are creation, access and write, and a null pointer means "leave this one alone". They
// belong to the file and not to the container, so the bytes must not change.
TEST_F(EntryPoints, SetTimesChangesOnlyTheGivenTimes) {
    IStorage* root = createRoot(path("t.ben"));
    root->Release();
    std::vector<uint8_t> before = fileBytes(narrow("t.ben"));
    EXPECT_EQ(StgSetTimesBento(path("t.ben").c_str(), nullptr, nullptr, nullptr), S_OK);
    FILETIME when{0, 0x01D00000};
    EXPECT_EQ(StgSetTimesBento(path("t.ben").c_str(), nullptr, nullptr, &when), S_OK);
    EXPECT_EQ(fileBytes(narrow("t.ben")), before);
    HANDLE file = CreateFileW(path("t.ben").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME written{};
    ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &written));
    CloseHandle(file);
    // Only the high half is compared. A FILETIME counts 100 ns steps, so one unit of the high half
    // is about 429 seconds.
    EXPECT_EQ(written.dwHighDateTime, when.dwHighDateTime);
}

// The open gets no name and takes it from the priority storage. That storage is used up by the
// successful open, so it is not released here; only the new root is.
TEST_F(EntryPoints, PriorityStorageSuppliesTheNameAndIsConsumed) {
    IStorage* made = createRoot(path("p.ben"));
    writeStream(made, u"x", patternBytes(3, 3));
    made->Release();
    IStorage* priority = nullptr;
    ASSERT_EQ(StgOpenBento(path("p.ben").c_str(), nullptr, STGM_READ | STGM_PRIORITY, nullptr, 0, &priority), S_OK);
    IStorage* root = nullptr;
    ASSERT_EQ(StgOpenBento(nullptr, priority, READ_EXCL, nullptr, 0, &root), S_OK);
    EXPECT_EQ(readStream(root, u"x"), patternBytes(3, 3));
    root->Release();
}

TEST_F(EntryPoints, ExclusionEmptiesListedElementsOfTheOpenedInstanceOnly) {
    IStorage* made = createRoot(path("ex.ben"));
    writeStream(made, u"gone", patternBytes(30, 3));
    writeStream(made, u"stays", patternBytes(30, 4));
    made->Release();
    OLECHAR gone[] = u"gone";
    // The exclusion list is an array of string pointers ended by a null pointer. An excluded
    // stream is still there and can be opened, but it reads as empty.
    OLECHAR* exclude[] = {gone, nullptr};
    IStorage* root = nullptr;
    ASSERT_EQ(StgOpenBento(path("ex.ben").c_str(), nullptr, READ_EXCL, exclude, 0, &root), S_OK);
    EXPECT_TRUE(readStream(root, u"gone").empty());
    EXPECT_EQ(readStream(root, u"stays"), patternBytes(30, 4));
    root->Release();
    root = openRoot(path("ex.ben"), READ_EXCL);  // a read-only open changed nothing in the file
    EXPECT_EQ(readStream(root, u"gone"), patternBytes(30, 3));
    root->Release();
}
