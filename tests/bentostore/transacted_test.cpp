// Transacted storages: working copies committed into their base or reverted.
#include "platform/files.h"
#include "platform/task_memory.h"
#include "storage.h"
#include "test_support.h"

namespace {
// Checks that changes made in a transacted storage stay in its working copy until Commit, and are
// gone after Revert or a release without commit. Each test starts from the same base file, changes
// it through a root or its child "sub", then looks at the outcome through a fresh open, the raw
// file bytes or the storage still in hand. A commit moves changes up one level: from a child to
// its parent, and from a transacted root to the file. A root is released before its file is opened
// again, since the share modes used here would conflict.
constexpr DWORD TX_RW = STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

class Transacted : public BentoFolder {
protected:
    // The root is opened direct, so the content reaches the file without a Commit. The creation
    // order keep, drop, sub matters: later tests check names by position. Each stream has its own
    // size and pattern argument, so data that ends up under the wrong name is noticed.
    void buildBase(const std::string& leaf) {
        IStorage* root = createRoot(path(leaf));
        ASSERT_NE(root, nullptr);
        writeStream(root, u"keep", patternBytes(3000, 1));
        writeStream(root, u"drop", patternBytes(50, 2));
        IStorage* sub = nullptr;
        ASSERT_EQ(root->CreateStorage(u"sub", RW_EXCL, 0, 0, &sub), S_OK);
        writeStream(sub, u"inside", patternBytes(900, 3));
        sub->Release();
        root->Release();
    }
};
}  // namespace

TEST_F(Transacted, UncommittedRootLeavesTheFileByteIdentical) {
    buildBase("base.ben");
    std::vector<uint8_t> before = fileBytes(narrow("base.ben"));
    IStorage* root = openRoot(path("base.ben"), TX_RW);
    ASSERT_NE(root, nullptr);
    writeStream(root, u"new", patternBytes(10, 4));
    ASSERT_EQ(root->DestroyElement(u"keep"), S_OK);
    IStorage* sub = nullptr;
    // The child is opened direct inside a transacted root, so its deletion lands in the root's
    // working copy and must vanish along with it.
    ASSERT_EQ(root->OpenStorage(u"sub", nullptr, RW_EXCL, nullptr, 0, &sub), S_OK);
    ASSERT_EQ(sub->DestroyElement(u"inside"), S_OK);
    sub->Release();
    root->Release();
    // The comparison comes after the release, so a write made while closing would be caught as
    // well.
    EXPECT_EQ(fileBytes(narrow("base.ben")), before);
}

TEST_F(Transacted, CommitCarriesChangesIntoTheFile) {
    buildBase("base.ben");
    IStorage* root = openRoot(path("base.ben"), TX_RW);
    writeStream(root, u"new", patternBytes(10, 4));
    ASSERT_EQ(root->DestroyElement(u"drop"), S_OK);
    // A rename must keep both the bytes and the position: the checks below find "kept" first in
    // the list with the 3000 bytes of "keep".
    ASSERT_EQ(root->RenameElement(u"keep", u"kept"), S_OK);
    IStorage* sub = nullptr;
    ASSERT_EQ(root->OpenStorage(u"sub", nullptr, RW_EXCL, nullptr, 0, &sub), S_OK);
    writeStream(sub, u"second", patternBytes(20, 5));
    sub->Release();
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    writeStream(root, u"after", patternBytes(10, 6));  // not committed
    root->Release();

    root = openRoot(path("base.ben"), READ_EXCL);
    auto names = listElements(root);
    std::vector<std::u16string> only;
    for (auto& n : names) only.push_back(n.first);
    // The base order keep, drop, sub becomes kept, new, sub. "drop" still existed when "new" was
    // written, so "new" cannot have had that slot from the start. "after" is missing because it
    // was written after the commit.
    EXPECT_EQ(only, (std::vector<std::u16string>{u"kept", u"new", u"sub"}));  // "new" took the slot of "drop"
    EXPECT_EQ(readStream(root, u"kept"), patternBytes(3000, 1));
    EXPECT_EQ(readStream(root, u"new"), patternBytes(10, 4));
    ASSERT_EQ(root->OpenStorage(u"sub", nullptr, READ_EXCL, nullptr, 0, &sub), S_OK);
    // "inside" was not touched in the transaction, so this shows that a commit keeps the child's
    // old entries beside the added "second".
    EXPECT_EQ(readStream(sub, u"inside"), patternBytes(900, 3));
    EXPECT_EQ(readStream(sub, u"second"), patternBytes(20, 5));
    sub->Release();
    root->Release();
}

TEST_F(Transacted, RevertRestoresTheBaseEntries) {
    buildBase("base.ben");
    IStorage* root = openRoot(path("base.ben"), TX_RW);
    // This stream is deliberately kept open across the Revert to see what becomes of objects
    // handed out earlier.
    IStream* keep = nullptr;
    ASSERT_EQ(root->OpenStream(u"keep", nullptr, RW_EXCL, 0, &keep), S_OK);
    ASSERT_EQ(keep->Write("changed", 7, nullptr), S_OK);
    ASSERT_EQ(root->DestroyElement(u"drop"), S_OK);
    writeStream(root, u"new", patternBytes(10, 4));
    ASSERT_EQ(root->Revert(), S_OK);
    // A stream opened before the revert is cut off from the storage and refuses writes, but its
    // reference still has to be released.
    EXPECT_EQ(keep->Write("x", 1, nullptr), STG_E_REVERTED);
    keep->Release();
    auto names = listElements(root);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].first, u"keep");
    // Here "drop" was destroyed before "new" was written, so its slot was free to be reused.
    // Finding "drop" second again shows that the old entry and its place both came back.
    EXPECT_EQ(names[1].first, u"drop");
    EXPECT_EQ(readStream(root, u"keep"), patternBytes(3000, 1));
    // After a revert a commit with no new change writes nothing.
    std::vector<uint8_t> before = fileBytes(narrow("base.ben"));
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root->Release();
    EXPECT_EQ(fileBytes(narrow("base.ben")), before);
}

TEST_F(Transacted, TransactedChildCommitsIntoItsDirectParent) {
    buildBase("base.ben");
    // The root is direct, so the child's commit is enough to reach the file and no root Commit
    // follows.
    IStorage* root = openRoot(path("base.ben"));
    IStorage* sub = nullptr;
    ASSERT_EQ(root->OpenStorage(u"sub", nullptr, TX_RW, nullptr, 0, &sub), S_OK);
    writeStream(sub, u"one", patternBytes(5, 7));
    ASSERT_EQ(sub->Commit(STGC_DEFAULT), S_OK);
    writeStream(sub, u"two", patternBytes(5, 8));
    sub->Release();  // "two" is thrown away
    root->Release();
    root = openRoot(path("base.ben"), READ_EXCL);
    ASSERT_EQ(root->OpenStorage(u"sub", nullptr, READ_EXCL, nullptr, 0, &sub), S_OK);
    auto names = listElements(sub);
    // The two are "inside" from the base and the committed "one", which is listed after it.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1].first, u"one");
    sub->Release();
    root->Release();
}

TEST_F(Transacted, CreateOverAnExistingFileReplacesItOnlyAtCommit) {
    buildBase("base.ben");
    std::vector<uint8_t> before = fileBytes(narrow("base.ben"));
    IStorage* root = nullptr;
    ASSERT_EQ(StgCreateBento(path("base.ben").c_str(), TX_RW | STGM_CREATE, 0, &root), S_OK);
    writeStream(root, u"fresh", patternBytes(10, 9));
    root->Release();
    EXPECT_EQ(fileBytes(narrow("base.ben")), before);  // never committed: the old file stays

    // The second round commits twice: the first commit replaces the old file, and the second has
    // to add to the new file rather than start over.
    ASSERT_EQ(StgCreateBento(path("base.ben").c_str(), TX_RW | STGM_CREATE, 0, &root), S_OK);
    writeStream(root, u"fresh", patternBytes(10, 9));
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    writeStream(root, u"more", patternBytes(10, 10));
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    STATSTG stat{};
    // STATFLAG_DEFAULT asks for the name too. It must be the path the caller gave, and the
    // returned string must be freed.
    ASSERT_EQ(root->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(std::u16string(stat.pwcsName), path("base.ben"));
    CoTaskMemFree(stat.pwcsName);
    root->Release();
    ASSERT_TRUE(fileExists(narrow("base.ben")));  // the committed file is not deleted on release
    root = openRoot(path("base.ben"), READ_EXCL);
    auto names = listElements(root);
    // None of the base's three elements is left, so the commit replaced the old content instead of
    // merging with it.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].first, u"fresh");
    EXPECT_EQ(names[1].first, u"more");
    root->Release();
}

TEST_F(Transacted, ReadOnlyTransactedRootCannotCommit) {
    buildBase("base.ben");
    IStorage* root = openRoot(path("base.ben"), STGM_TRANSACTED | STGM_READ | STGM_SHARE_DENY_WRITE);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->DestroyElement(u"keep"), S_OK);  // a working copy may change in memory
    EXPECT_EQ(root->Commit(STGC_DEFAULT), STG_E_ACCESSDENIED);
    root->Release();
    root = openRoot(path("base.ben"), READ_EXCL);
    // The working copy was down to two elements after the deletion; three here show that the
    // refused commit left the file alone.
    EXPECT_EQ(listElements(root).size(), 3u);
    root->Release();
}

TEST_F(Transacted, NestedTransactionsPublishOnlyThroughTheOuterCommit) {
    buildBase("base.ben");
    IStorage* root = openRoot(path("base.ben"), TX_RW);
    IStorage* sub = nullptr;
    ASSERT_EQ(root->OpenStorage(u"sub", nullptr, TX_RW, nullptr, 0, &sub), S_OK);
    writeStream(sub, u"inner", patternBytes(40, 11));
    ASSERT_EQ(sub->Commit(STGC_DEFAULT), S_OK);  // into the outer working copy only
    sub->Release();
    // The transacted child is gone and "sub" is opened again as direct, so "inner" can be read
    // here only if the commit put it into the root's working copy.
    ASSERT_EQ(root->OpenStorage(u"sub", nullptr, RW_EXCL, nullptr, 0, &sub), S_OK);
    EXPECT_EQ(readStream(sub, u"inner"), patternBytes(40, 11));
    sub->Release();
    ASSERT_EQ(root->Revert(), S_OK);
    ASSERT_EQ(root->OpenStorage(u"sub", nullptr, TX_RW, nullptr, 0, &sub), S_OK);
    EXPECT_EQ(listElements(sub).size(), 1u);  // the outer revert threw the inner commit away
    writeStream(sub, u"kept", patternBytes(40, 12));
    // The inner commit has to come before the outer one. Swapped, the root would publish its
    // working copy without "kept", and the later child commit would be lost at release.
    ASSERT_EQ(sub->Commit(STGC_DEFAULT), S_OK);
    sub->Release();
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root->Release();
    root = openRoot(path("base.ben"), READ_EXCL);
    ASSERT_EQ(root->OpenStorage(u"sub", nullptr, READ_EXCL, nullptr, 0, &sub), S_OK);
    auto names = listElements(sub);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1].first, u"kept");
    EXPECT_EQ(readStream(sub, u"kept"), patternBytes(40, 12));
    sub->Release();
    root->Release();
}

TEST_F(Transacted, EnumerationAndCopiesSeeInheritedEntries) {
    buildBase("base.ben");
    IStorage* root = openRoot(path("base.ben"), TX_RW);
    IEnumSTATSTG* e = nullptr;
    ASSERT_EQ(root->EnumElements(0, nullptr, 0, &e), S_OK);
    STATSTG stat{};
    // The fetched count may be null because exactly one element is asked for.
    ASSERT_EQ(e->Next(1, &stat, nullptr), S_OK);
    EXPECT_EQ(std::u16string(stat.pwcsName), u"keep");
    EXPECT_EQ(stat.cbSize.QuadPart, 3000u);  // the size of data still held by the base
    CoTaskMemFree(stat.pwcsName);
    e->Release();
    IStorage* copy = createRoot(path("copy.ben"));
    // The target is a direct root, so the copy needs no commit. "sub" was not opened in the source
    // beforehand, so its content has to be fetched from the base during the copy.
    ASSERT_EQ(root->CopyTo(0, nullptr, nullptr, copy), S_OK);
    IStorage* sub = nullptr;
    ASSERT_EQ(copy->OpenStorage(u"sub", nullptr, READ_EXCL, nullptr, 0, &sub), S_OK);
    EXPECT_EQ(readStream(sub, u"inside"), patternBytes(900, 3));
    sub->Release();
    copy->Release();
    root->Release();
}

TEST_F(Transacted, DetachedBaseFileIsReattachedBeforeACommit) {
    buildBase("base.ben");
    IStorage* root = openRoot(path("base.ben"), TX_RW);
    unsigned handles = fileOpenHandleCount();
    // DetachFile and ReattachFile are called on the concrete class, so this cast relies on
    // openRoot handing out a CBenStorage.
    auto* own = static_cast<CBenStorage*>(root);
    DWORD position = 0;
    ASSERT_EQ(own->DetachFile(&position), S_OK);
    // The count was taken with the root already open, so exactly one handle, the base file's, must
    // have been closed.
    EXPECT_EQ(fileOpenHandleCount(), handles - 1);
    EXPECT_EQ(own->ReattachFile(position), S_OK);
    // The refused second call must also do no harm: the write and commit that follow still have to
    // work.
    EXPECT_EQ(own->ReattachFile(position), E_UNEXPECTED);  // not detached any more
    writeStream(root, u"late", patternBytes(8, 1));
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root->Release();
    root = openRoot(path("base.ben"), READ_EXCL);
    EXPECT_EQ(readStream(root, u"late"), patternBytes(8, 1));
    root->Release();
}
