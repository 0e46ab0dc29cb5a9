// The message filter: a record in task memory whose first word is the IMessageFilter method
// table. It holds one library lock while it lives.
#include <new>
#include "library_lock.h"
#include "msg_filter_record.h"
#include "oleui/ole_std.h"
#include "platform/pointer_probes.h"
#include "task_allocator.h"

namespace {

// A null pointer or one to unreadable code counts as no handler, so callers fall through to their
// next choice instead of jumping to it.
template <class Handler>
bool isCallable(Handler handler) {
    return handler && !IsBadCodePtr(reinterpret_cast<FARPROC>(handler));
}

// The downcast is unchecked: the pointer must come from OleStdMsgFilter_Create or its WithData
// form.
OleStdMsgFilterRecord* recordOf(IMessageFilter* filter) { return static_cast<OleStdMsgFilterRecord*>(filter); }
bool isWritable(IMessageFilter* filter) { return !IsBadWritePtr(filter, sizeof(OleStdMsgFilterRecord)); }
bool isReadable(IMessageFilter* filter) { return !IsBadReadPtr(filter, sizeof(OleStdMsgFilterRecord)); }

// Input the user gave while the call waits.
bool inputIsWaiting() {
    // Only presses count, not mouse moves or releases. Each message is peeked for by itself
    // because a single range would take in others between them, and nothing is removed, so the
    // input still reaches the application.
    static constexpr UINT kInput[] = {WM_LBUTTONDOWN,     WM_LBUTTONDBLCLK, WM_NCLBUTTONDOWN,
                                      WM_NCLBUTTONDBLCLK, WM_KEYDOWN,       WM_SYSKEYDOWN};
    MSG msg{};
    for (UINT message : kInput)
        if (PeekMessageA(&msg, nullptr, message, message, PM_NOREMOVE | PM_NOYIELD)) return true;
    return false;
}

}  // namespace

OleStdMsgFilterRecord::OleStdMsgFilterRecord(HWND owner, LPCOLESTR caption, OLEUIMSGPENDINGHANDLER pending,
                                             LPFNOLEUIHOOK hook)
    : ownerWindow(owner), pendingHandler(pending), busyHook(hook), busyCaption(caption) {}

// Both interfaces are answered with the same pointer, and the caller owes a Release for it. Any
// other id sets the result to null.
HRESULT OleStdMsgFilterRecord::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_INVALIDARG;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMessageFilter)) {
        *out = static_cast<IMessageFilter*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG OleStdMsgFilterRecord::AddRef() { return ++refs; }

ULONG OleStdMsgFilterRecord::Release() {
    if (--refs != 0) return refs;
    TaskAllocator allocator;
    if (!allocator) return 0;  // neither freed nor unlocked: the record stays as it is
    // The record was built in place in a task memory block, so destroying it and freeing it are
    // separate steps; delete would go to the wrong heap. The library lock taken at creation is
    // given back last.
    this->~OleStdMsgFilterRecord();
    allocator->Free(this);
    unlockOleUILibrary();
    return 0;
}

// The plain handler comes first, then the one with user data, and the stored status only when
// neither can be called.
DWORD OleStdMsgFilterRecord::HandleInComingCall(DWORD callType, HTASK caller, DWORD tickCount, LPINTERFACEINFO info) {
    if (isCallable(incomingHandler)) return incomingHandler(callType, caller, tickCount, info);
    if (isCallable(incomingHandlerEx)) return incomingHandlerEx(callType, caller, tickCount, info, userData);
    // Nested and asynchronous calls are accepted whatever the stored status says. With
    // SERVERCALL_RETRYLATER stored, a top-level call is told to retry while a nested one still
    // gets SERVERCALL_ISHANDLED.
    switch (callType) {
        case CALLTYPE_NESTED:
        case CALLTYPE_ASYNC:
        case CALLTYPE_ASYNC_CALLPENDING:
            return SERVERCALL_ISHANDLED;
        default:
            return incomingStatus;
    }
}

DWORD OleStdMsgFilterRecord::RetryRejectedCall(HTASK callee, DWORD tickCount, DWORD rejectType) {
    // -1 cancels the call. With the busy dialog switched off, even a callee that asked for a later
    // retry is given up at once.
    if (rejectType != SERVERCALL_RETRYLATER || !busyOnReject) return DWORD(-1);
    // COM reads a value of 100 or more as milliseconds to wait, so the call is retried every half
    // second, without bothering the user, until the grace time has passed.
    if (tickCount <= OLESTD_BUSY_GRACE_MS) return 500;
    OLEUIBUSY busy = busyDialogRequest(0, callee, nullptr);
    return busyResultToRetry(OleUIBusy(&busy));
}

// The not-responding dialog is considered first. The application's pending handlers are asked only
// when it is not shown and is not already up.
DWORD OleStdMsgFilterRecord::MessagePending(HTASK callee, DWORD tickCount, DWORD /*pendingType*/) {
    if (tickCount > OLESTD_BUSY_GRACE_MS && inputIsWaiting()) {
        // Messages handled while the dialog is up can lead back here; the flag keeps a second
        // dialog from opening on top of the first.
        if (busyUp) return PENDINGMSG_WAITDEFPROCESS;
        if (busyOnWait) {
            busyUp = TRUE;
            // A close asked for while the other side hangs would end the application under the call.
            MSG msg{};
            while (PeekMessageA(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE | PM_NOYIELD)) {
            }
            // The dialog's window handle goes into a field of the record, not a local, so it can
            // be read while the dialog is up.
            OLEUIBUSY busy = busyDialogRequest(BZ_NOTRESPONDINGDIALOG, callee, &notRespondingDialog);
            OleUIBusy(&busy);
            busyUp = FALSE;
            return PENDINGMSG_WAITNOPROCESS;
        }
    }
    // Also reached when the grace time or input test failed; the handlers stay silent for as long
    // as the dialog is up.
    if (busyUp) return PENDINGMSG_WAITDEFPROCESS;
    bool plain = isCallable(pendingHandler), withData = isCallable(pendingHandlerEx);
    if (!plain && !withData) return PENDINGMSG_WAITDEFPROCESS;
    MSG msg{};
    // The message stays in the queue: a handler sees a copy, and a nonzero answer from it means no
    // default processing.
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_NOYIELD)) return PENDINGMSG_WAITDEFPROCESS;
    // When both handlers are set, a nonzero answer from the plain one keeps the other from being
    // asked.
    if (plain && pendingHandler(&msg)) return PENDINGMSG_WAITNOPROCESS;
    if (withData && pendingHandlerEx(&msg, userData)) return PENDINGMSG_WAITNOPROCESS;
    return PENDINGMSG_WAITDEFPROCESS;
}

// The active window owns the dialog when it belongs to the owner window's thread.
HWND OleStdMsgFilterRecord::busyDialogOwner() const {
    HWND active = GetActiveWindow();
    // An owner window on another thread fails this comparison, and so does having no active
    // window; both fall back to the stored owner.
    if (active && GetWindowThreadProcessId(active, nullptr) == GetWindowThreadProcessId(ownerWindow, nullptr))
        return active;
    return ownerWindow;
}

// Fields not set here stay zero. The caption and hook are passed as the creator gave them, so both
// must stay valid as long as the filter can show a dialog.
OLEUIBUSY OleStdMsgFilterRecord::busyDialogRequest(DWORD flags, HTASK callee, HWND* dialogWindow) const {
    OLEUIBUSY busy{};
    busy.cbStruct = sizeof busy;
    busy.dwFlags = flags;
    busy.hWndOwner = busyDialogOwner();
    busy.lpszCaption = busyCaption;
    busy.lpfnHook = busyHook;
    busy.hTask = callee;
    busy.lphWndDialog = dialogWindow;
    return busy;
}

DWORD busyResultToRetry(UINT result) {
    switch (result) {
        case OLEUI_CANCEL:
            return DWORD(-1);
        case OLEUI_BZ_SWITCHTOSELECTED:
        case OLEUI_BZ_RETRYSELECTED:
        case OLEUI_BZ_CALLUNBLOCKED:
            return 0;
        default:
            // The dialog's own "retry later" and every failure to show it: never spin at once.
            return OLESTD_BUSY_GRACE_MS;
    }
}

extern "C" IMessageFilter* OleStdMsgFilter_Create(HWND owner, LPCOLESTR busyCaption, OLEUIMSGPENDINGHANDLER pending,
                                                  LPFNOLEUIHOOK busyHook) {
    void* place = OleStdMallocBlock(sizeof(OleStdMsgFilterRecord));
    if (!place) return nullptr;
    // The lock is taken only once the memory is there, so a failed creation leaves the count
    // alone. The final Release undoes it.
    lockOleUILibrary();
    // The record starts with one reference, which belongs to the caller.
    return new (place) OleStdMsgFilterRecord(owner, busyCaption, pending, busyHook);
}

extern "C" IMessageFilter* OleStdMsgFilter_CreateWithData(HWND owner, LPCOLESTR busyCaption,
                                                          OLEUIMSGPENDINGHANDLEREX pending, LPFNOLEUIHOOK busyHook,
                                                          DWORD userData) {
    // The plain handler is left null so that MessagePending asks only the one with user data. The
    // same user data later goes to an extended incoming-call handler too.
    IMessageFilter* filter = OleStdMsgFilter_Create(owner, busyCaption, nullptr, busyHook);
    if (filter && isWritable(filter)) {
        recordOf(filter)->pendingHandlerEx = pending;
        recordOf(filter)->userData = userData;
    }
    return filter;
}

// The field is read and written directly, so the filter must be a live record. A dialog already up
// keeps its old owner; the next one takes the new.
extern "C" HWND OleStdMsgFilter_SetOwnerWindow(IMessageFilter* filter, HWND owner) {
    HWND previous = recordOf(filter)->ownerWindow;
    recordOf(filter)->ownerWindow = owner;
    return previous;
}

// The status matters only while no incoming-call handler can be called, and not for nested or
// asynchronous calls.
extern "C" void OleStdMsgFilter_SetIncomingStatus(IMessageFilter* filter, DWORD status) {
    if (isWritable(filter)) recordOf(filter)->incomingStatus = status;
}

// -1 stands for a record that cannot be read.
extern "C" DWORD OleStdMsgFilter_GetIncomingStatus(IMessageFilter* filter) {
    return isReadable(filter) ? recordOf(filter)->incomingStatus : DWORD(-1);
}

namespace {
// Stores a field when the whole record can be written and hands back what it held; on a record
// that cannot be written, only the current value (or zero when it cannot be read either).
template <class T>
T exchangeField(IMessageFilter* filter, T OleStdMsgFilterRecord::*field, T value) {
    if (!isWritable(filter)) return isReadable(filter) ? recordOf(filter)->*field : T{};
    T previous = recordOf(filter)->*field;
    recordOf(filter)->*field = value;
    return previous;
}
}  // namespace

// At most one incoming-call handler is set: storing either clears the other.
extern "C" OLEUIINCOMINGHANDLER OleStdMsgFilter_SetIncomingHandler(IMessageFilter* filter,
                                                                   OLEUIINCOMINGHANDLER handler) {
    // Probed separately because the returned value does not tell whether the store took place.
    bool stored = isWritable(filter);
    OLEUIINCOMINGHANDLER previous = exchangeField(filter, &OleStdMsgFilterRecord::incomingHandler, handler);
    if (stored) recordOf(filter)->incomingHandlerEx = nullptr;
    return previous;
}

// Only a previous handler of this kind is returned; a plain one is dropped unreported. Passing
// null therefore clears both.
extern "C" OLEUIINCOMINGHANDLEREX OleStdMsgFilter_SetIncomingHandlerEx(IMessageFilter* filter,
                                                                       OLEUIINCOMINGHANDLEREX handler) {
    bool stored = isWritable(filter);
    OLEUIINCOMINGHANDLEREX previous = exchangeField(filter, &OleStdMsgFilterRecord::incomingHandlerEx, handler);
    if (stored) recordOf(filter)->incomingHandler = nullptr;
    return previous;
}

extern "C" BOOL OleStdMsgFilter_EnableBusyOnReject(IMessageFilter* filter, BOOL enable) {
    return exchangeField(filter, &OleStdMsgFilterRecord::busyOnReject, enable);
}

// When off, MessagePending skips the dialog and goes on to the pending handlers, even after the
// grace time.
extern "C" BOOL OleStdMsgFilter_EnableBusyOnWait(IMessageFilter* filter, BOOL enable) {
    return exchangeField(filter, &OleStdMsgFilterRecord::busyOnWait, enable);
}

// The qualified call bypasses the object's method table, as do the functions below, so they run
// this record's own code even if a table slot has been replaced.
extern "C" HRESULT OleStdMsgFilter_QueryInterface(IMessageFilter* filter, REFIID riid, void** out) {
    return recordOf(filter)->OleStdMsgFilterRecord::QueryInterface(riid, out);
}
extern "C" ULONG OleStdMsgFilter_AddRef(IMessageFilter* filter) {
    return recordOf(filter)->OleStdMsgFilterRecord::AddRef();
}
// Once this returns 0 after freeing the record, the filter pointer must not be used again.
extern "C" ULONG OleStdMsgFilter_Release(IMessageFilter* filter) {
    return recordOf(filter)->OleStdMsgFilterRecord::Release();
}
extern "C" DWORD OleStdMsgFilter_HandleInComingCall(IMessageFilter* filter, DWORD callType, HTASK caller,
                                                    DWORD tickCount, LPINTERFACEINFO info) {
    return recordOf(filter)->OleStdMsgFilterRecord::HandleInComingCall(callType, caller, tickCount, info);
}
extern "C" DWORD OleStdMsgFilter_RetryRejectedCall(IMessageFilter* filter, HTASK callee, DWORD tickCount,
                                                   DWORD rejectType) {
    return recordOf(filter)->OleStdMsgFilterRecord::RetryRejectedCall(callee, tickCount, rejectType);
}
extern "C" DWORD OleStdMsgFilter_MessagePending(IMessageFilter* filter, HTASK callee, DWORD tickCount,
                                                DWORD pendingType) {
    return recordOf(filter)->OleStdMsgFilterRecord::MessagePending(callee, tickCount, pendingType);
}
