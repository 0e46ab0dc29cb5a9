// Dialogs from compiled templates, run modally under an idle script, and the built-in controls.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include "platform/dialogs.h"
#include "platform/module_resources.h"
#include "platform/resources.h"
#include "platform/result_codes.h"
#include "scratch_folder.h"
#include "window_leak_check.h"

namespace {

// Runs dialogs from the templates of a test module and single controls under a recording parent
// window, and checks what they show, send and return. In the modal tests a script of steps runs
// whenever the message loop is idle, so input posted by one step has been handled when the next
// one looks. formProc copies the controls' state into a shared record before it ends the dialog,
// and the test reads that afterwards. Modeless dialogs and lone controls are driven by direct
// messages and destroyed by the test or its fixture.
struct ModuleCloser {
    void operator()(ResourceModule* m) const { resourceModuleClose(m); }
};

// Hands on the pointer resourceFind gave, without a copy, so the module has to stay open while the
// template is in use. The result is null when the module has no such dialog.
const DLGTEMPLATE* templateOf(const ResourceModule* module, uint32_t id, size_t* size = nullptr) {
    const uint8_t* data = nullptr;
    size_t n = 0;
    if (!resourceFind(module, RT_DIALOG, id, &data, &n)) return nullptr;
    if (size) *size = n;
    return reinterpret_cast<const DLGTEMPLATE*>(data);
}

// What the form's procedure saw when it was ended.
struct FormResult {
    std::string name;
    bool green = false;
    bool bold = false;
    std::string chosen;
    int changes = 0;
    HWND enterButton = nullptr;
};
// Shared because a dialog procedure can return no more than a number to the test. SetUp resets it
// once per test, so two dialogs run in one test add to the same record.
FormResult form;

// Fills the form, counts edits and gathers the results on OK. The controls must be read before
// EndDialog, as their windows are gone once the modal call returns.
BOOL formProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            // Added out of order, so that a test can see the list sort them.
            for (const char* s : {"gamma", "alpha", "beta"})
                SendDlgItemMessageA(dialog, 107, LB_ADDSTRING, 0, LPARAM(reinterpret_cast<intptr_t>(s)));
            CheckRadioButton(dialog, 103, 105, 103);
            // TRUE leaves it to the dialog manager to focus the first tab stop.
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == 102 && HIWORD(wParam) == EN_CHANGE) ++form.changes;
            if (LOWORD(wParam) == IDOK) {
                char text[64];
                GetDlgItemTextA(dialog, 102, text, sizeof text);
                form.name = text;
                form.green = IsDlgButtonChecked(dialog, 104) == BST_CHECKED;
                form.bold = IsDlgButtonChecked(dialog, 106) == BST_CHECKED;
                HWND list = GetDlgItem(dialog, 107);
                int at = int(SendMessageA(list, LB_GETCURSEL, 0, 0));
                // With nothing selected LB_GETCURSEL gives LB_ERR, which is -1, and chosen stays
                // empty.
                if (at >= 0) {
                    char item[32];
                    SendMessageA(list, LB_GETTEXT, WPARAM(at), LPARAM(reinterpret_cast<intptr_t>(item)));
                    form.chosen = item;
                }
                // For a command sent by a control, lParam carries the control's window.
                form.enterButton = reinterpret_cast<HWND>(static_cast<intptr_t>(lParam));
                EndDialog(dialog, 42);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

class Dialogs : public WindowLeakCheck {
protected:
    void SetUp() override {
        WindowLeakCheck::SetUp();
        form = FormResult{};
        module.reset(resourceModuleOpen(WINDOW_TEST_DIALOGS));
        ASSERT_NE(module, nullptr);
    }
    // Closed when the fixture is destroyed, which comes after TearDown, so templates stay readable
    // for the whole test.
    std::unique_ptr<ResourceModule, ModuleCloser> module;
};

TEST_F(Dialogs, TemplateRunsModallyUnderAnIdleScriptThatClicksTypesAndSelects) {
    driveDialog({
        [](HWND d) {
            EXPECT_TRUE(controlHasFocus(GetDlgItem(d, 102)));  // the first tab stop, as WM_INITDIALOG asked
            EXPECT_EQ(controlCheck(GetDlgItem(d, 103)), BST_CHECKED);
            // The click is only posted here; its effect can be seen from the next step on.
            postClick(GetDlgItem(d, 104));
        },
        [](HWND d) {
            EXPECT_EQ(controlCheck(GetDlgItem(d, 104)), BST_CHECKED);    // a clicked radio is checked...
            EXPECT_EQ(controlCheck(GetDlgItem(d, 103)), BST_UNCHECKED);  // ...and its group let go
            postClick(GetDlgItem(d, 106));
            postType(GetDlgItem(d, 102), "Ada");
        },
        [](HWND d) {
            EXPECT_EQ(controlText(GetDlgItem(d, 102)), "Ada");
            std::vector<ListItemState> items = listItems(GetDlgItem(d, 107));
            // An ASSERT inside a step leaves that step alone, and the dialog goes on running.
            ASSERT_EQ(items.size(), 3u);
            EXPECT_EQ(items[1].text, "beta");  // sorted
            postSelect(GetDlgItem(d, 107), 1);
        },
        [](HWND d) {
            EXPECT_TRUE(listItems(GetDlgItem(d, 107))[1].selected);
            EXPECT_TRUE(controlHasFocus(GetDlgItem(d, 107)));
            // The last step has to end the dialog: if it is still open at the next idle call,
            // driveDialog records a failure and writes a picture.
            postClick(GetDlgItem(d, IDOK));
        },
    });
    int result = DialogBoxIndirectParamA(nullptr, templateOf(module.get(), 100), nullptr, formProc, 0);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(lastEndDialogCode(), 42);
    EXPECT_EQ(form.name, "Ada");
    EXPECT_TRUE(form.green);
    EXPECT_TRUE(form.bold);
    EXPECT_EQ(form.chosen, "beta");
    // One EN_CHANGE for each typed character of "Ada".
    EXPECT_EQ(form.changes, 3);
}

// No script is set, so the loop idles until the guard from SetUp ends the dialog.
TEST_F(Dialogs, UndrivenDialogIsEndedByTheGuard) {
    int result = DialogBoxIndirectParamA(nullptr, templateOf(module.get(), 100), nullptr, formProc, 0);
    EXPECT_EQ(result, DIALOG_GUARD_RESULT);
    EXPECT_EQ(dialogGuardEndings(), 1u);  // what fails an ordinary test at its end
    // TearDown expects a count of zero, so the ending provoked here has to be cleared.
    resetDialogGuardEndings();
}

TEST_F(Dialogs, EnterPressesTheDefaultButtonAndEscapeCancels) {
    // The key goes to the edit control, which is no button, so Enter falls to the default button
    // OK and formProc ends with 42.
    driveDialog({[](HWND d) { postKey(GetDlgItem(d, 102), VK_RETURN); }});
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, templateOf(module.get(), 100), nullptr, formProc, 0), 42);
    EXPECT_NE(form.enterButton, nullptr);  // lParam names the default button's window
    driveDialog({[](HWND d) { postKey(GetDlgItem(d, 102), VK_ESCAPE); }});
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, templateOf(module.get(), 100), nullptr, formProc, 0), IDCANCEL);
}

TEST_F(Dialogs, TabMovesTheFocusAlongTabStops) {
    driveDialog({
        [](HWND d) { postKey(GetDlgItem(d, 102), VK_TAB); },
        [](HWND d) {
            EXPECT_TRUE(controlHasFocus(GetDlgItem(d, 103)));
            postFocus(GetDlgItem(d, 2));
        },
        [](HWND d) {
            EXPECT_TRUE(controlHasFocus(GetDlgItem(d, 2)));
            // Control 2 is IDCANCEL. Had Enter gone to the default button instead, the result
            // below would be 42.
            postKey(GetDlgItem(d, 2), VK_RETURN);  // a focused push button takes Enter
        },
    });
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, templateOf(module.get(), 100), nullptr, formProc, 0), IDCANCEL);
}

TEST_F(Dialogs, NestedDialogsGiveTheIdleHandlerTheTopMost) {
    // Static because a lambda that becomes a plain DLGPROC cannot capture. The value is assigned
    // separately so that a repeated run does not keep a pointer from an earlier module.
    static const DLGTEMPLATE* inner;
    inner = templateOf(module.get(), 100);
    static std::vector<int> seen;
    seen.clear();
    DLGPROC outer = [](HWND d, UINT m, WPARAM wp, LPARAM) -> BOOL {
        if (m == WM_COMMAND && LOWORD(wp) == IDOK) {
            // The inner modal loop runs inside the outer dialog's WM_COMMAND, so the outer one
            // reaches EndDialog only after the inner one has returned.
            seen.push_back(DialogBoxIndirectParamA(nullptr, inner, d, formProc, 0));
            EndDialog(d, 5);
            return TRUE;
        }
        return m == WM_INITDIALOG;
    };
    static HWND outerDialog;
    // Both dialogs share one script: the first step gets the outer dialog and opens the inner one,
    // and the next idle call comes from the inner loop.
    driveDialog({
        [](HWND d) {
            outerDialog = d;
            postClick(GetDlgItem(d, IDOK));
        },
        [](HWND d) {
            EXPECT_NE(d, outerDialog);
            EXPECT_EQ(GetParent(d), outerDialog);
            EXPECT_FALSE(IsWindowEnabled(outerDialog));  // its owner waits
            postKey(GetDlgItem(d, 102), VK_ESCAPE);
        },
    });
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, templateOf(module.get(), 100), nullptr, outer, 0), 5);
    EXPECT_EQ(seen, (std::vector<int>{IDCANCEL}));
}

TEST_F(Dialogs, DamagedTemplateFailsWithMinusOneAndLeavesNothing) {
    size_t size = 0;
    const DLGTEMPLATE* good = templateOf(module.get(), 100, &size);
    // The damage is done to a copy, which leaves the module's own bytes as they were.
    std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(good), reinterpret_cast<const uint8_t*>(good) + size);
    // The first control's class atom (0xFFFF then 0x82) becomes one no class has.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 2)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xFF && bytes[i + 2] == 0x82 && bytes[i + 3] == 0) {
            bytes[i + 2] = 0x99;
            break;
        }
    static int inits;
    inits = 0;
    DLGPROC counting = [](HWND, UINT m, WPARAM, LPARAM) -> BOOL {
        // Counts the WM_INITDIALOG calls; zero shows that creation failed before the procedure was
        // asked to set anything up.
        inits += m == WM_INITDIALOG;
        return FALSE;
    };
    EXPECT_EQ(
        DialogBoxIndirectParamA(nullptr, reinterpret_cast<const DLGTEMPLATE*>(bytes.data()), nullptr, counting, 0), -1);
    EXPECT_EQ(inits, 0);
    // A custom class nobody registered fails the same way.
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, templateOf(module.get(), 110), nullptr, counting, 0), -1);
}

// A template found in a module is read no further than its resource: one whose caption runs to
// the end fails, though the same bytes with a terminator after them make a dialog.
TEST_F(Dialogs, TemplateCutShortInsideItsResourceFails) {
    HMODULE file = LoadLibraryExA(WINDOW_TEST_DIALOGS, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(file, nullptr);
    // Resource type 5 is RT_DIALOG.
    HRSRC found = FindResourceA(file, MAKEINTRESOURCEA(130), MAKEINTRESOURCEA(5));
    ASSERT_NE(found, nullptr);
    const auto* cut = static_cast<const uint8_t*>(LockResource(LoadResource(file, found)));
    DWORD size = SizeofResource(file, found);
    DLGPROC quiet = [](HWND, UINT m, WPARAM, LPARAM) -> BOOL { return m == WM_INITDIALOG; };
    // The pointer into the module itself has to be passed, since the limit comes from the resource
    // it lies in.
    EXPECT_EQ(CreateDialogIndirectParamA(nullptr, reinterpret_cast<const DLGTEMPLATE*>(cut), nullptr, quiet, 0),
              nullptr);
    std::vector<uint8_t> whole(cut, cut + size);
    // Four zero bytes make two 16-bit words, the first of which ends the caption.
    whole.resize(whole.size() + 4, 0);  // the caption's terminator, then the (empty) rest
    HWND d = CreateDialogIndirectParamA(nullptr, reinterpret_cast<const DLGTEMPLATE*>(whole.data()), nullptr, quiet, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(controlText(d), "Cut");
    DestroyWindow(d);
    FreeLibrary(file);
}

// Answers WM_USER with a value of its own, which shows that a message sent to the control arrived
// at this procedure.
LRESULT swatchProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_USER) return 0x5157;
    return DefWindowProcA(w, m, wp, lp);
}

TEST_F(Dialogs, CustomControlClassesAreFoundByName) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = swatchProc;
    wc.lpszClassName = "VkTestSwatch";
    // The class must exist before the dialog is created, or creation fails as it does in the
    // damaged template test.
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND d = CreateDialogIndirectParamA(
        nullptr, templateOf(module.get(), 110), nullptr,
        [](HWND, UINT m, WPARAM, LPARAM) -> BOOL { return m == WM_INITDIALOG; }, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(SendDlgItemMessageA(d, 111, WM_USER, 0, 0), 0x5157);
    RECT r;
    GetWindowRect(GetDlgItem(d, 111), &r);
    // A horizontal unit is a quarter of the character width and a vertical one an eighth of its
    // height, so 40 by 20 units are 10 advances by two and a half heights.
    EXPECT_EQ(r.right - r.left, 40 * FONT_ADVANCE / 4);  // dialog units through the font's cell
    EXPECT_EQ(r.bottom - r.top, 20 * FONT_HEIGHT / 8);
    DestroyWindow(d);
    // Comes after DestroyWindow, because a class cannot be unregistered while a window of it
    // exists. The damaged template test also relies on this name being free.
    EXPECT_TRUE(UnregisterClassA("VkTestSwatch", nullptr));
}

TEST_F(Dialogs, DefaultButtonMovesWithSetDefId) {
    HWND d = CreateDialogIndirectParamA(nullptr, templateOf(module.get(), 100), nullptr, formProc, 0);
    ASSERT_NE(d, nullptr);
    // The low word holds the button's id and the high word the flag that there is a default
    // button.
    EXPECT_EQ(SendMessageA(d, DM_GETDEFID, 0, 0), MAKELPARAM(IDOK, DC_HASDEFID));
    SendMessageA(d, DM_SETDEFID, IDCANCEL, 0);
    EXPECT_EQ(LOWORD(DWORD(SendMessageA(d, DM_GETDEFID, 0, 0))), IDCANCEL);
    // The button type is a number in the low style bits, not a flag, so it is compared under its
    // mask. Both buttons are checked because the old default has to become a plain one again.
    EXPECT_EQ(DWORD(GetWindowLongA(GetDlgItem(d, IDCANCEL), GWL_STYLE)) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    EXPECT_EQ(DWORD(GetWindowLongA(GetDlgItem(d, IDOK), GWL_STYLE)) & BS_TYPEMASK, BS_PUSHBUTTON);
    DestroyWindow(d);
}

TEST_F(Dialogs, ControlsPaintThemselves) {
    HWND d = CreateDialogIndirectParamA(nullptr, templateOf(module.get(), 100), nullptr, formProc, 0);
    ASSERT_NE(d, nullptr);
    ShowWindow(d, SW_SHOW);
    CheckDlgButton(d, 106, BST_CHECKED);
    // Paints at once; no message loop runs here that would deliver the paint before the pixels are
    // read.
    UpdateWindow(d);
    HWND bold = GetDlgItem(d, 106);
    HDC dc = GetDC(bold);
    RECT r;
    GetClientRect(bold, &r);
    int boxMiddle = (r.bottom - r.top) / 2;
    EXPECT_EQ(COLORREF(rasterPixel(dc, 6, boxMiddle)), GetSysColor(COLOR_WINDOWTEXT));  // the mark
    EXPECT_EQ(COLORREF(rasterPixel(dc, 1, boxMiddle)), GetSysColor(COLOR_WINDOW));      // inside the box
    ReleaseDC(bold, dc);
    CheckDlgButton(d, 106, BST_UNCHECKED);
    UpdateWindow(d);
    dc = GetDC(bold);
    // The pixel that held the mark has the window colour again, so the repaint also erases.
    EXPECT_EQ(COLORREF(rasterPixel(dc, 6, boxMiddle)), GetSysColor(COLOR_WINDOW));
    ReleaseDC(bold, dc);
    DestroyWindow(d);
}

TEST_F(Dialogs, PictureOfADialogIsAPngOfItsSize) {
    ScratchFolder folder("dialog-picture-");
    ASSERT_TRUE(folder.made());
    HWND d = CreateDialogIndirectParamA(nullptr, templateOf(module.get(), 100), nullptr, formProc, 0);
    ASSERT_NE(d, nullptr);
    ShowWindow(d, SW_SHOW);
    ASSERT_TRUE(writeWindowPicture(d, folder.at("form.png")));
    FILE* f = std::fopen(folder.at("form.png").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char head[24] = {};
    EXPECT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
    std::fclose(f);
    // The first byte of a PNG signature is not text, so the name is read from offset 1.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head) + 1, 3), "PNG");
    RECT r;
    GetClientRect(d, &r);
    // PNG stores its numbers with the high byte first: 00 00 01 2C gives 256 + 44 = 300. Width and
    // height stand at offsets 16 and 20, after the 8-byte signature and the header chunk's length
    // and type.
    auto big32 = [&](int at) { return LONG(head[at] << 24 | head[at + 1] << 16 | head[at + 2] << 8 | head[at + 3]); };
    EXPECT_EQ(big32(16), r.right);
    EXPECT_EQ(big32(20), r.bottom);
    DestroyWindow(d);
}

// ---- controls on their own ----

std::vector<std::string> parentHeard;

// Plays the owner of the controls under test: it writes down the notifications it gets and answers
// the owner-draw questions. Comparisons are answered but not recorded, as their number depends on
// how the list sorts.
LRESULT parentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
        case WM_COMMAND:
            parentHeard.push_back("command " + std::to_string(HIWORD(wp)));
            return 0;
        case WM_MEASUREITEM:
            parentHeard.push_back("measure");
            // The list takes its row height from this answer, and a test reads the 20 back.
            reinterpret_cast<MEASUREITEMSTRUCT*>(static_cast<intptr_t>(lp))->itemHeight = 20;
            return TRUE;
        case WM_DRAWITEM: {
            auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(static_cast<intptr_t>(lp));
            // itemID is unsigned; the cast makes the "no item" value read as -1.
            parentHeard.push_back("draw " + std::to_string(int(d->itemID)) + " " + std::to_string(d->itemAction));
            return TRUE;
        }
        case WM_DELETEITEM:
            parentHeard.push_back(
                "delete " + std::to_string(reinterpret_cast<DELETEITEMSTRUCT*>(static_cast<intptr_t>(lp))->itemData));
            return TRUE;
        case WM_COMPAREITEM: {
            auto* c = reinterpret_cast<COMPAREITEMSTRUCT*>(static_cast<intptr_t>(lp));
            // A three-way result: 10 against 30 gives -1, so the list puts 10 first.
            return c->itemData1 < c->itemData2 ? -1 : c->itemData1 > c->itemData2 ? 1 : 0;
        }
        default:
            return DefWindowProcA(w, m, wp, lp);
    }
}

class Controls : public WindowLeakCheck {
protected:
    void SetUp() override {
        WindowLeakCheck::SetUp();
        parentHeard.clear();
        WNDCLASSA wc{};
        wc.lpfnWndProc = parentProc;
        wc.lpszClassName = "VkControlParent";
        ASSERT_NE(RegisterClassA(&wc), 0);
        parent = CreateWindowExA(0, "VkControlParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                 nullptr, nullptr);
    }
    // Destroying the parent takes its children along, and it must go before its class can be
    // unregistered. The leak check runs last, when both are gone.
    void TearDown() override {
        DestroyWindow(parent);
        UnregisterClassA("VkControlParent", nullptr);
        WindowLeakCheck::TearDown();
    }
    // For a child window the menu argument carries the control's id.
    HWND child(const char* cls, DWORD style, int id = 9) {
        return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | style, 0, 0, 120, 100, parent,
                               reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    }
    static LRESULT add(HWND list, const char* s) {
        return SendMessageA(list, LB_ADDSTRING, 0, LPARAM(reinterpret_cast<intptr_t>(s)));
    }
    HWND parent = nullptr;
};

TEST_F(Controls, EditTellsChangeAlsoAfterSetText) {
    HWND edit = child("Edit", 0);
    SetWindowTextA(edit, "abc");
    EXPECT_EQ(parentHeard, (std::vector<std::string>{"command " + std::to_string(EN_CHANGE)}));
    // From 0 to -1 selects the whole text, so the replacement leaves "xy" and not a mixture with
    // "abc".
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SendMessageA(edit, EM_REPLACESEL, 0, LPARAM(reinterpret_cast<intptr_t>("xy")));
    EXPECT_EQ(controlText(edit), "xy");
    // With room for three characters, 'z' still fits after "xy" and 'w' is dropped.
    SendMessageA(edit, EM_LIMITTEXT, 3, 0);
    SendMessageA(edit, WM_CHAR, 'z', 0);
    SendMessageA(edit, WM_CHAR, 'w', 0);  // past the limit
    EXPECT_EQ(controlText(edit), "xyz");
    // EM_GETLINE reads the buffer's size from its first 16-bit word, here 8 with the low byte
    // first. It adds no terminator, so the text below is taken by its length.
    char line[8] = {8, 0};
    EXPECT_EQ(SendMessageA(edit, EM_GETLINE, 0, LPARAM(reinterpret_cast<intptr_t>(line))), 3);
    EXPECT_EQ(std::string(line, 3), "xyz");
    EXPECT_EQ(SendMessageA(edit, EM_LINELENGTH, 0, 0), 3);
}

TEST_F(Controls, FindStringIsACaseInsensitivePrefixSearchThatWraps) {
    HWND list = child("ListBox", 0);
    // The list has no LBS_SORT, so the indexes follow this order.
    for (const char* s : {"apple", "Banana", "avocado", "APRICOT"}) add(list, s);
    struct Case {
        int start;
        const char* text;
        LRESULT found;
    } cases[] = {
        {-1, "a", 0}, {0, "A", 2}, {2, "ap", 3}, {3, "a", 0}, {1, "b", 1}, {-1, "c", LB_ERR}, {-1, "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SendMessageA(list, LB_FINDSTRING, WPARAM(c.start), LPARAM(reinterpret_cast<intptr_t>(c.text))),
                  c.found)
            << c.start << " " << c.text;
    EXPECT_EQ(SendMessageA(list, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(reinterpret_cast<intptr_t>("apricot"))), 3);
    // An exact search needs the whole text, so a mere prefix finds nothing, though case still does
    // not matter.
    EXPECT_EQ(SendMessageA(list, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(reinterpret_cast<intptr_t>("apri"))), LB_ERR);
    EXPECT_EQ(SendMessageA(list, LB_SELECTSTRING, WPARAM(-1), LPARAM(reinterpret_cast<intptr_t>("ban"))), 1);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
}

TEST_F(Controls, ListWithoutStringsKeepsTheDataAndAsksItsParent) {
    // Owner-drawn without LBS_HASSTRINGS, so the value passed to LB_ADDSTRING is the item itself
    // and not a pointer to text.
    HWND list = child("ListBox", LBS_OWNERDRAWFIXED | LBS_SORT);
    EXPECT_EQ(parentHeard, (std::vector<std::string>{"measure"}));
    EXPECT_EQ(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0), 20);
    for (LPARAM v : {30, 10, 20}) SendMessageA(list, LB_ADDSTRING, 0, v);  // sorted by WM_COMPAREITEM
    std::vector<ListItemState> items = listItems(list);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].data, 10u);
    EXPECT_EQ(items[2].data, 30u);
    DWORD data = 0;
    // Without strings LB_GETTEXT copies the item's four bytes of data and returns that size.
    EXPECT_EQ(SendMessageA(list, LB_GETTEXT, 1, LPARAM(reinterpret_cast<intptr_t>(&data))), 4);
    EXPECT_EQ(data, 20u);
    // The search value is compared as data too: 30 is at index 2 after sorting.
    EXPECT_EQ(SendMessageA(list, LB_FINDSTRING, WPARAM(-1), 30), 2);
    parentHeard.clear();
    SendMessageA(list, LB_DELETESTRING, 0, 0);
    EXPECT_EQ(parentHeard, (std::vector<std::string>{"delete 10"}));
    parentHeard.clear();
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(parentHeard, (std::vector<std::string>{"delete 20", "delete 30"}));
    parentHeard.clear();
    SetFocus(list);  // an empty list draws its focus as item -1
    EXPECT_EQ(parentHeard, (std::vector<std::string>{"draw -1 " + std::to_string(ODA_FOCUS)}));
    SendMessageA(list, LB_ADDSTRING, 0, 77);
    // Drops whatever the insertion reported, so that the record holds just what destroying the
    // list sends.
    parentHeard.clear();
    DestroyWindow(list);
    EXPECT_EQ(parentHeard, (std::vector<std::string>{"delete 77"}));
}

TEST_F(Controls, MultipleSelectionAndItemData) {
    HWND list = child("ListBox", LBS_MULTIPLESEL);
    for (const char* s : {"a", "b", "c"}) add(list, s);
    SendMessageA(list, LB_SETITEMDATA, 2, 0x1234);
    EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 2, 0), 0x1234);
    SendMessageA(list, LB_SETSEL, TRUE, 0);
    SendMessageA(list, LB_SETSEL, TRUE, 2);
    EXPECT_EQ(SendMessageA(list, LB_GETSELCOUNT, 0, 0), 2);
    // Room for four indexes while two are selected, 0 and 2; the count returned tells how many
    // entries were filled.
    int picked[4] = {};
    EXPECT_EQ(SendMessageA(list, LB_GETSELITEMS, 4, LPARAM(reinterpret_cast<intptr_t>(picked))), 2);
    EXPECT_EQ(picked[1], 2);
    // LB_SETCURSEL belongs to single-selection lists and is refused here.
    EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(SendMessageA(list, LB_GETTEXTLEN, 7, 0), LB_ERR);
}

TEST_F(Controls, StaticRemembersWhichIconItShows) {
    HWND icon = child("Static", SS_ICON);
    HICON shown = LoadIconA(nullptr, IDI_EXCLAMATION);
    // Returns the icon shown before, and there was none.
    EXPECT_EQ(SendMessageA(icon, STM_SETICON, WPARAM(reinterpret_cast<uintptr_t>(shown)), 0), 0);
    HICON asked = reinterpret_cast<HICON>(static_cast<intptr_t>(SendMessageA(icon, STM_GETICON, 0, 0)));
    EXPECT_EQ(asked, shown);
    // 32515 is the number behind IDI_EXCLAMATION, so the handle still tells which stock icon it
    // came from.
    EXPECT_EQ(imageResourceId(asked), 32515u);
}

TEST_F(Controls, DisabledButtonsIgnoreClicks) {
    HWND button = child("Button", BS_AUTOCHECKBOX);
    EnableWindow(button, FALSE);
    // The click waits in the queue, and no dialog loop runs here, so the test pumps the messages
    // itself before it looks.
    postClick(button);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    EXPECT_EQ(controlCheck(button), BST_UNCHECKED);
    EnableWindow(button, TRUE);
    postClick(button);
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    EXPECT_EQ(controlCheck(button), BST_CHECKED);
    // Looks at the last notification only, whatever the parent heard before it.
    EXPECT_EQ(parentHeard.back(), "command " + std::to_string(BN_CLICKED));
}

}  // namespace
