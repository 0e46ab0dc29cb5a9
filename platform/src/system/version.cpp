// The system version, error mode and keyboard language: fixed answers that tests can change.
#include <cstring>

#include "platform/result_codes.h"
#include "platform/code_page.h"
#include "platform/system_info.h"

namespace {

// Answers version, error mode and keyboard questions from the variables below rather than from the
// host machine. The setters at the end of the file change what later queries return, while the
// language abbreviation lookup reads a constant table and ignores the chosen keyboard language. A
// version is packed with the major number in the lowest byte, the minor in the next and the build
// in the high word.
constexpr DWORD kNt4 = 0x05650004;  // build 1381, 4.0
DWORD g_version = kNt4;
DWORD g_platformId = VER_PLATFORM_WIN32_NT;
bool g_versionFails = false;
UINT g_errorMode = 0;
LANGID g_keyboardLanguage = 0x0409;

struct LanguageName {
    LANGID language;
    const char* abbreviation;
};
constexpr LanguageName kLanguageNames[] = {
    {0x0409, "ENU"}, {0x0809, "ENG"}, {0x0407, "DEU"}, {0x040C, "FRA"}, {0x0410, "ITA"},
    {0x040A, "ESP"}, {0x0413, "NLD"}, {0x0411, "JPN"}, {0x0412, "KOR"}, {0x0404, "CHT"},
    {0x0804, "CHS"}, {0x0416, "PTB"}, {0x041D, "SVE"}, {0x0406, "DAN"}, {0x0414, "NOR"},
};

}  // namespace

extern "C" DWORD GetVersion() { return g_version; }

extern "C" BOOL GetVersionExA(OSVERSIONINFOA* info) {
    // The caller must fill in the structure size first; a null pointer, another size or the
    // failure switch all give the same error and leave the structure untouched.
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) || g_versionFails) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    info->dwMajorVersion = g_version & 0xFF;
    info->dwMinorVersion = (g_version >> 8) & 0xFF;
    // The mask leaves the top bit of the version word out of the build number: 0x05650004 gives
    // 0x0565, or 1381.
    info->dwBuildNumber = (g_version >> 16) & 0x7FFF;
    info->dwPlatformId = g_platformId;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return TRUE;
}

extern "C" UINT SetErrorMode(UINT mode) {
    UINT previous = g_errorMode;
    g_errorMode = mode;
    return previous;
}

extern "C" HKL GetKeyboardLayout(DWORD) {
    // Repeats the language in both 16-bit halves of the handle, so 0x0409 becomes 0x04090409.
    return reinterpret_cast<HKL>(static_cast<uintptr_t>(g_keyboardLanguage) * 0x10001u);
}

extern "C" int GetLocaleInfoA(LCID locale, DWORD type, LPSTR data, int size) {
    if (type != LOCALE_SABBREVLANGNAME) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    for (const LanguageName& name : kLanguageNames) {
        // The low 16 bits of the locale hold its language, so sort bits above them do not affect
        // the match.
        if (name.language != (locale & 0xFFFF)) continue;
        int needed = static_cast<int>(std::strlen(name.abbreviation)) + 1;
        // A size of 0 asks only for the length, before data is looked at; "ENU" needs 4 with its
        // terminator.
        if (size == 0) return needed;
        if (!data || size < needed) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(data, name.abbreviation, static_cast<size_t>(needed));
        return needed;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

void setVersionAnswer(DWORD version, DWORD platformId) {
    // A version of 0 restores both defaults, whatever platform id comes with it.
    g_version = version ? version : kNt4;
    g_platformId = version ? platformId : VER_PLATFORM_WIN32_NT;
}

void failVersionQuery(bool fail) { g_versionFails = fail; }

void setKeyboardLanguage(LANGID language) { g_keyboardLanguage = language; }
