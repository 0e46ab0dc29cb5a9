// Helpers that take their texts and clipboard formats from the English language library: the
// Browse, file error boxes, storage failure messages, the unknown user type, descriptors built
// from OLE 1 data, and paste entries.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "oleui/dialog_utilities.h"
#include "oleui/ole_std.h"
#include "oleui/storage_and_monikers.h"
#include "oleui/units_and_classes.h"
#include "ole_test_doubles.h"
#include "oleui_language_fixture.h"
#include "platform/clipboard.h"
#include "platform/code_page.h"
#include "scratch_folder.h"

namespace {

// English is chosen before each test, but nothing is loaded yet. The first string a helper asks
// for loads the library, while a test that reads registered formats has to load it explicitly.
class LanguageUsers : public OleUILanguageTest {
protected:
    void SetUp() override {
        OleUILanguageTest::SetUp();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // against a library that was not chosen.
        ASSERT_EQ(OleUIInitLanguage("EN"), 0u);
    }
};

// Records the dialog notices the Browse sends its owner.
struct OwnerNotice {
    std::string kind;
    WPARAM id;
    // Held as a string of its own, because the pointer in lParam belongs to the sender and need
    // not outlive the message.
    std::string help;
};
std::vector<OwnerNotice> ownerNotices;
// The test for a nonzero message keeps WM_NULL from matching a notice number that is still 0. In
// such a message lParam need not point to text, and building the string from it would fail.
LRESULT recordingOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const char* help = reinterpret_cast<const char*>(static_cast<uintptr_t>(lParam));
    if (message && message == oleuiMessages().dialogEntry) ownerNotices.push_back({"entry", wParam, help});
    if (message && message == oleuiMessages().dialogExit) ownerNotices.push_back({"exit", wParam, help});
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(LanguageUsers, BrowseRunsTheFileDialogBetweenEntryAndExitNotices) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = recordingOwnerProc;
    wc.lpszClassName = "BrowseOwner";
    RegisterClassA(&wc);
    HWND owner = CreateWindowA("BrowseOwner", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ScratchFolder folder("oleui-browse");
    // The temporary stream is closed at the end of the statement, so the file exists before the
    // dialog is asked to accept it.
    std::ofstream(folder.at("chart.doc")) << "x";
    ownerNotices.clear();

    // The dialog as shown: the library's title, and the hook's text on OK under the new shell.
    std::string title;
    // This handler plays the user: while the dialog waits it reads the title, types the path and
    // presses OK. The OK is posted, not sent, so the handler returns before the dialog begins to
    // close.
    setDialogIdleHandler([&](HWND dialog) {
        char text[64] = "";
        GetWindowTextA(dialog, text, sizeof text);
        title = text;
        SetDlgItemTextA(dialog, FILE_NAME_EDIT, folder.at("chart.doc").c_str());
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    char file[MAX_PATH] = "";
    // The buffer starts empty and the folder is passed separately, so the path checked below comes
    // from what was typed in the dialog.
    EXPECT_TRUE(BrowseForFile(owner, file, folder.path().c_str(), sizeof file, 0, 0));
    // The handler captures local variables by reference and would answer the later dialogs too, so
    // it is removed at once.
    setDialogIdleHandler(nullptr);
    EXPECT_EQ(std::string(file), folder.at("chart.doc"));
    EXPECT_EQ(title, "Browse");
    // The size is asserted before the elements are read. Exactly two notices, in the order entry
    // and exit, show that the owner is told once on each side of the dialog.
    ASSERT_EQ(ownerNotices.size(), 2u);
    EXPECT_EQ(ownerNotices[0].kind, "entry");
    EXPECT_EQ(ownerNotices[0].id, 32253u);
    EXPECT_EQ(ownerNotices[0].help, "OMXHLPEN.HLP>Overview");
    EXPECT_EQ(ownerNotices[1].kind, "exit");

    // An empty choice stands for a cancelled dialog. The calls after it fail for other reasons: no
    // buffer, a buffer of size 0, and a filter string the library does not have.
    scriptFileDialogChoice(std::nullopt);
    EXPECT_FALSE(BrowseForFile(owner, file, nullptr, sizeof file, 0, 0)) << "cancelled";
    EXPECT_FALSE(BrowseForFile(owner, nullptr, nullptr, sizeof file, 0, 0));
    EXPECT_FALSE(BrowseForFile(owner, file, nullptr, 0, 0, 0));
    EXPECT_FALSE(BrowseForFile(owner, file, nullptr, sizeof file, 32499, 0)) << "missing filter string";
    DestroyWindow(owner);
    UnregisterClassA("BrowseOwner", nullptr);
}

// What the hook's dialog asks of its parent.
std::vector<std::pair<WPARAM, std::string>> controlTexts;
// For CDM_SETCONTROLTEXT wParam is the control's id and lParam its new text. The text is copied
// while the message is being handled, as the pointer is the sender's.
LRESULT recordingParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == CDM_SETCONTROLTEXT)
        controlTexts.emplace_back(wParam, reinterpret_cast<const char*>(static_cast<uintptr_t>(lParam)));
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(LanguageUsers, TheHookNamesTheOkButtonUnderTheNewShell) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = recordingParentProc;
    wc.lpszClassName = "BrowseParent";
    RegisterClassA(&wc);
    HWND parent = CreateWindowA("BrowseParent", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // In an Explorer-style file dialog the hook receives a child window, while the OK button
    // belongs to its parent. This pair of windows rebuilds that relation so the message can be
    // caught.
    HWND child = CreateWindowA("BrowseParent", "", WS_CHILD, 0, 0, 5, 5, parent, nullptr, nullptr, nullptr);
    controlTexts.clear();
    EXPECT_EQ(BrowseFileHookProc(child, WM_INITDIALOG, 0, 0), UINT(TRUE));
    // The hook leaves a command to the dialog by returning FALSE. The single entry asserted next
    // also shows that it does not set the text a second time.
    EXPECT_EQ(BrowseFileHookProc(child, WM_COMMAND, IDOK, 0), UINT(FALSE));
    ASSERT_EQ(controlTexts.size(), 1u);
    EXPECT_EQ(controlTexts[0].first, WPARAM(IDOK));
    EXPECT_EQ(controlTexts[0].second, "Insert");
    // Destroying the parent takes the child with it, and the class can be unregistered once no
    // window uses it.
    DestroyWindow(parent);
    UnregisterClassA("BrowseParent", nullptr);
}

TEST_F(LanguageUsers, FileErrorBoxesPickTheirTextByTheError) {
    struct Case {
        DWORD error;
        // Just the start of the message is compared, the file name and the first words after the
        // line break, so the rest of a text may differ.
        const char* begins;
    };
    // Both not-found errors share one text, and the disk-full error, which has none of its own
    // among these, gets the general one.
    const Case cases[] = {{ERROR_FILE_NOT_FOUND, "a.doc\nThe file was not found."},
                          {ERROR_PATH_NOT_FOUND, "a.doc\nThe file was not found."},
                          {ERROR_ACCESS_DENIED, "a.doc\nAccess to the file was denied."},
                          {ERROR_SHARING_VIOLATION, "a.doc\nThe file is in use"},
                          {ERROR_DISK_FULL, "a.doc\nThe file could not be opened."}};
    // The boxes are recorded in the order they are shown, so call i belongs to case i in the loop
    // below.
    for (const Case& c : cases) ShowFileErrorBox(nullptr, c.error, "a.doc");
    const auto& calls = messageBoxCalls();
    // This has to be fatal: the loop runs over the calls and would read past the table if more
    // boxes had appeared than there are cases.
    ASSERT_EQ(calls.size(), std::size(cases));
    for (size_t i = 0; i < calls.size(); ++i) {
        // rfind with position 0 can match at the very start alone, which makes it a test for a
        // prefix.
        EXPECT_EQ(calls[i].text->rfind(cases[i].begins, 0), 0u) << *calls[i].text;
        EXPECT_EQ(calls[i].style, 0u);
    }
}

TEST_F(LanguageUsers, StorageFailuresShowTheLibrarysText) {
    ScratchFolder folder("oleui-storage-text");
    std::u16string missing = ansiToWide(folder.at("missing.ole"));
    // Nothing was created under this name, so opening must fail, return null and show one box.
    EXPECT_EQ(OleStdOpenRootStorage(missing.c_str(), STGM_SHARE_EXCLUSIVE), nullptr);
    std::u16string existing = ansiToWide(folder.at("there.ole"));
    std::ofstream(folder.at("there.ole")) << "x";
    // The mode lacks STGM_CREATE, so a file already there makes the creation fail instead of being
    // replaced.
    EXPECT_EQ(OleStdCreateRootStorage(existing.c_str(), STGM_SHARE_EXCLUSIVE), nullptr);
    const auto& calls = messageBoxCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, "The document could not be opened.");
    EXPECT_EQ(calls[0].owner, nullptr);
    EXPECT_FALSE(calls[0].caption.has_value());
    EXPECT_EQ(calls[0].style, UINT(MB_ICONEXCLAMATION));
    EXPECT_EQ(calls[1].text, "The document could not be created.");
}

TEST_F(LanguageUsers, AnUnregisteredClassHasTheUnknownType) {
    constexpr CLSID kNobody = {0x99, 0x98, 0x97, {1, 1, 1, 1, 1, 1, 1, 1}};
    char16_t buffer[64];
    // The result counts the terminator: the text has 19 characters, which gives 20. The size
    // passed in is in characters, not bytes.
    EXPECT_EQ(OleStdGetUserTypeName(kNobody, buffer, 64, nullptr), 20u);
    EXPECT_EQ(std::u16string(buffer), u"Unknown Object Type");
}

// The size is given explicitly because the OLE 1 texts contain zero bytes, at which a conversion
// from a plain C string would stop.
std::vector<uint8_t> bytesOf(const char* text, size_t size) { return std::vector<uint8_t>(text, text + size); }

// The offset counts bytes from the start of the block, so it is added before the cast to
// characters. The text is copied while the block is locked and must have its terminator inside it.
std::u16string textAt(HGLOBAL block, DWORD offset) {
    auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
    std::u16string text(reinterpret_cast<const char16_t*>(bytes + offset));
    GlobalUnlock(block);
    return text;
}

TEST_F(LanguageUsers, DescriptorsFromOwnerLinkAndFileNameDataStayWithinTheirBlocks) {
    // Chart is the class name in the offered data, and this entry gives it the display name
    // expected in the descriptor.
    ASSERT_TRUE(registryLoadText("vkregistry 1\n[HKEY_CLASSES_ROOT\\Chart]\n@ = sz:\"Veskor Chart\"\n"));
    // The format numbers are read directly below, and they exist once the library has been loaded,
    // not when it is merely chosen.
    ASSERT_EQ(LoadResourceLibrary(), OLEUI_SUCCESS);
    const OleUIClipboardFormats& formats = oleuiClipboardFormats();
    ScriptedDataObject data;
    // The 21 bytes are Chart with its zero (6), doc.cht with its zero (8) and Sheet1 with its zero
    // (7).
    data.offerBytes(CLIPFORMAT(formats.ownerLink), bytesOf("Chart\0doc.cht\0Sheet1\0", 21));
    STGMEDIUM medium{};
    CLIPFORMAT format = 0;
    HGLOBAL block = OleStdFetchObjectDescriptor(&data, &medium, &format);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(format, formats.ownerLink);
    EXPECT_EQ(medium.tymed, DWORD(TYMED_NULL)) << "the fetched data was freed";
    auto* descriptor = static_cast<OBJECTDESCRIPTOR*>(GlobalLock(block));
    // The offsets are taken out before the unlock, since textAt locks the block again for itself.
    DWORD type = descriptor->dwFullUserTypeName, source = descriptor->dwSrcOfCopy;
    EXPECT_EQ(descriptor->dwDrawAspect, DWORD(DVASPECT_CONTENT));
    GlobalUnlock(block);
    EXPECT_EQ(textAt(block, type), u"Veskor Chart");
    // The source joins the display name, the file and the item with spaces, and the class name
    // Chart is replaced by its registered name.
    EXPECT_EQ(textAt(block, source), u"Veskor Chart doc.cht Sheet1");
    // The caller owns the returned block and has to free it.
    GlobalFree(block);

    // The item runs to the end of the block without its terminator: nothing is built.
    ScriptedDataObject open;
    // One byte less than above cuts off the last zero, so a plain string read of the item would
    // run out of the block.
    open.offerBytes(CLIPFORMAT(formats.ownerLink), bytesOf("Chart\0doc.cht\0Sheet1", 20));
    EXPECT_EQ(OleStdFetchObjectDescriptor(&open, &medium, &format), nullptr);

    ScriptedDataObject file;
    // 17 is the 16 characters of the path and the terminator. With no class or item to add, the
    // path alone becomes the source.
    file.offerBytes(CLIPFORMAT(formats.fileName), bytesOf("/docs/report.txt\0", 17));
    block = OleStdFetchObjectDescriptor(&file, &medium, &format);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(format, formats.fileName);
    descriptor = static_cast<OBJECTDESCRIPTOR*>(GlobalLock(block));
    source = descriptor->dwSrcOfCopy;
    GlobalUnlock(block);
    EXPECT_EQ(textAt(block, source), u"/docs/report.txt");
    GlobalFree(block);

    ScriptedDataObject nothing;
    EXPECT_EQ(OleStdFetchObjectDescriptor(&nothing, &medium, &format), nullptr);
}

TEST_F(LanguageUsers, PasteEntriesAreMarkedByWhatTheDataOffers) {
    UINT rtf = RegisterClipboardFormatA("Rich Text");
    ScriptedDataObject data;
    data.offerBytes(CLIPFORMAT(rtf), bytesOf("{\\rtf}", 6));
    OLEUIPASTEENTRY entries[3] = {};
    // The data offers no CF_TEXT, so this entry can never be marked. Its scratch field is set to 1
    // further down to show that old marks are wiped.
    entries[0].fmtetc = {CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    entries[1].fmtetc = {CLIPFORMAT(rtf), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL | TYMED_ISTREAM};
    entries[1].dwFlags = OLEUIPASTE_LINKTYPE1;  // link only: not for a plain paste
    entries[2].fmtetc = {CLIPFORMAT(rtf), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    entries[2].dwFlags = OLEUIPASTE_PASTE;
    entries[0].dwScratchSpace = 1;
    OleStdMarkPasteEntries(&data, entries, 3);
    EXPECT_EQ(entries[0].dwScratchSpace, 0u) << "cleared first";
    EXPECT_EQ(entries[1].dwScratchSpace, 0u) << "asks for more media than offered";
    EXPECT_EQ(entries[2].dwScratchSpace, 1u);
    // Entry 0 is not offered and entry 1 carries a link flag alone, so the first entry fit for a
    // plain paste is index 2.
    EXPECT_EQ(OleStdGetPasteEntryIndex(&data, entries, 3), 2);

    // An entry of format 0 is always there.
    OLEUIPASTEENTRY any[1] = {};
    EXPECT_EQ(OleStdGetPasteEntryIndex(&data, any, 1), 0);
    // With a count of 0 the same array gives -1, so the entry is not even looked at.
    EXPECT_EQ(OleStdGetPasteEntryIndex(&data, any, 0), -1);
    ScriptedDataObject nothing;
    EXPECT_EQ(OleStdGetPasteEntryIndex(&nothing, entries, 3), -1);
}

}  // namespace
