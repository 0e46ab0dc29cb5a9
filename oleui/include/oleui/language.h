// The language resource library: chosen once per process from a language code, loaded on first
// use, verified, and the source of every template, text, cursor and picture of the dialogs.
#pragma once
#include "oleui/dialogs.h"
#include "oletoolkit/component_folders.h"

extern "C" {
// 0 when a library file was found, else 101, 102, 118 or 120 (see dialogs.h).
OMX_API UINT OleUIInitLanguage(LPCSTR language);
// OLEUI_SUCCESS, 118 (nothing chosen), 117 (cannot be loaded) or 119 (fails verification).
OMX_API UINT LoadResourceLibrary();
// Verification and registrations for a library just loaded.
OMX_API BOOL InitResourceLibrary(HINSTANCE library);
// The first candidate folder holding "OMXLNG??.DLL"; its path becomes the file's full name.
OMX_API BOOL FindAnyResourceLibrary(OmxCandidateFolder* candidates, int* index);
// The string's length, 0 when it is missing or the library cannot be loaded. With no library
// chosen it comes from the program's own module.
OMX_API int OleUILoadString(UINT id, LPSTR buffer, int size);
OMX_API BOOL OleUIUnloadResources();
// Removes a control class the library registered in its module.
OMX_API BOOL UnregisterDialogClass(LPCSTR className, HINSTANCE module);
}
