// The message filter's record, fields in their fixed order after the method table. Tests reach
// the fields that the dialog fills while it is up.
#pragma once
#include "oleui/msg_filter.h"

struct OleStdMsgFilterRecord final : IMessageFilter {
    OleStdMsgFilterRecord(HWND owner, LPCOLESTR caption, OLEUIMSGPENDINGHANDLER pending, LPFNOLEUIHOOK hook);

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    DWORD HandleInComingCall(DWORD callType, HTASK caller, DWORD tickCount, LPINTERFACEINFO info) override;
    DWORD RetryRejectedCall(HTASK callee, DWORD tickCount, DWORD rejectType) override;
    DWORD MessagePending(HTASK callee, DWORD tickCount, DWORD pendingType) override;

    HWND busyDialogOwner() const;
    OLEUIBUSY busyDialogRequest(DWORD flags, HTASK callee, HWND* dialogWindow) const;

    ULONG refs = 1;
    HWND ownerWindow;
    DWORD incomingStatus = SERVERCALL_ISHANDLED;
    OLEUIINCOMINGHANDLER incomingHandler = nullptr;
    BOOL busyOnReject = TRUE;
    BOOL busyOnWait = TRUE;
    OLEUIMSGPENDINGHANDLER pendingHandler;
    LPFNOLEUIHOOK busyHook;
    LPCOLESTR busyCaption;  // the caller's; neither copied nor freed
    HWND notRespondingDialog = nullptr;
    BOOL busyUp = FALSE;
    DWORD userData = 0;
    OLEUIINCOMINGHANDLEREX incomingHandlerEx = nullptr;
    OLEUIMSGPENDINGHANDLEREX pendingHandlerEx = nullptr;
};
static_assert(sizeof(OleStdMsgFilterRecord) == 60, "method table and fourteen fields");

// What a rejected call does after the Busy dialog answered: cancel (-1), retry at once (0) or
// retry after that many milliseconds.
DWORD busyResultToRetry(UINT result);
