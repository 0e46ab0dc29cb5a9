// The container storage against plain files, phase by phase: a 256 MiB stream in 64 KiB pieces and
// 10,000 small streams in nested storages, each beside the same bytes as plain POSIX files; then
// 16-byte calls and a one-byte commit beside the compound file.
// Run on demand: bin/container_bench [rounds]; CONTAINER_BENCH_DIR overrides the scratch folder.
// Reads follow the writes, so both sides read from the page cache.
#include "omxcask/omxcask.h"
#include "platform/compound_file.h"
#include "platform/task_memory.h"
#include "platform/wide_text.h"
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPiece = 64 * 1024;
constexpr uint32_t kBigPieces = 4096;                    // 256 MiB
// The storages are 10 shelves plus 10 * 10 boxes.
constexpr int kShelves = 10, kBoxes = 10, kItems = 100;  // 110 storages, 10,000 streams
constexpr int kSmallCount = kShelves * kBoxes * kItems;
// Has no STGM_TRANSACTED, so a root opened with it is in direct mode; the transacted phases add
// the flag.
constexpr DWORD kWriteMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kReadMode = STGM_READ | STGM_SHARE_EXCLUSIVE;

// Thrown by the three checks below and caught in main. Unwinding releases the held interfaces and
// removes the scratch folder on the way.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Only failure codes throw. A success code such as S_FALSE passes, which is why callers also
// verify the byte counts.
void check(HRESULT hr, const char* what) {
    if (FAILED(hr)) {
        char text[128];
        std::snprintf(text, sizeof text, "%s failed: 0x%08X", what, static_cast<unsigned>(hr));
        throw Failure(text);
    }
}

// Reads errno for the message, so it must directly follow the system call it reports on.
void checkSys(bool ok, const std::string& what) {
    if (!ok) throw Failure(what + " failed: " + std::strerror(errno));
}

// For results that are wrong although no call reported an error, such as a short count or
// differing bytes.
void verify(bool ok, const std::string& what) {
    if (!ok) throw Failure("wrong result: " + what);
}

// Releases an interface at the end of a scope.
template <typename T>
struct Held {
    // Public so that &held.p can be passed as an out parameter. It must be null at that moment, or
    // the old reference is lost. A Held owns one reference, so it must not be copied: both copies
    // would release it.
    T* p = nullptr;
    ~Held() {
        if (p) p->Release();
    }
    // Does not test for null, so use it only after the call that filled p has passed check.
    T* operator->() const { return p; }
    void reset() {
        if (p) p->Release();
        // Clearing the pointer keeps the destructor from releasing the same reference again.
        p = nullptr;
    }
};

// nftw stops at the first nonzero return, so an entry that cannot be removed ends the cleanup
// there.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

// A fresh folder for one run, removed with everything in it afterwards.
class Scratch {
public:
    Scratch() {
        const char* base = std::getenv("CONTAINER_BENCH_DIR");
        std::string root = base ? base : CONTAINER_BENCH_SCRATCH;
        // The result is ignored because the folder may already exist. If it could not be made,
        // mkdtemp fails next and reports it.
        mkdir(root.c_str(), 0755);
        std::string pattern = root + "/container-bench-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        checkSys(mkdtemp(name.data()) != nullptr, "mkdtemp in " + root);
        path_ = name.data();
    }
    // FTW_DEPTH visits a folder after its contents, which is needed because remove only deletes
    // empty folders. FTW_PHYS keeps the walk from following symbolic links out of the tree. At
    // most 16 folders are held open at once.
    ~Scratch() { nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

template <typename F>
double seconds(F&& work) {
    // The steady clock never jumps when the system time is set. If the work throws, the exception
    // passes through and no time is returned.
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Piece i of the big stream: one of a few patterns, its index stamped in front so that a piece
// read back out of order is caught.
class BigPieces {
public:
    // A byte is the low eight bits of (i * 131 + p * 7) >> 3: for pattern 1, byte 2 is 269 >> 3 =
    // 33.
    BigPieces() : patterns_(kPatterns, std::vector<uint8_t>(kPiece)) {
        for (uint32_t p = 0; p < kPatterns; ++p)
            for (uint32_t i = 0; i < kPiece; ++i) patterns_[p][i] = static_cast<uint8_t>((i * 131 + p * 7) >> 3);
    }
    // Writes the index over the first four bytes of a shared buffer, so the result is good only
    // until another index with the same remainder is asked for. Pieces 20 and 37 both use pattern
    // 3 and differ only in their stamp.
    const uint8_t* piece(uint32_t index) {
        auto& bytes = patterns_[index % kPatterns];
        std::memcpy(bytes.data(), &index, sizeof index);
        return bytes.data();
    }
    // Goes through piece, which stamps the index again before comparing; this is why it cannot be
    // const. The bytes passed in must be the caller's own buffer.
    bool matches(uint32_t index, const uint8_t* bytes) { return std::memcmp(piece(index), bytes, kPiece) == 0; }

private:
    // Reusing 17 buffers avoids holding 256 MiB in memory. Without the stamp, pieces 17 apart
    // would be identical.
    static constexpr uint32_t kPatterns = 17;
    std::vector<std::vector<uint8_t>> patterns_;
};

// Small item k: 100 to 500 bytes taken from a shared pool at an offset of its own.
class SmallItems {
public:
    // Offsets reach 508 and sizes 500, so the furthest byte used is below 1008 and fits the 1024.
    // Widening either range means enlarging the pool.
    SmallItems() : pool_(1024) {
        for (size_t i = 0; i < pool_.size(); ++i) pool_[i] = static_cast<uint8_t>(i * 97 + (i >> 4));
    }
    // The remainder is 0 to 400, hence 100 to 500 bytes. Item 11 gives 407 % 401 = 6, so 106
    // bytes.
    static uint32_t size(int k) { return 100 + static_cast<uint32_t>(k * 37) % 401; }
    // Item 40 starts at 520 % 509 = 11. As 401 and 509 are different primes, a pair of size and
    // offset recurs only after 204,109 items, so no two of the 10,000 share both.
    const uint8_t* bytes(int k) const { return pool_.data() + (k * 13) % 509; }

private:
    std::vector<uint8_t> pool_;
};

// Numbers the items without gaps from 0 to 9999: shelf 2, box 3, item 4 is 23 * 100 + 4 = 2304.
int itemIndex(int shelf, int box, int item) { return (shelf * kBoxes + box) * kItems + item; }
std::u16string numbered(const char16_t* prefix, int i) { return prefix + utf8ToUtf16(std::to_string(i)); }

// The number after a known prefix, or -1 when the name is not prefix + digits below the limit.
int suffixNumber(const std::string& name, const char* prefix, int limit) {
    size_t n = std::strlen(prefix);
    // Rejects a name with another prefix, with nothing after it, or with more than four characters
    // after it; the last keeps value from overflowing. With a limit of 10, "Shelf7" gives 7 and
    // "Shelf12" gives -1.
    if (name.compare(0, n, prefix) != 0 || name.size() == n || name.size() > n + 4) return -1;
    int value = 0;
    for (size_t i = n; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        value = value * 10 + (name[i] - '0');
    }
    return value < limit ? value : -1;
}

// --- the big stream ---

void containerBigWrite(const std::u16string& file, BigPieces& pieces) {
    // The root is declared before the stream because destruction runs in reverse: the stream is
    // then released first, also when a check throws.
    Held<IStorage> root;
    Held<IStream> stream;
    check(StgCreateBento(file.c_str(), kWriteMode | STGM_CREATE, 0, &root.p), "StgCreateBento");
    check(root->CreateStream(u"Big", kWriteMode, 0, 0, &stream.p), "CreateStream");
    for (uint32_t i = 0; i < kBigPieces; ++i) {
        ULONG written = 0;
        check(stream->Write(pieces.piece(i), kPiece, &written), "Write");
        verify(written == kPiece, "short write");
    }
    // Ends the use of the stream before the root commits, rather than at the end of the scope.
    stream.reset();
    check(root->Commit(STGC_DEFAULT), "Commit");
}

void containerBigRead(const std::u16string& file, BigPieces& pieces) {
    Held<IStorage> root;
    Held<IStream> stream;
    check(StgOpenBento(file.c_str(), nullptr, kReadMode, nullptr, 0, &root.p), "StgOpenBento");
    check(root->OpenStream(u"Big", nullptr, kReadMode, 0, &stream.p), "OpenStream");
    // Each piece is compared inside the timed work. plainBigRead does the same comparison, so its
    // cost falls on both sides.
    std::vector<uint8_t> buffer(kPiece);
    for (uint32_t i = 0; i < kBigPieces; ++i) {
        ULONG got = 0;
        check(stream->Read(buffer.data(), kPiece, &got), "Read");
        verify(got == kPiece && pieces.matches(i, buffer.data()), "big stream piece " + std::to_string(i));
    }
    // Starts at 1 so that a Read which leaves the count untouched cannot pass for the end of the
    // stream.
    ULONG got = 1;
    check(stream->Read(buffer.data(), kPiece, &got), "Read at the end");
    verify(got == 0, "bytes past 256 MiB");
}

// One byte in the middle of the big stream changed through a transacted root: the stream is
// copied whole into the working copy when opened, and whole back into the file at commit.
constexpr uint32_t kChangedAt = 100'000'000;

void containerBigChange(const std::u16string& file) {
    Held<IStorage> root;
    Held<IStream> stream;
    check(StgOpenBento(file.c_str(), nullptr, kWriteMode | STGM_TRANSACTED, nullptr, 0, &root.p), "StgOpenBento");
    check(root->OpenStream(u"Big", nullptr, kWriteMode, 0, &stream.p), "OpenStream");
    LARGE_INTEGER at{};
    // Offset 100,000,000 falls in piece 1525, at byte 57,600, far behind that piece's stamp.
    at.QuadPart = kChangedAt;
    check(stream->Seek(at, STREAM_SEEK_SET, nullptr), "Seek");
    check(stream->Write("!", 1, nullptr), "Write");
    stream.reset();
    // With a transacted root the change reaches the file only here; releasing the root without a
    // commit would discard it.
    check(root->Commit(STGC_DEFAULT), "Commit");
}

// Opens the file afresh, so it sees what the commit left there and not the working copy. The size
// check shows that the byte was overwritten and the stream did not grow.
void containerBigCheckChange(const std::u16string& file) {
    Held<IStorage> root;
    Held<IStream> stream;
    check(StgOpenBento(file.c_str(), nullptr, kReadMode, nullptr, 0, &root.p), "StgOpenBento");
    check(root->OpenStream(u"Big", nullptr, kReadMode, 0, &stream.p), "OpenStream");
    LARGE_INTEGER at{};
    at.QuadPart = kChangedAt;
    check(stream->Seek(at, STREAM_SEEK_SET, nullptr), "Seek");
    char byte = 0;
    ULONG got = 0;
    check(stream->Read(&byte, 1, &got), "Read");
    STATSTG stat{};
    // STATFLAG_NONAME leaves the name out, so there is no string to free.
    check(stream->Stat(&stat, STATFLAG_NONAME), "Stat");
    verify(got == 1 && byte == '!' && stat.cbSize.QuadPart == uint64_t(kPiece) * kBigPieces, "changed byte");
}

// Bytes this process has handed to write calls so far (the kernel's count).
uint64_t bytesWrittenSoFar() {
    FILE* io = std::fopen("/proc/self/io", "r");
    // Where the file cannot be opened both readings are 0, and so is the difference reported as
    // the commit's bytes.
    if (!io) return 0;
    char key[32];
    unsigned long long value = 0, written = 0;
    // Every line is a key and a number. The width of 31 leaves room for the terminator in key.
    while (std::fscanf(io, "%31s %llu", key, &value) == 2)
        if (std::strcmp(key, "wchar:") == 0) written = value;
    std::fclose(io);
    return written;
}

// One byte of the big stream changed through a direct root and committed: the bytes the commit
// writes (data and what describes it: tables, directory, label or header).
uint64_t oneByteCommitBytes(IStorage* root) {
    Held<IStream> stream;
    check(root->OpenStream(u"Big", nullptr, kWriteMode, 0, &stream.p), "OpenStream");
    LARGE_INTEGER at{};
    // One byte past the change made by containerBigChange, so that one's '!' stays in place.
    at.QuadPart = kChangedAt + 1;
    // Read after the stream is open, so opening is not counted, but before Write, because in
    // direct mode a write need not wait for the commit to reach the file.
    uint64_t before = bytesWrittenSoFar();
    check(stream->Seek(at, STREAM_SEEK_SET, nullptr), "Seek");
    check(stream->Write("?", 1, nullptr), "Write");
    check(root->Commit(STGC_DEFAULT), "Commit");
    return bytesWrittenSoFar() - before;
}

// Uses a direct root on the file that containerBigChange has already altered, so it must run
// before runRound removes that file.
uint64_t containerOneByteCommitBytes(const std::u16string& file) {
    Held<IStorage> root;
    check(StgOpenBento(file.c_str(), nullptr, kWriteMode, nullptr, 0, &root.p), "StgOpenBento");
    return oneByteCommitBytes(root.p);
}

// Changes the same offset as containerBigChange; fsync takes the place of the commit.
void plainBigChange(const std::string& file) {
    int fd = ::open(file.c_str(), O_WRONLY);
    checkSys(fd >= 0, "open " + file);
    checkSys(::pwrite(fd, "!", 1, kChangedAt) == 1 && ::fsync(fd) == 0, "pwrite");
    ::close(fd);
}

void plainBigWrite(const std::string& file, BigPieces& pieces) {
    int fd = ::open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    checkSys(fd >= 0, "open " + file);
    for (uint32_t i = 0; i < kBigPieces; ++i) checkSys(::write(fd, pieces.piece(i), kPiece) == kPiece, "write");
    // Part of the timed work, as the counterpart of the commit; without it only the copy into the
    // page cache would be measured.
    checkSys(::fsync(fd) == 0, "fsync");
    checkSys(::close(fd) == 0, "close");
}

void plainBigRead(const std::string& file, BigPieces& pieces) {
    int fd = ::open(file.c_str(), O_RDONLY);
    checkSys(fd >= 0, "open " + file);
    std::vector<uint8_t> buffer(kPiece);
    for (uint32_t i = 0; i < kBigPieces; ++i) {
        checkSys(::read(fd, buffer.data(), kPiece) == kPiece, "read");
        verify(pieces.matches(i, buffer.data()), "plain piece " + std::to_string(i));
    }
    // A read of zero bytes confirms that the file ends exactly after the last piece.
    verify(::read(fd, buffer.data(), kPiece) == 0, "bytes past 256 MiB");
    ::close(fd);
}

// --- the small streams: Shelf<s>/Box<b>/Item<i> ---

void containerSmallWrite(const std::u16string& file, const SmallItems& items, DWORD extraMode) {
    // extraMode is 0 or STGM_TRANSACTED and goes to the root alone; the storages below it are
    // created with kWriteMode.
    Held<IStorage> root;
    check(StgCreateBento(file.c_str(), kWriteMode | STGM_CREATE | extraMode, 0, &root.p), "StgCreateBento");
    for (int s = 0; s < kShelves; ++s) {
        Held<IStorage> shelf;
        check(root->CreateStorage(numbered(u"Shelf", s).c_str(), kWriteMode, 0, 0, &shelf.p), "CreateStorage");
        for (int b = 0; b < kBoxes; ++b) {
            Held<IStorage> box;
            check(shelf->CreateStorage(numbered(u"Box", b).c_str(), kWriteMode, 0, 0, &box.p), "CreateStorage");
            for (int i = 0; i < kItems; ++i) {
                int k = itemIndex(s, b, i);
                // Scoped to one pass of the loop, so each stream is released before the next is
                // created and before the box commits.
                Held<IStream> stream;
                ULONG written = 0;
                check(box->CreateStream(numbered(u"Item", i).c_str(), kWriteMode, 0, 0, &stream.p), "CreateStream");
                check(stream->Write(items.bytes(k), SmallItems::size(k), &written), "Write");
                verify(written == SmallItems::size(k), "short write");
            }
            // Commits run from the inside out, box, shelf, then root, so a parent commits after
            // everything below it.
            if (extraMode & STGM_TRANSACTED) check(box->Commit(STGC_DEFAULT), "Commit box");
        }
        if (extraMode & STGM_TRANSACTED) check(shelf->Commit(STGC_DEFAULT), "Commit shelf");
    }
    check(root->Commit(STGC_DEFAULT), "Commit");
}

// Walks one storage level; returns the number of streams found below it, each of the right size.
int containerEnumerate(IStorage* storage, int depth, int prefix) {
    // The depth picks the expected name and count, while prefix carries the numbers of the levels
    // above. Shelf2/Box3/Item4 goes 2, then 2 * 10 + 3 = 23, then 23 * 100 + 4 = 2304, the same
    // number itemIndex gives.
    static const char* const kPrefixes[] = {"Shelf", "Box", "Item"};
    static const int kLimits[] = {kShelves, kBoxes, kItems};
    Held<IEnumSTATSTG> elements;
    check(storage->EnumElements(0, nullptr, 0, &elements.p), "EnumElements");
    int streams = 0, seen = 0;
    STATSTG stat{};
    ULONG fetched = 0;
    // Next returns S_FALSE once the elements run out, which ends the loop.
    while (elements->Next(1, &stat, &fetched) == S_OK && fetched == 1) {
        std::u16string wide = stat.pwcsName;
        // The caller owns the name Next returns; it is copied first and then freed, before any
        // check can throw.
        CoTaskMemFree(stat.pwcsName);
        std::string name = utf16ToUtf8(wide);
        int n = suffixNumber(name, kPrefixes[depth], kLimits[depth]);
        verify(n >= 0, "unexpected element " + name);
        ++seen;
        if (depth < 2) {
            verify(stat.type == STGTY_STORAGE, name + " is not a storage");
            Held<IStorage> child;
            check(storage->OpenStorage(wide.c_str(), nullptr, kReadMode, nullptr, 0, &child.p), "OpenStorage");
            streams += containerEnumerate(child.p, depth + 1, prefix * kLimits[depth] + n);
        } else {
            int k = prefix * kItems + n;
            verify(stat.type == STGTY_STREAM && stat.cbSize.QuadPart == SmallItems::size(k), "size of " + name);
            ++streams;
        }
    }
    // Each name was already held to its limit, so a missing or extra element shows up here as a
    // wrong count.
    verify(seen == kLimits[depth], "element count at depth " + std::to_string(depth));
    return streams;
}

// Opens storages but no streams: the sizes come with the enumeration itself.
void containerSmallList(const std::u16string& file) {
    Held<IStorage> root;
    check(StgOpenBento(file.c_str(), nullptr, kReadMode, nullptr, 0, &root.p), "StgOpenBento");
    verify(containerEnumerate(root.p, 0, 0) == kSmallCount, "stream count");
}

void containerSmallRead(const std::u16string& file, const SmallItems& items) {
    Held<IStorage> root;
    check(StgOpenBento(file.c_str(), nullptr, kReadMode, nullptr, 0, &root.p), "StgOpenBento");
    // Larger than the biggest item, 500 bytes, so a stream that is too long yields a larger count
    // and fails the check instead of being cut to fit.
    std::vector<uint8_t> buffer(1024);
    for (int s = 0; s < kShelves; ++s) {
        Held<IStorage> shelf;
        check(root->OpenStorage(numbered(u"Shelf", s).c_str(), nullptr, kReadMode, nullptr, 0, &shelf.p),
              "OpenStorage");
        for (int b = 0; b < kBoxes; ++b) {
            Held<IStorage> box;
            check(shelf->OpenStorage(numbered(u"Box", b).c_str(), nullptr, kReadMode, nullptr, 0, &box.p),
                  "OpenStorage");
            for (int i = 0; i < kItems; ++i) {
                int k = itemIndex(s, b, i);
                Held<IStream> stream;
                ULONG got = 0;
                check(box->OpenStream(numbered(u"Item", i).c_str(), nullptr, kReadMode, 0, &stream.p), "OpenStream");
                check(stream->Read(buffer.data(), ULONG(buffer.size()), &got), "Read");
                verify(got == SmallItems::size(k) && std::memcmp(buffer.data(), items.bytes(k), got) == 0,
                       "bytes of item " + std::to_string(k));
            }
        }
    }
}

// A negative box or item leaves that level out: plainPath(base, 2, 3) is the folder
// base/shelf2/box3.
std::string plainPath(const std::string& base, int s, int b = -1, int i = -1) {
    std::string path = base + "/shelf" + std::to_string(s);
    if (b >= 0) path += "/box" + std::to_string(b);
    if (i >= 0) path += "/item" + std::to_string(i);
    return path;
}

// Flushing a file does not guarantee that its entry in the folder is on disk, so the folder needs
// an fsync of its own.
void fsyncFolder(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    checkSys(fd >= 0 && ::fsync(fd) == 0, "fsync " + path);
    ::close(fd);
}

// With flush, every file and every folder is flushed: the durability a container commit gives
// its file. Without, the page cache alone, to show what the flushes cost.
void plainSmallWrite(const std::string& base, const SmallItems& items, bool flush) {
    // The base must not exist yet, which is why the flushed and unflushed runs use different
    // folders.
    checkSys(mkdir(base.c_str(), 0755) == 0, "mkdir " + base);
    for (int s = 0; s < kShelves; ++s) {
        checkSys(mkdir(plainPath(base, s).c_str(), 0755) == 0, "mkdir");
        for (int b = 0; b < kBoxes; ++b) {
            std::string box = plainPath(base, s, b);
            checkSys(mkdir(box.c_str(), 0755) == 0, "mkdir " + box);
            for (int i = 0; i < kItems; ++i) {
                int k = itemIndex(s, b, i);
                std::string file = plainPath(base, s, b, i);
                int fd = ::open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
                checkSys(fd >= 0, "open " + file);
                checkSys(::write(fd, items.bytes(k), SmallItems::size(k)) == ssize_t(SmallItems::size(k)), "write");
                // Without flush the test short-circuits and fsync is not called.
                checkSys(!flush || ::fsync(fd) == 0, "fsync");
                checkSys(::close(fd) == 0, "close");
            }
            // A folder is flushed once all its entries exist: the box after its items, the shelf
            // after its boxes, the base last.
            if (flush) fsyncFolder(box);
        }
        if (flush) fsyncFolder(plainPath(base, s));
    }
    if (flush) fsyncFolder(base);
}

// Builds item numbers as containerEnumerate does, but readdir gives no sizes, so each entry costs
// a further stat call.
int plainEnumerate(const std::string& path, int depth, int prefix) {
    static const char* const kPrefixes[] = {"shelf", "box", "item"};
    static const int kLimits[] = {kShelves, kBoxes, kItems};
    DIR* folder = opendir(path.c_str());
    checkSys(folder != nullptr, "opendir " + path);
    int streams = 0, seen = 0;
    while (dirent* e = readdir(folder)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        int n = suffixNumber(name, kPrefixes[depth], kLimits[depth]);
        verify(n >= 0, "unexpected file " + name);
        ++seen;
        struct stat st {};
        // Looks the name up relative to the open folder and does not follow links, so a symbolic
        // link fails the type checks below.
        checkSys(fstatat(dirfd(folder), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0, "stat " + name);
        if (depth < 2) {
            verify(S_ISDIR(st.st_mode), name + " is not a folder");
            streams += plainEnumerate(path + "/" + name, depth + 1, prefix * kLimits[depth] + n);
        } else {
            verify(S_ISREG(st.st_mode) && st.st_size == off_t(SmallItems::size(prefix * kItems + n)),
                   "size of " + name);
            ++streams;
        }
    }
    closedir(folder);
    verify(seen == kLimits[depth], "file count at depth " + std::to_string(depth));
    return streams;
}

void plainSmallRead(const std::string& base, const SmallItems& items) {
    std::vector<uint8_t> buffer(1024);
    for (int s = 0; s < kShelves; ++s)
        for (int b = 0; b < kBoxes; ++b)
            for (int i = 0; i < kItems; ++i) {
                int k = itemIndex(s, b, i);
                std::string file = plainPath(base, s, b, i);
                int fd = ::open(file.c_str(), O_RDONLY);
                checkSys(fd >= 0, "open " + file);
                // A failed read gives -1, which fails the size comparison first, so memcmp is not
                // reached with a negative length.
                ssize_t got = ::read(fd, buffer.data(), buffer.size());
                ::close(fd);
                verify(got == ssize_t(SmallItems::size(k)) && std::memcmp(buffer.data(), items.bytes(k), got) == 0,
                       "bytes of file " + std::to_string(k));
            }
}

// --- small calls and one-byte commits, beside the compound file ---

constexpr int kSmallCalls = 200'000;
// 200,000 calls of 16 bytes move 3,200,000 bytes each way.
constexpr ULONG kSmallCall = 16;

struct SmallCallTimes {
    double write, read;  // microseconds per call
};

// 16-byte Writes one after another into a new stream, then 16-byte Reads of them from the start.
SmallCallTimes smallCalls(IStorage* root) {
    Held<IStream> stream;
    check(root->CreateStream(u"Calls", kWriteMode | STGM_CREATE, 0, 0, &stream.p), "CreateStream");
    // Fifteen characters and the terminating zero fill the 16 bytes exactly.
    uint8_t bytes[kSmallCall] = "0123456789abcde";
    ULONG done = 0;
    double write = seconds([&] {
        for (int i = 0; i < kSmallCalls; ++i) check(stream->Write(bytes, kSmallCall, &done), "Write");
    });
    LARGE_INTEGER start{};
    // Writing left the position at the end of the stream, so the reads need it moved back to the
    // start.
    check(stream->Seek(start, STREAM_SEEK_SET, nullptr), "Seek");
    double read = seconds([&] {
        for (int i = 0; i < kSmallCalls; ++i) check(stream->Read(bytes, kSmallCall, &done), "Read");
    });
    verify(done == kSmallCall && bytes[0] == '0', "small reads");
    // Converts total seconds to microseconds per call: 0.5 seconds over 200,000 calls is 2.5.
    return {write * 1e6 / kSmallCalls, read * 1e6 / kSmallCalls};
}

struct CompoundFigures {
    SmallCallTimes calls;
    uint64_t oneByteCommit;
};

// The same work on a compound file: 16-byte calls, then the 256 MiB stream and its one-byte commit.
CompoundFigures compoundFigures(const std::string& dir, BigPieces& pieces) {
    std::string path = dir + "/big.cfb";
    std::u16string file = utf8ToUtf16(path);
    CompoundFigures figures{};
    {
        // The inner scope releases this root, and with it the exclusive hold on the file, before
        // the file is opened again below.
        Held<IStorage> root;
        Held<IStream> stream;
        check(StgCreateDocfile(file.c_str(), kWriteMode | STGM_CREATE, 0, &root.p), "StgCreateDocfile");
        figures.calls = smallCalls(root.p);
        check(root->CreateStream(u"Big", kWriteMode, 0, 0, &stream.p), "CreateStream");
        for (uint32_t i = 0; i < kBigPieces; ++i) check(stream->Write(pieces.piece(i), kPiece, nullptr), "Write");
        stream.reset();
        check(root->Commit(STGC_DEFAULT), "Commit");
    }
    // Reopened in direct mode so that the commit is measured on an already committed file, as in
    // containerOneByteCommitBytes.
    Held<IStorage> root;
    check(StgOpenStorage(file.c_str(), nullptr, kWriteMode, nullptr, 0, &root.p), "StgOpenStorage");
    figures.oneByteCommit = oneByteCommitBytes(root.p);
    // Released before the file is removed, instead of at the end of the function.
    root.reset();
    ::remove(path.c_str());
    return figures;
}

// Only the calls are timed, so there is no commit here; the file is left for Scratch to remove.
SmallCallTimes containerSmallCalls(const std::string& dir) {
    Held<IStorage> root;
    std::u16string file = utf8ToUtf16(dir + "/calls.bento");
    check(StgCreateBento(file.c_str(), kWriteMode | STGM_CREATE, 0, &root.p), "StgCreateBento");
    return smallCalls(root.p);
}

// The ratio is container over compound file, so a value below 1 means the container was faster.
void printSmallCalls(const SmallCallTimes& container, const SmallCallTimes& compound) {
    std::printf("%-44s %12s %12s %9s\n", "small calls", "container us", "compound us", "ratio");
    std::printf("%-44s %12.3f %12.3f %9.2f\n", "16-byte Write", container.write, compound.write,
                container.write / compound.write);
    std::printf("%-44s %12.3f %12.3f %9.2f\n", "16-byte Read", container.read, compound.read,
                container.read / compound.read);
}

// --- the table ---

struct Row {
    // Holds only the pointer, so it has to name a string that outlives the row; the phases are
    // literals.
    const char* phase;
    double container, plain;
};

uint64_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

uint64_t allocatedBelow(const std::string& path) {
    // nftw passes no user data to its callback, and a lambda used as a plain function pointer
    // cannot capture, so the sum is static. It is reset on each call, and two calls must not
    // overlap.
    static uint64_t total;
    total = 0;
    nftw(
        path.c_str(),
        [](const char*, const struct stat* st, int, struct FTW*) {
            // st_blocks counts units of 512 bytes whatever the block size of the file system.
            // Folders are visited too, so their own blocks are included.
            total += uint64_t(st->st_blocks) * 512;
            return 0;
        },
        16, FTW_PHYS);
    return total;
}

void runRound(int round) {
    // Declared first, so it is destroyed last and removes the folder after everything else in the
    // round is gone, also when a phase throws.
    Scratch scratch;
    const std::string& dir = scratch.path();
    BigPieces pieces;
    SmallItems items;
    std::vector<Row> rows;

    std::string bigBento = dir + "/big.bento", bigPlain = dir + "/big.bin";
    std::u16string bigBentoWide = utf8ToUtf16(bigBento);
    // The braces evaluate in order, so the container is timed before the plain file. Both files
    // stay for the next phases, and reading has to precede the change, since a changed byte would
    // no longer match its piece.
    rows.push_back({"256 MiB: write 64 KiB x 4096, commit", seconds([&] { containerBigWrite(bigBentoWide, pieces); }),
                    seconds([&] { plainBigWrite(bigPlain, pieces); })});
    rows.push_back({"256 MiB: reopen, read 64 KiB x 4096", seconds([&] { containerBigRead(bigBentoWide, pieces); }),
                    seconds([&] { plainBigRead(bigPlain, pieces); })});
    // Taken before the change, so that the report can show how much one changed byte made the file
    // grow.
    uint64_t bigContainerBytes = fileSize(bigBento);
    rows.push_back({"256 MiB: transacted, change 1 byte, commit", seconds([&] { containerBigChange(bigBentoWide); }),
                    seconds([&] { plainBigChange(bigPlain); })});
    // Runs outside seconds, so checking adds nothing to any row.
    containerBigCheckChange(bigBentoWide);
    uint64_t changedContainerBytes = fileSize(bigBento);
    uint64_t containerCommitBytes = containerOneByteCommitBytes(bigBentoWide);
    ::remove(bigBento.c_str());
    ::remove(bigPlain.c_str());

    SmallCallTimes containerCalls = containerSmallCalls(dir);
    CompoundFigures compound = compoundFigures(dir, pieces);

    std::string smallBento = dir + "/small.bento", smallTransacted = dir + "/small-transacted.bento";
    std::string smallPlain = dir + "/files", unflushedPlain = dir + "/unflushed";
    std::u16string smallWide = utf8ToUtf16(smallBento), transactedWide = utf8ToUtf16(smallTransacted);
    // Timed once and used in two rows, as is directWrite; repeating the work would fail, because
    // the folder then exists.
    double plainWrite = seconds([&] { plainSmallWrite(smallPlain, items, true); });
    double directWrite = seconds([&] { containerSmallWrite(smallWide, items, 0); });
    rows.push_back({"10,000 small: create, write, commit", directWrite, plainWrite});
    rows.push_back({"  the same, transacted storages",
                    seconds([&] { containerSmallWrite(transactedWide, items, STGM_TRANSACTED); }), plainWrite});
    // Sets the committed container write against plain files left in the page cache.
    rows.push_back({"  the same, plain files not fsynced", directWrite,
                    seconds([&] { plainSmallWrite(unflushedPlain, items, false); })});
    rows.push_back({"10,000 small: reopen, enumerate, sizes", seconds([&] { containerSmallList(smallWide); }),
                    seconds([&] { verify(plainEnumerate(smallPlain, 0, 0) == kSmallCount, "file count"); })});
    rows.push_back({"10,000 small: open and read each", seconds([&] { containerSmallRead(smallWide, items); }),
                    seconds([&] { plainSmallRead(smallPlain, items); })});
    // An untimed check that the transacted file holds all 10,000 streams in their right sizes;
    // their contents are not compared.
    containerSmallList(transactedWide);

    std::printf("round %d (scratch %s)\n", round, dir.c_str());
    std::printf("%-44s %12s %12s %9s\n", "phase", "container s", "plain s", "ratio");
    for (const Row& row : rows)
        std::printf("%-44s %12.4f %12.4f %9.3f\n", row.phase, row.container, row.plain, row.container / row.plain);
    std::printf(
        "container file: 256 MiB stream %.1f MiB (%.1f MiB after the change); 10,000 small %.1f KiB (plain files take "
        "%.1f KiB on disk, "
        "%d KiB of data)\n\n",
        bigContainerBytes / 1048576.0, changedContainerBytes / 1048576.0, fileSize(smallBento) / 1024.0,
        allocatedBelow(smallPlain) / 1024.0, [] {
            // Adds up the item sizes themselves, giving the data without any storage overhead, in
            // whole KiB rounded down.
            uint64_t sum = 0;
            for (int k = 0; k < kSmallCount; ++k) sum += SmallItems::size(k);
            return int(sum / 1024);
        }());
    std::printf(
        "one-byte commit in the 256 MiB stream (direct): container writes %llu bytes, compound file %llu bytes\n\n",
        static_cast<unsigned long long>(containerCommitBytes), static_cast<unsigned long long>(compound.oneByteCommit));
    printSmallCalls(containerCalls, compound.calls);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, in which case no round runs and the exit code is
    // 0.
    int rounds = argc > 1 ? std::atoi(argv[1]) : 1;
    try {
        for (int round = 1; round <= rounds; ++round) runRound(round);
    } catch (const std::exception& e) {
        // The first failure ends the program, and later rounds are not tried. Catching it here
        // also guarantees the unwinding that removes the scratch folder.
        std::fprintf(stderr, "container_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
