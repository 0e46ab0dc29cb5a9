// Windows, classes, messages, focus and timers of the headless window system.
#include <algorithm>
#include <string>
#include <vector>
#include "platform/dialogs.h"
#include "platform/file_time.h"
#include "platform/result_codes.h"
#include "platform/tick_clock.h"
#include "platform/windows.h"
#include "window_leak_check.h"

namespace {

// What a test window was told, in order.
std::vector<std::string> heard;
// What recordingProc returns for WM_CREATE: 0 lets creation go on, -1 makes it fail. SetUp puts it
// back to 0.
LRESULT createAnswer = 0;

// Messages without a name here give an empty string and are left out of heard, so expected lists
// need not mention them.
std::string name(UINT message) {
    switch (message) {
        case WM_CREATE:
            return "create";
        case WM_DESTROY:
            return "destroy";
        case WM_SETFOCUS:
            return "setfocus";
        case WM_KILLFOCUS:
            return "killfocus";
        case WM_TIMER:
            return "timer";
        case WM_COMMAND:
            return "command";
        default:
            return "";
    }
}

// Logs a message before acting on it, so the order in heard is the order of arrival even when
// handling one sends another.
LRESULT recordingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    std::string n = name(m);
    // For a control's notification the low word is its id and the high word the code. A posted
    // WPARAM of 1 reads "command 1 0".
    if (m == WM_COMMAND) n += " " + std::to_string(LOWORD(wp)) + " " + std::to_string(HIWORD(wp));
    if (m == WM_TIMER) n += " " + std::to_string(wp);
    if (!n.empty()) heard.push_back(n);
    if (m == WM_CREATE) return createAnswer;
    if (m == WM_USER + 1) return SendMessageA(w, WM_USER + 2, wp + 1, 0) * 10;  // re-entrant send
    if (m == WM_USER + 2) return LRESULT(wp);
    if (m == WM_USER + 3) {
        // Returns at once, since the window must not reach DefWindowProcA after it is gone.
        DestroyWindow(w);
        return 7;
    }  // destroyed during its own send
    return DefWindowProcA(w, m, wp, lp);
}

// Registers the recording class afresh for each test. A class cannot be unregistered while it has
// windows, so a test must destroy its own before TearDown.
class Windows : public WindowLeakCheck {
protected:
    void SetUp() override {
        WindowLeakCheck::SetUp();
        heard.clear();
        createAnswer = 0;
        WNDCLASSA wc{};
        wc.lpfnWndProc = recordingProc;
        // Room for two LONG values, at offsets 0 and 4.
        wc.cbWndExtra = 8;
        wc.lpszClassName = "VkRecording";
        ASSERT_NE(RegisterClassA(&wc), 0);
    }
    void TearDown() override {
        EXPECT_TRUE(UnregisterClassA("VkRecording", nullptr));
        WindowLeakCheck::TearDown();
    }
    // The coordinate test relies on the position (10, 20). The id travels in the menu argument,
    // which means an id only for a child window, so leave it 0 for popups.
    HWND make(DWORD style = WS_POPUP, HWND parent = nullptr, int id = 0) {
        return CreateWindowExA(0, "VkRecording", "t", style, 10, 20, 100, 50, parent,
                               reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    }
    // Handles what is waiting and returns without blocking. Timer and paint messages are delivered
    // through here too.
    static void pump() {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
};

TEST_F(Windows, ClassesArePerModuleAndExtraBytesStartZeroed) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = recordingProc;
    wc.lpszClassName = "vkrecording";  // names match ignoring case
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    // The same name under another instance is a separate class, so it has to be unregistered with
    // that instance.
    wc.hInstance = reinterpret_cast<HINSTANCE>(0x1230);  // another module may have its own
    EXPECT_NE(RegisterClassA(&wc), 0);
    EXPECT_TRUE(UnregisterClassA("vkrecording", wc.hInstance));

    HWND w = make();
    ASSERT_TRUE(IsWindow(w));
    EXPECT_EQ(GetWindowLongA(w, 0), 0);
    EXPECT_EQ(GetWindowLongA(w, 4), 0);
    EXPECT_EQ(SetWindowLongA(w, 4, 99), 0);
    EXPECT_EQ(GetWindowLongA(w, 4), 99);
    // 0 is also a valid stored value, so the last error is what tells a bad offset from an empty
    // slot.
    EXPECT_EQ(GetWindowLongA(w, 8), 0);  // past the extra bytes
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(IsWindow(w));
}

// The half-made window still gets WM_DESTROY, and the caller gets no handle to clean up.
TEST_F(Windows, CreateAnsweringMinusOneFailsAfterDestroy) {
    createAnswer = -1;
    EXPECT_EQ(make(), nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"create", "destroy"}));
}

TEST_F(Windows, StaleForeignAndGarbageHandlesFailCleanly) {
    HWND w = make();
    DestroyWindow(w);
    // One handle that has died, one that was never given out, and one that belongs to a pen.
    for (HWND bad : {w, reinterpret_cast<HWND>(0x12345678), reinterpret_cast<HWND>(GetStockObject(BLACK_PEN))}) {
        EXPECT_FALSE(IsWindow(bad));
        EXPECT_EQ(SendMessageA(bad, WM_USER, 0, 0), 0);
        EXPECT_FALSE(PostMessageA(bad, WM_USER, 0, 0));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
        EXPECT_FALSE(DestroyWindow(bad));
    }
}

TEST_F(Windows, SendIsDirectAndReentrant) {
    HWND w = make();
    // The outer send passes 4 + 1 = 5 to the inner one, and 5 * 10 = 50 comes back. Nothing is
    // pumped, so neither went through the queue.
    EXPECT_EQ(SendMessageA(w, WM_USER + 1, 4, 0), 50);
    DestroyWindow(w);
}

TEST_F(Windows, WindowDestroyedDuringItsOwnSendIsSafe) {
    HWND w = make();
    // The answer still reaches the sender although the window died while handling the message.
    EXPECT_EQ(SendMessageA(w, WM_USER + 3, 0, 0), 7);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(heard, (std::vector<std::string>{"create", "destroy"}));
}

TEST_F(Windows, PostsComeInOrderAndThoseToDestroyedWindowsAreDropped) {
    HWND a = make(), b = make();
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(PostMessageA(a, WM_COMMAND, WPARAM(i), 0));
        // Posts to the two windows alternate, so dropping b's has to pick them out from between
        // a's.
        EXPECT_TRUE(PostMessageA(b, WM_COMMAND, WPARAM(10 + i), 0));
    }
    DestroyWindow(b);
    // Forgets the create and destroy entries, leaving just what pumping delivers.
    heard.clear();
    pump();
    EXPECT_EQ(heard, (std::vector<std::string>{"command 1 0", "command 2 0", "command 3 0"}));
    DestroyWindow(a);
}

TEST_F(Windows, PostCanBeMadeToFail) {
    HWND w = make();
    // Counts from the next post: the first works, the second fails, and the third works again.
    failPostAfter(2);
    EXPECT_TRUE(PostMessageA(w, WM_USER, 0, 0));
    EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
    EXPECT_TRUE(PostMessageA(w, WM_USER, 0, 0));
    // Takes out the two posts that did get through.
    pump();
    DestroyWindow(w);
}

TEST_F(Windows, PeekFiltersByRangeAndKeepsWithoutRemove) {
    HWND w = make();
    PostMessageA(w, WM_USER + 5, 0, 0);
    PostMessageA(w, WM_KEYDOWN, VK_ESCAPE, 0);
    MSG m;
    // The range skips WM_USER + 5 although it was posted first. PM_NOREMOVE leaves the key in
    // place, so the next call finds it again.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_KEYDOWN);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
    // A range of 0 to 0 means no filter, so the message passed over earlier turns up.
    ASSERT_TRUE(PeekMessageA(&m, w, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 5);
    DestroyWindow(w);
}

TEST_F(Windows, RegisteredMessagesShareNumbersByName) {
    UINT a = RegisterWindowMessageA("commdlg_help"), b = RegisterWindowMessageA("COMMDLG_HELP");
    UINT c = RegisterWindowMessageA("another message");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    for (UINT v : {a, c}) {
        // Registered messages live from 0xC000 to 0xFFFF, clear of the WM_USER numbers the tests
        // use.
        EXPECT_GE(v, 0xC000u);
        EXPECT_LE(v, 0xFFFFu);
    }
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
}

TEST_F(Windows, FocusChangesAreToldInsideSetFocus) {
    HWND parent = make(WS_POPUP | WS_VISIBLE);
    HWND edit = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 12, parent, reinterpret_cast<HMENU>(7),
                                nullptr, nullptr);
    HWND list = CreateWindowExA(0, "ListBox", "", WS_CHILD | WS_VISIBLE | LBS_NOTIFY, 0, 20, 50, 30, parent,
                                reinterpret_cast<HMENU>(8), nullptr, nullptr);
    SetFocus(edit);
    // Drops the entries from creation and from the edit control gaining focus.
    heard.clear();
    EXPECT_EQ(SetFocus(list), edit);
    // Nothing was pumped: the notifications came during the call.
    EXPECT_EQ(heard, (std::vector<std::string>{"command 7 " + std::to_string(EN_KILLFOCUS),
                                               "command 8 " + std::to_string(LBN_SETFOCUS)}));
    EXPECT_EQ(GetFocus(), list);
    heard.clear();
    SetFocus(parent);
    // The control losing focus reports first, then the parent gets its own WM_SETFOCUS.
    EXPECT_EQ(heard, (std::vector<std::string>{"command 8 " + std::to_string(LBN_KILLFOCUS), "setfocus"}));
    // Takes both controls along, including the one that had focus earlier.
    DestroyWindow(parent);
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(Windows, TimersFireAsTheTestClockPasses) {
    // Puts the clock under the test's control until useSystemFileTime gives it back at the end.
    setTestFileTime(FILETIME{0, 0x01D00000});
    HWND w = make();
    EXPECT_EQ(SetTimer(w, 5, 2000, nullptr), 5u);
    pump();
    // One tick short of the 2000 interval, so the single tick that follows is what makes the timer
    // due.
    advanceTestTicks(1999);
    pump();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "timer 5"), 0);
    advanceTestTicks(1);
    pump();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "timer 5"), 1);
    EXPECT_TRUE(KillTimer(w, 5));
    // Well over two intervals, yet the count stays at 1 because the timer was killed.
    advanceTestTicks(5000);
    pump();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "timer 5"), 1);
    EXPECT_FALSE(KillTimer(w, 5));
    DestroyWindow(w);
    useSystemFileTime();
}

TEST_F(Windows, ChildCoordinatesGoThroughTheScreen) {
    HWND top = make(WS_POPUP);
    HWND child = make(WS_CHILD, top, 3);
    // make placed the child at (10, 20), so it is moved to give it an offset different from its
    // parent's.
    SetWindowPos(child, nullptr, 5, 6, 20, 10, SWP_NOZORDER);
    POINT p{1, 2};
    EXPECT_TRUE(ClientToScreen(child, &p));
    // Parent origin, child offset and point add up: 10 + 5 + 1 = 16 and 20 + 6 + 2 = 28. Going
    // back through the parent takes off (10, 20) and leaves (6, 8).
    EXPECT_EQ(p.x, 10 + 5 + 1);
    EXPECT_EQ(p.y, 20 + 6 + 2);
    EXPECT_TRUE(ScreenToClient(top, &p));
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(p.y, 8);
    RECT r;
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, 15);
    // The bottom is 20 + 6 plus the height of 10.
    EXPECT_EQ(r.bottom, 36);
    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(GetDlgCtrlID(child), 3);
    DestroyWindow(top);
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(Windows, SubclassingThroughTheProcedureLong) {
    HWND w = make();
    // Static because the replacement is a lambda that cannot capture. It must be filled before the
    // replacement is installed, which calls through it at once.
    static WNDPROC original;
    original = reinterpret_cast<WNDPROC>(static_cast<intptr_t>(GetWindowLongA(w, GWL_WNDPROC)));
    WNDPROC sub = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_USER + 2) return 1000 + CallWindowProcA(original, h, m, wp, lp);
        return CallWindowProcA(original, h, m, wp, lp);
    };
    SetWindowLongA(w, GWL_WNDPROC, LONG(reinterpret_cast<intptr_t>(sub)));
    // The original procedure answers WM_USER + 2 with its WPARAM, 3, and the replacement adds
    // 1000.
    EXPECT_EQ(SendMessageA(w, WM_USER + 2, 3, 0), 1003);
    DestroyWindow(w);
}

TEST_F(Windows, TextAndPropertiesStayWithTheWindow) {
    HWND w = make();
    EXPECT_TRUE(SetWindowTextA(w, "Ombrix"));
    char buffer[4];
    // Four bytes leave room for three characters and the terminator. The window keeps the full
    // text, as the length of 6 shows.
    EXPECT_EQ(GetWindowTextA(w, buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "Omb");
    EXPECT_EQ(GetWindowTextLengthA(w), 6);
    int value = 0;
    EXPECT_TRUE(SetPropA(w, "Structure", &value));
    EXPECT_EQ(GetPropA(w, "STRUCTURE"), &value);
    // Removing a property hands back the stored pointer. The window never owned what it points to.
    EXPECT_EQ(RemovePropA(w, "Structure"), &value);
    EXPECT_EQ(GetPropA(w, "Structure"), nullptr);
    DestroyWindow(w);
}

TEST_F(Windows, TopLevelOrderAndOwners) {
    HWND a = make(), b = make();
    // For a popup the parent argument names the owner, so this stays a top-level window.
    HWND owned = CreateWindowExA(0, "VkRecording", "", WS_POPUP, 0, 0, 10, 10, a, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetTopWindow(nullptr), owned);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), a);
    // New windows go on top, so the order is owned, b, a.
    EXPECT_EQ(GetWindow(owned, GW_HWNDNEXT), b);
    BringWindowToTop(a);
    EXPECT_EQ(GetTopWindow(nullptr), a);
    DestroyWindow(a);  // takes what it owns along
    EXPECT_FALSE(IsWindow(owned));
    // Not owned by a, so it has to be destroyed separately.
    DestroyWindow(b);
}

TEST_F(Windows, PaintComesWhenTheQueueIsEmptyAndInvalidAreasAreVisible) {
    HWND w = make(WS_POPUP | WS_VISIBLE);
    // Gets the first paint out of the way, so the invalid area below is just the part marked here.
    pump();
    RECT part{2, 3, 10, 12};
    InvalidateRect(w, &part, FALSE);
    RECT area = windowInvalidArea(w);
    EXPECT_TRUE(EqualRect(&area, &part));
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_PAINT);
    // recordingProc passes WM_PAINT on to DefWindowProcA, which validates the area. Left invalid,
    // it would bring another paint message.
    DispatchMessageA(&m);
    EXPECT_TRUE(IsRectEmpty(&(area = windowInvalidArea(w))));
    DestroyWindow(w);
}

}  // namespace
