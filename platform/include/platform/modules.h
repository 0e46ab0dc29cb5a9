// Loading shared libraries by name, entries by name, and a library's own file name.
#pragma once
#include "platform/export.h"
#include "platform/types.h"

using FARPROC = void (*)();

extern "C" {
// Opens an ELF shared object; a name without '/' is searched the usual way. A Windows module name
// that is not found as given ("OMXCASK.DLL") opens the project's file for it: in the folder given
// with it, else beside this library, else through the usual search. Null with the error set on failure.
VKPLATFORM_API HMODULE LoadLibraryA(LPCSTR name);
VKPLATFORM_API HMODULE LoadLibraryW(LPCWSTR name);
VKPLATFORM_API BOOL FreeLibrary(HMODULE module);
// By name, or by ordinal when the name's value is below 0x10000: the library's export table first
// (ordinals come only from it), then its plain symbols.
VKPLATFORM_API FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// Null module: the program itself. Returns the length copied (truncated to size-1), 0 on failure.
VKPLATFORM_API DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
VKPLATFORM_API DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
VKPLATFORM_API HMODULE GetModuleHandleA(LPCSTR name);
}

// A library's export table: entries by name and ordinal, the last one with a null address. A
// library that has one exports it under the C name in exportTableSymbol.
struct ExportTableEntry {
    const char* name;
    uint16_t ordinal;
    const void* address;
};
inline constexpr char exportTableSymbol[] = "vkExportTable";
// The name GetProcAddress reads as an ordinal.
inline LPCSTR ordinalName(uint16_t ordinal) { return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(ordinal)); }

// The module that holds the given code or data address: what a library keeps as its instance
// handle in place of the one its entry routine would be handed.
VKPLATFORM_API HMODULE moduleOfAddress(const void* address);

// Tests: a Windows module name whose project file is hidden is not found unless it exists as given.
VKPLATFORM_API void hideProjectModule(LPCSTR windowsName, bool hidden);
