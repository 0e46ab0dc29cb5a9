// Helpers for the compound file tests: storages in memory, whole-stream reads and writes.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "platform/compound_file.h"
#include "platform/global_memory.h"
#include "platform/task_memory.h"
#include "com_ref.h"
#include "test_bytes.h"

// Wraps the compound file calls so that a test can build, reopen and compare files without
// touching disk. MemoryFile owns the byte array, and the storages it hands out work on those
// bytes, so a test can close a root and open it again in another mode. The free functions take any
// open storage and move whole streams or name lists. They never commit, so in a transacted storage
// their writes stay pending.
inline constexpr DWORD kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
inline constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

// A memory byte array holding a compound file, kept across opens.
struct MemoryFile {
    Ref<ILockBytes> bytes;
    // A null handle asks for a fresh global block, and TRUE ties that block's lifetime to the byte
    // array, so nothing else has to free it.
    MemoryFile() { EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.out()), S_OK); }
    explicit MemoryFile(const std::vector<uint8_t>& content) : MemoryFile() {
        ULONG done = 0;
        EXPECT_EQ(bytes->WriteAt(ULARGE_INTEGER{}, content.data(), static_cast<ULONG>(content.size()), &done), S_OK);
    }
    // STGM_CREATE replaces whatever the array already holds; use open to keep it.
    HRESULT create(DWORD mode, Ref<IStorage>& out) {
        return StgCreateDocfileOnILockBytes(bytes.get(), mode | STGM_CREATE, 0, out.out());
    }
    HRESULT open(DWORD mode, Ref<IStorage>& out) {
        return StgOpenStorageOnILockBytes(bytes.get(), nullptr, mode, nullptr, 0, out.out());
    }
    std::vector<uint8_t> content() const {
        STATSTG st{};
        bytes->Stat(&st, STATFLAG_NONAME);
        std::vector<uint8_t> out(static_cast<size_t>(st.cbSize.QuadPart));
        ULONG done = 0;
        bytes->ReadAt(ULARGE_INTEGER{}, out.data(), static_cast<ULONG>(out.size()), &done);
        return out;
    }
};

// STGM_CREATE also replaces a stream of the same name, so the tests can rewrite one in place. A
// short write that reports success still becomes E_FAIL.
inline HRESULT writeStream(IStorage* storage, const char16_t* name, const std::vector<uint8_t>& bytes) {
    Ref<IStream> stream;
    HRESULT hr = storage->CreateStream(name, kRW | STGM_CREATE, 0, 0, stream.out());
    if (FAILED(hr)) return hr;
    ULONG done = 0;
    hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &done);
    return FAILED(hr) ? hr : done == bytes.size() ? S_OK : E_FAIL;
}

// A stream that cannot be opened and an empty stream both give an empty vector; pass result to
// tell them apart.
inline std::vector<uint8_t> readStream(IStorage* storage, const char16_t* name, HRESULT* result = nullptr) {
    Ref<IStream> stream;
    HRESULT hr = storage->OpenStream(name, nullptr, kRead, 0, stream.out());
    if (result) *result = hr;
    if (FAILED(hr)) return {};
    STATSTG st{};
    stream->Stat(&st, STATFLAG_NONAME);
    std::vector<uint8_t> out(static_cast<size_t>(st.cbSize.QuadPart));
    ULONG done = 0;
    stream->Read(out.data(), static_cast<ULONG>(out.size()), &done);
    out.resize(done);
    return out;
}

// Names of a storage's elements in enumeration order, storages marked with a trailing '/'.
inline std::vector<std::u16string> elementNames(IStorage* storage) {
    std::vector<std::u16string> names;
    Ref<IEnumSTATSTG> e;
    if (FAILED(storage->EnumElements(0, nullptr, 0, e.out()))) return names;
    STATSTG st;
    while (e->Next(1, &st, nullptr) == S_OK) {
        names.push_back(std::u16string(st.pwcsName) + (st.type == STGTY_STORAGE ? u"/" : u""));
        // The enumerator allocates each name for its caller, so it is freed once copied.
        CoTaskMemFree(st.pwcsName);
    }
    return names;
}

// Keeps the low byte of each unit, so only ASCII names survive.
inline std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }
