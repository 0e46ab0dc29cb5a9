// Icons and cursors inside the drawing area, for the module calls that load them.
#pragma once
#include <memory>
#include <string>
#include "gdi_internal.h"

namespace vkgdi {

struct Icon {
    std::shared_ptr<Surface> mask;  // white where the screen shows through
    std::shared_ptr<Surface> colour;
    HINSTANCE module = nullptr;
    DWORD resourceId = 0;         // 0 when made by CreateIcon
    std::u16string resourceName;  // for icons loaded by name
    bool cursor = false;
    bool shared = false;  // loaded from a module: DestroyIcon leaves it
    POINT hotspot{0, 0};
};

HICON addIcon(std::shared_ptr<Icon> icon);
std::shared_ptr<Icon> iconOf(HICON icon);

}  // namespace vkgdi
