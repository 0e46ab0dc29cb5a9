// The Busy dialog run through the dialog framework under a recording owner: the head checks,
// the texts, each button, activation, the close message, the hook, and the message filter
// offering it.
#include <string>
#include "dialog_framework.h"
#include "msg_filter_record.h"
#include "oleui/msg_filter.h"
#include "oleui_language_fixture.h"
#include "platform/sync.h"

namespace {

// OleUIBusy does not return until its dialog ends, so a test first queues steps with driveDialog
// and then makes the call. The steps run inside it and leave what they saw in locals, which are
// checked afterwards.
class BusyDialogTest : public OleUILanguageTest {
protected:
    void SetUp() override {
        OleUILanguageTest::SetUp();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "BusyTestApplication";
        ASSERT_NE(RegisterClassA(&wc), 0);
    }
    void TearDown() override {
        // The window has to go before its class, since a class with a live window cannot be
        // unregistered. The loop between them drops messages still queued on this thread, so the
        // next test does not meet them.
        if (blocking) DestroyWindow(blocking);
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        UnregisterClassA("BusyTestApplication", nullptr);
        OleUILanguageTest::TearDown();
    }
    // A visible window of this thread without an owner: the application that blocks the call.
    void openBlockingApplication(const std::string& title) {
        blocking = CreateWindowExA(0, "BusyTestApplication", title.c_str(), WS_POPUP | WS_VISIBLE, 10, 10, 200, 100,
                                   nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(blocking, nullptr);
    }
    // Fills in the least that passes the head checks. A test changes single fields afterwards.
    OLEUIBUSY request(DWORD flags, HTASK task) {
        OLEUIBUSY busy{};
        busy.cbStruct = sizeof busy;
        busy.dwFlags = flags;
        busy.hWndOwner = owner.window;
        busy.hTask = task;
        // The dialog stores its window here while it is open, which lets a test see or address it
        // from outside, as an application would.
        busy.lphWndDialog = &shown;
        return busy;
    }
    static HWND item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

    RecordingOwner owner;
    HWND blocking = nullptr;
    HWND shown = nullptr;
};

// The hook is a plain function pointer and cannot capture, so its records live in globals that the
// test resets.
UINT hookCalls = 0;
LPARAM hookInitData = 0;
// Returns 0 so that the dialog goes on to handle the message itself.
UINT endAtInit(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
    ++hookCalls;
    if (message == WM_INITDIALOG) {
        hookInitData = lParam;
        // The end is posted, not carried out here, so the initialisation finishes before the
        // dialog closes.
        postDialogEnd(dialog, OLEUI_CANCEL);
    }
    return 0;
}

TEST_F(BusyDialogTest, TheHeadIsCheckedInOrderBeforeAnythingShows) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    static int notCode = 0;
    struct Case {
        const char* what;
        void (*change)(OLEUIBUSY&);
        UINT result;
    } cases[] = {
        {"one byte short, with a bad owner too",
         [](OLEUIBUSY& b) {
             // Two faults at once: the answer names the size, which shows that the size is checked
             // before the owner.
             b.cbStruct -= 1;
             b.hWndOwner = reinterpret_cast<HWND>(uintptr_t(0x7654320));
         },
         OLEUI_ERR_CBSTRUCTINCORRECT},
        {"owner not a window", [](OLEUIBUSY& b) { b.hWndOwner = reinterpret_cast<HWND>(uintptr_t(0x7654320)); },
         OLEUI_ERR_HWNDOWNERINVALID},
        {"caption unreadable", [](OLEUIBUSY& b) { b.lpszCaption = reinterpret_cast<LPCOLESTR>(uintptr_t(64)); },
         OLEUI_ERR_LPSZCAPTIONINVALID},
        {"hook not code", [](OLEUIBUSY& b) { b.lpfnHook = reinterpret_cast<LPFNOLEUIHOOK>(&notCode); },
         OLEUI_ERR_LPFNHOOKINVALID},
        {"template by number",
         [](OLEUIBUSY& b) {
             // The module is a real one, so what is refused is the template given as a number in
             // place of a name.
             b.hInstance = resourceLibraryHandle();
             b.lpszTemplate = reinterpret_cast<LPCOLESTR>(uintptr_t(32254));
         },
         OLEUI_ERR_LPSZTEMPLATEINVALID},
        {"template name not in the module",
         [](OLEUIBUSY& b) {
             b.hInstance = resourceLibraryHandle();
             // This name can be read, so it passes the check that stops the number above and fails
             // only in the search.
             b.lpszTemplate = u"NOSUCHDIALOG";
         },
         OLEUI_ERR_FINDTEMPLATEFAILURE},
        {"resource that is not one", [](OLEUIBUSY& b) { b.hResource = reinterpret_cast<HRSRC>(uintptr_t(0x10)); },
         OLEUI_ERR_HRESOURCEINVALID},
    };
    // The two template cases need the library loaded before they ask for its handle.
    ASSERT_EQ(LoadResourceLibrary(), OLEUI_SUCCESS);
    for (const Case& c : cases) {
        // A new request for each case keeps one case's fault out of the next.
        OLEUIBUSY busy = request(0, 0);
        c.change(busy);
        EXPECT_EQ(OleUIBusy(&busy), c.result) << c.what;
    }
    EXPECT_EQ(OleUIBusy(nullptr), OLEUI_ERR_STRUCTURENULL);
    // No refused call may have sent the owner an entry notice or stored a dialog window.
    EXPECT_TRUE(owner.notices.empty());
    EXPECT_EQ(shown, nullptr);
}

TEST_F(BusyDialogTest, WithoutALanguageTheTemplateIsLookedForInTheProgram) {
    OLEUIBUSY busy = request(0, GetCurrentThreadId());
    // The request itself is in order; with no language set up there is no resource library to
    // search, and the program holds no such template.
    EXPECT_EQ(OleUIBusy(&busy), OLEUI_ERR_FINDTEMPLATEFAILURE);
    EXPECT_TRUE(owner.notices.empty());
}

TEST_F(BusyDialogTest, TheBusyFormNamesTheApplicationAndEachButtonAnswers) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    // The title is longer than the message takes: of its 100 characters the text below shows the
    // first 80.
    openBlockingApplication(std::string(100, 'T'));
    struct Case {
        int button;
        // The two buttons lead to different answers, and the whole exchange with the owner is
        // checked again for each.
        UINT result;
    } cases[] = {{IDC_BZRETRY, OLEUI_BZ_RETRYSELECTED}, {IDCANCEL, OLEUI_CANCEL}};
    for (const Case& c : cases) {
        owner.notices.clear();
        OLEUIBUSY busy = request(0, GetCurrentThreadId());
        busy.lpszCaption = u"Word Processor";
        std::string text, title;
        bool cancelEnabled = false;
        LRESULT icon = 0;
        driveDialog({[&](HWND dialog) {
            text = controlText(item(dialog, IDC_BZMESSAGE1));
            char caption[64];
            GetWindowTextA(dialog, caption, sizeof caption);
            title = caption;
            cancelEnabled = controlEnabled(item(dialog, IDCANCEL));
            icon = SendMessageA(item(dialog, IDC_BZICON), STM_GETICON, 0, 0);
            // The handle must already be stored while the dialog is up, not just when the call
            // returns.
            EXPECT_EQ(shown, dialog);
            // Posted as the last act of the step, so everything above is read before the dialog
            // begins to close.
            postClick(item(dialog, c.button));
        }});
        EXPECT_EQ(OleUIBusy(&busy), c.result) << c.button;
        EXPECT_EQ(text, "This action cannot be completed because the \"" + std::string(80, 'T') +
                            "\" application is busy. Choose \"Switch To\" to activate it and correct the problem.");
        EXPECT_EQ(title, "Word Processor");
        EXPECT_TRUE(cancelEnabled);
        // The busy form shows the system's exclamation icon, the shared one that LoadIcon returns
        // for a null module.
        EXPECT_EQ(HICON(icon), LoadIconA(nullptr, IDI_EXCLAMATION));
        // One notice on entry and one on exit, both with the dialog's id. The entry also carries
        // the help file and topic; the exit carries no text.
        ASSERT_EQ(owner.notices.size(), 2u);
        EXPECT_EQ(owner.notices[0].message, RegisterWindowMessageA(OLEUI_MSG_DIALOGENTRY));
        EXPECT_EQ(owner.notices[0].wParam, WPARAM(IDD_BUSY));
        EXPECT_EQ(owner.notices[0].text, "OMXHLPEN.HLP>Overview");
        EXPECT_EQ(owner.notices[1].message, RegisterWindowMessageA(OLEUI_MSG_DIALOGEXIT));
        EXPECT_EQ(owner.notices[1].wParam, WPARAM(IDD_BUSY));
        EXPECT_EQ(owner.notices[1].text, "");
    }
}

TEST_F(BusyDialogTest, SwitchToInTheBusyFormBringsTheApplicationForwardAndStaysOpen) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    openBlockingApplication("Spreadsheet");
    // Showing a minimised window does not restore it, so the application starts as an icon and
    // Switch To has to bring it back to its size.
    ShowWindow(blocking, SW_MINIMIZE);
    ShowWindow(blocking, SW_SHOW);
    OLEUIBUSY busy = request(0, GetCurrentThreadId());
    bool stillOpen = false;
    // The second step can run only if the first click left the dialog open. Retry then ends it,
    // and the result comes from that button, not from Switch To.
    driveDialog({[&](HWND dialog) { postClick(item(dialog, IDC_BZSWITCHTO)); },
                 [&](HWND dialog) {
                     stillOpen = IsWindow(dialog) != 0;
                     EXPECT_EQ(GetForegroundWindow(), blocking);
                     EXPECT_FALSE(IsIconic(blocking));
                     postClick(item(dialog, IDC_BZRETRY));
                 }});
    EXPECT_EQ(OleUIBusy(&busy), OLEUI_BZ_RETRYSELECTED);
    EXPECT_TRUE(stillOpen);
}

TEST_F(BusyDialogTest, TheNotRespondingFormCannotBeCancelledAndSwitchToEndsIt) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    // Seven letters and 93 dashes make 100 characters; cut to 80, the text keeps 73 dashes.
    openBlockingApplication("Drawing" + std::string(93, '-'));
    OLEUIBUSY busy = request(BZ_NOTRESPONDINGDIALOG | BZ_DISABLERETRYBUTTON, GetCurrentThreadId());
    std::string text;
    // Each flag starts at the opposite of what is expected, so a step that did not run would fail
    // the checks below.
    bool cancelEnabled = true, retryEnabled = true, switchEnabled = false;
    driveDialog({[&](HWND dialog) {
                     text = controlText(item(dialog, IDC_BZMESSAGE1));
                     cancelEnabled = controlEnabled(item(dialog, IDCANCEL));
                     retryEnabled = controlEnabled(item(dialog, IDC_BZRETRY));
                     switchEnabled = controlEnabled(item(dialog, IDC_BZSWITCHTO));
                     // Escape and a click on the disabled Cancel must both be without effect. Had
                     // either closed the dialog, the answer would not be the one Switch To gives
                     // in the next step.
                     postKey(dialog, VK_ESCAPE);
                     postClick(item(dialog, IDCANCEL));
                 },
                 [&](HWND dialog) { postClick(item(dialog, IDC_BZSWITCHTO)); }});
    // Unlike in the busy form, Switch To ends the dialog here and leaves the switching to be
    // reported by the result.
    EXPECT_EQ(OleUIBusy(&busy), OLEUI_BZ_SWITCHTOSELECTED);
    EXPECT_EQ(text,
              "This action cannot be completed because the \"Drawing" + std::string(73, '-') +
                  "\" application is not responding. Choose \"Switch To\" to activate it and correct the problem.");
    EXPECT_FALSE(cancelEnabled);
    EXPECT_FALSE(retryEnabled);
    EXPECT_TRUE(switchEnabled);
}

TEST_F(BusyDialogTest, WithoutAWindowOfTheTaskTheTemplateTextStaysAndSwitchToAsksForTheTaskList) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    // No window belongs to this task, so there is no title to put into the message.
    OLEUIBUSY busy = request(BZ_DISABLESWITCHTOBUTTON, 0x7FFF0001);
    std::string text;
    bool switchEnabled = true;
    driveDialog({[&](HWND dialog) {
        text = controlText(item(dialog, IDC_BZMESSAGE1));
        switchEnabled = controlEnabled(item(dialog, IDC_BZSWITCHTO));
        postClick(item(dialog, IDC_BZRETRY));
    }});
    EXPECT_EQ(OleUIBusy(&busy), OLEUI_BZ_RETRYSELECTED);
    // The wording from the template stands unchanged, since the longer sentence needs an
    // application's name.
    EXPECT_EQ(text, "The application is busy.");
    EXPECT_FALSE(switchEnabled);
}

// The busy form ends when this application becomes active, the other form when it loses
// activation. Both answer as if Retry had been pressed.
TEST_F(BusyDialogTest, ActivationEndsEachFormTheOtherWayRound) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    struct Case {
        DWORD flags;
        WPARAM ignored, ending;
    } cases[] = {{0, FALSE, TRUE}, {BZ_NOTRESPONDINGDIALOG, TRUE, FALSE}};
    for (const Case& c : cases) {
        OLEUIBUSY busy = request(c.flags, GetCurrentThreadId());
        bool openAfterIgnored = false;
        // Posts the direction this form ignores; the next step checks that the dialog is still
        // there and only then posts the one that ends it.
        driveDialog({[&](HWND dialog) { PostMessageA(dialog, WM_ACTIVATEAPP, c.ignored, 0); },
                     [&](HWND dialog) {
                         openAfterIgnored = IsWindow(dialog) != 0;
                         PostMessageA(dialog, WM_ACTIVATEAPP, c.ending, 0);
                     }});
        EXPECT_EQ(OleUIBusy(&busy), OLEUI_BZ_RETRYSELECTED) << c.flags;
        EXPECT_TRUE(openAfterIgnored) << c.flags;
    }
}

TEST_F(BusyDialogTest, TheApplicationClosesAnOpenDialogWhenTheCallIsUnblocked) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    OLEUIBUSY busy = request(0, GetCurrentThreadId());
    UINT close = RegisterWindowMessageA(OLEUI_MSG_CLOSEBUSYDIALOG);
    // Uses the stored handle in place of the step's argument, because that is all an application
    // has when its call gets through while the dialog is still open.
    driveDialog({[&](HWND) { PostMessageA(shown, close, 0, 0); }});
    EXPECT_EQ(OleUIBusy(&busy), OLEUI_BZ_CALLUNBLOCKED);
}

TEST_F(BusyDialogTest, HelpGoesToTheOwnerAndThenToTheHelpViewer) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    OLEUIBUSY busy = request(0, GetCurrentThreadId());
    UINT help = RegisterWindowMessageA(OLEUI_MSG_HELP);
    // A nonzero answer from the owner means it dealt with the request, and the help viewer stays
    // out. With 0 the viewer is started with the help file and the dialog's id as context.
    for (LRESULT ownerAnswer : {LRESULT(1), LRESULT(0)}) {
        owner.notices.clear();
        owner.answer = ownerAnswer;
        resetPromptRecords();
        // Help does not close the dialog, so a second step has to cancel it.
        driveDialog({[&](HWND dialog) { postClick(item(dialog, IDC_OLEUIHELP)); },
                     [&](HWND dialog) { postClick(item(dialog, IDCANCEL)); }});
        EXPECT_EQ(OleUIBusy(&busy), OLEUI_CANCEL);
        // Back to the default, so the answer meant for the help notice does not outlast the round.
        owner.answer = 0;
        // Entry, help and exit, in that order; the help notice is therefore at index 1.
        ASSERT_EQ(owner.notices.size(), 3u);
        EXPECT_EQ(owner.notices[1].message, help);
        EXPECT_EQ(owner.notices[1].wParam, WPARAM(IDD_BUSY));
        EXPECT_EQ(owner.notices[1].text, "OMXHLPEN.HLP>Overview");
        if (ownerAnswer) {
            EXPECT_TRUE(helpCalls().empty());
        } else {
            ASSERT_EQ(helpCalls().size(), 1u);
            EXPECT_EQ(helpCalls()[0].file.value_or(""), helpPath());
            EXPECT_EQ(helpCalls()[0].command, HELP_CONTEXT);
            EXPECT_EQ(helpCalls()[0].data, DWORD(IDD_BUSY));
        }
    }
}

TEST_F(BusyDialogTest, AHookThatEndsTheDialogAtOnceGetsItsAnswerReturned) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    OLEUIBUSY busy = request(0, GetCurrentThreadId());
    busy.lpfnHook = endAtInit;
    // The hook receives this value as the lParam of WM_INITDIALOG, which is how an application
    // passes its own data to it.
    busy.lCustData = 0x5150;
    hookCalls = 0;
    hookInitData = 0;
    // No steps are queued, as the hook alone ends the dialog, and the code it posted comes back as
    // the result.
    EXPECT_EQ(OleUIBusy(&busy), OLEUI_CANCEL);
    EXPECT_EQ(hookInitData, 0x5150);
    EXPECT_GE(hookCalls, 2u);  // the end message passes the hook too
}

TEST_F(BusyDialogTest, TheFilterOffersTheDialogAfterFiveSecondsAndFollowsTheAnswer) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    IMessageFilter* filter = OleStdMsgFilter_Create(owner.window, u"Editor", nullptr, nullptr);
    ASSERT_NE(filter, nullptr);
    // At exactly 5000 milliseconds no dialog appears and the filter asks for another try in 500;
    // at 5001 the dialog is shown.
    EXPECT_EQ(filter->RetryRejectedCall(GetCurrentThreadId(), 5000, SERVERCALL_RETRYLATER), 500u);
    struct Case {
        int button;
        // COM reads the result as follows: -1 gives the call up, values below 100 retry at once,
        // and larger ones are the milliseconds to wait first. Cancel thus becomes -1 and Retry 0.
        DWORD retry;
    } cases[] = {{IDCANCEL, DWORD(-1)}, {IDC_BZRETRY, 0}};
    for (const Case& c : cases) {
        driveDialog({[&](HWND dialog) { postClick(item(dialog, c.button)); }});
        EXPECT_EQ(filter->RetryRejectedCall(GetCurrentThreadId(), 5001, SERVERCALL_RETRYLATER), c.retry) << c.button;
    }
    // Without the library the dialog cannot show: the call is tried again later, not at once.
    OleUIUnloadResources();
    // The 5000 here is a delay, so a dialog that cannot be shown does not turn into a tight loop
    // of retries.
    EXPECT_EQ(filter->RetryRejectedCall(GetCurrentThreadId(), 5001, SERVERCALL_RETRYLATER), 5000u);
    filter->Release();
}

TEST_F(BusyDialogTest, WaitingInputShowsTheNotRespondingDialogOnceWhileNestedCallsWait) {
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    IMessageFilter* filter = OleStdMsgFilter_Create(owner.window, nullptr, nullptr, nullptr);
    ASSERT_NE(filter, nullptr);
    // A key waiting in the queue is what makes MessagePending act; 6000 milliseconds below is past
    // the limit of five seconds.
    PostMessageA(owner.window, WM_KEYDOWN, 'A', 0);
    DWORD nested = 0;
    int dialogs = 0;
    bool cancelEnabled = true;
    driveDialog({[&](HWND dialog) {
        ++dialogs;
        cancelEnabled = controlEnabled(item(dialog, IDCANCEL));
        // A call made while the dialog is up meets input again and is left to the default processing.
        PostMessageA(owner.window, WM_KEYDOWN, 'B', 0);
        // Made from within the dialog's step, while the outer MessagePending is still running. It
        // must return without opening a second dialog, or dialogs would not stay at 1.
        nested = filter->MessagePending(GetCurrentThreadId(), 7000, PENDINGTYPE_NESTED);
        postClick(item(dialog, IDC_BZRETRY));
    }});
    // After the dialog the outer call keeps waiting and leaves the key unprocessed, unlike the
    // nested one, which asks for the default processing.
    EXPECT_EQ(filter->MessagePending(GetCurrentThreadId(), 6000, PENDINGTYPE_TOPLEVEL),
              DWORD(PENDINGMSG_WAITNOPROCESS));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(nested, DWORD(PENDINGMSG_WAITDEFPROCESS));
    EXPECT_FALSE(cancelEnabled);
    // The mark that held back the nested dialog must be cleared once the first has closed; if it
    // stayed set, later waits would show none.
    EXPECT_FALSE(static_cast<OleStdMsgFilterRecord*>(filter)->busyUp);
    filter->Release();
}

}  // namespace
