// The 8-bit code page: conversion to and from 16-bit text, and the 8-bit text functions that step
// through it by whole characters.
//
// CP_ACP is one fixed single-byte page, Windows-1252 (0x80-0x9F hold the typographic characters;
// the five unassigned bytes there map to the control characters of the same value). A test switch
// replaces it by a double-byte test page:
//   0x00-0x7F               one byte, ASCII
//   0x81-0x9F, 0xE0-0xFC    lead bytes; with a trail byte 0x40-0x7E or 0x80-0xFC one character,
//                           U+4E00 + lead index * 188 + trail index
//   0xA0-0xDF               one byte, U+FF60 + (byte - 0xA0)
//   0x80, 0xFD-0xFF         one byte, the character of the same value
// A lead byte without a valid trail byte is malformed and becomes U+FFFD.
#pragma once
#include "platform/export.h"
#include <string>
#include <string_view>
#include "platform/result_codes.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x01;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x08;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;

inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

// Parts of a path from _splitpath, terminator included.
inline constexpr size_t _MAX_DRIVE = 3;
inline constexpr size_t _MAX_DIR = 256;
inline constexpr size_t _MAX_FNAME = 256;
inline constexpr size_t _MAX_EXT = 256;

extern "C" {
// Win32 rules: a source length of -1 converts through the terminator (counted in the result);
// a destination size of 0 measures; a destination too small gives 0 with 122
// (ERROR_INSUFFICIENT_BUFFER) and writes nothing. Bad arguments give 0 with 87, unknown flags
// 0 with 1004, malformed input under the *_ERR_INVALID_CHARS flag 0 with 1113.
VKPLATFORM_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR destination,
                                       int destinationLength);
// Characters the page lacks become `defaultChar` (or '?'), and `usedDefaultChar` says so; both
// must be null for CP_UTF8.
VKPLATFORM_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR destination,
                                       int destinationLength, LPCSTR defaultChar, BOOL* usedDefaultChar);

VKPLATFORM_API BOOL IsDBCSLeadByte(BYTE byte);
// The next character; at the terminator the same address. A lead byte before the terminator
// counts as one byte.
VKPLATFORM_API LPSTR CharNextA(LPCSTR current);
// The start of the character before `current`, never before `start`.
VKPLATFORM_API LPSTR CharPrevA(LPCSTR start, LPCSTR current);
// Upper-cases the text in place (double-byte characters are left as they are) and returns it;
// an address below 64 KiB is one character in its low byte, returned upper-cased the same way.
VKPLATFORM_API LPSTR CharUpperA(LPSTR text);

VKPLATFORM_API int lstrlenA(LPCSTR text);
VKPLATFORM_API LPSTR lstrcpyA(LPSTR destination, LPCSTR source);
// Copies at most n-1 bytes, never half a double-byte character, and always terminates.
VKPLATFORM_API LPSTR lstrcpynA(LPSTR destination, LPCSTR source, int n);
VKPLATFORM_API LPSTR lstrcatA(LPSTR destination, LPCSTR source);
// Byte order (unsigned); -1, 0 or 1.
VKPLATFORM_API int lstrcmpA(LPCSTR a, LPCSTR b);
// Ignoring case as CharUpperA folds it; -1, 0 or 1.
VKPLATFORM_API int lstrcmpiA(LPCSTR a, LPCSTR b);
// The run-time library's comparison: ASCII letters folded only ("C" locale).
VKPLATFORM_API int _stricmp(const char* a, const char* b);
// Drive ("X:"), folder (through the last '/' or '\'), name and extension (from the last '.');
// each part is cut to its buffer size; a null part is skipped.
VKPLATFORM_API void _splitpath(const char* path, char* drive, char* folder, char* name, char* extension);
}

// Whole texts through CP_ACP, for the platform's and libraries' own use.
VKPLATFORM_API std::u16string ansiToWide(std::string_view ansi);
VKPLATFORM_API std::string wideToAnsi(std::u16string_view wide);

// Tests: switches CP_ACP to the double-byte test page (and SM_DBCSENABLED to 1), or back.
VKPLATFORM_API void useDoubleByteTestPage(bool on);
VKPLATFORM_API bool doubleByteTestPageInUse();
