// The library's message filter: retries calls the other side rejects as busy, offers the Busy
// dialog when it stays busy or stops responding, lets chosen messages through, and answers
// incoming calls from a status or a handler.
#pragma once
#include "oleui/dialogs.h"
#include "platform/com.h"

using OLEUIINCOMINGHANDLER = DWORD (*)(DWORD callType, HTASK caller, DWORD tickCount, LPINTERFACEINFO info);
using OLEUIINCOMINGHANDLEREX = DWORD (*)(DWORD callType, HTASK caller, DWORD tickCount, LPINTERFACEINFO info,
                                         DWORD userData);
// Nonzero when the handler dealt with the waiting message.
using OLEUIMSGPENDINGHANDLER = BOOL (*)(MSG* message);
using OLEUIMSGPENDINGHANDLEREX = BOOL (*)(MSG* message, DWORD userData);

// How long a rejected or pending call waits before the user is asked, in milliseconds.
inline constexpr DWORD OLESTD_BUSY_GRACE_MS = 5000;

extern "C" {
OMX_API IMessageFilter* OleStdMsgFilter_Create(HWND owner, LPCOLESTR busyCaption, OLEUIMSGPENDINGHANDLER pending,
                                               LPFNOLEUIHOOK busyHook);
OMX_API IMessageFilter* OleStdMsgFilter_CreateWithData(HWND owner, LPCOLESTR busyCaption,
                                                       OLEUIMSGPENDINGHANDLEREX pending, LPFNOLEUIHOOK busyHook,
                                                       DWORD userData);
OMX_API HWND OleStdMsgFilter_SetOwnerWindow(IMessageFilter* filter, HWND owner);
OMX_API void OleStdMsgFilter_SetIncomingStatus(IMessageFilter* filter, DWORD status);
OMX_API DWORD OleStdMsgFilter_GetIncomingStatus(IMessageFilter* filter);  // (DWORD)-1 when unreadable
OMX_API OLEUIINCOMINGHANDLER OleStdMsgFilter_SetIncomingHandler(IMessageFilter* filter, OLEUIINCOMINGHANDLER handler);
OMX_API OLEUIINCOMINGHANDLEREX OleStdMsgFilter_SetIncomingHandlerEx(IMessageFilter* filter,
                                                                    OLEUIINCOMINGHANDLEREX handler);
OMX_API BOOL OleStdMsgFilter_EnableBusyOnReject(IMessageFilter* filter, BOOL enable);
OMX_API BOOL OleStdMsgFilter_EnableBusyOnWait(IMessageFilter* filter, BOOL enable);

// The interface's methods as plain functions, the filter first.
OMX_API HRESULT OleStdMsgFilter_QueryInterface(IMessageFilter* filter, REFIID riid, void** out);
OMX_API ULONG OleStdMsgFilter_AddRef(IMessageFilter* filter);
OMX_API ULONG OleStdMsgFilter_Release(IMessageFilter* filter);
OMX_API DWORD OleStdMsgFilter_HandleInComingCall(IMessageFilter* filter, DWORD callType, HTASK caller, DWORD tickCount,
                                                 LPINTERFACEINFO info);
OMX_API DWORD OleStdMsgFilter_RetryRejectedCall(IMessageFilter* filter, HTASK callee, DWORD tickCount,
                                                DWORD rejectType);
OMX_API DWORD OleStdMsgFilter_MessagePending(IMessageFilter* filter, HTASK callee, DWORD tickCount, DWORD pendingType);
}
