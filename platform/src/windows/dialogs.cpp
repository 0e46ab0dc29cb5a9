// Dialogs: templates read with every field checked, the dialog and its controls made from them,
// the default dialog procedure, the modal loop with its idle handler and guard, and the item calls.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include "window_internal.h"
#include "../module_resources/module_resources_internal.h"
#include "platform/code_page.h"
#include "platform/result_codes.h"

namespace vkwin {
namespace {

// Turns dialog templates into windows and runs them. readTemplate decodes the packed data into a
// Template, and createDialog builds the window and its controls from it, then sends WM_INITDIALOG.
// DefDlgProcA offers each message to the dialog's own procedure before applying defaults.
// DialogBoxIndirectParamA adds a loop that pumps messages until EndDialog sets the ended flag in
// the Window record, and only then destroys the window. In that loop IsDialogMessageA turns keys
// into commands and focus moves, while the idle handler and guard act when no message is waiting.
struct DialogState : ControlState {
    // Zero means that no default was set by message; DM_GETDEFID then looks for a button with the
    // default style.
    int defId = 0;
    // The dialog and its controls all use this one font, but only this record deletes it, so it
    // must live as long as they do.
    HFONT ownedFont = nullptr;
    ~DialogState() override {
        if (ownedFont) DeleteObject(ownedFont);
    }
};

DialogState* dialogState(HWND dialog) {
    std::shared_ptr<Window> w = windowOf(dialog);
    // The flag is tested before the cast because other windows keep their own kinds of state in
    // the same slot. It is null until createDialog has set both, so callers must check.
    return w && w->dialog ? static_cast<DialogState*>(w->control.get()) : nullptr;
}

// ---- templates ----

struct TemplateControl {
    DWORD style = 0, exStyle = 0;
    SHORT x = 0, y = 0, cx = 0, cy = 0;
    WORD id = 0;
    std::string className;
    // When set, the template gave a resource number in textId instead of a string, and text stays
    // empty.
    bool textIsId = false;
    WORD textId = 0;
    std::string text;
};

// Positions and sizes are in dialog units until createDialog converts them. After a failed read
// the content is partial and must be dropped.
struct Template {
    DWORD style = 0, exStyle = 0;
    SHORT x = 0, y = 0, cx = 0, cy = 0;
    std::string className;
    std::string caption;
    bool hasFont = false;
    WORD pointSize = 0;
    std::string face;
    std::vector<TemplateControl> controls;
};

constexpr size_t kLongestText = 4096;
constexpr WORD kMostControls = 1024;

// Reads forward from the template's start; every field is checked against sane limits, since a
// template pointer comes with no size. A template found in a resource module is also held to
// the resource's end.
struct Reader {
    const uint8_t* base;
    // Offset just past the last readable byte, or SIZE_MAX if the size is unknown.
    size_t limit;
    size_t at = 0;
    // Goes false on the first bad read and is never set back, so a caller can read many fields and
    // test it once at the end.
    bool ok = true;
    WORD u16() {
        // The first test has to come first: skipping extra data or aligning can move at beyond
        // limit, and limit - at would then wrap to a huge number.
        if (at > limit || limit - at < 2) {
            ok = false;
            return 0;
        }
        // Built byte by byte, low byte first, so the position needs no alignment: 0x34, 0x12 gives
        // 0x1234.
        WORD v = WORD(base[at] | base[at + 1] << 8);
        at += 2;
        return v;
    }
    DWORD u32() {
        // The low word is read in its own statement to fix the order of the two reads.
        DWORD lo = u16();
        return lo | DWORD(u16()) << 16;
    }
    std::string text() {
        std::u16string s;
        for (;;) {
            char16_t c = char16_t(u16());
            // A read past the end yields 0 too, so a string without terminator also ends here,
            // with ok already false.
            if (!c) break;
            if (s.size() >= kLongestText) {
                ok = false;
                break;
            }
            s += c;
        }
        return wideToAnsi(s);
    }
    // Rounds the offset from the template's start up to a multiple of 4: 22 becomes 24, and 24
    // stays.
    void align4() { at = (at + 3) & ~size_t(3); }
};

const char* builtinClass(WORD atom) {
    switch (atom) {
        case 0x80:
            return "Button";
        case 0x81:
            return "Edit";
        case 0x82:
            return "Static";
        case 0x83:
            return "ListBox";
        case 0x84:
            return "ScrollBar";
        case 0x85:
            return "ComboBox";
        default:
            return nullptr;
    }
}

bool readTemplate(const DLGTEMPLATE* tmpl, Template* out) {
    if (!tmpl) return false;
    // A result of zero means that the pointer lies in no known resource; then only the field
    // limits and string terminators bound the reading.
    size_t inResource = vkres::foundResourceBytesFrom(tmpl);
    Reader r{reinterpret_cast<const uint8_t*>(tmpl), inResource ? inResource : SIZE_MAX};
    out->style = r.u32();
    out->exStyle = r.u32();
    // The extended form starts with the words 1 and 0xFFFF, which u32 joins low word first into
    // 0xFFFF0001.
    if (out->style == 0xFFFF0001u) return false;  // the extended template form is not offered
    WORD count = r.u16();
    if (count > kMostControls) return false;
    out->x = SHORT(r.u16()), out->y = SHORT(r.u16()), out->cx = SHORT(r.u16()), out->cy = SHORT(r.u16());
    if (out->cx < 0 || out->cy < 0) return false;
    // Menu, class and control text share one encoding: 0xFFFF announces a number in the next word,
    // 0 means none, and anything else is already the first character of a string, so the reader
    // steps back 2 bytes and reads it whole. The menu is read only to get past it.
    WORD menu = r.u16();
    if (menu == 0xFFFF)
        r.u16();
    else if (menu) {
        r.at -= 2;
        r.text();
    }
    WORD cls = r.u16();
    if (cls == 0xFFFF) {
        r.u16();
        out->className = "#32770";
    } else if (cls) {
        r.at -= 2;
        out->className = r.text();
    } else {
        out->className = "#32770";
    }
    out->caption = r.text();
    if (out->style & DS_SETFONT) {
        out->hasFont = true;
        out->pointSize = r.u16();
        out->face = r.text();
        if (out->pointSize == 0 || out->pointSize > 144) return false;
    }
    for (WORD i = 0; i < count && r.ok; ++i) {
        // Each control entry starts on a 4-byte boundary, while the strings before it can end on
        // any even offset.
        r.align4();
        TemplateControl c;
        c.style = r.u32();
        c.exStyle = r.u32();
        c.x = SHORT(r.u16()), c.y = SHORT(r.u16()), c.cx = SHORT(r.u16()), c.cy = SHORT(r.u16());
        c.id = r.u16();
        WORD k = r.u16();
        if (k == 0xFFFF) {
            const char* name = builtinClass(r.u16());
            if (!name) return false;
            c.className = name;
        } else {
            r.at -= 2;
            c.className = r.text();
            if (c.className.empty()) return false;
        }
        WORD t = r.u16();
        if (t == 0xFFFF) {
            c.textIsId = true;
            c.textId = r.u16();
        } else {
            r.at -= 2;
            c.text = r.text();
        }
        WORD extra = r.u16();
        if (extra > 1024) return false;
        // Creation data is skipped, not passed on. The skip itself is unchecked; an overrun shows
        // up at the next read or in the final test.
        r.at += extra;
        if (c.cx < 0 || c.cy < 0) return false;
        out->controls.push_back(std::move(c));
    }
    // The position test catches extra data of the last control that runs past the end, since no
    // read follows it to clear ok.
    return r.ok && r.at <= r.limit;
}

// Four horizontal units make one character width and eight vertical units one height, so 40 units
// across are 10 times FONT_ADVANCE. MulDiv rounds to the nearest pixel.
int unitsX(int du) { return MulDiv(du, FONT_ADVANCE, 4); }
int unitsY(int du) { return MulDiv(du, FONT_HEIGHT, 8); }

bool isPushButton(HWND window) {
    char name[16];
    // The class is checked first, as the low style bits mean other things in other classes.
    if (!GetClassNameA(window, name, sizeof name) || strcasecmp(name, "Button") != 0) return false;
    DWORD type = DWORD(GetWindowLongA(window, GWL_STYLE)) & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

HWND firstTabStop(HWND dialog) {
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        DWORD style = DWORD(GetWindowLongA(c, GWL_STYLE));
        if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) return c;
    }
    return nullptr;
}

HWND createDialog(HINSTANCE instance, const DLGTEMPLATE* tmpl, HWND owner, DLGPROC proc, LPARAM param) {
    Template t;
    if (!readTemplate(tmpl, &t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<WindowClass> cls = findClass(t.className, instance);
    // DWL_DLGPROC and DWL_MSGRESULT live in the window's extra bytes, so a custom class without
    // room for them cannot carry a dialog.
    if (!cls || cls->windowExtra < DWL_USER + 4) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    HFONT font = nullptr;
    if (t.hasFont) {
        LOGFONTA lf{};
        HDC screen = GetDC(nullptr);
        // Points become pixels: 8 points at 96 dots per inch give 8 * 96 / 72, rounded to 11. The
        // minus sign asks for character height rather than cell height.
        lf.lfHeight = -MulDiv(t.pointSize, GetDeviceCaps(screen, LOGPIXELSY), 72);
        ReleaseDC(nullptr, screen);
        std::strncpy(lf.lfFaceName, t.face.c_str(), LF_FACESIZE - 1);
        font = CreateFontIndirectA(&lf);
    }
    int x = unitsX(t.x), y = unitsY(t.y), cx = unitsX(t.cx), cy = unitsY(t.cy);
    // Centring replaces the template's position; otherwise it counts from the owner's client area
    // unless the style says absolute.
    if (t.style & DS_CENTER) {
        x = (SCREEN_WIDTH - cx) / 2;
        y = (SCREEN_HEIGHT - cy) / 2;
    } else if (owner && !(t.style & 0x1 /* DS_ABSALIGN */)) {
        POINT o{0, 0};
        ClientToScreen(owner, &o);
        x += o.x, y += o.y;
    }
    // Created hidden whatever the template says, so that nothing shows before the controls exist
    // and WM_INITDIALOG has run.
    HWND dialog = CreateWindowExA(t.exStyle, t.className.c_str(), t.caption.c_str(), t.style & ~WS_VISIBLE, x, y, cx,
                                  cy, owner, nullptr, instance, nullptr);
    if (!dialog) {
        // No DialogState owns the font yet, so it is freed by hand. Once the state below holds it,
        // destroying the dialog takes care of it.
        if (font) DeleteObject(font);
        return nullptr;
    }
    {
        std::shared_ptr<Window> w = windowOf(dialog);
        w->dialog = true;
        auto state = std::make_unique<DialogState>();
        state->ownedFont = font;
        w->control = std::move(state);
    }
    // Stored after the state is in place, so the procedure can already use the default-button
    // messages when the first message reaches it.
    SetWindowLongA(dialog, DWL_DLGPROC, LONG(reinterpret_cast<intptr_t>(proc)));
    if (font) SendMessageA(dialog, WM_SETFONT, WPARAM(reinterpret_cast<uintptr_t>(font)), FALSE);
    for (const TemplateControl& c : t.controls) {
        HWND control = CreateWindowExA(c.exStyle, c.className.c_str(), c.text.c_str(), c.style | WS_CHILD, unitsX(c.x),
                                       unitsY(c.y), unitsX(c.cx), unitsY(c.cy), dialog,
                                       reinterpret_cast<HMENU>(static_cast<uintptr_t>(c.id)), instance, nullptr);
        // One failed control fails the whole dialog; there is no partly built result.
        if (!control) {
            DestroyWindow(dialog);
            return nullptr;
        }
        if (c.textIsId && (c.style & SS_TYPEMASK) == SS_ICON && strcasecmp(c.className.c_str(), "Static") == 0)
            if (HICON icon = LoadIconA(instance, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(c.textId))))
                SendMessageA(control, STM_SETICON, WPARAM(reinterpret_cast<uintptr_t>(icon)), 0);
        if (font) SendMessageA(control, WM_SETFONT, WPARAM(reinterpret_cast<uintptr_t>(font)), FALSE);
    }
    HWND first = firstTabStop(dialog);
    // Sent when all controls exist, so the procedure can reach them by id. A nonzero answer lets
    // this function place the focus.
    LRESULT focus = SendMessageA(dialog, WM_INITDIALOG, WPARAM(reinterpret_cast<uintptr_t>(first)), param);
    // The procedure may have destroyed the dialog while handling the message.
    if (!IsWindow(dialog)) return nullptr;
    // The focus moves only if it is nowhere or outside the dialog; one that the procedure put on a
    // control is kept.
    if (focus && first && IsWindow(first) && !GetFocus())
        SetFocus(first);
    else if (focus && first && IsWindow(first) && !IsChild(dialog, GetFocus()))
        SetFocus(first);
    if (t.style & WS_VISIBLE) ShowWindow(dialog, SW_SHOW);
    return dialog;
}

std::function<void(HWND)>& idleHandler() {
    thread_local std::function<void(HWND)> handler;
    return handler;
}
// Quiet rounds in a row before a modal dialog is ended; 0 turns the guard off.
unsigned idleGuard = 50;
unsigned guardEndings = 0;
thread_local unsigned deliveries = 0;  // messages handed to dialog procedures, to tell idle rounds

// Everything a dialog's own procedure answers directly rather than through DWL_MSGRESULT.
bool answersDirectly(UINT message) {
    return (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) || message == WM_COMPAREITEM ||
           message == WM_INITDIALOG || message == 0x0037 /* WM_QUERYDRAGICON */ || message == 0x002E ||
           message == 0x002F;
}

void moveFocus(HWND dialog, bool previous) {
    // If the focus is on no tab stop, this gives the first one, or the last when going backwards.
    HWND next = GetNextDlgTabItem(dialog, GetFocus(), previous);
    if (!next) return;
    SetFocus(next);
    char name[16];
    // Tabbing into an edit field selects all of its text, which 0 and -1 stand for.
    if (GetClassNameA(next, name, sizeof name) && strcasecmp(name, "Edit") == 0) SendMessageA(next, EM_SETSEL, 0, -1);
}

}  // namespace

bool isDialogWindow(HWND window) {
    std::shared_ptr<Window> w = windowOf(window);
    return w && w->dialog;
}

HWND dialogOf(HWND control) {
    // The search begins at the parent, so a dialog is never reported as its own.
    for (HWND w = GetParent(control); w; w = GetParent(w))
        if (isDialogWindow(w)) return w;
    return nullptr;
}

LRESULT dialogClassProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcA(dialog, message, wParam, lParam);
}

}  // namespace vkwin

using namespace vkwin;

extern "C" LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<Window> w = windowOf(dialog);
    if (!w) return 0;
    auto proc = reinterpret_cast<DLGPROC>(static_cast<intptr_t>(GetWindowLongA(dialog, DWL_DLGPROC)));
    if (proc) {
        ++deliveries;
        // Cleared so that a result left by an earlier message is not returned for this one.
        SetWindowLongA(dialog, DWL_MSGRESULT, 0);
        BOOL handled = proc(dialog, message, wParam, lParam);
        // The procedure may have destroyed its window, and the defaults below need a live one.
        if (!IsWindow(dialog)) return 0;
        if (answersDirectly(message)) {
            // WM_INITDIALOG returns even a zero, which tells createDialog to leave the focus
            // alone. For the other direct messages a zero falls through to the defaults, such as
            // the standard brush.
            if (handled || message == WM_INITDIALOG) return handled;
        } else if (handled) {
            return GetWindowLongA(dialog, DWL_MSGRESULT);
        }
    }
    DialogState* state = dialogState(dialog);
    switch (message) {
        case WM_INITDIALOG:
            return FALSE;
        case WM_CLOSE:
            // Closing only posts a cancel command; the dialog's procedure decides whether to end.
            // Nothing is destroyed here.
            PostMessageA(dialog, WM_COMMAND, IDCANCEL,
                         LPARAM(reinterpret_cast<intptr_t>(GetDlgItem(dialog, IDCANCEL))));
            return 0;
        case DM_GETDEFID: {
            int id = state ? state->defId : 0;
            if (!id)
                for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                    if (isPushButton(c) && (DWORD(GetWindowLongA(c, GWL_STYLE)) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
                        id = GetDlgCtrlID(c);
                        break;
                    }
            // The id goes in the low word and DC_HASDEFID in the high word, so the receiver can
            // tell a found id from none.
            return id ? LRESULT(MAKELPARAM(id, DC_HASDEFID)) : 0;
        }
        case DM_SETDEFID: {
            if (!state) return FALSE;
            // The old default is asked for before defId changes, because it may be known only from
            // a button's style. Then the old button loses the default look and the new one gets
            // it.
            int old = LOWORD(DWORD(SendMessageA(dialog, DM_GETDEFID, 0, 0)));
            HWND before = old ? GetDlgItem(dialog, old) : nullptr;
            if (before && isPushButton(before)) SendMessageA(before, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
            state->defId = int(wParam);
            HWND now = GetDlgItem(dialog, int(wParam));
            if (now && isPushButton(now)) SendMessageA(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
            return TRUE;
        }
        case WM_ERASEBKGND: {
            HDC dc = reinterpret_cast<HDC>(static_cast<uintptr_t>(wParam));
            // The dialog asks itself, which gives its own procedure the chance to choose the
            // brush.
            HBRUSH brush = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(
                SendMessageA(dialog, WM_CTLCOLORDLG, wParam, LPARAM(reinterpret_cast<intptr_t>(dialog)))));
            RECT client;
            GetClientRect(dialog, &client);
            FillRect(dc, &client, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
            return 1;
        }
        case WM_SETFOCUS: {
            // Returns to the control that had the focus last, if it still belongs to the dialog.
            HWND target = w->lastFocus && IsChild(dialog, w->lastFocus) ? w->lastFocus : firstTabStop(dialog);
            if (target) SetFocus(target);
            return 0;
        }
        case WM_NEXTDLGCTL:
            // A nonzero low word means wParam is the window to focus; otherwise wParam gives the
            // direction, nonzero for backwards.
            if (LOWORD(DWORD(lParam)))
                SetFocus(reinterpret_cast<HWND>(static_cast<uintptr_t>(wParam)));
            else
                moveFocus(dialog, wParam != 0);
            return 0;
        default:
            return DefWindowProcA(dialog, message, wParam, lParam);
    }
}

extern "C" HWND CreateDialogIndirectParamA(HINSTANCE instance, const DLGTEMPLATE* tmpl, HWND owner, DLGPROC proc,
                                           LPARAM param) {
    return createDialog(instance, tmpl, owner, proc, param);
}

extern "C" int DialogBoxIndirectParamA(HINSTANCE instance, const DLGTEMPLATE* tmpl, HWND owner, DLGPROC proc,
                                       LPARAM param) {
    if (owner && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    // Remembered so that an owner that was already disabled, say by an outer dialog, is not
    // enabled when this one closes.
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    HWND dialog = createDialog(instance, tmpl, owner, proc, param);
    if (!dialog) {
        if (ownerWasEnabled) EnableWindow(owner, TRUE);
        return -1;
    }
    ThreadState& t = thread();
    t.modalDialogs.push_back(dialog);
    // The shared pointer keeps the record readable after the window is destroyed; the loop test
    // and the result below depend on it.
    std::shared_ptr<Window> w = windowOf(dialog);
    // The procedure may have called EndDialog during WM_INITDIALOG; such a dialog is not shown
    // here and the loop never starts.
    if (!w->ended) ShowWindow(dialog, SW_SHOW);
    unsigned idleRounds = 0, handlerCalls = 0;
    bool quit = false;
    int quitCode = 0;
    while (IsWindow(dialog) && !w->ended) {
        MSG msg;
        if (nextMessage(&msg, nullptr, 0, 0, true)) {
            idleRounds = 0;
            // Leaves the loop but not the cleanup; the quit is posted again at the end so that an
            // outer loop sees it too.
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = int(msg.wParam);
                break;
            }
            if (!IsDialogMessageA(dialog, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            continue;
        }
        unsigned before = deliveries;
        // The handler gets the innermost modal dialog of this thread, which is the last in the
        // list.
        HWND top = t.modalDialogs.back();
        if (idleHandler() && handlerCalls < 100000) {
            ++handlerCalls;
            idleHandler()(top);
        }
        if (!IsWindow(dialog) || w->ended) break;
        MSG peek;
        // A round is quiet only if no dialog procedure was called during the handler and no
        // message waits. With a guard of 50, one busy round after 49 quiet ones starts the count
        // again at 0.
        bool busy = deliveries != before || nextMessage(&peek, nullptr, 0, 0, false);
        idleRounds = busy ? 0 : idleRounds + 1;
        if (idleGuard && (idleRounds >= idleGuard || handlerCalls >= 100000)) {
            // Nobody drives this dialog: end it so the test fails instead of hanging.
            ++guardEndings;
            EndDialog(dialog, DIALOG_GUARD_RESULT);
        }
    }
    // A dialog that was destroyed or left by WM_QUIT without EndDialog gives -1.
    int result = w->ended ? w->result : -1;
    t.modalDialogs.erase(std::remove(t.modalDialogs.begin(), t.modalDialogs.end(), dialog), t.modalDialogs.end());
    // The owner is enabled before the dialog goes away, since a disabled window is no fit target
    // for the activation that follows.
    if (ownerWasEnabled && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (IsWindow(dialog)) DestroyWindow(dialog);
    if (owner && IsWindow(owner)) SetActiveWindow(owner);
    if (quit) PostQuitMessage(quitCode);
    return result;
}

extern "C" BOOL EndDialog(HWND dialog, int result) {
    std::shared_ptr<Window> w = windowOf(dialog);
    if (!w || !w->dialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Only marks and hides the dialog. The window stays valid for the rest of the handler that
    // called this; the modal loop sees the flag and destroys it.
    w->ended = true;
    w->result = result;
    thread().lastEndDialog = result;
    ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

extern "C" BOOL IsDialogMessageA(HWND dialog, MSG* msg) {
    // Messages for other windows are refused, and the caller then has to dispatch them itself.
    if (!msg || !IsWindow(dialog) || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))) return FALSE;
    if (msg->message == WM_KEYDOWN) {
        HWND focus = GetFocus();
        switch (msg->wParam) {
            case VK_RETURN: {
                DWORD style = focus ? DWORD(GetWindowLongA(focus, GWL_STYLE)) : 0;
                char name[16] = "";
                if (focus) GetClassNameA(focus, name, sizeof name);
                // A multiline edit that wants Return gets the key through the normal dispatch
                // below.
                if (strcasecmp(name, "Edit") == 0 && (style & ES_MULTILINE) && (style & 0x1000 /* ES_WANTRETURN */))
                    break;
                int id = 0;
                // A focused push button takes precedence over the default one; without either,
                // IDOK is sent.
                if (focus && IsChild(dialog, focus) && isPushButton(focus)) id = GetDlgCtrlID(focus);
                if (!id) {
                    LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
                    id = HIWORD(DWORD(def)) == DC_HASDEFID ? LOWORD(DWORD(def)) : IDOK;
                }
                HWND button = GetDlgItem(dialog, id);
                // A disabled button swallows the key: no command is sent, but the message counts
                // as handled.
                if (button && !IsWindowEnabled(button)) return TRUE;
                SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                             LPARAM(reinterpret_cast<intptr_t>(button)));
                return TRUE;
            }
            case VK_ESCAPE:
                SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                             LPARAM(reinterpret_cast<intptr_t>(GetDlgItem(dialog, IDCANCEL))));
                return TRUE;
            case VK_TAB:
                // GetKeyState is negative while Shift is held, which makes Tab go backwards.
                moveFocus(dialog, GetKeyState(int(VK_SHIFT)) < 0);
                return TRUE;
            default:
                break;
        }
    }
    if (msg->message == WM_CHAR && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE || msg->wParam == VK_TAB))
        return TRUE;
    // TRUE means that the message was already dispatched, so the caller must not do it again.
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
}

extern "C" LONG GetDialogBaseUnits() { return MAKELPARAM(FONT_ADVANCE, FONT_HEIGHT); }

extern "C" BOOL MapDialogRect(HWND dialog, RECT* rect) {
    if (!isDialogWindow(dialog) || !rect) return FALSE;
    *rect = RECT{unitsX(rect->left), unitsY(rect->top), unitsX(rect->right), unitsY(rect->bottom)};
    return TRUE;
}

extern "C" HWND GetDlgItem(HWND dialog, int id) {
    std::shared_ptr<Window> w = windowOf(dialog);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Only direct children are searched, and the first match wins. Templates store ids as 16-bit
    // words, so -1 is compared by low word as well and finds a control whose id is 0xFFFF.
    for (HWND c : w->children)
        if (std::shared_ptr<Window> cw = windowOf(c))
            if (int(cw->id) == id || (id < 0 && WORD(cw->id) == WORD(id))) return c;
    return nullptr;
}

extern "C" LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SendMessageA(item, message, wParam, lParam) : 0;
}

extern "C" BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND item = GetDlgItem(dialog, id);
    return item && SetWindowTextA(item, text);
}

extern "C" BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND item = GetDlgItem(dialog, id);
    return item && SetWindowTextW(item, text);
}

extern "C" UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) {
        if (buffer && size > 0) buffer[0] = 0;
        return 0;
    }
    return UINT(GetWindowTextA(item, buffer, size));
}

extern "C" UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) {
        if (buffer && size > 0) buffer[0] = 0;
        return 0;
    }
    return UINT(GetWindowTextW(item, buffer, size));
}

extern "C" BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // The sign choice matters only above the int range: 0xFFFFFFFF becomes "-1" or "4294967295".
    std::string text = isSigned ? std::to_string(int(value)) : std::to_string(value);
    return SetDlgItemTextA(dialog, id, text.c_str());
}

extern "C" UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    char buffer[32];
    GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
    char* end = nullptr;
    long long v = std::strtoll(buffer, &end, 10);
    // The whole text must be a number: "12a" stops at the a and fails, as does an empty field or a
    // missing control. "-5" passes only when signed. As failure returns 0 too, translated is what
    // tells it from a real zero.
    bool ok = end != buffer && *end == 0 && (isSigned || v >= 0) && v <= 0xFFFFFFFFLL;
    if (translated) *translated = ok;
    return ok ? UINT(v) : 0;
}

extern "C" BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return FALSE;
    SendMessageA(item, BM_SETCHECK, check, 0);
    return TRUE;
}

extern "C" BOOL CheckRadioButton(HWND dialog, int first, int last, int checked) {
    if (!IsWindow(dialog)) return FALSE;
    // Works by id range, not by WS_GROUP; ids without a control are skipped, and a checked id
    // outside the range clears them all.
    for (int id = first; id <= last; ++id)
        if (HWND item = GetDlgItem(dialog, id))
            SendMessageA(item, BM_SETCHECK, id == checked ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

extern "C" UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item ? UINT(SendMessageA(item, BM_GETCHECK, 0, 0)) : 0;
}

extern "C" HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::shared_ptr<Window> w = windowOf(dialog);
    if (!w) return nullptr;
    std::vector<HWND> stops;
    for (HWND c : w->children) {
        DWORD style = DWORD(GetWindowLongA(c, GWL_STYLE));
        if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) stops.push_back(c);
    }
    if (stops.empty()) return nullptr;
    auto at = std::find(stops.begin(), stops.end(), control);
    if (at == stops.end()) return previous ? stops.back() : stops.front();
    size_t i = size_t(at - stops.begin());
    // Wraps at both ends: with three stops, going back from index 0 gives (0 + 3 - 1) % 3 = 2. The
    // size is added first because the index is unsigned.
    return previous ? stops[(i + stops.size() - 1) % stops.size()] : stops[(i + 1) % stops.size()];
}

extern "C" HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    std::shared_ptr<Window> w = windowOf(dialog);
    if (!w || !control) return nullptr;
    const std::vector<HWND>& all = w->children;
    auto at = std::find(all.begin(), all.end(), control);
    if (at == all.end()) return nullptr;
    // The group runs back to the nearest child with WS_GROUP and forward to just before the next
    // one, or to the ends of the list.
    size_t start = size_t(at - all.begin()), first = start, last = start;
    while (first > 0 && !(GetWindowLongA(all[first], GWL_STYLE) & LONG(WS_GROUP))) --first;
    while (last + 1 < all.size() && !(GetWindowLongA(all[last + 1], GWL_STYLE) & LONG(WS_GROUP))) ++last;
    size_t n = last - first + 1;
    for (size_t step = 1; step <= n; ++step) {
        // Steps around inside the group: with first = 2 and n = 3, going on from index 4 gives 2 +
        // (2 + 1) % 3 = 2, and back from 2 gives 2 + (0 + 3 - 1) % 3 = 4. At step n the control
        // itself comes up last.
        size_t i = previous ? first + (start - first + n - step) % n : first + (start - first + step) % n;
        DWORD style = DWORD(GetWindowLongA(all[i], GWL_STYLE));
        if ((style & WS_VISIBLE) && !(style & WS_DISABLED)) return all[i];
    }
    return control;
}

// ---- test driving ----

void setDialogIdleHandler(std::function<void(HWND)> handler) { idleHandler() = std::move(handler); }
void setDialogIdleGuard(unsigned rounds) { idleGuard = rounds; }
// Adds up over all modal dialogs until it is reset, so a test should reset it before it starts.
unsigned dialogGuardEndings() { return guardEndings; }
void resetDialogGuardEndings() { guardEndings = 0; }
int lastEndDialogCode() { return thread().lastEndDialog; }
