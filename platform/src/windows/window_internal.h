// Inside the window area: classes, windows and their table, per-thread state and queues, and the
// hooks through which dialogs and the built-in controls keep their own state on a window.
#pragma once
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "platform/dialogs.h"
#include "platform/windows.h"
#include "../gdi/gdi_internal.h"

namespace vkwin {

struct WindowClass {
    std::string name;
    HINSTANCE instance = nullptr;  // null for the system's own classes
    UINT style = 0;
    WNDPROC proc = nullptr;
    int windowExtra = 0;
    std::vector<uint8_t> classExtra;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    ATOM atom = 0;
    bool system = false;
};

// What a built-in control or a dialog keeps beside the window.
struct ControlState {
    virtual ~ControlState() = default;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    std::vector<uint8_t> extra;
    DWORD style = 0, exStyle = 0;
    HWND parent = nullptr, owner = nullptr;
    std::vector<HWND> children;  // top of the z-order first
    std::string text;
    RECT rect{};  // in the parent's client coordinates; screen coordinates for top-level windows
    UINT id = 0;
    HMENU menu = nullptr;
    LONG userData = 0;
    HINSTANCE instance = nullptr;
    std::vector<std::pair<std::string, HANDLE>> props;
    DWORD thread = 0;
    bool destroying = false;
    bool invalid = false;
    bool erase = false;
    RECT invalidArea{};  // client coordinates
    HWND lastActivePopup = nullptr;
    std::shared_ptr<vkgdi::Surface> surface;  // top-level windows own the pixels of their tree
    std::unique_ptr<ControlState> control;
    // dialogs
    bool dialog = false;
    bool ended = false;
    int result = 0;
    HFONT font = nullptr;
    HWND lastFocus = nullptr;
};

std::recursive_mutex& windowLock();
std::shared_ptr<Window> windowOf(HWND window);
bool isDesktop(HWND window);
std::vector<HWND> topLevelWindows();  // top of the z-order first
size_t liveWindows();

std::shared_ptr<WindowClass> findClass(const std::string& name, HINSTANCE instance);
void registerSystemClass(const char* name, WNDPROC proc, int windowExtra, UINT style);
void ensureSystemClasses();

// Calls the window's procedure, keeping the window alive through the call.
LRESULT callWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Parent notification of a control: WM_COMMAND with the control's id and `code`.
void notifyParent(HWND control, WORD code);

// Per-thread state.
struct ThreadState {
    HWND focus = nullptr, active = nullptr, capture = nullptr;
    std::vector<HWND> modalDialogs;  // innermost last
    DWORD messageTime = 0;
    int lastEndDialog = 0;
    bool quit = false;
    int quitCode = 0;
};
ThreadState& thread();

// The client area's place on the top-level surface, the top-level window itself, and the visible
// part of the client (the client clipped by every ancestor), both on the surface.
HWND topLevelOf(HWND window);
POINT clientOriginOnSurface(HWND window);
RECT visibleClientOnSurface(HWND window);
POINT clientOriginOnScreen(HWND window);
void paintWindowTree(HWND window);  // sends WM_PAINT at once to a window and its invalid children

// Messages waiting for one thread.
struct Queue {
    std::deque<MSG> posted;
};
bool postTo(DWORD thread, const MSG& msg);
void dropMessagesFor(HWND window);
// The next message of this thread: posted first, then timers due, then paint. False when none.
bool nextMessage(MSG* msg, HWND window, UINT first, UINT last, bool remove);
void killTimersOf(HWND window);

// Private messages the test driving posts (below WM_USER, unused by the system).
inline constexpr UINT WM_VK_TESTFOCUS = 0x03F0;

// Text of the window as its procedure answers it.
std::string windowText(HWND window);

// Controls and dialogs (their files).
LRESULT buttonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT editProc(HWND, UINT, WPARAM, LPARAM);
LRESULT staticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT listBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT mdiClientProc(HWND, UINT, WPARAM, LPARAM);
LRESULT dialogClassProc(HWND, UINT, WPARAM, LPARAM);
bool isDialogWindow(HWND window);
HWND dialogOf(HWND control);                 // the dialog a control belongs to (null when none)
int listItemAt(HWND listBox, POINT client);  // the item under a client point, -1 when none
std::vector<ListItemState> listBoxItems(HWND listBox);
HFONT windowFont(HWND window);

// Paint helpers shared by the controls.
HDC beginControlPaint(HWND window);
void endControlPaint(HWND window, HDC dc);
HBRUSH controlBackground(HWND control, HDC dc, UINT ctlColorMessage);

}  // namespace vkwin
