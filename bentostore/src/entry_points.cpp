// The exported entry points: create, open and test container files and their root storages.
// Each runs under the library lock with a session holder for its duration.
#include <cstring>
#include "error_map.h"
#include "omxcask/test_hooks.h"
#include "file_layer.h"
#include "library_lock.h"
#include "memory_base.h"
#include "omxcask/omxcask.h"
#include "platform/compound_file.h"
#include "platform/files.h"
#include "platform/wide_text.h"
#include "platform/pointer_probes.h"
#include "storage.h"
#include "storage_modes.h"
#include "stream_record.h"

namespace {
// Checks the caller's arguments, packs path, mode, session and container handles into a
// BenRootOpen and lets CBenStorage::InitRoot build the root storage from it. The plain functions
// work on a file found by path, while their Ex counterparts work on the container or object the
// caller passes and do not expand the name. Some functions are built on others: the class lookups
// test first and then open, and conversion runs StgCreateBento from inside StgCreateBento. The
// library lock is therefore taken again by a thread that already holds it and has to allow that
// nesting.
constexpr DWORD modeReplaceExclusive = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr DWORD modeReadWriteExclusive = STGM_SHARE_EXCLUSIVE | STGM_READWRITE;

// The session holder of one entry point, released on every path.
class SessionScope {
public:
    // The members' initializers have run before this body, so the result written through &result_
    // stays. In an initializer list it would be lost, because result_ is declared after holder_
    // and would be set to S_OK afterwards.
    SessionScope(CMWContainer container, CMWObject object) { holder_ = BenAcquireSession(container, object, &result_); }
    ~SessionScope() {
        if (holder_) holder_->Release();
    }
    HRESULT result() const { return result_; }
    CBenSessionRef* holder() const { return holder_; }

private:
    CBenSessionRef* holder_ = nullptr;
    HRESULT result_ = S_OK;
};

// Null, unreadable and empty names all count as no name, which the create calls answer with a
// temporary one; only the first unit is probed.
bool nameGiven(const OLECHAR* name) { return name && !IsBadReadPtr(name, sizeof(OLECHAR)) && *name; }

// The full path of a file name the library accepts (path holds BEN_MAX_PATH_UNITS).
HRESULT checkedFullPath(const OLECHAR* name, char16_t* path) {
    HRESULT hr = BenCheckFileName(name);
    if (FAILED(hr)) return hr;
    return BenFullPathName(name, path);
}

// Bit 0 of reserved swaps the ordinary flag check for a narrow rule: the read-write bit with
// deny-write sharing. Then 0x22 passes, 0x12 fails on sharing and 0x21 on access.
bool modeAcceptable(DWORD mode, DWORD reserved) {
    if (reserved & 1) return (mode & STGM_READWRITE) && (mode & STGM_SHARE_MASK) == STGM_SHARE_DENY_WRITE;
    return BenCheckStgmFlags(mode);
}

// On success the caller gets the storage's first reference; on failure out is left as it was, so
// callers set it to null beforehand.
HRESULT openRoot(const BenRootOpen& how, IStorage** out) {
    auto* storage = new CBenStorage(how.session);
    if (!storage) return E_OUTOFMEMORY;
    HRESULT hr = storage->InitRoot(how);
    if (FAILED(hr)) {
        storage->Release();
        return hr;
    }
    *out = storage;
    return S_OK;
}

// Builds a container file holding the old file's bytes as the stream "CONTENTS" and puts it in
// place of the old file in one step.
HRESULT BenConvertFile(const char16_t* path) {
    char16_t folder[BEN_MAX_PATH_UNITS] = {};
    lstrcpynW(folder, path, BEN_MAX_PATH_UNITS);
    // Cutting the copied path where its file name starts leaves the folder, so the temporary file
    // is made beside the old one and the final replacement need not cross volumes.
    const char16_t* part = BenFileNamePart(folder);
    folder[part - folder] = 0;
    char16_t temporary[BEN_MAX_PATH_UNITS] = {};
    HRESULT hr = BenGetTempFileName(temporary, folder);
    if (FAILED(hr)) return hr;
    IStorage* root = nullptr;
    // STGM_CREATE is needed because the temporary file already exists on disk. The mode is direct,
    // so this inner call builds at that very path and not in a second temporary file.
    hr = StgCreateBento(temporary, modeReplaceExclusive, 0, &root);
    IStream* contents = nullptr;
    if (SUCCEEDED(hr)) hr = root->CreateStream(u"CONTENTS", modeReplaceExclusive, 0, 0, &contents);
    HANDLE old = INVALID_HANDLE_VALUE;
    if (SUCCEEDED(hr)) hr = BenOpenFileRead(path, &old);
    void* buffer = SUCCEEDED(hr) ? benAllocZeroed(BEN_COPY_CHUNK) : nullptr;
    if (SUCCEEDED(hr) && !buffer) hr = E_OUTOFMEMORY;
    // A short read ends the copy. A file of exactly two chunks takes a third read that returns 0
    // bytes and writes nothing, and an empty file leaves an empty stream.
    while (SUCCEEDED(hr)) {
        DWORD got = 0;
        hr = BenReadFile(buffer, BEN_COPY_CHUNK, &got, old);
        if (SUCCEEDED(hr) && got) hr = contents->Write(buffer, got, nullptr);
        if (got < BEN_COPY_CHUNK) break;
    }
    benFree(buffer);
    if (contents) contents->Release();
    if (SUCCEEDED(hr) && root) hr = root->Commit(STGC_DEFAULT);
    // Root and read handle are given up before the swap, since Windows can refuse to replace a
    // file that is still open.
    if (root) root->Release();
    if (old != INVALID_HANDLE_VALUE) BenCloseFileHandle(old);
    if (SUCCEEDED(hr)) hr = BenReplaceFile(temporary, path);
    if (FAILED(hr)) BenDeleteFile(temporary);
    return hr;
}
}  // namespace

// Three routes lead to InitRoot: without a name the storage lives in a temporary file, a named
// direct one is created at its own path, and a named transacted one is built in a temporary file
// and carries its final name along.
extern "C" HRESULT StgCreateBento(const OLECHAR* name, DWORD mode, DWORD reserved, IStorage** out) {
    BenLockScope lock;
    SessionScope session(nullptr, nullptr);
    if (FAILED(session.result())) return session.result();
    if (IsBadWritePtr(out, sizeof(IStorage*))) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (!modeAcceptable(mode, reserved)) return STG_E_INVALIDFLAG;
    if (!BenHasWriteAccess(mode)) return STG_E_ACCESSDENIED;
    if (mode & STGM_PRIORITY) return STG_E_INVALIDFLAG;
    char16_t path[BEN_MAX_PATH_UNITS] = {};
    char16_t finalName[BEN_MAX_PATH_UNITS] = {};
    bool existed = false;
    bool madeTemporary = true;
    if (nameGiven(name)) {
        HRESULT hr = checkedFullPath(name, path);
        if (FAILED(hr)) return hr;
        existed = BenFileExists(path) == S_OK;
        if (existed) {
            // Conversion is tried before the STGM_CREATE test: with both flags set, an existing
            // file is kept as a stream and not overwritten.
            if (mode & STGM_CONVERT) {
                hr = BenConvertFile(path);
                if (FAILED(hr)) return hr;
                // The file is a container now, and StgOpenBento refuses both of these flags, so
                // they are taken out: 0x21012 becomes 0x12.
                return StgOpenBento(path, nullptr, mode & ~(STGM_CONVERT | STGM_CREATE), nullptr, 0, out);
            }
            if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
        }
        mode |= STGM_CREATE;
        // Remembers whether path names a file made here, since only such a file may be deleted
        // when InitRoot fails.
        madeTemporary = (mode & STGM_TRANSACTED) != 0;
        if (madeTemporary) {  // built aside; the final name is taken at the first commit
            lstrcpynW(finalName, path, BEN_MAX_PATH_UNITS);
            hr = BenGetTempFileName(path, nullptr);
            if (FAILED(hr)) return hr;
        }
    } else {
        HRESULT hr = BenGetTempFileName(path, nullptr);
        if (FAILED(hr)) return hr;
        mode |= STGM_CREATE;
    }
    // finalName is filled just for a named transacted create. Its temporary file is opened with
    // delete-on-release, so that it does not stay behind if the storage is let go before the first
    // commit.
    DWORD baseMode = finalName[0] ? (mode | STGM_DELETEONRELEASE) : mode;
    BenRootOpen how{path, baseMode, true, session.holder(), nullptr, nullptr, nullptr};
    auto* storage = new CBenStorage(session.holder());
    if (!storage) return E_OUTOFMEMORY;
    HRESULT hr = storage->InitRoot(how);
    if (FAILED(hr)) {
        // Release goes first because the half-built root may still have the file open, which would
        // hinder the deletion.
        storage->Release();
        if (madeTemporary) BenDeleteFile(path);  // never a caller's file
        return hr;
    }
    if (finalName[0]) {
        BenStorageRecord* base = storage->record()->base;
        BenRootRecord* root = base->root;
        lstrcpynW(root->finalName, finalName, BEN_MAX_PATH_UNITS);
        // The file to be replaced is opened and its handle kept in the root record. The result is
        // not looked at: the create goes on if the file cannot be held.
        if (existed) BenOpenFileRead(finalName, &root->heldFile);
        // Both records and their own directory entries take the final name, so that readers of
        // either do not see the temporary path. A record without an entry of its own is passed
        // over.
        lstrcpynW(base->name, finalName, BEN_MAX_PATH_UNITS);
        lstrcpynW(storage->record()->name, finalName, BEN_MAX_PATH_UNITS);
        for (BenStorageRecord* r : {base, storage->record()})
            if (BenElement* own = BenOwnEntry(r)) BenSetElementName(own, BenFileNamePart(finalName));
        // The record handed to the caller loses the flag. The base record's mode is not changed
        // here, as its file is still the temporary one.
        storage->record()->mode &= ~STGM_DELETEONRELEASE;
    }
    *out = storage;
    return S_OK;
}

extern "C" HRESULT StgCreateBentoEx(const OLECHAR* name, DWORD mode, DWORD, IStorage** out, CMWContainer container,
                                    CMWObject object, void* refCon) {
    BenLockScope lock;
    SessionScope session(container, object);
    if (FAILED(session.result())) return session.result();
    if (IsBadWritePtr(out, sizeof(IStorage*))) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if ((!container && !object) || !refCon) return STG_E_INVALIDPARAMETER;
    if (!BenCheckStgmFlags(mode) || (mode & STGM_PRIORITY)) return STG_E_INVALIDFLAG;
    if (!BenHasWriteAccess(mode)) return STG_E_ACCESSDENIED;
    // The container belongs to the caller, so there is no file of the library's own to delete on
    // release.
    if (mode & STGM_DELETEONRELEASE) return STG_E_UNIMPLEMENTEDFUNCTION;
    char16_t path[BEN_MAX_PATH_UNITS] = {};
    if (nameGiven(name)) {
        lstrcpynW(path, name, BEN_MAX_PATH_UNITS);
    } else {
        HRESULT hr = BenGetTempFileName(path, nullptr);
        if (FAILED(hr)) return hr;
        BenDeleteFile(path);  // only the name is used: no file is made here
    }
    BenRootOpen how{path, mode | STGM_CREATE, true, session.holder(), container, object, refCon};
    return openRoot(how, out);
}

extern "C" HRESULT StgOpenBento(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                                IStorage** out) {
    BenLockScope lock;
    SessionScope session(nullptr, nullptr);
    if (FAILED(session.result())) return session.result();
    if (name && IsBadReadPtr(name, sizeof(OLECHAR))) return STG_E_INVALIDNAME;
    if (IsBadWritePtr(out, sizeof(IStorage*))) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (priority && IsBadWritePtr(priority, sizeof(void*))) return STG_E_INVALIDPOINTER;
    char16_t given[BEN_MAX_PATH_UNITS] = {};
    if (priority) {  // the call consumes the caller's reference, of any storage
        if (BenIsOwnStorage(priority)) {
            auto* own = static_cast<CBenStorage*>(priority);
            // The name is copied out before Release, which may destroy the record that holds it.
            if (own->record()) lstrcpynW(given, own->record()->name, BEN_MAX_PATH_UNITS);
            name = given;
        }
        // This happens before the later checks, so the caller's reference is gone even when the
        // open then fails. It also ends any hold the priority instance may have on the file before
        // the file is opened again.
        priority->Release();
    }
    char16_t path[BEN_MAX_PATH_UNITS] = {};
    HRESULT hr = checkedFullPath(name, path);
    if (FAILED(hr)) return hr;
    if (BenFileExists(path) != S_OK) return STG_E_FILENOTFOUND;
    if (!modeAcceptable(mode, reserved) || (mode & (STGM_CONVERT | STGM_CREATE))) return STG_E_INVALIDFLAG;
    // An exclusion changes the file only for a direct read-write open; otherwise the opened
    // instance works on a copy.
    DWORD openMode = mode;
    // A direct read-only mode of 0x10 becomes 0x10010 here, while a direct read-write 0x12 stays
    // as it is.
    if (exclude && !(BenHasWriteAccess(mode) && !(mode & STGM_TRANSACTED))) openMode |= STGM_TRANSACTED;
    BenRootOpen how{path, openMode, false, session.holder(), nullptr, nullptr, nullptr};
    hr = openRoot(how, out);
    if (SUCCEEDED(hr) && exclude) {
        auto* storage = static_cast<CBenStorage*>(*out);
        // Emptying needs write access, which a read-only instance lacks, so its record is made
        // read-write for this one call and gets its old mode back whether the call succeeds or
        // not.
        DWORD kept = storage->record()->mode;
        storage->record()->mode = (kept & ~STGM_ACCESS_MASK) | STGM_READWRITE;
        hr = storage->emptyExcluded(exclude);
        storage->record()->mode = kept;
        if (FAILED(hr)) {
            storage->Release();
            *out = nullptr;
        }
    }
    return hr;
}

extern "C" HRESULT StgOpenBentoEx(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                                  IStorage** out, CMWContainer container, CMWObject object, void* refCon) {
    BenLockScope lock;
    SessionScope session(container, object);
    if (FAILED(session.result())) return session.result();
    if (IsBadWritePtr(out, sizeof(IStorage*))) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (!BenCheckStgmFlags(mode) || (mode & (STGM_CONVERT | STGM_CREATE))) return STG_E_INVALIDFLAG;
    if ((!container && !object) || !refCon) return STG_E_INVALIDPARAMETER;
    char16_t path[BEN_MAX_PATH_UNITS] = {};
    if (nameGiven(name)) lstrcpynW(path, name, BEN_MAX_PATH_UNITS);
    if (priority) {
        if (BenIsOwnStorage(priority)) {
            auto* own = static_cast<CBenStorage*>(priority);
            if (own->record()) lstrcpynW(path, own->record()->name, BEN_MAX_PATH_UNITS);
        }
        priority->Release();
    }
    BenRootOpen how{path, mode, false, session.holder(), container, object, refCon};
    HRESULT hr = openRoot(how, out);
    if (SUCCEEDED(hr) && exclude) {
        auto* storage = static_cast<CBenStorage*>(*out);
        // There is no switch to a transacted copy as in StgOpenBento: with an exclusion the
        // caller's own mode has to grant writing, or the opened root is released again.
        hr = BenHasWriteAccess(mode) ? storage->emptyExcluded(exclude) : STG_E_ACCESSDENIED;
        if (FAILED(hr)) {
            storage->Release();
            *out = nullptr;
        }
    }
    return hr;
}

// Opens and releases the root; S_FALSE only when the file is not a valid container.
static HRESULT testContainer(const BenRootOpen& how) {
    IStorage* probe = nullptr;
    unsigned failuresBefore = benAllocationFailuresOnThread();
    HRESULT hr = openRoot(how, &probe);
    if (SUCCEEDED(hr)) {
        probe->Release();
        return S_OK;
    }
    // A lack of memory says nothing about the file (a damaged directory also answers E_OUTOFMEMORY).
    if (benAllocationFailuresOnThread() != failuresBefore) return E_OUTOFMEMORY;
    // These results are taken to mean that the bytes do not form a container. Others, such as
    // STG_E_ACCESSDENIED, leave the question open and go to the caller unchanged.
    if (hr == STG_E_READFAULT || hr == STG_E_FILENOTFOUND || hr == E_OUTOFMEMORY || hr == STG_E_UNKNOWN ||
        hr == STG_E_ABNORMALAPIEXIT)
        return S_FALSE;
    return hr;
}

extern "C" HRESULT StgIsStorageBento(const OLECHAR* name) {
    BenLockScope lock;
    SessionScope session(nullptr, nullptr);
    if (FAILED(session.result())) return session.result();
    if (!name || IsBadReadPtr(name, sizeof(OLECHAR))) return STG_E_INVALIDNAME;
    char16_t path[BEN_MAX_PATH_UNITS] = {};
    HRESULT hr = checkedFullPath(name, path);
    if (FAILED(hr)) return hr;
    if (BenFileExists(path) != S_OK) return STG_E_FILENOTFOUND;
    // Reading with deny-none sharing asks for the least, so a file that others have open can still
    // be tested.
    BenRootOpen how{path, STGM_READ | STGM_SHARE_DENY_NONE, false, session.holder(), nullptr, nullptr, nullptr};
    return testContainer(how);
}

extern "C" HRESULT StgIsStorageBentoEx(const OLECHAR* name, CMWContainer container, CMWObject object, void* refCon) {
    BenLockScope lock;
    if ((!container && !object) || !refCon) return STG_E_INVALIDPARAMETER;
    SessionScope session(container, object);
    if (FAILED(session.result())) return session.result();
    char16_t path[BEN_MAX_PATH_UNITS] = {};
    if (nameGiven(name)) lstrcpynW(path, name, BEN_MAX_PATH_UNITS);
    BenRootOpen how{path, STGM_READ | STGM_SHARE_DENY_NONE, false, session.holder(), container, object, refCon};
    return testContainer(how);
}

// Uses up the caller's reference on both outcomes. STATFLAG_NONAME spares freeing a name, and a
// failed Stat leaves CLSID_NULL in the caller's variable.
static HRESULT classOf(IStorage* storage, CLSID* clsid) {
    STATSTG stat{};
    HRESULT hr = storage->Stat(&stat, STATFLAG_NONAME);
    *clsid = SUCCEEDED(hr) ? stat.clsid : CLSID_NULL;
    storage->Release();
    return hr;
}

extern "C" HRESULT GetClassBento(const OLECHAR* name, CLSID* clsid) {
    BenLockScope lock;
    if (!name || IsBadReadPtr(name, sizeof(OLECHAR))) return STG_E_INVALIDNAME;
    if (IsBadWritePtr(clsid, sizeof(CLSID))) return STG_E_INVALIDPOINTER;
    HRESULT hr = BenCheckFileName(name);
    if (FAILED(hr)) return hr;
    hr = StgIsStorageBento(name);
    if (hr == S_FALSE) return GetClassFile(name, clsid);
    if (FAILED(hr)) return hr;
    IStorage* root = nullptr;
    hr = StgOpenBento(name, nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, nullptr, 0, &root);
    if (FAILED(hr)) return hr;
    return classOf(root, clsid);
}

extern "C" HRESULT GetClassBentoEx(const OLECHAR* name, CMWContainer container, CMWObject object, void* refCon,
                                   CLSID* clsid) {
    BenLockScope lock;
    if (IsBadWritePtr(clsid, sizeof(CLSID))) return STG_E_INVALIDPOINTER;
    HRESULT hr = StgIsStorageBentoEx(name, container, object, refCon);
    if (hr != S_OK) return hr == S_FALSE ? GetClassFile(name, clsid) : hr;
    IStorage* root = nullptr;
    hr = StgOpenBentoEx(name, nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, nullptr, 0, &root, container, object, refCon);
    if (FAILED(hr)) return hr;
    return classOf(root, clsid);
}

extern "C" HRESULT StgSetTimesBento(const OLECHAR* name, const FILETIME* creation, const FILETIME* access,
                                    const FILETIME* modification) {
    BenLockScope lock;
    HRESULT hr = StgIsStorageBento(name);
    // S_FALSE is returned too, so a file that is not a container keeps its times and the caller
    // can tell.
    if (hr != S_OK) return hr;
    HANDLE file = INVALID_HANDLE_VALUE;
    hr = BenOpenFileWrite(name, &file);
    if (FAILED(hr)) return hr;
    // GetLastError is read before the handle is closed, since closing could overwrite it.
    if (!SetFileTime(file, creation, access, modification)) hr = BenWin32ErrorToHResult(GetLastError());
    BenCloseFileHandle(file);
    return hr;
}

extern "C" HRESULT StgGetRootStorage(const OLECHAR* name, CMWContainer container, CMWObject* out) {
    BenLockScope lock;
    if (IsBadWritePtr(out, sizeof(CMWObject))) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (!name || IsBadReadPtr(name, sizeof(OLECHAR))) return STG_E_INVALIDPOINTER;
    if (!container || IsBadReadPtr(container, 1)) return STG_E_INVALIDPARAMETER;
    CMWError err = CMW_NO_ERROR;
    CMWProperty rootProperty = CMWDefineProperty(&err, container, "OleRootStorage");
    CMWType directoryType = CMWDefineType(&err, container, "Ole2DirectoryStruct");
    HRESULT hr = BenErrorToHResult(err, STG_E_ABNORMALAPIEXIT);
    if (FAILED(hr)) return hr;
    if (!rootProperty || !directoryType) return STG_E_ABNORMALAPIEXIT;
    const char16_t* wanted = BenFileNamePart(name);
    CMWObject object = nullptr;
    for (;;) {
        // The search goes on from the previous object, so that one is dropped only after its
        // successor has been looked up. The drop has an error word of its own and cannot hide the
        // search's.
        CMWObject next = CMWFindObjectByProperty(&err, container, object, rootProperty);
        if (object) {
            CMWError dropErr = CMW_NO_ERROR;
            CMWDropObject(&dropErr, object);
        }
        object = next;
        hr = BenErrorToHResult(err, STG_E_ABNORMALAPIEXIT);
        if (FAILED(hr)) return hr;
        if (!object) return STG_E_FILENOTFOUND;
        CMWValue directory = CMWOpenValue(&err, object, rootProperty, directoryType);
        if (err != CMW_NO_ERROR || !directory) {  // short or invalid roots are skipped
            // Left set, the old error could end the search at the next check; object stays as the
            // place to go on from.
            err = CMW_NO_ERROR;
            continue;
        }
        uint8_t field[136] = {};
        uint32_t got = CMWReadValue(&err, directory, field, 0, sizeof field);
        CMWError dropErr = CMW_NO_ERROR;
        CMWDropValue(&dropErr, directory);
        if (err != CMW_NO_ERROR || got != sizeof field) {
            err = CMW_NO_ERROR;
            continue;
        }
        char16_t recordName[68];
        // Units are put together low byte first whatever the host's byte order: 0x41, 0x00 gives
        // 0x0041, the letter A.
        for (int i = 0; i < 68; ++i) recordName[i] = char16_t(field[2 * i] | (field[2 * i + 1] << 8));
        // Ends the comparison inside the array even if the stored name has no terminator.
        recordName[67] = 0;
        if (wcscmp(recordName, wanted) == 0) {
            *out = object;
            return S_OK;
        }
    }
}
