// Live counts of what the window and drawing areas hand out, for leak checks at the end of tests.
#pragma once
#include "platform/export.h"
#include <cstddef>

struct WindowSystemCounts {
    size_t windows = 0;
    size_t gdiObjects = 0;  // drawing objects and device contexts; stock objects are not counted
    size_t metafiles = 0;
    size_t icons = 0;  // icons and cursors made by calls; those loaded from modules stay
    size_t menus = 0;
};
VKPLATFORM_API WindowSystemCounts windowSystemCounts();
