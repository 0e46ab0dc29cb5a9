// Icons, cursors and bitmaps read from the resources of a module.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/gdi.h"
#include "platform/resources.h"

namespace vkwin {

// Null with ERROR_RESOURCE_NAME_NOT_FOUND when the module has no such image. Icons and cursors
// are loaded once and shared; each bitmap is new.
HICON loadModuleImage(HINSTANCE instance, LPCSTR name, bool cursor);
HBITMAP loadModuleBitmap(HINSTANCE instance, LPCSTR name);
// The image a group directory (RT_GROUP_ICON or RT_GROUP_CURSOR) names, as a new icon.
HICON iconFromGroup(const ResourceModule* module, const uint8_t* group, size_t size, bool cursor, DWORD id,
                    bool shared);

}  // namespace vkwin
