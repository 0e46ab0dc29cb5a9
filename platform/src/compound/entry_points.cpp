// Creating and opening compound files on ILockBytes.
#include "entry_points.h"
#include <vector>

using namespace cfb;

namespace cfb {

// Builds the new root in order: check the mode, read any old bytes, lay down an empty Docfile,
// then wrap it in a StorageObject. The out pointer is set only once each step has worked.
// StgCreateDocfileOnILockBytes and StgCreateDocfile both end up here.
HRESULT createRoot(ILockBytes* bytes, DWORD mode, std::u16string path, std::function<void()> onClose, IStorage** out) {
    return guarded([&]() -> HRESULT {
        HRESULT hr = checkMode(mode, true, false);
        if (FAILED(hr)) return hr;
        if (!canWrite(mode)) return STG_E_INVALIDFLAG;
        STATSTG st{};
        if (FAILED(hr = bytes->Stat(&st, STATFLAG_NONAME))) return hr;
        std::vector<uint8_t> old;
        // Non-empty bytes need STGM_CREATE or STGM_CONVERT as consent to replace or convert them;
        // empty bytes need neither.
        if (st.cbSize.QuadPart && !(mode & (STGM_CREATE | STGM_CONVERT))) return STG_E_FILEALREADYEXISTS;
        if (st.cbSize.QuadPart && (mode & STGM_CONVERT)) {
            // The old bytes become the "CONTENTS" stream of the new storage.
            if (st.cbSize.QuadPart > kMaxStreamSize) return STG_E_MEDIUMFULL;
            old.resize(static_cast<size_t>(st.cbSize.QuadPart));
            ULONG done = 0;
            // The read must come before Docfile::create, which is given the same ILockBytes. A
            // short read is accepted, and the buffer is then cut to what arrived.
            if (FAILED(hr = bytes->ReadAt(ULARGE_INTEGER{}, old.data(), static_cast<ULONG>(old.size()), &done)))
                return hr;
            old.resize(done);
        }
        std::shared_ptr<Docfile> file;
        if (FAILED(hr = Docfile::create(bytes, file))) return hr;
        StorageObject* root = StorageObject::makeRoot(std::move(file), std::move(path), std::move(onClose), mode);
        if (!root) return STG_E_INSUFFICIENTMEMORY;
        // With no old bytes, STGM_CONVERT acts like a plain create and the call ends in S_OK.
        if (mode & STGM_CONVERT && st.cbSize.QuadPart) {
            IStream* contents = nullptr;
            hr = root->CreateStream(u"CONTENTS", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &contents);
            if (SUCCEEDED(hr)) {
                hr = contents->Write(old.data(), static_cast<ULONG>(old.size()), nullptr);
                contents->Release();
            }
            // A direct root writes the converted stream out now, so a failure can still be
            // reported; a transacted root leaves it to the caller's own Commit.
            if (SUCCEEDED(hr) && !(mode & STGM_TRANSACTED)) hr = root->Commit(STGC_DEFAULT);
            if (FAILED(hr)) {
                root->Release();
                return hr;
            }
            *out = root;
            // This is a success code other than S_OK, so callers have to test with SUCCEEDED.
            return STG_S_CONVERTED;
        }
        *out = root;
        return S_OK;
    });
}

HRESULT openRoot(ILockBytes* bytes, DWORD mode, SNB exclude, std::u16string path, std::function<void()> onClose,
                 IStorage** out) {
    return guarded([&]() -> HRESULT {
        HRESULT hr = checkMode(mode, true, false);
        if (FAILED(hr)) return hr;
        if (mode & (STGM_CREATE | STGM_CONVERT)) return STG_E_INVALIDFLAG;
        if (mode & STGM_DELETEONRELEASE) return STG_E_INVALIDFUNCTION;
        std::shared_ptr<Docfile> file;
        if (FAILED(hr = Docfile::open(bytes, file))) return hr;
        StorageObject* root = StorageObject::makeRoot(std::move(file), std::move(path), std::move(onClose), mode);
        if (!root) return STG_E_INSUFFICIENTMEMORY;
        // Exclusion empties elements in the root's own copy of the tree, so it needs the finished
        // root, and the file keeps its data until a commit.
        root->exclude(exclude);
        *out = root;
        return S_OK;
    });
}

}  // namespace cfb

extern "C" HRESULT StgCreateDocfileOnILockBytes(ILockBytes* bytes, DWORD mode, DWORD reserved, IStorage** out) {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (!bytes) return STG_E_INVALIDPOINTER;
    if (reserved) return STG_E_INVALIDPARAMETER;
    // There is no path here and onClose is passed empty, so nothing could carry out a deletion on
    // release.
    if (mode & STGM_DELETEONRELEASE) return STG_E_INVALIDFLAG;
    return createRoot(bytes, mode, {}, {}, out);
}

extern "C" HRESULT StgOpenStorageOnILockBytes(ILockBytes* bytes, IStorage* priority, DWORD mode, SNB exclude,
                                              DWORD reserved, IStorage** out) {
    // The priority reference is used up before the other arguments are checked, so the caller has
    // lost it even when the call fails.
    if (priority) priority->Release();
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (!bytes) return STG_E_INVALIDPOINTER;
    if (reserved) return STG_E_INVALIDPARAMETER;
    return openRoot(bytes, mode, exclude, {}, {}, out);
}

extern "C" HRESULT StgIsStorageILockBytes(ILockBytes* bytes) {
    if (!bytes) return STG_E_INVALIDPOINTER;
    return Docfile::probe(bytes);
}
