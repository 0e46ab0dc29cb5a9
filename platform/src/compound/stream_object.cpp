// IStream of compound files: a seek pointer over an element's bytes; clones share the bytes.
#include <algorithm>
#include "storage_objects.h"

namespace cfb {

// Moves bytes between a caller and the content of an element's node, at a position that belongs to
// this object alone. The data calls pass through usable, which refuses work once the element or
// its storage is reverted. A write or resize lands in the node at once, and parent_->changed()
// then tells the storage that makes it durable, so Commit has no bytes to flush. The object keeps
// a reference to its parent storage from construction to destruction.
StreamObject::StreamObject(StorageObject* parent, std::shared_ptr<Node> node, std::shared_ptr<OpenToken> token,
                           DWORD mode)
    : parent_(parent), node_(std::move(node)), token_(std::move(token)), mode_(mode) {
    parent_->AddRef();
}

StreamObject::~StreamObject() {
    // The node goes before the parent's reference, because that Release may be the last one and
    // lead to closing the file behind the bytes.
    node_.reset();
    parent_->Release();
}

HRESULT StreamObject::QueryInterface(REFIID riid, void** ppv) {
    return answer(riid, ppv, {&IID_IUnknown, &IID_ISequentialStream, &IID_IStream});
}

HRESULT StreamObject::usable(bool forWrite) const {
    // The revert test comes first, so a read-only stream that was also reverted reports
    // STG_E_REVERTED, not STG_E_ACCESSDENIED.
    if (token_->reverted || parent_->reverted()) return STG_E_REVERTED;
    if (forWrite && !canWrite(mode_)) return STG_E_ACCESSDENIED;
    return S_OK;
}

HRESULT StreamObject::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    return guarded([&]() -> HRESULT {
        if (pcbRead) *pcbRead = 0;
        if (!pv && cb) return STG_E_INVALIDPOINTER;
        HRESULT hr = usable(false);
        if (FAILED(hr)) return hr;
        const Content& c = *node_->content;
        // A position at or past the end reads nothing and still succeeds; testing it first keeps
        // the unsigned subtraction from wrapping. With size 100 and position 90, a request for 20
        // gives min(20, 10) = 10 bytes and leaves the position at 100.
        ULONG n = position_ >= c.size ? 0 : static_cast<ULONG>(std::min<uint64_t>(cb, c.size - position_));
        if (n && FAILED(hr = c.read(position_, pv, n))) return hr;
        position_ += n;
        if (pcbRead) *pcbRead = n;
        return S_OK;
    });
}

HRESULT StreamObject::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    return guarded([&]() -> HRESULT {
        if (pcbWritten) *pcbWritten = 0;
        if (!pv && cb) return STG_E_INVALIDPOINTER;
        HRESULT hr = usable(true);
        if (FAILED(hr)) return hr;
        // An empty write ends here, so it neither extends the stream nor marks the storage as
        // changed.
        if (!cb) return S_OK;
        if (position_ + cb > kMaxStreamSize) return STG_E_MEDIUMFULL;
        // The position, the count and the change mark follow only after the write has succeeded,
        // so a failed write leaves the position where it was.
        if (FAILED(hr = node_->writableContent().write(position_, pv, cb))) return hr;
        position_ += cb;
        if (pcbWritten) *pcbWritten = cb;
        parent_->changed();
        return S_OK;
    });
}

HRESULT StreamObject::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
    return guarded([&]() -> HRESULT {
        HRESULT hr = usable(false);
        if (FAILED(hr)) return hr;
        if (FAILED(hr = seekTarget(position_, node_->content->size, move, origin, position_))) return hr;
        if (newPosition) newPosition->QuadPart = position_;
        return S_OK;
    });
}

HRESULT StreamObject::SetSize(ULARGE_INTEGER newSize) {
    return guarded([&]() -> HRESULT {
        HRESULT hr = usable(true);
        if (FAILED(hr)) return hr;
        if (newSize.QuadPart > kMaxStreamSize) return STG_E_MEDIUMFULL;
        // Setting the present size does not ask for writable content, so shared bytes stay shared
        // and no change is recorded. In either case the position stays put, even when it ends up
        // past a new, smaller end.
        if (newSize.QuadPart == node_->content->size) return S_OK;
        if (FAILED(hr = node_->writableContent().resize(newSize.QuadPart))) return hr;
        parent_->changed();
        return S_OK;
    });
}

HRESULT StreamObject::CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) {
    return guarded([&]() -> HRESULT {
        if (pcbRead) pcbRead->QuadPart = 0;
        if (pcbWritten) pcbWritten->QuadPart = 0;
        if (!target) return STG_E_INVALIDPOINTER;
        HRESULT hr = usable(false);
        if (FAILED(hr)) return hr;
        // At most 64 KiB are held at a time: copying 150000 available bytes takes rounds of 65536,
        // 65536 and 18928. A cb of 0 gives an empty buffer, but then the loop does not run.
        std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(cb.QuadPart, 1u << 16)));
        uint64_t left = cb.QuadPart, read = 0, written = 0;
        while (left) {
            ULONG got = 0, put = 0;
            if (FAILED(hr = Read(buffer.data(), static_cast<ULONG>(std::min<uint64_t>(left, buffer.size())), &got)))
                break;
            // The end of the source is no error; the caller learns of a short copy from the
            // counts.
            if (!got) break;
            read += got;
            left -= got;
            // Read has already moved this stream's position by got, so after a failed or short
            // write it stands past bytes the target did not take, and the two counts differ.
            hr = target->Write(buffer.data(), got, &put);
            written += put;
            if (FAILED(hr)) break;
            if (put != got) {
                hr = STG_E_MEDIUMFULL;
                break;
            }
        }
        // Both counts are filled in on failure too, so the caller can tell how far the copy came.
        if (pcbRead) pcbRead->QuadPart = read;
        if (pcbWritten) pcbWritten->QuadPart = written;
        return FAILED(hr) ? hr : S_OK;
    });
}

HRESULT StreamObject::Commit(DWORD grfCommitFlags) {
    return guarded([&]() -> HRESULT {
        HRESULT hr = usable(false);
        if (FAILED(hr)) return hr;
        // Only the low four flag bits are accepted: 0x8 passes, 0x10 gives STG_E_INVALIDFLAG.
        return grfCommitFlags & ~DWORD(0xF) ? STG_E_INVALIDFLAG : S_OK;
    });
}

// Undoes nothing, as writes have already gone into the node; it only reports whether the stream is
// still usable.
HRESULT StreamObject::Revert() { return usable(false); }

HRESULT StreamObject::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return guarded([&]() -> HRESULT {
        HRESULT hr = usable(false);
        // Region locks are not supported, but a reverted stream still answers STG_E_REVERTED
        // first.
        return FAILED(hr) ? hr : STG_E_INVALIDFUNCTION;
    });
}

HRESULT StreamObject::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return guarded([&]() -> HRESULT {
        HRESULT hr = usable(false);
        return FAILED(hr) ? hr : STG_E_INVALIDFUNCTION;
    });
}

HRESULT StreamObject::Stat(STATSTG* statstg, DWORD grfStatFlag) {
    return guarded([&]() -> HRESULT {
        if (!statstg) return STG_E_INVALIDPOINTER;
        HRESULT hr = usable(false);
        if (FAILED(hr)) return hr;
        if (grfStatFlag & ~DWORD(STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
        return fillStat(*node_, &node_->name, mode_, grfStatFlag, statstg);
    });
}

HRESULT StreamObject::Clone(IStream** ppstm) {
    return guarded([&]() -> HRESULT {
        if (!ppstm) return STG_E_INVALIDPOINTER;
        *ppstm = nullptr;
        HRESULT hr = usable(false);
        if (FAILED(hr)) return hr;
        // The clone shares the node and the open token, so a write through one is seen by the
        // other and a revert ends both. Only the position is copied, and it moves independently
        // from then on.
        auto* copy = new (std::nothrow) StreamObject(parent_, node_, token_, mode_);
        if (!copy) return STG_E_INSUFFICIENTMEMORY;
        copy->position_ = position_;
        *ppstm = copy;
        return S_OK;
    });
}

bool StreamObject::canShare(const Content& content) const {
    // Content with no medium behind it can be shared with any stream; otherwise its medium must be
    // the very object this stream's file uses.
    return !content.base || !content.base->medium || content.base->medium.get() == parent_->medium();
}

HRESULT StreamObject::shareContent(const std::shared_ptr<Content>& content) {
    return guarded([&]() -> HRESULT {
        HRESULT hr = usable(true);
        if (FAILED(hr)) return hr;
        // Swaps the pointer in the node, so clones see the new bytes as well. canShare is not
        // consulted here; the caller has to ask it first. Null content becomes a new, empty one,
        // since the other methods dereference node_->content unchecked.
        node_->content = content ? content : std::make_shared<Content>();
        parent_->changed();
        return S_OK;
    });
}

}  // namespace cfb
