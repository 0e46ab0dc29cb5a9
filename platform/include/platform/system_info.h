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

// The version the system reports: high bit clear for NT, low byte major, next byte minor, high
// word the build. NT 4.0 until a test sets another.
struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);
inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

inline constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
inline constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

using HKL = void*;
inline constexpr DWORD LOCALE_SABBREVLANGNAME = 0x0003;

extern "C" {
VKPLATFORM_API DWORD GetVersion();
// FALSE with ERROR_INSUFFICIENT_BUFFER when the size field is not 148.
VKPLATFORM_API BOOL GetVersionExA(OSVERSIONINFOA* info);
// Returns the previous mode; nothing else depends on it here.
VKPLATFORM_API UINT SetErrorMode(UINT mode);
// The keyboard layout's low word is its language.
VKPLATFORM_API HKL GetKeyboardLayout(DWORD thread);
// LOCALE_SABBREVLANGNAME only: the three-letter name ("ENU"); the length with its terminator, 0
// when the buffer is too small or the language unknown.
VKPLATFORM_API int GetLocaleInfoA(LCID locale, DWORD type, LPSTR data, int size);
}

// Test switches: the version word and platform id answered (0 restores NT 4.0), a failing
// version query, and the keyboard layout's language.
VKPLATFORM_API void setVersionAnswer(DWORD version, DWORD platformId);
VKPLATFORM_API void failVersionQuery(bool fail);
VKPLATFORM_API void setKeyboardLanguage(LANGID language);
