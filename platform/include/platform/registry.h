// The registry: an in-memory tree of keys under HKEY_CLASSES_ROOT and HKEY_LOCAL_MACHINE, and
// the profile ("win.ini") kept in the same store. Key and value names are matched ignoring case
// and returned as stored; enumeration is sorted ignoring case. Values are kept exactly as given:
// a REG_SZ may lack its terminator, so readers terminate at the returned length.
#pragma once
#include "platform/export.h"
#include <string>
#include <string_view>
#include "platform/result_codes.h"

// Predefined keys; their handles are never closed.
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));

using REGSAM = DWORD;
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

inline constexpr DWORD ERROR_BADKEY = 1010;
inline constexpr DWORD ERROR_KEY_DELETED = 1018;

// Every call answers a Win32 error number: 0 success, 2 no such key or value, 6 a stale or
// foreign handle, 87 a bad argument, 234 (ERROR_MORE_DATA) a buffer too small (the size needed
// is stored), 259 (ERROR_NO_MORE_ITEMS) past the end of an enumeration.
extern "C" {
VKPLATFORM_API LONG RegOpenKeyA(HKEY key, LPCSTR subKey, HKEY* result);
VKPLATFORM_API LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, HKEY* result);
VKPLATFORM_API LONG RegCreateKeyA(HKEY key, LPCSTR subKey, HKEY* result);
VKPLATFORM_API LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                                    REGSAM access, void* security, HKEY* result, DWORD* disposition);
VKPLATFORM_API LONG RegCloseKey(HKEY key);
// A key with subkeys is not deleted (5).
VKPLATFORM_API LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
VKPLATFORM_API LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
// The default value of subKey (null or "": of key itself). A key without a default value answers
// 2; an empty one "". A null buffer asks for the size.
VKPLATFORM_API LONG RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, LONG* dataBytes);
VKPLATFORM_API LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data,
                                     DWORD* dataBytes);
// Sets the default value of subKey (created when missing) to the terminated text; REG_SZ only.
VKPLATFORM_API LONG RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD dataBytes);
VKPLATFORM_API LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                                   DWORD dataBytes);
// nameChars counts the buffer with its terminator.
VKPLATFORM_API LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameChars);
// *nameChars: the buffer's size in, the name's length without terminator out.
VKPLATFORM_API LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD* nameChars, DWORD* reserved, DWORD* type,
                                  BYTE* data, DWORD* dataBytes);
VKPLATFORM_API LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, DWORD* keyClassChars, DWORD* reserved, DWORD* subKeys,
                                     DWORD* maxSubKeyChars, DWORD* maxClassChars, DWORD* values,
                                     DWORD* maxValueNameChars, DWORD* maxValueBytes, DWORD* securityDescriptorBytes,
                                     FILETIME* lastWriteTime);

// The profile's "[section] key=value" entries as an integer: leading digits (with a sign) of the
// value; the default when the entry is absent.
VKPLATFORM_API UINT GetProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue);
}

// The text form of the store, which reference hosts load and save and tests seed from:
//
//   vkregistry 1                          first line
//   ; comment
//   [HKEY_CLASSES_ROOT\CLSID\{...}]       a key (made with its parents); PROFILE\<section> for the profile
//   @ = sz:"Text"                         the default value, REG_SZ with its terminator
//   "Name" = dword:0000000b               REG_DWORD
//   "Name" = hex(1):41,42                 any type, the bytes exactly (here a REG_SZ without terminator)
//
// Strings escape \\, \" and \xHH; key names escape %, control and non-ASCII bytes as %HH.
struct RegistryTextError {
    int line = 0;  // 1-based; 0 when the file could not be read
    std::string message;
};
// Adds the keys and values of the text to the store; a damaged text changes nothing and tells
// its line.
VKPLATFORM_API bool registryLoadText(std::string_view text, RegistryTextError* error = nullptr);
VKPLATFORM_API bool registryLoadFile(const std::string& path, RegistryTextError* error = nullptr);
VKPLATFORM_API std::string registrySaveText();
VKPLATFORM_API bool registrySaveFile(const std::string& path);
// Tests: empty the store (open handles become stale) and count the handles still open.
VKPLATFORM_API void registryReset();
VKPLATFORM_API long registryOpenKeys();
