// Compound-file storages for containers: roots with a message when they cannot be made, child
// storages, storages in memory or in temporary files, the commit that retries a full medium, and
// the emptying of a storage.
#include <string>
#include <vector>
#include "resource_library.h"
#include "oleui/ole_std.h"
#include "oleui/storage_and_monikers.h"
#include "platform/task_memory.h"
#include "platform/user_prompts.h"

namespace {

// The language library's texts of the three failures.
constexpr UINT kCannotCreateString = 700;
constexpr UINT kCannotOpenString = 701;
constexpr UINT kCannotCommitString = 702;
// The longest failure text, with its terminator.
constexpr int kMessageBytes = 64;

// Shown without owner or caption; nothing when the library or the text is missing.
void showStorageFailure(UINT stringId) {
    char text[kMessageBytes];
    if (OleUILoadString(stringId, text, kMessageBytes) > 0) MessageBoxA(nullptr, text, nullptr, MB_ICONEXCLAMATION);
}

IStorage* createRoot(LPCOLESTR name, DWORD mode) {
    DWORD flags = mode | STGM_TRANSACTED | STGM_READWRITE;
    if (!name) flags |= STGM_DELETEONRELEASE;
    IStorage* storage = nullptr;
    if (FAILED(StgCreateDocfile(name, flags, 0, &storage))) return nullptr;
    return storage;
}

}  // namespace

extern "C" IStorage* OleStdCreateRootStorage(LPCOLESTR name, DWORD mode) {
    IStorage* storage = createRoot(name, mode);
    if (!storage) showStorageFailure(kCannotCreateString);
    return storage;
}

extern "C" IStorage* OleStdOpenRootStorage(LPCOLESTR name, DWORD mode) {
    IStorage* storage = nullptr;
    if (name && SUCCEEDED(StgOpenStorage(name, nullptr, mode | STGM_TRANSACTED, nullptr, 0, &storage))) return storage;
    showStorageFailure(kCannotOpenString);
    return nullptr;
}

extern "C" IStorage* OleStdOpenOrCreateRootStorage(LPCOLESTR name, DWORD mode) {
    DWORD flags = mode | STGM_TRANSACTED | STGM_READWRITE;
    if (name) {
        IStorage* storage = nullptr;
        HRESULT hr = StgOpenStorage(name, nullptr, flags, nullptr, 0, &storage);
        if (SUCCEEDED(hr)) return storage;
        // A file that is there but cannot be opened (locked, damaged) is left alone and quietly.
        if (hr != STG_E_FILENOTFOUND && hr != STG_E_FILEALREADYEXISTS) return nullptr;
    }
    IStorage* storage = nullptr;
    if (FAILED(StgCreateDocfile(name, flags, 0, &storage))) {
        showStorageFailure(kCannotCreateString);
        return nullptr;
    }
    return storage;
}

extern "C" IStorage* OleStdCreateChildStorage(IStorage* parent, LPCOLESTR name) {
    if (!parent) return nullptr;
    IStorage* child = nullptr;
    if (FAILED(parent->CreateStorage(name, STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, 0, &child)))
        return nullptr;
    return child;
}

extern "C" IStorage* OleStdOpenChildStorage(IStorage* parent, LPCOLESTR name, DWORD mode) {
    if (!parent) return nullptr;
    IStorage* child = nullptr;
    if (FAILED(parent->OpenStorage(name, nullptr, mode | STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE, nullptr, 0, &child)))
        return nullptr;
    return child;
}

extern "C" IStorage* OleStdCreateStorageOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, DWORD mode) {
    ILockBytes* bytes = nullptr;
    if (FAILED(CreateILockBytesOnHGlobal(memory, deleteOnRelease, &bytes))) return nullptr;
    IStorage* storage = nullptr;
    HRESULT hr = StgCreateDocfileOnILockBytes(bytes, mode | (memory ? STGM_CONVERT : STGM_CREATE), 0, &storage);
    bytes->Release();
    return SUCCEEDED(hr) ? storage : nullptr;
}

extern "C" IStorage* OleStdCreateTempStorage(BOOL useMemory, DWORD mode) {
    if (useMemory) return OleStdCreateStorageOnHGlobal(nullptr, TRUE, mode);
    IStorage* storage = nullptr;
    if (FAILED(StgCreateDocfile(nullptr, mode | STGM_CREATE | STGM_DELETEONRELEASE, 0, &storage))) return nullptr;
    return storage;
}

extern "C" BOOL OleStdCommitStorage(IStorage* storage) {
    if (!storage) return FALSE;
    HRESULT hr = storage->Commit(STGC_DEFAULT);
    if (hr == STG_E_MEDIUMFULL) hr = storage->Commit(STGC_OVERWRITE);
    if (SUCCEEDED(hr)) return TRUE;
    showStorageFailure(kCannotCommitString);
    return FALSE;
}

extern "C" HRESULT OleStdDestroyAllElements(IStorage* storage) {
    if (!storage) return E_INVALIDARG;
    IEnumSTATSTG* elements = nullptr;
    HRESULT hr = storage->EnumElements(0, nullptr, 0, &elements);
    if (FAILED(hr)) return hr;
    // Names first, then the destruction, so the enumeration never sees the storage change.
    std::vector<std::u16string> names;
    STATSTG stat;
    while (elements->Next(1, &stat, nullptr) == S_OK) {
        if (stat.pwcsName) names.emplace_back(stat.pwcsName);
        CoTaskMemFree(stat.pwcsName);
    }
    elements->Release();
    for (const std::u16string& name : names) storage->DestroyElement(name.c_str());
    return S_OK;
}
