// Menu descriptors: commands of the object's groups reach the object's window, the rest the
// frame; a null descriptor removes the hook.
#include <string>
#include <vector>
#include "leak_check.h"
#include "platform/menu_descriptors.h"
#include "platform/menus.h"

namespace {

// The tests check which of two windows hears a menu message once a descriptor has hooked the
// frame. Messages are sent to the frame only; the frame and the object share one window procedure,
// which appends its window's title and the message to this list. Comparing the whole list shows
// both the receiver and the order. The list is global because a window procedure has no way to the
// fixture, so SetUp clears it for each test.
std::vector<std::string> heard;

// The title alone tells the windows apart. Only the low word of a command is noted, so an
// accelerator's 200 reads the same as the menu's.
LRESULT recordCommands(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_COMMAND || m == WM_INITMENUPOPUP) {
        char name[16] = "";
        GetWindowTextA(w, name, sizeof name);
        heard.push_back(std::string(name) + (m == WM_COMMAND ? " command " + std::to_string(LOWORD(wp)) : " popup"));
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

class MenuDescriptors : public LeakCheckTest {
protected:
    void SetUp() override {
        LeakCheckTest::SetUp();
        heard.clear();
        WNDCLASSA wc{};
        wc.lpfnWndProc = recordCommands;
        wc.lpszClassName = "MenuDescriptorTest";
        ASSERT_NE(RegisterClassA(&wc), 0);
        frame = CreateWindowA("MenuDescriptorTest", "frame", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
        object = CreateWindowA("MenuDescriptorTest", "object", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        // File (container, 1 popup), Edit (object, 1), Container (0), Object (1), Window (container, 1), Help (0).
        shared = CreateMenu();
        // The order matters, since a popup's position decides its group. popups[0] is File with
        // command 100, popups[1] is Edit with 200, and so on.
        for (const auto& [text, id] : std::vector<std::pair<const char*, UINT>>{
                 {"File", 100}, {"Edit", 200}, {"Object", 300}, {"Window", 400}}) {
            HMENU popup = CreatePopupMenu();
            AppendMenuA(popup, MF_STRING, id, text);
            AppendMenuA(shared, MF_POPUP, reinterpret_cast<UINT>(popup), text);
            popups.push_back(popup);
        }
    }
    void TearDown() override {
        // Destroying the menu takes its popups along. The class can be unregistered only after
        // both windows are gone.
        DestroyMenu(shared);
        DestroyWindow(frame);
        DestroyWindow(object);
        UnregisterClassA("MenuDescriptorTest", nullptr);
        LeakCheckTest::TearDown();
    }
    HWND frame = nullptr, object = nullptr;
    HMENU shared = nullptr;
    std::vector<HMENU> popups;
};

TEST_F(MenuDescriptors, ObjectGroupsCommandsReachTheObjectUntilRemoved) {
    // The widths alternate between container and object and count popups from the left. Position 0
    // goes to the frame, 1 and 2 to the object, 3 to the frame, so commands 200 and 300 are the
    // ones passed on.
    OLEMENUGROUPWIDTHS widths{{1, 1, 0, 1, 1, 0}};
    HOLEMENU descriptor = OleCreateMenuDescriptor(shared, &widths);
    ASSERT_NE(descriptor, nullptr);
    ASSERT_EQ(OleSetMenuDescriptor(descriptor, frame, object, nullptr, nullptr), S_OK);
    EXPECT_EQ(menuDescriptorHooks(), 1);
    for (UINT id : {100u, 200u, 300u, 400u}) SendMessageA(frame, WM_COMMAND, id, 0);
    // A popup message carries the popup's handle, so Edit's goes to the object and File's stays
    // with the frame.
    SendMessageA(frame, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popups[1]), 1);
    SendMessageA(frame, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popups[0]), 0);
    SendMessageA(frame, WM_COMMAND, MAKEWPARAM(200, 1), 0);  // an accelerator, not the menu: the frame's
    EXPECT_EQ(heard,
              (std::vector<std::string>{"frame command 100", "object command 200", "object command 300",
                                        "frame command 400", "object popup", "frame popup", "frame command 200"}));
    heard.clear();
    // Removal needs only the frame. The descriptor itself lives on and is destroyed separately
    // below.
    EXPECT_EQ(OleSetMenuDescriptor(nullptr, frame, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(menuDescriptorHooks(), 0);
    // The same command reached the object before, so only the missing hook can explain the change.
    SendMessageA(frame, WM_COMMAND, 200, 0);
    EXPECT_EQ(heard, std::vector<std::string>{"frame command 200"});
    EXPECT_EQ(OleDestroyMenuDescriptor(descriptor), S_OK);
}

TEST_F(MenuDescriptors, BadMenusAndWindowsAreRefused) {
    OLEMENUGROUPWIDTHS widths{{1, 1, 0, 1, 1, 0}};
    EXPECT_EQ(OleCreateMenuDescriptor(nullptr, &widths), nullptr);
    EXPECT_EQ(OleCreateMenuDescriptor(shared, nullptr), nullptr);
    // A handle that is not null but names no menu must be refused just like a null one.
    EXPECT_EQ(OleCreateMenuDescriptor(reinterpret_cast<HMENU>(0x4321), &widths), nullptr);
    HOLEMENU descriptor = OleCreateMenuDescriptor(shared, &widths);
    // With a real descriptor both windows are required; the object's may be null only when a hook
    // is being removed.
    EXPECT_EQ(OleSetMenuDescriptor(descriptor, nullptr, object, nullptr, nullptr), OLE_E_INVALIDHWND);
    EXPECT_EQ(OleSetMenuDescriptor(descriptor, frame, nullptr, nullptr, nullptr), OLE_E_INVALIDHWND);
    // Neither refused call may leave a hook behind on the frame.
    EXPECT_EQ(menuDescriptorHooks(), 0);
    EXPECT_EQ(OleDestroyMenuDescriptor(descriptor), S_OK);
}

}  // namespace
