// System metrics: fixed answers for a headless screen, and the double-byte flag of the code page.
#pragma once
#include "platform/export.h"
#include "platform/types.h"

inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_DBCSENABLED = 42;

extern "C" {
// SM_DBCSENABLED is 1 while the double-byte test page is CP_ACP (code_page.h); an index not
// listed here gives 0.
VKPLATFORM_API int GetSystemMetrics(int index);
}
