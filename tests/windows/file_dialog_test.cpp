// The file dialog stand-in: scripted choices, both shells with their hooks, and refusals.
#include <cstring>
#include "platform/file_dialog.h"
#include "platform/module_resources.h"
#include "platform/user_prompts.h"
#include "window_leak_check.h"

namespace {

// Each test gets zeroed buffers and an OPENFILENAMEA that points into the fixture itself, so a
// test only sets the fields it is about. The prompt records are reset before and after the test
// body, and that happens between the base class's SetUp and TearDown.
class FileDialogs : public WindowLeakCheck {
protected:
    void SetUp() override {
        WindowLeakCheck::SetUp();
        resetPromptRecords();
        std::memset(file, 0, sizeof file);
        std::memset(title, 0, sizeof title);
        ofn = OPENFILENAMEA{};
        ofn.lStructSize = sizeof ofn;
        ofn.lpstrFile = file;
        // sizeof gives the buffer's capacity only because file and title are array members; with
        // pointers it would give the pointer's size.
        ofn.nMaxFile = sizeof file;
        ofn.lpstrFileTitle = title;
        ofn.nMaxFileTitle = sizeof title;
    }
    void TearDown() override {
        resetPromptRecords();
        WindowLeakCheck::TearDown();
    }
    char file[260];
    char title[64];
    OPENFILENAMEA ofn;
};

TEST_F(FileDialogs, ScriptedChoiceFillsTheNameAndItsParts) {
    scriptFileDialogChoice(std::string("/tmp/notes/plan.txt"));
    EXPECT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_STREQ(file, "/tmp/notes/plan.txt");
    EXPECT_STREQ(title, "plan.txt");
    // "/tmp/notes/" takes positions 0 to 10, so the name starts at 11; "plan." takes five more, so
    // the extension starts at 16, after the dot.
    EXPECT_EQ(ofn.nFileOffset, 11);
    EXPECT_EQ(ofn.nFileExtension, 16);
    scriptFileDialogChoice(std::nullopt);
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    // A cancelled dialog and a rejected structure both return FALSE; only the extended error, 0
    // here, tells them apart.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    ofn.lStructSize = 12;
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
}

TEST_F(FileDialogs, MissingFileIsToldAndTheDialogStays) {
    ofn.Flags = OFN_FILEMUSTEXIST;
    // The steps are handed over before the call, because GetOpenFileNameA does not return until
    // the dialog has ended.
    driveDialog({
        [](HWND d) {
            SetDlgItemTextA(d, FILE_NAME_EDIT, "/nowhere/at/all.doc");
            postClick(GetDlgItem(d, IDOK));
        },
        [](HWND d) {
            EXPECT_EQ(messageBoxCalls().size(), 1u);
            // The second name has to exist on the machine running the test, or OFN_FILEMUSTEXIST
            // would reject it as well.
            SetDlgItemTextA(d, FILE_NAME_EDIT, "/tmp");
            postClick(GetDlgItem(d, IDOK));
        },
    });
    EXPECT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_STREQ(file, "/tmp");
}

// The hooks are plain function pointers and cannot capture, so they report to the tests through
// variables at namespace scope.
UINT fileOkAnswers = 0;
OPENFILENAMEA* seenAtInit = nullptr;
int helps = 0;

// Here the lParam of WM_INITDIALOG is the caller's own structure. The OK and help messages get
// their numbers from RegisterWindowMessageA at run time, so they are compared with if rather than
// used as case labels.
UINT oldHook(HWND d, UINT m, WPARAM, LPARAM lp) {
    if (m == WM_INITDIALOG) seenAtInit = reinterpret_cast<OPENFILENAMEA*>(static_cast<intptr_t>(lp));
    if (m == RegisterWindowMessageA(FILEOK_MESSAGE)) return fileOkAnswers++ == 0 ? 1 : 0;  // refuses once
    if (m == RegisterWindowMessageA(HELP_MESSAGE)) ++helps;
    (void)d;
    return 0;
}

TEST_F(FileDialogs, OldShellRunsTheHookAsTheDialogsProcedure) {
    fileOkAnswers = 0;
    helps = 0;
    // Without OFN_EXPLORER the dialog is the old style, whose hook receives the dialog's own
    // messages.
    ofn.Flags = OFN_ENABLEHOOK | OFN_SHOWHELP;
    ofn.lpfnHook = oldHook;
    driveDialog({
        [](HWND d) {
            EXPECT_TRUE(controlVisible(GetDlgItem(d, HELP_BUTTON)));
            postClick(GetDlgItem(d, HELP_BUTTON));
            postType(GetDlgItem(d, FILE_NAME_EDIT), "a.doc");
            postClick(GetDlgItem(d, IDOK));
        },
        [](HWND d) {
            EXPECT_TRUE(IsWindowVisible(d));  // the hook refused the first OK
            postClick(GetDlgItem(d, IDOK));
        },
    });
    EXPECT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(seenAtInit, &ofn);
    // The count goes 0 to 1 on the refused OK and 1 to 2 on the accepted one.
    EXPECT_EQ(fileOkAnswers, 2u);
    EXPECT_EQ(helps, 1);
    EXPECT_STREQ(file, "a.doc");
}

HWND childSeen = nullptr;
int fileOks = 0;

// This hook serves the child window made from the template, so it reaches the dialog's own
// controls through GetParent.
UINT newHook(HWND child, UINT m, WPARAM, LPARAM lp) {
    if (m == WM_INITDIALOG) {
        childSeen = child;
        SendMessageA(GetParent(child), CDM_SETCONTROLTEXT, FILE_NAME_EDIT,
                     LPARAM(reinterpret_cast<intptr_t>("start.txt")));
        return TRUE;
    }
    if (m == WM_NOTIFY) {
        auto* note = reinterpret_cast<OFNOTIFY*>(static_cast<intptr_t>(lp));
        // The && keeps fileOks from counting other notifications. The first OK sees 0 and is
        // refused, the second sees 1 and falls through to return 0.
        if (note->hdr.code == CDN_FILEOK && fileOks++ == 0) {
            // A dialog procedure's return value only says that the message was handled; the answer
            // itself travels in DWL_MSGRESULT, so both are needed.
            SetWindowLongA(child, DWL_MSGRESULT, 1);  // refuse the first time
            return TRUE;
        }
    }
    return 0;
}

TEST_F(FileDialogs, NewShellPutsTheCallersTemplateInAChildWithTheHook) {
    // The module is needed only for its dialog template, and it stays loaded until both dialogs
    // below have ended.
    HMODULE module = LoadLibraryExA(WINDOW_TEST_DIALOGS, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    childSeen = nullptr;
    fileOks = 0;
    ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE;
    ofn.hInstance = module;
    ofn.lpTemplateName = MAKEINTRESOURCEA(120);
    ofn.lpfnHook = newHook;
    driveDialog({
        [](HWND d) {
            EXPECT_EQ(GetParent(childSeen), d);
            EXPECT_EQ(controlText(GetDlgItem(d, FILE_NAME_EDIT)), "start.txt");
            EXPECT_FALSE(controlVisible(GetDlgItem(d, HELP_BUTTON)));  // no OFN_SHOWHELP
            postClick(GetDlgItem(d, IDOK));
        },
        [](HWND d) { postClick(GetDlgItem(d, IDOK)); },
    });
    EXPECT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(fileOks, 2);
    EXPECT_STREQ(file, "start.txt");
    // A hook ending the dialog with IDABORT gives FALSE.
    driveDialog({[](HWND d) { PostMessageA(d, WM_COMMAND, IDABORT, 0); }});
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    FreeLibrary(module);
}

TEST_F(FileDialogs, TheCommonDialogLibraryLoadsByName) {
    HMODULE library = LoadLibraryA("COMDLG32.DLL");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(library, "GetOpenFileNameA")),
              reinterpret_cast<void*>(&GetOpenFileNameA));
    FreeLibrary(library);
    char name[16];
    EXPECT_EQ(GetFileTitleA("/a/b/report.doc", name, sizeof name), 0);
    EXPECT_STREQ(name, "report.doc");
    // Four bytes are too few, so the answer is the size needed: ten characters of "report.doc"
    // plus the terminator. Success is 0 and an empty name gives a negative value.
    EXPECT_EQ(GetFileTitleA("/a/b/report.doc", name, 4), 11);
    EXPECT_EQ(GetFileTitleA("", name, sizeof name), -1);
}

}  // namespace
