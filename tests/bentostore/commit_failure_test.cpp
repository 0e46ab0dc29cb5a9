// Commits that fail: at every allocation of a direct and of a transacted commit (the container
// library's included), and on a full container. A failure leaves the last commit on disk, and a
// later good commit and later changes still reach the file.
#include <map>
#include "omxcask/test_hooks.h"
#include "test_support.h"

namespace {

// Everything below a storage: stream paths and their bytes.
using Contents = std::map<std::u16string, std::vector<uint8_t>>;

void collect(IStorage* storage, const std::u16string& prefix, Contents& out) {
    for (auto& [name, type] : listElements(storage)) {
        if (type == STGTY_STREAM) {
            out[prefix + name] = readStream(storage, name.c_str());
            continue;
        }
        IStorage* child = nullptr;
        ASSERT_EQ(storage->OpenStorage(name.c_str(), nullptr, READ_EXCL, nullptr, 0, &child), S_OK);
        collect(child, prefix + name + u"/", out);
        child->Release();
    }
}

// "name:size:checksum ..." for failure messages.
std::string describe(const Contents& contents) {
    std::string text;
    for (auto& [name, bytes] : contents) {
        uint32_t sum = 0;
        for (uint8_t b : bytes) sum = sum * 31 + b;
        text += utf16ToUtf8(name) + ":" + std::to_string(bytes.size()) + ":" + std::to_string(sum) + " ";
    }
    return text;
}

Contents contentsOfFile(const std::u16string& file) {
    Contents contents;
    IStorage* root = openRoot(file, READ_EXCL);
    if (!root) return contents;
    collect(root, u"", contents);
    root->Release();
    return contents;
}

// The change every commit below carries: a stream gone, one new, one changed, one new in a child.
// Paths in `expected` start with `at`, the storage's own path.
void change(IStorage* root, Contents& expected, const std::u16string& at) {
    EXPECT_EQ(root->DestroyElement(u"a"), S_OK);
    expected.erase(at + u"a");
    writeStream(root, u"big", patternBytes(20000, 5));
    expected[at + u"big"] = patternBytes(20000, 5);
    IStream* b = nullptr;
    ASSERT_EQ(root->OpenStream(u"b", nullptr, RW_EXCL, 0, &b), S_OK);
    LARGE_INTEGER position{};
    position.QuadPart = 100;
    ASSERT_EQ(b->Seek(position, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(b->Write("CHANGED", 7, nullptr), S_OK);
    b->Release();
    std::copy_n("CHANGED", 7, expected[at + u"b"].begin() + 100);
    IStorage* s = nullptr;
    ASSERT_EQ(root->OpenStorage(u"s", nullptr, RW_EXCL, nullptr, 0, &s), S_OK);
    writeStream(s, u"y", patternBytes(300, 6));
    s->Release();
    expected[at + u"s/y"] = patternBytes(300, 6);
}

}  // namespace

class CommitFailures : public BentoFolder {
protected:
    CommitFailures() : BentoFolder(true) {}

    // The committed state every sweep starts from, in the root or in its child "t".
    Contents makeBase(const std::u16string& file, bool inChild = false) {
        IStorage* root = createRoot(file);
        IStorage* top = root;
        if (inChild) EXPECT_EQ(root->CreateStorage(u"t", RW_EXCL, 0, 0, &top), S_OK);
        writeStream(top, u"a", patternBytes(3000, 1));
        writeStream(top, u"b", patternBytes(2000, 2));
        IStorage* s = nullptr;
        EXPECT_EQ(top->CreateStorage(u"s", RW_EXCL, 0, 0, &s), S_OK);
        writeStream(s, u"x", patternBytes(500, 3));
        s->Release();
        if (inChild) top->Release();
        root->Release();
        return contentsOfFile(file);
    }
};

// The n-th allocation of the commit fails, for every n until the commit succeeds: of a direct
// root, a transacted root, and a transacted storage inside a direct root (whose failed commit
// must not reach the file when the root is released, unless a retried commit succeeds first).
TEST_F(CommitFailures, EveryAllocationOfACommitMayFail) {
    enum Mode { direct, transacted, transactedChild };
    for (Mode mode : {direct, transacted, transactedChild}) {
        SCOPED_TRACE(mode == direct ? "direct" : mode == transacted ? "transacted" : "transacted child");
        std::u16string file = path("work.ben"), copy = path("copy.ben");
        const std::u16string at = mode == transactedChild ? u"t/" : u"";
        const Contents base = makeBase(path("base.ben"), mode == transactedChild);
        ASSERT_EQ(base.size(), 3u);
        int failures = 0;
        bool committed = false;
        for (unsigned n = 1; !committed && n < 5000; ++n) {
            SCOPED_TRACE(n);
            writeFileBytes(narrow("work.ben"), fileBytes(narrow("base.ben")));
            IStorage* root = openRoot(file, RW_EXCL | (mode == transacted ? STGM_TRANSACTED : 0));
            ASSERT_NE(root, nullptr);
            IStorage* changed = root;
            if (mode == transactedChild)
                ASSERT_EQ(root->OpenStorage(u"t", nullptr, RW_EXCL | STGM_TRANSACTED, nullptr, 0, &changed), S_OK);
            Contents expected = base;
            change(changed, expected, at);
            benMemoryFailAfter(n);
            HRESULT hr = changed->Commit(STGC_DEFAULT);
            benMemoryFailAfter(0);
            committed = SUCCEEDED(hr);
            if (!committed) {
                ++failures;
                EXPECT_TRUE(isLackOfMemory(hr)) << hr;
                // The file holds the last commit, as a crash now would leave it.
                writeFileBytes(narrow("copy.ben"), fileBytes(narrow("work.ben")));
                EXPECT_EQ(describe(contentsOfFile(copy)), describe(base)) << "a failed commit changed the file";
                if (mode == transactedChild && n % 2) {
                    // Given up: releasing everything keeps the last commit.
                    changed->Release();
                    root->Release();
                    EXPECT_EQ(describe(contentsOfFile(file)), describe(base)) << "a failed commit was made durable";
                    continue;
                }
                EXPECT_EQ(changed->Commit(STGC_DEFAULT), S_OK) << "a retried commit must succeed";
            }
            // Later changes persist: at release for a direct root, through a commit for a transacted one.
            writeStream(root, u"later", patternBytes(10, 7));
            expected[u"later"] = patternBytes(10, 7);
            if (mode == transacted) EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
            if (changed != root) changed->Release();
            root->Release();
            EXPECT_EQ(describe(contentsOfFile(file)), describe(expected)) << "changes lost after a failed commit";
        }
        EXPECT_TRUE(committed);
        EXPECT_GT(failures, 5);
    }
}

// A child storage whose directory cannot be written at its release (each allocation failing in
// turn): the root's next commit either carries the child whole or fails and leaves the last commit.
TEST_F(CommitFailures, AChildDirectoryLostAtReleaseIsNeverHalfCommitted) {
    const Contents base = makeBase(path("base.ben"));
    Contents full = base;
    full.erase(u"s/x");
    full[u"s/y"] = patternBytes(300, 6);
    for (unsigned n = 1;; ++n) {
        SCOPED_TRACE(n);
        writeFileBytes(narrow("work.ben"), fileBytes(narrow("base.ben")));
        IStorage* root = openRoot(path("work.ben"));
        IStorage* s = nullptr;
        ASSERT_EQ(root->OpenStorage(u"s", nullptr, RW_EXCL, nullptr, 0, &s), S_OK);
        ASSERT_EQ(s->DestroyElement(u"x"), S_OK);
        writeStream(s, u"y", patternBytes(300, 6));
        benMemoryFailAfter(n);
        s->Release();
        bool fired = benMemoryFailCountdown() == 0;
        benMemoryFailAfter(0);
        HRESULT hr = root->Commit(STGC_DEFAULT);
        root->Release();
        EXPECT_EQ(describe(contentsOfFile(path("work.ben"))), describe(SUCCEEDED(hr) ? full : base)) << hr;
        if (!fired) break;
    }
}

// A container at its size limit: the commit answers "medium full" and the file keeps its last commit.
TEST_F(CommitFailures, FullContainerGivesMediumFull) {
    std::u16string file = path("full.ben");
    const Contents base = makeBase(file);
    // The same commit with its label moved to just below the 2 GiB limit (a hole before it): the
    // label points at the table where it was, and nothing more fits.
    std::vector<uint8_t> bytes = fileBytes(narrow("full.ben"));
    std::vector<uint8_t> label(bytes.end() - 24, bytes.end());
    bytes.resize(bytes.size() - 24);
    writeFileBytes(narrow("full.ben"), bytes);
    FILE* f = fopen(narrow("full.ben").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseeko(f, off_t(0x7FFFFFFF) - 24 - 8, SEEK_SET), 0);
    ASSERT_EQ(fwrite(label.data(), 1, 24, f), 24u);
    fclose(f);
    ASSERT_TRUE(contentsOfFile(file) == base);

    IStorage* root = openRoot(file);
    ASSERT_NE(root, nullptr);
    IStream* more = nullptr;
    ASSERT_EQ(root->CreateStream(u"more", RW_EXCL, 0, 0, &more), S_OK);
    std::vector<uint8_t> big = patternBytes(100000, 8);
    EXPECT_EQ(more->Write(big.data(), ULONG(big.size()), nullptr), STG_E_MEDIUMFULL);
    more->Release();
    EXPECT_EQ(root->Commit(STGC_DEFAULT), STG_E_MEDIUMFULL);
    root->Release();
    EXPECT_TRUE(contentsOfFile(file) == base);
}
