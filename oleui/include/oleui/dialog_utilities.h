// What the standard dialogs share: the file Browse, message boxes from the language library's
// strings, names shortened to the width of a control, a dialog placed over its owner, a file
// search, a class's server path and the hourglass cursor.
#pragma once
#include "oletoolkit/omx_api.h"
#include "platform/file_dialog.h"
#include "platform/files.h"

extern "C" {
// The system open-file dialog. `fileName` holds the initial name and receives the choice; the
// filter string's last character separates its pairs. TRUE when a file was chosen.
OMX_API BOOL BrowseForFile(HWND owner, LPSTR fileName, LPCSTR initialFolder, UINT fileNameSize, UINT filterId,
                           DWORD flags);
OMX_API UINT BrowseFileHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The string `stringId` of `module` formatted with the argument, in a box captioned with the
// owner's title; the box's answer, or 0 when nothing could be shown.
OMX_API int ShowFormattedMessage(HWND owner, HINSTANCE module, UINT stringId, LPCSTR argument, UINT style);
OMX_API int ShowFileErrorBox(HWND owner, DWORD fileError, LPCSTR fileName);

// Centred across the owner and a third of the way down, never left of or above it.
OMX_API void PlaceDialogOnOwner(HWND dialog, HWND owner);

// Shortened to fit `width` (0: the window's client width) in the window's font. The texts live
// until the next call of the same function.
OMX_API LPCSTR ChopFileName(HWND window, int width, LPCSTR path);
OMX_API LPCSTR ChopPathName(HWND window, int width, LPCSTR path);
OMX_API LPCSTR ChopDisplayName(HWND window, int width, LPCSTR displayName, UINT itemPosition, BOOL keepFolders);
OMX_API int GetTextWidth(HDC dc, LPCSTR text);
// Every occurrence replaced by a terminator; how many, 0 for empty text, -1 for null.
OMX_API int SplitAtChar(LPSTR text, char c);

// Starts a search; `foundName` (MAX_PATH bytes) receives the pattern with its last part replaced by
// the name found, `findData` the search record in task memory. 0 when nothing is found.
OMX_API HANDLE FindFileInPath(LPCSTR pattern, LPSTR foundName, WIN32_FIND_DATAA** findData);
OMX_API void CloseFileFind(HANDLE search);

// The server named under the key's "LocalServer32", else "InProcServer32".
OMX_API BOOL GetClassServerPath(LPCSTR keyName, LPSTR buffer, UINT bufferSize);

OMX_API HCURSOR HourglassOn();
OMX_API void HourglassOff(HCURSOR previous);
}
