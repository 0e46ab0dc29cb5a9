// The dialog framework: callers' templates by name and in memory, the per-dialog block and its
// font, the hook, the relay of nested notices, shown and hidden items, and the result image
// control's strips, index and drawing.
#include <string>
#include "dialog_framework.h"
#include "oleui_language_fixture.h"
#include "platform/global_memory.h"
#include "platform/module_resources.h"
#include "platform/sync.h"

namespace {

// Exercises the dialog framework on live windows, in two ways. Some tests hand a driver to
// driveDialog and then call OleUIBusy, which returns once the dialog has ended; others open a
// plain dialog whose procedure handles nothing and call the framework's functions on it directly,
// reading window properties, styles and queued messages. The shared owner window records the
// notices it is sent and answers with a value the test sets. A second fixture puts the result
// image control in a parent of known colour and reads single pixels back.
class DialogFrameworkTest : public OleUILanguageTest {
protected:
    void SetUp() override {
        OleUILanguageTest::SetUp();
        ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
        ASSERT_EQ(LoadResourceLibrary(), OLEUI_SUCCESS);
    }
    void TearDown() override {
        // Takes out whatever is still posted to this thread and dispatches it before the base
        // fixture tears down, so a message left by one test cannot surface in the next.
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        OleUILanguageTest::TearDown();
    }
    static BOOL plainProcedure(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
    // A modeless dialog from the library's Busy template, driven by nothing.
    static HWND openPlainDialog() {
        HINSTANCE library = resourceLibraryHandle();
        HRSRC found = FindResourceA(library, MAKEINTRESOURCEA(IDD_BUSY), MAKEINTRESOURCEA(RT_DIALOG));
        const DLGTEMPLATE* layout = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(library, found)));
        // Returns at once with the dialog still open and no message loop running, which lets a
        // test inspect it between calls. It has no owner to destroy it, so the test must call
        // DestroyWindow itself.
        return CreateDialogIndirectParamA(library, layout, nullptr, plainProcedure, 0);
    }
    OLEUIBUSY request() {
        OLEUIBUSY busy{};
        busy.cbStruct = sizeof busy;
        busy.hWndOwner = owner.window;
        busy.hTask = GetCurrentThreadId();
        return busy;
    }
    static std::string captionOf(HWND dialog) {
        char caption[80];
        GetWindowTextA(dialog, caption, sizeof caption);
        return caption;
    }

    RecordingOwner owner;
};

bool endWaiting(HWND dialog, UINT code) {
    UINT end = RegisterWindowMessageA(OLEUI_MSG_ENDDIALOG);
    MSG msg{};
    // The same message as lower and upper bound skips everything else in the queue. PM_REMOVE
    // takes the message out even when its code differs, so a second call needs a second end
    // message.
    return PeekMessageA(&msg, dialog, end, end, PM_REMOVE) && msg.wParam == code;
}

TEST_F(DialogFrameworkTest, ACallersTemplateByNameInItsModuleIsRun) {
    std::string path = std::string(OLEUI_TEST_LANGUAGES) + "/local/OMXLNGFR.DLL";
    HINSTANCE callerModule = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(callerModule, nullptr);
    OLEUIBUSY busy = request();
    busy.hInstance = callerModule;
    busy.lpszTemplate = u"CALLERBUSY";
    std::string caption;
    // The driver has to be in place before OleUIBusy, since that call does not return until the
    // dialog is over. It copies the caption first, because the click ends the dialog and the
    // window text goes with it.
    driveDialog({[&](HWND dialog) {
        caption = captionOf(dialog);
        postClick(GetDlgItem(dialog, IDC_BZRETRY));
    }});
    EXPECT_EQ(OleUIBusy(&busy), OLEUI_BZ_RETRYSELECTED);
    EXPECT_EQ(caption, "The Caller's Busy Dialog");
    FreeLibrary(callerModule);
}

TEST_F(DialogFrameworkTest, ACallersTemplateInMemoryIsRunAndKept) {
    HINSTANCE library = resourceLibraryHandle();
    HRSRC found = FindResourceA(library, MAKEINTRESOURCEA(IDD_BUSY), MAKEINTRESOURCEA(RT_DIALOG));
    ASSERT_NE(found, nullptr);
    OLEUIBUSY busy = request();
    busy.hResource = found;
    busy.lpszCaption = u"From memory";
    std::string caption;
    driveDialog({[&](HWND dialog) {
        caption = captionOf(dialog);
        postClick(GetDlgItem(dialog, IDCANCEL));
    }});
    EXPECT_EQ(OleUIBusy(&busy), OLEUI_CANCEL);
    EXPECT_EQ(caption, "From memory");
    EXPECT_NE(LockResource(LoadResource(library, found)), nullptr);
}

TEST_F(DialogFrameworkTest, AMissingTemplateFailsBeforeTheOwnerHearsOfIt) {
    OLEUIBUSY busy = request();
    // No template is handed over, and number 31999 is not found in the library. The owner's list
    // stays empty because the template is looked up before the owner is told of a dialog.
    EXPECT_EQ(RunDialogFromTemplate(BusyDialogProc, reinterpret_cast<OleUIDialogHeader*>(&busy), nullptr, 31999),
              OLEUI_ERR_FINDTEMPLATEFAILURE);
    EXPECT_TRUE(owner.notices.empty());
    // A null owner is accepted and hears nothing.
    busy.hWndOwner = nullptr;
    // The value 1 is a marker, not a usable handle. Finding null afterwards proves that validation
    // wrote the output itself when the request names no template.
    HGLOBAL callerTemplate = reinterpret_cast<HGLOBAL>(1);
    EXPECT_EQ(ValidateDialogStructure(reinterpret_cast<OleUIDialogHeader*>(&busy), sizeof busy, &callerTemplate),
              OLEUI_SUCCESS);
    EXPECT_EQ(callerTemplate, nullptr);
    driveDialog({[&](HWND dialog) { postClick(GetDlgItem(dialog, IDCANCEL)); }});
    EXPECT_EQ(OleUIBusy(&busy), OLEUI_CANCEL);
    EXPECT_TRUE(owner.notices.empty());
}

TEST_F(DialogFrameworkTest, TheBlockAndItsFontLiveAsPropertiesUntilFreed) {
    HWND dialog = openPlainDialog();
    ASSERT_NE(dialog, nullptr);
    HFONT font = nullptr;
    struct Block {
        OleUIDialogHeader* caller;
        UINT id;
        DWORD flags;
        BYTE rest[20];
    };
    Block* block = static_cast<Block*>(InitDialogBlock(dialog, sizeof(Block), TRUE, &font, nullptr));
    ASSERT_NE(block, nullptr);
    for (BYTE b : block->rest) EXPECT_EQ(b, 0);
    EXPECT_EQ(block->caller, nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(GetPropA(dialog, "Font"), font);
    LOGFONTA described{};
    ASSERT_EQ(GetObjectA(font, sizeof described, &described), int(sizeof described));
    EXPECT_EQ(described.lfWeight, 400);
    HGLOBAL memory = static_cast<HGLOBAL>(GetPropA(dialog, "Structure"));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(GlobalSize(memory), sizeof(Block));
    UINT hookAnswer = 7;
    EXPECT_EQ(GetDialogBlock(dialog, WM_COMMAND, 0, 0, &hookAnswer), block);
    EXPECT_EQ(hookAnswer, 0u);  // no caller, no hook
    // Takes both properties away, so a later lookup gives null instead of a stale pointer. The
    // window itself survives and is destroyed separately.
    FreeDialogBlock(dialog);
    EXPECT_EQ(GetPropA(dialog, "Font"), nullptr);
    EXPECT_EQ(GetPropA(dialog, "Structure"), nullptr);
    EXPECT_EQ(GetDialogBlock(dialog, WM_COMMAND, 0, 0, &hookAnswer), nullptr);
    DestroyWindow(dialog);
}

TEST_F(DialogFrameworkTest, ABlockThatCannotBeMadeEndsTheDialogWith114) {
    HWND dialog = openPlainDialog();
    ASSERT_NE(dialog, nullptr);
    // Three bytes cannot hold even the caller pointer, so no block is made. The failure shows
    // twice: as a null result, and as an end message queued for the dialog with the error as its
    // code.
    EXPECT_EQ(InitDialogBlock(dialog, 3, FALSE, nullptr, nullptr), nullptr);
    EXPECT_TRUE(endWaiting(dialog, OLEUI_ERR_GLOBALMEMALLOC));
    EXPECT_EQ(InitDialogBlock(dialog, 16, TRUE, nullptr, nullptr), nullptr);  // a font with nowhere to go
    EXPECT_TRUE(endWaiting(dialog, OLEUI_ERR_GLOBALMEMALLOC));
    EXPECT_EQ(GetPropA(dialog, "Structure"), nullptr);
    DestroyWindow(dialog);
}

UINT hookSeen = 0;
UINT answerCommands(HWND, UINT message, WPARAM, LPARAM) {
    hookSeen = message;
    return message == WM_COMMAND ? 9 : 0;
}

TEST_F(DialogFrameworkTest, TheHookSeesEveryMessageButInitialisationFirst) {
    HWND dialog = openPlainDialog();
    ASSERT_NE(dialog, nullptr);
    OLEUIBUSY busy = request();
    busy.lpfnHook = answerCommands;
    OleUIDialogBlock* block =
        static_cast<OleUIDialogBlock*>(InitDialogBlock(dialog, sizeof(OleUIDialogBlock), FALSE, nullptr, nullptr));
    ASSERT_NE(block, nullptr);
    // InitDialogBlock leaves the caller null, so the link is made by hand; the hook is reached
    // through it. The cast relies on OLEUIBUSY starting with the common header fields, and busy
    // must outlive the block.
    block->caller = reinterpret_cast<OleUIDialogHeader*>(&busy);
    UINT answer = 0;
    hookSeen = 0;
    // WM_INITDIALOG is held back from the hook, so hookSeen keeps the 0 just set. WM_COMMAND then
    // gives the hook's 9, and WM_TIMER puts answer back to 0 although the hook did see it.
    GetDialogBlock(dialog, WM_INITDIALOG, 0, 0, &answer);
    EXPECT_EQ(hookSeen, 0u);
    GetDialogBlock(dialog, WM_COMMAND, 0, 0, &answer);
    EXPECT_EQ(answer, 9u);
    GetDialogBlock(dialog, WM_TIMER, 0, 0, &answer);
    EXPECT_EQ(answer, 0u);
    EXPECT_EQ(hookSeen, UINT(WM_TIMER));
    EXPECT_EQ(CallDialogHook(nullptr, dialog, WM_COMMAND, 0, 0), 0u);
    FreeDialogBlock(dialog);
    DestroyWindow(dialog);
}

TEST_F(DialogFrameworkTest, NoticesOfANestedDialogGoOnToTheOuterOwner) {
    HWND dialog = openPlainDialog();
    ASSERT_NE(dialog, nullptr);
    owner.answer = 42;
    const char* names[] = {OLEUI_MSG_HELP, OLEUI_MSG_DIALOGENTRY, OLEUI_MSG_DIALOGEXIT};
    for (const char* name : names) {
        LRESULT result = 0;
        UINT message = RegisterWindowMessageA(name);
        // A relayed message returns TRUE, with the owner's answer stored both in result and in
        // DWL_MSGRESULT. The second matters because whoever sent the message to the dialog
        // receives the answer from that window slot, not from the procedure's TRUE.
        EXPECT_TRUE(RelayDialogMessage(dialog, message, 32251, LPARAM(reinterpret_cast<uintptr_t>("help")), &result,
                                       owner.window))
            << name;
        EXPECT_EQ(result, 42) << name;
        EXPECT_EQ(GetWindowLongA(dialog, DWL_MSGRESULT), 42) << name;
        ASSERT_FALSE(owner.notices.empty());
        EXPECT_EQ(owner.notices.back().message, message);
        EXPECT_EQ(owner.notices.back().wParam, 32251u);
        EXPECT_EQ(owner.notices.back().text, "help");
        LRESULT none = 5;
        EXPECT_TRUE(RelayDialogMessage(dialog, message, 0, 0, &none, nullptr));
        EXPECT_EQ(none, 0);
    }
    LRESULT untouched = 5;
    // Ordinary messages and the end message are refused and leave the result alone. That keeps the
    // count below at three: one notice per name, from the calls that had an owner.
    EXPECT_FALSE(RelayDialogMessage(dialog, WM_COMMAND, 0, 0, &untouched, owner.window));
    EXPECT_FALSE(
        RelayDialogMessage(dialog, RegisterWindowMessageA(OLEUI_MSG_ENDDIALOG), 0, 0, &untouched, owner.window));
    EXPECT_EQ(untouched, 5);
    EXPECT_EQ(owner.notices.size(), 3u);

    // The dialog is not shown, so the item's own style tells.
    HWND retry = GetDlgItem(dialog, IDC_BZRETRY);
    // Hiding an item also disables it, and showing it enables it again. IsWindowVisible would
    // answer FALSE both times, because it needs the parent visible as well.
    ShowDialogItem(dialog, IDC_BZRETRY, FALSE);
    EXPECT_EQ(GetWindowLongA(retry, GWL_STYLE) & LONG(WS_VISIBLE), 0);
    EXPECT_FALSE(controlEnabled(GetDlgItem(dialog, IDC_BZRETRY)));
    ShowDialogItem(dialog, IDC_BZRETRY, TRUE);
    EXPECT_NE(GetWindowLongA(retry, GWL_STYLE) & LONG(WS_VISIBLE), 0);
    EXPECT_TRUE(controlEnabled(GetDlgItem(dialog, IDC_BZRETRY)));
    DestroyWindow(dialog);
}

// The result image control, with a parent that paints statics on a colour of its own.
class ResultImageTest : public OleUILanguageTest {
protected:
    static constexpr COLORREF kParentColour = RGB(200, 100, 50);
    void SetUp() override {
        OleUILanguageTest::SetUp();
        brush = CreateSolidBrush(kParentColour);
        WNDCLASSA wc{};
        wc.lpfnWndProc = parentProcedure;
        wc.lpszClassName = "ResultImageParent";
        ASSERT_NE(RegisterClassA(&wc), 0);
    }
    void TearDown() override {
        UnregisterClassA("ResultImageParent", nullptr);
        DeleteObject(brush);
        setScreenDpi(96);
        OleUILanguageTest::TearDown();
    }
    static LRESULT parentProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // The brush returned here is the background for a static control; the image control has to
        // ask for it too in order to show the parent's colour.
        if (message == WM_CTLCOLORSTATIC) return LRESULT(reinterpret_cast<uintptr_t>(brush));
        return DefWindowProcA(window, message, wParam, lParam);
    }
    static HBRUSH brush;
};
HBRUSH ResultImageTest::brush = nullptr;

TEST_F(ResultImageTest, TheStripFollowsTheScreenAndTheImageIsDrawnCentredOverTheParentsColour) {
    struct Case {
        int dpi;
        int size;  // of one image
    } cases[] = {{72, 16}, {96, 24}, {119, 24}, {120, 32}, {60, 16}};
    const COLORREF frames[] = {RGB(128, 0, 0), RGB(0, 128, 0), RGB(0, 0, 128), RGB(128, 128, 0)};
    for (const Case& c : cases) {
        // The strip is chosen for the screen's DPI when the library is loaded, so each case
        // unloads, changes the DPI and loads again. 119 and 120 DPI sit on either side of the step
        // from 24 to 32.
        OleUIUnloadResources();
        setScreenDpi(c.dpi);
        ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
        ASSERT_EQ(LoadResourceLibrary(), OLEUI_SUCCESS);
        HWND parent = CreateWindowExA(0, "ResultImageParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr,
                                      nullptr, nullptr, nullptr);
        HWND image = CreateWindowExA(0, OLEUI_RESULTIMAGE_CLASS, "", WS_CHILD | WS_VISIBLE, 10, 10, 61, 61, parent,
                                     nullptr, resourceLibraryHandle(), nullptr);
        ASSERT_NE(image, nullptr) << c.dpi;
        EXPECT_EQ(SendMessageA(image, RESULTIMAGE_GET, 0, 0), LRESULT(RESULTIMAGE_NONE));
        EXPECT_EQ(SendMessageA(image, RESULTIMAGE_SET, 3, 0), LRESULT(RESULTIMAGE_NONE));
        HDC dc = GetDC(image);
        // At 96 DPI an image is 24 wide: left is (61 - 24) / 2 = 18 with the half dropped, and
        // margin is 3. The frame then runs from 21 to 38, and the check at 39 falls just outside
        // it.
        int left = (61 - c.size) / 2, top = (61 - c.size) / 2, margin = c.size / 8;
        // Corners of the picture are cyan and show the parent's colour; its frame is image 3's colour.
        EXPECT_EQ(rasterPixel(dc, left, top), LONG(kParentColour)) << c.dpi;
        EXPECT_EQ(rasterPixel(dc, left + c.size - 1, top + c.size - 1), LONG(kParentColour)) << c.dpi;
        EXPECT_EQ(rasterPixel(dc, left + margin, top + margin), LONG(frames[3])) << c.dpi;
        EXPECT_EQ(rasterPixel(dc, left + c.size - margin - 1, top + c.size - margin - 1), LONG(frames[3])) << c.dpi;
        EXPECT_NE(rasterPixel(dc, left + c.size - margin, top + margin), LONG(frames[3])) << c.dpi;
        // Another index is another picture; an index out of range changes nothing.
        EXPECT_EQ(SendMessageA(image, RESULTIMAGE_SET, 1, 0), 3);
        EXPECT_EQ(rasterPixel(dc, left + margin, top + margin), LONG(frames[1])) << c.dpi;
        // Index 7 lies beyond the pictures the strip holds: the call still returns the current
        // index, 1, and keeps it. RESULTIMAGE_NONE is accepted and clears the index.
        EXPECT_EQ(SendMessageA(image, RESULTIMAGE_SET, 7, 0), 1);
        EXPECT_EQ(SendMessageA(image, RESULTIMAGE_GET, 0, 0), 1);
        EXPECT_EQ(SendMessageA(image, RESULTIMAGE_SET, RESULTIMAGE_NONE, 0), 1);
        EXPECT_EQ(SendMessageA(image, RESULTIMAGE_GET, 0, 0), LRESULT(RESULTIMAGE_NONE));
        ReleaseDC(image, dc);
        DestroyWindow(parent);
    }
}

TEST_F(ResultImageTest, AModuleWithoutTheStripRegistersNothing) {
    std::string path = std::string(OLEUI_TEST_LANGUAGES) + "/local/OMXLNGDE.DLL";
    HINSTANCE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    // A module lacking the strip is reported as success although no class comes into being, so
    // TRUE alone does not mean the class exists. A null module, below, gives FALSE.
    ASSERT_TRUE(RegisterResultImageClass(module, FALSE, "OnlyTheStrip"));
    WNDCLASSA wc{};
    EXPECT_FALSE(GetClassInfoA(module, "OnlyTheStrip", &wc));
    UnregisterResultImageClass(module, "OnlyTheStrip");
    FreeLibrary(module);
    EXPECT_FALSE(RegisterResultImageClass(nullptr, TRUE, "NoStrip"));
    EXPECT_FALSE(GetClassInfoA(nullptr, "NoStrip", &wc));
}

}  // namespace
