// Icons, cursors and bitmaps read from the resources of a module.
#pragma once
#include "platform/gdi.h"

namespace vkwin {

// Null with ERROR_RESOURCE_NAME_NOT_FOUND when the module has no such image.
HICON loadModuleImage(HINSTANCE instance, LPCSTR name, bool cursor);
HBITMAP loadModuleBitmap(HINSTANCE instance, LPCSTR name);

}  // namespace vkwin
