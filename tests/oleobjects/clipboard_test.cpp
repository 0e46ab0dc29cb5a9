// The OLE clipboard: holding the object placed, flushing it into global memory, and the chain of
// clipboard viewers.
#include <cstring>
#include <string>
#include <vector>
#include "com_ref.h"
#include "leak_check.h"
#include "ole_test_doubles.h"
#include "platform/clipboard.h"
#include "platform/global_memory.h"
#include "platform/windows.h"

namespace {

using OleClipboard = LeakCheckTest;

// Returns the bytes that the object gives for one format, or "(none)" when GetData fails. The
// length comes from GlobalSize and not from a terminator, so five offered bytes compare equal to
// "hello" only if the block reports exactly 5.
std::string textOf(IDataObject* data, CLIPFORMAT format) {
    FORMATETC asked{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&asked, &medium))) return "(none)";
    std::string text(static_cast<const char*>(GlobalLock(medium.hGlobal)), GlobalSize(medium.hGlobal));
    GlobalUnlock(medium.hGlobal);
    // The block may go only after its bytes have been copied into the string and the lock has been
    // given back.
    ReleaseStgMedium(&medium);
    return text;
}

TEST_F(OleClipboard, HoldsThePlacedObjectAndReleasesTheOneBefore) {
    ScriptedDataObject first, second;
    EXPECT_EQ(OleGetClipboard(nullptr), E_INVALIDARG);
    Ref<IDataObject> got;
    // This relies on an empty clipboard at the start, which is why tests that place an object
    // finish with OleSetClipboard(nullptr).
    EXPECT_EQ(OleGetClipboard(got.out()), E_FAIL) << "empty";
    EXPECT_EQ(OleSetClipboard(&first), S_OK);
    // A test double starts with the one reference of its owner, and the clipboard adds the second.
    // Replacing the object must bring this back to 1.
    EXPECT_EQ(first.refs, 2u);
    EXPECT_EQ(OleIsCurrentClipboard(&first), S_OK);
    EXPECT_EQ(OleIsCurrentClipboard(&second), S_FALSE);
    EXPECT_EQ(OleSetClipboard(&second), S_OK);
    EXPECT_EQ(first.refs, 1u);
    ASSERT_EQ(OleGetClipboard(got.out()), S_OK);
    EXPECT_EQ(got.get(), &second);
    // The three are the test's own reference, the clipboard's and the one in got. Resetting got
    // first lets the later count of 1 show what emptying the clipboard released.
    EXPECT_EQ(second.refs, 3u);
    got.reset();
    EXPECT_EQ(OleSetClipboard(nullptr), S_OK);
    EXPECT_EQ(second.refs, 1u);
    EXPECT_EQ(OleIsCurrentClipboard(&second), S_FALSE);
}

TEST_F(OleClipboard, FlushedDataStaysReadableAfterItsSourceIsGone) {
    CLIPFORMAT native = CLIPFORMAT(RegisterClipboardFormatA("Native"));
    {
        // The source lives only in this inner block, so the reads further down cannot reach it and
        // must be answered from what the flush copied.
        ScriptedDataObject source;
        source.offerBytes(CF_TEXT, {'h', 'e', 'l', 'l', 'o'});
        source.offerBytes(native, {1, 2, 3});
        source.offerPicture(0x0000FF);
        ASSERT_EQ(OleSetClipboard(&source), S_OK);
        ASSERT_EQ(OleFlushClipboard(), S_OK);
        EXPECT_EQ(source.refs, 1u) << "the flush releases the source";
        // Three formats are offered and each is fetched once, during the flush.
        EXPECT_EQ(source.fetches, 3);
        EXPECT_EQ(OleIsCurrentClipboard(&source), S_FALSE);
    }
    Ref<IDataObject> copy;
    ASSERT_EQ(OleGetClipboard(copy.out()), S_OK);
    EXPECT_EQ(textOf(copy.get(), CF_TEXT), "hello");
    EXPECT_EQ(textOf(copy.get(), native), std::string("\1\2\3"));
    // textOf released the first medium, so a second read would fail if the clipboard had handed
    // out its own block and not a copy.
    EXPECT_EQ(textOf(copy.get(), CF_TEXT), "hello") << "each read is a fresh copy";
    FORMATETC picture{CF_METAFILEPICT, nullptr, DVASPECT_CONTENT, -1, TYMED_MFPICT};
    STGMEDIUM medium{};
    ASSERT_EQ(copy->GetData(&picture, &medium), S_OK);
    auto* p = static_cast<METAFILEPICT*>(GlobalLock(medium.hMetaFilePict));
    EXPECT_EQ(p->xExt, 2000);
    EXPECT_NE(p->hMF, nullptr);
    GlobalUnlock(medium.hMetaFilePict);
    ReleaseStgMedium(&medium);
    FORMATETC missing{CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI};
    EXPECT_EQ(copy->GetData(&missing, &medium), DV_E_FORMATETC);
    // An aspect of 0 names no view at all, so the request is refused although CF_TEXT is on offer.
    // The bitmap request above is well formed and fails because nobody offered that format.
    FORMATETC malformed{CF_TEXT, nullptr, 0, -1, TYMED_HGLOBAL};
    EXPECT_EQ(copy->QueryGetData(&malformed), DV_E_FORMATETC);
    FORMATETC canonical{};
    EXPECT_EQ(copy->GetCanonicalFormatEtc(&picture, &canonical), DATA_S_SAMEFORMATETC);
    EXPECT_EQ(canonical.ptd, nullptr);
    // The flushed data is held both by this reference and by the clipboard, and both must let go
    // before it can be freed.
    copy.reset();
    EXPECT_EQ(OleSetClipboard(nullptr), S_OK);
}

// A window procedure is a plain function and cannot capture a test's locals, so the log is shared
// at file level. The test clears it before each step it wants to check alone.
std::vector<std::string> viewerLog;

// Logs under the window's title, then passes the message to the window stored in the
// "NextCBViewer" property. Logging comes before passing on, so the log lists the chain from its
// head to its tail.
LRESULT viewerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    char name[16] = "";
    if (m == WM_DRAWCLIPBOARD || m == WM_CHANGECBCHAIN) GetWindowTextA(w, name, sizeof name);
    if (m == WM_DRAWCLIPBOARD) {
        viewerLog.push_back(std::string(name) + " draw");
        // Each viewer passes the notice on to the one after it, as viewers do.
        HWND next = reinterpret_cast<HWND>(GetPropA(w, "NextCBViewer"));
        if (next) SendMessageA(next, m, wp, lp);
        return 0;
    }
    if (m == WM_CHANGECBCHAIN) {
        viewerLog.push_back(std::string(name) + " chain");
        HWND next = reinterpret_cast<HWND>(GetPropA(w, "NextCBViewer"));
        // Here wp is the viewer leaving the chain and lp is the one after it. With b followed by
        // a, removing a makes b store null as its next and a hears nothing. Any other viewer in
        // between would pass the message along until the neighbour of the leaving window is
        // reached.
        if (reinterpret_cast<HWND>(wp) == next)
            SetPropA(w, "NextCBViewer", reinterpret_cast<HANDLE>(lp));
        else if (next)
            SendMessageA(next, m, wp, lp);
        return 0;
    }
    // Window properties belong to whoever set them and should be removed before the window is
    // gone.
    if (m == WM_DESTROY) RemovePropA(w, "NextCBViewer");
    return DefWindowProcA(w, m, wp, lp);
}

TEST_F(OleClipboard, ViewersHearOfChangesAlongTheChain) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = viewerProc;
    wc.lpszClassName = "ClipboardViewerTest";
    ASSERT_NE(RegisterClassA(&wc), 0);
    viewerLog.clear();
    HWND a = CreateWindowA("ClipboardViewerTest", "a", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND b = CreateWindowA("ClipboardViewerTest", "b", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(SetClipboardViewer(a), nullptr);
    EXPECT_EQ(viewerLog, std::vector<std::string>{"a draw"}) << "told during the call";
    // The new viewer becomes the head and gets back the old head, which it must remember itself.
    // The notice sent during this call finds no property on b yet, so it stops there, and the log
    // is cleared after the link is stored.
    HWND afterB = SetClipboardViewer(b);
    EXPECT_EQ(afterB, a);
    SetPropA(b, "NextCBViewer", reinterpret_cast<HANDLE>(afterB));
    viewerLog.clear();
    clipboardChanged();
    EXPECT_EQ(viewerLog, (std::vector<std::string>{"b draw", "a draw"}));
    viewerLog.clear();
    ScriptedDataObject data;
    OleSetClipboard(&data);
    EXPECT_EQ(viewerLog, (std::vector<std::string>{"b draw", "a draw"})) << "placing data is a change";
    // The object is a local, so the clipboard must drop it before the test ends. This is a change
    // too, and its notices are cleared from the log.
    OleSetClipboard(nullptr);
    viewerLog.clear();
    EXPECT_TRUE(ChangeClipboardChain(a, nullptr));
    EXPECT_EQ(viewerLog, std::vector<std::string>{"b chain"});
    viewerLog.clear();
    clipboardChanged();
    EXPECT_EQ(viewerLog, std::vector<std::string>{"b draw"});
    // Since b is the head and has no successor, removing it leaves the chain empty.
    EXPECT_TRUE(ChangeClipboardChain(b, nullptr));
    EXPECT_EQ(GetClipboardViewer(), nullptr);
    // Windows are destroyed first, because a class cannot be unregistered while windows of it
    // exist.
    DestroyWindow(a);
    DestroyWindow(b);
    UnregisterClassA("ClipboardViewerTest", nullptr);
}

}  // namespace
