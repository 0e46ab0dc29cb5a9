// Menus, the MDI client's menu messages, accelerators and cursors.
#include "platform/menus.h"
#include "platform/result_codes.h"
#include "window_leak_check.h"

namespace {

using Menus = WindowLeakCheck;

// Follows who frees a menu: a popup attached to a bar is destroyed with it, a bar set on a frame
// is destroyed with the frame, and a popup taken out by RemoveMenu is the caller's again. The
// tests build small trees, change them and then ask which handles are still menus. The accelerator
// test collects its commands through a window procedure into the shared vector commands, so that
// is cleared before the keys are translated. The cursor test puts back the cursor it found.
TEST_F(Menus, DestroyMenuTakesAttachedPopupsAndRemoveMenuDetaches) {
    HMENU bar = CreateMenu(), file = CreatePopupMenu(), recent = CreatePopupMenu(), window = CreatePopupMenu();
    AppendMenuA(recent, MF_STRING, 11, "one.doc");
    AppendMenuA(file, MF_STRING, 10, "&Open");
    AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
    // MF_POPUP turns the id argument into the submenu's handle, which therefore has to fit a UINT.
    AppendMenuA(file, MF_POPUP, UINT(reinterpret_cast<uintptr_t>(recent)), "Recent");
    InsertMenuA(bar, 0, MF_BYPOSITION | MF_POPUP, UINT(reinterpret_cast<uintptr_t>(file)), "&File");
    AppendMenuA(bar, MF_POPUP | MF_GRAYED, UINT(reinterpret_cast<uintptr_t>(window)), "&Window");
    EXPECT_EQ(GetMenuItemCount(bar), 2);
    EXPECT_EQ(GetMenuItemID(bar, 0), UINT(-1));  // a popup
    EXPECT_EQ(GetMenuItemID(file, 0), 10u);
    EXPECT_EQ(GetSubMenu(bar, 0), file);
    char text[16];
    EXPECT_EQ(GetMenuStringA(bar, 1, text, sizeof text, MF_BYPOSITION), 7);
    EXPECT_STREQ(text, "&Window");
    EXPECT_EQ(GetMenuStringA(bar, 11, text, sizeof text, MF_BYCOMMAND), 7);  // found inside the popups
    EXPECT_TRUE(GetMenuState(bar, 1, MF_BYPOSITION) & MF_GRAYED);

    EXPECT_TRUE(RemoveMenu(bar, 1, MF_BYPOSITION));  // detached, still alive
    EXPECT_TRUE(IsMenu(window));
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_EQ(lastDestroyedMenuCount(), 3);  // the bar, File and Recent
    EXPECT_FALSE(IsMenu(file));
    EXPECT_FALSE(IsMenu(recent));
    EXPECT_EQ(GetMenuItemCount(bar), -1);
    EXPECT_FALSE(DestroyMenu(bar));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
    // Window left the tree before the bar was destroyed, so it has to be freed on its own.
    EXPECT_TRUE(DestroyMenu(window));
}

// Unlike RemoveMenu, DeleteMenu destroys the submenu along with the item, leaving the test just
// the bar to free.
TEST_F(Menus, DeleteMenuDestroysThePopupItHeld) {
    HMENU bar = CreateMenu(), popup = CreatePopupMenu();
    AppendMenuA(bar, MF_POPUP, UINT(reinterpret_cast<uintptr_t>(popup)), "Edit");
    EXPECT_TRUE(DeleteMenu(bar, 0, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(popup));
    DestroyMenu(bar);
}

TEST_F(Menus, MdiClientSetsTheFramesMenuBar) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "VkFrame";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HMENU first = CreateMenu(), second = CreateMenu();
    HWND frame = CreateWindowExA(0, "VkFrame", "", WS_POPUP, 0, 0, 200, 100, nullptr, first, nullptr, nullptr);
    CLIENTCREATESTRUCT ccs{nullptr, 100};
    HWND client = CreateWindowExA(0, "MDIClient", "", WS_CHILD, 0, 0, 200, 100, frame, nullptr, nullptr, &ccs);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(GetMenu(frame), first);
    // The new frame menu travels in WPARAM, and the answer is the one it replaces.
    LRESULT previous = SendMessageA(client, WM_MDISETMENU, WPARAM(reinterpret_cast<uintptr_t>(second)), 0);
    EXPECT_EQ(reinterpret_cast<HMENU>(static_cast<intptr_t>(previous)), first);
    EXPECT_EQ(GetMenu(frame), second);
    EXPECT_EQ(reinterpret_cast<HMENU>(static_cast<intptr_t>(SendMessageA(client, WM_MDIREFRESHMENU, 0, 0))), second);
    // The frame no longer holds this menu, so destroying the frame would not free it.
    DestroyMenu(first);
    DestroyWindow(frame);  // its bar goes with it
    EXPECT_FALSE(IsMenu(second));
    UnregisterClassA("VkFrame", nullptr);
}

std::vector<WPARAM> commands;

TEST_F(Menus, AcceleratorsSendCommands) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_COMMAND) commands.push_back(wp);
        return DefWindowProcA(w, m, wp, lp);
    };
    wc.lpszClassName = "VkAccel";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND w = CreateWindowExA(0, "VkAccel", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ACCEL entries[] = {{FVIRTKEY | FCONTROL, 'S', 200}, {FVIRTKEY, VK_F1, 201}};
    HACCEL table = CreateAcceleratorTableA(entries, 2);
    MSG key{w, WM_KEYDOWN, 'S', 0, 0, {0, 0}};
    commands.clear();
    // The same message is tried twice, and just the Control state differs.
    EXPECT_FALSE(TranslateAcceleratorA(w, table, &key));  // without Control
    setTestKeyDown(int(VK_CONTROL), true);
    EXPECT_TRUE(TranslateAcceleratorA(w, table, &key));
    // F1's entry has no FCONTROL, so Control goes up before that key is tried.
    setTestKeyDown(int(VK_CONTROL), false);
    MSG help{w, WM_KEYDOWN, VK_F1, 0, 0, {0, 0}};
    EXPECT_TRUE(TranslateAcceleratorA(w, table, &help));
    // The high word 1 marks a command from an accelerator: 200 arrives as 65536 + 200 = 65736.
    EXPECT_EQ(commands, (std::vector<WPARAM>{MAKEWPARAM(200, 1), MAKEWPARAM(201, 1)}));
    EXPECT_TRUE(DestroyAcceleratorTable(table));
    DestroyWindow(w);
    UnregisterClassA("VkAccel", nullptr);
}

TEST_F(Menus, TestsReadTheCurrentCursor) {
    HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT), arrow = LoadCursorA(nullptr, IDC_ARROW);
    EXPECT_EQ(LoadCursorA(nullptr, IDC_WAIT), wait);
    // SetCursor returns the cursor it replaces, which is kept here for the last line.
    HCURSOR before = SetCursor(wait);
    EXPECT_EQ(currentCursor(), wait);
    EXPECT_EQ(SetCursor(arrow), wait);
    EXPECT_EQ(imageResourceId(currentCursor()), 32512u);
    EXPECT_TRUE(isCursorHandle(arrow));
    SetCursor(before);
}

}  // namespace
