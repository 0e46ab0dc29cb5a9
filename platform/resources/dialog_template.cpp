// Encodes a parsed dialog into its template bytes.
#include "dialog_template.h"
#include "resource_set.h"
#include "style_names.h"

namespace vkrc {

namespace {

// An empty text field writes just its terminator, and that single zero word is also how the format
// says none, so a default TemplateField needs no case of its own. Id 5 becomes FF FF 05 00.
void putField(std::vector<uint8_t>& out, const TemplateField& f) {
    if (f.isId) {
        put16(out, 0xFFFF);
        put16(out, f.id);
        return;
    }
    putText16(out, f.text);
    put16(out, 0);
}

void putZText(std::vector<uint8_t>& out, const std::u16string& text) {
    putText16(out, text);
    put16(out, 0);
}

void putPosition(std::vector<uint8_t>& out, int16_t x, int16_t y, int16_t cx, int16_t cy) {
    // The cast keeps the bits of a negative coordinate: -1 is written as FF FF.
    for (int16_t v : {x, y, cx, cy}) put16(out, static_cast<uint16_t>(v));
}

// Letters outside a to z stay as they are, so matching does not depend on the locale.
char16_t asciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; }

}  // namespace

uint16_t builtinClassAtom(const std::u16string& className) {
    static const struct {
        const char16_t* name;
        uint16_t atom;
    } BUILTIN[] = {
        {u"BUTTON", 0x80},  {u"EDIT", 0x81},      {u"STATIC", 0x82},
        {u"LISTBOX", 0x83}, {u"SCROLLBAR", 0x84}, {u"COMBOBOX", 0x85},
    };
    std::u16string upper;
    for (char16_t c : className) upper += asciiUpper(c);
    for (const auto& b : BUILTIN)
        if (upper == b.name) return b.atom;
    return 0;
}

std::vector<uint8_t> encodeDialog(const DialogSpec& d) {
    std::vector<uint8_t> out;
    uint32_t style = d.hasFont ? d.style | DS_SETFONT : d.style;
    put32(out, style);
    put32(out, d.exStyle);
    put16(out, static_cast<uint16_t>(d.controls.size()));
    putPosition(out, d.x, d.y, d.cx, d.cy);
    putField(out, d.menu);
    putField(out, d.windowClass);
    putZText(out, d.caption);
    // Tests the final style and not hasFont: a reader decides by this bit alone whether the font
    // fields follow.
    if (style & DS_SETFONT) {
        put16(out, d.pointSize);
        putZText(out, d.faceName);
    }
    // Padding comes before each control and not after the last. It counts from the start of out,
    // so the template must begin at index 0.
    for (const ControlSpec& c : d.controls) {
        while (out.size() % 4) put8(out, 0);
        put32(out, c.style);
        put32(out, c.exStyle);
        putPosition(out, c.x, c.y, c.cx, c.cy);
        put16(out, c.id);
        if (uint16_t atom = builtinClassAtom(c.className)) {
            put16(out, 0xFFFF);
            put16(out, atom);
        } else
            putZText(out, c.className);
        putField(out, c.text);
        put16(out, 0);
    }
    return out;
}

}  // namespace vkrc
