// Calls on file names: delete, move, full paths, the current and temporary folders, temp names, attributes.
#define _FILE_OFFSET_BITS 64
#include "file_internal.h"
#include "platform/code_page.h"
#include "platform/wide_text.h"
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vkfiles;

namespace {

// Serves the Win32 calls that work on file names with POSIX calls. The exported A and W forms turn
// their names into native UTF-8 paths, pass them to one shared helper for both character types and
// convert text results back through copyOut. Delete and move hold tableMutex from the sharing
// check to the unlink or rename, so no handle can enter the table in between. Failures are
// reported through SetLastError, and errno has to be read before another call can change it.
bool deleteFile(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        setErrorFromErrno(errno, path);
        return FALSE;
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::lock_guard<std::mutex> hold(tableMutex());
    if (openWithoutDeleteSharing(st.st_dev, st.st_ino)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (unlink(path.c_str()) != 0) {
        setErrorFromErrno(errno, path);
        return FALSE;
    }
    return TRUE;
}

// Names the folder that holds an entry: "a" gives ".", "/a" gives "/" and "/a/b" gives "/a".
std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Flushes the folder itself, because a new name is stored there and syncing the file does not
// cover it. This is best effort: a folder that cannot be opened is passed over without an error.
void syncFolder(const std::string& path) {
    int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
}

// Stands in for rename when a move crosses file systems. It must return true only once the target
// is complete, because moveFile deletes the source right after.
bool copyContents(const std::string& from, const std::string& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        setErrorFromErrno(errno, from, Io::read);
        return false;
    }
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        setErrorFromErrno(errno, to, Io::write);
        ::close(in);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        // A signal can interrupt the call before any data moves; that is a retry and not a
        // failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            setErrorFromErrno(errno, from, Io::read);
            ok = false;
            break;
        }
        if (n == 0) break;
        // A write may take fewer bytes than asked, so the loop goes on from `done`: if 40000 of
        // 65536 bytes are taken, the next call offers the other 25536.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // A write that returns 0 sets no errno, so ENOSPC is supplied and the caller sees
                // ERROR_DISK_FULL.
                setErrorFromErrno(w == 0 ? ENOSPC : errno, to, Io::write);
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    // The data has to reach the disk before the caller removes the source, so a failed flush
    // counts as a failed copy.
    ok = ok && fsync(out) == 0;
    ::close(in);
    ::close(out);
    // A partial target must not be left behind looking like a finished file.
    if (!ok) unlink(to.c_str());
    return ok;
}

// Checks sharing on both names, then lets rename do the work and falls back to a copy where the
// flags allow it. lstat is used so that a symbolic link is looked at as itself and not as its
// target.
BOOL moveFile(const std::string& from, const std::string& to, DWORD flags) {
    struct stat source, target;
    if (lstat(from.c_str(), &source) != 0) {
        setErrorFromErrno(errno, from);
        return FALSE;
    }
    // Held to the end, including during a copy, so the sharing state tested below cannot change
    // before the move is done.
    std::lock_guard<std::mutex> hold(tableMutex());
    if (openWithoutDeleteSharing(source.st_dev, source.st_ino)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    bool targetExists = lstat(to.c_str(), &target) == 0;
    // Equal device and inode mean both names lead to the same file, so there is nothing to replace
    // and these tests do not apply.
    if (targetExists && !(source.st_dev == target.st_dev && source.st_ino == target.st_ino)) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        // A folder is not replaced even with the flag set, nor is a target that some handle holds
        // without delete sharing.
        if (S_ISDIR(target.st_mode) || openWithoutDeleteSharing(target.st_dev, target.st_ino)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    // Without replacement, the target must not appear between the check and the rename.
    int result = (flags & MOVEFILE_REPLACE_EXISTING)
                     ? rename(from.c_str(), to.c_str())
                     : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    // EXDEV is the one rename failure that a copy can get round; folders are left out because
    // copyContents handles a single file.
    if (result != 0 && errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && !S_ISDIR(source.st_mode)) {
        if (!copyContents(from, to)) return FALSE;
        unlink(from.c_str());
        result = 0;
    }
    if (result != 0) {
        // The source was found above, so ENOENT points to the target's folder; passing `to` lets
        // the mapping test that folder and give ERROR_PATH_NOT_FOUND.
        setErrorFromErrno(errno, errno == ENOENT ? to : from, Io::none, ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (flags & MOVEFILE_WRITE_THROUGH) syncFolder(to);
    return TRUE;
}

// Absolute and without "." and ".." parts; a trailing separator is kept.
std::string fullPath(const std::string& name) {
    // A relative name is put behind the current folder, so the loop below has just one form to
    // handle.
    std::string path = !name.empty() && name[0] == '/' ? name : currentFolder() + "/" + name;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            // A ".." at the root has nothing to remove and is dropped: "/../a" becomes "/a", while
            // "/a/./b/../c/" becomes "/a/c/".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& part : parts) out += "/" + part;
    // An empty result stands for the root. The trailing separator has to be added back because the
    // split discards empty parts.
    if (out.empty() || (!name.empty() && (name.back() == '/'))) out += "/";
    return out;
}

// The result ends in '/', so a caller can append a file name directly. An unset or empty TMPDIR
// falls back to /tmp, which also keeps back() off an empty string.
std::string tempFolder() {
    const char* folder = getenv("TMPDIR");
    std::string path = folder && *folder ? folder : "/tmp";
    if (path.back() != '/') path += '/';
    return path;
}

// Creates <folder><prefix>XXXX.TMP (the prefix already cut to three characters); returns the number, 0 on failure.
UINT tempFileName(const std::string& folder, const std::string& prefix, UINT unique, std::string& name) {
    std::string base = folder;
    // An empty folder means the current one; this also gives back() below a character to look at.
    if (base.empty()) base = "./";
    if (base.back() != '/') base += '/';
    base += prefix;
    auto format = [&](UINT number) {
        char digits[16];
        // Just the low 16 bits go into the name, as four hex digits: 0x1A gives "001A.TMP" and
        // 0x12345 gives "2345.TMP".
        snprintf(digits, sizeof digits, "%04X.TMP", number & 0xFFFF);
        return base + digits;
    };
    // With a number chosen by the caller the name is merely built; no file is created and none is
    // looked for.
    if (unique) {
        name = format(unique);
        return unique;
    }
    // Shared by all calls in the process. Mixing the process id with the time makes it unlikely
    // that two processes start at the same number.
    static unsigned counter = static_cast<unsigned>(getpid() ^ time(nullptr));
    for (int attempt = 0; attempt < 0x10000; ++attempt) {
        // The atomic step gives threads that call at the same time different counter values.
        UINT number = (__atomic_add_fetch(&counter, 1, __ATOMIC_RELAXED)) & 0xFFFF;
        // Zero is the failure result, so it cannot be used as a file number.
        if (!number) continue;
        std::string candidate = format(number);
        // O_EXCL makes the test and the creation one step, so two callers cannot both get the same
        // name.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            name = candidate;
            return number;
        }
        // Only a taken name is worth another number; an error such as a missing folder would come
        // back on each attempt.
        if (errno != EEXIST) {
            setErrorFromErrno(errno, candidate);
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

// Builds the attributes from the mode bits and the leaf name. stat follows symbolic links, so a
// link reports what it points to.
DWORD attributes(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        // stat has not run for an empty path, so errno would be stale; ENOENT is supplied instead.
        setErrorFromErrno(path.empty() ? ENOENT : errno, path);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD result = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    // Read-only is judged by the owner's write bit alone, not by whether this process could write.
    if (!(st.st_mode & S_IWUSR)) result |= FILE_ATTRIBUTE_READONLY;
    auto slash = path.find_last_of('/');
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    // Names with a leading dot count as hidden, except "." and "..", which are folder references.
    if (leaf.size() > 1 && leaf[0] == '.' && leaf != "..") result |= FILE_ATTRIBUTE_HIDDEN;
    return result;
}

// Finds the text behind the last '/' in a buffer of `length` characters. A path that ends in '/'
// has no file part and gives null; one without any '/' is a file part as a whole.
template <class Char>
Char* filePartOf(Char* buffer, DWORD length) {
    for (DWORD i = length; i > 0; --i)
        if (buffer[i - 1] == '/') return i == length ? nullptr : buffer + i;
    return buffer;
}

// The first three characters of a temporary name's prefix (whole characters of the code page, so
// a double-byte one is never cut in half), without converting separators as a path would.
std::string prefixText(LPCSTR prefix) {
    // CharNextA stays on the terminator once it gets there, so a prefix shorter than three
    // characters is taken whole.
    return nativeFromAnsi(std::string(prefix, size_t(CharNextA(CharNextA(CharNextA(prefix))) - prefix)).c_str());
}
std::string prefixText(LPCWSTR prefix) { return utf16ToUtf8(std::u16string(prefix).substr(0, 3)); }

template <class Char>
DWORD fullPathName(const Char* name, DWORD bufferLength, Char* buffer, Char** filePart) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::basic_string<Char> full = fromNative<Char>(fullPath(nativePath(name)));
    DWORD result = copyOut(full, bufferLength, buffer);
    // copyOut returns less than bufferLength when the text was written. With a null buffer it
    // returns the size needed, which may also be less, so the buffer is tested too.
    if (filePart) *filePart = result < bufferLength && buffer ? filePartOf(buffer, result) : nullptr;
    return result;
}

template <class Char>
UINT tempFileNameIn(const Char* folder, const Char* prefix, UINT unique, Char* name) {
    if (!folder || !name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string made;
    UINT number = tempFileName(nativePath(folder), prefix ? prefixText(prefix) : "", unique, made);
    if (!number) return 0;
    std::basic_string<Char> out = fromNative<Char>(made);
    // The caller's buffer is taken to hold MAX_PATH characters including the terminator. A file is
    // removed here only if tempFileName created it, which it does when `unique` is 0.
    if (out.size() >= MAX_PATH) {
        if (!unique) unlink(made.c_str());
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    copyOut(out, MAX_PATH, name);
    return number;
}

}  // namespace

std::string vkfiles::currentFolder() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string("/");
}

extern "C" BOOL DeleteFileA(LPCSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return deleteFile(nativePathA(name));
}
extern "C" BOOL DeleteFileW(LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return deleteFile(nativePathW(name));
}

extern "C" BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    if (!from || !to) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return moveFile(nativePathA(from), nativePathA(to), flags);
}
extern "C" BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    if (!from || !to) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return moveFile(nativePathW(from), nativePathW(to), flags);
}
// A plain move may cross file systems by copying but does not replace an existing target, since
// that flag is not passed.
extern "C" BOOL MoveFileA(LPCSTR from, LPCSTR to) { return MoveFileExA(from, to, MOVEFILE_COPY_ALLOWED); }
extern "C" BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED); }

extern "C" DWORD GetFullPathNameA(LPCSTR name, DWORD bufferLength, LPSTR buffer, LPSTR* filePart) {
    return fullPathName(name, bufferLength, buffer, filePart);
}
extern "C" DWORD GetFullPathNameW(LPCWSTR name, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) {
    return fullPathName(name, bufferLength, buffer, filePart);
}

extern "C" DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
    return copyOut(ansiFromNative(currentFolder()), bufferLength, buffer);
}
extern "C" DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
    return copyOut(wideFromNative(currentFolder()), bufferLength, buffer);
}

extern "C" DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer) {
    return copyOut(ansiFromNative(tempFolder()), bufferLength, buffer);
}
extern "C" DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
    return copyOut(wideFromNative(tempFolder()), bufferLength, buffer);
}

extern "C" UINT GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR name) {
    return tempFileNameIn(folder, prefix, unique, name);
}
extern "C" UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR name) {
    return tempFileNameIn(folder, prefix, unique, name);
}

extern "C" DWORD GetFileAttributesA(LPCSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    return attributes(nativePathA(name));
}
extern "C" DWORD GetFileAttributesW(LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    return attributes(nativePathW(name));
}
