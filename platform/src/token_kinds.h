// The kind tags of handle tokens (token_table.h), one per table, so handles of two kinds never meet.
#pragma once
#include <cstdint>

inline constexpr uint32_t TOKEN_WINDOW = 1;
inline constexpr uint32_t TOKEN_GDI_OBJECT = 2;
inline constexpr uint32_t TOKEN_DC = 3;
inline constexpr uint32_t TOKEN_METAFILE = 4;
inline constexpr uint32_t TOKEN_ICON = 5;
inline constexpr uint32_t TOKEN_MENU = 6;
inline constexpr uint32_t TOKEN_ACCELERATOR = 7;
inline constexpr uint32_t TOKEN_DATA_FILE = 8;
inline constexpr uint32_t TOKEN_RESOURCE = 9;
