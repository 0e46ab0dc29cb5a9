// Compound files on disk: an ILockBytes over a file handle (share modes are the file area's) and
// the entry points that take a path.
#include "file_roots.h"
#include "com_object.h"
#include "entry_points.h"
#include "platform/files.h"

namespace cfb {

namespace {

// Maps a Win32 error to a storage HRESULT. Codes below 0x100 keep their number in the storage
// facility, so ERROR_FILE_NOT_FOUND (2) becomes 0x80030002, which is STG_E_FILENOTFOUND.
// ERROR_SUCCESS still gives a failure code, because callers come here only after a call has
// failed.
HRESULT storageError(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS:
            return STG_E_UNKNOWN;
        case ERROR_ALREADY_EXISTS:
            return STG_E_FILEALREADYEXISTS;
        case ERROR_NOT_ENOUGH_MEMORY:
            return STG_E_INSUFFICIENTMEMORY;
        default:
            return error < 0x100 ? MAKE_HRESULT(1, FACILITY_STORAGE, error) : HRESULT_FROM_WIN32(error);
    }
}

// Owns the file handle from construction and closes it with the last reference. Each read and
// write first moves the handle's single file pointer, so a transfer depends on the seek just
// before it.
class FileBytes final : public ComObject<ILockBytes> {
public:
    explicit FileBytes(HANDLE file) : file_(file) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return answer(riid, ppv, {&IID_IUnknown, &IID_ILockBytes});
    }
    // Reading at or past the end of the file is not an error: ReadFile succeeds with fewer bytes,
    // and only pcbRead shows the shortfall.
    HRESULT ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead) *pcbRead = 0;
        HRESULT hr = seek(offset);
        if (FAILED(hr)) return hr;
        DWORD done = 0;
        if (!ReadFile(file_, pv, cb, &done, nullptr)) return storageError(GetLastError());
        if (pcbRead) *pcbRead = done;
        return S_OK;
    }
    // A short write counts as a full medium, though pcbWritten still reports the part that got
    // through.
    HRESULT WriteAt(ULARGE_INTEGER offset, const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten) *pcbWritten = 0;
        HRESULT hr = seek(offset);
        if (FAILED(hr)) return hr;
        DWORD done = 0;
        if (!WriteFile(file_, pv, cb, &done, nullptr)) return storageError(GetLastError());
        if (pcbWritten) *pcbWritten = done;
        return done == cb ? S_OK : STG_E_MEDIUMFULL;
    }
    HRESULT Flush() override { return FlushFileBuffers(file_) ? S_OK : storageError(GetLastError()); }
    // Files only grow here: the file area has no call that cuts a file short.
    HRESULT SetSize(ULARGE_INTEGER cb) override {
        STATSTG st{};
        Stat(&st, STATFLAG_NONAME);
        if (cb.QuadPart <= st.cbSize.QuadPart) return S_OK;
        // Writing a single zero at the last offset stretches the file. To reach 4096 bytes, it
        // writes at offset 4095.
        ULARGE_INTEGER last;
        last.QuadPart = cb.QuadPart - 1;
        const uint8_t zero = 0;
        return WriteAt(last, &zero, 1, nullptr);
    }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* statstg, DWORD) override {
        if (!statstg) return STG_E_INVALIDPOINTER;
        *statstg = STATSTG{};
        statstg->type = STGTY_LOCKBYTES;
        DWORD high = 0;
        // A low half of 0xFFFFFFFF can be a real size as well as the failure mark, so the last
        // error is cleared first and decides which one it is.
        SetLastError(ERROR_SUCCESS);
        DWORD low = GetFileSize(file_, &high);
        if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return storageError(GetLastError());
        statstg->cbSize.QuadPart = (static_cast<uint64_t>(high) << 32) | low;
        GetFileTime(file_, &statstg->ctime, &statstg->atime, &statstg->mtime);
        return S_OK;
    }

private:
    ~FileBytes() override { CloseHandle(file_); }
    // Splits the 64-bit offset into the two halves SetFilePointer takes. As with the size, the
    // returned low half is ambiguous, so the last error has to be cleared beforehand.
    HRESULT seek(ULARGE_INTEGER offset) {
        LONG high = static_cast<LONG>(offset.u.HighPart);
        SetLastError(ERROR_SUCCESS);
        DWORD low = SetFilePointer(file_, static_cast<LONG>(offset.u.LowPart), &high, FILE_BEGIN);
        if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return STG_E_SEEKERROR;
        return S_OK;
    }
    HANDLE file_;
};

// Translates what the storage mode denies into what CreateFileW allows: denying writers leaves
// FILE_SHARE_READ. A mode without share bits falls to the default and shares both ways.
DWORD fileShare(DWORD mode) {
    switch (mode & STGM_SHARE_MASK) {
        case STGM_SHARE_EXCLUSIVE:
            return 0;
        case STGM_SHARE_DENY_WRITE:
            return FILE_SHARE_READ;
        case STGM_SHARE_DENY_READ:
            return FILE_SHARE_WRITE;
        default:
            return FILE_SHARE_READ | FILE_SHARE_WRITE;
    }
}

// Read access is requested even for a write-only mode.
DWORD fileAccess(DWORD mode) { return GENERIC_READ | (canWrite(mode) ? GENERIC_WRITE : 0); }

// On success the FileBytes object owns the handle; it is closed here only when that object could
// not be allocated.
HRESULT openBytes(const std::u16string& path, DWORD access, DWORD share, DWORD disposition, ILockBytes** out) {
    HANDLE file = CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return storageError(GetLastError());
    *out = new (std::nothrow) FileBytes(file);
    if (!*out) {
        CloseHandle(file);
        return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
}

HRESULT fullPath(const OLECHAR* name, std::u16string& out) {
    char16_t buffer[MAX_PATH];
    DWORD n = GetFullPathNameW(name, MAX_PATH, buffer, nullptr);
    if (!n) return storageError(GetLastError());
    // When the buffer is too small, GetFullPathNameW returns the size it needs instead of the
    // length written, so the buffer must not be used in that case.
    if (n >= MAX_PATH) return STG_E_PATHNOTFOUND;
    out.assign(buffer, n);
    return S_OK;
}

}  // namespace

void deleteMediumFile(const OLECHAR* name) { DeleteFileW(name); }

}  // namespace cfb

using namespace cfb;

extern "C" HRESULT StgCreateDocfile(const OLECHAR* name, DWORD mode, DWORD reserved, IStorage** out) {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (reserved) return STG_E_INVALIDPARAMETER;
    // The mode is checked before the file is touched: CREATE_ALWAYS would already have emptied an
    // existing file by the time createRoot refused the mode.
    HRESULT hr = checkMode(mode, true, false);
    if (FAILED(hr)) return hr;
    if (!canWrite(mode)) return STG_E_INVALIDFLAG;
    std::u16string path;
    if (!name) {
        // A temporary file, gone when the root is released.
        char16_t folder[MAX_PATH], temp[MAX_PATH];
        if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, u"~DF", 0, temp))
            return storageError(GetLastError());
        path = temp;
        // GetTempFileNameW with a zero number has already created the file, so STGM_CREATE is
        // needed to open over it; CREATE_NEW would fail.
        mode |= STGM_CREATE | STGM_DELETEONRELEASE;
    } else if (FAILED(hr = fullPath(name, path))) {
        return hr;
    }
    // STGM_CREATE empties an existing file, STGM_CONVERT keeps its bytes for createRoot to read,
    // and with neither flag an existing file makes the open fail.
    DWORD disposition = (mode & STGM_CREATE) ? CREATE_ALWAYS : (mode & STGM_CONVERT) ? OPEN_ALWAYS : CREATE_NEW;
    ILockBytes* bytes = nullptr;
    if (FAILED(hr = openBytes(path, fileAccess(mode), fileShare(mode), disposition, &bytes))) {
        // Only the temporary file is removed here. A file the caller named may have been there
        // before the call.
        if (!name) DeleteFileW(path.c_str());
        return hr;
    }
    std::function<void()> onClose;
    if (mode & STGM_DELETEONRELEASE) onClose = [path] { DeleteFileW(path.c_str()); };
    // createRoot gets a copy of onClose, so the local one can still be called if it fails.
    hr = createRoot(bytes, mode, path, onClose, out);
    // The local reference goes first, so that on failure the handle can close before onClose tries
    // to delete the file.
    bytes->Release();
    if (FAILED(hr) && onClose) onClose();
    return hr;
}

extern "C" HRESULT StgOpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                                  IStorage** out) {
    // The priority storage's reference is taken over; it is let go first so its file is free.
    if (priority) priority->Release();
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (!name) return STG_E_INVALIDNAME;
    if (reserved) return STG_E_INVALIDPARAMETER;
    HRESULT hr = checkMode(mode, true, false);
    if (FAILED(hr)) return hr;
    if (mode & (STGM_CREATE | STGM_CONVERT)) return STG_E_INVALIDFLAG;
    std::u16string path;
    if (FAILED(hr = fullPath(name, path))) return hr;
    ILockBytes* bytes = nullptr;
    // Opening a missing file fails here, as OPEN_EXISTING never creates one. The file's share and
    // access bits come from the same mode the root is given.
    if (FAILED(hr = openBytes(path, fileAccess(mode), fileShare(mode), OPEN_EXISTING, &bytes))) return hr;
    hr = openRoot(bytes, mode, exclude, path, {}, out);
    bytes->Release();
    return hr;
}

// Opens with read access only and shares both reading and writing, so the check gets along with
// others who have the file open for those uses.
extern "C" HRESULT StgIsStorageFile(const OLECHAR* name) {
    if (!name) return STG_E_INVALIDNAME;
    std::u16string path;
    HRESULT hr = fullPath(name, path);
    if (FAILED(hr)) return hr;
    ILockBytes* bytes = nullptr;
    if (FAILED(hr = openBytes(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, &bytes)))
        return hr;
    hr = Docfile::probe(bytes);
    bytes->Release();
    return hr;
}

extern "C" HRESULT StgSetTimes(const OLECHAR* name, const FILETIME* ctime, const FILETIME* atime,
                               const FILETIME* mtime) {
    if (!name) return STG_E_INVALIDNAME;
    HRESULT hr = StgIsStorageFile(name);
    // The probe can succeed with a code other than S_OK; that answer is turned into an error, so
    // the times are set only on files the probe accepts.
    if (hr != S_OK) return FAILED(hr) ? hr : STG_E_FILEALREADYEXISTS;
    HANDLE file =
        CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return storageError(GetLastError());
    BOOL ok = SetFileTime(file, ctime, atime, mtime);
    // Saved before CloseHandle, which may change the last error. Null time pointers leave the
    // matching file time as it was.
    DWORD error = GetLastError();
    CloseHandle(file);
    return ok ? S_OK : storageError(error);
}
