// File names, temporary files and the plain file calls of the storage entry points.
#include "file_layer.h"
#include "error_map.h"
#include "platform/files.h"
#include "platform/wide_text.h"
#include "platform/pointer_probes.h"

namespace {
// Reads the calling thread's last error, so it has to run straight after the failed call, before
// another Win32 call can replace the code.
HRESULT lastWin32Failure() { return BenWin32ErrorToHResult(GetLastError()); }

bool hasWildcard(const char16_t* name) {
    for (const char16_t* p = name; *p; ++p)
        if (*p == u'*' || *p == u'?') return true;
    return false;
}
}  // namespace

int BenGetPlatformCode() { return BEN_PLATFORM_NT; }

// The result points into the caller's string and lives as long as it does. A path that ends in a
// separator gives the empty string at its end, not null.
const char16_t* BenFileNamePart(const char16_t* path) {
    if (!path) return nullptr;
    const char16_t* part = path;
    for (const char16_t* p = path; *p; ++p)
        if (*p == u'\\' || *p == u'/' || *p == u':') part = p + 1;
    return part;
}

HRESULT BenFullPathName(const char16_t* name, char16_t* out) {
    if (!name || !out) return S_OK;
    DWORD n = GetFullPathNameW(name, BEN_MAX_PATH_UNITS, out, nullptr);
    if (n == 0) return lastWin32Failure();
    // With too small a buffer the call returns the size it needs, terminator included, so a result
    // of 260 or more means that out holds no usable path.
    if (n >= BEN_MAX_PATH_UNITS) return STG_E_INVALIDNAME;
    return S_OK;
}

HRESULT BenGetTempFileName(char16_t* out, const char16_t* directory) {
    if (!out) return S_OK;
    char16_t folder[BEN_MAX_PATH_UNITS] = {};
    // A directory that is null, empty, has a wildcard or is not found falls back to the temporary
    // folder instead of failing.
    if (directory && *directory && BenFileExists(directory) == S_OK) {
        lstrcpynW(folder, directory, BEN_MAX_PATH_UNITS);
    } else if (GetTempPathW(BEN_MAX_PATH_UNITS, folder) == 0) {
        return lastWin32Failure();
    }
    // The zero asks Windows to pick a unique number and create the file, which is what reserves
    // the name.
    if (GetTempFileNameW(folder, u"~DFT", 0, out) == 0) return lastWin32Failure();
    return S_OK;
}

HRESULT BenCloseFileHandle(HANDLE handle) {
    if (!handle || handle == INVALID_HANDLE_VALUE) return S_OK;
    return CloseHandle(handle) ? S_OK : lastWin32Failure();
}

HRESULT BenDeleteFile(const char16_t* name) {
    if (!name) return S_OK;
    return DeleteFileW(name) ? S_OK : lastWin32Failure();
}

HRESULT BenFileExists(const char16_t* name) {
    if (!name) return S_OK;
    // FindFirstFileW takes wildcards as a pattern, so a name such as "a*.tmp" would count as
    // existing if some other file matched it.
    if (hasWildcard(name)) return STG_E_INVALIDNAME;
    WIN32_FIND_DATAW found;
    // The search also finds directories, which BenGetTempFileName relies on to check its folder.
    HANDLE search = FindFirstFileW(name, &found);
    if (search == INVALID_HANDLE_VALUE) return STG_E_FILENOTFOUND;
    FindClose(search);
    return S_OK;
}

HRESULT BenOpenFileRead(const char16_t* name, HANDLE* out) {
    if (!name || !out) return S_OK;
    *out = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return *out == INVALID_HANDLE_VALUE ? lastWin32Failure() : S_OK;
}

HRESULT BenOpenFileWrite(const char16_t* name, HANDLE* out) {
    if (!name || !out) return S_OK;
    *out = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    return *out == INVALID_HANDLE_VALUE ? lastWin32Failure() : S_OK;
}

HRESULT BenReadFile(void* buffer, DWORD size, DWORD* count, HANDLE handle) {
    if (!buffer || !size || !handle || !count) return S_OK;
    return ReadFile(handle, buffer, size, count, nullptr) ? S_OK : lastWin32Failure();
}

HRESULT BenMoveFile(const char16_t* oldName, const char16_t* newName) {
    if (!oldName || !newName) return S_OK;
    return MoveFileW(oldName, newName) ? S_OK : lastWin32Failure();
}

HRESULT BenReplaceFile(const char16_t* oldName, const char16_t* newName) {
    if (!oldName || !newName) return S_OK;
    return MoveFileExW(oldName, newName, MOVEFILE_REPLACE_EXISTING) ? S_OK : lastWin32Failure();
}

// Accepts a name that exists or that could be created. Unlike the other calls here, it treats a
// null name as an error.
HRESULT BenCheckFileName(const char16_t* name) {
    if (!name || IsBadReadPtr(name, sizeof(char16_t))) return STG_E_INVALIDNAME;
    if (*name == 0) return STG_E_PATHNOTFOUND;
    HRESULT exists = BenFileExists(name);
    if (exists == S_OK) return S_OK;
    if (exists == STG_E_INVALIDNAME) return exists;
    // Nothing has this name yet, so the only test left is to create it. BenOpenFileWrite creates a
    // missing file, and the probe is closed before it is deleted because its share mode does not
    // allow deletion while it is open.
    HANDLE probe = INVALID_HANDLE_VALUE;
    if (FAILED(BenOpenFileWrite(name, &probe))) return STG_E_INVALIDNAME;
    BenCloseFileHandle(probe);
    BenDeleteFile(name);
    return S_OK;
}
