// The folder searches for components and for the language library, and the file helpers they use.
#include "oletoolkit/component_folders.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/system_info.h"

namespace {

// Finds component and language files by trying a short list of candidate folders.
// OmxLocateComponent puts the running program's folder first, then the folders named by registry
// values in the order of kFolderValues. A candidate holds its folder in a path buffer, with
// namePos just behind the last separator; the searches write a file name there and test the whole
// path. OmxLoadComponent runs the full chain from locating to loading, and the remaining functions
// answer questions about the platform and about files.
const char kComponentsKey[] = "SOFTWARE\\Veskor\\Components";
const char* const kFolderValues[] = {"LocalPath", "NetworkPath", "CDPath"};

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The registry value named `valueName` (ignoring case), copied into `out`; its length or 0. The
// walk ends at the first enumeration error.
int readFolderValue(const char* valueName, HKEY key, char* out, int size) {
    if (!out || size <= 0) return 0;
    HKEY opened = nullptr;
    // Without a key from the caller, one is opened here and closed at the end; a key passed in
    // stays open, so fillFolders can reuse its own for all values.
    if (!key) {
        if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kComponentsKey, &opened) != ERROR_SUCCESS) return 0;
        key = opened;
    }
    int copied = 0;
    DWORD values = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                         nullptr) == ERROR_SUCCESS) {
        for (DWORD i = 0; i < values; ++i) {
            char name[128];
            BYTE data[261];
            DWORD nameChars = sizeof name, dataBytes = sizeof data - 1, type = 0;
            if (RegEnumValueA(key, i, name, &nameChars, nullptr, &type, data, &dataBytes) != ERROR_SUCCESS) break;
            if (strcasecmp(name, valueName) != 0) continue;
            // Registry text may be stored without a terminator. The read was offered 260 of the
            // 261 bytes, so there is room for one even after the longest value.
            data[dataBytes < sizeof data ? dataBytes : sizeof data - 1] = 0;
            std::strncpy(out, reinterpret_cast<char*>(data), static_cast<size_t>(size - 1));
            out[size - 1] = 0;
            copied = static_cast<int>(std::strlen(out));
            break;
        }
    }
    if (opened) RegCloseKey(opened);
    return copied;
}

// Fills candidates 1 to 3 and leaves 0 to the caller, so the array needs at least four entries. A
// missing value leaves its entry's valid flag as it was, which is why OmxLocateComponent passes a
// zeroed array.
int fillFolders(OmxCandidateFolder* candidates, bool alwaysAppend) {
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kComponentsKey, &key) != ERROR_SUCCESS) return 0;
    int found = 0;
    for (int i = 0; i < 3; ++i) {
        OmxCandidateFolder& folder = candidates[i + 1];
        // Room for the separator and a file name; a folder that would not fit is skipped.
        int length = readFolderValue(kFolderValues[i], key, folder.path, 261);
        if (length == 0) continue;
        // The file name must start right behind a separator: "D:\Parts" has length 8, gets one at
        // index 8, and namePos then points at index 9. With alwaysAppend, a path that already ends
        // in a separator gets a second.
        if (alwaysAppend || !isSeparator(folder.path[length - 1])) folder.path[length++] = '\\';
        folder.path[length] = 0;
        folder.namePos = folder.path + length;
        folder.valid = TRUE;
        ++found;
    }
    RegCloseKey(key);
    return found;
}

// On success `out` still holds the module's path with its file name, and namePos marks where that
// name begins, so placeName can write over it. On failure namePos stays at the start of `out`. A
// null module means the running program.
BOOL folderOfModule(HMODULE module, char* out, int size, char** namePos) {
    if (namePos) *namePos = out;
    if (!out || size <= 0) return FALSE;
    char path[260];
    DWORD length = GetModuleFileNameA(module, path, sizeof path);
    if (length == 0) {
        out[0] = 0;
        return FALSE;
    }
    std::strncpy(out, path, static_cast<size_t>(size - 1));
    out[size - 1] = 0;
    char* last = nullptr;
    // CharNextA steps over a double-byte character as a whole; its second byte can have the value
    // of a backslash and would pass for a separator.
    for (char* p = out; *p; p = CharNextA(p))
        if (isSeparator(*p)) last = p;
    if (!last) return FALSE;
    if (namePos) *namePos = last + 1;
    return TRUE;
}

// Writes `fileName` at the candidate's name position when it fits.
bool placeName(OmxCandidateFolder& folder, const char* fileName) {
    size_t room = sizeof folder.path - static_cast<size_t>(folder.namePos - folder.path);
    // The terminator needs a byte too, so a name as long as the room is refused: with 12 bytes
    // left, 11 characters fit.
    if (std::strlen(fileName) >= room) return false;
    std::strcpy(folder.namePos, fileName);
    return true;
}

HMODULE toolkitModule() {
    // Asks for the module that holds this function's own address, once; later calls reuse the
    // answer.
    static HMODULE module = moduleOfAddress(reinterpret_cast<const void*>(&toolkitModule));
    return module;
}

int computePlatformWord() {
    int word = 0;
    OmxGetPlatform(&word);
    return word;
}
const int g_platformWord = computePlatformWord();

}  // namespace

int OmxReadComponentPath(const char* valueName, HKEY key, char* out, int size) {
    return readFolderValue(valueName, key, out, size);
}

int OmxReadLanguageDllPath(const char* valueName, HKEY key, char* out, int size) {
    return readFolderValue(valueName, key, out, size);
}

int OmxGetComponentDirs(OmxCandidateFolder* candidates) { return fillFolders(candidates, false); }
int OmxGetLanguageDllDirs(OmxCandidateFolder* candidates) { return fillFolders(candidates, true); }

BOOL OmxGetProgramDir(char* out, int size, char** namePos) { return folderOfModule(nullptr, out, size, namePos); }
BOOL OmxGetToolkitDir(char* out, int size, char** namePos) {
    return folderOfModule(toolkitModule(), out, size, namePos);
}

// The first existing file in candidate order wins. If there is none, `out` gets the bare file
// name, and a load then follows the system's own search order. `out` must have room for a whole
// candidate path.
void OmxLocateComponent(const char* fileName, char* out) {
    out[0] = 0;
    OmxCandidateFolder candidates[kOmxCandidateCount] = {};
    candidates[0].valid = OmxGetProgramDir(candidates[0].path, sizeof candidates[0].path, &candidates[0].namePos);
    OmxGetComponentDirs(candidates);
    for (OmxCandidateFolder& folder : candidates) {
        if (!folder.valid || !placeName(folder, fileName)) continue;
        if (OmxFileExists(folder.path)) {
            std::strcpy(out, folder.path);
            return;
        }
    }
    std::strcpy(out, fileName);
}

HMODULE OmxLoadLibrary(const char* fileName, DWORD* error) {
    UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE module = fileName ? LoadLibraryA(fileName) : nullptr;
    // The error code is read before the error mode is put back, so that call cannot disturb it.
    if (!module && error) *error = GetLastError();
    SetErrorMode(previous);
    return module;
}

HMODULE OmxLoadComponent(const char* fileName) {
    if (!fileName) return nullptr;
    char path[264];
    OmxLocateComponent(fileName, path);
    return OmxLoadLibrary(path, nullptr);
}

// On success the candidate at `*index` holds the complete path, ready to load. A language of "DEU"
// looks for OMXLNGDEU.DLL.
BOOL OmxFindLanguageDll(OmxCandidateFolder* candidates, int* index, const char* language) {
    char fileName[32];
    std::snprintf(fileName, sizeof fileName, "OMXLNG%s.DLL", language ? language : "");
    for (int i = 0; i < kOmxCandidateCount; ++i) {
        if (!candidates[i].valid || !placeName(candidates[i], fileName)) continue;
        if (OmxFileExists(candidates[i].path)) {
            if (index) *index = i;
            return TRUE;
        }
    }
    return FALSE;
}

void OmxGetPlatform(int* word) {
    OSVERSIONINFOA info = {};
    // GetVersionExA requires the size to be set beforehand; if the call fails, the word is 95.
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info))
        *word = 95;
    else
        *word = info.dwPlatformId == VER_PLATFORM_WIN32s ? 16 : info.dwPlatformId == VER_PLATFORM_WIN32_NT ? 35 : 95;
}

int OmxPlatformWord() { return g_platformWord; }

BOOL OmxFileExists(const char* name) {
    static const char* const kDevices[] = {"LPT1", "LPT2", "LPT3", "COM1", "COM2", "COM3", "COM4", "CON", "AUX", "PRN"};
    if (!name) return FALSE;
    for (const char* device : kDevices)
        if (strcasecmp(name, device) == 0) return FALSE;
    DWORD attributes = GetFileAttributesA(name);
    // A directory ends the test with FALSE. Only a name whose attributes cannot be read goes on to
    // the search path.
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    char found[260];
    // For a buffer that is too small SearchPathA returns the size it needs, so any nonzero answer
    // means found.
    return SearchPathA(nullptr, name, nullptr, sizeof found, found, nullptr) != 0;
}

const char* OmxFindLastChar(const char* text, char c) {
    if (!text || !*text) return nullptr;
    const char* last = nullptr;
    for (const char* p = text; *p; p = CharNextA(p))
        if (*p == c) last = p;
    return last;
}

BOOL CheckShare() {
    // A clear top bit means Windows NT, where no trial is made; elsewhere a one-byte lock on a
    // temporary file gives the answer.
    if ((GetVersion() & 0x80000000u) == 0) return TRUE;
    char folder[260], name[260];
    if (!GetTempPathA(sizeof folder, folder) || !GetTempFileNameA(folder, "cfs", 0, name)) return FALSE;
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    BOOL works = LockFile(file, 0, 0, 1, 0);
    if (works) UnlockFile(file, 0, 0, 1, 0);
    // The handle does not share deletion, so it is closed before the file is deleted.
    CloseHandle(file);
    DeleteFileA(name);
    return works;
}
