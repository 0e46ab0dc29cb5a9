// The locale this platform reports: one fixed locale, so automation calls behave the same everywhere.
#include "platform/automation.h"

extern "C" LCID GetUserDefaultLCID() { return PLATFORM_USER_LCID; }
extern "C" LCID GetSystemDefaultLCID() { return PLATFORM_USER_LCID; }
