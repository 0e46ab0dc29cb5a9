// Stream records and the IStream methods: 32-bit sizes and positions over one container value.
#include "stream.h"
#include <cstring>
#include "error_map.h"
#include "omxcask/test_hooks.h"
#include "method_call.h"
#include "open_streams.h"
#include "omxcask/omxcask.h"
#include "platform/task_memory.h"
#include "platform/wide_text.h"
#include "platform/file_time.h"
#include "platform/pointer_probes.h"

namespace {
// Serves the stream calls by passing byte ranges straight to a container value, so written data
// does not wait in a buffer for a commit. Each stream object owns a handle with its own seek
// position, and handles point at a record that holds the open value, the current size and the
// directory entry. Objects on the same record therefore see each other's writes but seek
// independently. A record holds a use of its parent storage and of the session until its last use
// is released. Reverting closes a record early but leaves its memory to the stream objects, which
// then answer STG_E_REVERTED.
constexpr uint64_t containerLimit = CMW_MAX_CONTAINER_SIZE;

// Puts the record at the head of the parent's list, so the newest stream comes first. No use is
// counted here; the opener does that itself.
void linkStream(BenStorageRecord* parent, BenStreamRecord* record) {
    record->next = parent->firstStream;
    record->previous = nullptr;
    if (parent->firstStream) parent->firstStream->previous = record;
    parent->firstStream = record;
}

// Can run twice on one record. After the first call both links are null and the parent's head is
// another record or null, so a second call changes nothing. Release depends on this for streams
// that a revert has already unlinked.
void unlinkStream(BenStreamRecord* record) {
    BenStorageRecord* parent = record->parent;
    if (!parent) return;
    if (record->previous)
        record->previous->next = record->next;
    else if (parent->firstStream == record)
        parent->firstStream = record->next;
    if (record->next) record->next->previous = record->previous;
    record->next = record->previous = nullptr;
}

}  // namespace

// The name is allocated with the COM task allocator and belongs to the caller, who frees it with
// CoTaskMemFree. With STATFLAG_NONAME pwcsName is left untouched. If the allocation fails, the
// other fields are already filled and pwcsName is null.
HRESULT BenFillStat(const BenElement* entry, STATSTG* out, DWORD flag, uint64_t size, DWORD mode) {
    out->type = entry->record.type;
    out->cbSize.QuadPart = size;
    out->mtime = entry->record.mtime;
    out->ctime = entry->record.ctime;
    out->atime = entry->record.atime;
    out->grfMode = mode;
    out->clsid = entry->record.clsid;
    out->grfStateBits = entry->record.stateBits;
    if (flag == STATFLAG_NONAME) return S_OK;
    // One extra unit for the terminator: "abc" gives 4 units, 8 bytes.
    size_t units = wcslen(entry->record.name) + 1;
    out->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc(SIZE_T(units * sizeof(char16_t))));
    if (!out->pwcsName) return E_OUTOFMEMORY;
    std::memcpy(out->pwcsName, entry->record.name, units * sizeof(char16_t));
    return S_OK;
}

// ---- records ----

HRESULT BenOpenStreamRecord(BenStorageRecord* parent, BenElement* entry, DWORD mode, bool create,
                            BenStreamRecord** out) {
    *out = nullptr;
    if (!parent || !entry || !parent->session) return STG_E_INVALIDPOINTER;
    auto* record = new BenStreamRecord;
    if (!record) return E_OUTOFMEMORY;
    record->tag = BEN_TAG_STREAM_RECORD;
    record->mode = mode;
    record->useCount = 1;
    record->parent = parent;
    record->entry = entry;
    record->createdHere = create;
    // Copies at most 67 units and always terminates the copy.
    lstrcpynW(record->name, entry->record.name, BEN_NAME_UNITS);
    entry->record.type = BEN_TYPE_STREAM;
    BenRootRecord* root = parent->root;
    CMWError err = CMW_NO_ERROR;
    HRESULT hr = S_OK;
    if (create) {
        BenStampNewElement(entry);
        hr = BenCreateObjectWithValue(root, root->streamProperty, root->streamType, &record->object, &record->value);
        // The key goes into the entry so that a later open can find the object again through the
        // parent's directory value.
        if (SUCCEEDED(hr)) hr = BenMakeKey(parent, record->object, &entry->record.referenceKey, STG_E_ABNORMALAPIEXIT);
        if (SUCCEEDED(hr)) {
            CMWWriteValue(&err, record->value, "", 0, 0);
            hr = BenErrorToHResult(err, STG_E_WRITEFAULT);
        }
    } else {
        hr = BenResolveKey(parent, entry->record.referenceKey, &record->object, STG_E_FILENOTFOUND);
        if (SUCCEEDED(hr)) {
            record->value = CMWOpenValue(&err, record->object, root->streamProperty, root->streamType);
            hr = BenErrorToHResult(err, STG_E_ABNORMALAPIEXIT);
            // A missing value need not raise an error, so a null result is turned into a failure
            // here.
            if (SUCCEEDED(hr) && !record->value) hr = STG_E_ABNORMALAPIEXIT;
        }
        if (SUCCEEDED(hr)) {
            record->size = CMWValueSize(&err, record->value);
            hr = BenErrorToHResult(err, STG_E_ABNORMALAPIEXIT);
        }
    }
    // Nothing has been linked or counted yet at this point, so cleanup only concerns the container
    // handles and the record itself. A newly made object is also removed from the container, while
    // an existing one just has its handle dropped.
    if (FAILED(hr)) {
        err = CMW_NO_ERROR;
        if (record->value) CMWDropValue(&err, record->value);
        if (record->object) {
            if (create) CMWRemoveObject(&err, record->object);
            CMWDropObject(&err, record->object);
        }
        delete record;
        return hr;
    }
    // Session, parent use and list link are taken only after everything that can fail, which is
    // why the failure path above needn't undo them.
    record->session = parent->session;
    record->session->AddRef();
    ++parent->useCount;
    linkStream(parent, record);
    *out = record;
    return S_OK;
}

// Drops the container handles but keeps the record's memory, since stream objects may still point
// at it. Clearing both handles makes a repeated close harmless. For a record already marked
// reverted, no container call is made.
HRESULT BenCloseStreamRecord(BenStreamRecord* record, bool unlink) {
    HRESULT hr = S_OK;
    if (!record->reverted && (record->object || record->value)) {
        CMWError err = CMW_NO_ERROR;
        if (record->value) CMWDropValue(&err, record->value);
        if (record->object) CMWDropObject(&err, record->object);
        hr = BenErrorToHResult(err, STG_E_ABNORMALAPIEXIT);
    }
    record->value = nullptr;
    record->object = nullptr;
    if (unlink) unlinkStream(record);
    return hr;
}

// Ends one use; null is accepted. The last use closes the record and frees it.
void BenReleaseStreamRecord(BenStreamRecord* record) {
    if (!record || --record->useCount > 0) return;
    BenCloseStreamRecord(record, true);
    // Parent and session are read out before the delete. The parent's use is released last because
    // unlinking needs its stream list, and this may be the use that keeps the parent alive.
    BenStorageRecord* parent = record->parent;
    CBenSessionRef* session = record->session;
    delete record;
    if (session) session->Release();
    BenReleaseStorageRecord(parent);
}

// Each close unlinks the head of the list, and that is what ends the loop.
void BenRevertStreams(BenStorageRecord* record) {
    while (BenStreamRecord* stream = record->firstStream) {
        BenCloseStreamRecord(stream, true);
        // Set after the close: with the flag already on, BenCloseStreamRecord would skip dropping
        // the handles.
        stream->reverted = true;
    }
}

// Reverts just the streams open on one entry and clears their entry pointer, so they no longer
// refer to a slot that may be freed or reused.
void BenRevertEntryStreams(BenStorageRecord* record, BenElement* entry) {
    for (BenStreamRecord* s = record->firstStream; s;) {
        // Fetched before the close, because unlinking clears the record's own next pointer.
        BenStreamRecord* next = s->next;
        if (s->entry == entry) {
            BenCloseStreamRecord(s, true);
            s->reverted = true;
            s->entry = nullptr;
        }
        s = next;
    }
}

// The record is returned without an added use; a caller that keeps it must count one.
BenStreamRecord* BenFindOpenStream(BenStorageRecord* parent, BenElement* entry) {
    for (BenStreamRecord* s = parent->firstStream; s; s = s->next)
        if (s->entry == entry && !s->reverted) return s;
    return nullptr;
}

// Copies the first `size` bytes in chunks, to the same offsets in the target. A size of two chunks
// plus 10 bytes takes three rounds, the last one moving 10 bytes.
HRESULT BenCopyValue(CMWValue from, CMWValue to, uint32_t size) {
    void* buffer = benAllocZeroed(BEN_COPY_CHUNK);
    if (!buffer) return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    for (uint32_t at = 0; at < size && SUCCEEDED(hr);) {
        uint32_t want = size - at < BEN_COPY_CHUNK ? size - at : BEN_COPY_CHUNK;
        CMWError err = CMW_NO_ERROR;
        uint32_t got = CMWReadValue(&err, from, buffer, at, want);
        hr = BenErrorToHResult(err, STG_E_READFAULT);
        // A short read without an error also counts as a fault, since the source is expected to
        // hold all `size` bytes.
        if (SUCCEEDED(hr) && got != want) hr = STG_E_READFAULT;
        if (SUCCEEDED(hr)) {
            CMWWriteValue(&err, to, buffer, at, got);
            hr = BenErrorToHResult(err, STG_E_WRITEFAULT);
        }
        at += got;
    }
    benFree(buffer);
    return hr;
}

// Grows the value to newEnd by appending zeros, so a gap left by seeking past the end reads back
// as zeros. A newEnd at or below the current size does nothing; it never shrinks. Marking the
// entry dirty is left to the callers.
HRESULT BenStreamExtend(BenStreamRecord* record, uint64_t newEnd) {
    if (newEnd <= record->size) return S_OK;
    if (newEnd > containerLimit) return STG_E_MEDIUMFULL;
    uint64_t gap = newEnd - record->size;
    uint32_t chunk = gap < BEN_COPY_CHUNK ? uint32_t(gap) : BEN_COPY_CHUNK;
    void* zeros = benAllocZeroed(chunk);
    if (!zeros) return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    while (record->size < newEnd && SUCCEEDED(hr)) {
        uint64_t left = newEnd - record->size;
        uint32_t n = left < chunk ? uint32_t(left) : chunk;
        CMWError err = CMW_NO_ERROR;
        CMWWriteValue(&err, record->value, zeros, uint32_t(record->size), n);
        hr = BenErrorToHResult(err, STG_E_WRITEFAULT);
        // Advanced chunk by chunk, so after a failure the size still covers exactly the chunks
        // that were written.
        if (SUCCEEDED(hr)) record->size += n;
    }
    benFree(zeros);
    return hr;
}

// ---- stream objects ----

CBenStream* BenNewStreamObject(BenStreamRecord* record, CBenSessionRef* session, uint32_t position) {
    auto* handle = new BenStreamHandle;
    auto* stream = handle ? new CBenStream : nullptr;
    if (!stream) {
        delete handle;
        return nullptr;
    }
    handle->tag = BEN_TAG_STREAM_HANDLE;
    handle->useCount = 1;
    handle->position = position;
    handle->record = record;
    ++record->useCount;
    stream->handle_ = handle;
    stream->session_ = session;
    session->AddRef();
    return stream;
}

// The gate before any access to the record's value: a stream is dead when it or its parent storage
// has been reverted. The writers also rely on it for a non-null entry, because the code here that
// clears the entry marks the record reverted as well.
HRESULT CBenStream::usable() const {
    if (!handle_ || !handle_->record) return STG_E_REVERTED;  // the handle lives as long as the object
    BenStreamRecord* r = handle_->record;
    if (r->reverted || !r->parent || r->parent->reverted) return STG_E_REVERTED;
    return S_OK;
}

HRESULT CBenStream::QueryInterface(REFIID riid, void** ppv) {
    BenLockScope lock;
    if (IsBadWritePtr(ppv, sizeof(void*))) return STG_E_INVALIDPOINTER;
    *ppv = nullptr;
    // IID_IBenStream lets CopyTo recognise a stream of this class. The pointer returned is the
    // IStream one, which makes the cast back to CBenStream there valid.
    if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_ISequentialStream || riid == IID_IBenStream) {
        *ppv = static_cast<IStream*>(this);
        ++refs_;
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG CBenStream::AddRef() {
    BenLockScope lock;
    return ++refs_;
}

ULONG CBenStream::Release() {
    BenLockScope lock;
    ULONG left = --refs_;
    if (left) return left;
    // The record is fetched before the handle that points to it is deleted.
    BenStreamRecord* record = handle_->record;
    if (--handle_->useCount == 0) delete handle_;
    BenReleaseStreamRecord(record);
    CBenSessionRef* session = session_;
    delete this;
    // The session goes last, after the record and the object, because releasing the record can
    // still close container handles and the parent storage.
    session->Release();
    return 0;
}

// Reading at or past the end succeeds with a count of 0. With size 100 and position 90, a request
// for 20 bytes returns 10 and leaves the position at 100. A request for 0 bytes succeeds before
// the buffer or the stream's state is checked.
HRESULT CBenStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    BenLockScope lock;
    bool countGood = pcbRead && !IsBadWritePtr(pcbRead, sizeof(ULONG));
    if (countGood) *pcbRead = 0;
    if (cb == 0) return S_OK;
    if (IsBadWritePtr(pv, cb) || (pcbRead && !countGood)) return STG_E_INVALIDPOINTER;
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    BenStreamRecord* r = handle_->record;
    if ((r->mode & STGM_ACCESS_MASK) == STGM_WRITE) return STG_E_ACCESSDENIED;
    uint32_t got = 0;
    if (r->size > handle_->position) {
        uint64_t left = r->size - handle_->position;
        uint32_t want = left < cb ? uint32_t(left) : cb;
        CMWError err = CMW_NO_ERROR;
        got = CMWReadValue(&err, r->value, pv, handle_->position, want);
        HRESULT hr = BenErrorToHResult(err, STG_E_READFAULT);
        if (FAILED(hr)) return hr;
    }
    handle_->position += got;
    if (pcbRead) *pcbRead = got;
    return S_OK;
}

// Writing past the end first fills the gap with zeros. With size 10 and position 15, writing 5
// bytes extends the value to 15, stores bytes 15 to 19 and leaves size and position at 20.
HRESULT CBenStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    BenLockScope lock;
    bool countGood = pcbWritten && !IsBadWritePtr(pcbWritten, sizeof(ULONG));
    if (countGood) *pcbWritten = 0;
    if (cb == 0) return S_OK;
    if (IsBadReadPtr(pv, cb) || (pcbWritten && !countGood)) return STG_E_INVALIDPOINTER;
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    BenStreamRecord* r = handle_->record;
    if (!BenHasWriteAccess(r->mode)) return STG_E_ACCESSDENIED;
    // Summed in 64 bits: position 0xFFFFFFFF plus 2 would wrap to 1 in 32 bits and pass the limit
    // check.
    uint64_t end = uint64_t(handle_->position) + cb;
    if (end > containerLimit) return STG_E_MEDIUMFULL;
    if (handle_->position > r->size) {
        if (HRESULT hr = BenStreamExtend(r, handle_->position); FAILED(hr)) return hr;
    }
    CMWError err = CMW_NO_ERROR;
    CMWWriteValue(&err, r->value, pv, handle_->position, cb);
    HRESULT hr = BenErrorToHResult(err, STG_E_WRITEFAULT);
    if (FAILED(hr)) return hr;
    handle_->position = uint32_t(end);
    if (end > r->size) r->size = end;
    if (pcbWritten) *pcbWritten = cb;
    // The flag marks the entry itself; BenMarkDirty then carries the change to the directories
    // above, so both are needed for the entry to be rewritten.
    r->entry->flags |= BEN_EF_DIRTY;
    BenMarkDirty(r->parent);
    return S_OK;
}

// Positions beyond the end are accepted and leave the value as it is; only a later write fills the
// gap.
HRESULT CBenStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
    BenLockScope lock;
    HRESULT hr = usable();
    if (SUCCEEDED(hr)) {
        BenStreamRecord* r = handle_->record;
        DWORD high = DWORD(move.u.HighPart);
        int64_t delta = move.QuadPart;
        // The high half may only be a sign extension, which keeps the move within 32 bits in
        // either direction. A move of -10 has high part 0xFFFFFFFF and low part 0xFFFFFFF6.
        if (high != 0 && high != 0xFFFFFFFFu) {
            hr = STG_E_INVALIDFUNCTION;
        } else if (origin == STREAM_SEEK_SET) {
            if (high != 0)
                hr = STG_E_INVALIDFUNCTION;
            else
                handle_->position = move.u.LowPart;
        } else if (origin == STREAM_SEEK_CUR || origin == STREAM_SEEK_END) {
            // A seek from the end becomes a relative seek from the value's size: size 100 and move
            // -10 give position 90.
            if (origin == STREAM_SEEK_END) {
                CMWError err = CMW_NO_ERROR;
                uint32_t size = CMWValueSize(&err, r->value);
                hr = BenErrorToHResult(err, STG_E_ABNORMALAPIEXIT);
                if (SUCCEEDED(hr)) handle_->position = size;
            }
            if (SUCCEEDED(hr)) {
                int64_t target = int64_t(handle_->position) + delta;
                if (target < 0 || target > int64_t(0xFFFFFFFFu))
                    hr = STG_E_INVALIDFUNCTION;
                else
                    handle_->position = uint32_t(target);
            }
        } else {
            hr = STG_E_INVALIDFUNCTION;
        }
    }
    // The position is reported on failure too, which is why the errors above are collected in hr
    // instead of returned at once.
    if (newPosition && !IsBadWritePtr(newPosition, sizeof(ULARGE_INTEGER)) &&
        !IsBadReadPtr(handle_, sizeof(BenStreamHandle)))
        newPosition->QuadPart = handle_->position;
    return hr;
}

// Grows with zeros or cuts the tail; going from 100 to 40 cuts 60 bytes at offset 40. The seek
// position stays where it was, even if it now lies past the end.
HRESULT CBenStream::SetSize(ULARGE_INTEGER newSize) {
    BenMethodCall call(*this);
    if (FAILED(call.status())) return call.status();
    if (newSize.u.HighPart != 0) return STG_E_INVALIDFUNCTION;
    BenStreamRecord* r = handle_->record;
    if (!BenHasWriteAccess(r->mode)) return STG_E_ACCESSDENIED;
    uint32_t target = newSize.u.LowPart;
    if (target > containerLimit) return STG_E_MEDIUMFULL;
    HRESULT hr = S_OK;
    if (target > r->size) {
        hr = BenStreamExtend(r, target);
    } else if (target < r->size) {
        CMWError err = CMW_NO_ERROR;
        CMWCutValue(&err, r->value, target, uint32_t(r->size - target));
        hr = BenErrorToHResult(err, STG_E_ABNORMALAPIEXIT);
        if (SUCCEEDED(hr)) r->size = target;
    }
    if (FAILED(hr)) return hr;
    r->entry->flags |= BEN_EF_DIRTY;
    BenMarkDirty(r->parent);
    return S_OK;
}

// Copies between two positions of the same record by way of a temporary stream. Copying directly
// could read back bytes the copy had just written, and if target is this very object, reads and
// writes would move one shared position. The temporary stream has a record of its own, so neither
// CopyTo below comes back here.
HRESULT CBenStream::copyThroughScratch(IStream* target, uint32_t amount, ULARGE_INTEGER* pcbRead,
                                       ULARGE_INTEGER* pcbWritten) {
    IStorage* scratch = nullptr;
    HRESULT hr = StgCreateBento(nullptr, STGM_DELETEONRELEASE | STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                                &scratch);
    if (FAILED(hr)) return hr;
    IStream* holder = nullptr;
    hr = scratch->CreateStream(u"X", STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, 0, &holder);
    ULARGE_INTEGER count;
    count.QuadPart = amount;
    if (SUCCEEDED(hr)) hr = CopyTo(holder, count, pcbRead, nullptr);
    if (SUCCEEDED(hr)) {
        // The first copy left the holder's position at its end; without this rewind the second
        // copy would find nothing to read.
        LARGE_INTEGER zero;
        zero.QuadPart = 0;
        hr = holder->Seek(zero, STREAM_SEEK_SET, nullptr);
    }
    if (SUCCEEDED(hr)) hr = holder->CopyTo(target, count, nullptr, pcbWritten);
    if (holder) holder->Release();
    scratch->Release();
    return hr;
}

// Copies from this stream's position to the target's, advancing both. Reaching the end of the
// source early is a success, with the counts showing what was moved.
HRESULT CBenStream::CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) {
    BenLockScope lock;
    if (pcbRead && !IsBadWritePtr(pcbRead, sizeof(ULARGE_INTEGER))) pcbRead->QuadPart = 0;
    if (pcbWritten && !IsBadWritePtr(pcbWritten, sizeof(ULARGE_INTEGER))) pcbWritten->QuadPart = 0;
    if (IsBadReadPtr(target, sizeof(void*)) || (pcbRead && IsBadWritePtr(pcbRead, sizeof(ULARGE_INTEGER))) ||
        (pcbWritten && IsBadWritePtr(pcbWritten, sizeof(ULARGE_INTEGER))))
        return STG_E_INVALIDPOINTER;
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    // Checks that the target answers before any source byte is consumed. Leaving out the name
    // means there is no string to free.
    STATSTG probe{};
    if (HRESULT hr = target->Stat(&probe, STATFLAG_NONAME); FAILED(hr)) return hr;
    // Requests of 4 GB or more are capped at the largest 32-bit count, and the loop then stops at
    // the end of the source.
    uint32_t amount = cb.u.HighPart ? 0xFFFFFFFFu : cb.u.LowPart;
    if (amount == 0) return S_OK;
    IStream* own = nullptr;
    if (SUCCEEDED(target->QueryInterface(IID_IBenStream, reinterpret_cast<void**>(&own))) && own) {
        // Compares records rather than objects, so a clone of this stream is caught as well.
        bool same = static_cast<CBenStream*>(own)->handle_->record == handle_->record;
        own->Release();
        if (same) return copyThroughScratch(target, amount, pcbRead, pcbWritten);
    }
    uint32_t chunkSize = amount < BEN_COPY_CHUNK ? amount : BEN_COPY_CHUNK;
    void* buffer = benAllocZeroed(chunkSize);
    if (!buffer) return E_OUTOFMEMORY;
    uint64_t totalRead = 0, totalWritten = 0;
    HRESULT hr = S_OK;
    while (totalRead < amount) {
        uint64_t left = amount - totalRead;
        ULONG want = left < chunkSize ? ULONG(left) : chunkSize;
        ULONG got = 0;
        hr = Read(buffer, want, &got);
        if (FAILED(hr) || got == 0) break;
        totalRead += got;
        ULONG put = 0;
        hr = target->Write(buffer, got, &put);
        // Added before the failure check, so the bytes of a partly failed write are still
        // reported.
        totalWritten += put;
        if (FAILED(hr)) break;
    }
    benFree(buffer);
    if (pcbRead) pcbRead->QuadPart = totalRead;
    if (pcbWritten) pcbWritten->QuadPart = totalWritten;
    return hr;
}

// The data already went into the container value during Write, so only the entry's modification
// and access times are set here. The commit flags are ignored.
HRESULT CBenStream::Commit(DWORD) {
    BenMethodCall call(*this);
    if (FAILED(call.status())) return call.status();
    BenElement* entry = handle_->record->entry;
    if (!entry) return STG_E_FILENOTFOUND;
    FILETIME now = fileTimeNow();
    entry->record.mtime = now;
    entry->record.atime = now;
    return S_OK;
}

// Writes go directly to the value and there is nothing held back to discard; the result just
// reports whether the call was valid.
HRESULT CBenStream::Revert() {
    BenMethodCall call(*this);
    return call.status();
}

HRESULT CBenStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }
HRESULT CBenStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }

HRESULT CBenStream::Stat(STATSTG* statstg, DWORD flag) {
    BenMethodCall call(*this, statstg);
    if (FAILED(call.status())) return call.status();
    if (flag != STATFLAG_DEFAULT && flag != STATFLAG_NONAME) return STG_E_INVALIDFLAG;
    BenStreamRecord* r = handle_->record;
    if (!r->entry) return STG_E_FILENOTFOUND;
    return BenFillStat(r->entry, statstg, flag, r->size, r->mode);
}

// The clone starts at the current position and then moves on its own, while size and data stay
// shared through the record.
HRESULT CBenStream::Clone(IStream** ppstm) {
    BenMethodCall call(*this, ppstm);
    if (FAILED(call.status())) return call.status();
    CBenStream* clone = BenNewStreamObject(handle_->record, session_, handle_->position);
    if (!clone) return E_OUTOFMEMORY;
    *ppstm = clone;
    return S_OK;
}

// Hands out the root record's own container handle without adding a use.
HRESULT CBenStream::GetContainer(CMWContainer* out) {
    BenMethodCall call(*this, out);
    if (FAILED(call.status())) return call.status();
    BenRootRecord* root = handle_->record->parent->root;
    if (!root || !root->container) return STG_E_ABNORMALAPIEXIT;
    *out = root->container;
    return S_OK;
}

// The key has a meaning only relative to the parent storage's directory value, through which
// BenResolveKey turns it into an object.
HRESULT CBenStream::GetObjectReference(DWORD* out) {
    BenMethodCall call(*this, out);
    if (FAILED(call.status())) return call.status();
    BenElement* entry = handle_->record->entry;
    if (!entry) return STG_E_ABNORMALAPIEXIT;
    *out = entry->record.referenceKey;
    return S_OK;
}
