// The prompt-user dialogs and the update-links progress dialog, driven headlessly under a
// recording owner, the links over a fake link container.
#include <functional>
#include <string>
#include <vector>
#include "oleui_language_fixture.h"
#include "platform/file_time.h"
#include "platform/tick_clock.h"

namespace {

// Runs modal dialogs with nobody at the screen. A test queues its steps with driveDialog before it
// makes the call, because the call returns only when the dialog has ended; the steps run in
// between and copy out what the checks need. Prompts are judged by the pressed button and by the
// notices the owner window records. Update runs are judged by the links FakeLinks logs as updated
// and by the returned BOOL, and they start only when the test clock is moved on by two seconds.
class PromptUserTest : public OleUILanguageTest {
protected:
    // As a member it lives from before SetUp until after TearDown, so its window exists at both
    // ends of the fixture's work.
    RecordingOwner owner;
};

TEST_F(PromptUserTest, TheTextIsFormattedAndThePressedButtonReturned) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    struct Case {
        WORD templateId;
        int button;
    } cases[] = {{32269, IDOK}, {32269, IDCANCEL}, {32265, IDYES}, {32265, IDNO}, {32266, IDYES}};
    for (const Case& c : cases) {
        // The owner serves all the cases, so notices left from the one before would upset the
        // exact count of two below.
        owner.notices.clear();
        std::string title, text;
        HANDLE idProperty = nullptr, ownerProperty = nullptr;
        driveDialog({[&](HWND dialog) {
            char caption[64];
            GetWindowTextA(dialog, caption, sizeof caption);
            title = caption;
            text = controlText(GetDlgItem(dialog, IDC_PU_TEXT));
            // GetPropA finds a property by its exact name, so both spellings must stay as they
            // are.
            idProperty = GetPropA(dialog, "PROMPUSERDIALOGID");
            ownerProperty = GetPropA(dialog, "PROMPTUSERHWNDOWNER");
            postClick(GetDlgItem(dialog, c.button));
        }});
        EXPECT_EQ(OleUIPromptUser(c.templateId, owner.window, u"Links", u"Budget.xls"), UINT(c.button));
        EXPECT_EQ(title, "Links");
        EXPECT_EQ(text, "Budget.xls");
        // The property holds the template's number itself in the handle value, not a pointer to
        // it.
        EXPECT_EQ(idProperty, reinterpret_cast<HANDLE>(uintptr_t(c.templateId)));
        EXPECT_EQ(ownerProperty, owner.window);
        ASSERT_EQ(owner.notices.size(), 2u);
        EXPECT_EQ(owner.notices[0].message, RegisterWindowMessageA(OLEUI_MSG_DIALOGENTRY));
        EXPECT_EQ(owner.notices[0].wParam, WPARAM(c.templateId));
        EXPECT_EQ(owner.notices[0].text, "OMXHLPEN.HLP>Overview");
        EXPECT_EQ(owner.notices[1].message, RegisterWindowMessageA(OLEUI_MSG_DIALOGEXIT));
    }
}

TEST_F(PromptUserTest, LongTextsAreCutAndHelpFallsBackToTheViewer) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    std::u16string longName(400, u'n');
    std::string text;
    // Two steps for one dialog: the help button leaves it open, so a second step has to cancel it.
    driveDialog({[&](HWND dialog) {
                     text = controlText(GetDlgItem(dialog, IDC_PU_TEXT));
                     postClick(GetDlgItem(dialog, IDC_OLEUIHELP));
                 },
                 [&](HWND dialog) { postClick(GetDlgItem(dialog, IDCANCEL)); }});
    EXPECT_EQ(OleUIPromptUser(32269, owner.window, u"Break Link", longName.c_str()), UINT(IDCANCEL));
    // Of the 400 characters given, the first 255 reach the control.
    EXPECT_EQ(text, std::string(255, 'n'));
    // Entry, help and exit, in that order. The owner answers the help notice with its default 0,
    // and the viewer is then called with the template's number as the context.
    ASSERT_EQ(owner.notices.size(), 3u);
    EXPECT_EQ(owner.notices[1].message, RegisterWindowMessageA(OLEUI_MSG_HELP));
    EXPECT_EQ(owner.notices[1].wParam, 32269u);
    ASSERT_EQ(helpCalls().size(), 1u);
    EXPECT_EQ(helpCalls()[0].file.value_or(""), helpPath());
    EXPECT_EQ(helpCalls()[0].command, HELP_CONTEXT);
    EXPECT_EQ(helpCalls()[0].data, 32269u);
}

TEST_F(PromptUserTest, FailuresBeforeTheRunComeBackAsCodes) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    EXPECT_EQ(OleUIPromptUser(31000, owner.window, u"No such prompt"), OLEUI_ERR_DIALOGFAILURE);
    // A missing template is found out before the entry notice is sent, so the owner hears nothing,
    // not even an exit.
    EXPECT_TRUE(owner.notices.empty());
    // The English library is dropped first so that the next choice starts from nothing.
    OleUIUnloadResources();
    chooseTestLanguage("wrongproof", "WP");
    EXPECT_EQ(OleUIPromptUser(32269, owner.window, u"Caption"), OLEUI_ERR_VERIFICATIONFAILED);
    EXPECT_TRUE(owner.notices.empty());
}

// A link container whose links are {id, update option, result of UpdateLink}.
class FakeLinks : public IOleUILinkContainer {
public:
    struct Link {
        DWORD id;
        DWORD option;
        HRESULT result;
    };
    std::vector<Link> links;
    std::vector<DWORD> updated;
    // Hooks that let a test act in the middle of a run: onUpdate is called after the link is
    // logged and before its result is returned, onNext before the next link is looked up.
    std::function<void(DWORD)> onUpdate, onNext;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The counts are fixed because the tests keep the container on the stack; no Release may
    // destroy it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    DWORD GetNextLink(DWORD link) override {
        if (onNext) onNext(link);
        // Zero starts the walk and zero ends it, so no link may have the id 0. With links 1, 2 and
        // 3 the calls go 0 to 1, 1 to 2, 2 to 3, and 3 to 0.
        if (link == 0) return links.empty() ? 0 : links[0].id;
        // Writing i + 1 < size keeps an empty list from wrapping round, as size - 1 would. An
        // unknown id also falls through to 0 and ends the walk.
        for (size_t i = 0; i + 1 < links.size(); ++i)
            if (links[i].id == link) return links[i + 1].id;
        return 0;
    }
    HRESULT SetLinkUpdateOptions(DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT GetLinkUpdateOptions(DWORD link, DWORD* option) override {
        for (const Link& l : links)
            if (l.id == link) return *option = l.option, S_OK;
        return E_INVALIDARG;
    }
    HRESULT SetLinkSource(DWORD, LPOLESTR, ULONG, ULONG*, BOOL) override { return E_NOTIMPL; }
    HRESULT GetLinkSource(DWORD, LPOLESTR*, ULONG*, LPOLESTR*, LPOLESTR*, BOOL*, BOOL*) override { return E_NOTIMPL; }
    HRESULT OpenLinkSource(DWORD) override { return E_NOTIMPL; }
    HRESULT UpdateLink(DWORD link, BOOL errorMessage, BOOL) override {
        // The caller must ask for no error message, since nobody is there to dismiss one.
        EXPECT_FALSE(errorMessage);
        // Logged before the result is known, so a failing link counts as tried.
        updated.push_back(link);
        if (onUpdate) onUpdate(link);
        for (const Link& l : links)
            if (l.id == link) return l.result;
        return E_FAIL;
    }
    HRESULT CancelLink(DWORD) override { return E_NOTIMPL; }
};

class UpdateLinksTest : public OleUILanguageTest {
protected:
    void SetUp() override {
        OleUILanguageTest::SetUp();
        setTestFileTime(FILETIME{0, 0x01D00000});
    }
    void TearDown() override {
        // The fixed time is set outside the fixture object, so it is undone here or it would last
        // into later tests.
        useSystemFileTime();
        OleUILanguageTest::TearDown();
    }
    // The dialog starts its work when its two-second timer runs out; `look` sees it first.
    void startWhenShown(std::function<void(HWND)> look = {}) {
        // The step runs after this function has returned, so look is captured by copy. An empty
        // look is skipped, as calling it would throw.
        driveDialog({[look](HWND dialog) {
            if (look) look(dialog);
            advanceTestTicks(2000);
        }});
    }
    RecordingOwner owner;
};

TEST_F(UpdateLinksTest, OnlyAutomaticLinksAreUpdatedAndAFailureIsReported) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    // In the third case link 1 fails, yet link 2 is still tried and the answer is FALSE. In the
    // fourth, S_FALSE counts as a failure although it is a success code. No links at all give
    // TRUE.
    struct Case {
        std::vector<FakeLinks::Link> links;
        BOOL result;
        std::vector<DWORD> updated;
    } cases[] = {
        {{{1, OLEUPDATE_ONCALL, S_OK}, {2, OLEUPDATE_ONCALL, S_OK}}, TRUE, {}},
        {{{1, OLEUPDATE_ALWAYS, S_OK}, {2, OLEUPDATE_ONCALL, S_OK}, {3, OLEUPDATE_ALWAYS, S_OK}}, TRUE, {1, 3}},
        {{{1, OLEUPDATE_ALWAYS, E_FAIL}, {2, OLEUPDATE_ALWAYS, S_OK}}, FALSE, {1, 2}},
        {{{4, OLEUPDATE_ALWAYS, S_FALSE}}, FALSE, {4}},
        {{}, TRUE, {}},
    };
    for (const Case& c : cases) {
        FakeLinks container;
        container.links = c.links;
        std::string title;
        startWhenShown([&](HWND dialog) {
            char caption[64];
            GetWindowTextA(dialog, caption, sizeof caption);
            title = caption;
        });
        EXPECT_EQ(OleUIUpdateLinks(&container, owner.window, u"Updating Report.doc", int(c.links.size())), c.result);
        EXPECT_EQ(container.updated, c.updated);
        EXPECT_EQ(title, "Updating Report.doc");
    }
    EXPECT_TRUE(owner.notices.empty());  // no entry or exit notices
}

TEST_F(UpdateLinksTest, TheProgressShowsAsPercentAndBar) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    FakeLinks container;
    // Four links said, two of them automatic: the dialog ends at 50%.
    container.links = {{1, OLEUPDATE_ALWAYS, S_OK}, {2, OLEUPDATE_ONCALL, S_OK}, {3, OLEUPDATE_ALWAYS, S_OK}};
    HWND dialog = nullptr;
    std::vector<std::string> shown;
    LONG inside = -1, beyond = -1, highlight = LONG(GetSysColor(COLOR_HIGHLIGHT));
    startWhenShown([&](HWND d) { dialog = d; });
    container.onNext = [&](DWORD link) {
        // The handle is null until the dialog has been seen, so any earlier lookup is not
        // recorded.
        if (!dialog) return;
        shown.push_back(controlText(GetDlgItem(dialog, IDC_UL_PERCENT)));
        // Being asked for the link after 3 means that link 3 is done, so the bar is at its final
        // length.
        if (link != 3) return;
        HWND meter = GetDlgItem(dialog, IDC_UL_METER);
        RECT client;
        GetClientRect(meter, &client);
        // One pixel is left out at each side. A meter 102 wide gives 1 + 100 / 2 = 51, and the
        // samples at 50 and 52 leave a pixel for rounding.
        int half = 1 + (client.right - 2) / 2;
        HDC dc = GetDC(meter);
        inside = rasterPixel(dc, half - 1, client.bottom / 2);
        beyond = rasterPixel(dc, half + 1, client.bottom / 2);
        ReleaseDC(meter, dc);
    };
    EXPECT_TRUE(OleUIUpdateLinks(&container, owner.window, u"Links", 4));
    // Before each step: the template's text, then after each automatic link its share.
    EXPECT_EQ(shown, (std::vector<std::string>{"0%", "25%", "25%", "50%"}));
    EXPECT_EQ(inside, highlight);
    EXPECT_NE(beyond, highlight);
}

TEST_F(UpdateLinksTest, WithNoLinksSaidNoPercentageIsShown) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    FakeLinks container;
    container.links = {{1, OLEUPDATE_ALWAYS, S_OK}};
    HWND dialog = nullptr;
    std::string last;
    startWhenShown([&](HWND d) { dialog = d; });
    container.onNext = [&](DWORD link) {
        // Asked for the link after 1, so link 1 has already been updated and the text still reads
        // as it did at the start.
        if (dialog && link == 1) last = controlText(GetDlgItem(dialog, IDC_UL_PERCENT));
    };
    EXPECT_TRUE(OleUIUpdateLinks(&container, owner.window, u"Links", 0));
    EXPECT_EQ(last, "0%");
    EXPECT_EQ(container.updated, std::vector<DWORD>{1});
}

TEST_F(UpdateLinksTest, TheButtonStopsBeforeTheNextLink) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    FakeLinks container;
    container.links = {{1, OLEUPDATE_ALWAYS, S_OK}, {2, OLEUPDATE_ALWAYS, S_OK}, {3, OLEUPDATE_ALWAYS, S_OK}};
    HWND stop = nullptr;
    startWhenShown([&](HWND dialog) { stop = GetDlgItem(dialog, IDCANCEL); });
    container.onUpdate = [&](DWORD link) {
        // The click comes while link 1 is being updated. That link is finished, links 2 and 3 are
        // left alone, and the answer is TRUE because stopping is no failure.
        if (link == 1) postClick(stop);
    };
    EXPECT_TRUE(OleUIUpdateLinks(&container, owner.window, u"Links", 3));
    EXPECT_EQ(container.updated, std::vector<DWORD>{1});
}

TEST_F(UpdateLinksTest, APressBeforeTheStartUpdatesNothing) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    FakeLinks container;
    container.links = {{1, OLEUPDATE_ALWAYS, S_OK}};
    // startWhenShown is not used here: the ticks are not moved on, so the cancel comes before the
    // timer can start the work.
    driveDialog({[&](HWND dialog) { postClick(GetDlgItem(dialog, IDCANCEL)); }});
    EXPECT_TRUE(OleUIUpdateLinks(&container, owner.window, u"Links", 1));
    EXPECT_TRUE(container.updated.empty());
}

TEST_F(UpdateLinksTest, WithoutTheDialogNothingIsUpdatedAndTheAnswerIsFalse) {
    FakeLinks container;
    container.links = {{1, OLEUPDATE_ALWAYS, S_OK}};
    chooseTestLanguage("notemplate", "NT");
    // FALSE here means that the dialog could not be run; the link itself would have succeeded, and
    // it is never tried.
    EXPECT_FALSE(OleUIUpdateLinks(&container, owner.window, u"Links", 1));
    OleUIUnloadResources();
    chooseTestLanguage("wrongproof", "WP");
    EXPECT_FALSE(OleUIUpdateLinks(&container, owner.window, u"Links", 1));
    EXPECT_FALSE(OleUIUpdateLinks(nullptr, owner.window, u"Links", 1));
    EXPECT_TRUE(container.updated.empty());
}

}  // namespace
