// Mode rules, element names and the share rules seen through the storage methods.
#include "storage_modes.h"
#include "test_support.h"

// Tests the mode, share and name rules first as plain functions and then as the storage and stream
// methods apply them. The function tests compare tables of values with the expected answers and
// need no file. The method tests create a container and expect a specific error code from each
// refused call, so which check a method makes first can matter as much as the refusal. They also
// build on their own earlier steps: a stream still open blocks a second open, and elements made at
// the start are what later calls collide with.
TEST(BenCheckStgmFlags, AcceptsAndRefusesModes) {
    struct Case {
        DWORD mode;
        bool ok;
    };
    const Case cases[] = {
        {STGM_READWRITE | STGM_SHARE_EXCLUSIVE, true},
        {STGM_READWRITE | STGM_SHARE_DENY_READ, true},  // write access with deny-read in direct mode
        {STGM_READWRITE | STGM_SHARE_DENY_WRITE, false},
        {STGM_READ | STGM_SHARE_DENY_WRITE, true},
        {STGM_READ | STGM_SHARE_DENY_NONE, false},
        {STGM_READ | STGM_SHARE_DENY_NONE | STGM_TRANSACTED, true},
        {STGM_SHARE_EXCLUSIVE | STGM_SHARE_DENY_NONE, false},  // 0x50
        {STGM_READ | STGM_SHARE_EXCLUSIVE | 0x08, false},      // outside the mask
        {STGM_WRITE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, false},
        {STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE | STGM_CONVERT, false},
        {STGM_READ | STGM_PRIORITY, true},
        {STGM_READWRITE | STGM_PRIORITY, false},
        {STGM_READ | STGM_PRIORITY | STGM_TRANSACTED, false},
        {STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DELETEONRELEASE | STGM_CREATE, true},
    };
    for (const Case& c : cases) EXPECT_EQ(BenCheckStgmFlags(c.mode), c.ok) << std::hex << c.mode;
}

TEST(BenShareConflict, FollowsTheShareBits) {
    EXPECT_TRUE(BenShareConflict(STGM_READ | STGM_SHARE_EXCLUSIVE, STGM_READ | STGM_SHARE_DENY_WRITE));
    // The newcomer wants to write, which the first one denies.
    EXPECT_TRUE(BenShareConflict(STGM_READ | STGM_SHARE_DENY_WRITE, STGM_READWRITE | STGM_SHARE_DENY_NONE));
    // Now the newcomer denies reading, which the first one does. The share bits are thus tested
    // against the access of the other side in both directions.
    EXPECT_TRUE(BenShareConflict(STGM_READ | STGM_SHARE_DENY_NONE, STGM_WRITE | STGM_SHARE_DENY_READ));
    // Two readers that deny just writing do not get in each other's way.
    EXPECT_FALSE(BenShareConflict(STGM_READ | STGM_SHARE_DENY_WRITE, STGM_READ | STGM_SHARE_DENY_WRITE));
    EXPECT_FALSE(BenShareConflict(STGM_READ | STGM_SHARE_DENY_NONE, STGM_READWRITE | STGM_SHARE_DENY_NONE));
}

TEST(BenCheckElementName, LengthAndCharacters) {
    // The limit is 31 characters, not counting the terminator: 31 pass and 32 are refused.
    std::u16string longest(31, u'a'), tooLong(32, u'a');
    EXPECT_TRUE(BenCheckElementName(longest.c_str()));
    EXPECT_FALSE(BenCheckElementName(tooLong.c_str()));
    // An exclamation mark is refused at the start and in the middle, along with the separators.
    const char16_t* bad[] = {u"a/b", u"a:b", u"a\\b", u"!shadow", u"a!b"};
    for (const char16_t* name : bad) EXPECT_FALSE(BenCheckElementName(name));
    EXPECT_TRUE(BenCheckElementName(u"CONTENTS"));
    EXPECT_FALSE(BenCheckElementName(nullptr));
}

TEST(BenFileNamePart, AfterTheLastSeparator) {
    EXPECT_EQ(std::u16string(BenFileNamePart(u"/tmp/x/doc.ben")), u"doc.ben");
    EXPECT_EQ(std::u16string(BenFileNamePart(u"C:\\docs\\a.ben")), u"a.ben");
    // The colon after a drive letter counts as a separator even when no backslash follows.
    EXPECT_EQ(std::u16string(BenFileNamePart(u"c:a.ben")), u"a.ben");
    EXPECT_EQ(std::u16string(BenFileNamePart(u"plain")), u"plain");
}

using ModeRules = BentoFolder;

TEST_F(ModeRules, ChildModesAreCheckedAgainstTheParentAndOpenInstances) {
    // The parent denies reading instead of being exclusive, which lets a stream be opened with the
    // same deny-read mode and gives the later deny-none child something to exceed.
    IStorage* root = createRoot(path("modes.ben"), STGM_READWRITE | STGM_SHARE_DENY_READ);
    ASSERT_NE(root, nullptr);
    IStream* stream = nullptr;
    EXPECT_EQ(root->CreateStream(u"s", STGM_READWRITE | STGM_SHARE_DENY_READ, 0, 0, &stream), S_OK);
    ASSERT_NE(stream, nullptr);
    IStream* second = nullptr;
    // The first instance is still open, so even a reader is turned away, and the output pointer
    // must stay null.
    EXPECT_EQ(root->OpenStream(u"s", nullptr, READ_EXCL, 0, &second), STG_E_ACCESSDENIED);
    EXPECT_EQ(second, nullptr);
    // Released here so that the later calls on s fail for their own reasons and not because it is
    // open. The element itself stays in the root.
    stream->Release();
    IStorage* child = nullptr;
    EXPECT_EQ(root->CreateStorage(u"c", STGM_READ | STGM_SHARE_DENY_NONE | STGM_TRANSACTED, 0, 0, &child),
              STG_E_ACCESSDENIED);  // deny-none exceeds a deny-read parent
    struct Case {
        DWORD mode;
        HRESULT expected;
    };
    // The codes tell two kinds of refusal apart. The first three modes are options that streams do
    // not offer, and the last two are combinations that contradict the mode rules themselves.
    const Case streamCases[] = {
        {RW_EXCL | STGM_TRANSACTED, STG_E_INVALIDFUNCTION},
        {RW_EXCL | STGM_CONVERT, STG_E_INVALIDFUNCTION},
        {RW_EXCL | STGM_DELETEONRELEASE, STG_E_INVALIDFUNCTION},
        {STGM_SHARE_EXCLUSIVE | STGM_SHARE_DENY_NONE | STGM_READWRITE, STG_E_INVALIDFLAG},
        {STGM_READWRITE | STGM_SHARE_DENY_WRITE, STG_E_INVALIDFLAG},
    };
    for (const Case& c : streamCases) {
        IStream* s = nullptr;
        EXPECT_EQ(root->CreateStream(u"t", c.mode, 0, 0, &s), c.expected) << std::hex << c.mode;
        EXPECT_EQ(s, nullptr);
    }
    EXPECT_EQ(root->CreateStream(u"bad/name", RW_EXCL, 0, 0, &stream), STG_E_INVALIDNAME);
    EXPECT_EQ(root->CreateStream(nullptr, RW_EXCL, 0, 0, &stream), STG_E_INVALIDPOINTER);
    EXPECT_EQ(root->CreateStream(u"s", RW_EXCL, 0, 0, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(root->CreateStream(u"s", RW_EXCL, 0, 0, &stream), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(root->OpenStream(u"nothing", nullptr, READ_EXCL, 0, &stream), STG_E_FILENOTFOUND);
    // STGM_CREATE is refused when opening, but with different codes: an invalid function for a
    // stream here and an invalid flag for a storage below.
    EXPECT_EQ(root->OpenStream(u"s", nullptr, READ_EXCL | STGM_CREATE, 0, &stream), STG_E_INVALIDFUNCTION);
    // s exists, but as a stream. Asking for it as a storage reports that it was not found, not
    // that the type is wrong.
    EXPECT_EQ(root->OpenStorage(u"s", nullptr, READ_EXCL, nullptr, 0, &child), STG_E_FILENOTFOUND);
    EXPECT_EQ(root->OpenStorage(u"s", nullptr, READ_EXCL | STGM_CREATE, nullptr, 0, &child), STG_E_INVALIDFLAG);
    // Streams and storages share one set of names, so a storage cannot be created under the name
    // of a stream.
    EXPECT_EQ(root->CreateStorage(u"s", RW_EXCL, 0, 0, &child), STG_E_FILEALREADYEXISTS);
    root->Release();
}

TEST_F(ModeRules, ReadOnlyRootRefusesChanges) {
    IStorage* root = createRoot(path("ro.ben"));
    writeStream(root, u"data", {1, 2, 3});
    root->Release();
    root = openRoot(path("ro.ben"), READ_EXCL);
    ASSERT_NE(root, nullptr);
    IStream* stream = nullptr;
    // The child modes in these calls are valid on their own. It is the read-only root that refuses
    // them.
    EXPECT_EQ(root->CreateStream(u"new", RW_EXCL, 0, 0, &stream), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->OpenStream(u"data", nullptr, RW_EXCL, 0, &stream), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->DestroyElement(u"data"), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->RenameElement(u"data", u"other"), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->SetClass(CLSID_NULL), STG_E_ACCESSDENIED);
    // Commit is refused as well, although there is nothing to write.
    EXPECT_EQ(root->Commit(STGC_DEFAULT), STG_E_ACCESSDENIED);
    // Reading still works, and the stream carries the restriction on: its own Write is refused
    // too.
    ASSERT_EQ(root->OpenStream(u"data", nullptr, READ_EXCL, 0, &stream), S_OK);
    EXPECT_EQ(stream->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
    stream->Release();
    root->Release();
}
