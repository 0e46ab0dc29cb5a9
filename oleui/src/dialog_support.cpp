// Small services of the standard dialogs: placing a dialog over its owner, the file search, a
// class's server path and the hourglass cursor.
#include <algorithm>
#include <cstring>
#include <string>
#include "oleui/dialog_utilities.h"
#include "oleui/ole_std.h"
#include "platform/code_page.h"
#include "platform/registry.h"
#include "platform/windows.h"

// Centres the dialog across the owner and leaves a third of the spare height above it. For an
// owner from (100,100) to (900,700) and a dialog of 400 by 300, x is 300 and y is 200. Without a
// valid owner the dialog stays where it is.
extern "C" void PlaceDialogOnOwner(HWND dialog, HWND owner) {
    RECT box{}, over{};
    if (!GetWindowRect(dialog, &box) || !GetWindowRect(owner, &over)) return;
    int width = box.right - box.left, height = box.bottom - box.top;
    int x = (over.left + over.right - width) / 2;
    int y = over.top + (over.bottom - over.top - height) / 3;
    // A dialog larger than its owner lines up with the owner's left or top edge.
    if (x < over.left) x = over.left;
    if (y < over.top) y = over.top;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
}

// On success the caller owns both the search, closed with CloseFileFind, and the find data, which
// comes from OleStdMallocBlock. Failure gives null, not INVALID_HANDLE_VALUE. foundName must have
// room for MAX_PATH bytes.
extern "C" HANDLE FindFileInPath(LPCSTR pattern, LPSTR foundName, WIN32_FIND_DATAA** findData) {
    if (!pattern || !foundName || !findData) return nullptr;
    auto* data = static_cast<WIN32_FIND_DATAA*>(OleStdMallocBlock(sizeof(WIN32_FIND_DATAA)));
    if (!data) return nullptr;
    HANDLE search = FindFirstFileA(pattern, data);
    if (search == INVALID_HANDLE_VALUE) {
        OleStdFreeBlock(data);
        return nullptr;
    }
    std::string name = pattern;
    size_t last = name.find_last_of("\\/:!");
    // The search returns a bare file name, so the pattern's directory is put back: "C:\docs\*.txt"
    // finding a.txt gives "C:\docs\a.txt".
    name = (last == std::string::npos ? std::string() : name.substr(0, last + 1)) + data->cFileName;
    lstrcpynA(foundName, name.c_str(), MAX_PATH);
    *findData = data;
    return search;
}

extern "C" void CloseFileFind(HANDLE search) {
    if (search) FindClose(search);
}

extern "C" BOOL GetClassServerPath(LPCSTR keyName, LPSTR buffer, UINT bufferSize) {
    if (!keyName || !buffer || bufferSize == 0) return FALSE;
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_CLASSES_ROOT, keyName, &key) != ERROR_SUCCESS) return FALSE;
    BOOL found = FALSE;
    // A local server is preferred; the in-process one is read only when that query fails.
    for (const char* server : {"LocalServer32", "InProcServer32"}) {
        LONG bytes = LONG(bufferSize);
        if (RegQueryValueA(key, server, buffer, &bytes) == ERROR_SUCCESS) {
            // The registry may hand back a text without its terminator.
            buffer[std::min<size_t>(size_t(bytes), bufferSize - 1)] = '\0';
            found = TRUE;
            break;
        }
    }
    RegCloseKey(key);
    return found;
}

// Each call must be paired with HourglassOff, which takes the returned cursor and undoes the
// raised display count.
extern "C" HCURSOR HourglassOn() {
    HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    ShowCursor(TRUE);
    return previous;
}

extern "C" void HourglassOff(HCURSOR previous) {
    ShowCursor(FALSE);
    SetCursor(previous);
}
