// Shared parts of the file area: native paths, errno mapping, file times and the handle table.
#pragma once
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "platform/files.h"
#include "../time/posix_file_time.h"

namespace vkfiles {

// Names as the POSIX calls take them: UTF-8 with '/' separators.
std::string nativePathA(LPCSTR name);
std::string nativePathW(LPCWSTR name);
// Through CP_ACP; characters it lacks become '?'.
std::string ansiFromNative(const std::string& utf8);
std::string nativeFromAnsi(const char* ansi);

enum class Io { none, read, write };
// The Win32 number for an errno; ENOENT gives 2 when the folder of `path` exists, else 3.
DWORD errorFromErrno(int error, const std::string& path, Io io = Io::none, DWORD existsError = ERROR_FILE_EXISTS);
inline void setErrorFromErrno(int error, const std::string& path, Io io = Io::none,
                              DWORD existsError = ERROR_FILE_EXISTS) {
    SetLastError(errorFromErrno(error, path, io, existsError));
}

// Win32 string results: the length without the terminator when it fits, else the size needed.
template <class Char>
DWORD copyOut(const std::basic_string<Char>& text, DWORD bufferLength, Char* buffer) {
    if (!buffer || bufferLength <= text.size()) return static_cast<DWORD>(text.size() + 1);
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}
std::u16string wideFromNative(const std::string& utf8);

using vktime::fileTimeFromTimespec;
using vktime::timespecFromFileTime;

// Kernel objects behind handles. Handles are tokens with a generation, so stale ones fail with 6.
struct KernelObject {
    virtual ~KernelObject() = default;
};

struct FileObject : KernelObject {
    int fd = -1;
    DWORD access = 0;
    DWORD share = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    ~FileObject() override;
};

std::mutex& tableMutex();  // guards the handle table, share modes, locks and creation times
HANDLE addHandle(std::shared_ptr<KernelObject> object);
HANDLE addHandleLocked(std::shared_ptr<KernelObject> object);  // caller holds tableMutex
std::shared_ptr<KernelObject> findHandle(HANDLE handle);       // null for a bad handle
std::shared_ptr<KernelObject> takeHandle(HANDLE handle);       // removes it; null for a bad handle
// The open files of one inode (caller holds tableMutex).
std::vector<FileObject*> openFilesOf(uint64_t device, uint64_t inode);
// True while some handle has the file open without delete sharing (caller holds tableMutex).
bool openWithoutDeleteSharing(uint64_t device, uint64_t inode);

template <class T>
std::shared_ptr<T> findHandleOf(HANDLE handle) {
    auto object = std::dynamic_pointer_cast<T>(findHandle(handle));
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

// The conversions of the A and W forms of a call, picked by its character type.
inline std::string nativePath(LPCSTR name) { return nativePathA(name); }
inline std::string nativePath(LPCWSTR name) { return nativePathW(name); }
template <class Char>
std::basic_string<Char> fromNative(const std::string& utf8);
template <>
inline std::string fromNative<char>(const std::string& utf8) {
    return ansiFromNative(utf8);
}
template <>
inline std::u16string fromNative<char16_t>(const std::string& utf8) {
    return wideFromNative(utf8);
}

// The current folder as a native path ("/" when it cannot be read).
std::string currentFolder();

}  // namespace vkfiles
