// The list box control: strings or item data, sorting, single and multiple selection, searches,
// tab stops, columns, owner drawing (measure, draw, delete and compare through the parent).
#include <algorithm>
#include <cstring>
#include <strings.h>
#include "window_internal.h"

namespace vkwin {
namespace {

// One row. hasStrings decides what a new row stores: its text, or the caller's value in data with
// the text left empty.
struct Item {
    std::string text;
    // Holds 32 bits; wider values are cut when stored.
    DWORD data = 0;
    bool selected = false;
};

// State of one list, created by stateOf and owned by the Window. Messages change it, ask for a
// repaint and then notify the parent; paint, hit testing and LB_GETITEMRECT share itemRect for the
// layout.
struct ListState : ControlState {
    std::vector<Item> items;
    // The item that keys and the focus mark refer to, or -1 for none. In multiple-selection lists
    // it moves apart from the selected flags.
    int caret = -1;
    int top = 0;
    // Must stay above zero, because itemRect divides by it; WM_CREATE and LB_SETITEMHEIGHT accept
    // 1 to 255.
    int itemHeight = FONT_HEIGHT;
    // Zero means as wide as the client area.
    int columnWidth = 0;
    std::vector<int> tabStops;  // pixels
    bool redraw = true;
    bool focused = false;
};

// The state is made on first use. The cast is right only for list box windows, whose control slot
// is filled here.
ListState* stateOf(HWND window) {
    std::shared_ptr<Window> w = windowOf(window);
    if (!w) return nullptr;
    if (!w->control) w->control = std::make_unique<ListState>();
    return static_cast<ListState*>(w->control.get());
}

DWORD styleOf(HWND list) { return DWORD(GetWindowLongA(list, GWL_STYLE)); }
bool ownerDraw(DWORD style) { return style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE); }
// Without strings, an owner-drawn list keeps the caller's value as the item's data.
bool hasStrings(DWORD style) { return !ownerDraw(style) || (style & LBS_HASSTRINGS); }
bool multiple(DWORD style) { return style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL); }

// While WM_SETREDRAW has drawing off, changes ask for no repaint; turning it on again invalidates
// the whole list once.
void repaint(HWND list, ListState* s) {
    if (s->redraw) InvalidateRect(list, nullptr, TRUE);
}

void notify(HWND list, WORD code) {
    if (styleOf(list) & LBS_NOTIFY) notifyParent(list, code);
}

// Only tells the parent, so it can release what the item's data refers to. The caller must remove
// the item afterwards, since the message still reads it from the list.
void deleteItem(HWND list, ListState* s, size_t index) {
    if (ownerDraw(styleOf(list))) {
        DELETEITEMSTRUCT d{ODT_LISTBOX, UINT(GetDlgCtrlID(list)), UINT(index), list, s->items[index].data};
        SendMessageA(GetParent(list), WM_DELETEITEM, WPARAM(d.CtlID), LPARAM(reinterpret_cast<intptr_t>(&d)));
    }
}

// Negative, zero or positive as the new item sorts before, with or after the stored one. Strings
// are compared here without regard to case; otherwise the parent decides through WM_COMPAREITEM.
int compareItems(HWND list, ListState* s, const Item& a, size_t indexB) {
    DWORD style = styleOf(list);
    if (hasStrings(style)) return strcasecmp(a.text.c_str(), s->items[indexB].text.c_str());
    // The new item is not in the list yet, so its index is given as -1.
    COMPAREITEMSTRUCT c{ODT_LISTBOX,  UINT(GetDlgCtrlID(list)), list,  UINT(-1), a.data,
                        UINT(indexB), s->items[indexB].data,    0x0409};
    return int(SendMessageA(GetParent(list), WM_COMPAREITEM, WPARAM(c.CtlID), LPARAM(reinterpret_cast<intptr_t>(&c))));
}

// Adds one item and returns its position, or an error with the list unchanged. A negative index
// appends; sorted takes precedence over index.
LRESULT insert(HWND list, ListState* s, int index, LPARAM value, bool sorted) {
    DWORD style = styleOf(list);
    Item item;
    if (hasStrings(style)) {
        const char* text = reinterpret_cast<const char*>(static_cast<intptr_t>(value));
        item.text = text ? text : "";
    } else {
        item.data = DWORD(value);
    }
    if (s->items.size() >= 32767) return LB_ERRSPACE;
    size_t at = s->items.size();
    if (sorted) {
        // Walks past items that sort before or equal, so "b" added to "a", "B", "c" lands at 2,
        // behind its equal. The scan expects the list to be in order already, which
        // LB_INSERTSTRING does not ensure.
        at = 0;
        while (at < s->items.size() && compareItems(list, s, item, at) >= 0) ++at;
    } else if (index >= 0) {
        // An index equal to the count is allowed and appends.
        if (size_t(index) > s->items.size()) return LB_ERR;
        at = size_t(index);
    }
    s->items.insert(s->items.begin() + long(at), item);
    // Keeps the caret on the same item: with the caret at 2, an insert at 1 moves it to 3.
    if (s->caret >= int(at)) ++s->caret;
    if ((style & LBS_OWNERDRAWVARIABLE)) {
        MEASUREITEMSTRUCT m{ODT_LISTBOX, UINT(GetDlgCtrlID(list)), UINT(at), 0, UINT(FONT_HEIGHT), item.data};
        SendMessageA(GetParent(list), WM_MEASUREITEM, WPARAM(m.CtlID), LPARAM(reinterpret_cast<intptr_t>(&m)));
    }
    repaint(list, s);
    return LRESULT(at);
}

// The first selected item, or -1; enough for single-selection lists.
int selectedIndex(const ListState* s) {
    for (size_t i = 0; i < s->items.size(); ++i)
        if (s->items[i].selected) return int(i);
    return -1;
}

// An index of -1 clears the selection and leaves the caret where it is.
void selectOnly(ListState* s, int index) {
    for (size_t i = 0; i < s->items.size(); ++i) s->items[i].selected = int(i) == index;
    if (index >= 0) s->caret = index;
}

bool prefixMatch(const std::string& text, const char* prefix) {
    // An empty prefix matches any text.
    size_t n = std::strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// Searches after `start` (from the top for -1), wrapping round to the item before it.
LRESULT find(HWND list, ListState* s, int start, LPARAM value, bool exact) {
    size_t n = s->items.size();
    if (!n) return LB_ERR;
    bool strings = hasStrings(styleOf(list));
    // Without strings, value is not a pointer but the data to compare with, so it must not be read
    // as text.
    const char* text = strings ? reinterpret_cast<const char*>(static_cast<intptr_t>(value)) : nullptr;
    if (strings && !text) return LB_ERR;
    // With 4 items and start 2 the order is 3, 0, 1, 2, so the start item is tried last. Start 3
    // gives 4, which the modulo below turns into 0. A start out of range searches from the top.
    size_t first = start < 0 || size_t(start) >= n ? 0 : size_t(start) + 1;
    for (size_t k = 0; k < n; ++k) {
        size_t i = (first + k) % n;
        const Item& item = s->items[i];
        bool hit = !strings ? item.data == DWORD(value)
                   : exact  ? strcasecmp(item.text.c_str(), text) == 0
                            : prefixMatch(item.text, text);
        if (hit) return LRESULT(i);
    }
    return LB_ERR;
}

// Client rectangle of an item, relative to the top item. Items above the top one get coordinates
// outside the client area rather than an error.
RECT itemRect(HWND list, const ListState* s, int index) {
    RECT client;
    GetClientRect(list, &client);
    // At least one row, even if the client area is lower than an item; zero would break the
    // division below.
    int rowsShown = std::max(1, int(client.bottom / s->itemHeight));
    if (styleOf(list) & LBS_MULTICOLUMN) {
        int width = s->columnWidth ? s->columnWidth : client.right;
        // Items fill a column downwards before the next begins: with 5 rows and top 0, item 7 is
        // in column 1, row 2.
        int column = (index - s->top) / rowsShown, row = (index - s->top) % rowsShown;
        return RECT{column * width, row * s->itemHeight, (column + 1) * width, (row + 1) * s->itemHeight};
    }
    int y = (index - s->top) * s->itemHeight;
    return RECT{0, y, client.right, y + s->itemHeight};
}

void drawItem(HWND list, HDC dc, const ListState* s, int index, UINT action) {
    DWORD style = styleOf(list);
    RECT r = index >= 0 ? itemRect(list, s, index) : RECT{0, 0, 0, s->itemHeight};
    // Item -1 stands for an empty list and takes the place of the first row.
    if (index < 0) GetClientRect(list, &r), r.bottom = s->itemHeight;
    bool selected = index >= 0 && s->items[size_t(index)].selected;
    bool focus = s->focused && index == s->caret;
    if (ownerDraw(style)) {
        // The parent draws everything, including selection and focus, from these flags. For item
        // -1 the index arrives as UINT(-1) with data 0.
        DRAWITEMSTRUCT d{ODT_LISTBOX,
                         UINT(GetDlgCtrlID(list)),
                         UINT(index),
                         action,
                         UINT((selected ? ODS_SELECTED : 0) | (focus ? ODS_FOCUS : 0)),
                         list,
                         dc,
                         r,
                         index >= 0 ? s->items[size_t(index)].data : 0};
        SendMessageA(GetParent(list), WM_DRAWITEM, WPARAM(d.CtlID), LPARAM(reinterpret_cast<intptr_t>(&d)));
        return;
    }
    FillRect(dc, &r, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    // The index is valid here: -1 comes from focusDraw, which does nothing for lists that are not
    // owner-drawn.
    const std::string& text = s->items[size_t(index)].text;
    // Tab positions are counted from the text's left edge, the same r.left + 2 at which it is
    // drawn.
    if (style & LBS_USETABSTOPS)
        TabbedTextOutA(dc, r.left + 2, r.top, text.c_str(), int(text.size()), int(s->tabStops.size()),
                       s->tabStops.empty() ? nullptr : s->tabStops.data(), r.left + 2);
    else
        TextOutA(dc, r.left + 2, r.top, text.c_str(), int(text.size()));
    if (focus) DrawFocusRect(dc, &r);
}

void paint(HWND list) {
    HDC dc = beginControlPaint(list);
    if (!dc) return;
    ListState* s = stateOf(list);
    RECT client;
    GetClientRect(list, &client);
    FillRect(dc, &client, controlBackground(list, dc, WM_CTLCOLORLISTBOX));
    for (int i = s->top; i < int(s->items.size()); ++i) {
        RECT r = itemRect(list, s, i);
        // Items run downwards, or by columns to the right, so the first one outside the client
        // area ends the loop.
        if (r.top >= client.bottom || r.left >= client.right) break;
        drawItem(list, dc, s, i, ODA_DRAWENTIRE);
    }
    // Drawn last, so that items do not cover the border.
    if (GetWindowLongA(list, GWL_STYLE) & LONG(WS_BORDER)) FrameRect(dc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
    endControlPaint(list, dc);
}

void focusDraw(HWND list, ListState* s) {
    // Lets an owner-drawn list show a focus change at once, outside WM_PAINT; other lists leave
    // here.
    if (!ownerDraw(styleOf(list))) return;
    HDC dc = GetDC(list);
    // An empty list still shows where the focus is: item -1.
    drawItem(list, dc, s, s->items.empty() ? -1 : std::max(0, s->caret), ODA_FOCUS);
    ReleaseDC(list, dc);
}

// Applies a click to an item, also for the space bar. Selection and caret are settled before
// LBN_SELCHANGE, so the parent can query them from its handler.
void clickAt(HWND list, ListState* s, int index, bool doubleClick) {
    DWORD style = styleOf(list);
    // Also catches the -1 that listItemAt returns for a click below the last item.
    if (index < 0 || size_t(index) >= s->items.size()) return;
    if (doubleClick) {
        // Leaves the selection alone.
        notify(list, LBN_DBLCLK);
        return;
    }
    // Here a click toggles one item and leaves the others as they are.
    if (style & LBS_MULTIPLESEL) {
        s->items[size_t(index)].selected = !s->items[size_t(index)].selected;
        s->caret = index;
    } else {
        // A click on the item already selected is no change, so nothing is sent. Extended lists go
        // on, since other items may be selected too.
        if (selectedIndex(s) == index && !(style & LBS_EXTENDEDSEL)) return;
        selectOnly(s, index);
    }
    repaint(list, s);
    notify(list, LBN_SELCHANGE);
}

}  // namespace

// Takes client coordinates and returns the item drawn there, or -1. The search begins at the top
// item, as painting does.
int listItemAt(HWND list, POINT p) {
    ListState* s = stateOf(list);
    if (!s) return -1;
    for (int i = s->top; i < int(s->items.size()); ++i) {
        RECT r = itemRect(list, s, i);
        if (PtInRect(&r, p)) return i;
    }
    return -1;
}

// Returns copies, so the result stays usable when the list changes; an unknown window gives an
// empty vector.
std::vector<ListItemState> listBoxItems(HWND list) {
    std::vector<ListItemState> out;
    if (ListState* s = stateOf(list))
        for (const Item& i : s->items) out.push_back(ListItemState{i.text, i.data, i.selected});
    return out;
}

LRESULT listBoxProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    ListState* s = stateOf(list);
    if (!s) return 0;
    DWORD style = styleOf(list);
    // Worked out for every message, but wParam is an index in only some of them; the cases that
    // use it otherwise read wParam anew or take index as a plain number.
    int index = int(wParam);
    bool valid = index >= 0 && size_t(index) < s->items.size();
    switch (message) {
        case WM_CREATE:
            if (style & LBS_OWNERDRAWFIXED) {
                // The height starts at FONT_HEIGHT, so a parent that leaves the structure alone
                // keeps the default.
                MEASUREITEMSTRUCT m{ODT_LISTBOX, UINT(GetDlgCtrlID(list)), 0, 0, UINT(FONT_HEIGHT), 0};
                SendMessageA(GetParent(list), WM_MEASUREITEM, WPARAM(m.CtlID), LPARAM(reinterpret_cast<intptr_t>(&m)));
                // Heights outside 1 to 255 are ignored.
                if (m.itemHeight > 0 && m.itemHeight < 256) s->itemHeight = int(m.itemHeight);
            }
            return 0;
        case LB_ADDSTRING:
            // Sorting happens on this path alone; LB_INSERTSTRING puts the item where it is told,
            // even with LBS_SORT.
            return insert(list, s, -1, lParam, (style & LBS_SORT) != 0);
        case LB_INSERTSTRING:
            return insert(list, s, index, lParam, false);
        case LB_DELETESTRING:
            if (!valid) return LB_ERR;
            // Before the erase, while the item's data can still be read.
            deleteItem(list, s, size_t(index));
            s->items.erase(s->items.begin() + index);
            // A caret now past the end moves to the last item, or to -1 when the list has become
            // empty.
            if (s->caret >= int(s->items.size())) s->caret = int(s->items.size()) - 1;
            repaint(list, s);
            return LRESULT(s->items.size());
        case LB_RESETCONTENT:
            // The parent hears of every item while the list is still whole; then all go at once.
            for (size_t i = 0; i < s->items.size(); ++i) deleteItem(list, s, i);
            s->items.clear();
            s->caret = -1;
            s->top = 0;
            repaint(list, s);
            return 0;
        case LB_GETCOUNT:
            return LRESULT(s->items.size());
        case LB_GETTEXT: {
            if (!valid) return LB_ERR;
            char* buffer = reinterpret_cast<char*>(static_cast<intptr_t>(lParam));
            if (!buffer) return LB_ERR;
            if (!hasStrings(style)) {
                // Copies the 4 bytes of item data, with no terminator.
                std::memcpy(buffer, &s->items[size_t(index)].data, 4);
                return 4;
            }
            const std::string& text = s->items[size_t(index)].text;
            // Includes the terminating zero, which the returned length does not count: the buffer
            // needs LB_GETTEXTLEN plus 1 bytes.
            std::memcpy(buffer, text.c_str(), text.size() + 1);
            return LRESULT(text.size());
        }
        case LB_GETTEXTLEN:
            if (!valid) return LB_ERR;
            return hasStrings(style) ? LRESULT(s->items[size_t(index)].text.size()) : 4;
        case LB_GETITEMDATA:
            return valid ? LRESULT(s->items[size_t(index)].data) : LB_ERR;
        case LB_SETITEMDATA:
            if (!valid) return LB_ERR;
            s->items[size_t(index)].data = DWORD(lParam);
            return 0;
        case LB_GETCURSEL:
            // Multiple-selection lists answer with the caret, whether or not that item is
            // selected.
            if (multiple(style)) return s->caret;
            return selectedIndex(s) < 0 ? LB_ERR : selectedIndex(s);
        case LB_SETCURSEL:
            if (multiple(style)) return LB_ERR;
            // An index out of range, such as -1, clears the selection; the answer is then LB_ERR
            // although the clearing worked.
            selectOnly(s, valid ? index : -1);
            repaint(list, s);
            return valid ? index : LB_ERR;
        case LB_SETSEL: {
            if (!multiple(style)) return LB_ERR;
            // The item is in lParam, and wParam says whether to select it. Item -1 means all items
            // and leaves the caret alone.
            int which = int(lParam);
            if (which == -1) {
                for (Item& i : s->items) i.selected = wParam != 0;
            } else {
                if (which < 0 || size_t(which) >= s->items.size()) return LB_ERR;
                s->items[size_t(which)].selected = wParam != 0;
                s->caret = which;
            }
            repaint(list, s);
            return 0;
        }
        case LB_GETSEL:
            return valid ? LRESULT(s->items[size_t(index)].selected) : LB_ERR;
        case LB_GETSELCOUNT: {
            if (!multiple(style)) return LB_ERR;
            return LRESULT(std::count_if(s->items.begin(), s->items.end(), [](const Item& i) { return i.selected; }));
        }
        case LB_GETSELITEMS: {
            if (!multiple(style)) return LB_ERR;
            int* out = reinterpret_cast<int*>(static_cast<intptr_t>(lParam));
            int n = 0;
            // Here index is the number of entries the caller's array can hold; the loop stops when
            // it is full, and the count written is returned.
            for (size_t i = 0; i < s->items.size() && n < index; ++i)
                if (s->items[i].selected) out[n++] = int(i);
            return n;
        }
        case LB_SETCARETINDEX:
            if (!valid) return LB_ERR;
            s->caret = index;
            repaint(list, s);
            return 0;
        case LB_GETCARETINDEX:
            return s->caret;
        case LB_FINDSTRING:
            return find(list, s, index, lParam, false);
        case LB_FINDSTRINGEXACT:
            return find(list, s, index, lParam, true);
        case LB_SELECTSTRING: {
            // Searches by prefix. A miss returns before the selection is touched.
            LRESULT found = find(list, s, index, lParam, false);
            if (found == LB_ERR) return LB_ERR;
            if (multiple(style))
                s->items[size_t(found)].selected = true, s->caret = int(found);
            else
                selectOnly(s, int(found));
            repaint(list, s);
            return found;
        }
        case LB_SETTABSTOPS: {
            if (!(style & LBS_USETABSTOPS)) return FALSE;
            // The new stops replace the old ones. A dialog unit is a quarter of FONT_ADVANCE, so a
            // stop at 8 lies two characters from the text's start. A count of zero or a null
            // pointer leaves no stops.
            s->tabStops.clear();
            const int* stops = reinterpret_cast<const int*>(static_cast<intptr_t>(lParam));
            // Tab stops come in dialog units.
            for (int i = 0; i < int(wParam) && stops; ++i) s->tabStops.push_back(MulDiv(stops[i], FONT_ADVANCE, 4));
            if (wParam == 1 && stops) s->tabStops = {MulDiv(stops[0], FONT_ADVANCE, 4)};
            repaint(list, s);
            return TRUE;
        }
        case LB_GETITEMRECT: {
            RECT* out = reinterpret_cast<RECT*>(static_cast<intptr_t>(lParam));
            // Item 0 is accepted in an empty list, so a caller can learn where the first row would
            // be.
            if (!out || (!valid && !(index == 0 && s->items.empty()))) return LB_ERR;
            *out = itemRect(list, s, index);
            return 0;
        }
        case LB_SETCOLUMNWIDTH:
            s->columnWidth = int(wParam);
            repaint(list, s);
            return 0;
        case LB_GETITEMHEIGHT:
            return s->itemHeight;
        case LB_SETITEMHEIGHT:
            // Zero is refused because itemRect divides by the height.
            if (LOWORD(DWORD(lParam)) == 0 || LOWORD(DWORD(lParam)) > 255) return LB_ERR;
            s->itemHeight = LOWORD(DWORD(lParam));
            repaint(list, s);
            return 0;
        case LB_GETTOPINDEX:
            return s->top;
        case LB_SETTOPINDEX:
            // Index 0 is valid even in an empty list.
            if (!valid && !(index == 0)) return LB_ERR;
            s->top = index;
            repaint(list, s);
            return 0;
        case WM_SETREDRAW:
            s->redraw = wParam != 0;
            if (s->redraw) InvalidateRect(list, nullptr, TRUE);
            return 0;
        case WM_LBUTTONDOWN:
            // Focus comes first, so the parent gets LBN_SETFOCUS before LBN_SELCHANGE.
            SetFocus(list);
            // The SHORT casts keep negative coordinates negative.
            clickAt(list, s, listItemAt(list, POINT{SHORT(LOWORD(DWORD(lParam))), SHORT(HIWORD(DWORD(lParam)))}),
                    false);
            return 0;
        case WM_LBUTTONDBLCLK:
            clickAt(list, s, listItemAt(list, POINT{SHORT(LOWORD(DWORD(lParam))), SHORT(HIWORD(DWORD(lParam)))}), true);
            return 0;
        case WM_KEYDOWN: {
            if (s->items.empty()) return 0;
            // Keys move the caret in multiple-selection lists and the selection itself in others.
            // With -1 for none, Down and Up both lead to item 0.
            int at = multiple(style) ? s->caret : selectedIndex(s);
            int next = at;
            if (wParam == VK_DOWN)
                next = std::min(int(s->items.size()) - 1, at + 1);
            else if (wParam == VK_UP)
                next = std::max(0, at - 1);
            else if (wParam == VK_HOME)
                next = 0;
            else if (wParam == VK_END)
                next = int(s->items.size()) - 1;
            else if (wParam == VK_SPACE && (style & LBS_MULTIPLESEL)) {
                // Space acts as a click on the caret item, or on item 0 if there is no caret.
                clickAt(list, s, std::max(0, s->caret), false);
                return 0;
            }
            // At either end of the list, and for other keys, nothing moves and no notification is
            // sent.
            if (next == at || next < 0) return 0;
            // With LBS_MULTIPLESEL the arrows move the caret without selecting, so LBN_SELCHANGE
            // is not sent; other lists select the item they reach.
            if (style & LBS_MULTIPLESEL) {
                s->caret = next;
                repaint(list, s);
                return 0;
            }
            selectOnly(s, next);
            repaint(list, s);
            notify(list, LBN_SELCHANGE);
            return 0;
        }
        case WM_SETFOCUS:
            // Set before drawing, because drawItem takes the focus flag for the parent from it.
            s->focused = true;
            focusDraw(list, s);
            notify(list, LBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            // Cleared first, so the item is redrawn without its focus mark.
            s->focused = false;
            focusDraw(list, s);
            notify(list, LBN_KILLFOCUS);
            return 0;
        case WM_DESTROY:
            // Gives the parent the same WM_DELETEITEM messages as LB_RESETCONTENT, so item data
            // can be released when the list goes away.
            for (size_t i = 0; i < s->items.size(); ++i) deleteItem(list, s, i);
            s->items.clear();
            return 0;
        case WM_PAINT:
            paint(list);
            return 0;
        case WM_ERASEBKGND:
            // paint() fills the client area, so no separate erase is needed.
            return 1;
        default:
            return DefWindowProcA(list, message, wParam, lParam);
    }
}

}  // namespace vkwin
