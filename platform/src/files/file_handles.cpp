// CreateFile and the calls on file handles: share modes, transfers, positions, flushes, locks, times.
#define _FILE_OFFSET_BITS 64
#include "file_internal.h"
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace vkfiles;

namespace {

// Implements file handles on POSIX descriptors. createFile opens or creates the file, checks share
// modes against the other open handles and registers a FileObject; the remaining calls look that
// object up again and test its access before they read, write, flush or set times. Byte-range
// locks and set creation times live in two process-wide maps keyed by device and inode, so all
// names of one file share them; tableMutex guards both. Share modes and locks are enforced by this
// code, not by the system, and bind only handles opened through it.
struct LockRange {
    // Used only to compare identity; CloseHandle drops a handle's ranges while its object still
    // lives.
    const FileObject* owner;
    uint64_t offset;
    uint64_t length;
    // Ranges are half-open: 0 to 10 and 10 to 15 do not overlap, since 10 < 10 is false. A zero
    // length overlaps nothing.
    bool overlaps(uint64_t otherOffset, uint64_t otherLength) const {
        return length && otherLength && offset < otherOffset + otherLength && otherOffset < offset + length;
    }
};

using FileKey = std::pair<uint64_t, uint64_t>;

uint64_t join64(DWORD low, DWORD high) { return (static_cast<uint64_t>(high) << 32) | low; }

// Both guarded by tableMutex.
std::map<FileKey, std::vector<LockRange>>& locks() {
    static std::map<FileKey, std::vector<LockRange>> table;
    return table;
}
std::map<FileKey, FILETIME>& creationTimes() {
    static std::map<FileKey, FILETIME> table;
    return table;
}

struct FailHook {
    std::atomic<unsigned> countdown{0};
    std::atomic<DWORD> error{0};
    // True when this call is the one that must fail.
    bool fires() {
        // On a lost race compare_exchange_weak reloads n and the loop tries again. Armed with 3,
        // two calls count down to 1 and return false, the third takes 1 to 0 and returns true;
        // after that nothing fires.
        unsigned n = countdown.load();
        while (n) {
            if (countdown.compare_exchange_weak(n, n - 1)) return n == 1;
        }
        return false;
    }
};
FailHook writeHook, flushHook;

// A share mode conflicts when either side's access is not allowed by the other's sharing.
bool sharesWith(const FileObject& open, DWORD access, DWORD share) {
    // The first two tests ask whether the earlier open allows the new access, the last two whether
    // the new open tolerates the earlier access.
    if ((access & GENERIC_READ) && !(open.share & FILE_SHARE_READ)) return false;
    if ((access & GENERIC_WRITE) && !(open.share & FILE_SHARE_WRITE)) return false;
    if ((open.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return false;
    if ((open.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return false;
    return true;
}

// Another handle's lock over [offset, offset + length) blocks a transfer there.
// True when another handle's lock covers part of the next `length` bytes at the file's position;
// the position is asked for only when the file has locks at all.
bool transferBlocked(const FileObject& file, uint64_t length) {
    std::lock_guard<std::mutex> hold(tableMutex());
    auto found = locks().find({file.device, file.inode});
    if (found == locks().end()) return false;
    auto offset = static_cast<uint64_t>(lseek(file.fd, 0, SEEK_CUR));
    for (const LockRange& range : found->second)
        if (range.owner != &file && range.overlaps(offset, length)) return true;
    return false;
}

HANDLE createFile(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    int flags = O_CLOEXEC;
    bool reads = access & GENERIC_READ, writes = access & GENERIC_WRITE;
    // Access with neither read nor write still opens the file read-only, enough to query size and
    // times; ReadFile goes by the stored access.
    flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    int fd = -1;
    bool existed = true;
    // Opening and creating are separate steps, so that it is known whether the file existed. If
    // someone creates it after the open failed with ENOENT, the exclusive create fails with EEXIST
    // and the loop opens again; eight attempts bound it.
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        if (disposition != CREATE_NEW) fd = ::open(path.c_str(), flags);
        if (fd >= 0) break;
        if (disposition != CREATE_NEW && errno != ENOENT) break;
        if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) break;
        fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
        existed = fd < 0 && errno == EEXIST;
        if (fd >= 0 || !existed || disposition == CREATE_NEW) break;
    }
    if (fd < 0) {
        setErrorFromErrno(errno, path, Io::none, ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // A read-only open succeeds on a directory, so it is refused here. No FileObject owns the
    // descriptor yet, hence the close by hand.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_shared<FileObject>();
    file->fd = fd;
    file->access = access;
    file->share = share;
    file->device = st.st_dev;
    file->inode = st.st_ino;
    // Held from the share check until the handle is registered, so two conflicting opens cannot
    // both pass; this is also why addHandleLocked is used.
    std::lock_guard<std::mutex> hold(tableMutex());
    for (FileObject* other : openFilesOf(file->device, file->inode)) {
        if (!sharesWith(*other, access, share)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;  // the descriptor closes with `file`
        }
    }
    // Truncation waits until the share check has passed, so a refused open leaves the contents
    // alone.
    if (existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && ftruncate(fd, 0) != 0) {
        setErrorFromErrno(errno, path, Io::write);
        return INVALID_HANDLE_VALUE;
    }
    // The system may give a new file the inode number of a deleted one; a creation time recorded
    // for the old file must not pass to it.
    if (!existed) creationTimes().erase({file->device, file->inode});
    HANDLE handle = addHandleLocked(file);
    // Success sets the last error too: a caller using CREATE_ALWAYS or OPEN_ALWAYS learns from it
    // whether the file was there before.
    if (handle != INVALID_HANDLE_VALUE)
        SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                             : 0);
    return handle;
}

}  // namespace

extern "C" HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES*, DWORD disposition, DWORD,
                              HANDLE) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return createFile(nativePathA(name), access, share, disposition);
}

extern "C" HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES*, DWORD disposition, DWORD,
                              HANDLE) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return createFile(nativePathW(name), access, share, disposition);
}

extern "C" BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, DWORD* read, void* overlapped) {
    if (read) *read = 0;
    auto file = findHandleOf<FileObject>(handle);
    if (!file) return FALSE;
    if (overlapped || (!buffer && toRead)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!(file->access & GENERIC_READ)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (transferBlocked(*file, toRead)) {
        SetLastError(ERROR_LOCK_VIOLATION);
        return FALSE;
    }
    DWORD done = 0;
    // One read may deliver less than asked, so the loop goes on until the count is met or read
    // returns 0 at the end of the file. Asking for 16 bytes of a 10-byte file gives 10 and TRUE.
    while (done < toRead) {
        ssize_t n = ::read(file->fd, static_cast<char*>(buffer) + done, toRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            setErrorFromErrno(errno, "", Io::read);
            // Bytes already transferred have moved the position, so they are reported even though
            // the call fails.
            if (read) *read = done;
            return FALSE;
        }
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    if (read) *read = done;
    return TRUE;
}

extern "C" BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, DWORD* written, void* overlapped) {
    if (written) *written = 0;
    auto file = findHandleOf<FileObject>(handle);
    if (!file) return FALSE;
    if (overlapped || (!buffer && toWrite)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!(file->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Checked after arguments and access, so calls refused there do not use up the countdown;
    // those refused by a lock below do.
    if (writeHook.fires()) {
        SetLastError(writeHook.error);
        return FALSE;
    }
    if (transferBlocked(*file, toWrite)) {
        SetLastError(ERROR_LOCK_VIOLATION);
        return FALSE;
    }
    DWORD done = 0;
    while (done < toWrite) {
        ssize_t n = ::write(file->fd, static_cast<const char*>(buffer) + done, toWrite - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 makes no progress; treating it as a full disk ends the loop.
            if (n == 0) errno = ENOSPC;
            setErrorFromErrno(errno, "", Io::write);
            if (written) *written = done;
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    return TRUE;
}

extern "C" DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD method) {
    auto file = findHandleOf<FileObject>(handle);
    if (!file) return INVALID_SET_FILE_POINTER;
    // With a high part the two halves form one signed 64-bit distance: high -1 and low -10 give
    // -10. Without it the low part alone is signed.
    int64_t move = distanceHigh
                       ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                              static_cast<uint32_t>(distance))
                       : distance;
    int64_t base = 0;
    if (method == FILE_CURRENT) {
        base = lseek(file->fd, 0, SEEK_CUR);
    } else if (method == FILE_END) {
        struct stat st;
        if (fstat(file->fd, &st) != 0) {
            setErrorFromErrno(errno, "");
            return INVALID_SET_FILE_POINTER;
        }
        base = st.st_size;
    } else if (method != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    int64_t target = base + move;
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high part the result must stay below 0xFFFFFFFF, which is the failure value.
    if (!distanceHigh && target >= static_cast<int64_t>(INVALID_SET_FILE_POINTER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (lseek(file->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
        setErrorFromErrno(errno, "");
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) *distanceHigh = static_cast<LONG>(target >> 32);
    // With a high part a valid low half can equal the failure value; the cleared last error marks
    // it as success.
    SetLastError(0);
    return static_cast<DWORD>(target);
}

extern "C" BOOL FlushFileBuffers(HANDLE handle) {
    auto file = findHandleOf<FileObject>(handle);
    if (!file) return FALSE;
    if (!(file->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (flushHook.fires()) {
        SetLastError(flushHook.error);
        return FALSE;
    }
    if (fsync(file->fd) != 0) {
        setErrorFromErrno(errno, "", Io::write);
        return FALSE;
    }
    return TRUE;
}

extern "C" DWORD GetFileSize(HANDLE handle, DWORD* sizeHigh) {
    auto file = findHandleOf<FileObject>(handle);
    if (!file) return INVALID_FILE_SIZE;
    struct stat st;
    if (fstat(file->fd, &st) != 0) {
        setErrorFromErrno(errno, "");
        return INVALID_FILE_SIZE;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(0);
    return static_cast<DWORD>(size);
}

extern "C" BOOL CloseHandle(HANDLE handle) {
    auto object = findHandle(handle);
    // A search handle is refused here, before it is taken out of the table; FindClose closes
    // those.
    if (!dynamic_cast<FileObject*>(object.get())) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object.reset();
    // Once taken out, the handle can no longer be found by new calls. This reference lives past
    // the mutex guard below, so the ranges go while the object still exists.
    auto taken = takeHandle(handle);
    if (!taken) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* file = static_cast<FileObject*>(taken.get());
    std::lock_guard<std::mutex> hold(tableMutex());
    auto found = locks().find({file->device, file->inode});
    if (found != locks().end()) {
        std::erase_if(found->second, [&](const LockRange& range) { return range.owner == file; });
        if (found->second.empty()) locks().erase(found);
    }
    return TRUE;
}

extern "C" BOOL LockFile(HANDLE handle, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh) {
    auto file = findHandleOf<FileObject>(handle);
    if (!file) return FALSE;
    uint64_t offset = join64(offsetLow, offsetHigh), length = join64(lengthLow, lengthHigh);
    std::lock_guard<std::mutex> hold(tableMutex());
    // Unlike a transfer, a new lock conflicts with the handle's own ranges too. A refusal means a
    // range was already there, so operator[] leaves no empty entry behind.
    auto& ranges = locks()[{file->device, file->inode}];
    for (const LockRange& range : ranges)
        if (range.overlaps(offset, length)) {
            SetLastError(ERROR_LOCK_VIOLATION);
            return FALSE;
        }
    ranges.push_back({file.get(), offset, length});
    return TRUE;
}

extern "C" BOOL UnlockFile(HANDLE handle, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh) {
    auto file = findHandleOf<FileObject>(handle);
    if (!file) return FALSE;
    uint64_t offset = join64(offsetLow, offsetHigh), length = join64(lengthLow, lengthHigh);
    std::lock_guard<std::mutex> hold(tableMutex());
    auto found = locks().find({file->device, file->inode});
    if (found != locks().end()) {
        auto& ranges = found->second;
        for (auto it = ranges.begin(); it != ranges.end(); ++it) {
            // Only the exact range locked by this handle is released: a lock of 100 bytes at 0
            // cannot be undone with 50 bytes at 0.
            if (it->owner == file.get() && it->offset == offset && it->length == length) {
                ranges.erase(it);
                if (ranges.empty()) locks().erase(found);
                return TRUE;
            }
        }
    }
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
}

extern "C" BOOL SetFileTime(HANDLE handle, const FILETIME* creation, const FILETIME* lastAccess,
                            const FILETIME* lastWrite) {
    auto file = findHandleOf<FileObject>(handle);
    if (!file) return FALSE;
    if (!(file->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    timespec times[2];
    // futimens takes the access time first, then the modification time; UTIME_OMIT leaves one
    // unchanged.
    times[0] = lastAccess ? timespecFromFileTime(*lastAccess) : timespec{0, UTIME_OMIT};
    times[1] = lastWrite ? timespecFromFileTime(*lastWrite) : timespec{0, UTIME_OMIT};
    if ((lastAccess || lastWrite) && futimens(file->fd, times) != 0) {
        setErrorFromErrno(errno, "");
        return FALSE;
    }
    if (creation) {
        std::lock_guard<std::mutex> hold(tableMutex());
        // The creation time is only remembered in the map; it is not written to the file and is
        // gone when the process ends.
        creationTimes()[{file->device, file->inode}] = *creation;
    }
    return TRUE;
}

extern "C" BOOL GetFileTime(HANDLE handle, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
    auto file = findHandleOf<FileObject>(handle);
    if (!file) return FALSE;
    struct stat st;
    if (fstat(file->fd, &st) != 0) {
        setErrorFromErrno(errno, "");
        return FALSE;
    }
    if (lastAccess) *lastAccess = fileTimeFromTimespec(st.st_atim);
    if (lastWrite) *lastWrite = fileTimeFromTimespec(st.st_mtim);
    // Without a recorded creation time, the last write time stands in.
    if (creation) {
        std::lock_guard<std::mutex> hold(tableMutex());
        auto found = creationTimes().find({file->device, file->inode});
        *creation = found != creationTimes().end() ? found->second : fileTimeFromTimespec(st.st_mtim);
    }
    return TRUE;
}

void fileWriteFailAfter(unsigned n, DWORD error) {
    // The error is stored before the countdown, so a write that fires already sees the right code.
    // An n of 1 fails the next counted write, and 0 disarms the hook.
    writeHook.error = error;
    writeHook.countdown = n;
}

void fileFlushFailAfter(unsigned n, DWORD error) {
    flushHook.error = error;
    flushHook.countdown = n;
}
