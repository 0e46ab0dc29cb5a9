// The edit control: text with a selection and a limit, typing, the edit messages, focus
// notifications inside the focus change, and EN_CHANGE after every change of text.
#include <algorithm>
#include <cstring>
#include "window_internal.h"

namespace vkwin {
namespace {

// State of one edit, kept in its Window's control slot; the text itself stays in the Window.
// Typing, deleting and EM_REPLACESEL go through replaceSelection, which enforces the limit and
// reports the change, while WM_SETTEXT replaces the text directly.
struct EditState : ControlState {
    // Byte offsets into the text. EM_SETSEL may leave selStart above selEnd, so code that needs a
    // range orders the two first; equal values mean a bare caret.
    size_t selStart = 0, selEnd = 0;
    // Checked in replaceSelection; WM_SETTEXT may store a longer text.
    size_t limit = 30000;
    bool modified = false;
    bool focused = false;
};

// Creates the state on the first message for the window. The cast relies on the control slot
// having been filled here, so call this for edit windows alone. The Window owns the result.
EditState* stateOf(HWND window) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) return nullptr;
    if (!w->control) w->control = std::make_unique<EditState>();
    return static_cast<EditState*>(w->control.get());
}

// Dereferences without a check, so callers must first know the window exists; editProc does that
// through stateOf.
std::string& textOf(HWND window) { return windowOf(window)->text; }

// The flag is set before the parent is told, so an EN_CHANGE handler that sends EM_GETMODIFY
// already reads true.
void changed(HWND edit, EditState* s) {
    s->modified = true;
    InvalidateRect(edit, nullptr, TRUE);
    notifyParent(edit, EN_CHANGE);
}

// Replaces the selected bytes, or inserts at the caret when nothing is selected. Deleting is the
// same call with an empty string. Input beyond the limit is cut to what fits, not refused as a
// whole.
void replaceSelection(HWND edit, EditState* s, const std::string& with) {
    std::string& text = textOf(edit);
    size_t a = std::min(s->selStart, s->selEnd), b = std::max(s->selStart, s->selEnd);
    // Clamping to the present length keeps the subtraction below from wrapping and the position
    // given to replace in range.
    a = std::min(a, text.size()), b = std::min(b, text.size());
    std::string insert = with;
    // Selected bytes count as free, since they go away. With limit 10, 8 bytes of text and 3
    // selected, 5 remain and the room is 5, so a 7-byte insert loses its last 2. Text already over
    // the limit gives 0 instead of a wrapped size.
    size_t room = s->limit > text.size() - (b - a) ? s->limit - (text.size() - (b - a)) : 0;
    bool clipped = insert.size() > room;
    if (clipped) insert.resize(room);
    // Nothing goes in and nothing comes out, as with Backspace at the start of the text, so there
    // is no EN_CHANGE.
    if (insert.empty() && a == b) {
        if (clipped) notifyParent(edit, EN_MAXTEXT);
        return;
    }
    text.replace(a, b - a, insert);
    // The caret lands behind the inserted bytes and the selection is gone.
    s->selStart = s->selEnd = a + insert.size();
    changed(edit, s);
    if (clipped) notifyParent(edit, EN_MAXTEXT);
}

// Lines of a multi-line edit, split at "\r\n" or "\n".
std::vector<std::pair<size_t, size_t>> lines(const std::string& text) {
    // Pairs of start offset and length without the line break: "ab\r\ncd" gives (0,2) and (4,2).
    // Empty text gives one empty line, so the result has at least one entry.
    std::vector<std::pair<size_t, size_t>> out;
    size_t start = 0;
    // Running one step past the last byte emits the final line, which has no newline of its own; a
    // text ending in "\n" therefore gets an empty last line.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            // The i > start test keeps an empty line from looking at the byte before its own
            // start, which for the first line would lie outside the text.
            size_t end = i > start && text[i - 1] == '\r' ? i - 1 : i;
            out.emplace_back(start, end - start);
            start = i + 1;
        }
    }
    return out;
}

void paint(HWND edit) {
    HDC dc = beginControlPaint(edit);
    if (!dc) return;
    EditState* s = stateOf(edit);
    DWORD style = DWORD(GetWindowLongA(edit, GWL_STYLE));
    RECT r;
    GetClientRect(edit, &r);
    FillRect(dc, &r, controlBackground(edit, dc, WM_CTLCOLOREDIT));
    if (style & WS_BORDER) FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    // A copy, because the password mask below must not reach the stored text. The mask keeps the
    // length, so the selection offsets still fit.
    std::string text = textOf(edit);
    if (style & ES_PASSWORD) text.assign(text.size(), '*');
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(edit) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    int y = 2;
    for (auto [start, length] : lines(text)) {
        TextOutA(dc, 2, y, text.data() + start, int(length));
        // The selection shows inverted while the edit has the focus.
        size_t a = std::min(s->selStart, s->selEnd), b = std::max(s->selStart, s->selEnd);
        if (s->focused && b > a) {
            // The part of the selection on this line. For a line at 4 with length 2 and a
            // selection from 1 to 5, from is 4 and to is 5, so one cell is inverted.
            size_t from = std::max(a, start), to = std::min(b, start + length);
            if (to > from) {
                // Turns offsets into pixels with one FONT_ADVANCE per byte, from the same left
                // margin of 2 as the text.
                RECT sel{LONG(2 + (from - start) * FONT_ADVANCE), y, LONG(2 + (to - start) * FONT_ADVANCE),
                         y + FONT_HEIGHT};
                InvertRect(dc, &sel);
            }
        }
        y += FONT_HEIGHT;
        if (!(style & ES_MULTILINE)) break;
    }
    endControlPaint(edit, dc);
}

}  // namespace

LRESULT editProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    EditState* s = stateOf(edit);
    if (!s) return 0;
    DWORD style = DWORD(GetWindowLongA(edit, GWL_STYLE));
    // A reference to the string that replaceSelection edits, so it shows the new text after such a
    // call.
    std::string& text = textOf(edit);
    switch (message) {
        case WM_SETTEXT: {
            const char* value = reinterpret_cast<const char*>(static_cast<intptr_t>(lParam));
            // A null pointer sets empty text.
            text = value ? value : "";
            s->selStart = s->selEnd = 0;
            // Text set by the program counts as unmodified, so this does not go through changed(),
            // which would set the flag; the parent still gets EN_CHANGE.
            s->modified = false;
            InvalidateRect(edit, nullptr, TRUE);
            notifyParent(edit, EN_CHANGE);
            return TRUE;
        }
        case WM_CHAR: {
            if (style & ES_READONLY) return 0;
            char c = char(wParam);
            if (c == '\b') {
                // With no selection, Backspace first selects the byte before the caret. At offset
                // 0 the selection stays empty and replaceSelection returns without a change.
                if (s->selStart == s->selEnd && s->selStart > 0) --s->selStart;
                replaceSelection(edit, s, "");
            } else if (c == '\r' && (style & ES_MULTILINE)) {
                // Stored as the two-byte break that lines() strips.
                replaceSelection(edit, s, "\r\n");
            } else if (static_cast<unsigned char>(c) >= ' ') {
                // The unsigned comparison lets bytes from 0x80 up through even where char is
                // signed. Other control characters match no branch and change nothing.
                replaceSelection(edit, s, std::string(1, c));
            }
            return 0;
        }
        case WM_KEYDOWN:
            switch (wParam) {
                case VK_DELETE:
                    if (style & ES_READONLY) return 0;
                    // Mirror of Backspace: takes in the byte after the caret, and at the end of
                    // the text deletes nothing.
                    if (s->selStart == s->selEnd && s->selEnd < text.size()) ++s->selEnd;
                    replaceSelection(edit, s, "");
                    return 0;
                case VK_LEFT:
                    // The arrow keys drop the selection and move from selEnd. The test for zero
                    // keeps the unsigned offset from wrapping.
                    s->selStart = s->selEnd = s->selEnd ? s->selEnd - 1 : 0;
                    break;
                case VK_RIGHT:
                    s->selStart = s->selEnd = std::min(text.size(), s->selEnd + 1);
                    break;
                case VK_HOME:
                    s->selStart = s->selEnd = 0;
                    break;
                case VK_END:
                    s->selStart = s->selEnd = text.size();
                    break;
                default:
                    return 0;
            }
            // Reached by the caret keys; Delete has returned by now, its repaint coming from
            // changed().
            InvalidateRect(edit, nullptr, FALSE);
            return 0;
        case EM_SETSEL: {
            int a = int(wParam), b = int(lParam);
            // A negative start removes the selection and leaves the caret at selEnd.
            if (a < 0) {
                s->selStart = s->selEnd;
                return 0;
            }
            s->selStart = std::min(size_t(a), text.size());
            // A negative end means the end of the text, so 0 and -1 on "hello" select 0 to 5.
            s->selEnd = b < 0 ? text.size() : std::min(size_t(b), text.size());
            InvalidateRect(edit, nullptr, FALSE);
            return 0;
        }
        case EM_GETSEL: {
            // Reported in ascending order even if the selection was set backwards. Both output
            // pointers are optional.
            DWORD a = DWORD(std::min(s->selStart, s->selEnd)), b = DWORD(std::max(s->selStart, s->selEnd));
            if (wParam) *reinterpret_cast<DWORD*>(static_cast<uintptr_t>(wParam)) = a;
            if (lParam) *reinterpret_cast<DWORD*>(static_cast<intptr_t>(lParam)) = b;
            // The packed result has 16 bits for either offset, so larger ones come back whole
            // through the pointers alone.
            return LRESULT(MAKELPARAM(int(a), int(b)));
        }
        case EM_REPLACESEL: {
            const char* with = reinterpret_cast<const char*>(static_cast<intptr_t>(lParam));
            // ES_READONLY stops the user's keys but not this message.
            replaceSelection(edit, s, with ? with : "");
            return 0;
        }
        case EM_LIMITTEXT:
            // Zero asks for the largest limit, not for an edit that takes no text.
            s->limit = wParam ? size_t(wParam) : 0x7FFFFFFE;
            return 0;
        case EM_GETMODIFY:
            return s->modified;
        case EM_SETMODIFY:
            s->modified = wParam != 0;
            return 0;
        case EM_GETLINECOUNT:
            return (style & ES_MULTILINE) ? LRESULT(lines(text).size()) : 1;
        case EM_LINELENGTH: {
            auto all = lines(text);
            // wParam is a byte offset, not a line number; a negative one means the line where the
            // selection starts.
            size_t at = int(wParam) < 0 ? s->selStart : size_t(wParam);
            for (auto [start, length] : all)
                if (at >= start && at <= start + length) return LRESULT(length);
            return 0;
        }
        case EM_GETLINE: {
            auto all = lines(text);
            char* buffer = reinterpret_cast<char*>(static_cast<intptr_t>(lParam));
            size_t line = (style & ES_MULTILINE) ? size_t(wParam) : 0;
            if (!buffer || line >= all.size()) return 0;
            // The caller puts the buffer's size in its first two bytes, low byte first. It has to
            // be read before the copy overwrites it.
            WORD room = WORD(uint8_t(buffer[0]) | uint8_t(buffer[1]) << 8);
            size_t n = std::min(size_t(room), all[line].second);
            // No terminating zero is written; the caller must use the returned count.
            std::memcpy(buffer, text.data() + all[line].first, n);
            return LRESULT(n);
        }
        case WM_LBUTTONDOWN:
            // SetFocus delivers WM_SETFOCUS before it returns, so the focused flag and EN_SETFOCUS
            // are dealt with here.
            SetFocus(edit);
            return 0;
        case WM_SETFOCUS:
            s->focused = true;
            InvalidateRect(edit, nullptr, FALSE);
            notifyParent(edit, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            s->focused = false;
            InvalidateRect(edit, nullptr, FALSE);
            notifyParent(edit, EN_KILLFOCUS);
            return 0;
        case WM_PAINT:
            paint(edit);
            return 0;
        case WM_ERASEBKGND:
            // Reports the background as erased, because paint() fills the whole client area
            // itself.
            return 1;
        default:
            return DefWindowProcA(edit, message, wParam, lParam);
    }
}

}  // namespace vkwin
