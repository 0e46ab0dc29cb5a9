// Path conversion between the Win32 forms and POSIX names, the ANSI code page, and errno.
#include "file_internal.h"
#include <cerrno>
#include <sys/stat.h>
#include "platform/code_page.h"
#include "platform/wide_text.h"

namespace vkfiles {
namespace {

// Converts names between the Win32 forms and native UTF-8 paths, and turns errno values into Win32
// error numbers. ANSI text goes through UTF-16 on its way to or from UTF-8, so the code page is
// handled in one step. Backslashes become '/' only after the conversion to UTF-8, where a byte
// equal to '\\' cannot be part of a longer character, as it can be in a double-byte code page.
std::string withSlashes(std::string s) {
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// Tests the folder part of a path, which is "." for a bare name and "/" for an entry of the root.
bool folderExists(const std::string& path) {
    auto slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Leaves backslashes as they are, so it also suits text that is not a path, such as an extension
// or a prefix.
std::string nativeFromAnsi(const char* ansi) { return utf16ToUtf8(ansiToWide(ansi)); }
std::string ansiFromNative(const std::string& utf8) { return wideToAnsi(utf8ToUtf16(utf8)); }

std::u16string wideFromNative(const std::string& utf8) { return utf8ToUtf16(utf8); }

std::string nativePathA(LPCSTR name) { return withSlashes(nativeFromAnsi(name)); }
std::string nativePathW(LPCWSTR name) { return withSlashes(utf16ToUtf8(std::u16string_view(name, wcslen(name)))); }

// `io` tells read faults from write faults, and `existsError` lets each call pick its own number
// for a name that is taken.
DWORD errorFromErrno(int error, const std::string& path, Io io, DWORD existsError) {
    switch (error) {
        case ENOENT:
            // For "/a/b" the answer depends on "/a": if it is a folder, just the file is missing.
            return folderExists(path) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return ERROR_DISK_FULL;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EROFS:
            return ERROR_WRITE_PROTECT;
        case EIO:
            // An I/O error with no stated direction is reported as a write fault.
            return io == Io::read ? ERROR_READ_FAULT : ERROR_WRITE_FAULT;
        case EEXIST:
        case ENOTEMPTY:
            return existsError;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        case EBUSY:
        case ETXTBSY:
            return ERROR_SHARING_VIOLATION;
        default:
            // An errno without its own case still gives a fault number when the direction is
            // known.
            return io == Io::read ? ERROR_READ_FAULT : io == Io::write ? ERROR_WRITE_FAULT : ERROR_INVALID_PARAMETER;
    }
}

}  // namespace vkfiles
