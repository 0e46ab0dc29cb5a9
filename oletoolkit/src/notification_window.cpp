// The notification window: advise notices that arrive during outgoing calls wait in its list as
// posted messages and reach their targets from the host's message loop. Every kind of notice is
// in the list, so a target that goes away cancels all of its notices, and a notice leaves the
// list before its handler runs, so a handler may cancel its target's other notices.
#include <cstring>
#include "oleui/ole_std.h"
#include "oletoolkit/control.h"
#include "oletoolkit/new_delete_hooks.h"
#include "platform/pointer_probes.h"

namespace {
constexpr char kAsyncClass[] = "OmbrixAsync";
// How much of a target must be readable before its handler is called.
constexpr UINT_PTR kTargetProbeBytes = 40;
}  // namespace

void* COmxPendingNotice::operator new(size_t size) noexcept { return omxAllocateObject(size); }
void COmxPendingNotice::operator delete(void* block) { omxFreeObject(block); }

COmxPendingNotice::~COmxPendingNotice() {
    Shutdown();
    OleStdDeleteTargetDevice(format.ptd);
    if (moniker) moniker->Release();
}

OMXRESULT COmxPendingNotice::Setup(COmxAsyncWindow* window, UINT message, COmxNoticeTarget* target, DWORD aspect,
                                   LONG index) {
    if (this->target) return omxFailure(OMX_E_ALREADYSETUP);
    if (!window || !target) return OMXRESULT::of(E_INVALIDARG, OmxCategory::failure);
    this->window = window;
    this->message = message;
    this->target = target;
    this->aspect = aspect;
    this->index = index;
    window->notices.Insert(this);
    return OMX_S_OK;
}

void COmxPendingNotice::Shutdown() {
    if (link.IsLinked()) COmxList::Remove(&link);
    target = nullptr;
    window = nullptr;
    message = 0;
    aspect = 0;
    index = -1;
}

COmxAsyncWindow::~COmxAsyncWindow() {
    Destroy();
    while (COmxPendingNotice* notice = notices.First()) delete notice;
}

OMXRESULT COmxAsyncWindow::Create(HINSTANCE instance) {
    if (window) return omxFailure(OMX_E_ALREADYSETUP);
    WNDCLASSA wc{};
    wc.lpfnWndProc = OmxAsyncWndProc;
    wc.cbWndExtra = sizeof(LONG);
    wc.hInstance = instance;
    wc.lpszClassName = kAsyncClass;
    RegisterClassA(&wc);  // another control may have registered it already
    window = CreateWindowExA(0, kAsyncClass, kAsyncClass, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (!window) {
        Destroy();
        return OMX_E_FAILED;
    }
    SetWindowLongA(window, 0, static_cast<LONG>(reinterpret_cast<uintptr_t>(this)));
    return OMX_S_OK;
}

OMXRESULT COmxAsyncWindow::Destroy() {
    if (!window) return OMX_S_OK;
    BOOL destroyed = DestroyWindow(window);
    window = nullptr;
    return destroyed ? OMX_S_OK : OMXRESULT(0x80104005);
}

COmxPendingNotice* COmxAsyncWindow::FindNotice(const void* notice) {
    notices.Rewind();
    while (COmxPendingNotice* listed = notices.Next())
        if (listed == notice) return listed;
    return nullptr;
}

int COmxAsyncWindow::PendingCount() {
    int count = 0;
    notices.Rewind();
    while (notices.Next()) ++count;
    return count;
}

COmxPendingNotice* COmxAsyncWindow::findLike(COmxNoticeTarget* target, UINT message, DWORD aspect, LONG index) {
    notices.Rewind();
    while (COmxPendingNotice* listed = notices.Next())
        if (listed->target == target && listed->message == message && listed->aspect == aspect &&
            listed->index == index)
            return listed;
    return nullptr;
}

// A notice that cannot be posted is deleted at once.
BOOL COmxAsyncWindow::post(COmxPendingNotice* notice) {
    if (window && PostMessageA(window, notice->message, 0, static_cast<LPARAM>(reinterpret_cast<uintptr_t>(notice))))
        return TRUE;
    delete notice;
    return FALSE;
}

BOOL COmxAsyncWindow::PostViewChange(COmxNoticeTarget* target, DWORD aspect, LONG index) {
    if (findLike(target, OMX_NOTICE_VIEWCHANGE, aspect, index)) return TRUE;
    auto* notice = new COmxPendingNotice;
    if (!notice) return FALSE;
    if (notice->Setup(this, OMX_NOTICE_VIEWCHANGE, target, aspect, index).failed()) {
        delete notice;
        return FALSE;
    }
    return post(notice);
}

BOOL COmxAsyncWindow::PostSave(COmxNoticeTarget* target) {
    if (findLike(target, OMX_NOTICE_SAVE, 0, -1)) return TRUE;
    auto* notice = new COmxPendingNotice;
    if (!notice) return FALSE;
    if (notice->Setup(this, OMX_NOTICE_SAVE, target, 0, -1).failed()) {
        delete notice;
        return FALSE;
    }
    return post(notice);
}

BOOL COmxAsyncWindow::PostDataChange(COmxNoticeTarget* target, const FORMATETC* format) {
    if (!format || IsBadReadPtr(format, sizeof *format)) return FALSE;
    auto* notice = new COmxPendingNotice;
    if (!notice) return FALSE;
    // The caller's device may be gone by the time the notice is handled: it travels as a copy.
    if (notice->Setup(this, OMX_NOTICE_DATACHANGE, target, format->dwAspect, format->lindex).failed() ||
        !OleStdCopyFormatEtc(&notice->format, format) || (format->ptd && !notice->format.ptd)) {
        delete notice;
        return FALSE;
    }
    return post(notice);
}

BOOL COmxAsyncWindow::PostRename(COmxNoticeTarget* target, IMoniker* moniker) {
    auto* notice = new COmxPendingNotice;
    if (!notice) return FALSE;
    if (notice->Setup(this, OMX_NOTICE_RENAME, target, 0, -1).failed()) {
        delete notice;
        return FALSE;
    }
    notice->moniker = moniker;
    if (moniker) moniker->AddRef();
    return post(notice);
}

void COmxAsyncWindow::CancelNotices(COmxNoticeTarget* target) {
    for (;;) {
        COmxPendingNotice* found = nullptr;
        notices.Rewind();
        while (COmxPendingNotice* listed = notices.Next())
            if (listed->target == target) {
                found = listed;
                break;
            }
        if (!found) return;
        delete found;
    }
}

extern "C" LRESULT OmxAsyncWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message < OMX_NOTICE_VIEWCHANGE || message > OMX_NOTICE_SAVE)
        return DefWindowProcA(window, message, wParam, lParam);
    auto* async = reinterpret_cast<COmxAsyncWindow*>(static_cast<uintptr_t>(GetWindowLongA(window, 0)));
    if (!async || IsBadReadPtr(async, sizeof *async)) return 0;
    // Only a notice still in the list is touched: a cancelled one is never read.
    COmxPendingNotice* notice = async->FindNotice(reinterpret_cast<const void*>(static_cast<uintptr_t>(lParam)));
    if (!notice || notice->message != message) return 0;
    COmxNoticeTarget* target = notice->target;
    COmxList::Remove(&notice->link);
    if (target && !IsBadReadPtr(target, kTargetProbeBytes)) {
        switch (message) {
            case OMX_NOTICE_VIEWCHANGE:
                target->HandleViewChange(notice->aspect, notice->index);
                break;
            case OMX_NOTICE_DATACHANGE:
                target->HandleDataChange(&notice->format, notice->word);
                break;
            case OMX_NOTICE_RENAME:
                target->HandleRename(notice->moniker);
                break;
            case OMX_NOTICE_SAVE:
                target->HandleSave();
                break;
        }
    }
    delete notice;
    return 0;
}
