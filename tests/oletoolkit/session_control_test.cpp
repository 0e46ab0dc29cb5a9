// COmxControl's session: set-up without a language library, OLE and the message filter, the
// pending-message list, message boxes and their fallbacks, the standard verbs, the queue size, and
// the notification window with its coalescing, cancelling and delivery of notices.
#include <cstring>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "oleui/language.h"
#include "oleui/ole_std.h"
#include "oletoolkit/control.h"
#include "platform/com.h"
#include "platform/files.h"
#include "platform/module_resources.h"
#include "platform/modules.h"
#include "platform/user_prompts.h"
#include "com_ref.h"
#include "leak_check.h"

namespace {

// The chosen language, the recorded prompts, the queue limit and the post failure belong to the
// process, not to a control. They are reset around each test so that none depends on which ran
// before.
class SessionControl : public LeakCheckTest {
protected:
    void SetUp() override {
        LeakCheckTest::SetUp();
        OleUIUnloadResources();
        resetPromptRecords();
    }
    void TearDown() override {
        OleUIUnloadResources();
        // Undoes what single tests change: the largest queue the platform grants goes back to 120,
        // and 0 turns the simulated post failure off.
        setLargestMessageQueue(120);
        failPostAfter(0);
        LeakCheckTest::TearDown();
    }
};

// A notice target that records what reached it, at least as large as the probe reads.
struct RecordingTarget final : COmxNoticeTarget {
    void HandleViewChange(DWORD aspect, LONG index) override {
        calls.push_back("view " + std::to_string(aspect) + " " + std::to_string(index));
    }
    void HandleDataChange(const FORMATETC* format, DWORD word) override {
        calls.push_back("data " + std::to_string(format->cfFormat) + " " + std::to_string(word));
        // Keeps the size and not the pointer, so a test can look at it after the format is gone. A
        // format without a device gives 0.
        deviceSize = format->ptd ? format->ptd->tdSize : 0;
    }
    void HandleRename(IMoniker* moniker) override { calls.push_back(moniker ? "rename" : "rename none"); }
    void HandleSave() override {
        calls.push_back("save");
        // Cancels from inside a delivery, while the window is still busy with this very notice.
        if (cancelOnSave) cancelOnSave->CancelNotices(this);
    }
    std::vector<std::string> calls;
    DWORD deviceSize = 0;
    COmxAsyncWindow* cancelOnSave = nullptr;
    char room[40] = {};
};

// Notices arrive only when their window messages are dispatched, so a test posts, pumps and then
// looks. PeekMessage returns at once on an empty queue, where GetMessage would wait; messages
// posted by a handler are still picked up by the same loop.
void pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

TEST_F(SessionControl, SetupOnceThenShutdownLeavesItReusable) {
    COmxControl control;
    ASSERT_TRUE(control.Setup("EN", FALSE).succeeded());
    EXPECT_NE(control.oleBuild, 0u);
    EXPECT_NE(control.GetAsyncWindow()->window, nullptr);
    EXPECT_EQ(control.flags & 0x20, 0x20) << "file locking works";
    // The second Setup is refused whatever its other argument, and the refusal must not tear down
    // what the first one built.
    EXPECT_EQ(control.Setup("EN", TRUE).word(), 0x80290003u);
    EXPECT_NE(control.GetAsyncWindow()->window, nullptr) << "changed nothing";
    ASSERT_TRUE(control.Shutdown(FALSE).succeeded());
    // A zero build number marks a control whose OLE session is not up; the tests below use it the
    // same way.
    EXPECT_EQ(control.oleBuild, 0u);
    EXPECT_EQ(control.GetAsyncWindow()->window, nullptr);
    // The control let its language go: it may be chosen again.
    EXPECT_TRUE(control.Setup("EN", TRUE).succeeded());
}

TEST_F(SessionControl, LanguageAnswersBecomeWordsAndAFailedSetupMayBeRetried) {
    COmxControl control;
    // The language is settled before anything else stays up: after this failure there is neither
    // an OLE build nor a window, so the control can simply be set up again.
    EXPECT_EQ(control.Setup(nullptr, TRUE).word(), 0x8069000Bu);
    EXPECT_EQ(control.oleBuild, 0u);
    EXPECT_EQ(control.GetAsyncWindow()->window, nullptr);
    // A language without a library gets a different word from a missing name, and it too leaves
    // the control ready for the retry with "EN".
    EXPECT_EQ(control.Setup("DEU", TRUE).word(), 0x8069000Cu);
    EXPECT_TRUE(control.Setup("EN", TRUE).succeeded());
}

TEST_F(SessionControl, ALanguageAnotherChoseIsLeftAlone) {
    // OleUIInitLanguage answers 0 on success. Here the test, not the control, is the one that
    // chose the language.
    ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    {
        COmxControl control;
        // A control that finds a language already chosen refuses to start. It then goes out of
        // scope, and its destructor must not unload a language it did not choose.
        EXPECT_EQ(control.Setup("EN", TRUE).word(), 0x80290010u);
        EXPECT_EQ(control.oleBuild, 0u);
    }
    char text[64];
    EXPECT_GT(OleUILoadString(17408, text, sizeof text), 0) << "still chosen";
    // 120 instead of 0: the choice made at the top is still in force, so a second one is turned
    // down.
    EXPECT_EQ(OleUIInitLanguage("EN"), 120u);
}

TEST_F(SessionControl, TheSevenStandardVerbs) {
    COmxControl control;
    ASSERT_TRUE(control.Setup("EN", TRUE).succeeded());
    OMXVERB* verbs = nullptr;
    WORD count = 0;
    ASSERT_TRUE(control.GetStandardVerbs(&verbs, &count).succeeded());
    ASSERT_EQ(count, 7);
    struct Expected {
        LONG number;
        DWORD attributes;
        WORD action;
        const char16_t* name;
    };
    // Each row is verb number, attributes, action and name. The numbers from -1 to -5 are OLE's
    // predefined verbs, and attribute 2 puts a verb on the container's menu, which only Edit and
    // Open ask for. The order is that of the control's table, not numerical.
    const Expected expected[7] = {{0, 2, 3, u"&Edit"},
                                  {1, 2, 2, u"&Open"},
                                  {-1, 0, 3, u"&Show"},
                                  {-4, 0, 4, u"&Activate"},
                                  {-5, 0, 4, u"Activate &in Place"},
                                  {-2, 0, 2, u"Open in &Window"},
                                  {-3, 0, 5, u"&Hide"}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(verbs[i].verb.lVerb, expected[i].number) << i;
        EXPECT_EQ(verbs[i].verb.grfAttribs, expected[i].attributes) << i;
        EXPECT_EQ(verbs[i].verb.fuFlags, 0u) << i;
        EXPECT_EQ(verbs[i].action, expected[i].action) << i;
        // ASSERT rather than EXPECT, because building a string from a null name on the next line
        // would crash.
        ASSERT_NE(verbs[i].verb.lpszVerbName, nullptr) << i;
        EXPECT_EQ(std::u16string(verbs[i].verb.lpszVerbName), expected[i].name) << i;
    }
    OMXVERB* again = nullptr;
    ASSERT_TRUE(control.GetStandardVerbs(&again, &count).succeeded());
    // The table is built once and belongs to the control, so callers get the same pointer each
    // time and must not free it. Shutdown drops the names, after which a kept pointer leads to
    // verbs without names.
    EXPECT_EQ(again, verbs);
    control.Shutdown(TRUE);
    EXPECT_EQ(control.standardVerbs[0].verb.lpszVerbName, nullptr);
}

// A document or factory that leaves the control's chain when it is shut down.
struct ChainedMember final : COmxSessionMember {
    // Puts itself at the head of the given list, so the member made last is the first one the
    // control finds.
    ChainedMember(COmxSessionMember** head, std::vector<std::string>* log, const char* name)
        : head(head), log(log), name(name) {
        next = *head;
        *head = this;
    }
    // Makes its successor the new head, which is right only while this member is the head itself.
    // That holds as long as members are ended from the front; a member that did not unlink would
    // leave the list non-empty.
    OMXRESULT Shutdown(BOOL force) override {
        log->push_back(std::string(name) + (force ? " forced" : ""));
        *head = next;
        return OMX_S_OK;
    }
    COmxSessionMember* NextMember() override { return next; }
    // Points at the control's own `documents` or `factories` field, so one class serves both
    // lists.
    COmxSessionMember** head;
    COmxSessionMember* next = nullptr;
    std::vector<std::string>* log;
    const char* name;
};

TEST_F(SessionControl, ShutdownEndsDocumentsThenFactories) {
    COmxControl control;
    std::vector<std::string> log;
    ChainedMember factory(&control.factories, &log, "factory");
    ChainedMember first(&control.documents, &log, "document 1");
    ChainedMember second(&control.documents, &log, "document 2");
    EXPECT_TRUE(control.Shutdown(FALSE).succeeded());
    // Newest document first, and the factory last although it was made before both. No entry ends
    // in " forced", so the FALSE given to Shutdown was handed on to the members.
    EXPECT_EQ(log, (std::vector<std::string>{"document 2", "document 1", "factory"}));
    EXPECT_EQ(control.documents, nullptr);
    EXPECT_EQ(control.factories, nullptr);
}

TEST_F(SessionControl, ShutdownThatIsNotForcedWaitsForTheGuard) {
    COmxControl control;
    // Stands for a call that is still running inside the control.
    ASSERT_TRUE(control.GetGuard()->AddLock().succeeded());
    EXPECT_EQ(control.Shutdown(FALSE).word(), 0x80290004u);
    // The refused attempt must not leave the guard marked as shutting down, since the control
    // stays in use until the lock is released.
    EXPECT_FALSE(control.guard.shuttingDown);
    control.GetGuard()->Release();
    EXPECT_TRUE(control.Shutdown(FALSE).succeeded());
}

TEST_F(SessionControl, InitApplicationRegistersTheFilterAndListsPaint) {
    COmxControl control;
    EXPECT_EQ(control.InitApplication(u"Chart", nullptr).word(), 0x8024000Eu) << "before set-up";
    // The control is still not set up here, so the null name is noticed before the missing
    // session. The word is E_INVALIDARG, 0x80070057, with category 2 at bit 20.
    EXPECT_EQ(control.InitApplication(nullptr, nullptr).word(), 0x80270057u);

    ASSERT_TRUE(control.Setup("EN", TRUE).succeeded());
    ASSERT_TRUE(control.InitApplication(u"Chart", nullptr).succeeded());
    EXPECT_EQ(control.flags & 0x10, 0x10);
    EXPECT_EQ(std::u16string(control.GetAppName()), u"Chart");
    ASSERT_NE(control.messageFilter, nullptr);
    IMessageFilter* registered = nullptr;
    // COM has no call that merely reads the filter. Registering null hands back the current one
    // along with a reference, so it has to be registered again and that reference released, or the
    // filter would be lost or leaked.
    ASSERT_EQ(CoRegisterMessageFilter(nullptr, &registered), S_OK);
    EXPECT_EQ(registered, control.messageFilter);
    ASSERT_EQ(CoRegisterMessageFilter(registered, nullptr), S_OK);
    registered->Release();
    EXPECT_EQ(control.pendingCount, 1u);
    // Adding a message that is already listed counts as success but takes no second entry.
    EXPECT_TRUE(control.AddPendingMessage(WM_PAINT));
    EXPECT_EQ(control.pendingCount, 1u) << "listed once";

    EXPECT_TRUE(control.UninitApplication().succeeded());
    EXPECT_EQ(control.messageFilter, nullptr);
    EXPECT_EQ(control.pendingCount, 0u);
    EXPECT_EQ(control.flags & 0x10, 0);
}

TEST_F(SessionControl, TheApplicationNameGoesToTaskMemoryOnceOleIsUp) {
    // Only the constructor runs without the allocator, so the control's strings start out unable
    // to use task memory. Once Setup has brought OLE up, the name has to be found there all the
    // same.
    comFailGetMalloc(true);  // the control is made before the task allocator can be had
    COmxControl control;
    comFailGetMalloc(false);
    ASSERT_TRUE(control.Setup("EN", TRUE).succeeded());
    ASSERT_TRUE(control.InitApplication(u"Chart", nullptr).succeeded());
    EXPECT_TRUE(control.appName.InTaskMemory());
    EXPECT_EQ(std::u16string(control.GetAppName()), u"Chart");
    control.UninitApplication();
}

TEST_F(SessionControl, PendingMessagesGrowByFiveAndAloneAreDispatched) {
    COmxControl control;
    for (UINT message = 1; message <= 6; ++message) EXPECT_TRUE(control.AddPendingMessage(WM_USER + message));
    EXPECT_EQ(control.pendingCount, 6u);
    // Room grows in steps of five: the sixth message no longer fits in 5, so there is room for 10.
    EXPECT_EQ(control.pendingCapacity, 10u);
    EXPECT_TRUE(control.RemovePendingMessage(WM_USER + 2));
    EXPECT_FALSE(control.RemovePendingMessage(WM_USER + 2));
    // WM_USER + 2 stood at index 1; when it goes, the entries behind it move down and keep their
    // order.
    EXPECT_EQ(control.pendingMessages[1], WM_USER + 3) << "the gap closed";
    MSG listed{nullptr, WM_USER + 3, 0, 0, 0, {}}, other{nullptr, WM_USER + 2, 0, 0, 0, {}};
    // The answer says whether the message was listed: WM_USER + 3 still is, WM_USER + 2 was just
    // removed.
    EXPECT_TRUE(OmxPendingMessageDispatch(&listed, &control));
    EXPECT_FALSE(OmxPendingMessageDispatch(&other, &control));
    control.FreePendingMessages();
    EXPECT_EQ(control.pendingCapacity, 0u);
}

TEST_F(SessionControl, MessageBoxesFallBackToBuiltInTexts) {
    COmxControl control;
    // 16 is not null but too low to be a real address, and it must be treated like null instead of
    // being read. The extra style bits, 0x70000, must not reach the box.
    control.OmxMessageBox(reinterpret_cast<POMXSTRINGINFO>(16), MB_OK | 0x70000, nullptr);
    OMXSTRINGINFO missing{4711, nullptr};
    control.OmxMessageBox(&missing, MB_ICONEXCLAMATION, nullptr);
    // Set after the first two boxes, so only the third has a caption.
    control.caption.Copy("Chart");
    control.OmxMessageBox("plain", MB_YESNO, nullptr);
    const auto& calls = messageBoxCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].text, "COmxControl::OmxMessageBox(): NULL POMXSTRINGINFO");
    EXPECT_EQ(calls[0].owner, GetDesktopWindow());
    EXPECT_FALSE(calls[0].caption.has_value());
    EXPECT_EQ(calls[0].style, 0u) << "the low 16 bits only";
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, sizeof program);
    std::string expected = "COmxControl::OmxMessageBox(): can't load string ID 4711 from " + std::string(program) + ".";
    // The built text stops at 255 characters. Cutting the expected one as well keeps the
    // comparison true when the program lies under a long path.
    EXPECT_EQ(calls[1].text, expected.substr(0, 255));
    EXPECT_EQ(calls[2].caption, "Chart");
    EXPECT_EQ(calls[2].style, UINT(MB_YESNO));
}

// With no language chosen the names come from the program, which has none.
TEST_F(SessionControl, MessageBoxesUseTheHostsStringModule) {
    COmxControl control;
    // Loaded as data, the module gives its strings without any of its code being run.
    control.stringModule = LoadLibraryExA(OLETOOLKIT_HOST_STRINGS, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(control.stringModule, nullptr);
    control.OmxMessageBox(static_cast<POMXSTRINGINFO>(nullptr), MB_OK, nullptr);
    OMXSTRINGINFO saved{100, control.stringModule}, missing{4711, control.stringModule};
    control.OmxMessageBox(&saved, MB_OK, nullptr);
    control.OmxMessageBox(&missing, MB_OK, nullptr);
    // The toolkit's own string, missing from the language library, comes from the module too.
    OMXSTRINGINFO own{100, nullptr};
    control.OmxMessageBox(&own, MB_OK, nullptr);
    const auto& calls = messageBoxCalls();
    ASSERT_EQ(calls.size(), 4u);
    // The module has a text of its own for this case, so the built-in one from the test above is
    // not used.
    EXPECT_EQ(calls[0].text, "No string record");
    EXPECT_EQ(calls[1].text, "Saved.");
    // Only the id and the name are filled in: the host's text is never a format. A module loaded as
    // data has no file name to give, so the handle and the error stand for it.
    char name[MAX_PATH];
    ASSERT_EQ(GetModuleFileNameA(control.stringModule, name, sizeof name), 0u);
    std::string text = calls[2].text.value_or("");
    // rfind with position 0 tests for a prefix. The handle's value differs from run to run, so
    // only the text before and after it is compared.
    EXPECT_EQ(text.rfind("String 4711 is not in [Unknown module handle ", 0), 0u) << text;
    // "(%d%%)" has to come out character for character; had the text gone through a formatter,
    // "%%" would have shrunk to "%".
    EXPECT_NE(text.find(", error 0x000006] (%d%%)"), std::string::npos) << text;
    EXPECT_EQ(calls[3].text, "Saved.");
}

TEST_F(SessionControl, StandardVerbsWithoutTheirNamesStayUnbuilt) {
    COmxControl control;
    // Both start with values that no failed call should leave, so the null and the 0 checked below
    // prove that they were cleared.
    OMXVERB* verbs = reinterpret_cast<OMXVERB*>(1);
    WORD count = 9;
    EXPECT_EQ(control.GetStandardVerbs(nullptr, &count).word(), 0x80270057u);
    // As with the string record, a small non-null value is refused as a pointer and not written
    // through.
    EXPECT_EQ(control.GetStandardVerbs(&verbs, reinterpret_cast<WORD*>(8)).word(), 0x80270057u);
    // Without Setup no language is chosen, the names cannot be loaded, and the answer is E_FAIL
    // with category 2. No half-filled table may remain.
    EXPECT_EQ(control.GetStandardVerbs(&verbs, &count).word(), 0x80204005u);
    EXPECT_EQ(verbs, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(control.standardVerbs[0].verb.lpszVerbName, nullptr) << "still unbuilt";
}

TEST_F(SessionControl, BuildNumberCursorsAndQueueSizes) {
    EXPECT_EQ(GetBuildNumber(), 23316u);
    COmxControl control;
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    SetCursor(arrow);
    // Each of the two calls returns the cursor it replaced, so handing `previous` back restores
    // what was shown before the wait.
    HCURSOR previous = control.DisplayWaitCursor();
    EXPECT_EQ(previous, arrow);
    EXPECT_EQ(currentCursor(), LoadCursorA(nullptr, IDC_WAIT));
    EXPECT_EQ(control.DisplayNormalCursor(previous), LoadCursorA(nullptr, IDC_WAIT));
    EXPECT_EQ(currentCursor(), arrow);

    setLargestMessageQueue(100);
    // The request is first capped at 120 and then lowered by 8 until the platform agrees: 96 is
    // the first size not above 100.
    EXPECT_EQ(OmxSetMessageQueue(200), 96) << "120, 112 and 104 refused";
    // A request below 96 is raised to 96, so asking for 10 gives the same size.
    EXPECT_EQ(OmxSetMessageQueue(10), 96);
    setLargestMessageQueue(90);
    // 100 and 92 are above the limit of 90, so 84 is granted.
    EXPECT_EQ(OmxSetMessageQueue(100), 84);
    setLargestMessageQueue(4);
    EXPECT_EQ(OmxSetMessageQueue(120), 0) << "every request refused down to 8";
    // 99 is not a multiple of 8, so its steps end at 3, which fits under the limit of 4; 120
    // passes 8 and reaches 0 without a grant.
    EXPECT_EQ(OmxSetMessageQueue(99), 3);
}

// Creates the window directly, without the control's Setup, so these tests need neither a language
// nor an OLE session.
class NotificationWindow : public SessionControl {
protected:
    void SetUp() override {
        SessionControl::SetUp();
        ASSERT_TRUE(async->Create(nullptr).succeeded());
    }
    void TearDown() override {
        async->Destroy();
        SessionControl::TearDown();
    }
    COmxControl control;
    // Part of the control, not a separate object, so it has to be declared after it.
    COmxAsyncWindow* async = control.GetAsyncWindow();
};

TEST_F(NotificationWindow, ViewAndSaveNoticesCoalesceDataChangesNever) {
    EXPECT_EQ(async->Create(nullptr).word(), 0x80290003u);
    RecordingTarget target, other;
    EXPECT_TRUE(async->PostViewChange(&target, DVASPECT_CONTENT, -1));
    EXPECT_TRUE(async->PostViewChange(&target, DVASPECT_CONTENT, -1));
    EXPECT_TRUE(async->PostViewChange(&target, DVASPECT_ICON, -1));
    EXPECT_TRUE(async->PostViewChange(&other, DVASPECT_CONTENT, -1));
    EXPECT_TRUE(async->PostSave(&target));
    EXPECT_TRUE(async->PostSave(&target));
    // tdSize is the first field and little-endian, so a first byte of 16 describes a device 16
    // bytes long, the size of this buffer.
    std::vector<BYTE> device(16, 0);
    device[0] = 16;
    FORMATETC format{CF_TEXT, reinterpret_cast<DVTARGETDEVICE*>(device.data()), DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    EXPECT_TRUE(async->PostDataChange(&target, &format));
    EXPECT_TRUE(async->PostDataChange(&target, &format));
    // Three view changes, one save and two data changes. A view change merges only if target,
    // aspect and index all match; data changes stay apart even when they are equal.
    EXPECT_EQ(async->PendingCount(), 6);
    device[0] = 0;  // the caller's device changes: the notice holds its own copy
    pump();
    // Notices reach a target in the order they were posted. CF_TEXT is 1, and the aspects content
    // and icon are 1 and 4.
    EXPECT_EQ(target.calls, (std::vector<std::string>{"view 1 -1", "view 4 -1", "save", "data 1 0", "data 1 0"}));
    EXPECT_EQ(target.deviceSize, 16u);
    EXPECT_EQ(other.calls, (std::vector<std::string>{"view 1 -1"}));
    EXPECT_EQ(async->PendingCount(), 0);
}

TEST_F(NotificationWindow, CancelledNoticesNeverArrive) {
    RecordingTarget gone, stays;
    Ref<IMoniker> name;
    ASSERT_EQ(CreateFileMoniker(u"/docs/new.ole", name.out()), S_OK);
    FORMATETC format{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    async->PostViewChange(&gone, DVASPECT_CONTENT, -1);
    async->PostDataChange(&gone, &format);
    async->PostRename(&gone, name.get());
    async->PostSave(&gone);
    async->PostRename(&stays, name.get());
    async->CancelNotices(&gone);
    // Five were posted, and the four of `gone`, one of each kind, were removed. The rename for
    // `stays` has to survive although it carries the same moniker.
    EXPECT_EQ(async->PendingCount(), 1);
    pump();
    EXPECT_TRUE(gone.calls.empty());
    EXPECT_EQ(stays.calls, (std::vector<std::string>{"rename"}));
}

TEST_F(NotificationWindow, AHandlerMayCancelItsOwnNotices) {
    RecordingTarget target;
    target.cancelOnSave = async;
    async->PostSave(&target);
    // Posted after the save, so it is still waiting when the save handler cancels everything for
    // this target. It must not be delivered, and the window has to cope with the list changing
    // during a delivery.
    async->PostViewChange(&target, DVASPECT_CONTENT, 2);
    pump();
    EXPECT_EQ(target.calls, (std::vector<std::string>{"save"}));
    EXPECT_EQ(async->PendingCount(), 0);
}

TEST_F(NotificationWindow, ANoticeThatCannotBePostedIsDropped) {
    RecordingTarget target;
    // Makes the very next post fail; TearDown switches this off again.
    failPostAfter(1);
    EXPECT_FALSE(async->PostViewChange(&target, DVASPECT_CONTENT, -1));
    // The record has to go when its message cannot be posted, because nothing would ever come to
    // deliver it.
    EXPECT_EQ(async->PendingCount(), 0);
    // Unknown notices and other messages pass by.
    EXPECT_EQ(OmxAsyncWndProc(async->window, OMX_NOTICE_SAVE, 0, 12345), 0);
    // Without a target there is nobody to notify, so nothing is queued.
    EXPECT_EQ(async->PostViewChange(nullptr, DVASPECT_CONTENT, -1), FALSE);
    pump();
    EXPECT_TRUE(target.calls.empty());
}

}  // namespace
