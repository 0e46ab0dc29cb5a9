// The resources of modules: a module loaded as a data file is a resource module; a shared
// library's resources (and, for a null module, the program's) are the resource module beside it
// with the extension ".res".
#pragma once
#include "platform/export.h"
#include "platform/modules.h"
#include "platform/resources.h"

inline constexpr DWORD DONT_RESOLVE_DLL_REFERENCES = 1, LOAD_LIBRARY_AS_DATAFILE = 2;
inline LPCSTR MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(id)); }
inline bool IS_INTRESOURCE(LPCSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

using ENUMRESNAMEPROCA = BOOL (*)(HMODULE, LPCSTR type, LPSTR name, LONG param);

extern "C" {
// LOAD_LIBRARY_AS_DATAFILE opens a resource module (null with error 11 for a damaged one); other
// flags load a shared library as LoadLibraryA does. FreeLibrary closes either.
VKPLATFORM_API HMODULE LoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags);
// Names and types are integer ids (MAKEINTRESOURCEA), "#123", or names matched ignoring case.
VKPLATFORM_API HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
VKPLATFORM_API HGLOBAL LoadResource(HMODULE module, HRSRC resource);
VKPLATFORM_API LPVOID LockResource(HGLOBAL resource);
VKPLATFORM_API BOOL FreeResource(HGLOBAL resource);
VKPLATFORM_API DWORD SizeofResource(HMODULE module, HRSRC resource);
VKPLATFORM_API BOOL EnumResourceNamesA(HMODULE module, LPCSTR type, ENUMRESNAMEPROCA proc, LONG param);
// The length copied (the text cut to size - 1 characters), 0 when the string is missing.
VKPLATFORM_API int LoadStringA(HMODULE module, UINT id, LPSTR buffer, int size);
}
