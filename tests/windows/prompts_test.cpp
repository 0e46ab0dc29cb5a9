// Message boxes, help and debug output recorded; shell icons; the resource calls of modules.
#include "platform/module_resources.h"
#include "platform/result_codes.h"
#include "platform/user_prompts.h"
#include "window_leak_check.h"

namespace {

// Checks calls that would normally show something to a user by reading back what was recorded, and
// checks what modules give as icons, strings and dialogs. Message boxes take their answers from a
// script first. The records outlive a test, so the fixture empties them on both sides of it,
// inside the base class's own setup and teardown.
class Prompts : public WindowLeakCheck {
protected:
    void SetUp() override {
        WindowLeakCheck::SetUp();
        resetPromptRecords();
    }
    void TearDown() override {
        resetPromptRecords();
        WindowLeakCheck::TearDown();
    }
};

TEST_F(Prompts, MessageBoxRecordsTheCallAndAnswersFromTheScript) {
    // Not a real window: the value is only recorded and compared.
    HWND owner = reinterpret_cast<HWND>(0x10);
    scriptMessageBoxAnswers({IDNO});
    EXPECT_EQ(MessageBoxA(owner, "Save changes?", nullptr, MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
    // With the script used up the style's default button answers.
    EXPECT_EQ(MessageBoxA(nullptr, "Failed", "Ombrix Assertion Failure", MB_SYSTEMMODAL | MB_ICONSTOP), IDOK);
    // MB_DEFBUTTON2 makes the second button of Retry and Cancel the default, hence IDCANCEL.
    EXPECT_EQ(MessageBoxA(nullptr, "Retry?", "", MB_RETRYCANCEL | MB_DEFBUTTON2), IDCANCEL);
    const auto& calls = messageBoxCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].owner, owner);
    EXPECT_EQ(calls[0].text, "Save changes?");
    EXPECT_FALSE(calls[0].caption.has_value());  // null stays null
    EXPECT_EQ(calls[1].caption, "Ombrix Assertion Failure");
    EXPECT_EQ(calls[1].style, MB_SYSTEMMODAL | MB_ICONSTOP);
    EXPECT_EQ(calls[2].caption, "");
}

TEST_F(Prompts, HelpAndDebugOutputAreRecorded) {
    EXPECT_TRUE(WinHelpA(nullptr, "ombrix.hlp", HELP_CONTEXT, 32244));
    OutputDebugStringA("first ");
    OutputDebugStringA(nullptr);
    OutputDebugStringA("second");
    ASSERT_EQ(helpCalls().size(), 1u);
    EXPECT_EQ(helpCalls()[0].file, "ombrix.hlp");
    EXPECT_EQ(helpCalls()[0].command, HELP_CONTEXT);
    EXPECT_EQ(helpCalls()[0].data, 32244u);
    // The pieces are joined with nothing between them, and the null string adds nothing.
    EXPECT_EQ(debugOutput(), "first second");
}

TEST_F(Prompts, ExtractIconGivesNewIconsOrTheAnswersForNone) {
    EXPECT_EQ(ExtractIconA(nullptr, "", 0), nullptr);
    EXPECT_EQ(ExtractIconA(nullptr, nullptr, 0), nullptr);
    // The answer 1 is a marker and not an icon, so callers must rule it out as well as null before
    // using the handle.
    HICON one = reinterpret_cast<HICON>(1);
    EXPECT_EQ(ExtractIconA(nullptr, WINDOW_TEST_DIALOGS "-missing", 0), one);
    // Index -1 asks for the number of icons, so this 1 is a count.
    EXPECT_EQ(ExtractIconA(nullptr, "ole2.dll", UINT(-1)), one);  // it holds one icon
    EXPECT_EQ(ExtractIconA(nullptr, "ole2.dll", 1), nullptr);
    HICON icon = ExtractIconA(nullptr, "ole2.dll", 0);
    ASSERT_NE(icon, nullptr);
    ASSERT_NE(icon, one);
    EXPECT_EQ(imageResourceId(icon), 1u);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP b = CreateBitmap(40, 40, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, b);
    PatBlt(dc, 0, 0, 40, 40, BLACKNESS);
    EXPECT_TRUE(DrawIcon(dc, 4, 4, icon));
    EXPECT_EQ(rasterPixel(dc, 4, 4), LONG(RGB(255, 255, 255)));  // the border
    EXPECT_EQ(rasterPixel(dc, 20, 20), LONG(RGB(0, 80, 200)));
    // Outside the icon, so the black fill is still there.
    EXPECT_EQ(rasterPixel(dc, 38, 38), LONG(RGB(0, 0, 0)));
    SelectObject(dc, old);
    DeleteObject(b);
    DeleteDC(dc);
    // An extracted icon belongs to the caller, unlike the ones LoadIconA gives below.
    EXPECT_TRUE(DestroyIcon(icon));
}

TEST_F(Prompts, DataFileModulesGiveTheirResources) {
    HMODULE m = LoadLibraryExA(WINDOW_TEST_DIALOGS, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(m, nullptr);
    HRSRC found = FindResourceA(m, MAKEINTRESOURCEA(110), MAKEINTRESOURCEA(RT_DIALOG));
    ASSERT_NE(found, nullptr);
    // The text "#110" names the same resource as the integer 110.
    EXPECT_EQ(FindResourceA(m, "#110", MAKEINTRESOURCEA(RT_DIALOG)), found);
    // 18 bytes is the fixed DLGTEMPLATE header, so a dialog with controls must be larger.
    EXPECT_GT(SizeofResource(m, found), 18u);
    auto* tmpl = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(m, found)));
    ASSERT_NE(tmpl, nullptr);
    EXPECT_EQ(tmpl->cdit, 2);
    EXPECT_EQ(FindResourceA(m, MAKEINTRESOURCEA(999), MAKEINTRESOURCEA(RT_DIALOG)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);

    char text[8];
    // Eight bytes hold seven characters and the terminator.
    EXPECT_EQ(LoadStringA(m, 700, text, sizeof text), 7);
    EXPECT_STREQ(text, "Insert ");  // cut to the buffer
    EXPECT_EQ(LoadStringA(m, 702, text, sizeof text), 0);

    static std::vector<std::string> names;
    names.clear();
    EXPECT_TRUE(EnumResourceNamesA(
        m, MAKEINTRESOURCEA(RT_GROUP_ICON),
        [](HMODULE, LPCSTR, LPSTR name, LONG) -> BOOL {
            // An integer id arrives as a small number in the pointer, so it must be tested before
            // being read as text.
            names.push_back(IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name)) : name);
            return TRUE;
        },
        0));
    EXPECT_EQ(names, (std::vector<std::string>{"#5", "Paper"}));

    // The name is stored as "Paper", so lookup ignores case.
    HICON byId = LoadIconA(m, MAKEINTRESOURCEA(5)), byName = LoadIconA(m, "paper");
    ASSERT_NE(byId, nullptr);
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(LoadIconA(m, MAKEINTRESOURCEA(5)), byId);  // loaded once
    EXPECT_EQ(imageResourceId(byId), 5u);
    EXPECT_EQ(LoadIconA(m, MAKEINTRESOURCEA(6)), nullptr);
    EXPECT_TRUE(FreeLibrary(m));
    // The handle stops finding resources once the module is freed.
    EXPECT_EQ(FindResourceA(m, MAKEINTRESOURCEA(110), MAKEINTRESOURCEA(RT_DIALOG)), nullptr);
}

TEST_F(Prompts, CheckBoxBitmapIsAGridOfTwelveImages) {
    HBITMAP grid = LoadBitmapA(nullptr, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(OBM_CHECKBOXES)));
    ASSERT_NE(grid, nullptr);
    BITMAP info{};
    GetObjectA(grid, sizeof info, &info);
    // Four columns and three rows of 13-pixel images make 52 x 39.
    EXPECT_EQ(info.bmWidth, 4 * 13);
    EXPECT_EQ(info.bmHeight, 3 * 13);
    EXPECT_TRUE(DeleteObject(grid));
}

}  // namespace
