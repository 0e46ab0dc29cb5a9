// Icons, cursors and bitmaps read from the resources of a module.
#include "module_images.h"
#include "platform/result_codes.h"

namespace vkwin {

HICON loadModuleImage(HINSTANCE, LPCSTR, bool) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HBITMAP loadModuleBitmap(HINSTANCE, LPCSTR) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

}  // namespace vkwin
