// ILockBytes and IStream over a movable global memory block.
#include <algorithm>
#include <atomic>
#include <memory>
#include <cstring>
#include <vector>
#include "com_object.h"
#include "platform/compound_file.h"
#include "platform/global_memory.h"

using cfb::ComObject;

namespace {

// The block and whether it is freed with the last user; shared by a stream and its clones.
struct GlobalBlock {
    HGLOBAL handle;
    bool deleteOnRelease;
    GlobalBlock(HGLOBAL h, bool owned) : handle(h), deleteOnRelease(owned) {}
    GlobalBlock(const GlobalBlock&) = delete;
    // Runs when the last stream, clone or lock-bytes object sharing the block has gone. Without
    // the flag, the memory stays with whoever holds the handle.
    ~GlobalBlock() {
        if (deleteOnRelease) GlobalFree(handle);
    }
    uint64_t size() const { return GlobalSize(handle); }
    // Clips the request to the end of the block: with 10 bytes, reading 5 at offset 8 gives 2. At
    // or past the end the result is S_OK with a count of 0.
    HRESULT read(uint64_t offset, void* out, ULONG count, ULONG* done) const {
        uint64_t size = this->size();
        ULONG n = offset >= size ? 0 : static_cast<ULONG>(std::min<uint64_t>(count, size - offset));
        // An empty read skips the lock, so a block of zero bytes reads as empty instead of as a
        // fault.
        if (n) {
            auto* p = static_cast<uint8_t*>(GlobalLock(handle));
            if (!p) return STG_E_READFAULT;
            std::memcpy(out, p + offset, n);
            GlobalUnlock(handle);
        }
        if (done) *done = n;
        return S_OK;
    }
    // Keeps the handle and changes the block's size, so streams and clones go on working and see
    // the new size at once. Sizes above 0x7FFFFFFF are refused. GMEM_ZEROINIT makes added bytes
    // read as zero.
    HRESULT resize(uint64_t newSize) {
        if (newSize > 0x7FFFFFFF) return STG_E_MEDIUMFULL;
        return GlobalReAlloc(handle, static_cast<SIZE_T>(newSize), GMEM_MOVEABLE | GMEM_ZEROINIT) ? S_OK
                                                                                                  : E_OUTOFMEMORY;
    }
    // Grows the block when the data would end past it, then copies. Writing 4 bytes at offset 20
    // of a 10-byte block resizes it to 24, and bytes 10 to 19 become zero. A write of no bytes
    // succeeds without growing anything, whatever the offset.
    HRESULT write(uint64_t offset, const void* data, ULONG count, ULONG* done) {
        if (done) *done = 0;
        if (!count) return S_OK;
        if (offset + count > size()) {
            HRESULT hr = resize(offset + count);
            if (FAILED(hr)) return hr;
        }
        // The lock is taken only after any resize, because reallocation can move the memory and
        // would leave an earlier pointer stale.
        auto* p = static_cast<uint8_t*>(GlobalLock(handle));
        if (!p) return STG_E_WRITEFAULT;
        std::memcpy(p + offset, data, count);
        GlobalUnlock(handle);
        if (done) *done = count;
        return S_OK;
    }
};

// Wraps the caller's handle, or allocates an empty movable block when none is given.
// deleteOnRelease applies to both, so a block allocated here with the flag off has to be fetched
// and freed by the caller.
HRESULT makeBlock(HGLOBAL memory, BOOL deleteOnRelease, std::shared_ptr<GlobalBlock>& out) {
    if (!memory) {
        memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, 0);
        if (!memory) return E_OUTOFMEMORY;
    } else if (GlobalFlags(memory) == GMEM_INVALID_HANDLE) {
        return E_INVALIDARG;
    }
    out = std::make_shared<GlobalBlock>(memory, deleteOnRelease != FALSE);
    return S_OK;
}

// Fills in only the type and the size; no name is allocated, so there is nothing for the caller to
// free.
HRESULT statOf(const GlobalBlock& block, DWORD type, STATSTG* out) {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = STATSTG{};
    out->type = type;
    out->cbSize.QuadPart = block.size();
    return S_OK;
}

// Carries no position: each call names its own offset and goes straight to the block.
class GlobalLockBytes final : public ComObject<ILockBytes> {
public:
    explicit GlobalLockBytes(std::shared_ptr<GlobalBlock> block) : block_(std::move(block)) {}
    HGLOBAL handle() const { return block_->handle; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return answer(riid, ppv, {&IID_IUnknown, &IID_ILockBytes});
    }
    HRESULT ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead) *pcbRead = 0;
        if (!pv && cb) return STG_E_INVALIDPOINTER;
        return block_->read(offset.QuadPart, pv, cb, pcbRead);
    }
    HRESULT WriteAt(ULARGE_INTEGER offset, const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (!pv && cb) return STG_E_INVALIDPOINTER;
        return block_->write(offset.QuadPart, pv, cb, pcbWritten);
    }
    HRESULT Flush() override { return S_OK; }
    HRESULT SetSize(ULARGE_INTEGER cb) override { return block_->resize(cb.QuadPart); }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* statstg, DWORD) override { return statOf(*block_, STGTY_LOCKBYTES, statstg); }

private:
    ~GlobalLockBytes() override = default;
    std::shared_ptr<GlobalBlock> block_;
};

// Adds a position to the shared block. Clones write to the same memory but move on their own, and
// a resize through one is seen by the rest.
class GlobalStream final : public ComObject<IStream> {
public:
    explicit GlobalStream(std::shared_ptr<GlobalBlock> block, uint64_t position = 0)
        : block_(std::move(block)), position_(position) {}
    HGLOBAL handle() const { return block_->handle; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return answer(riid, ppv, {&IID_IUnknown, &IID_ISequentialStream, &IID_IStream});
    }
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead) *pcbRead = 0;
        if (!pv && cb) return STG_E_INVALIDPOINTER;
        ULONG n = 0;
        HRESULT hr = block_->read(position_, pv, cb, &n);
        // The position moves by what was really copied, so a failed or clipped read does not skip
        // data.
        position_ += n;
        if (pcbRead) *pcbRead = n;
        return hr;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (!pv && cb) return STG_E_INVALIDPOINTER;
        ULONG n = 0;
        HRESULT hr = block_->write(position_, pv, cb, &n);
        position_ += n;
        if (pcbWritten) *pcbWritten = n;
        return hr;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        // The current block size goes in with the position, so a seek measured from the end
        // follows resizes made through clones.
        HRESULT hr = cfb::seekTarget(position_, block_->size(), move, origin, position_);
        if (FAILED(hr)) return hr;
        if (newPosition) newPosition->QuadPart = position_;
        return S_OK;
    }
    // The position is left alone, so it can lie past the end after a cut. Reads then return
    // nothing, and a write grows the block again.
    HRESULT SetSize(ULARGE_INTEGER newSize) override { return block_->resize(newSize.QuadPart); }
    HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override {
        if (pcbRead) pcbRead->QuadPart = 0;
        if (pcbWritten) pcbWritten->QuadPart = 0;
        if (!target) return STG_E_INVALIDPOINTER;
        uint64_t size = block_->size();
        // Copies no more than what is left: at position 90 of 100 bytes, a request for 50 copies
        // 10.
        uint64_t n = position_ >= size ? 0 : std::min<uint64_t>(cb.QuadPart, size - position_);
        // The data goes through a buffer of its own, so no lock is held while the target writes.
        // The target may be a clone on this same block, and its write may reallocate the memory.
        std::vector<uint8_t> bytes(static_cast<size_t>(n));
        ULONG got = 0, put = 0;
        HRESULT hr = block_->read(position_, bytes.data(), static_cast<ULONG>(n), &got);
        if (FAILED(hr)) return hr;
        // The source position moves on before the write, so it stays advanced even if the target
        // then fails; pcbRead and pcbWritten show the difference.
        position_ += got;
        if (pcbRead) pcbRead->QuadPart = got;
        hr = target->Write(bytes.data(), got, &put);
        if (pcbWritten) pcbWritten->QuadPart = put;
        return hr;
    }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* statstg, DWORD) override { return statOf(*block_, STGTY_STREAM, statstg); }
    // The clone starts at the current position and shares the block, so it also keeps the memory
    // alive.
    HRESULT Clone(IStream** ppstm) override {
        if (!ppstm) return STG_E_INVALIDPOINTER;
        *ppstm = new (std::nothrow) GlobalStream(block_, position_);
        return *ppstm ? S_OK : E_OUTOFMEMORY;
    }

private:
    ~GlobalStream() override = default;
    std::shared_ptr<GlobalBlock> block_;
    uint64_t position_;
};

// Common body of the two create functions. Object is named by the caller, while Interface follows
// from the type of out.
template <class Object, class Interface>
HRESULT createOnBlock(HGLOBAL memory, BOOL deleteOnRelease, Interface** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    std::shared_ptr<GlobalBlock> block;
    HRESULT hr = makeBlock(memory, deleteOnRelease, block);
    if (FAILED(hr)) return hr;
    *out = new (std::nothrow) Object(std::move(block));
    return *out ? S_OK : E_OUTOFMEMORY;
}

template <class Object, class Interface>
HRESULT handleOf(Interface* object, HGLOBAL* out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    // Only objects made by this code have a handle to give. Null or another implementation of the
    // interface fails the cast and gives E_INVALIDARG. Ownership does not move: the block may
    // still free the handle with its last user.
    auto* own = dynamic_cast<Object*>(object);
    if (!own) return E_INVALIDARG;
    *out = own->handle();
    return S_OK;
}

}  // namespace

extern "C" HRESULT CreateILockBytesOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, ILockBytes** out) {
    return createOnBlock<GlobalLockBytes>(memory, deleteOnRelease, out);
}

extern "C" HRESULT GetHGlobalFromILockBytes(ILockBytes* bytes, HGLOBAL* out) {
    return handleOf<GlobalLockBytes>(bytes, out);
}

extern "C" HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, IStream** out) {
    return createOnBlock<GlobalStream>(memory, deleteOnRelease, out);
}

extern "C" HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* out) { return handleOf<GlobalStream>(stream, out); }
