// Dialog templates: header fields, controls aligned to 4 bytes, built-in and custom classes.
#include <gtest/gtest.h>
#include "module_builder.h"

namespace {

// Reads a template back field by field.
struct TemplateReader {
    // Held by reference, so the vector has to outlive the reader and must not change while it is
    // being read.
    const std::vector<uint8_t>& b;
    size_t at = 0;
    uint16_t u16() {
        uint16_t v = read16(b, at);
        at += 2;
        return v;
    }
    uint32_t u32() {
        uint32_t v = read32(b, at);
        at += 4;
        return v;
    }
    // The terminating zero is consumed as well, so an empty text still moves the position on by 2
    // bytes.
    std::u16string text() {
        std::u16string s;
        for (uint16_t c; (c = u16()) != 0;) s += static_cast<char16_t>(c);
        return s;
    }
    // A name-or-id field: the id as "#n", else the text.
    std::u16string field() {
        if (read16(b, at) == 0xFFFF) {
            // Steps over the 0xFFFF marker to the id behind it: FFFF 0080 comes back as "#128".
            at += 2;
            std::string n = "#" + std::to_string(u16());
            return std::u16string(n.begin(), n.end());
        }
        return text();
    }
    // Rounds up to a multiple of 4, counted from the start of the template: 30 becomes 32, and 32
    // stays as it is.
    void alignControl() { at = (at + 3) & ~size_t{3}; }
};

const char* const DIALOG = R"(
DIALOG 32244 10, 20, 300, 150
    STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
    EXSTYLE WS_EX_CONTEXTHELP
    CAPTION "Insert Object"
    FONT 8, "MS Shell Dlg"
{
    CONTROL "&OK", 1, Button, BS_DEFPUSHBUTTON | WS_TABSTOP, 240, 6, 50, 14
    CONTROL "", 2101, "OmxResultImage", 0, 8, 120, 32, 32, WS_EX_STATICEDGE
    CONTROL 32325, -1, Static, SS_ICON | NOT WS_VISIBLE, 50, 120, 0, 0
    CONTROL "Object &type:", 2102, "static", SS_LEFT, -5, 6, 100, 8
}
)";

TEST(DialogTemplate, HeaderAndControlsReadBack) {
    ModulePtr m = compileAndOpen(DIALOG);
    ASSERT_TRUE(m);
    std::vector<uint8_t> bytes = findBytes(m.get(), RT_DIALOG, 32244);
    ASSERT_FALSE(bytes.empty());
    TemplateReader r{bytes};
    // The script's own styles add up to 0x80C80080: popup 0x80000000, caption 0xC00000, system
    // menu 0x80000 and modal frame 0x80.
    EXPECT_EQ(r.u32(), 0x80C80080u | 0x40u);  // the style, with DS_SETFONT for the FONT line
    EXPECT_EQ(r.u32(), 0x400u);
    EXPECT_EQ(r.u16(), 4u);
    EXPECT_EQ(r.u16(), 10u);
    EXPECT_EQ(r.u16(), 20u);
    EXPECT_EQ(r.u16(), 300u);
    EXPECT_EQ(r.u16(), 150u);
    EXPECT_EQ(r.field(), u"");  // no menu
    EXPECT_EQ(r.field(), u"");  // the standard dialog class
    EXPECT_EQ(r.text(), u"Insert Object");
    EXPECT_EQ(r.u16(), 8u);
    EXPECT_EQ(r.text(), u"MS Shell Dlg");

    struct Control {
        uint32_t style, exStyle;
        int16_t x, y, cx, cy;
        uint16_t id;
        std::u16string cls, text;
    };
    // Child and visible (0x50000000) are added to each control's style unless the script removes
    // them: NOT WS_VISIBLE leaves 0x40000000, plus 3 for SS_ICON. Built-in classes are stored as
    // numbers, 128 for a button and 130 for a static, even when the script gives "static" as a
    // quoted string. The id -1 is kept as 0xFFFF.
    const Control want[] = {
        {0x50010001u, 0, 240, 6, 50, 14, 1, u"#128", u"&OK"},
        {0x50000000u, 0x20000u, 8, 120, 32, 32, 2101, u"OmxResultImage", u""},
        {0x40000003u, 0, 50, 120, 0, 0, 0xFFFF, u"#130", u"#32325"},
        {0x50000000u, 0, -5, 6, 100, 8, 2102, u"#130", u"Object &type:"},
    };
    for (const Control& c : want) {
        // The padding comes before a control and is not counted in any field, so skipping this
        // step would misread whatever follows a control of uneven length.
        r.alignControl();
        EXPECT_EQ(r.u32(), c.style) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(r.u32(), c.exStyle);
        // Coordinates are signed 16-bit values: -5 is stored as 0xFFFB and would compare as 65531
        // without the cast.
        EXPECT_EQ(static_cast<int16_t>(r.u16()), c.x);
        EXPECT_EQ(static_cast<int16_t>(r.u16()), c.y);
        EXPECT_EQ(static_cast<int16_t>(r.u16()), c.cx);
        EXPECT_EQ(static_cast<int16_t>(r.u16()), c.cy);
        EXPECT_EQ(r.u16(), c.id);
        EXPECT_EQ(r.field(), c.cls);
        EXPECT_EQ(r.field(), c.text);
        EXPECT_EQ(r.u16(), 0u);  // no creation data
    }
    // Nothing may be left over, so padding or extra fields after the last control would fail here.
    EXPECT_EQ(r.at, bytes.size());
}

TEST(DialogTemplate, DefaultsWithoutStyleOrFont) {
    ModulePtr m = compileAndOpen("DIALOG Plain 0, 0, 10, 10 MENU 5 CLASS \"OwnClass\" { }");
    ASSERT_TRUE(m);
    const uint8_t* data;
    size_t size;
    // The script says Plain and the lookup plain, so resource names have to match without regard
    // to case.
    ASSERT_TRUE(resourceFindNamed(m.get(), RT_DIALOG, u"plain", &data, &size));
    std::vector<uint8_t> bytes(data, data + size);
    TemplateReader r{bytes};
    EXPECT_EQ(r.u32(), 0x80880000u);  // WS_POPUP | WS_BORDER | WS_SYSMENU
    r.u32();
    EXPECT_EQ(r.u16(), 0u);
    // Skips the position and size, four 2-byte values.
    r.at += 8;
    // A menu given by number is stored as an id, while the class on the next line is stored as
    // text.
    EXPECT_EQ(r.field(), u"#5");
    EXPECT_EQ(r.field(), u"OwnClass");
    EXPECT_EQ(r.text(), u"");
    EXPECT_EQ(r.at, bytes.size());  // no font fields without DS_SETFONT
}

}  // namespace
