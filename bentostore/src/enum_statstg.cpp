// Enumeration of a storage's elements: a snapshot of STATSTG entries made at EnumElements and Reset.
#include "enum_statstg.h"
#include <cstring>
#include "library_lock.h"
#include "platform/task_memory.h"
#include "platform/wide_text.h"
#include "platform/pointer_probes.h"
#include "stream_record.h"
#include "transacted.h"

namespace {
// Hands out a storage's visible elements from a private copy of their data, so later changes show
// up only after Reset. snapshot builds the list, and BenNewEnumerator has to run it once because
// the constructor leaves the list empty. position_ marks the border of ownership: names before it
// have been passed to callers or freed, names from it on belong to the enumerator. Each
// enumerator, clones included, holds on to the storage record and the owning storage until its
// last Release.
constexpr size_t minimumNameBlock = 68;

class CBenEnumSTATSTG final : public IEnumSTATSTG, public CBenMemoryBase {
public:
    using CBenMemoryBase::operator new;
    using CBenMemoryBase::operator delete;
    CBenEnumSTATSTG(BenStorageRecord* record, IStorage* owner) : record_(record), owner_(owner) {
        ++record_->useCount;
        owner_->AddRef();
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        BenLockScope lock;
        if (IsBadWritePtr(ppv, sizeof(void*))) return STG_E_INVALIDPOINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IEnumSTATSTG) return E_NOINTERFACE;
        *ppv = static_cast<IEnumSTATSTG*>(this);
        ++refs_;
        return S_OK;
    }
    ULONG AddRef() override {
        BenLockScope lock;
        return ++refs_;
    }
    // owner is copied to a local because delete this ends the members' life. It is released last,
    // as its own destruction may take along state that the record's release still needs.
    ULONG Release() override {
        BenLockScope lock;
        ULONG left = --refs_;
        if (left) return left;
        freeSnapshot();
        BenReleaseStorageRecord(record_);
        IStorage* owner = owner_;
        delete this;
        owner->Release();
        return 0;
    }

    HRESULT Next(ULONG count, STATSTG* out, ULONG* fetched) override {
        BenLockScope lock;
        uint64_t bytes = uint64_t(count) * sizeof(STATSTG);  // no overflow for huge counts
        // With an 80-byte STATSTG a count of 0x10000000 makes 0x500000000 bytes; in 32 bits that
        // would wrap to 0 and pass the probe.
        if (bytes > 0x7FFFFFFF || IsBadWritePtr(out, size_t(bytes)) || (count && !out)) return STG_E_INVALIDPOINTER;
        if (fetched && !IsBadWritePtr(fetched, sizeof(ULONG))) *fetched = 0;
        if (!entries_) return S_FALSE;
        std::memset(out, 0, size_t(count) * sizeof(STATSTG));
        ULONG given = 0;
        while (given < count && position_ < count_) {
            out[given++] = entries_[position_];
            entries_[position_++].pwcsName = nullptr;  // the name passes to the caller
        }
        if (fetched && !IsBadWritePtr(fetched, sizeof(ULONG))) *fetched = given;
        // With three entries left, a request for five gives three and S_FALSE; the two unused
        // slots stay zeroed.
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        BenLockScope lock;
        ULONG skipped = 0;
        while (skipped < count && position_ < count_) {
            // Passed-over names are freed here, since freeSnapshot starts at position_ and would
            // no longer reach them.
            CoTaskMemFree(entries_[position_].pwcsName);
            entries_[position_++].pwcsName = nullptr;
            ++skipped;
        }
        return skipped == count ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        BenLockScope lock;
        return snapshot();
    }
    HRESULT Clone(IEnumSTATSTG** out) override {
        BenLockScope lock;
        if (IsBadWritePtr(out, sizeof(IEnumSTATSTG*))) return STG_E_INVALIDPOINTER;
        *out = nullptr;
        auto* copy = new CBenEnumSTATSTG(record_, owner_);
        if (!copy) return E_OUTOFMEMORY;
        copy->failure_ = failure_;
        if (entries_) {
            // At least one slot is asked for, so that an empty list still differs from the null
            // entries_ of a failed snapshot.
            copy->entries_ = static_cast<STATSTG*>(CoTaskMemAlloc(SIZE_T(count_ ? count_ : 1) * sizeof(STATSTG)));
            if (!copy->entries_) {
                copy->Release();
                return E_OUTOFMEMORY;
            }
            // Zeroing makes the names not yet duplicated null, so releasing a half-filled copy
            // frees only what it owns.
            std::memset(copy->entries_, 0, size_t(count_) * sizeof(STATSTG));
            copy->count_ = count_;
            copy->position_ = position_;
            for (ULONG i = position_; i < count_; ++i) {
                copy->entries_[i] = entries_[i];
                copy->entries_[i].pwcsName = duplicateName(entries_[i].pwcsName);
                if (!copy->entries_[i].pwcsName) {
                    copy->Release();
                    return E_OUTOFMEMORY;
                }
            }
        }
        *out = copy;
        return S_OK;
    }

    // Needs the library lock held by its caller: the first pass counts the visible children and
    // the second fills that many slots, so the children must not change in between. A failure
    // leaves the enumerator empty.
    HRESULT snapshot() {
        freeSnapshot();
        ULONG total = 0;
        BenForEachChild(record_, [&](BenElement& slot) {
            if (!(slot.flags & BEN_EF_HIDDEN)) ++total;
            return true;
        });
        entries_ = static_cast<STATSTG*>(CoTaskMemAlloc(SIZE_T(total ? total : 1) * sizeof(STATSTG)));
        if (!entries_) return failure_ = E_OUTOFMEMORY;
        std::memset(entries_, 0, size_t(total) * sizeof(STATSTG));
        HRESULT hr = S_OK;
        BenForEachChild(record_, [&](BenElement& slot) {
            if (slot.flags & BEN_EF_HIDDEN) return true;
            STATSTG& s = entries_[count_];
            uint64_t size = 0;
            if (slot.record.type == BEN_TYPE_STREAM) {
                hr = BenEntryStreamSize(record_, &slot, &size);
                if (FAILED(hr)) return false;
            }
            s.type = slot.record.type;
            s.cbSize.QuadPart = size;
            s.mtime = slot.record.mtime;
            s.ctime = slot.record.ctime;
            s.atime = slot.record.atime;
            s.clsid = slot.record.clsid;
            s.grfStateBits = slot.record.stateBits;
            // Two units need 6 bytes and still get the 68-byte minimum; forty units need 82 and
            // get 82.
            size_t bytes = (wcslen(slot.record.name) + 1) * sizeof(char16_t);
            s.pwcsName =
                static_cast<LPOLESTR>(CoTaskMemAlloc(SIZE_T(bytes > minimumNameBlock ? bytes : minimumNameBlock)));
            if (!s.pwcsName) {
                hr = E_OUTOFMEMORY;
                return false;
            }
            std::memcpy(s.pwcsName, slot.record.name, bytes);
            // Counted only once complete, so a failure part-way frees just the finished entries.
            ++count_;
            return true;
        });
        if (FAILED(hr)) freeSnapshot();
        return failure_ = hr;
    }

private:
    ~CBenEnumSTATSTG() = default;
    // A null name is copied as an empty string, so a null result means that memory ran out and
    // nothing else.
    static LPOLESTR duplicateName(const char16_t* name) {
        size_t bytes = (name ? wcslen(name) + 1 : 1) * sizeof(char16_t);
        auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(SIZE_T(bytes > minimumNameBlock ? bytes : minimumNameBlock)));
        if (copy) std::memcpy(copy, name ? name : u"", bytes);
        return copy;
    }
    void freeSnapshot() {
        if (entries_) {
            for (ULONG i = position_; i < count_; ++i) CoTaskMemFree(entries_[i].pwcsName);
            CoTaskMemFree(entries_);
        }
        entries_ = nullptr;
        count_ = position_ = 0;
    }

    BenStorageRecord* record_;
    IStorage* owner_;
    ULONG refs_ = 1;
    STATSTG* entries_ = nullptr;
    ULONG count_ = 0;
    ULONG position_ = 0;
    HRESULT failure_ = S_OK;
};
}  // namespace

HRESULT BenEntryStreamSize(BenStorageRecord* record, BenElement* entry, uint64_t* size) {
    *size = 0;
    // An open stream's record is asked first, as its size may be ahead of the value stored in the
    // container.
    if (BenStreamRecord* open = BenFindOpenStream(record, entry)) {
        *size = open->size;
        return S_OK;
    }
    CMWObject object = nullptr;
    CMWValue value = nullptr;
    uint32_t bytes = 0;
    HRESULT hr = BenOpenEntryValue(record, entry, &object, &value, &bytes);
    if (FAILED(hr)) return S_OK;  // a damaged entry is listed with size 0
    CMWError err = CMW_NO_ERROR;
    CMWDropValue(&err, value);
    CMWDropObject(&err, object);
    *size = bytes;
    return S_OK;
}

HRESULT BenNewEnumerator(BenStorageRecord* record, IStorage* owner, IEnumSTATSTG** out) {
    auto* e = new CBenEnumSTATSTG(record, owner);
    if (!e) return E_OUTOFMEMORY;
    HRESULT hr = e->snapshot();
    if (FAILED(hr)) {
        // Release is used because the destructor is private and the holds on record and owner have
        // to be given back.
        e->Release();
        return hr;
    }
    *out = e;
    return S_OK;
}
