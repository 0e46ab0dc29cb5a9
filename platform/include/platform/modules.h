// Loading shared libraries by name, entries by name, and a library's own file name.
#pragma once
#include "platform/types.h"

using FARPROC = void (*)();

extern "C" {
// Opens an ELF shared object; a name without '/' is searched the usual way. A Windows module name
// that is not found as given ("OMXCASK.DLL") opens the project's file for it: in the folder given
// with it, else beside this library, else through the usual search. Null with the error set on failure.
HMODULE LoadLibraryA(LPCSTR name);
HMODULE LoadLibraryW(LPCWSTR name);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// Null module: the program itself. Returns the length copied (truncated to size-1), 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
HMODULE GetModuleHandleA(LPCSTR name);
}

// The module that holds the given code or data address: what a library keeps as its instance
// handle in place of the one its entry routine would be handed.
HMODULE moduleOfAddress(const void* address);
