// Kernel file calls: handles with share modes and byte-range locks enforced between all handles of
// the process, names, temporary files, attributes and wildcard search.
#pragma once
#include "platform/export.h"
#include "platform/result_codes.h"

inline constexpr DWORD MAX_PATH = 260;

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
inline constexpr DWORD ERROR_NOT_LOCKED = 158;
inline constexpr DWORD ERROR_DIRECTORY = 267;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};

using HFILE = INT;
inline constexpr HFILE HFILE_ERROR = -1;
inline constexpr UINT OF_EXIST = 0x4000;
inline constexpr UINT OF_DELETE = 0x0200;
inline constexpr UINT OFS_MAXPATHNAME = 128;

struct OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    WORD nErrCode;
    WORD Reserved1;
    WORD Reserved2;
    CHAR szPathName[OFS_MAXPATHNAME];
};
static_assert(sizeof(OFSTRUCT) == 136 && offsetof(OFSTRUCT, szPathName) == 8);

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
static_assert(sizeof(WIN32_FIND_DATAA) == 320 && offsetof(WIN32_FIND_DATAA, cFileName) == 44);

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
static_assert(sizeof(WIN32_FIND_DATAW) == 592 && offsetof(WIN32_FIND_DATAW, cFileName) == 44);

// Paths take '/' or '\'. A-forms read names in the ANSI code page, W-forms in UTF-16.
extern "C" {
VKPLATFORM_API HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile);
VKPLATFORM_API HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile);
// A read at the end succeeds with 0 bytes. `overlapped` must be null.
VKPLATFORM_API BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, DWORD* read, void* overlapped);
VKPLATFORM_API BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, DWORD* written, void* overlapped);
// Without `distanceHigh` the distance is signed 32-bit. Failure: INVALID_SET_FILE_POINTER, 131 below 0.
VKPLATFORM_API DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
VKPLATFORM_API BOOL FlushFileBuffers(HANDLE file);  // durable (fsync)
VKPLATFORM_API DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
VKPLATFORM_API BOOL CloseHandle(HANDLE handle);
// Byte ranges; an overlapping lock of any handle fails with 33, and so do reads and writes of
// another handle into a locked range.
VKPLATFORM_API BOOL LockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh);
VKPLATFORM_API BOOL UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh);
// A null time leaves that time unchanged; creation times are kept beside the file system.
VKPLATFORM_API BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                                const FILETIME* lastWrite);
VKPLATFORM_API BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);

// Fails with 32 while any handle has the file open without FILE_SHARE_DELETE.
VKPLATFORM_API BOOL DeleteFileA(LPCSTR name);
VKPLATFORM_API BOOL DeleteFileW(LPCWSTR name);
// Fails with 183 when the target exists; MoveFileEx with MOVEFILE_REPLACE_EXISTING is one atomic rename.
VKPLATFORM_API BOOL MoveFileA(LPCSTR from, LPCSTR to);
VKPLATFORM_API BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
VKPLATFORM_API BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
VKPLATFORM_API BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);

// Absolute path from the current folder, also for files that do not exist. Returns the length
// without the terminator, or the size needed with it when the buffer is too small.
VKPLATFORM_API DWORD GetFullPathNameA(LPCSTR name, DWORD bufferLength, LPSTR buffer, LPSTR* filePart);
VKPLATFORM_API DWORD GetFullPathNameW(LPCWSTR name, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart);
VKPLATFORM_API DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);
VKPLATFORM_API DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);
// The folder for temporary files, ending with a separator.
VKPLATFORM_API DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer);
VKPLATFORM_API DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer);
// <folder><first three characters of prefix><4 hex digits>.TMP; with unique 0 the empty file is
// created (never one that exists) and its number returned. 0 on failure.
VKPLATFORM_API UINT GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR name);
VKPLATFORM_API UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR name);
// Searches `path` (a ';'-separated list), or with a null path the current folder and then the
// folders of PATH; `extension` is added to a name without one. Same results as GetFullPathName;
// 0 with 2 when nothing is found.
VKPLATFORM_API DWORD SearchPathA(LPCSTR path, LPCSTR name, LPCSTR extension, DWORD bufferLength, LPSTR buffer,
                                 LPSTR* filePart);
// Only OF_EXIST and OF_DELETE: the full name goes into `info`; HFILE_ERROR with the error in
// `info->nErrCode` on failure.
VKPLATFORM_API HFILE OpenFile(LPCSTR name, OFSTRUCT* info, UINT style);
VKPLATFORM_API DWORD GetFileAttributesA(LPCSTR name);
VKPLATFORM_API DWORD GetFileAttributesW(LPCWSTR name);

// '*' and '?' in the last part of the name, matched ignoring case; "." and ".." are not listed.
// No match: INVALID_HANDLE_VALUE with 2 (or 3 when the folder is missing); the end: 18.
VKPLATFORM_API HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
VKPLATFORM_API HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);
VKPLATFORM_API BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
VKPLATFORM_API BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
VKPLATFORM_API BOOL FindClose(HANDLE find);
}

// Tests: the n-th WriteFile (or FlushFileBuffers) from now fails with `error` and writes nothing;
// 0 turns the hook off.
VKPLATFORM_API void fileWriteFailAfter(unsigned n, DWORD error = ERROR_DISK_FULL);
VKPLATFORM_API void fileFlushFailAfter(unsigned n, DWORD error = ERROR_WRITE_FAULT);
// Open file handles of the process (kernel objects of the file area).
VKPLATFORM_API unsigned fileOpenHandleCount();
