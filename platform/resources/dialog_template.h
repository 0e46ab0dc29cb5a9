// Dialog templates as the window manager reads them (RT_DIALOG).
//
// Layout (little-endian; every control starts at a multiple of 4 from the template's start):
//
//   dialog:  u32 style, u32 extended style, u16 control count, i16 x, y, cx, cy (dialog units),
//            menu, class (each: u16 0 for none, or 0xFFFF then a u16 id, or a 0-terminated UTF-16 name),
//            caption (0-terminated UTF-16), and when the style has DS_SETFONT: u16 point size, face name
//   control: u32 style, u32 extended style, i16 x, y, cx, cy, u16 id,
//            class (0xFFFF then the atom of a built-in class: 0x80 Button, 0x81 Edit, 0x82 Static,
//            0x83 ListBox, 0x84 ScrollBar, 0x85 ComboBox; or a 0-terminated UTF-16 class name),
//            text (0xFFFF then a u16 resource id, or 0-terminated UTF-16), u16 creation-data size (0)
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vkrc {

// A name-or-id field of a template: menu, class, or a control's text.
struct TemplateField {
    bool isId = false;
    uint16_t id = 0;
    std::u16string text;
};

struct ControlSpec {
    TemplateField text;
    uint16_t id = 0;
    std::u16string className;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
};

struct DialogSpec {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    TemplateField menu;
    TemplateField windowClass;
    std::u16string caption;
    bool hasFont = false;
    uint16_t pointSize = 0;
    std::u16string faceName;
    std::vector<ControlSpec> controls;
};

// The atom of a built-in control class (matched ignoring case), or 0 for a custom class.
uint16_t builtinClassAtom(const std::u16string& className);

std::vector<uint8_t> encodeDialog(const DialogSpec& dialog);

}  // namespace vkrc
