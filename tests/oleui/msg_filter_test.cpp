// The message filter: its forms of creation, checked setters, incoming calls, rejected calls and
// waiting messages, with the library lock it holds.
#include <new>
#include <thread>
#include <sys/mman.h>
#include <gtest/gtest.h>
#include "msg_filter_record.h"
#include "oleui/ole_std.h"
#include "platform/sync.h"
#include "platform/task_memory.h"
#include "leak_check.h"

namespace {

// Each test gets one top-level window on its own thread to serve as the filter's owner. The leak
// check of the base class is started before it is made and finished after it is gone.
class OleStdMsgFilterTest : public LeakCheckTest {
protected:
    void SetUp() override {
        LeakCheckTest::SetUp();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "VkFilterOwner";
        ASSERT_NE(RegisterClassA(&wc), 0);
        owner =
            CreateWindowExA(0, "VkFilterOwner", "owner", WS_POPUP, 0, 0, 100, 80, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
    }
    void TearDown() override {
        MSG msg{};
        // Tests leave posted messages behind, and the queue belongs to the thread, so the next
        // test would find them waiting.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        // The window goes before its class, because a class in use cannot be unregistered, and
        // both go before the base class finishes its check.
        DestroyWindow(owner);
        UnregisterClassA("VkFilterOwner", nullptr);
        LeakCheckTest::TearDown();
    }
    // The cast is unchecked, so it may be used just on filters made by this library's create
    // functions.
    static OleStdMsgFilterRecord* record(IMessageFilter* filter) { return static_cast<OleStdMsgFilterRecord*>(filter); }
    // The same number as lower and upper bound restricts the look to one message. PM_NOREMOVE
    // leaves the queue as it was, so asking twice gives the same answer.
    bool waiting(UINT message) {
        MSG msg{};
        return PeekMessageA(&msg, nullptr, message, message, PM_NOREMOVE) != 0;
    }

    HWND owner = nullptr;
};

// 3 is none of the SERVERCALL values, so seeing it proves that the answer came from this handler
// and not from the stored status.
DWORD answerThree(DWORD, HTASK, DWORD, LPINTERFACEINFO) { return 3; }
DWORD lastUserData = 0;
// It answers 7, again no SERVERCALL value and different from answerThree, and keeps the user data
// so a test can check what was passed.
DWORD answerUserData(DWORD, HTASK, DWORD, LPINTERFACEINFO, DWORD userData) {
    lastUserData = userData;
    return 7;
}
UINT lastPending = 0;
// Accepts key presses and refuses everything else, which lets one handler drive both results of
// MessagePending.
BOOL takeKeys(MSG* msg) {
    lastPending = msg->message;
    return msg->message == WM_KEYDOWN;
}
BOOL takeWithData(MSG* msg, DWORD userData) {
    lastPending = msg->message;
    lastUserData = userData;
    return TRUE;
}

TEST_F(OleStdMsgFilterTest, CreateFillsTheRecordAndHoldsTheLibrary) {
    // The starting state is checked first. Otherwise a lock left by something else would make the
    // later S_FALSE meaningless.
    ASSERT_EQ(DllCanUnloadNow(), S_OK);
    IMessageFilter* filter = OleStdMsgFilter_Create(owner, u"Editor", takeKeys, nullptr);
    ASSERT_NE(filter, nullptr);
    OleStdMsgFilterRecord* r = record(filter);
    EXPECT_EQ(r->refs, 1u);
    EXPECT_EQ(r->ownerWindow, owner);
    EXPECT_EQ(r->incomingStatus, DWORD(SERVERCALL_ISHANDLED));
    EXPECT_TRUE(r->busyOnReject);
    EXPECT_TRUE(r->busyOnWait);
    EXPECT_EQ(r->pendingHandler, &takeKeys);
    EXPECT_EQ(r->pendingHandlerEx, nullptr);
    EXPECT_EQ(std::u16string(r->busyCaption), u"Editor");
    // The library may not be unloaded while a filter lives, as its methods are code in that
    // library.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);

    void* out = nullptr;
    EXPECT_EQ(filter->QueryInterface(IID_IDataObject, &out), E_NOINTERFACE);
    ASSERT_EQ(OleStdMsgFilter_QueryInterface(filter, IID_IMessageFilter, &out), S_OK);
    EXPECT_EQ(out, filter);
    // The count goes from 1 at creation to 2 by the successful QueryInterface and to 3 here. The
    // refused interface before it added nothing.
    EXPECT_EQ(OleStdMsgFilter_AddRef(filter), 3u);
    EXPECT_EQ(OleStdMsgFilter_Release(filter), 2u);
    // Exported functions and interface methods are mixed on purpose: both have to work on the same
    // count.
    EXPECT_EQ(filter->Release(), 1u);
    EXPECT_EQ(OleStdMsgFilter_Release(filter), 0u);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    // A null owner and a null caption are accepted, and the handler lands in the field of the form
    // that takes user data.
    IMessageFilter* withData = OleStdMsgFilter_CreateWithData(nullptr, nullptr, takeWithData, nullptr, 0xC0DE);
    ASSERT_NE(withData, nullptr);
    EXPECT_EQ(record(withData)->pendingHandler, nullptr);
    EXPECT_EQ(record(withData)->pendingHandlerEx, &takeWithData);
    EXPECT_EQ(record(withData)->userData, 0xC0DEu);
    withData->Release();

    // Two ways of failing are tried, an allocation that fails and an allocator that cannot be had.
    // Both must return null, and the check at the end shows that neither keeps the library locked.
    taskMemoryFailAfter(1);
    EXPECT_EQ(OleStdMsgFilter_Create(owner, nullptr, nullptr, nullptr), nullptr);
    taskMemoryFailAfter(0);
    comFailGetMalloc(true);
    EXPECT_EQ(OleStdMsgFilter_CreateWithData(owner, nullptr, takeWithData, nullptr, 1), nullptr);
    comFailGetMalloc(false);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(OleStdMsgFilterTest, ReleaseWithoutAnAllocatorKeepsRecordAndLock) {
    IMessageFilter* filter = OleStdMsgFilter_Create(owner, nullptr, nullptr, nullptr);
    ASSERT_NE(filter, nullptr);
    comFailGetMalloc(true);
    // Release reports 0 although nothing could be freed. The record therefore still exists, which
    // is why it may be touched again below.
    EXPECT_EQ(filter->Release(), 0u);
    comFailGetMalloc(false);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    // The count is put back to 1 so that the next Release reaches 0 again, this time with an
    // allocator, and frees the record and the lock.
    record(filter)->refs = 1;
    EXPECT_EQ(filter->Release(), 0u);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// A filter record on a page that can be read but not written.
struct ReadOnlyFilter {
    // The record is built and its status set while the page is still writable. After the mprotect
    // call a write to it would fault, so the order cannot change.
    ReadOnlyFilter() {
        // The page comes from mmap because protection works on whole pages, and an ordinary
        // allocation would share its page with other data.
        page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        record = new (page) OleStdMsgFilterRecord(nullptr, nullptr, nullptr, nullptr);
        // 4 differs from the value a new filter starts with and from the 5 a test tries to store,
        // so an unchanged 4 is easy to recognise.
        record->incomingStatus = 4;
        mprotect(page, 4096, PROT_READ);
    }
    ~ReadOnlyFilter() { munmap(page, 4096); }
    void* page;
    OleStdMsgFilterRecord* record;
};

TEST_F(OleStdMsgFilterTest, SettersReturnThePreviousValueAndCheckTheRecord) {
    IMessageFilter* filter = OleStdMsgFilter_Create(owner, nullptr, nullptr, nullptr);
    ASSERT_NE(filter, nullptr);
    // Each setter returns the value it replaces, so a pair of calls checks both the stored value
    // and the return: first the original owner, then the null just set.
    EXPECT_EQ(OleStdMsgFilter_SetOwnerWindow(filter, nullptr), owner);
    EXPECT_EQ(OleStdMsgFilter_SetOwnerWindow(filter, owner), nullptr);
    OleStdMsgFilter_SetIncomingStatus(filter, SERVERCALL_RETRYLATER);
    EXPECT_EQ(OleStdMsgFilter_GetIncomingStatus(filter), DWORD(SERVERCALL_RETRYLATER));
    EXPECT_TRUE(OleStdMsgFilter_EnableBusyOnReject(filter, FALSE));
    EXPECT_FALSE(OleStdMsgFilter_EnableBusyOnReject(filter, TRUE));
    EXPECT_TRUE(OleStdMsgFilter_EnableBusyOnWait(filter, FALSE));
    // Setting FALSE a second time returns FALSE, the value stored by the line above and not the
    // default.
    EXPECT_FALSE(OleStdMsgFilter_EnableBusyOnWait(filter, FALSE));

    // The two incoming-call handlers exclude each other.
    EXPECT_EQ(OleStdMsgFilter_SetIncomingHandlerEx(filter, answerUserData), nullptr);
    // The result is null although a handler was set, because each setter reports the previous
    // handler of its own kind. The other kind is cleared without being reported.
    EXPECT_EQ(OleStdMsgFilter_SetIncomingHandler(filter, answerThree), nullptr);
    EXPECT_EQ(record(filter)->incomingHandlerEx, nullptr);
    EXPECT_EQ(OleStdMsgFilter_SetIncomingHandlerEx(filter, answerUserData), nullptr);
    EXPECT_EQ(record(filter)->incomingHandler, nullptr);
    // Passing null for one kind still clears the other, so after this call the filter has no
    // incoming handler at all.
    EXPECT_EQ(OleStdMsgFilter_SetIncomingHandler(filter, nullptr), nullptr);
    EXPECT_EQ(record(filter)->incomingHandlerEx, nullptr);
    filter->Release();

    ReadOnlyFilter readOnlyPage;
    IMessageFilter* readOnly = readOnlyPage.record;
    // On a record that cannot be written the setter has to give up without a fault, and the
    // getter, which needs read access alone, still finds 4.
    OleStdMsgFilter_SetIncomingStatus(readOnly, 5);
    EXPECT_EQ(OleStdMsgFilter_GetIncomingStatus(readOnly), 4u);
    EXPECT_EQ(OleStdMsgFilter_SetIncomingHandler(readOnly, answerThree), nullptr);
    EXPECT_EQ(OleStdMsgFilter_SetIncomingHandlerEx(readOnly, answerUserData), nullptr);
    // The switch cannot be changed here, but its current value can be read and is returned.
    EXPECT_TRUE(OleStdMsgFilter_EnableBusyOnReject(readOnly, FALSE));
    EXPECT_TRUE(OleStdMsgFilter_EnableBusyOnWait(readOnly, FALSE));
    EXPECT_EQ(readOnlyPage.record->incomingHandler, nullptr);

    // This address cannot even be read, so the getter answers -1 instead of a status.
    auto* unreadable = reinterpret_cast<IMessageFilter*>(uintptr_t(0x100));
    EXPECT_EQ(OleStdMsgFilter_GetIncomingStatus(unreadable), DWORD(-1));
}

TEST_F(OleStdMsgFilterTest, IncomingCallsTakeHandlerThenStatusByCallType) {
    IMessageFilter* filter = OleStdMsgFilter_Create(owner, nullptr, nullptr, nullptr);
    ASSERT_NE(filter, nullptr);
    // The status is moved away from SERVERCALL_ISHANDLED. With the default, the call types that
    // use the status could not be told from those that are simply accepted.
    OleStdMsgFilter_SetIncomingStatus(filter, SERVERCALL_RETRYLATER);
    struct Case {
        DWORD callType;
        DWORD expected;
    } cases[] = {
        {CALLTYPE_TOPLEVEL, SERVERCALL_RETRYLATER},
        {CALLTYPE_TOPLEVEL_CALLPENDING, SERVERCALL_RETRYLATER},
        {CALLTYPE_NESTED, SERVERCALL_ISHANDLED},
        {CALLTYPE_ASYNC, SERVERCALL_ISHANDLED},
        {CALLTYPE_ASYNC_CALLPENDING, SERVERCALL_ISHANDLED},
        {9, SERVERCALL_RETRYLATER},
    };
    // Top-level calls and the unknown type 9 get the stored status, while nested and asynchronous
    // calls are accepted whatever it says.
    for (const Case& c : cases)
        EXPECT_EQ(OleStdMsgFilter_HandleInComingCall(filter, c.callType, 0, 0, nullptr), c.expected) << c.callType;

    OleStdMsgFilter_SetIncomingHandler(filter, answerThree);
    // A nested call would be accepted without a handler, so 3 shows that the handler is asked
    // before the call type is looked at.
    EXPECT_EQ(filter->HandleInComingCall(CALLTYPE_NESTED, 0, 0, nullptr), 3u);
    OleStdMsgFilter_SetIncomingHandlerEx(filter, answerUserData);
    // The filter was made by the form without user data, so the value is written straight into the
    // record.
    record(filter)->userData = 42;
    lastUserData = 0;
    EXPECT_EQ(filter->HandleInComingCall(CALLTYPE_TOPLEVEL, 0, 0, nullptr), 7u);
    EXPECT_EQ(lastUserData, 42u);

    // A handler that does not lead to code counts as none.
    static DWORD notCode = 0;
    // The address of a static variable can be read but is not code. It is stored directly in the
    // field, so the check is made when the call arrives.
    record(filter)->incomingHandlerEx = reinterpret_cast<OLEUIINCOMINGHANDLEREX>(&notCode);
    EXPECT_EQ(filter->HandleInComingCall(CALLTYPE_TOPLEVEL, 0, 0, nullptr), DWORD(SERVERCALL_RETRYLATER));
    filter->Release();
}

TEST_F(OleStdMsgFilterTest, RejectedCallsRetryForFiveSecondsThenAskTheUser) {
    IMessageFilter* filter = OleStdMsgFilter_Create(owner, nullptr, nullptr, nullptr);
    ASSERT_NE(filter, nullptr);
    // A call rejected outright is cancelled with -1 whatever time has passed. Waiting applies to
    // the retry-later answer alone.
    EXPECT_EQ(filter->RetryRejectedCall(0, 0, SERVERCALL_REJECTED), DWORD(-1));
    EXPECT_EQ(filter->RetryRejectedCall(0, 10000, SERVERCALL_REJECTED), DWORD(-1));
    // COM takes a result of 100 or more as milliseconds to wait before the next try, so this means
    // half a second.
    EXPECT_EQ(filter->RetryRejectedCall(0, 0, SERVERCALL_RETRYLATER), 500u);
    // Exactly 5000 still counts as within the grace time, and the dialog's turn comes at 5001.
    EXPECT_EQ(OleStdMsgFilter_RetryRejectedCall(filter, 0, 5000, SERVERCALL_RETRYLATER), 500u);
    // Without a language library the Busy dialog cannot show: the call is retried later, never at once.
    EXPECT_EQ(filter->RetryRejectedCall(0, 5001, SERVERCALL_RETRYLATER), 5000u);
    OleStdMsgFilter_EnableBusyOnReject(filter, FALSE);
    // With the dialog switched off there is no silent retrying either: the call is cancelled even
    // when no time has passed.
    EXPECT_EQ(filter->RetryRejectedCall(0, 0, SERVERCALL_RETRYLATER), DWORD(-1));
    EXPECT_EQ(filter->RetryRejectedCall(0, 6000, SERVERCALL_RETRYLATER), DWORD(-1));
    filter->Release();
}

// The mapping needs no window or filter, so this is a plain test. Cancel gives -1 and ends the
// call, the three answers that let it go on give 0 for an immediate retry, and an invalid task or
// a dialog that could not be shown gives 5000, which prevents a tight loop of failing dialogs.
TEST(OleStdMsgFilterBusyResult, MapsEachDialogAnswer) {
    struct Case {
        UINT result;
        DWORD retry;
    } cases[] = {
        {OLEUI_CANCEL, DWORD(-1)},
        {OLEUI_BZERR_HTASKINVALID, 5000},
        {OLEUI_BZ_SWITCHTOSELECTED, 0},
        {OLEUI_BZ_RETRYSELECTED, 0},
        {OLEUI_BZ_CALLUNBLOCKED, 0},
        // failures to show the dialog
        {112, 5000},
        {117, 5000},
        {118, 5000},
        {119, 5000},
        {103, 5000},
    };
    for (const Case& c : cases) EXPECT_EQ(busyResultToRetry(c.result), c.retry) << c.result;
}

TEST_F(OleStdMsgFilterTest, BusyDialogOwnerIsTheActiveWindowOfTheOwnersThread) {
    IMessageFilter* filter = OleStdMsgFilter_Create(owner, u"App", nullptr, nullptr);
    ASSERT_NE(filter, nullptr);
    HWND other =
        CreateWindowExA(0, "VkFilterOwner", "other", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    // Another window of the same thread is made active, so the result can be told from the stored
    // owner.
    SetActiveWindow(other);
    EXPECT_EQ(record(filter)->busyDialogOwner(), other);

    // The request is built without showing a dialog. It carries the address of the record's own
    // handle field, through which the filter can know the dialog while it is up.
    OLEUIBUSY busy =
        record(filter)->busyDialogRequest(BZ_NOTRESPONDINGDIALOG, 77, &record(filter)->notRespondingDialog);
    EXPECT_EQ(busy.cbStruct, 44u);
    EXPECT_EQ(busy.dwFlags, BZ_NOTRESPONDINGDIALOG);
    EXPECT_EQ(busy.hWndOwner, other);
    EXPECT_EQ(std::u16string(busy.lpszCaption), u"App");
    EXPECT_EQ(busy.hTask, 77u);
    EXPECT_EQ(busy.lphWndDialog, &record(filter)->notRespondingDialog);
    EXPECT_EQ(busy.hInstance, nullptr);
    EXPECT_EQ(busy.lpszTemplate, nullptr);

    // An owner on another thread: the active window here is not its.
    HWND foreign = nullptr;
    // A window belongs to the thread that creates it, so a second thread is needed to get an owner
    // whose thread is not this one.
    std::thread maker([&] {
        foreign =
            CreateWindowExA(0, "VkFilterOwner", "foreign", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    });
    // The join makes the thread's write to foreign visible here before it is read.
    maker.join();
    ASSERT_NE(foreign, nullptr);
    EXPECT_NE(GetWindowThreadProcessId(foreign, nullptr), GetCurrentThreadId());
    OleStdMsgFilter_SetOwnerWindow(filter, foreign);
    // The active window found here belongs to the wrong thread for this owner, so the owner itself
    // is used.
    EXPECT_EQ(record(filter)->busyDialogOwner(), foreign);

    OleStdMsgFilter_SetOwnerWindow(filter, owner);
    DestroyWindow(other);
    // With the active window destroyed the choice falls back to the owner.
    EXPECT_EQ(record(filter)->busyDialogOwner(), owner);
    std::thread destroyer([&] { DestroyWindow(foreign); });
    destroyer.join();
    filter->Release();
}

TEST_F(OleStdMsgFilterTest, PendingInputAfterFiveSecondsShowsTheNotRespondingDialogOnce) {
    IMessageFilter* filter = OleStdMsgFilter_Create(owner, nullptr, nullptr, nullptr);
    ASSERT_NE(filter, nullptr);
    // A close request and a key press are queued together, so the test can see which of them the
    // filter removes later.
    PostMessageA(owner, WM_CLOSE, 0, 0);
    PostMessageA(owner, WM_KEYDOWN, 'A', 0);

    // Within the grace time nothing is shown and, without handlers, the queue is left alone.
    EXPECT_EQ(filter->MessagePending(0, 5000, PENDINGTYPE_TOPLEVEL), DWORD(PENDINGMSG_WAITDEFPROCESS));
    EXPECT_TRUE(waiting(WM_CLOSE));

    // While the dialog is up a nested call leaves the message to the default processing.
    record(filter)->busyUp = TRUE;
    EXPECT_EQ(filter->MessagePending(0, 6000, PENDINGTYPE_NESTED), DWORD(PENDINGMSG_WAITDEFPROCESS));
    EXPECT_EQ(filter->MessagePending(0, 10, PENDINGTYPE_NESTED), DWORD(PENDINGMSG_WAITDEFPROCESS));
    EXPECT_TRUE(waiting(WM_CLOSE));
    record(filter)->busyUp = FALSE;

    // One millisecond past the limit the dialog's turn comes. The close request is taken out of
    // the queue, while the key press stays.
    EXPECT_EQ(OleStdMsgFilter_MessagePending(filter, 0, 5001, PENDINGTYPE_TOPLEVEL), DWORD(PENDINGMSG_WAITNOPROCESS));
    EXPECT_FALSE(waiting(WM_CLOSE));
    EXPECT_TRUE(waiting(WM_KEYDOWN));
    // The flag must be down again after the dialog's turn, or later calls would go on behaving as
    // if it were still showing.
    EXPECT_FALSE(record(filter)->busyUp);

    // With the dialog switched off the input goes to the handlers (none here).
    OleStdMsgFilter_EnableBusyOnWait(filter, FALSE);
    // The first close request was removed above, so a new one is needed to show that the filter
    // now leaves it alone.
    PostMessageA(owner, WM_CLOSE, 0, 0);
    EXPECT_EQ(filter->MessagePending(0, 9000, PENDINGTYPE_TOPLEVEL), DWORD(PENDINGMSG_WAITDEFPROCESS));
    EXPECT_TRUE(waiting(WM_CLOSE));
    filter->Release();
}

TEST_F(OleStdMsgFilterTest, WaitingMessagesAreOfferedToTheHandlers) {
    IMessageFilter* plain = OleStdMsgFilter_Create(owner, nullptr, takeKeys, nullptr);
    ASSERT_NE(plain, nullptr);
    // Cleared first, so that a 0 afterwards can mean just one thing: the handler did not run.
    lastPending = 0;
    EXPECT_EQ(plain->MessagePending(0, 100, PENDINGTYPE_TOPLEVEL), DWORD(PENDINGMSG_WAITDEFPROCESS));
    EXPECT_EQ(lastPending, 0u);  // nothing waiting: the handler is not called

    PostMessageA(owner, WM_USER + 5, 0, 0);
    // The handler sees the message and refuses it, so the result is the same as if there were no
    // handler.
    EXPECT_EQ(plain->MessagePending(0, 100, PENDINGTYPE_TOPLEVEL), DWORD(PENDINGMSG_WAITDEFPROCESS));
    EXPECT_EQ(lastPending, UINT(WM_USER + 5));
    EXPECT_TRUE(waiting(WM_USER + 5));  // looked at, not removed
    MSG msg{};
    // The refused message has to leave the queue, or it would be offered again in place of the key
    // press posted next.
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);

    PostMessageA(owner, WM_KEYDOWN, 'B', 0);
    // When the handler accepts a message, the result changes to PENDINGMSG_WAITNOPROCESS.
    EXPECT_EQ(plain->MessagePending(0, 100, PENDINGTYPE_TOPLEVEL), DWORD(PENDINGMSG_WAITNOPROCESS));
    plain->Release();

    IMessageFilter* withData = OleStdMsgFilter_CreateWithData(owner, nullptr, takeWithData, nullptr, 0x77);
    ASSERT_NE(withData, nullptr);
    lastUserData = 0;
    // Nothing new was posted: this is the key press from above, which stayed in the queue although
    // the first handler accepted it. The filter reports acceptance but leaves removal to the
    // handler.
    EXPECT_EQ(withData->MessagePending(0, 100, PENDINGTYPE_TOPLEVEL), DWORD(PENDINGMSG_WAITNOPROCESS));
    EXPECT_EQ(lastPending, UINT(WM_KEYDOWN));
    EXPECT_EQ(lastUserData, 0x77u);
    withData->Release();
}

}  // namespace
