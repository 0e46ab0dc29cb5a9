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

// Holds a reference to the object placed and releases the one before (or the flushed copy);
// null empties the clipboard. Each change is told to the viewer chain.
VKPLATFORM_API HRESULT OleSetClipboard(IDataObject* data);
// The object on the clipboard (or the copy a flush left) with a reference; E_FAIL when empty.
VKPLATFORM_API HRESULT OleGetClipboard(IDataObject** data);
// S_OK only for the object placed by OleSetClipboard and still there; S_FALSE otherwise.
VKPLATFORM_API HRESULT OleIsCurrentClipboard(IDataObject* data);
// Renders every format the object offers into global memory (streams as global blocks) held by
// a copy that takes its place, then releases the object. The copy answers every GetData with a
// fresh medium and offers no advises. S_OK with nothing on the clipboard too.
VKPLATFORM_API HRESULT OleFlushClipboard();

// Puts the viewer at the head of the chain, sends it WM_DRAWCLIPBOARD during the call and
// returns the viewer that was the head before (null when none): the new one passes the
// messages on to it.
VKPLATFORM_API HWND SetClipboardViewer(HWND viewer);
// Takes `remove` out of the chain: when it is the head, `next` becomes the head; otherwise the
// head gets WM_CHANGECBCHAIN(remove, next) to pass along.
VKPLATFORM_API BOOL ChangeClipboardChain(HWND remove, HWND next);
VKPLATFORM_API HWND GetClipboardViewer();
}

// Tests: the clipboard changed (the head viewer gets WM_DRAWCLIPBOARD); how many formats are
// registered; whether the clipboard holds an object (placed or flushed); empty it and the chain.
VKPLATFORM_API void clipboardChanged();
VKPLATFORM_API long clipboardRegisteredFormats();
VKPLATFORM_API long clipboardHeldObjects();
VKPLATFORM_API void clipboardReset();
