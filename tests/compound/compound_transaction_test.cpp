// Direct and transacted modes: commits reach the parent only when asked, reverts drop changes.
#include "compound_support.h"

namespace {

// Checks when changes in direct and transacted storages become visible, and to whom. Each test
// starts from a file with the stream Base holding 1 and the storage Sub whose stream Inner holds
// 2, with nothing left open, and then opens the root in the mode it studies. namesInFile looks at
// the same bytes through a second, read-only root, while elementNames on the test's own root also
// shows pending changes. Comparing the two separates what is only in the transaction from what has
// reached the file.
class Transactions : public ::testing::Test {
protected:
    MemoryFile file;
    Ref<IStorage> root;
    void SetUp() override {
        ASSERT_EQ(file.create(kRW, root), S_OK);
        ASSERT_EQ(writeStream(root.get(), u"Base", {1}), S_OK);
        Ref<IStorage> sub;
        ASSERT_EQ(root->CreateStorage(u"Sub", kRW, 0, 0, sub.out()), S_OK);
        ASSERT_EQ(writeStream(sub.get(), u"Inner", {2}), S_OK);
        sub.reset();
        root.reset();
    }
    std::vector<std::u16string> namesInFile() {
        Ref<IStorage> check;
        EXPECT_EQ(file.open(kRead, check), S_OK);
        return elementNames(check.get());
    }
};

TEST_F(Transactions, TransactedRootCommitsAndReverts) {
    ASSERT_EQ(file.open(kRW | STGM_TRANSACTED, root), S_OK);
    ASSERT_EQ(writeStream(root.get(), u"New", {3}), S_OK);
    ASSERT_EQ(root->DestroyElement(u"Base"), S_OK);
    // The pending New and the removal of Base do not show in the file. Sub comes before Base
    // because directory names are ordered by length first, three characters before four.
    EXPECT_EQ(namesInFile(), (std::vector<std::u16string>{u"Sub/", u"Base"}));
    ASSERT_EQ(root->Revert(), S_OK);
    EXPECT_EQ(elementNames(root.get()), (std::vector<std::u16string>{u"Sub/", u"Base"}));
    // The revert dropped the first New, so it is written again. Base is not destroyed this time,
    // which is why the commit leaves three names; New and Sub have equal length and sort by
    // letter.
    ASSERT_EQ(writeStream(root.get(), u"New", {3}), S_OK);
    ASSERT_EQ(root->Commit(STGC_OVERWRITE), S_OK);
    EXPECT_EQ(namesInFile(), (std::vector<std::u16string>{u"New", u"Sub/", u"Base"}));
}

TEST_F(Transactions, RevertMakesOpenElementsReverted) {
    ASSERT_EQ(file.open(kRW | STGM_TRANSACTED, root), S_OK);
    Ref<IStream> s;
    // Kept open across the revert on purpose: the pointer stays valid to call, but its calls must
    // answer STG_E_REVERTED.
    ASSERT_EQ(root->OpenStream(u"Base", nullptr, kRW, 0, s.out()), S_OK);
    ASSERT_EQ(root->Revert(), S_OK);
    ULONG n = 0;
    char c;
    EXPECT_EQ(s->Read(&c, 1, &n), STG_E_REVERTED);
    // The element is free to open again.
    Ref<IStream> again;
    // Streams are opened exclusively and s is still held here, so this succeeds only if the
    // reverted stream no longer counts as an open one.
    EXPECT_EQ(root->OpenStream(u"Base", nullptr, kRW, 0, again.out()), S_OK);
}

TEST_F(Transactions, TransactedChildCommitsIntoItsParentOnly) {
    ASSERT_EQ(file.open(kRW | STGM_TRANSACTED, root), S_OK);
    Ref<IStorage> sub;
    ASSERT_EQ(root->OpenStorage(u"Sub", nullptr, kRW | STGM_TRANSACTED, nullptr, 0, sub.out()), S_OK);
    ASSERT_EQ(writeStream(sub.get(), u"Added", {4}), S_OK);
    {
        // The parent does not see the child's uncommitted change.
        Ref<IStorage> view;
        // Releasing a transacted child without a commit discards Added. It also has to go first
        // because Sub is opened exclusively, and a second open would be refused while this one
        // lives.
        sub.reset();
        ASSERT_EQ(root->OpenStorage(u"Sub", nullptr, kRead, nullptr, 0, view.out()), S_OK);
        EXPECT_EQ(elementNames(view.get()), std::vector<std::u16string>{u"Inner"});
    }
    // The earlier Added went with its storage, so the change is made once more, this time with a
    // commit. The view has been released at the end of its block, which frees Sub for this open.
    ASSERT_EQ(root->OpenStorage(u"Sub", nullptr, kRW | STGM_TRANSACTED, nullptr, 0, sub.out()), S_OK);
    ASSERT_EQ(writeStream(sub.get(), u"Added", {4}), S_OK);
    ASSERT_EQ(sub->Commit(STGC_DEFAULT), S_OK);
    sub.reset();
    // Committed into the root's transaction, not yet into the file.
    Ref<IStorage> inFile, fileSub;
    // A separate root over the same bytes shows the file's state, while the test's root already
    // holds Added in its own transaction.
    ASSERT_EQ(file.open(kRead, inFile), S_OK);
    ASSERT_EQ(inFile->OpenStorage(u"Sub", nullptr, kRead, nullptr, 0, fileSub.out()), S_OK);
    EXPECT_EQ(elementNames(fileSub.get()), std::vector<std::u16string>{u"Inner"});
    fileSub.reset();
    inFile.reset();
    // The second of two commits: the child's moved Added into the root, and this one moves it from
    // the root into the file.
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root.reset();
    ASSERT_EQ(file.open(kRead, inFile), S_OK);
    ASSERT_EQ(inFile->OpenStorage(u"Sub", nullptr, kRead, nullptr, 0, fileSub.out()), S_OK);
    EXPECT_EQ(elementNames(fileSub.get()), (std::vector<std::u16string>{u"Added", u"Inner"}));
    EXPECT_EQ(readStream(fileSub.get(), u"Added"), std::vector<uint8_t>{4});
}

TEST_F(Transactions, TransactedChildRevertRestoresItsParentsState) {
    ASSERT_EQ(file.open(kRW, root), S_OK);
    Ref<IStorage> sub;
    ASSERT_EQ(root->OpenStorage(u"Sub", nullptr, kRW | STGM_TRANSACTED, nullptr, 0, sub.out()), S_OK);
    ASSERT_EQ(sub->DestroyElement(u"Inner"), S_OK);
    ASSERT_EQ(writeStream(sub.get(), u"Temp", {5}), S_OK);
    // The root is direct, but the child has its own transaction, so its revert undoes both the
    // removal of Inner and the new Temp. Unlike elements opened beneath it, the reverted storage
    // itself stays usable, as the next reads show.
    ASSERT_EQ(sub->Revert(), S_OK);
    EXPECT_EQ(elementNames(sub.get()), std::vector<std::u16string>{u"Inner"});
    EXPECT_EQ(readStream(sub.get(), u"Inner"), std::vector<uint8_t>{2});
}

TEST_F(Transactions, ChangesBelowADirectChildReachTheFileWithTheDirectRoot) {
    ASSERT_EQ(file.open(kRW, root), S_OK);
    Ref<IStorage> sub;
    ASSERT_EQ(root->OpenStorage(u"Sub", nullptr, kRW, nullptr, 0, sub.out()), S_OK);
    // 6000 bytes is over the format's usual 4096-byte limit for small streams, so the data takes
    // ordinary sectors.
    ASSERT_EQ(writeStream(sub.get(), u"Deep", patternBytes(6000, 1)), S_OK);
    // The direct root's commit writes what changed below it.
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    // sub is still open and was never committed itself, so what is read here got to the file by
    // the root's commit alone.
    Ref<IStorage> check, checkSub;
    ASSERT_EQ(file.open(kRead, check), S_OK);
    ASSERT_EQ(check->OpenStorage(u"Sub", nullptr, kRead, nullptr, 0, checkSub.out()), S_OK);
    EXPECT_EQ(readStream(checkSub.get(), u"Deep"), patternBytes(6000, 1));
}

TEST_F(Transactions, StreamsInTransactedStorageSeeTheirOwnWritesBeforeCommit) {
    ASSERT_EQ(file.open(kRW | STGM_TRANSACTED, root), S_OK);
    // Replaces the single byte with 9000, so the revert has to bring back the old size as well as
    // the old content.
    ASSERT_EQ(writeStream(root.get(), u"Base", patternBytes(9000, 4)), S_OK);
    EXPECT_EQ(readStream(root.get(), u"Base"), patternBytes(9000, 4));
    ASSERT_EQ(root->Revert(), S_OK);
    EXPECT_EQ(readStream(root.get(), u"Base"), std::vector<uint8_t>{1});
}

TEST_F(Transactions, InjectedMediumFullFailsTheCommitAndLeavesTheFile) {
    ASSERT_EQ(file.open(kRW | STGM_TRANSACTED, root), S_OK);
    ASSERT_EQ(writeStream(root.get(), u"New", {3}), S_OK);
    auto before = file.content();
    // Arms a failure for the next commit only: the first Commit below fails and the second goes
    // through without any reset.
    compoundFileFailCommitAfter(1);
    EXPECT_EQ(root->Commit(STGC_DEFAULT), STG_E_MEDIUMFULL);
    EXPECT_EQ(file.content(), before);
    // The failed commit must keep the transaction's changes, since New is not written again before
    // this retry and still has to appear in the file.
    EXPECT_EQ(root->Commit(STGC_OVERWRITE), S_OK);
    EXPECT_EQ(namesInFile(), (std::vector<std::u16string>{u"New", u"Sub/", u"Base"}));
}

TEST_F(Transactions, ChildModeMayNotExceedTheParents) {
    ASSERT_EQ(file.open(kRead | STGM_TRANSACTED, root), S_OK);
    Ref<IStorage> sub;
    // The root was opened for reading, so write access to a child is refused even though the root
    // is transacted. The same child then opens for reading, so the refusal concerns the mode and
    // not the element.
    EXPECT_EQ(root->OpenStorage(u"Sub", nullptr, kRW, nullptr, 0, sub.out()), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->OpenStorage(u"Sub", nullptr, kRead, nullptr, 0, sub.out()), S_OK);
}

TEST_F(Transactions, SnapshotKeepsReadingWhileTheRootCommitsNewBytes) {
    ASSERT_EQ(file.open(kRW, root), S_OK);
    ASSERT_EQ(writeStream(root.get(), u"Big", patternBytes(50000, 1)), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    Ref<IStorage> sub;
    ASSERT_EQ(root->OpenStorage(u"Sub", nullptr, kRW | STGM_TRANSACTED, nullptr, 0, sub.out()), S_OK);
    // The copy goes into the child's uncommitted transaction, so for the whole loop below it
    // exists only there while the root keeps changing the file.
    ASSERT_EQ(root->MoveElementTo(u"Big", sub.get(), u"Copy", STGMOVE_COPY), S_OK);
    // Rewriting and committing the original must not disturb the copy's bytes.
    const char16_t* fillers[] = {u"F0", u"F1", u"F2"};
    // Each round rewrites Big with seed 10, 11 or 12 and commits, then adds a 50000-byte filler
    // with seed 20, 21 or 22 and commits again. If sectors the copy still needs were given up, a
    // filler could land on them and the seed 1 comparison after the loop would fail.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(writeStream(root.get(), u"Big", patternBytes(60000, 10 + i)), S_OK);
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        // New streams would take freed sectors first.
        ASSERT_EQ(writeStream(root.get(), fillers[i], patternBytes(50000, 20 + i)), S_OK);
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    EXPECT_EQ(readStream(sub.get(), u"Copy"), patternBytes(50000, 1));
    // The copy has to survive twice: first as read from the open transaction, then after its
    // commit and a fresh open of the file.
    ASSERT_EQ(sub->Commit(STGC_DEFAULT), S_OK);
    sub.reset();
    root.reset();
    ASSERT_EQ(file.open(kRead, root), S_OK);
    ASSERT_EQ(root->OpenStorage(u"Sub", nullptr, kRead, nullptr, 0, sub.out()), S_OK);
    EXPECT_EQ(readStream(sub.get(), u"Copy"), patternBytes(50000, 1));
    // The last round has i = 2, so Big ends with seed 10 + 2 = 12.
    EXPECT_EQ(readStream(root.get(), u"Big"), patternBytes(60000, 12));
}

}  // namespace
