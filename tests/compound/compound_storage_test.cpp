// Storages in memory: elements created, opened, listed, renamed, destroyed, copied and moved.
#include "compound_support.h"

namespace {

// Exercises IStorage on a compound file held in memory. Each test starts with an empty file opened
// read-write as root, changes it through the interface, and often calls reopen to prove that the
// result is in the bytes and not just in the live objects. Children are released before such a
// reopen. Elements are compared through elementNames, which marks storages with a trailing slash,
// and refused calls through their exact error codes.
class CompoundStorage : public ::testing::Test {
protected:
    MemoryFile file;
    Ref<IStorage> root;
    void SetUp() override { ASSERT_EQ(file.create(kRW, root), S_OK); }
    // The old root goes first, so that its pending changes are written and the file is no longer
    // in use when it is opened again. Fails the test, but does not stop the caller, if the open is
    // refused.
    void reopen(DWORD mode = kRW) {
        root.reset();
        ASSERT_EQ(file.open(mode, root), S_OK);
    }
};

TEST_F(CompoundStorage, StreamsAndStoragesRoundTripThroughTheBytes) {
    auto small = patternBytes(100, 1), big = patternBytes(70000, 2);
    ASSERT_EQ(writeStream(root.get(), u"Small", small), S_OK);
    Ref<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(u"Sub", kRW, 0, 0, sub.out()), S_OK);
    ASSERT_EQ(writeStream(sub.get(), u"Big", big), S_OK);
    ASSERT_EQ(writeStream(sub.get(), u"Empty", {}), S_OK);
    sub.reset();
    reopen(kRead);
    EXPECT_EQ(readStream(root.get(), u"Small"), small);
    ASSERT_EQ(root->OpenStorage(u"Sub", nullptr, kRead, nullptr, 0, sub.out()), S_OK);
    EXPECT_EQ(readStream(sub.get(), u"Big"), big);
    // A stream without bytes is still an element: it opens, reads as nothing and is listed below.
    EXPECT_EQ(readStream(sub.get(), u"Empty"), std::vector<uint8_t>{});
    EXPECT_EQ(elementNames(sub.get()), (std::vector<std::u16string>{u"Big", u"Empty"}));
}

TEST_F(CompoundStorage, EnumerationFollowsTheFormatsNameOrder) {
    for (const char16_t* name : {u"bb", u"a", u"AAA", u"B", u"c"}) ASSERT_EQ(writeStream(root.get(), name, {1}), S_OK);
    Ref<IStorage> s;
    ASSERT_EQ(root->CreateStorage(u"zz", kRW, 0, 0, s.out()), S_OK);
    s.reset();
    // Shorter names come first, and names of equal length compare in upper case: a, B, c, then bb
    // and zz, then AAA. The slash after zz is added by elementNames and does not count towards its
    // length.
    std::vector<std::u16string> expected{u"a", u"B", u"c", u"bb", u"zz/", u"AAA"};
    EXPECT_EQ(elementNames(root.get()), expected);
    reopen();
    // The second look reads the order from the file and not from the objects that created the
    // elements.
    EXPECT_EQ(elementNames(root.get()), expected);
}

TEST_F(CompoundStorage, NamesMatchIgnoringCase) {
    ASSERT_EQ(writeStream(root.get(), u"Contents", {7}), S_OK);
    EXPECT_EQ(readStream(root.get(), u"CONTENTS"), std::vector<uint8_t>{7});
    Ref<IStream> s;
    // Without STGM_CREATE an existing element is never replaced, and a name that differs in case
    // only counts as existing.
    EXPECT_EQ(root->CreateStream(u"contents", kRW, 0, 0, s.out()), STG_E_FILEALREADYEXISTS);
}

TEST_F(CompoundStorage, CreateRulesForExistingElements) {
    ASSERT_EQ(writeStream(root.get(), u"S", {1, 2, 3}), S_OK);
    Ref<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(u"T", kRW, 0, 0, sub.out()), S_OK);
    sub.reset();
    EXPECT_EQ(root->CreateStorage(u"T", kRW, 0, 0, sub.out()), STG_E_FILEALREADYEXISTS);
    // STGM_CREATE replaces, also an element of the other kind.
    ASSERT_EQ(root->CreateStorage(u"S", kRW | STGM_CREATE, 0, 0, sub.out()), S_OK);
    sub.reset();
    // T is a storage at this point. The write succeeds only because writeStream replaces what it
    // finds, so the two names have swapped kinds afterwards.
    ASSERT_EQ(writeStream(root.get(), u"T", {9}), S_OK);
    EXPECT_EQ(elementNames(root.get()), (std::vector<std::u16string>{u"S/", u"T"}));
    EXPECT_EQ(readStream(root.get(), u"T"), std::vector<uint8_t>{9});
}

// One refused call and its code. The call is a plain function pointer, so the lambdas in the table
// cannot capture and get the storage as their argument.
struct BadCall {
    const char* what;
    HRESULT (*call)(IStorage*);
    HRESULT expected;
};

TEST_F(CompoundStorage, RefusedCallsGiveTheirCodes) {
    // S has to exist, so that the cases that open it are refused for the reason they name and not
    // because it is missing.
    ASSERT_EQ(writeStream(root.get(), u"S", {1}), S_OK);
    static const BadCall cases[] = {
        {"open missing stream",
         [](IStorage* s) {
             // x is never read or released, here and in the cases below: the calls are expected to
             // fail and hand out nothing.
             IStream* x;
             return s->OpenStream(u"Missing", nullptr, kRW, 0, &x);
         },
         STG_E_FILENOTFOUND},
        {"open stream as storage",
         [](IStorage* s) {
             IStorage* x;
             // The same code as for a missing element: a name of the wrong kind counts as not
             // found.
             return s->OpenStorage(u"S", nullptr, kRW, nullptr, 0, &x);
         },
         STG_E_FILENOTFOUND},
        {"child not exclusive",
         [](IStorage* s) {
             IStream* x;
             // Children must be opened with exclusive sharing, whatever the access asked for.
             return s->OpenStream(u"S", nullptr, STGM_READWRITE | STGM_SHARE_DENY_WRITE, 0, &x);
         },
         STG_E_INVALIDFLAG},
        {"access 3",
         [](IStorage* s) {
             IStream* x;
             // The access bits know 0, 1 and 2 for read, write and both; 3 has no meaning.
             return s->CreateStream(u"N", 3 | STGM_SHARE_EXCLUSIVE, 0, 0, &x);
         },
         STG_E_INVALIDFLAG},
        {"transacted stream",
         [](IStorage* s) {
             IStream* x;
             return s->CreateStream(u"N", kRW | STGM_TRANSACTED, 0, 0, &x);
         },
         STG_E_INVALIDFUNCTION},
        {"name too long",
         [](IStorage* s) {
             IStream* x;
             // 26 letters and 6 digits make 32 characters, one more than allowed: a directory
             // entry has room for 32 UTF-16 units including the terminator.
             return s->CreateStream(u"abcdefghijklmnopqrstuvwxyz789012", kRW, 0, 0, &x);
         },
         STG_E_INVALIDNAME},
        {"name with separator",
         [](IStorage* s) {
             IStream* x;
             return s->CreateStream(u"a\\b", kRW, 0, 0, &x);
         },
         STG_E_INVALIDNAME},
        {"empty name",
         [](IStorage* s) {
             IStream* x;
             return s->CreateStream(u"", kRW, 0, 0, &x);
         },
         STG_E_INVALIDNAME},
        {"null name",
         [](IStorage* s) {
             IStream* x;
             // A null name is a bad pointer, while the empty name above is a bad name; the two
             // codes must stay apart.
             return s->CreateStream(nullptr, kRW, 0, 0, &x);
         },
         STG_E_INVALIDPOINTER},
        {"destroy missing", [](IStorage* s) { return s->DestroyElement(u"Missing"); }, STG_E_FILENOTFOUND},
        {"rename missing", [](IStorage* s) { return s->RenameElement(u"Missing", u"X"); }, STG_E_FILENOTFOUND},
        {"copy to null", [](IStorage* s) { return s->CopyTo(0, nullptr, nullptr, nullptr); }, STG_E_INVALIDPOINTER},
        {"bad commit flag", [](IStorage* s) { return s->Commit(0x100); }, STG_E_INVALIDFLAG},
    };
    // The cases share one root. That works because a refused call leaves the storage as it was; a
    // new case that succeeds could disturb those after it.
    for (const auto& c : cases) EXPECT_EQ(c.call(root.get()), c.expected) << c.what;
}

TEST_F(CompoundStorage, AnOpenElementCannotBeOpenedRenamedOrReplacedTwice) {
    Ref<IStream> first, second;
    ASSERT_EQ(root->CreateStream(u"S", kRW, 0, 0, first.out()), S_OK);
    EXPECT_EQ(root->OpenStream(u"S", nullptr, kRW, 0, second.out()), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->RenameElement(u"S", u"T"), STG_E_ACCESSDENIED);
    // STGM_CREATE does not override the lock: replacing an element would pull it away from whoever
    // has it open.
    EXPECT_EQ(root->CreateStream(u"S", kRW | STGM_CREATE, 0, 0, second.out()), STG_E_ACCESSDENIED);
    first.reset();
    // The release of first was the last reference, and that alone frees the name for another open.
    EXPECT_EQ(root->OpenStream(u"S", nullptr, kRW, 0, second.out()), S_OK);
}

TEST_F(CompoundStorage, ReadOnlyStorageRefusesChanges) {
    ASSERT_EQ(writeStream(root.get(), u"S", {1}), S_OK);
    reopen(kRead);
    Ref<IStream> s;
    EXPECT_EQ(root->CreateStream(u"N", kRW, 0, 0, s.out()), STG_E_ACCESSDENIED);
    // The mode of a child is held against its parent's: read-write below a read-only root is
    // refused at the open, before any write.
    EXPECT_EQ(root->OpenStream(u"S", nullptr, kRW, 0, s.out()), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->DestroyElement(u"S"), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->SetClass(CLSID_NULL), STG_E_ACCESSDENIED);
    ASSERT_EQ(root->OpenStream(u"S", nullptr, kRead, 0, s.out()), S_OK);
    // Here the open was allowed, so it is the stream itself that must refuse the write.
    EXPECT_EQ(s->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
}

TEST_F(CompoundStorage, RenameKeepsTheContentUnderTheNewName) {
    ASSERT_EQ(writeStream(root.get(), u"Old", {4, 5}), S_OK);
    ASSERT_EQ(writeStream(root.get(), u"Other", {6}), S_OK);
    // A taken target name gives access denied, not "already exists". Old must survive the refusal,
    // since the next line renames it.
    EXPECT_EQ(root->RenameElement(u"Old", u"Other"), STG_E_ACCESSDENIED);
    ASSERT_EQ(root->RenameElement(u"Old", u"New"), S_OK);
    reopen();
    EXPECT_EQ(elementNames(root.get()), (std::vector<std::u16string>{u"New", u"Other"}));
    EXPECT_EQ(readStream(root.get(), u"New"), (std::vector<uint8_t>{4, 5}));
}

TEST_F(CompoundStorage, DestroyingAnOpenElementRevertsIt) {
    Ref<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(u"Sub", kRW, 0, 0, sub.out()), S_OK);
    Ref<IStream> inner;
    ASSERT_EQ(sub->CreateStream(u"In", kRW, 0, 0, inner.out()), S_OK);
    ASSERT_EQ(root->DestroyElement(u"Sub"), S_OK);
    // The revert reaches through Sub to the stream inside it. Both references remain valid objects
    // that can be called and released, but they answer STG_E_REVERTED.
    EXPECT_EQ(inner->Write("x", 1, nullptr), STG_E_REVERTED);
    STATSTG st;
    EXPECT_EQ(sub->Stat(&st, STATFLAG_NONAME), STG_E_REVERTED);
    EXPECT_TRUE(elementNames(root.get()).empty());
}

TEST_F(CompoundStorage, ClassStateBitsAndTimesAreKept) {
    const CLSID clsid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    Ref<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(u"Sub", kRW, 0, 0, sub.out()), S_OK);
    ASSERT_EQ(WriteClassStg(sub.get(), clsid), S_OK);
    // The second argument is a mask: only bits set in it change. 0xF0F0 under 0x00FF leaves
    // 0x00F0, the value checked after the reopen.
    ASSERT_EQ(sub->SetStateBits(0xF0F0, 0x00FF), S_OK);
    sub.reset();
    // The low half comes first, so c is low 111, high 1 and m is low 222, high 2. The checks below
    // take the low half of one and the high half of the other.
    FILETIME c{111, 1}, m{222, 2};
    // The times are set through the parent and by name. The null in the middle leaves the access
    // time alone.
    ASSERT_EQ(root->SetElementTimes(u"Sub", &c, nullptr, &m), S_OK);
    reopen();
    ASSERT_EQ(root->OpenStorage(u"Sub", nullptr, kRW, nullptr, 0, sub.out()), S_OK);
    CLSID read{};
    EXPECT_EQ(ReadClassStg(sub.get(), &read), S_OK);
    EXPECT_TRUE(IsEqualCLSID(read, clsid));
    STATSTG st{};
    ASSERT_EQ(sub->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(std::u16string(st.pwcsName), u"Sub");
    CoTaskMemFree(st.pwcsName);
    EXPECT_EQ(st.grfStateBits, 0xF0u);
    EXPECT_EQ(st.ctime.dwLowDateTime, 111u);
    EXPECT_EQ(st.mtime.dwHighDateTime, 2u);
    EXPECT_EQ(st.type, static_cast<DWORD>(STGTY_STORAGE));
    // Stat gives back the mode this instance was opened with, not something stored in the file.
    EXPECT_EQ(st.grfMode, kRW);
}

TEST_F(CompoundStorage, CopyToCopiesTheTreeWithClassesAndHonoursExclusions) {
    const CLSID clsid = {0xCAFE, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    ASSERT_EQ(WriteClassStg(root.get(), clsid), S_OK);
    ASSERT_EQ(writeStream(root.get(), u"A", patternBytes(5000, 3)), S_OK);
    ASSERT_EQ(writeStream(root.get(), u"Skip", {1}), S_OK);
    Ref<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(u"Sub", kRW, 0, 0, sub.out()), S_OK);
    ASSERT_EQ(writeStream(sub.get(), u"B", {2, 3}), S_OK);
    sub.reset();

    MemoryFile other;
    Ref<IStorage> dest;
    ASSERT_EQ(other.create(kRW, dest), S_OK);
    ASSERT_EQ(writeStream(dest.get(), u"A", {0}), S_OK);  // replaced by the copy
    OLECHAR skip[] = u"Skip";
    // An exclusion list is an array of string pointers ended by a null pointer; without that end
    // the callee would read on past it.
    OLECHAR* exclude[] = {skip, nullptr};
    ASSERT_EQ(root->CopyTo(0, nullptr, exclude, dest.get()), S_OK);
    dest.reset();
    ASSERT_EQ(other.open(kRead, dest), S_OK);
    // Skip was left out by name, and Sub arrived with its content. The class of the root is copied
    // too, as checked below.
    EXPECT_EQ(elementNames(dest.get()), (std::vector<std::u16string>{u"A", u"Sub/"}));
    EXPECT_EQ(readStream(dest.get(), u"A"), patternBytes(5000, 3));
    CLSID read{};
    ReadClassStg(dest.get(), &read);
    EXPECT_TRUE(IsEqualCLSID(read, clsid));
    ASSERT_EQ(dest->OpenStorage(u"Sub", nullptr, kRead, nullptr, 0, sub.out()), S_OK);
    EXPECT_EQ(readStream(sub.get(), u"B"), (std::vector<uint8_t>{2, 3}));

    // Excluding IID_IStorage leaves the sub-storages out.
    MemoryFile third;
    Ref<IStorage> streamsOnly;
    ASSERT_EQ(third.create(kRW, streamsOnly), S_OK);
    // One interface is excluded and no names are, so this time Skip is copied and Sub is not.
    ASSERT_EQ(root->CopyTo(1, &IID_IStorage, nullptr, streamsOnly.get()), S_OK);
    EXPECT_EQ(elementNames(streamsOnly.get()), (std::vector<std::u16string>{u"A", u"Skip"}));
}

TEST_F(CompoundStorage, CopyIntoOwnDescendantIsRefused) {
    Ref<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(u"Sub", kRW, 0, 0, sub.out()), S_OK);
    // Sub is part of the source, so the copy would add to the very tree it is reading. The same
    // holds for putting Sub inside itself on the next line, even as a copy.
    EXPECT_EQ(root->CopyTo(0, nullptr, nullptr, sub.get()), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->MoveElementTo(u"Sub", sub.get(), u"X", STGMOVE_COPY), STG_E_ACCESSDENIED);
}

TEST_F(CompoundStorage, MoveElementToMovesOrCopies) {
    ASSERT_EQ(writeStream(root.get(), u"S", {1, 2}), S_OK);
    Ref<IStorage> a, b;
    ASSERT_EQ(root->CreateStorage(u"A", kRW, 0, 0, a.out()), S_OK);
    ASSERT_EQ(writeStream(a.get(), u"Inner", {3}), S_OK);
    a.reset();
    ASSERT_EQ(root->CreateStorage(u"B", kRW, 0, 0, b.out()), S_OK);
    ASSERT_EQ(root->MoveElementTo(u"S", b.get(), u"Copied", STGMOVE_COPY), S_OK);
    ASSERT_EQ(root->MoveElementTo(u"A", b.get(), u"Moved", STGMOVE_MOVE), S_OK);
    EXPECT_EQ(root->MoveElementTo(u"Missing", b.get(), u"X", STGMOVE_MOVE), STG_E_FILENOTFOUND);
    b.reset();
    reopen();
    // S is still here because it was copied, while A is gone because it was moved.
    EXPECT_EQ(elementNames(root.get()), (std::vector<std::u16string>{u"B/", u"S"}));
    ASSERT_EQ(root->OpenStorage(u"B", nullptr, kRead, nullptr, 0, b.out()), S_OK);
    // Moved has five letters and Copied six, so the shorter name is listed first.
    EXPECT_EQ(elementNames(b.get()), (std::vector<std::u16string>{u"Moved/", u"Copied"}));
    EXPECT_EQ(readStream(b.get(), u"Copied"), (std::vector<uint8_t>{1, 2}));
    ASSERT_EQ(b->OpenStorage(u"Moved", nullptr, kRead, nullptr, 0, a.out()), S_OK);
    EXPECT_EQ(readStream(a.get(), u"Inner"), std::vector<uint8_t>{3});
}

TEST_F(CompoundStorage, ExclusionsOnOpenEmptyTheNamedElementsOfThatInstance) {
    ASSERT_EQ(writeStream(root.get(), u"Keep", {1}), S_OK);
    ASSERT_EQ(writeStream(root.get(), u"Drop", {2, 2}), S_OK);
    root.reset();
    OLECHAR drop[] = u"Drop";
    OLECHAR* exclude[] = {drop, nullptr};
    // Emptying the excluded element is a change like any other: in transacted mode it belongs to
    // this instance until a commit.
    ASSERT_EQ(StgOpenStorageOnILockBytes(file.bytes.get(), nullptr, kRW | STGM_TRANSACTED, exclude, 0, root.out()),
              S_OK);
    EXPECT_TRUE(readStream(root.get(), u"Drop").empty());
    EXPECT_EQ(readStream(root.get(), u"Keep"), std::vector<uint8_t>{1});
    root.reset();  // not committed: the file keeps the stream
    reopen(kRead);
    EXPECT_EQ(readStream(root.get(), u"Drop"), (std::vector<uint8_t>{2, 2}));
    // A direct read-write open changes the file itself.
    root.reset();
    // The same list without STGM_TRANSACTED: no commit stands between the emptying and the file,
    // so it is there after the release.
    ASSERT_EQ(StgOpenStorageOnILockBytes(file.bytes.get(), nullptr, kRW, exclude, 0, root.out()), S_OK);
    root.reset();
    reopen(kRead);
    EXPECT_TRUE(readStream(root.get(), u"Drop").empty());
    EXPECT_EQ(readStream(root.get(), u"Keep"), std::vector<uint8_t>{1});
}

TEST_F(CompoundStorage, EnumeratorIsASnapshotWithSkipResetAndClone) {
    for (const char16_t* name : {u"a", u"b", u"c"}) ASSERT_EQ(writeStream(root.get(), name, {1}), S_OK);
    Ref<IEnumSTATSTG> e;
    ASSERT_EQ(root->EnumElements(0, nullptr, 0, e.out()), S_OK);
    ASSERT_EQ(root->DestroyElement(u"b"), S_OK);  // not seen by the snapshot
    STATSTG st[3];
    ULONG n = 0;
    // The snapshot holds a, b and c. The skip stops before b, and the clone made next takes over
    // that position, so both enumerators go on from b independently.
    EXPECT_EQ(e->Skip(1), S_OK);
    Ref<IEnumSTATSTG> copy;
    ASSERT_EQ(e->Clone(copy.out()), S_OK);
    // Three were asked for and two were left, which gives S_FALSE with a count of 2. Only those
    // two entries are filled, and their names are the caller's to free.
    EXPECT_EQ(e->Next(3, st, &n), S_FALSE);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(std::u16string(st[0].pwcsName), u"b");
    EXPECT_EQ(std::u16string(st[1].pwcsName), u"c");
    for (ULONG i = 0; i < n; ++i) CoTaskMemFree(st[i].pwcsName);
    EXPECT_EQ(copy->Next(1, st, nullptr), S_OK);
    EXPECT_EQ(std::u16string(st[0].pwcsName), u"b");
    CoTaskMemFree(st[0].pwcsName);
    EXPECT_EQ(e->Skip(5), S_FALSE);
    ASSERT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Next(1, st, nullptr), S_OK);
    EXPECT_EQ(std::u16string(st[0].pwcsName), u"a");
    CoTaskMemFree(st[0].pwcsName);
    // The count pointer may be null only when one element is asked for, as in the calls above;
    // with more, the caller could not tell how many it got.
    EXPECT_EQ(e->Next(2, st, nullptr), STG_E_INVALIDPOINTER);
}

TEST_F(CompoundStorage, NamesThatFindNoTaskMemoryFailCleanly) {
    ASSERT_EQ(writeStream(root.get(), u"a", {1}), S_OK);
    ASSERT_EQ(writeStream(root.get(), u"b", {1}), S_OK);
    // Taken before any object below exists, as the baseline for the last check.
    long live = taskMemoryLiveBlocks();
    Ref<IStream> s;
    ASSERT_EQ(root->OpenStream(u"a", nullptr, kRead, 0, s.out()), S_OK);
    STATSTG st{};
    taskMemoryFailAfter(1);
    EXPECT_EQ(s->Stat(&st, STATFLAG_DEFAULT), STG_E_INSUFFICIENTMEMORY);
    Ref<IEnumSTATSTG> e;
    ASSERT_EQ(root->EnumElements(0, nullptr, 0, e.out()), S_OK);
    STATSTG two[2];
    // Starts at 9 so that the zero checked below must have been written by Next.
    ULONG n = 9;
    taskMemoryFailAfter(2);
    // Next fails as a whole. A name it had already allocated must be freed by Next itself, since a
    // count of 0 tells the caller that there is nothing to free.
    EXPECT_EQ(e->Next(2, two, &n), STG_E_INSUFFICIENTMEMORY);
    EXPECT_EQ(n, 0u);
    taskMemoryFailAfter(0);
    // s and e are still alive here, so equal counts also mean that neither holds task memory of
    // its own.
    EXPECT_EQ(taskMemoryLiveBlocks(), live);
}

}  // namespace
