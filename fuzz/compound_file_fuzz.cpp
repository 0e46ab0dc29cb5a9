// Fuzz target: arbitrary bytes opened as a compound file through an in-memory ILockBytes, then
// walked: every storage listed and opened, every stream read and copied, and an edit committed.
#include <cstddef>
#include <cstdint>
#include <vector>
#include "platform/compound_file.h"
#include "platform/task_memory.h"

namespace {

// Bounds the recursion in walk, so a deeply nested or looping directory cannot use up the stack.
// The root is depth 0; a storage met at depth 64 is listed but not opened.
constexpr int kMaxDepth = 64;

// Reads until a call fails or delivers nothing. A short read still counts as success, so the byte
// count ends the loop: 5000 bytes come as 4096, 904, then 0.
void readAll(IStream* stream) {
    uint8_t buffer[4096];
    ULONG n = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &n)) && n) {
    }
    LARGE_INTEGER back{};
    stream->Seek(back, STREAM_SEEK_SET, nullptr);
    IStream* clone = nullptr;
    if (SUCCEEDED(stream->Clone(&clone))) {
        STATSTG st{};
        // STATFLAG_NONAME leaves the name out, so there is no string to free here.
        clone->Stat(&st, STATFLAG_NONAME);
        clone->Release();
    }
}

void walk(IStorage* storage, int depth) {
    IEnumSTATSTG* e = nullptr;
    if (FAILED(storage->EnumElements(0, nullptr, 0, &e))) return;
    STATSTG st;
    while (e->Next(1, &st, nullptr) == S_OK) {
        if (st.type == STGTY_STORAGE && depth < kMaxDepth) {
            IStorage* child = nullptr;
            if (SUCCEEDED(
                    storage->OpenStorage(st.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &child))) {
                walk(child, depth + 1);
                child->Release();
            }
        } else if (st.type == STGTY_STREAM) {
            IStream* stream = nullptr;
            if (SUCCEEDED(storage->OpenStream(st.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream))) {
                readAll(stream);
                stream->Release();
            }
        }
        // Next hands over ownership of the name, so it is freed for every element, including those
        // skipped or not opened.
        CoTaskMemFree(st.pwcsName);
    }
    e->Release();
}

// Returns a reference the caller must release, or null. TRUE ties the memory block to the object,
// so the last Release frees both.
ILockBytes* bytesOf(const uint8_t* data, size_t size) {
    ILockBytes* bytes = nullptr;
    if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes))) return nullptr;
    ULONG done = 0;
    bytes->WriteAt(ULARGE_INTEGER{}, data, static_cast<ULONG>(size), &done);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ILockBytes* bytes = bytesOf(data, size);
    if (!bytes) return 0;
    StgIsStorageILockBytes(bytes);
    IStorage* root = nullptr;
    if (SUCCEEDED(StgOpenStorageOnILockBytes(bytes, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &root))) {
        walk(root, 0);
        CLSID clsid;
        ReadClassStg(root, &clsid);
        CLIPFORMAT format;
        LPOLESTR type = nullptr;
        ReadFmtUserTypeStg(root, &format, &type);
        // The type stays null if nothing was read, and CoTaskMemFree accepts null.
        CoTaskMemFree(type);
        root->Release();
        // The writer over whatever the reader accepted: an edit, a commit, and a second look.
        if (SUCCEEDED(StgOpenStorageOnILockBytes(
                bytes, nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED, nullptr, 0, &root))) {
            IStream* added = nullptr;
            if (SUCCEEDED(
                    root->CreateStream(u"fuzz", STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, &added))) {
                // At most 5000 bytes are written. The format keeps streams under 4096 bytes in the
                // mini stream, so inputs can reach both ways of storing.
                added->Write(data, static_cast<ULONG>(size < 5000 ? size : 5000), nullptr);
                added->Release();
            }
            // The storage is transacted: without this commit, Release would drop the new stream
            // and the walk below would see the old contents.
            root->Commit(STGC_DEFAULT);
            root->Release();
            if (SUCCEEDED(
                    StgOpenStorageOnILockBytes(bytes, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &root))) {
                walk(root, 0);
                root->Release();
            }
        }
    }
    bytes->Release();
    return 0;
}
