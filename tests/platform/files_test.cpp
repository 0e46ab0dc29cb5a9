// File calls: share modes, dispositions, positions, locks, names, temp files, search and test hooks.
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/wide_text.h"
#include "scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture object for each test, so the scratch folder and the paths
// derived from it belong to one test. The helpers take a leaf name and return raw results, which
// lets a test check handles and the last error itself.
class Files : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test works on paths in a
    // folder that could not be made.
    void SetUp() override { ASSERT_TRUE(scratch.made()); }
    // TearDown runs even when an ASSERT ended the test early. The failure counts are set through
    // free functions, not through the fixture, so a count left armed would strike a write or flush
    // in a later test.
    void TearDown() override {
        fileWriteFailAfter(0);
        fileFlushFailAfter(0);
    }
    std::string path(const std::string& leaf) const { return dir + "/" + leaf; }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file. The text is therefore on disk, with no stream still open, before a test opens the same
    // file through the API under test.
    void writeText(const std::string& leaf, const std::string& text) const { std::ofstream(path(leaf)) << text; }
    // A missing file gives an empty string rather than an error, so a comparison with non-empty
    // text also shows that the file exists.
    std::string readText(const std::string& leaf) const {
        std::ifstream in(path(leaf));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // OPEN_ALWAYS as the default lets a test name a file that does not exist yet. The caller
    // closes the handle. The last error is left as CreateFileA set it, so it can be checked
    // straight after the call.
    HANDLE open(const std::string& leaf, DWORD access, DWORD share, DWORD disposition = OPEN_ALWAYS) const {
        return CreateFileA(path(leaf).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ScratchFolder scratch{"vkfiles-"};
    // Declared after scratch because members are initialised in declaration order, and this one
    // reads the folder's path.
    const std::string dir = scratch.path();
};

// Access flags say what the opener wants to do; the sharing flags below say what it lets other
// handles do.
constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;

// One row describes two opens of the same file. The rows follow a rule that works in both
// directions: the second open succeeds when the first share covers the second access and the
// second share covers the first access. With RW/SR held, R/SRW opens, but R/SR fails because it
// does not tolerate the writing already allowed to the first handle.
struct ShareCase {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
};

}  // namespace

TEST_F(Files, ShareModesAreEnforcedBetweenHandles) {
    const ShareCase cases[] = {
        {R, SR, R, SR, true},     {R, SR, RW, SR, false}, {R, SR, R, 0, false},   {R, 0, R, SRW, false},
        {RW, SRW, RW, SRW, true}, {RW, SR, R, SRW, true}, {RW, SR, R, SR, false}, {RW, SW, W, SRW, true},
        {W, SW, R, SRW, false},   {R, SRW, W, SRW, true}, {W, SRW, R, SR, false}, {R, SR, 0, 0, false},
        {0, SRW, RW, SRW, true},
    };
    // The rows share one file, so each must close what it opened or its handle would take part in
    // the next row's conflict.
    for (const ShareCase& c : cases) {
        // The rows have no names, so the trace prints the flags in hex to show which one failed.
        SCOPED_TRACE(::testing::Message() << std::hex << c.firstAccess << "/" << c.firstShare << " then "
                                          << c.secondAccess << "/" << c.secondShare);
        HANDLE first = open("shared", c.firstAccess, c.firstShare);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = open("shared", c.secondAccess, c.secondShare);
        if (c.secondOpens) {
            EXPECT_NE(second, INVALID_HANDLE_VALUE);
            EXPECT_TRUE(CloseHandle(second));
        } else {
            // A refused open leaves no second handle to close; the error must be the sharing one,
            // not a general access failure.
            EXPECT_EQ(second, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        EXPECT_TRUE(CloseHandle(first));
    }
    // Once the first handle is closed, the file opens exclusively again.
    HANDLE exclusive = open("shared", RW, 0);
    // Share mode 0 would clash with a handle still open for reading or writing, so success here
    // also shows that the table left none behind.
    EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
    CloseHandle(exclusive);
}

// CREATE_ALWAYS empties an existing file, so the sharing check has to come before the truncation.
// If the order were reversed, the call would fail and the contents would be lost all the same.
TEST_F(Files, SharingConflictDoesNotTruncate) {
    writeText("keep", "precious");
    HANDLE reader = open("keep", R, SR);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The reader shares reading, and this open asks for writing too, so it is refused although it
    // shares everything itself.
    EXPECT_EQ(open("keep", RW, SRW, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(reader);
    EXPECT_EQ(readText("keep"), "precious");
}

// The steps build on one another: the three bytes written first are what the later opens must keep
// or discard.
TEST_F(Files, DispositionsCreateTruncateAndRefuse) {
    HANDLE created = open("new", RW, 0, CREATE_NEW);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(created, "abc", 3, &written, nullptr));
    CloseHandle(created);

    // CREATE_NEW must fail without touching the file; the size of 3 read further down confirms it.
    EXPECT_EQ(open("new", RW, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(open("absent", R, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A missing folder on the way gives a different error from a missing file in an existing
    // folder, and callers can tell the two apart.
    EXPECT_EQ(open("nofolder/absent", R, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // An empty leaf makes the path name the scratch folder itself. The parameter error shows that
    // the unknown disposition 99 is reported ahead of what is wrong with the path.
    EXPECT_EQ(open("", R, 0, 99), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    HANDLE kept = open("new", R, 0, OPEN_ALWAYS);
    // The open succeeded, yet the last error reports that the file was already there. It must be
    // read before another call can change it.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetFileSize(kept, nullptr), 3u);
    CloseHandle(kept);
    HANDLE truncated = open("new", RW, 0, CREATE_ALWAYS);
    // The same success code comes with CREATE_ALWAYS, although the old contents are gone.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetFileSize(truncated, nullptr), 0u);
    CloseHandle(truncated);

    fs::create_directory(path("folder"));
    // A folder opened as a plain file is refused as a matter of access, although it exists and
    // sharing is wide open.
    EXPECT_EQ(open("folder", R, SRW, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(Files, ReadsWritesAndPositions) {
    HANDLE file = open("data", RW, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD count = 0;
    ASSERT_TRUE(WriteFile(file, "0123456789", 10, &count, nullptr));
    EXPECT_EQ(count, 10u);
    // Moving by zero from the current position reads the position without changing it.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 10u);
    // Ten bytes minus four gives position 6, which leaves "6789" for the read below.
    EXPECT_EQ(SetFilePointer(file, -4, nullptr, FILE_END), 6u);
    char buffer[16] = {};
    // Sixteen bytes are asked for and four are left: a short read is a success. The buffer was
    // zeroed, so the text is terminated for the string comparison.
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(count, 4u);
    EXPECT_STREQ(buffer, "6789");
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &count, nullptr));  // at the end: success, 0 bytes
    EXPECT_EQ(count, 0u);

    // The target would be 10 - 11 = -1, before the start of the file.
    EXPECT_EQ(SetFilePointer(file, -11, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 10u);  // unchanged by the failure
    // 7 is none of the three starting points, so the distance does not matter.
    EXPECT_EQ(SetFilePointer(file, 2, nullptr, 7), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // Past the end, a write extends the file with a gap.
    EXPECT_EQ(SetFilePointer(file, 20, nullptr, FILE_BEGIN), 20u);
    // One byte written at offset 20 makes the size 21, though bytes 10 to 19 were not written.
    ASSERT_TRUE(WriteFile(file, "x", 1, &count, nullptr));
    // Starting at 99 shows that the call really stores a zero high word.
    DWORD high = 99;
    EXPECT_EQ(GetFileSize(file, &high), 21u);
    EXPECT_EQ(high, 0u);
    EXPECT_TRUE(FlushFileBuffers(file));
    CloseHandle(file);

    // The first handle shared nothing, so it had to be closed before this one could open. From
    // here on, the access asked for at the open decides what a handle may do.
    HANDLE readOnly = open("data", R, SRW, OPEN_EXISTING);
    EXPECT_FALSE(WriteFile(readOnly, "y", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Flushing counts as writing, so a handle opened for reading is refused.
    EXPECT_FALSE(FlushFileBuffers(readOnly));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(readOnly);
    HANDLE writeOnly = open("data", W, SRW, OPEN_EXISTING);
    EXPECT_FALSE(ReadFile(writeOnly, buffer, 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(writeOnly);
}

// A handle is looked up, not followed as a pointer, so a bad or old value must produce an error
// instead of a crash.
TEST_F(Files, HandlesAreTokensThatGoStale) {
    const HANDLE bad[] = {nullptr, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x12345678)};
    for (HANDLE handle : bad) {
        // Cleared first, so that an error left by the previous round cannot pass for this one's.
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(handle));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        DWORD count;
        EXPECT_FALSE(ReadFile(handle, &count, 1, &count, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(SetFilePointer(handle, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    }
    // Later counts are compared with this baseline rather than with zero, so handles opened
    // elsewhere do not disturb the test.
    unsigned before = fileOpenHandleCount();
    HANDLE first = open("a", RW, 0);
    ASSERT_TRUE(CloseHandle(first));
    EXPECT_FALSE(CloseHandle(first));  // double close
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    HANDLE second = open("b", RW, 0);  // may reuse the slot: the old token must not reach it
    EXPECT_NE(first, second);
    EXPECT_FALSE(CloseHandle(first));
    // Exactly one more than before: the stale closes neither closed the second file nor lowered
    // the count.
    EXPECT_EQ(fileOpenHandleCount(), before + 1);
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_EQ(fileOpenHandleCount(), before);
}

// Both handles share reading and writing, so the refusals below come from the locks and not from
// the share modes.
TEST_F(Files, ByteRangeLocksConflictBetweenHandles) {
    HANDLE one = open("locked", RW, SRW, CREATE_ALWAYS);
    HANDLE two = open("locked", RW, SRW, OPEN_EXISTING);
    ASSERT_NE(two, INVALID_HANDLE_VALUE);
    DWORD count;
    ASSERT_TRUE(WriteFile(one, "0123456789", 10, &count, nullptr));
    // Offset and length are each passed as a low and a high word. This locks two bytes, 4 and 5.
    ASSERT_TRUE(LockFile(one, 4, 0, 2, 0));
    // Bytes 5 to 14 meet the lock at byte 5.
    EXPECT_FALSE(LockFile(two, 5, 0, 10, 0));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    EXPECT_FALSE(LockFile(one, 3, 0, 2, 0));  // the same handle overlapping its own lock
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    EXPECT_TRUE(LockFile(two, 6, 0, 2, 0));  // adjacent is fine

    char buffer[4];
    SetFilePointer(two, 3, nullptr, FILE_BEGIN);
    // A read of two bytes from position 3 touches byte 4, so the whole read fails although byte 3
    // is free.
    EXPECT_FALSE(ReadFile(two, buffer, 2, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    SetFilePointer(two, 0, nullptr, FILE_BEGIN);
    // Bytes 0 to 3 stop just short of the lock.
    EXPECT_TRUE(ReadFile(two, buffer, 4, &count, nullptr));
    SetFilePointer(one, 4, nullptr, FILE_BEGIN);
    EXPECT_TRUE(WriteFile(one, "ab", 2, &count, nullptr));  // own lock does not block
    SetFilePointer(one, 6, nullptr, FILE_BEGIN);
    // Bytes 6 and 7 belong to the other handle's lock, so the handle that holds the neighbouring
    // lock is refused here.
    EXPECT_FALSE(WriteFile(one, "cd", 2, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);

    EXPECT_FALSE(UnlockFile(two, 4, 0, 2, 0));  // not its lock
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    // Unlocking needs the same offset and length as the lock; a lock cannot be given back in
    // pieces.
    EXPECT_FALSE(UnlockFile(one, 4, 0, 1, 0));  // not the exact range
    EXPECT_TRUE(UnlockFile(one, 4, 0, 2, 0));
    EXPECT_TRUE(LockFile(two, 4, 0, 2, 0));
    CloseHandle(two);  // closing releases its locks
    // The range 0 to 9 covers both of the closed handle's locks, 4-5 and 6-7, so it can succeed
    // only when both are gone.
    EXPECT_TRUE(LockFile(one, 0, 0, 10, 0));
    CloseHandle(one);
}

TEST_F(Files, DeleteRespectsOpenHandles) {
    // This handle shares reading and writing but not deletion, which is enough to block the
    // delete.
    HANDLE plain = open("victim", RW, SRW);
    EXPECT_FALSE(DeleteFileA(path("victim").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(plain);
    HANDLE deletable = open("victim", RW, SRW | FILE_SHARE_DELETE);
    EXPECT_TRUE(DeleteFileA(path("victim").c_str()));
    CloseHandle(deletable);
    // Checked after the close, so the test does not depend on whether the name disappears at the
    // delete or when the last handle closes.
    EXPECT_FALSE(fs::exists(path("victim")));
    EXPECT_FALSE(DeleteFileA(path("victim").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    fs::create_directory(path("folder"));
    EXPECT_FALSE(DeleteFileW(utf8ToUtf16(path("folder")).c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// The error tells which end of the move was in the way: an existing or open target and an open
// source each give their own code. The refused moves must leave both files as they were for the
// later steps.
TEST_F(Files, MoveRefusesExistingTargetsUnlessReplacing) {
    writeText("old", "old contents");
    writeText("new", "new contents");
    EXPECT_FALSE(MoveFileA(path("new").c_str(), path("old").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(readText("old"), "old contents");

    // An open target blocks replacement even with MOVEFILE_REPLACE_EXISTING, since the handle does
    // not share deletion.
    HANDLE target = open("old", R, SRW);
    EXPECT_FALSE(MoveFileExA(path("new").c_str(), path("old").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(target);
    // The same kind of handle on the source gives a sharing violation instead of access denied.
    HANDLE source = open("new", R, SRW);
    EXPECT_FALSE(MoveFileExA(path("new").c_str(), path("old").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(source);

    // With both handles closed the replacement goes through: the target takes the new text and the
    // source name disappears.
    EXPECT_TRUE(MoveFileExW(utf8ToUtf16(path("new")).c_str(), utf8ToUtf16(path("old")).c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(readText("old"), "new contents");
    EXPECT_FALSE(fs::exists(path("new")));
    EXPECT_TRUE(MoveFileA((dir + "\\old").c_str(), path("moved").c_str()));  // backslashes accepted
    EXPECT_EQ(readText("moved"), "new contents");
    EXPECT_FALSE(MoveFileA(path("absent").c_str(), path("x").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Files, TempNamesAreCreatedUniqueAndEmpty) {
    char folder[MAX_PATH];
    DWORD length = GetTempPathA(MAX_PATH, folder);
    ASSERT_GT(length, 0u);
    // The closing slash is part of the returned length, so a leaf can be appended directly.
    EXPECT_EQ(folder[length - 1], '/');
    // On success the length leaves out the terminator, while the size needed includes it, hence
    // the extra one.
    EXPECT_EQ(GetTempPathA(1, folder), length + 1);  // too small: the size needed

    std::set<std::string> names;
    for (int i = 0; i < 5; ++i) {
        char name[MAX_PATH];
        // Number 0 asks for a free number and creates the file, which keeps the next call from
        // picking the same name. Three characters of the four-letter prefix are used.
        UINT number = GetTempFileNameA(dir.c_str(), "~DFT", 0, name);
        ASSERT_NE(number, 0u);
        std::string made = name;
        // The slash and "~DF" account for the four characters after the folder.
        EXPECT_EQ(made.substr(0, dir.size() + 4), dir + "/~DF");
        EXPECT_EQ(made.substr(made.size() - 4), ".TMP");
        EXPECT_TRUE(fs::exists(made));
        EXPECT_EQ(fs::file_size(made), 0u);
        // The set drops duplicates, so a final size of 5 means five different names.
        names.insert(made);
    }
    EXPECT_EQ(names.size(), 5u);

    char16_t wide[MAX_PATH];
    // A number given by the caller comes back unchanged and appears in the name in hex after the
    // prefix.
    EXPECT_EQ(GetTempFileNameW(utf8ToUtf16(dir).c_str(), u"rsc", 0x1A2B, wide), 0x1A2Bu);
    EXPECT_EQ(utf16ToUtf8(wide), dir + "/rsc1A2B.TMP");
    EXPECT_FALSE(fs::exists(utf16ToUtf8(wide)));  // a given number creates nothing
    char name[MAX_PATH];
    EXPECT_EQ(GetTempFileNameA(path("missing").c_str(), "x", 0, name), 0u);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// Each file holds one byte, so the size check can tell files from the folder. A set is compared
// because the search order is not part of the expectation.
TEST_F(Files, FindMatchesWildcardsIgnoringCase) {
    for (const char* leaf : {"Alpha.txt", "beta.TXT", "gamma.doc", "alphabet"}) writeText(leaf, "x");
    fs::create_directory(path("Sub"));
    // The expected sets fix the wildcard rules: "*.*" also finds names without a dot, such as
    // "alphabet" and "Sub", and "*" does not report "." or "..".
    struct Case {
        const char* pattern;
        std::set<std::string> expected;
    } cases[] = {
        {"*.txt", {"Alpha.txt", "beta.TXT"}},
        {"?ETA.*", {"beta.TXT"}},
        {"alpha*", {"Alpha.txt", "alphabet"}},
        {"*", {"Alpha.txt", "beta.TXT", "gamma.doc", "alphabet", "Sub"}},
        {"*.*", {"Alpha.txt", "beta.TXT", "gamma.doc", "alphabet", "Sub"}},
        {"GAMMA.DOC", {"gamma.doc"}},
        {"*a*et", {"alphabet"}},
        {"sub", {"Sub"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((dir + "\\" + c.pattern).c_str(), &data);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        std::set<std::string> found;
        // FindFirstFileA has already filled in the first match, so it is recorded before asking
        // for the next.
        do {
            found.insert(data.cFileName);
            if (std::string(data.cFileName) == "Sub")
                EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
            else
                EXPECT_EQ(data.nFileSizeLow, 1u);
        } while (FindNextFileA(find, &data));
        // The loop ends on FALSE for the end and for a failure alike; the last error tells them
        // apart, so it is read before other calls.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_EQ(found, c.expected);
        EXPECT_TRUE(FindClose(find));
        // The search handle went stale with the first close.
        EXPECT_FALSE(FindClose(find));
    }
    WIN32_FIND_DATAW wide;
    EXPECT_EQ(FindFirstFileW(utf8ToUtf16(path("zeta*")).c_str(), &wide), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileW(utf8ToUtf16(path("none/*")).c_str(), &wide), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A pattern without wildcards still searches, and the name comes back as spelled on disk.
    HANDLE find = FindFirstFileW(utf8ToUtf16(path("BETA.txt")).c_str(), &wide);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(utf16ToUtf8(wide.cFileName), "beta.TXT");
    EXPECT_FALSE(CloseHandle(find));  // a search is closed by FindClose only
    EXPECT_TRUE(FindClose(find));
}

TEST_F(Files, FullPathsAreAbsoluteAndNormalised) {
    char current[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, current), 0u);
    char buffer[MAX_PATH];
    char* part = nullptr;
    // "a" is cancelled by "..", "." disappears and the backslashes become slashes, leaving
    // "b/c.txt" under the current folder. None of these names has to exist.
    DWORD length = GetFullPathNameA("a\\..\\b\\.\\c.txt", MAX_PATH, buffer, &part);
    std::string expected = std::string(current) + "/b/c.txt";
    EXPECT_EQ(std::string(buffer), expected);
    EXPECT_EQ(length, expected.size());
    ASSERT_NE(part, nullptr);
    // The part pointer points into the buffer, so it is valid only as long as the buffer is.
    EXPECT_STREQ(part, "c.txt");
    EXPECT_EQ(GetFullPathNameA("/x/y/../z", 4, buffer, nullptr), 5u);  // needs "/x/z" + terminator
    char16_t wide[MAX_PATH];
    // The doubled slash becomes one and the closing slash stays, giving five characters.
    EXPECT_EQ(GetFullPathNameW(u"/x//y/", MAX_PATH, wide, nullptr), 5u);
    EXPECT_EQ(std::u16string(wide), u"/x/y/");
}

TEST_F(Files, AttributesTellFoldersFilesAndAbsence) {
    writeText("plain", "x");
    fs::create_directory(path("folder"));
    EXPECT_EQ(GetFileAttributesA(path("folder").c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    // Equality rather than a bit test: a plain writable file has no other flag set.
    EXPECT_EQ(GetFileAttributesA(path("plain").c_str()), FILE_ATTRIBUTE_ARCHIVE);
    // Taking away write permission is what turns the read-only flag on.
    fs::permissions(path("plain"), fs::perms::owner_read);
    EXPECT_EQ(GetFileAttributesW(utf8ToUtf16(path("plain")).c_str()), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(GetFileAttributesA(path("absent").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesA(path("absent/deeper").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Files, AnsiNamesUseTheCodePage) {
    HANDLE file = CreateFileA(path("caf\xE9\x80").c_str(), RW, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(fs::exists(path("caf\xC3\xA9\xE2\x82\xAC")));  // é and the euro sign in UTF-8
    WIN32_FIND_DATAA data;
    // The pattern differs in case from the name on disk, and the result must return in the
    // caller's code page bytes, not in UTF-8.
    HANDLE find = FindFirstFileA(path("CAF*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "caf\xE9\x80");
    FindClose(find);
}

TEST_F(Files, AnsiNamesFollowTheDoubleByteTestPage) {
    // The destructor switches the page back even when an ASSERT leaves the test early; otherwise
    // later tests would read names with the wrong page.
    struct PageSwitch {
        PageSwitch() { useDoubleByteTestPage(true); }
        ~PageSwitch() { useDoubleByteTestPage(false); }
    } doubleBytePage;
    // 0x5C is the trail byte of the pair here, not a separator.
    HANDLE file = CreateFileA(path("\x81\x5C.txt").c_str(), RW, 0, nullptr, CREATE_NEW, 0, nullptr);
    // Were 0x5C taken as a separator, the path would lead into a folder that does not exist and
    // the open would fail.
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    std::u16string wide(1, u'\0');
    // The two bytes form one character, so a single UTF-16 unit is enough room.
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x81\x5C", 2, wide.data(), 1), 1);
    EXPECT_TRUE(fs::exists(path(utf16ToUtf8(wide) + ".txt")));
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(path("*.txt").c_str(), &data);
    EXPECT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "\x81\x5C.txt");
    FindClose(find);
    // The prefix of a temporary name is three whole characters.
    char name[MAX_PATH];
    // The pair counts as one character, so the prefix is the pair, "x" and "y": four bytes, with
    // "z" dropped.
    EXPECT_NE(GetTempFileNameA(dir.c_str(), "\x81\x40xyz", 0, name), 0u);
    EXPECT_NE(std::string(name).find("/\x81\x40xy"), std::string::npos) << name;
}

TEST_F(Files, FileTimesLeaveNullTimesAlone) {
    HANDLE file = open("timed", RW, 0, CREATE_ALWAYS);
    FILETIME created{}, accessed{}, written{};
    ASSERT_TRUE(GetFileTime(file, &created, &accessed, &written));
    FILETIME chosen{0x12345670, 0x01D00000};
    // A null pointer means leave that time alone, so just the write time may change.
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &chosen));
    FILETIME created2{}, accessed2{}, written2{};
    ASSERT_TRUE(GetFileTime(file, &created2, &accessed2, &written2));
    EXPECT_EQ(written2.dwLowDateTime, chosen.dwLowDateTime);
    EXPECT_EQ(written2.dwHighDateTime, chosen.dwHighDateTime);
    EXPECT_EQ(accessed2.dwLowDateTime, accessed.dwLowDateTime);
    FILETIME birth{0x11111110, 0x01C00000};
    ASSERT_TRUE(SetFileTime(file, &birth, nullptr, nullptr));
    // Null is accepted for a time the caller does not want.
    ASSERT_TRUE(GetFileTime(file, &created2, nullptr, &written2));
    EXPECT_EQ(created2.dwHighDateTime, birth.dwHighDateTime);
    EXPECT_EQ(written2.dwLowDateTime, chosen.dwLowDateTime);
    CloseHandle(file);
}

// A hook counts calls from the moment it is set, fails the chosen one and then lets calls through
// again.
TEST_F(Files, TestHooksFailTheNthWriteAndFlush) {
    HANDLE file = open("hooked", RW, 0, CREATE_ALWAYS);
    DWORD count = 0;
    fileWriteFailAfter(2);
    EXPECT_TRUE(WriteFile(file, "a", 1, &count, nullptr));
    EXPECT_FALSE(WriteFile(file, "b", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    // The count held 1 from the first write, so zero shows that the failing call resets it.
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(WriteFile(file, "c", 1, &count, nullptr));
    // The bytes "a" and "c" were stored; the failed "b" left nothing and did not move the
    // position.
    EXPECT_EQ(GetFileSize(file, nullptr), 2u);
    fileFlushFailAfter(1, ERROR_WRITE_FAULT);
    EXPECT_FALSE(FlushFileBuffers(file));
    EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
    EXPECT_TRUE(FlushFileBuffers(file));
    CloseHandle(file);
}

TEST_F(Files, SearchPathLooksThroughFolderLists) {
    fs::create_directory(path("one"));
    fs::create_directory(path("two"));
    writeText("two/tool.dll", "x");
    writeText("one/notes.txt", "x");
    char buffer[MAX_PATH];
    char* part = nullptr;
    std::string folders = path("one") + ";" + path("two");
    // The first folder has no match, so the search goes on to the second. The extension is
    // appended to "TOOL", case is ignored, and the result carries the spelling on disk.
    DWORD length = SearchPathA(folders.c_str(), "TOOL", ".dll", MAX_PATH, buffer, &part);
    EXPECT_EQ(std::string(buffer, length), path("two/tool.dll"));
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part, "tool.dll");
    EXPECT_GT(SearchPathA(folders.c_str(), "notes.txt", ".dll", MAX_PATH, buffer, nullptr), 0u);  // has an extension
    EXPECT_EQ(SearchPathA(folders.c_str(), "absent", nullptr, MAX_PATH, buffer, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // With a full path no folder list is needed.
    EXPECT_EQ(SearchPathA(nullptr, path("one/notes.txt").c_str(), nullptr, 4, buffer, nullptr),
              path("one/notes.txt").size() + 1);  // too small: the size needed
}

TEST_F(Files, OpenFileTestsForAndDeletesFiles) {
    writeText("doomed", "x");
    OFSTRUCT info;
    // The result 1 reports success and is not a handle to close.
    EXPECT_EQ(OpenFile(path("doomed").c_str(), &info, OF_EXIST), 1);
    EXPECT_EQ(std::string(info.szPathName), path("doomed"));
    // The local variable hides the fixture's open method, hence this->.
    HANDLE open = this->open("doomed", R, SR);
    // The reader does not share deletion, so the file must survive; the reason is stored in the
    // structure's error field.
    EXPECT_EQ(OpenFile(path("doomed").c_str(), &info, OF_DELETE), HFILE_ERROR);
    EXPECT_EQ(info.nErrCode, ERROR_SHARING_VIOLATION);
    CloseHandle(open);
    EXPECT_EQ(OpenFile(path("doomed").c_str(), &info, OF_DELETE), 1);
    EXPECT_FALSE(fs::exists(path("doomed")));
    EXPECT_EQ(OpenFile(path("doomed").c_str(), &info, OF_EXIST), HFILE_ERROR);
    EXPECT_EQ(info.nErrCode, ERROR_FILE_NOT_FOUND);
}
