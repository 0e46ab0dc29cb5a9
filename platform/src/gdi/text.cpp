// Text in our bitmap font: every character advances FONT_ADVANCE pixels in a FONT_HEIGHT cell, its
// glyph a 5 x 8 pattern of its own; DrawText's layout and the text records of metafiles.
#include <algorithm>
#include <cstring>
#include "gdi_internal.h"
#include "platform/result_codes.h"

namespace vkgdi {

// Glyph rows come from the character code by a fixed mixing, so that each character has a
// pattern of its own, stable from run to run; blanks stay empty.
int glyphRows(unsigned char c, int row) {
    // Control characters count as blanks too, and rows outside 0 to 7 have no dots.
    if (c <= ' ' || row < 0 || row > 7) return 0;
    uint32_t h = (uint32_t(c) * 2654435761u) ^ (uint32_t(row + 1) * 40503u);
    // Only the lowest five bits are kept at the end, so the shifts fold the higher bits down into
    // them.
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    int bits = int(h & 0x1F);
    // A row that comes out empty gets binary 10001, the two outer dots, so a visible character has
    // dots in each of its rows.
    return bits ? bits : 0x11;
}

// Works in device pixels and leaves clipping to putPixel. When dx is given it must hold one
// advance for each character of the text. The opaque rectangle is painted before the glyphs, which
// would otherwise be covered.
void drawText(DeviceContext& dc, POINT p, const std::string& text, const RECT* opaque, const INT* dx) {
    bool mono = dc.surface && dc.surface->mono;
    COLORREF fore = mono ? toMono(dc.state.text) : dc.state.text;
    COLORREF back = mono ? toMono(dc.state.bk) : dc.state.bk;
    if (opaque) {
        RECT part = drawableRect(dc, *opaque);
        for (int y = part.top; y < part.bottom; ++y)
            for (int x = part.left; x < part.right; ++x) putPixel(dc, x, y, back);
    }
    int x = p.x;
    for (size_t i = 0; i < text.size(); ++i) {
        int advance = dx ? dx[i] : FONT_ADVANCE;
        unsigned char ch = static_cast<unsigned char>(text[i]);
        // The cell is FONT_ADVANCE wide whatever dx says. A cell fully out of view is skipped, but
        // x must still move on, or the characters after it would be misplaced.
        RECT cell = drawableRect(dc, RECT{x, p.y, x + FONT_ADVANCE, p.y + FONT_HEIGHT});
        if (IsRectEmpty(&cell)) {
            x += advance;
            continue;
        }
        for (int cy = 0; cy < FONT_HEIGHT; ++cy) {
            // The eight glyph rows sit in cell rows 2 to 9, so cell row 2 shows glyph row 0 and
            // the rest of the cell is background.
            int bits = cy >= 2 && cy < 10 ? glyphRows(ch, cy - 2) : 0;
            for (int cx = 0; cx < FONT_ADVANCE; ++cx) {
                // The leftmost dot is the highest of the five bits: column 0 tests 0x10 and column
                // 4 tests 0x01. Columns from 5 on are the gap between characters. Pixels that are
                // off get the background only in OPAQUE mode, and not when a rectangle has already
                // laid it down.
                bool on = cx < 5 && (bits & (0x10 >> cx));
                if (on)
                    putPixel(dc, x + cx, p.y + cy, fore);
                else if (dc.state.bkMode == OPAQUE && !opaque)
                    putPixel(dc, x + cx, p.y + cy, back);
            }
        }
        x += advance;
    }
}

}  // namespace vkgdi

using namespace vkgdi;

namespace {

// A negative count means the text ends at its zero; otherwise exactly that many bytes are taken,
// zeros among them. Callers refuse a null text with a nonzero count before coming here.
std::string textOf(LPCSTR text, int count) {
    if (!text) return {};
    return count < 0 ? std::string(text) : std::string(text, size_t(count));
}

void put16(std::vector<uint8_t>& out, int v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(unsigned(v) >> 8));
}

// The padding keeps the next fields on a word boundary. Callers write the true length as a
// separate field, so the extra byte is not taken for text.
void putText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    if (text.size() % 2) out.push_back(0);
}

}  // namespace

extern "C" BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                            const INT* dx) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c || (!text && count)) return FALSE;
    std::string s = textOf(text, int(count));
    // The rectangle counts only when a flag asks for it. The record's reader has to decide by the
    // same flags whether four more words follow.
    bool withRect = rect && (options & (ETO_OPAQUE | ETO_CLIPPED));
    if (c->recorder) {
        std::vector<uint8_t> p;
        put16(p, y);
        put16(p, x);
        // The length before padding; it also tells how many advances follow the text.
        put16(p, int(s.size()));
        put16(p, int(options));
        if (withRect)
            for (LONG v : {rect->left, rect->top, rect->right, rect->bottom}) put16(p, int(v));
        putText(p, s);
        if (dx)
            for (size_t i = 0; i < s.size(); ++i) put16(p, dx[i]);
        recordBytes(*c, META_EXTTEXTOUT, p);
        return TRUE;
    }
    RECT box{};
    if (withRect) box = toDeviceRect(c->state, *rect);
    // The clipping rectangle holds for this call alone, so the clip and its flag are put back
    // after drawing.
    DcState saved = c->state;
    if (withRect && (options & ETO_CLIPPED)) {
        // The rectangle can only narrow an existing clip. If they do not overlap, the list is
        // empty and no pixel is drawn.
        c->state.clip = combineRects(c->state.clipped ? c->state.clip : std::vector<RECT>{c->area}, {box}, RGN_AND);
        c->state.clipped = true;
    }
    drawText(*c, toDevice(c->state, POINT{x, y}), s, (withRect && (options & ETO_OPAQUE)) ? &box : nullptr, dx);
    c->state.clip = saved.clip;
    c->state.clipped = saved.clipped;
    return TRUE;
}

extern "C" BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c || (!text && count)) return FALSE;
    std::string s = textOf(text, count);
    if (c->recorder) {
        // The order differs from ExtTextOutA's record: length and text come first and the position
        // last.
        std::vector<uint8_t> p;
        put16(p, int(s.size()));
        putText(p, s);
        put16(p, y);
        put16(p, x);
        recordBytes(*c, META_TEXTOUT, p);
        return TRUE;
    }
    drawText(*c, toDevice(c->state, POINT{x, y}), s, nullptr, nullptr);
    return TRUE;
}

namespace {

// Column of each character with tabs expanded, from the text's start. Stops are measured from
// the tab origin, `lead` pixels before the text: one stop given is a step; several are positions,
// followed by steps of 8 characters (the step when none is given).
std::vector<int> tabbedColumns(const std::string& s, int tabs, const INT* stops, int lead, int* width) {
    std::vector<int> at;
    int x = lead;
    for (char ch : s) {
        // The running x counts from the tab origin, so the lead is taken off to give a column from
        // the text's start.
        at.push_back(x - lead);
        if (ch != '\t') {
            x += FONT_ADVANCE;
            continue;
        }
        int next = -1;
        // The first stop beyond x wins, so the positions are expected in rising order. A single
        // stop is left out here because it is a step, not a position.
        for (int i = 0; tabs > 1 && i < tabs && stops; ++i)
            if (stops[i] > x) {
                next = stops[i];
                break;
            }
        if (next < 0) {
            // A single stop of zero or less cannot serve as a step, so the default is used and the
            // division below never meets zero.
            int step = tabs == 1 && stops && stops[0] > 0 ? stops[0] : 8 * FONT_ADVANCE;
            // Goes to the next multiple strictly beyond x: with step 16, both 16 and 20 go to 32.
            // The negative branch rounds down, so -5 goes to 0; plain division would give 16 and
            // skip a stop.
            next = (x >= 0 ? x / step : -((-x + step - 1) / step)) * step + step;
        }
        x = next;
    }
    *width = x - lead;
    return at;
}

}  // namespace

// Returns the height in the high word and the expanded width in the low word, or 0 on failure.
// Each character other than a tab goes out in its own TextOutA call, so a recording context gets
// one record per character.
extern "C" LONG TabbedTextOutA(HDC dc, int x, int y, LPCSTR text, int count, int tabs, const INT* stops, int origin) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c || (!text && count)) return 0;
    std::string s = textOf(text, count);
    int width = 0;
    // With x = 100 and origin 90 the lead is 10; given a single stop of 16, a leading tab reaches
    // 16, which puts the next character at column 6.
    std::vector<int> at = tabbedColumns(s, tabs, stops, x - origin, &width);
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] != '\t') TextOutA(dc, x + at[i], y, &s[i], 1);
    return LONG((DWORD(width) & 0xFFFF) | DWORD(FONT_HEIGHT) << 16);
}

extern "C" BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size) {
    // The count must be exact: a negative one is refused here, while TextOutA takes it as
    // zero-terminated text. The characters are not looked at, because they all have the same
    // width.
    if (!contextOf(dc) || !size || count < 0 || (!text && count)) return FALSE;
    *size = SIZE{count * FONT_ADVANCE, FONT_HEIGHT};
    return TRUE;
}

extern "C" BOOL GetTextExtentPointA(HDC dc, LPCSTR text, int count, SIZE* size) {
    return GetTextExtentPoint32A(dc, text, count, size);
}

namespace {

// Lines of DrawText: '\n' breaks unless single-line; word breaking fits `width` pixels.
std::vector<std::string> layoutLines(const std::string& text, UINT format, int width) {
    std::vector<std::string> lines;
    if (format & DT_SINGLELINE) {
        std::string one;
        // Line breaks are dropped without a space in their place, and exactly one line is returned
        // even for empty text.
        for (char ch : text)
            if (ch != '\n' && ch != '\r') one += ch;
        lines.push_back(one);
        return lines;
    }
    std::string current;
    // Adds the current line even if it is empty, so two breaks in a row keep the blank line
    // between them.
    auto flush = [&] {
        lines.push_back(current);
        current.clear();
    };
    size_t i = 0;
    while (i < text.size()) {
        char ch = text[i];
        if (ch == '\r') {
            ++i;
            continue;
        }
        if (ch == '\n') {
            flush();
            ++i;
            continue;
        }
        if ((format & DT_WORDBREAK) && width > 0) {
            // A word ends before a space or line break; the break is left for the loop above to
            // handle.
            size_t end = text.find_first_of(" \n", i);
            if (end == std::string::npos) end = text.size();
            std::string word = text.substr(i, end - i);
            std::string candidate = current.empty() ? word : current + " " + word;
            // With room for 7 characters, "one two six" becomes "one two" and "six". The test for
            // an empty line keeps a word that is too long whole on its own line instead of putting
            // a blank line before it.
            if (!current.empty() && int(candidate.size()) * FONT_ADVANCE > width) {
                flush();
                candidate = word;
            }
            current = candidate;
            // The spaces after a word are skipped and one is put back when the next word joins, so
            // runs of spaces shrink to one.
            i = end;
            while (i < text.size() && text[i] == ' ') ++i;
            continue;
        }
        current += ch;
        ++i;
    }
    // Text ending in a line break gets no extra blank line, but empty text still counts as one
    // line, so the height is never zero.
    if (!current.empty() || lines.empty()) flush();
    return lines;
}

// Drops each single & and turns a double one into one: "&Save && exit" becomes "Save & exit".
std::string withoutPrefix(const std::string& line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '&') {
            if (i + 1 < line.size() && line[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += line[i];
    }
    return out;
}

}  // namespace

extern "C" int DrawTextA(HDC dc, LPCSTR text, int count, RECT* rect, UINT format) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c || !rect || (!text && count)) return 0;
    std::vector<std::string> lines = layoutLines(textOf(text, count), format, rect->right - rect->left);
    if (!(format & DT_NOPREFIX))
        for (std::string& l : lines) l = withoutPrefix(l);
    int height = int(lines.size()) * FONT_HEIGHT;
    // Measures only: the right and bottom edges are rewritten to fit the widest line and all the
    // lines, and nothing is drawn. The prefixes are already gone, so they add no width.
    if (format & DT_CALCRECT) {
        size_t widest = 0;
        for (const std::string& l : lines) widest = std::max(widest, l.size());
        rect->right = rect->left + LONG(widest) * FONT_ADVANCE;
        rect->bottom = rect->top + height;
        return height;
    }
    int y = rect->top;
    // Vertical placement applies to single-line text alone, and centring wins if both flags are
    // set.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect->top + (rect->bottom - rect->top - FONT_HEIGHT) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - FONT_HEIGHT;
    }
    for (const std::string& l : lines) {
        // A line wider than the rectangle gives a negative offset when centred: 30 pixels in 20
        // start 5 to the left, and clipping cuts both ends.
        int w = int(l.size()) * FONT_ADVANCE;
        int x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (rect->right - rect->left - w) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - w;
        // Lines are cut to the rectangle unless DT_NOCLIP is given. Both calls deal with a
        // recording context themselves, so nothing here has to.
        if (format & DT_NOCLIP)
            TextOutA(dc, x, y, l.data(), int(l.size()));
        else
            ExtTextOutA(dc, x, y, ETO_CLIPPED, rect, l.data(), UINT(l.size()), nullptr);
        y += FONT_HEIGHT;
    }
    return height;
}

// Returns -1 for bad arguments, 0 on a context that does not record, and 1 once the data is in the
// metafile. The data is stored as it comes and not interpreted.
extern "C" int Escape(HDC dc, int escape, int size, LPCSTR in, void*) {
    std::shared_ptr<DeviceContext> c = contextOf(dc);
    if (!c || size < 0 || (size && !in)) return -1;
    if (!c->recorder) return 0;  // no escapes are offered by the screen
    std::vector<uint8_t> p;
    put16(p, escape);
    // The size before padding, so a reader can tell the data from the byte that may be added
    // below.
    put16(p, size);
    p.insert(p.end(), in, in + size);
    if (p.size() % 2) p.push_back(0);
    recordBytes(*c, META_ESCAPE, p);
    return 1;
}
