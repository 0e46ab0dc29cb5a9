// Menus inside the window area: the table, for the live counts and for windows' menu bars.
#pragma once
#include <cstddef>

namespace vkwin {

size_t liveMenus();

}  // namespace vkwin
