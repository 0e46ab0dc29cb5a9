// The clipboard: registered format names, the OLE clipboard that holds one data object, and the
// chain of clipboard viewers.
#pragma once
#include "platform/data_transfer.h"
#include "platform/export.h"
#include "platform/windows.h"

extern "C" {
// The same name (compared ignoring case) always gives the same format, from 0xC000; 0 for a null
// or empty name.
VKPLATFORM_API UINT RegisterClipboardFormatA(LPCSTR name);
// The registered name, cut to size - 1 characters and terminated; the characters copied. 0 for a
// standard or unknown format or a buffer of no room.
VKPLATFORM_API int GetClipboardFormatNameA(UINT format, LPSTR buffer, int size);
}

// Tests: how many formats are registered.
VKPLATFORM_API long clipboardRegisteredFormats();
