// Trees of storages and streams: create, commit, reopen; Stat, enumeration, rename, destroy,
// copies and moves, classes, state bits and times.
#include <algorithm>
#include "platform/file_time.h"
#include "platform/task_memory.h"
#include "test_support.h"

namespace {
// The bytes within each field differ, so a field read back with its bytes swapped would not
// compare equal.
const CLSID someClass = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// Tests here mostly call buildSample to get a committed, closed file and then reopen it, so what
// they read has come back from the file and not from live objects. openChild returns a reference
// the test must release, before the parent's own release.
class StorageTree : public BentoFolder {
protected:
    // root: "top" (stream 100 bytes), "docs" { "a" (stream), "inner" { "b" (stream) } }
    void buildSample(const std::string& leaf) {
        // An ASSERT in this helper returns from the helper only; the test that called it goes on
        // and meets the failure at its own checks.
        IStorage* root = createRoot(path(leaf));
        ASSERT_NE(root, nullptr);
        writeStream(root, u"top", patternBytes(100, 1));
        IStorage* docs = nullptr;
        ASSERT_EQ(root->CreateStorage(u"docs", RW_EXCL, 0, 0, &docs), S_OK);
        writeStream(docs, u"a", patternBytes(5000, 2));
        IStorage* inner = nullptr;
        ASSERT_EQ(docs->CreateStorage(u"inner", RW_EXCL, 0, 0, &inner), S_OK);
        // Each stream has its own size and pattern seed, so mixed-up contents show. 70000 is above
        // 65535: a length cut to 16 bits would come back as 4464.
        writeStream(inner, u"b", patternBytes(70000, 3));
        // The class goes on the deepest storage, so reopening and copying must carry it down two
        // levels to pass.
        ASSERT_EQ(inner->SetClass(someClass), S_OK);
        // Children are released before their parents, since releasing a parent reverts what is
        // still open below it.
        inner->Release();
        docs->Release();
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        root->Release();
    }
    IStorage* openChild(IStorage* parent, const char16_t* name, DWORD mode = RW_EXCL) {
        IStorage* child = nullptr;
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // On failure the result is expected to be null, so callers that go on must check it.
        EXPECT_EQ(parent->OpenStorage(name, nullptr, mode, nullptr, 0, &child), S_OK);
        return child;
    }
};
}  // namespace

TEST_F(StorageTree, ReopenedContainerShowsWhatWasCommitted) {
    buildSample("tree.ben");
    IStorage* root = openRoot(path("tree.ben"), READ_EXCL);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(readStream(root, u"top"), patternBytes(100, 1));
    IStorage* docs = openChild(root, u"docs", READ_EXCL);
    ASSERT_NE(docs, nullptr);
    EXPECT_EQ(readStream(docs, u"a"), patternBytes(5000, 2));
    IStorage* inner = openChild(docs, u"inner", READ_EXCL);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(readStream(inner, u"b"), patternBytes(70000, 3));
    STATSTG stat{};
    ASSERT_EQ(inner->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(std::u16string(stat.pwcsName), u"inner");
    EXPECT_EQ(stat.type, DWORD(STGTY_STORAGE));
    EXPECT_TRUE(stat.clsid == someClass);
    // The mode reported is the one of this open, read-only, and not the read-write mode the
    // storage was created with.
    EXPECT_EQ(stat.grfMode, READ_EXCL);
    // With STATFLAG_DEFAULT the name is allocated for the caller, who must free it.
    CoTaskMemFree(stat.pwcsName);
    inner->Release();
    docs->Release();
    root->Release();
}

TEST_F(StorageTree, RootStatGivesThePathAndEnumerationListsChildren) {
    buildSample("tree.ben");
    IStorage* root = openRoot(path("tree.ben"));
    ASSERT_NE(root, nullptr);
    STATSTG stat{};
    ASSERT_EQ(root->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    // A root reports the path it was opened with, while a child such as "inner" reports just its
    // own name.
    EXPECT_EQ(std::u16string(stat.pwcsName), path("tree.ben"));
    EXPECT_EQ(stat.type, DWORD(STGTY_STORAGE));
    CoTaskMemFree(stat.pwcsName);
    EXPECT_EQ(root->Stat(&stat, 7), STG_E_INVALIDFLAG);
    auto names = listElements(root);
    // Only direct children are listed, in the order they were created: "a" and "inner" lie below
    // "docs" and do not appear.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].first, u"top");
    EXPECT_EQ(names[0].second, DWORD(STGTY_STREAM));
    EXPECT_EQ(names[1].first, u"docs");
    EXPECT_EQ(names[1].second, DWORD(STGTY_STORAGE));
    root->Release();
}

TEST_F(StorageTree, EnumeratorNextSkipResetClone) {
    IStorage* root = createRoot(path("enum.ben"));
    for (const char16_t* n : {u"one", u"two", u"three"}) writeStream(root, n, patternBytes(7, 0));
    IEnumSTATSTG* e = nullptr;
    ASSERT_EQ(root->EnumElements(0, nullptr, 0, &e), S_OK);
    STATSTG got[3];
    ULONG fetched = 0;
    ASSERT_EQ(e->Next(1, got, &fetched), S_OK);
    EXPECT_EQ(std::u16string(got[0].pwcsName), u"one");
    EXPECT_EQ(got[0].cbSize.QuadPart, 7u);
    CoTaskMemFree(got[0].pwcsName);
    IEnumSTATSTG* copy = nullptr;
    // The clone is taken after one element has been read, but its own Reset brings it back to the
    // very first.
    ASSERT_EQ(e->Clone(&copy), S_OK);
    // The filler makes sure that zeros found in the third slot were put there by Next.
    std::memset(got, 0xAB, sizeof got);
    EXPECT_EQ(e->Next(3, got, &fetched), S_FALSE);  // two left: a short answer with a zeroed third slot
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(got[2].pwcsName, nullptr);
    EXPECT_EQ(got[2].type, 0u);
    CoTaskMemFree(got[0].pwcsName);
    CoTaskMemFree(got[1].pwcsName);
    // Fewer than five elements are left, so the skip is cut short. After Reset there are three:
    // Skip(3) passes exactly all of them and still answers S_OK, and only the next read finds
    // nothing.
    EXPECT_EQ(copy->Skip(5), S_FALSE);
    EXPECT_EQ(copy->Reset(), S_OK);
    EXPECT_EQ(copy->Skip(3), S_OK);
    EXPECT_EQ(copy->Next(1, got, nullptr), S_FALSE);
    // At 72 bytes an entry the size is 0x1200000000, whose low 32 bits are 0. Worked out in 32
    // bits, the range to check would seem empty and the huge count would pass.
    EXPECT_EQ(e->Next(0x40000000, got, &fetched), STG_E_INVALIDPOINTER);  // count × 72 overflows
    copy->Release();
    e->Release();
    root->Release();
}

TEST_F(StorageTree, RenameDestroyAndTimes) {
    buildSample("tree.ben");
    IStorage* root = openRoot(path("tree.ben"));
    ASSERT_EQ(root->RenameElement(u"top", u"renamed"), S_OK);
    EXPECT_EQ(root->RenameElement(u"missing", u"x"), STG_E_FILENOTFOUND);
    // "docs" is already taken, so the rename is refused and does not replace the existing element.
    EXPECT_EQ(root->RenameElement(u"renamed", u"docs"), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->RenameElement(u"renamed", u"bad:name"), STG_E_INVALIDNAME);
    IStorage* docs = openChild(root, u"docs");
    EXPECT_EQ(root->RenameElement(u"docs", u"papers"), STG_E_ACCESSDENIED);  // open elsewhere
    // Both halves are nonzero and differ, so the checks after reopening can compare the low half
    // in one time and the high half in another.
    FILETIME when{0x1234, 0x01D00000};
    EXPECT_EQ(root->SetElementTimes(u"docs", nullptr, nullptr, &when), STG_E_ACCESSDENIED);
    docs->Release();
    // The same element accepts new times once its last open object is gone.
    EXPECT_EQ(root->SetElementTimes(u"docs", &when, &when, &when), S_OK);
    EXPECT_EQ(root->SetElementTimes(u"missing", &when, nullptr, nullptr), STG_E_FILENOTFOUND);
    EXPECT_EQ(root->DestroyElement(u"missing"), STG_E_FILENOTFOUND);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root->Release();

    root = openRoot(path("tree.ben"));
    auto names = listElements(root);
    ASSERT_EQ(names.size(), 2u);
    // The renamed stream keeps its place at the front of the listing, and its bytes are untouched.
    EXPECT_EQ(names[0].first, u"renamed");
    EXPECT_EQ(readStream(root, u"renamed"), patternBytes(100, 1));
    IEnumSTATSTG* e = nullptr;
    ASSERT_EQ(root->EnumElements(0, nullptr, 0, &e), S_OK);
    STATSTG stat[2];
    ASSERT_EQ(e->Next(2, stat, nullptr), S_OK);
    // Index 1 is "docs", the element whose times were set before the commit, so the values read
    // here came through the file.
    EXPECT_EQ(stat[1].mtime.dwLowDateTime, when.dwLowDateTime);
    EXPECT_EQ(stat[1].ctime.dwHighDateTime, when.dwHighDateTime);
    CoTaskMemFree(stat[0].pwcsName);
    CoTaskMemFree(stat[1].pwcsName);
    e->Release();
    // A storage is destroyed together with everything below it; nothing has to be emptied first.
    ASSERT_EQ(root->DestroyElement(u"docs"), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root->Release();
    root = openRoot(path("tree.ben"), READ_EXCL);
    names = listElements(root);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].first, u"renamed");
    root->Release();
}

TEST_F(StorageTree, DestroyingAnOpenElementRevertsIt) {
    buildSample("tree.ben");
    IStorage* root = openRoot(path("tree.ben"));
    IStream* top = nullptr;
    ASSERT_EQ(root->OpenStream(u"top", nullptr, RW_EXCL, 0, &top), S_OK);
    IStorage* docs = openChild(root, u"docs");
    // Both elements are destroyed while objects on them are still held. The objects stay valid to
    // call and must still be released, but their calls answer STG_E_REVERTED.
    ASSERT_EQ(root->DestroyElement(u"top"), S_OK);
    ASSERT_EQ(root->DestroyElement(u"docs"), S_OK);
    char byte = 0;
    EXPECT_EQ(top->Read(&byte, 1, nullptr), STG_E_REVERTED);
    STATSTG stat{};
    EXPECT_EQ(docs->Stat(&stat, STATFLAG_NONAME), STG_E_REVERTED);
    IStream* s = nullptr;
    EXPECT_EQ(docs->OpenStream(u"a", nullptr, READ_EXCL, 0, &s), STG_E_REVERTED);
    top->Release();
    docs->Release();
    // The root shows the elements gone at once, with no commit in between.
    EXPECT_TRUE(listElements(root).empty());
    root->Release();
}

TEST_F(StorageTree, ReplacedStreamsDoNotGrowTheFileWithoutBound) {
    IStorage* root = createRoot(path("grow.ben"));
    // Twelve rounds write 2,400,000 bytes in all, while the limit below is 1,200,000. The file can
    // stay under it only if the space of replaced streams is used again.
    for (int round = 0; round < 12; ++round) {
        writeStream(root, u"big", patternBytes(200000, round));
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    root->Release();
    EXPECT_LT(fileBytes(narrow("grow.ben")).size(), 6u * 200000u);
    root = openRoot(path("grow.ben"), READ_EXCL);
    // Seed 11 belongs to the last round, so an older copy of the stream would not match.
    EXPECT_EQ(readStream(root, u"big"), patternBytes(200000, 11));
    root->Release();
}

TEST_F(StorageTree, CopyToCopiesTheWholeTreeWithClasses) {
    buildSample("tree.ben");
    IStorage* from = openRoot(path("tree.ben"), READ_EXCL);
    // A read-only root refuses to be changed, yet it can serve as the source of the copy that
    // follows.
    ASSERT_EQ(from->SetClass(someClass), STG_E_ACCESSDENIED);
    IStorage* to = createRoot(path("copy.ben"));
    // The array names streams, but with a count of 0 it must have no effect: "top" and "b" are
    // copied all the same.
    IID none[1] = {IID_IStream};
    ASSERT_EQ(from->CopyTo(0, none, nullptr, to), S_OK);  // count 0: nothing excluded
    ASSERT_EQ(to->Commit(STGC_DEFAULT), S_OK);
    to->Release();
    from->Release();
    IStorage* root = openRoot(path("copy.ben"), READ_EXCL);
    EXPECT_EQ(readStream(root, u"top"), patternBytes(100, 1));
    IStorage* docs = openChild(root, u"docs", READ_EXCL);
    IStorage* inner = openChild(docs, u"inner", READ_EXCL);
    EXPECT_EQ(readStream(inner, u"b"), patternBytes(70000, 3));
    STATSTG stat{};
    ASSERT_EQ(inner->Stat(&stat, STATFLAG_NONAME), S_OK);
    // The class was set on "inner" only, so finding it here shows that CopyTo carries classes for
    // nested storages.
    EXPECT_TRUE(stat.clsid == someClass);
    inner->Release();
    docs->Release();
    root->Release();
}

TEST_F(StorageTree, CopyToHonoursExclusionsAndRefusesItsOwnSubtree) {
    buildSample("tree.ben");
    IStorage* from = openRoot(path("tree.ben"));
    IStorage* docs = openChild(from, u"docs");
    // The target lies inside the source, so the copy would keep meeting its own output. Copying a
    // storage onto itself is refused in the same way.
    EXPECT_EQ(from->CopyTo(0, nullptr, nullptr, docs), STG_E_ACCESSDENIED);
    EXPECT_EQ(from->CopyTo(0, nullptr, nullptr, from), STG_E_ACCESSDENIED);
    docs->Release();
    IStorage* to = createRoot(path("copy.ben"));
    // The list takes pointers to writable characters, which a string literal cannot give, so the
    // name is held in an array. A null pointer ends the list.
    OLECHAR topName[] = u"top";
    OLECHAR* exclude[] = {topName, nullptr};
    ASSERT_EQ(from->CopyTo(0, nullptr, exclude, to), S_OK);
    auto names = listElements(to);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].first, u"docs");
    IStorage* streamsOnly = createRoot(path("streams.ben"));
    IID storages[1] = {IID_IStorage};
    // Two runs with the same name list give opposite results: without an interface list "top" is
    // left out and "docs" copied; with IID_IStorage excluded "docs" is left out and "top" is
    // copied although the list names it.
    ASSERT_EQ(from->CopyTo(1, storages, exclude, streamsOnly), S_OK);  // the exclude list is not applied then
    names = listElements(streamsOnly);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].first, u"top");
    streamsOnly->Release();
    to->Release();
    from->Release();
}

TEST_F(StorageTree, MoveElementToMovesOrCopies) {
    buildSample("tree.ben");
    IStorage* root = openRoot(path("tree.ben"));
    IStorage* docs = openChild(root, u"docs");
    // The target is a storage inside the source root and is open at the time; the move needs
    // neither to be closed.
    ASSERT_EQ(root->MoveElementTo(u"top", docs, u"moved", STGMOVE_MOVE), S_OK);
    EXPECT_EQ(root->MoveElementTo(u"docs", root, u"docs", STGMOVE_MOVE), STG_E_FILEALREADYEXISTS);
    // Moving an element onto its own name fails because the name exists, but copying it there
    // succeeds and adds nothing: the listing after reopening has just "twin" and "docs".
    EXPECT_EQ(root->MoveElementTo(u"docs", root, u"docs", STGMOVE_COPY), S_OK);
    EXPECT_EQ(root->MoveElementTo(u"missing", docs, u"x", STGMOVE_COPY), STG_E_FILENOTFOUND);
    // The unknown flag decides the answer, even though the target here is the very element being
    // moved.
    EXPECT_EQ(root->MoveElementTo(u"docs", docs, u"x", 5), STG_E_INVALIDFLAG);
    EXPECT_EQ(readStream(docs, u"moved"), patternBytes(100, 1));
    docs->Release();
    // "docs" is released first and is then copied whole beside itself, so "twin" also holds the
    // "moved" stream that came in above.
    ASSERT_EQ(root->MoveElementTo(u"docs", root, u"twin", STGMOVE_COPY), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root->Release();
    root = openRoot(path("tree.ben"), READ_EXCL);
    auto names = listElements(root);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].first, u"twin");  // took the slot "top" left free
    EXPECT_EQ(names[1].first, u"docs");
    IStorage* twin = openChild(root, u"twin", READ_EXCL);
    EXPECT_EQ(readStream(twin, u"moved"), patternBytes(100, 1));
    twin->Release();
    IStorage* target = createRoot(path("other.ben"));
    EXPECT_EQ(root->MoveElementTo(u"twin", target, u"twin", STGMOVE_MOVE), S_OK);  // read-only: a copy
    // The source still lists both elements, so the move took nothing away from the read-only root.
    EXPECT_EQ(listElements(root).size(), 2u);
    target->Release();
    root->Release();
}

TEST_F(StorageTree, ClassAndStateBitsOfTheRootSurviveReopen) {
    IStorage* root = createRoot(path("bits.ben"));
    ASSERT_EQ(root->SetClass(someClass), S_OK);
    ASSERT_EQ(root->SetStateBits(0xF0F0, 0xFFFF), S_OK);
    // The second argument is a mask: only bits set in it change. 0xF0F0 under mask 0xFFFF gives
    // 0xF0F0; then 0x0001 under 0x00FF replaces the low byte only, which leaves 0xF001.
    ASSERT_EQ(root->SetStateBits(0x0001, 0x00FF), S_OK);
    // There is no Commit before this release, so a root opened in direct mode must save its class
    // and state bits by itself.
    root->Release();
    root = openRoot(path("bits.ben"), READ_EXCL);
    STATSTG stat{};
    ASSERT_EQ(root->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_TRUE(stat.clsid == someClass);
    EXPECT_EQ(stat.grfStateBits, 0xF001u);
    EXPECT_EQ(stat.pwcsName, nullptr);
    root->Release();
    CLSID clsid{};
    // The class can also be read by path, without the caller opening a root.
    EXPECT_EQ(GetClassBento(path("bits.ben").c_str(), &clsid), S_OK);
    EXPECT_TRUE(clsid == someClass);
}

TEST_F(StorageTree, DirectRootCommitMakesChangesBelowDurable) {
    IStorage* root = createRoot(path("durable.ben"));
    IStorage* child = nullptr;
    ASSERT_EQ(root->CreateStorage(u"child", RW_EXCL, 0, 0, &child), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    writeStream(child, u"late", patternBytes(300, 9));  // a change below an open sub-storage
    // Only the root is committed. The child stays open and is not committed itself, so its new
    // stream must reach the file through the root.
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    // Copied before the releases, because a release may write too; this way only the commit can
    // have put the bytes there.
    writeFileBytes(narrow("snapshot.ben"), fileBytes(narrow("durable.ben")));  // as a crash would leave it
    child->Release();
    root->Release();
    IStorage* again = openRoot(path("snapshot.ben"), READ_EXCL);
    ASSERT_NE(again, nullptr);
    IStorage* c = openChild(again, u"child", READ_EXCL);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(readStream(c, u"late"), patternBytes(300, 9));
    c->Release();
    again->Release();
}

TEST_F(StorageTree, ManyChildrenSpanSeveralDirectoryChunks) {
    IStorage* root = createRoot(path("many.ben"));
    std::vector<std::u16string> names;
    for (int i = 0; i < 13; ++i) names.push_back(u"s" + utf8ToUtf16(std::to_string(i)));
    for (auto& n : names) writeStream(root, n.c_str(), patternBytes(10, 4));
    // s3 sits at index 3. Destroying it frees that slot, and the stream written next must appear
    // at index 3 and not at the end, while s12 keeps index 12 and the count is 13 again.
    ASSERT_EQ(root->DestroyElement(u"s3"), S_OK);
    writeStream(root, u"late", patternBytes(10, 4));  // takes the freed slot
    root->Release();
    root = openRoot(path("many.ben"), READ_EXCL);
    auto listed = listElements(root);
    ASSERT_EQ(listed.size(), 13u);
    EXPECT_EQ(listed[3].first, u"late");
    EXPECT_EQ(listed[12].first, u"s12");
    root->Release();
}

TEST_F(StorageTree, CreateStorageConvertsAStreamIntoContents) {
    IStorage* root = createRoot(path("conv.ben"));
    writeStream(root, u"conv", patternBytes(600, 8));
    IStorage* made = nullptr;
    // Success has a code of its own here, so a caller that compares with S_OK would take the
    // conversion for a failure.
    ASSERT_EQ(root->CreateStorage(u"conv", RW_EXCL | STGM_CONVERT, 0, 0, &made), STG_S_CONVERTED);
    // The old bytes become a stream named CONTENTS inside the new storage, which takes over the
    // name of the stream it replaced.
    EXPECT_EQ(readStream(made, u"CONTENTS"), patternBytes(600, 8));
    made->Release();
    auto names = listElements(root);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].first, u"conv");
    EXPECT_EQ(names[0].second, DWORD(STGTY_STORAGE));
    root->Release();
}

TEST_F(StorageTree, ReleasingAParentRevertsWhatIsStillOpenBelowIt) {
    IStorage* root = createRoot(path("rel.ben"));
    IStorage* child = nullptr;
    ASSERT_EQ(root->CreateStorage(u"child", RW_EXCL, 0, 0, &child), S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(child->CreateStream(u"s", RW_EXCL, 0, 0, &stream), S_OK);
    ASSERT_EQ(stream->Write("abc", 3, nullptr), S_OK);
    // The child goes while its stream is still held. The three bytes written so far are kept, but
    // the stream is cut off, so "d" is refused and "abc" is read back after reopening.
    child->Release();
    EXPECT_EQ(stream->Write("d", 1, nullptr), STG_E_REVERTED);
    root->Release();
    // A reverted stream still holds a reference that must be given back, and this may happen after
    // its root is gone.
    stream->Release();
    root = openRoot(path("rel.ben"), READ_EXCL);
    ASSERT_EQ(root->OpenStorage(u"child", nullptr, READ_EXCL, nullptr, 0, &child), S_OK);
    EXPECT_EQ(readStream(child, u"s"), (std::vector<uint8_t>{'a', 'b', 'c'}));
    child->Release();
    root->Release();
}

TEST_F(StorageTree, DeleteOnReleaseChildGoesWithItsLastObject) {
    IStorage* root = createRoot(path("dor.ben"));
    IStorage* child = nullptr;
    ASSERT_EQ(root->CreateStorage(u"temp", RW_EXCL | STGM_DELETEONRELEASE, 0, 0, &child), S_OK);
    writeStream(child, u"x", patternBytes(10, 1));
    // Until its last object is released, the temporary storage is listed like any other.
    EXPECT_EQ(listElements(root).size(), 1u);
    child->Release();
    EXPECT_TRUE(listElements(root).empty());
    root->Release();
}

TEST_F(StorageTree, OpenStorageWithAnExclusionList) {
    buildSample("tree.ben");
    IStorage* root = openRoot(path("tree.ben"));
    OLECHAR a[] = u"a", inner[] = u"inner";
    OLECHAR* exclude[] = {a, inner, nullptr};
    IStorage* docs = nullptr;
    ASSERT_EQ(root->OpenStorage(u"docs", nullptr, READ_EXCL, exclude, 0, &docs), S_OK);
    // An excluded element is not hidden: it can still be opened, but it is empty. That holds for
    // the stream "a" and for the storage "inner".
    EXPECT_TRUE(readStream(docs, u"a").empty());
    IStorage* in = openChild(docs, u"inner", READ_EXCL);
    EXPECT_TRUE(listElements(in).empty());
    in->Release();
    docs->Release();
    docs = openChild(root, u"docs", READ_EXCL);  // a read-only open left the file alone
    EXPECT_EQ(readStream(docs, u"a"), patternBytes(5000, 2));
    docs->Release();
    ASSERT_EQ(root->OpenStorage(u"docs", nullptr, RW_EXCL, exclude, 0, &docs), S_OK);  // direct read-write: for good
    // No commit is called on either object after the read-write open, yet "a" is still empty once
    // the file is reopened.
    docs->Release();
    root->Release();
    root = openRoot(path("tree.ben"), READ_EXCL);
    docs = openChild(root, u"docs", READ_EXCL);
    EXPECT_TRUE(readStream(docs, u"a").empty());
    docs->Release();
    root->Release();
}

TEST_F(StorageTree, OpeningForWritingWithoutChangesWritesNothing) {
    buildSample("tree.ben");
    // The whole file is compared byte for byte, so even a new time stamp or a rewritten directory
    // would show. The commit and the releases both run with nothing changed.
    std::vector<uint8_t> before = fileBytes(narrow("tree.ben"));
    IStorage* root = openRoot(path("tree.ben"));
    IStorage* docs = openChild(root, u"docs");
    EXPECT_EQ(readStream(docs, u"a"), patternBytes(5000, 2));
    docs->Release();
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root->Release();
    EXPECT_EQ(fileBytes(narrow("tree.ben")), before);
}

TEST_F(StorageTree, NewElementsAndCommitsTakeTheFileTimeClock) {
    // The destructor puts the system clock back on every way out, including the early return of a
    // failed ASSERT, so later tests do not run on the test clock.
    struct ClockSwitch {
        ~ClockSwitch() { useSystemFileTime(); }
    } restore;
    const FILETIME start{0x89ABCDEF, 0x01D12345};
    // Set before anything is created, so that the new storage and stream take this time.
    setTestFileTime(start);
    IStorage* root = createRoot(path("clock.ben"));
    ASSERT_NE(root, nullptr);
    IStorage* kid = nullptr;
    ASSERT_EQ(root->CreateStorage(u"kid", RW_EXCL, 0, 0, &kid), S_OK);
    STATSTG stat{};
    ASSERT_EQ(kid->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(fileTimeTicks(stat.ctime), fileTimeTicks(start));
    EXPECT_EQ(fileTimeTicks(stat.mtime), fileTimeTicks(start));
    IStream* stream = nullptr;
    ASSERT_EQ(kid->CreateStream(u"s", RW_EXCL, 0, 0, &stream), S_OK);
    // The stream was created at the start time and is committed 5000 ticks later. Its creation
    // time must stay at start, while its modification time must read start + 5000.
    advanceTestFileTime(5000);
    ASSERT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(fileTimeTicks(stat.ctime), fileTimeTicks(start));
    EXPECT_EQ(fileTimeTicks(stat.mtime), fileTimeTicks(start) + 5000);
    stream->Release();
    kid->Release();
    root->Release();
}
