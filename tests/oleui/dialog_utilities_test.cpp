// Names shortened to a control's width, a dialog placed over its owner, the filter split, the file
// search, a class's server path and the hourglass.
#include <cstring>
#include <fstream>
#include <string>
#include <gtest/gtest.h>
#include "oleui/dialog_utilities.h"
#include "oleui/ole_std.h"
#include "platform/module_resources.h"
#include "platform/registry.h"
#include "platform/user_prompts.h"
#include "platform/windows.h"
#include "scratch_folder.h"
#include "window_leak_check.h"

namespace {

// Checks small dialog helpers against real popup windows and literal expected results. The fixture
// registers one window class, and windows made by its tests are kept in windows_, so that TearDown
// can destroy them before the class is unregistered and the base fixture finishes. Width tests
// count on a font of fixed advance, which turns pixel widths into plain character counts. Other
// tests feed in a scratch folder, a registry given as text, or scripted message box answers.
class DialogUtilities : public WindowLeakCheck {
protected:
    void SetUp() override {
        WindowLeakCheck::SetUp();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "ChopTestWindow";
        RegisterClassA(&wc);
    }
    void TearDown() override {
        for (HWND w : windows_) DestroyWindow(w);
        UnregisterClassA("ChopTestWindow", nullptr);
        WindowLeakCheck::TearDown();
    }
    // A window whose client area is `characters` characters of the font wide.
    HWND windowOf(int characters) {
        HWND window = CreateWindowA("ChopTestWindow", "", WS_POPUP, 0, 0, characters * FONT_ADVANCE, 20, nullptr,
                                    nullptr, nullptr, nullptr);
        windows_.push_back(window);
        return window;
    }
    std::vector<HWND> windows_;
};

TEST_F(DialogUtilities, ChopFileNameKeepsABeginningOfTheNameNeverTheFolders) {
    HWND narrow = windowOf(8);
    // A width of 0 stands for the window's own client width, here 8 characters: five of the name
    // and three dots. The folders are dropped before measuring, so "a.doc" fits whole.
    EXPECT_STREQ(ChopFileName(narrow, 0, "C:\\docs\\report.doc"), "repor...");
    EXPECT_STREQ(ChopFileName(narrow, 0, "C:\\docs\\a.doc"), "a.doc");
    EXPECT_STREQ(ChopFileName(narrow, 0, "C:\\docs\\"), "...");
    // At least one character stays before the dots, however narrow.
    EXPECT_STREQ(ChopFileName(narrow, 2 * FONT_ADVANCE, "C:\\docs\\report.doc"), "r...");
    EXPECT_STREQ(ChopFileName(narrow, 0, "/home/me/report.doc"), "repor...");
}

TEST_F(DialogUtilities, ChopPathNameDropsWholeFolders) {
    HWND window = windowOf(40);
    EXPECT_STREQ(ChopPathName(window, 0, "C:\\docs\\report.doc"), "C:\\docs\\report.doc");
    // 20 characters of room: "C:\...\" takes 7, so the tail may be 13 long.
    EXPECT_STREQ(ChopPathName(window, 20 * FONT_ADVANCE, "C:\\projects\\second\\report.doc"), "C:\\...\\report.doc");
    // 24 characters less the 7 of the start leave 17, exactly the length of "second\report.doc".
    // With 10 characters 3 remain, too few for the file name, so nothing follows the dots.
    EXPECT_STREQ(ChopPathName(window, 24 * FONT_ADVANCE, "C:\\projects\\second\\report.doc"),
                 "C:\\...\\second\\report.doc");
    EXPECT_STREQ(ChopPathName(window, 10 * FONT_ADVANCE, "C:\\projects\\second\\report.doc"), "C:\\...");
}

TEST_F(DialogUtilities, ChopDisplayNameKeepsTheItemWhole) {
    HWND window = windowOf(60);
    const char* name = "C:\\docs\\quarterly.xls!Sheet1";
    // The item begins at the exclamation mark, offset 21, so the mark counts as one of its 7
    // characters. The last argument decides whether the folders are kept when everything fits.
    UINT item = UINT(std::strchr(name, '!') - name);
    EXPECT_STREQ(ChopDisplayName(window, 0, name, item, FALSE), "quarterly.xls!Sheet1");
    EXPECT_STREQ(ChopDisplayName(window, 0, name, item, TRUE), "C:\\docs\\quarterly.xls!Sheet1");
    // Room for 14 characters: "..." and "!Sheet1" leave 4 for the name.
    EXPECT_STREQ(ChopDisplayName(window, 14 * FONT_ADVANCE, name, item, FALSE), "quar...!Sheet1");
    // Not even "..." and the item fit: the whole is cut as a file name.
    EXPECT_STREQ(ChopDisplayName(window, 8 * FONT_ADVANCE, name, item, FALSE), "...!S...");
    // An empty name gives bare dots and loses its item. An item offset of 0 means there is no
    // item, so six characters hold three of the name and the dots.
    EXPECT_STREQ(ChopDisplayName(window, 0, "C:\\docs\\!Sheet1", 8, FALSE), "...");
    EXPECT_STREQ(ChopDisplayName(window, 6 * FONT_ADVANCE, name, 0, FALSE), "qua...");
}

TEST_F(DialogUtilities, PlaceDialogOnOwnerCentresAcrossAndAThirdDown) {
    HWND owner = CreateWindowA("ChopTestWindow", "", WS_POPUP, 100, 100, 400, 300, nullptr, nullptr, nullptr, nullptr);
    HWND dialog = CreateWindowA("ChopTestWindow", "", WS_POPUP, 0, 0, 200, 90, nullptr, nullptr, nullptr, nullptr);
    windows_.insert(windows_.end(), {owner, dialog});
    PlaceDialogOnOwner(dialog, owner);
    RECT box{};
    GetWindowRect(dialog, &box);
    // Left is 100 + (400 - 200) / 2 = 200 and top is 100 + (300 - 90) / 3 = 170.
    EXPECT_EQ(box.left, 200);
    EXPECT_EQ(box.top, 170);
    EXPECT_EQ(box.right - box.left, 200);
    // A dialog larger than its owner keeps to the owner's left and top edges.
    HWND large = CreateWindowA("ChopTestWindow", "", WS_POPUP, 0, 0, 600, 500, nullptr, nullptr, nullptr, nullptr);
    windows_.push_back(large);
    PlaceDialogOnOwner(large, owner);
    GetWindowRect(large, &box);
    // The spare room is negative here, 400 - 600 across and 300 - 500 down, and counts as none;
    // otherwise left would come out as 0.
    EXPECT_EQ(box.left, 100);
    EXPECT_EQ(box.top, 100);
}

TEST(SplitAtChar, ReplacesEveryOccurrence) {
    // The text is split in place, so it must be a writable array. Each bar becomes a null and the
    // number of bars is returned; the closing bar and the array's own terminator together make the
    // double null that ends a filter list.
    char filter[] = "Documents|*.doc|All|*.*|";
    EXPECT_EQ(SplitAtChar(filter, '|'), 4);
    EXPECT_STREQ(filter, "Documents");
    EXPECT_STREQ(filter + 10, "*.doc");
    EXPECT_STREQ(filter + 20, "*.*");
    char empty[] = "";
    EXPECT_EQ(SplitAtChar(empty, '|'), 0);
    EXPECT_EQ(SplitAtChar(nullptr, '|'), -1);
}

TEST_F(DialogUtilities, FindFileInPathReplacesTheLastPart) {
    ScratchFolder folder("oleui-find");
    ASSERT_TRUE(folder.made());
    std::ofstream(folder.at("OMXLNGDE.DLL")) << "x";
    std::string pattern = folder.at("OMXLNG??.DLL");
    char found[MAX_PATH];
    WIN32_FIND_DATAA* data = nullptr;
    // Success hands over two things to give back: the find data, allocated by the call, and the
    // search handle. Failure is reported as null, not as INVALID_HANDLE_VALUE.
    HANDLE search = FindFileInPath(pattern.c_str(), found, &data);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(std::string(found), folder.at("OMXLNGDE.DLL"));
    EXPECT_STREQ(data->cFileName, "OMXLNGDE.DLL");
    OleStdFreeBlock(data);
    CloseFileFind(search);
    EXPECT_EQ(FindFileInPath(folder.at("none??.DLL").c_str(), found, &data), nullptr);
    EXPECT_EQ(FindFileInPath(nullptr, found, &data), nullptr);
}

TEST_F(DialogUtilities, ClassServerPathPrefersTheLocalServer) {
    // Class A has both servers, B just the in-process one, C neither, and D has no key. B's value
    // is given as five bytes without a final null, so the function must end the string itself.
    ASSERT_TRUE(
        registryLoadText("vkregistry 1\n"
                         "[HKEY_CLASSES_ROOT\\CLSID\\{A}\\LocalServer32]\n@ = sz:\"chart.exe\"\n"
                         "[HKEY_CLASSES_ROOT\\CLSID\\{A}\\InProcServer32]\n@ = sz:\"chart.so\"\n"
                         "[HKEY_CLASSES_ROOT\\CLSID\\{B}\\InProcServer32]\n@ = hex(1):69,6E,2E,73,6F\n"
                         "[HKEY_CLASSES_ROOT\\CLSID\\{C}]\n"));
    char path[64];
    EXPECT_TRUE(GetClassServerPath("CLSID\\{A}", path, sizeof path));
    EXPECT_STREQ(path, "chart.exe");
    EXPECT_TRUE(GetClassServerPath("CLSID\\{B}", path, sizeof path));
    EXPECT_STREQ(path, "in.so");
    EXPECT_FALSE(GetClassServerPath("CLSID\\{C}", path, sizeof path));
    EXPECT_FALSE(GetClassServerPath("CLSID\\{D}", path, sizeof path));
    EXPECT_FALSE(GetClassServerPath("CLSID\\{A}", path, 0));
    EXPECT_FALSE(GetClassServerPath(nullptr, path, sizeof path));
}

TEST_F(DialogUtilities, HourglassShowsTheWaitCursorAndPutsBackThePrevious) {
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    SetCursor(arrow);
    // The caller keeps the cursor that HourglassOn returns and must pass it back, so that
    // HourglassOff can restore it.
    HCURSOR previous = HourglassOn();
    EXPECT_EQ(previous, arrow);
    EXPECT_EQ(currentCursor(), LoadCursorA(nullptr, IDC_WAIT));
    HourglassOff(previous);
    EXPECT_EQ(currentCursor(), arrow);
}

TEST_F(DialogUtilities, FormattedMessagesTakeTheOwnersTitle) {
    HMODULE strings = LoadLibraryExA(OLEUI_MESSAGE_STRINGS, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(strings, nullptr);
    HWND owner =
        CreateWindowA("ChopTestWindow", "Chart Editor", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    windows_.push_back(owner);
    resetPromptRecords();
    scriptMessageBoxAnswers({IDRETRY});
    EXPECT_EQ(ShowFormattedMessage(owner, strings, 32431, "a.doc", MB_RETRYCANCEL), IDRETRY);
    // Only the first "%s" is filled: the rest of a module's text is never taken as a format.
    ShowFormattedMessage(nullptr, strings, 32440, "b.doc", MB_OK);
    const auto& calls = messageBoxCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, "Cannot find a.doc.");
    EXPECT_EQ(calls[0].caption, "Chart Editor");
    EXPECT_EQ(calls[0].owner, owner);
    EXPECT_EQ(calls[0].style, UINT(MB_RETRYCANCEL));
    EXPECT_EQ(calls[1].text, "b.doc: 100% done, %d left");
    // A missing string, a null argument or a null module returns 0, which is no button's value.
    // The final count of two confirms that no box appeared for them.
    EXPECT_EQ(ShowFormattedMessage(owner, strings, 32499, "a.doc", MB_OK), 0) << "missing string";
    EXPECT_EQ(ShowFormattedMessage(owner, strings, 32431, nullptr, MB_OK), 0);
    EXPECT_EQ(ShowFormattedMessage(owner, nullptr, 32431, "a.doc", MB_OK), 0);
    EXPECT_EQ(messageBoxCalls().size(), 2u);
    FreeLibrary(strings);
}

}  // namespace
