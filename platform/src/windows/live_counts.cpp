// The live counts of the window and drawing areas.
#include "platform/live_counts.h"
#include "menu_table.h"
#include "window_internal.h"

WindowSystemCounts windowSystemCounts() {
    WindowSystemCounts c;
    c.windows = vkwin::liveWindows();
    c.gdiObjects = vkgdi::liveObjects() + vkgdi::liveContexts();
    c.metafiles = vkgdi::liveMetafiles();
    c.icons = vkgdi::liveIcons();
    c.menus = vkwin::liveMenus();
    return c;
}
