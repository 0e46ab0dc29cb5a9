// Messages: direct sends, per-thread FIFO queues of posts, paint and timer messages made when the
// queue is empty, registered message numbers, and timers driven by the tick clock.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <strings.h>
#include "window_internal.h"
#include "platform/result_codes.h"
#include "platform/sync.h"
#include "platform/tick_clock.h"
#include "../failure_countdown.h"

namespace vkwin {
namespace {

// Guards the queues, the timers and the registered names. It is not recursive, and nextMessage
// calls windowOf and IsChild while holding it, so neither may come to need it.
std::mutex queueLock;
std::condition_variable queueSignal;
// Keyed by thread id. Indexing creates an empty queue, so a thread can receive posts before it has
// ever asked for a message.
std::map<DWORD, Queue>& queues() {
    static std::map<DWORD, Queue> all;
    return all;
}
// Armed by failPostAfter and consulted by postTo before it touches a queue, so a forced failure
// leaves no message behind.
FailureCountdown postFailure;
int largestQueue = 8192;

// Messages go to the thread that created the timer. The due time is a tick count, and the pair of
// window and id identifies the timer.
struct Timer {
    HWND window;
    UINT id;
    UINT elapse;
    DWORD due;
    TIMERPROC proc;
    DWORD thread;
};
std::vector<Timer>& timers() {
    static std::vector<Timer> list;
    return list;
}
// Incremented before use, so the first timer without a window gets 0x7FF1.
UINT nextTimerId = 0x7FF0;

// A name's index plus 0xC000 is its message number, so entries must never be removed or reordered.
std::vector<std::string>& registered() {
    static std::vector<std::string> names;
    return names;
}

// A window handle of -1 picks messages that have no window, null accepts any, and another handle
// takes that window and its descendants. A range of 0 to 0 means no limit on the message number.
bool matches(const MSG& m, HWND window, UINT first, UINT last) {
    if (window == reinterpret_cast<HWND>(-1)) {
        if (m.hwnd) return false;
    } else if (window && m.hwnd != window && !IsChild(window, m.hwnd)) {
        return false;
    }
    if (first == 0 && last == 0) return true;
    return m.message >= first && m.message <= last;
}

bool inRange(UINT message, UINT first, UINT last) {
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

// The first window of this thread, in tree order, with an invalid area.
HWND firstInvalid(HWND window, HWND filter) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) return nullptr;
    // The parent is tested before its children, and a parent outside the filter does not stop the
    // search below it.
    if (w->invalid && (!filter || filter == window || IsChild(filter, window))) return window;
    for (HWND child : w->children)
        if (HWND found = firstInvalid(child, filter)) return found;
    return nullptr;
}

}  // namespace

ThreadState& thread() {
    // Each thread has its own quit flag and message time, so these need no lock.
    thread_local ThreadState state;
    return state;
}

bool postTo(DWORD threadId, const MSG& msg) {
    if (postFailure.fails()) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(queueLock);
        Queue& q = queues()[threadId];
        // A queue nobody drains stops growing at 10000 posts; further ones are refused.
        if (q.posted.size() >= 10000) {
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return false;
        }
        q.posted.push_back(msg);
    }
    // Waiting threads share one condition, so all are woken and each looks at its own queue.
    queueSignal.notify_all();
    return true;
}

void dropMessagesFor(HWND window) {
    std::lock_guard<std::mutex> hold(queueLock);
    for (auto& [id, q] : queues())
        q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(), [&](const MSG& m) { return m.hwnd == window; }),
                       q.posted.end());
}

void killTimersOf(HWND window) {
    std::lock_guard<std::mutex> hold(queueLock);
    auto& list = timers();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Timer& t) { return t.window == window; }),
               list.end());
}

// Sources are tried in a fixed order: posts, quit, timers, then paint. Each later one is reached
// only when the earlier ones hold nothing that fits the filter. Without remove, the message found
// stays available for the next call.
bool nextMessage(MSG* msg, HWND window, UINT first, UINT last, bool remove) {
    DWORD self = GetCurrentThreadId();
    ThreadState& t = thread();
    {
        std::lock_guard<std::mutex> hold(queueLock);
        Queue& q = queues()[self];
        for (auto it = q.posted.begin(); it != q.posted.end();) {
            // Posts to windows destroyed since are dropped.
            if (it->hwnd && !windowOf(it->hwnd)) {
                // This happens even on a peek that removes nothing, and for messages outside the
                // filter.
                it = q.posted.erase(it);
                continue;
            }
            if (matches(*it, window, first, last)) {
                *msg = *it;
                if (remove) q.posted.erase(it);
                t.messageTime = msg->time;
                return true;
            }
            ++it;
        }
    }
    // Quit is a flag, not a queued entry, so it waits for matching posts to run out: a message
    // posted after PostQuitMessage is still returned before WM_QUIT.
    if (t.quit && inRange(WM_QUIT, first, last)) {
        *msg = MSG{nullptr, WM_QUIT, WPARAM(t.quitCode), 0, GetTickCount(), {0, 0}};
        if (remove) t.quit = false;
        return true;
    }
    if (inRange(WM_TIMER, first, last)) {
        std::lock_guard<std::mutex> hold(queueLock);
        DWORD now = GetTickCount();
        for (Timer& timer : timers()) {
            if (timer.thread != self || !tickReached(now, timer.due)) continue;
            if (window && timer.window != window && !IsChild(window, timer.window)) continue;
            *msg = MSG{timer.window, WM_TIMER, timer.id, LPARAM(reinterpret_cast<intptr_t>(timer.proc)), now, {0, 0}};
            // The next period counts from now, not from the missed due time, so delays do not pile
            // up messages. A 100 ms timer due at 1000 but fetched at 1350 fires once and is next
            // due at 1450.
            if (remove) timer.due = now + timer.elapse;
            return true;
        }
    }
    if (inRange(WM_PAINT, first, last)) {
        for (HWND top : topLevelWindows()) {
            std::shared_ptr<Window> w = windowOf(top);
            // Windows of other threads are skipped; their own threads must paint them.
            if (!w || w->thread != self) continue;
            if (HWND found = firstInvalid(top, window == reinterpret_cast<HWND>(-1) ? nullptr : window)) {
                *msg = MSG{found, WM_PAINT, 0, 0, GetTickCount(), {0, 0}};
                return true;  // paint stays until the window validates itself
            }
        }
    }
    return false;
}

}  // namespace vkwin

using namespace vkwin;

void failPostAfter(unsigned n) { postFailure.failAfter(n); }
void setLargestMessageQueue(int size) { largestQueue = size; }

extern "C" LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!windowOf(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return callWindow(window, message, wParam, lParam);
}

extern "C" BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD target = GetCurrentThreadId();
    if (window) {
        std::shared_ptr<Window> w = windowOf(window);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // A post goes to the thread that owns the window; with no window it stays with the caller.
        target = w->thread;
    }
    POINT pt{0, 0};
    GetCursorPos(&pt);
    return postTo(target, MSG{window, message, wParam, lParam, GetTickCount(), pt});
}

extern "C" BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!threadId) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return postTo(threadId, MSG{nullptr, message, wParam, lParam, GetTickCount(), {0, 0}});
}

extern "C" void PostQuitMessage(int code) {
    // Nothing is queued here; nextMessage turns the flag and code into WM_QUIT.
    ThreadState& t = thread();
    t.quit = true;
    t.quitCode = code;
}

extern "C" BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
    if (!msg) return FALSE;
    return nextMessage(msg, window, first, last, (remove & PM_REMOVE) != 0);
}

extern "C" BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // With nothing queued, only another thread's post could wake this one: wait a while for it.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        // Must run without queueLock, which nextMessage takes itself. WM_QUIT gives FALSE so that
        // a message loop ends.
        if (nextMessage(msg, window, first, last, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
        bool timersWaiting = false;
        {
            std::lock_guard<std::mutex> hold(queueLock);
            // Timers falling due signal nobody, so a thread that owns one polls every millisecond
            // instead of every 20.
            for (const Timer& t : timers()) timersWaiting = timersWaiting || t.thread == GetCurrentThreadId();
        }
        std::unique_lock<std::mutex> hold(queueLock);
        // The deadline is set once before the loop, so being woken for other threads' posts does
        // not extend it. The result is then -1, which callers must tell apart from TRUE.
        if (std::chrono::steady_clock::now() >= give_up) {
            SetLastError(ERROR_TIMEOUT);
            return -1;
        }
        // The wait is short because a post can arrive between the search above and this line, and
        // its signal would be missed. New invalid areas are also noticed on the next round.
        queueSignal.wait_for(hold, std::chrono::milliseconds(timersWaiting ? 1 : 20));
    }
}

extern "C" BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    UINT key = msg->wParam;
    char c = 0;
    bool shift = GetKeyState(int(VK_SHIFT)) < 0;
    // Key codes for letters are the capitals, so adding 32 gives the small letter: 65 for A
    // becomes 97 for a. Digits ignore Shift.
    if (key >= 'A' && key <= 'Z')
        c = char(shift ? key : key + 32);
    else if ((key >= '0' && key <= '9') || key == VK_SPACE)
        c = char(key);
    else if (key == VK_RETURN || key == VK_ESCAPE || key == VK_BACK || key == VK_TAB)
        c = char(key);
    // Keys outside these groups produce no character message.
    if (!c) return FALSE;
    // The character joins the end of the queue, behind posts already there, and keeps the key's
    // window, time and position.
    return postTo(GetCurrentThreadId(), MSG{msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR,
                                            WPARAM(static_cast<unsigned char>(c)), msg->lParam, msg->time, msg->pt});
}

extern "C" LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    // Comes before the window test because a timer with a procedure may have no window.
    // nextMessage put the procedure in lParam.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(static_cast<intptr_t>(msg->lParam));
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd || !windowOf(msg->hwnd)) return 0;
    // Input never reaches a disabled window.
    bool input = (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) ||
                 (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST);
    if (input && !IsWindowEnabled(msg->hwnd)) return 0;
    // Another message may have been fetched since this one, so the time is set again for
    // GetMessageTime inside the procedure.
    thread().messageTime = msg->time;
    LRESULT result = callWindow(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    // A procedure that ignores WM_PAINT would be asked again for ever.
    if (msg->message == WM_PAINT) ValidateRect(msg->hwnd, nullptr);
    return result;
}

extern "C" UINT RegisterWindowMessageA(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Names compare without case, so equal names yield the same number. The first gets 0xC000, and
    // 0x4000 names fill the range up to 0xFFFF.
    std::lock_guard<std::mutex> hold(queueLock);
    auto& names = registered();
    for (size_t i = 0; i < names.size(); ++i)
        if (strcasecmp(names[i].c_str(), name) == 0) return UINT(0xC000 + i);
    if (names.size() >= 0x4000) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    names.push_back(name);
    return UINT(0xC000 + names.size() - 1);
}

extern "C" BOOL SetMessageQueue(int size) { return size > 0 && size <= largestQueue; }
extern "C" DWORD GetMessageTime() { return thread().messageTime; }
extern "C" BOOL InSendMessage() { return FALSE; }

extern "C" DWORD GetQueueStatus(UINT) {
    std::lock_guard<std::mutex> hold(queueLock);
    // Only posts are counted; a due timer or an invalid area does not show here.
    return queues()[GetCurrentThreadId()].posted.empty() ? 0 : 0x00080008;
}

extern "C" UINT SetTimer(HWND window, UINT id, UINT elapse, TIMERPROC proc) {
    if (window && !windowOf(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::lock_guard<std::mutex> hold(queueLock);
    auto& list = timers();
    // The caller's id is ignored without a window; KillTimer then needs a null window and the id
    // returned here.
    if (!window) id = ++nextTimerId;
    // An interval of 0 becomes 1, so a timer is not due again in the tick that served it.
    DWORD due = GetTickCount() + std::max(1u, elapse);
    for (Timer& t : list)
        if (t.window == window && t.id == id) {
            // Setting an existing timer restarts it in place, so there is one per window and id.
            t.elapse = std::max(1u, elapse), t.due = due, t.proc = proc;
            return window ? 1 : id;
        }
    list.push_back(Timer{window, id, std::max(1u, elapse), due, proc, GetCurrentThreadId()});
    // An id of 0 is reported as 1, since 0 would read as failure.
    return window ? (id ? id : 1) : id;
}

extern "C" BOOL KillTimer(HWND window, UINT id) {
    std::lock_guard<std::mutex> hold(queueLock);
    auto& list = timers();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->window == window && it->id == id) {
            list.erase(it);
            return TRUE;
        }
    return FALSE;
}
