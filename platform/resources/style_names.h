// The window, dialog and control style names a script may use in style expressions.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace vkrc {

std::optional<uint32_t> styleValue(std::string_view name);

inline constexpr uint32_t WS_POPUP = 0x80000000u;
inline constexpr uint32_t WS_CHILD = 0x40000000u;
inline constexpr uint32_t WS_VISIBLE = 0x10000000u;
inline constexpr uint32_t WS_BORDER = 0x00800000u;
inline constexpr uint32_t WS_SYSMENU = 0x00080000u;
inline constexpr uint32_t DS_SETFONT = 0x40u;

}  // namespace vkrc
