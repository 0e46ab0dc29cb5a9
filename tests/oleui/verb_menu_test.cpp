// The object's entry in a container's menu, over a fake object: one item, a pop-up, Convert,
// the grayed forms, links, the last verb id and missing texts; and the trace functions.
#include <string>
#include <vector>
#include "oleui/debug_log.h"
#include "oleui/ole_std.h"
#include "oleui_language_fixture.h"

namespace {

// An object with a list of verbs, a short type and, when asked, a link.
class FakeObject : public IOleObject {
public:
    std::vector<OLEVERB> verbs;  // names are copied out on each enumeration
    std::u16string shortType = u"Doc";
    bool isLink = false;
    // Goes up on each call, refused ones included, so a test can tell whether the type text was
    // asked for or the one passed in was used.
    int typeRequests = 0;
    // Starts at 1 for the test's own hold. A count other than 1 after a call means an AddRef and a
    // Release did not pair up.
    ULONG refs = 1;

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // IID_IOleLink is answered only to say "this is a link". The pointer given out is still an
        // IOleObject, so a caller may release it but must not call link methods through it.
        if (iid == IID_IUnknown || iid == IID_IOleObject || (isLink && iid == IID_IOleLink)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Counts without deleting, because the tests keep these objects on the stack.
    ULONG Release() override { return --refs; }
    HRESULT SetClientSite(IOleClientSite*) override { return E_NOTIMPL; }
    HRESULT GetClientSite(IOleClientSite**) override { return E_NOTIMPL; }
    HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT Close(DWORD) override { return E_NOTIMPL; }
    HRESULT SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    HRESULT DoVerb(LONG, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override { return E_NOTIMPL; }
    // Defined below FakeVerbs, since the body needs that class complete.
    HRESULT EnumVerbs(IEnumOLEVERB** out) override;
    HRESULT Update() override { return E_NOTIMPL; }
    HRESULT IsUpToDate() override { return E_NOTIMPL; }
    HRESULT GetUserClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT GetUserType(DWORD form, LPOLESTR* type) override {
        ++typeRequests;
        if (form != USERCLASSTYPE_SHORT || !type) return E_INVALIDARG;
        *type = OleStdCopyString(shortType.c_str(), nullptr);
        return S_OK;
    }
    HRESULT SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    HRESULT GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    HRESULT Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    HRESULT GetMiscStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }
};

// Enumerates its own copy of the verb list, one verb per call, and lives on the heap until the
// last Release deletes it. Changing the object's list during a walk therefore has no effect on the
// walk.
class FakeVerbs : public IEnumOLEVERB {
public:
    explicit FakeVerbs(const std::vector<OLEVERB>& verbs) : verbs_(verbs) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The member is read before the delete; after it, only the constant 0 may be returned.
        if (--refs_) return refs_;
        delete this;
        return 0;
    }
    HRESULT Next(ULONG count, OLEVERB* out, ULONG* fetched) override {
        // A request for more than one verb is answered like the end of the list: S_FALSE and a
        // fetched count of 0.
        if (count != 1 || at_ >= verbs_.size()) {
            if (fetched) *fetched = 0;
            return S_FALSE;
        }
        out[0] = verbs_[at_++];
        // The struct copy still points at the name in the test's list, usually a literal. The
        // receiver of a verb frees its name, so it must get a copy of its own.
        out[0].lpszVerbName = OleStdCopyString(out[0].lpszVerbName, nullptr);
        if (fetched) *fetched = 1;
        return S_OK;
    }
    HRESULT Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(IEnumOLEVERB**) override { return E_NOTIMPL; }

private:
    std::vector<OLEVERB> verbs_;
    size_t at_ = 0;
    ULONG refs_ = 1;
};

// The enumerator is born with a count of 1, and that reference passes to the caller, whose Release
// ends it.
HRESULT FakeObject::EnumVerbs(IEnumOLEVERB** out) {
    *out = new FakeVerbs(verbs);
    return S_OK;
}

// OLEVERB wants a non-const name, hence the cast; the text is borrowed and must outlive the list.
// Passing 0 as attributes makes a verb that does not belong on a container's menu.
OLEVERB verb(LONG number, const char16_t* name, DWORD attributes = OLEVERBATTRIB_ONCONTAINERMENU) {
    return OLEVERB{number, const_cast<LPOLESTR>(name), 0, attributes};
}

// Gives each test a menu of three entries, with the object's entry to go at position 1. The
// neighbours at 0 and 2 show whether an insertion or removal hit the wrong place.
class VerbMenuTest : public OleUILanguageTest {
protected:
    void SetUp() override {
        OleUILanguageTest::SetUp();
        menu = CreateMenu();
        AppendMenuA(menu, MF_STRING, 1, "&File");
        AppendMenuA(menu, MF_STRING, 2, "placeholder");
        AppendMenuA(menu, MF_STRING, 3, "&Help");
    }
    void TearDown() override {
        DestroyMenu(menu);
        OleUILanguageTest::TearDown();
    }
    static std::string itemText(HMENU m, int position) {
        // Larger than the 255 characters the long type test expects, so a cut seen there comes
        // from the menu code and not from this buffer.
        char text[300];
        int length = GetMenuStringA(m, UINT(position), text, sizeof text, MF_BYPOSITION);
        // A length of 0, as for a separator or a failed read, gives an empty string.
        return std::string(text, size_t(length > 0 ? length : 0));
    }
    static bool grayed(HMENU m, int position) {
        // For a position that does not exist GetMenuState returns all bits set, which would read
        // as grayed. Check the item count first, as the tests here do.
        return (GetMenuState(m, UINT(position), MF_BYPOSITION) & MF_GRAYED) != 0;
    }

    HMENU menu = nullptr;
};

TEST_F(VerbMenuTest, EachKindOfObjectGivesItsEntry) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    struct Item {
        std::string text;
        UINT id;  // -1 for a separator or pop-up
    };
    struct Case {
        const char* what;
        std::vector<OLEVERB> verbs;
        bool link;
        // A lastVerb of 0 sets no limit. With 101 and a first id of 100, verbs 0 and 1 fit as 100
        // and 101, while verb 2 would be 102 and is dropped. A convert of 0 means no Convert item
        // is wanted.
        UINT lastVerb, convert;
        BOOL result;
        std::string text;  // of the item put in
        bool grayed;
        UINT id;                  // when it is a single item
        std::vector<Item> popup;  // when it is a pop-up
    } cases[] = {
        {"no verbs on the menu",
         {verb(0, u"&Edit", 0), verb(-1, u"Show")},
         false,
         0,
         0,
         FALSE,
         "Doc &Object",
         true,
         100,
         {}},
        {"one verb", {verb(0, u"&Edit")}, false, 0, 0, TRUE, "Edit Doc &Object", false, 100, {}},
        {"one verb of a link", {verb(0, u"&Edit")}, true, 0, 0, TRUE, "Edit Linked Doc &Object", false, 100, {}},
        {"one verb with another number keeps its command",
         {verb(3, u"&Play")},
         false,
         0,
         0,
         TRUE,
         "Play Doc &Object",
         false,
         103,
         {}},
        {"one verb and Convert",
         {verb(0, u"&Edit")},
         false,
         0,
         200,
         TRUE,
         "Doc &Object",
         false,
         UINT(-1),
         {{"&Edit", 100}, {"", 0}, {"&Convert...", 200}}},
        {"Convert alone", {}, false, 0, 200, TRUE, "Convert Doc &Object...", false, 200, {}},
        {"verbs past the last id are left out",
         {verb(0, u"&Edit"), verb(1, u"&Open"), verb(2, u"&Print")},
         true,
         101,
         0,
         TRUE,
         "Linked Doc &Object",
         false,
         UINT(-1),
         {{"&Edit", 100}, {"&Open", 101}}},
    };
    for (const Case& c : cases) {
        FakeObject object;
        object.verbs = c.verbs;
        object.isLink = c.link;
        // Starts as a non-null junk value, so a null found afterwards must have been written by
        // the call.
        HMENU popup = reinterpret_cast<HMENU>(1);
        // The fourth argument is the first command id, to which the verb number is added: verb 3
        // becomes 100 + 3 = 103. Each round replaces the entry left by the one before.
        EXPECT_EQ(OleUIAddVerbMenu(&object, u"Doc", menu, 1, 100, c.lastVerb, c.convert != 0, c.convert, &popup),
                  c.result)
            << c.what;
        ASSERT_EQ(GetMenuItemCount(menu), 3) << c.what;
        EXPECT_EQ(itemText(menu, 0), "&File");
        EXPECT_EQ(itemText(menu, 2), "&Help");
        EXPECT_EQ(itemText(menu, 1), c.text) << c.what;
        EXPECT_EQ(grayed(menu, 1), c.grayed) << c.what;
        // The type "Doc" was passed in, so the object should not have been asked for it.
        EXPECT_EQ(object.typeRequests, 0) << c.what;
        EXPECT_EQ(object.refs, 1u) << c.what;
        if (c.popup.empty()) {
            EXPECT_EQ(popup, nullptr) << c.what;
            // Checked for single items alone: GetMenuItemID gives UINT(-1) for an entry that opens
            // a pop-up.
            EXPECT_EQ(GetMenuItemID(menu, 1), c.id) << c.what;
        } else {
            ASSERT_NE(popup, nullptr) << c.what;
            EXPECT_EQ(GetSubMenu(menu, 1), popup) << c.what;
            ASSERT_EQ(GetMenuItemCount(popup), int(c.popup.size())) << c.what;
            for (size_t i = 0; i < c.popup.size(); ++i) {
                EXPECT_EQ(itemText(popup, int(i)), c.popup[i].text) << c.what << " " << i;
                // The separator before Convert shows up as an empty text with id 0.
                EXPECT_EQ(GetMenuItemID(popup, int(i)), c.popup[i].id) << c.what << " " << i;
            }
        }
    }
}

TEST_F(VerbMenuTest, WithoutAnObjectTheFallbackIsGrayed) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    HMENU popup = reinterpret_cast<HMENU>(1);
    // Convert is asked for here, yet without an object the entry stays grayed and carries the
    // first id, 100, not 200.
    EXPECT_FALSE(OleUIAddVerbMenu(nullptr, nullptr, menu, 1, 100, 0, TRUE, 200, &popup));
    EXPECT_EQ(popup, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 3);
    EXPECT_EQ(itemText(menu, 1), "&Object");
    EXPECT_TRUE(grayed(menu, 1));
    EXPECT_EQ(GetMenuItemID(menu, 1), 100u);
}

TEST_F(VerbMenuTest, TheShortTypeIsAskedOfTheObjectAndLongTypesAreCut) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    FakeObject object;
    object.verbs = {verb(0, u"&Edit"), verb(1, u"&Open")};
    // 400 characters are well past the 255 kept, so the end of the entry, with its "&Object", is
    // lost. Two verbs make a pop-up, whose text starts with the type and not with a verb.
    object.shortType = std::u16string(400, u'W');
    HMENU popup = nullptr;
    EXPECT_TRUE(OleUIAddVerbMenu(&object, nullptr, menu, 1, 100, 0, FALSE, 0, &popup));
    EXPECT_EQ(object.typeRequests, 1);
    std::string text = itemText(menu, 1);
    EXPECT_EQ(text.size(), 255u);
    EXPECT_EQ(text.substr(0, 5), "WWWWW");
}

TEST_F(VerbMenuTest, MissingTextsLeaveTheMenuAsItWas) {
    chooseTestLanguage("nostring", "NS");
    FakeObject object;
    object.verbs = {verb(0, u"&Edit")};
    HMENU popup = reinterpret_cast<HMENU>(1);
    // A failed call must still set the pop-up to null, while the old entry stays in place.
    EXPECT_FALSE(OleUIAddVerbMenu(&object, u"Doc", menu, 1, 100, 0, FALSE, 0, &popup));
    EXPECT_EQ(popup, nullptr);
    EXPECT_EQ(itemText(menu, 1), "placeholder");
    OleUIUnloadResources();
    chooseTestLanguage("wrongproof", "WP");
    EXPECT_FALSE(OleUIAddVerbMenu(&object, u"Doc", menu, 1, 100, 0, FALSE, 0, &popup));
    EXPECT_EQ(itemText(menu, 1), "placeholder");
}

TEST_F(VerbMenuTest, TextsAreReadAgainFromANewlyLoadedLibrary) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    FakeObject object;
    // Loads the English texts and leaves a grayed entry, since the object has no verbs yet. It
    // also shows that the pop-up pointer may be null.
    EXPECT_FALSE(OleUIAddVerbMenu(&object, u"Doc", menu, 1, 100, 0, FALSE, 0, nullptr));
    OleUIUnloadResources();
    chooseTestLanguage("nostring", "NS");
    // Texts kept from the first library would make a usable item of this verb.
    object.verbs = {verb(0, u"&Edit")};
    EXPECT_FALSE(OleUIAddVerbMenu(&object, u"Doc", menu, 1, 100, 0, FALSE, 0, nullptr));
    // The entry is still the one from the first call. Reused English texts would have made it
    // "Edit Doc &Object".
    EXPECT_EQ(itemText(menu, 1), "Doc &Object");
}

TEST(OleLog, PrintsUpToTheLevelWithItsIndent) {
    // Level, indent and recorded output outlive a test, and there is no fixture here, so they are
    // reset by hand at the start and again at the end.
    resetPromptRecords();
    OleLogSetLevel(0);
    OleLogIndent(OLELOG_INDENT_RESET);
    OleLogPrint(1, "Item", "hidden\n", 0);
    EXPECT_EQ(debugOutput(), "");
    OleLogSetLevel(2);
    EXPECT_EQ(OleLogGetLevel(), 2);
    OleLogPrint(2, "Item", "opened\n", OLELOG_INDENT_DEEPER);
    OleLogPrintAlways("Site", "saved\n", 0);
    OleLogPrintAlways("Item", "closed\n", OLELOG_INDENT_LESS);
    OleLogPrintAlways("", "plain\n", 0);
    // DEEPER takes effect after its own line and LESS before it: "opened" prints at depth 0,
    // "saved" at depth 1 with four dashes, "closed" at 0 again. An empty name drops the "| "
    // prefix as well.
    EXPECT_EQ(debugOutput(), "| Item: opened\n| ----Site: saved\n| Item: closed\nplain\n");
    resetPromptRecords();
    OleLogPrintAlways("Deep", "x\n", OLELOG_INDENT_LESS);  // below 0: no dashes
    OleLogIndent(7);                                       // not a change it knows
    OleLogPrintAlways("Deep", "y\n", 0);
    OleLogIndent(OLELOG_INDENT_RESET);
    OleLogIndent(OLELOG_INDENT_DEEPER);
    // The depth is 1 at this point, so the missing dashes on "z" show that a reset applies before
    // its line is printed.
    OleLogPrintAlways("Reset", "z\n", OLELOG_INDENT_RESET);
    OleLogPrintAlways("Again", "w\n", 0);
    EXPECT_EQ(debugOutput(), "| Deep: x\n| Deep: y\n| Reset: z\n| Again: w\n");
    resetPromptRecords();
    RECT r{1, 2, 3, 4};
    // The level is still 2, at which a level 1 line would be shown, so the empty output means that
    // these three calls write nothing to the recorded output.
    OleLogPrintRect(1, "R", "t", &r);
    OleLogPrintCount(1, "C", 3);
    OleLogPrintResultAlways("P", "t", E_FAIL);
    EXPECT_EQ(debugOutput(), "");
    OleLogSetLevel(0);
    OleLogIndent(OLELOG_INDENT_RESET);
    resetPromptRecords();
}

}  // namespace
