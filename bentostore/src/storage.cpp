// The IStorage methods of the library over the storage records of the tree.
#include "storage.h"
#include <cstring>
#include "enum_statstg.h"
#include "storage_modes.h"
#include "error_map.h"
#include "omxcask/test_hooks.h"
#include "method_call.h"
#include "omxcask/omxcask.h"
#include "platform/files.h"
#include "platform/task_memory.h"
#include "platform/wide_text.h"
#include "platform/file_time.h"
#include "platform/pointer_probes.h"
#include "stream.h"
#include "transacted.h"

namespace {
constexpr DWORD modeReplaceExclusive = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;  // 0x1012
constexpr DWORD modeReadWriteExclusive = STGM_SHARE_EXCLUSIVE | STGM_READWRITE;              // 0x12
constexpr DWORD modeReadExclusive = STGM_SHARE_EXCLUSIVE | STGM_READ;                        // 0x10

bool nameListed(SNB list, const char16_t* name) {
    if (!list) return false;
    // The list ends at its null entry; the probe also ends it at a slot that cannot be read.
    for (SNB p = list; !IsBadReadPtr(p, sizeof(*p)) && *p; ++p)
        if (wcscmp(*p, name) == 0) return true;
    return false;
}

// A count of 0 matches nothing, and ids is then not read.
bool iidListed(DWORD count, const IID* ids, const IID& a, const IID& b) {
    for (DWORD i = 0; i < count; ++i)
        if (ids[i] == a || ids[i] == b) return true;
    return false;
}

// A working copy accepts changes whatever its access mode; Commit still asks for write access
// before anything goes to the base.
bool canChange(const BenStorageRecord* r) { return BenHasWriteAccess(r->mode) || r->workingCopy; }

// Recognises the library's own storages by asking for IID_IBenStorage, which makes the cast at the
// end valid. The reference gained by the query is dropped at once, so the result is borrowed and
// lasts as long as the caller's own reference.
CBenStorage* ownStorage(IStorage* storage) {
    IStorage* own = nullptr;
    if (!storage || FAILED(storage->QueryInterface(IID_IBenStorage, reinterpret_cast<void**>(&own))) || !own)
        return nullptr;
    own->Release();
    return static_cast<CBenStorage*>(own);
}

bool hasOpenInstance(BenStorageRecord* record, BenElement* entry) {
    if (BenOpenChildOf(record, entry) || BenFindOpenStream(record, entry)) return true;
    // A record the parent merely keeps has no open instance, so openCount is tested and not just
    // the pointer.
    return entry->openRecord && entry->openRecord->openCount > 0;
}

// Copies a stream entry's bytes into a stream through IStream::Write.
HRESULT copyEntryBytes(BenStorageRecord* record, BenElement* entry, IStream* target) {
    CMWObject object = nullptr;
    CMWValue value = nullptr;
    uint32_t size = 0;
    BenStreamRecord* open = BenFindOpenStream(record, entry);
    HRESULT hr = S_OK;
    // An open stream is read through its own record, with the size known there. That value is
    // borrowed, so the drops at the end apply just to a value opened here.
    if (open) {
        value = open->value;
        size = uint32_t(open->size);
    } else {
        hr = BenOpenEntryValue(record, entry, &object, &value, &size);
        if (FAILED(hr)) return hr;
    }
    void* buffer = benAllocZeroed(BEN_COPY_CHUNK);
    if (!buffer) hr = E_OUTOFMEMORY;
    for (uint32_t at = 0; SUCCEEDED(hr) && at < size;) {
        // A stream ten bytes longer than BEN_COPY_CHUNK takes two passes, one full chunk and one
        // of 10 bytes; an empty stream takes none.
        uint32_t want = size - at < BEN_COPY_CHUNK ? size - at : BEN_COPY_CHUNK;
        CMWError err = CMW_NO_ERROR;
        uint32_t got = CMWReadValue(&err, value, buffer, at, want);
        hr = BenErrorToHResult(err, STG_E_READFAULT);
        // A short read counts as a failure, so the target is not reported as a complete copy, and
        // a read of 0 bytes cannot keep the loop going forever.
        if (SUCCEEDED(hr) && got != want) hr = STG_E_READFAULT;
        if (SUCCEEDED(hr)) hr = target->Write(buffer, got, nullptr);
        at += got;
    }
    benFree(buffer);
    if (!open) {
        CMWError err = CMW_NO_ERROR;
        CMWDropValue(&err, value);
        CMWDropObject(&err, object);
    }
    return hr;
}
}  // namespace

bool BenIsOwnStorage(IStorage* storage) { return ownStorage(storage) != nullptr; }

// The object holds its own session reference, given back at the end of Release.
CBenStorage::CBenStorage(CBenSessionRef* session) : session_(session) { session_->AddRef(); }

// Tells a missing or foreign record (STG_E_UNKNOWN) from one that was reverted while the interface
// was still held (STG_E_REVERTED).
HRESULT CBenStorage::usable() const {
    if (IsBadReadPtr(record_, sizeof(BenStorageRecord)) || record_->tag != BEN_TAG_STORAGE) return STG_E_UNKNOWN;
    return record_->reverted ? STG_E_REVERTED : S_OK;
}

// Access is judged before the reverted mark, so a reverted storage without write access answers
// STG_E_ACCESSDENIED. The probe is repeated here because canChange reads the record before
// usable() has checked it.
HRESULT CBenStorage::changeable() const {
    if (IsBadReadPtr(record_, sizeof(BenStorageRecord))) return STG_E_UNKNOWN;
    if (!canChange(record_)) return STG_E_ACCESSDENIED;
    return usable();
}

HRESULT BenNewStorageObject(BenStorageRecord* record, CBenSessionRef* session, IStorage** out) {
    auto* storage = new CBenStorage(session);
    if (!storage) return E_OUTOFMEMORY;
    // Two counts are raised: useCount for holding the record and openCount for an open interface
    // instance. hasOpenInstance relies on the difference.
    ++record->useCount;
    ++record->openCount;
    storage->record_ = record;
    *out = storage;
    return S_OK;
}

HRESULT CBenStorage::InitRoot(const BenRootOpen& how) {
    BenRootOpen direct = how;
    // The base is opened as a direct storage; the transacted part of the mode goes to
    // BenMakeWorkingCopy, and the object then works on that copy.
    direct.mode = how.mode & ~STGM_TRANSACTED;
    BenStorageRecord* record = nullptr;
    HRESULT hr = BenOpenRootRecord(direct, &record);
    if (FAILED(hr)) return hr;
    if (how.mode & STGM_TRANSACTED) {
        record->root->abortOnClose = true;  // a base is written only by explicit commits
        record->root->commitsOnly = true;
        BenStorageRecord* working = nullptr;
        hr = BenMakeWorkingCopy(record, how.mode, &working);
        if (FAILED(hr)) {
            // Without a working copy the base must not stay open, so what hangs below it is
            // reverted before the record itself is released.
            BenRevertSubtree(record);
            BenReleaseStorageRecord(record);
            return hr;
        }
        record = working;
    }
    record_ = record;
    return S_OK;
}

HRESULT CBenStorage::InitChild(BenStorageRecord* parent, const char16_t* name, DWORD mode, bool create) {
    BenStorageRecord* record = nullptr;
    DWORD direct = mode & ~STGM_TRANSACTED;
    HRESULT hr;
    // In a working copy an existing child is opened from its entry by BenOpenWorkingChild. A new
    // child, or a child of a direct parent, goes through BenOpenChildRecord.
    if (parent->workingCopy && !create) {
        BenElement* entry = BenFindElement(parent, name);
        if (!entry || entry->record.type != BEN_TYPE_STORAGE) return STG_E_FILENOTFOUND;
        hr = BenOpenWorkingChild(parent, entry, direct, &record);
    } else {
        hr = BenOpenChildRecord(parent, name, direct, create, &record);
        if (SUCCEEDED(hr) && parent->workingCopy) {  // the working parent keeps the record
            record->ownEntry->openRecord = record;
            record->ownEntry->flags |= BEN_EF_KEPT_OPEN;
            // This use belongs to the parent, on top of the one held by the instance. openCount is
            // left alone, so the kept record does not look open.
            ++record->useCount;
        }
    }
    if (FAILED(hr)) return hr;
    if (mode & STGM_TRANSACTED) {
        BenStorageRecord* working = nullptr;
        hr = BenMakeWorkingCopy(record, mode, &working);
        if (FAILED(hr)) {
            // The child was already opened directly, so that instance is closed again before the
            // failure is returned.
            BenCloseInstance(record);
            return hr;
        }
        record = working;
    }
    // Set on success alone: after a failed InitChild the caller's Release finds no record to
    // close.
    record_ = record;
    return S_OK;
}

HRESULT CBenStorage::QueryInterface(REFIID riid, void** ppv) {
    BenLockScope lock;
    if (IsBadWritePtr(ppv, sizeof(void*))) return STG_E_INVALIDPOINTER;
    *ppv = nullptr;
    // The three identifiers give the same IStorage pointer, on which the cast in ownStorage
    // depends.
    if (riid == IID_IUnknown || riid == IID_IStorage || riid == IID_IBenStorage) {
        *ppv = static_cast<IStorage*>(this);
        ++refs_;
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG CBenStorage::AddRef() {
    BenLockScope lock;
    return ++refs_;
}

ULONG CBenStorage::Release() {
    BenLockScope lock;
    ULONG left = --refs_;
    if (left) return left;
    // The record is closed while the session reference is still held. The session pointer is
    // copied before the delete, because the member is gone afterwards, and released last.
    if (record_) BenCloseInstance(record_);
    CBenSessionRef* session = session_;
    delete this;
    session->Release();
    return 0;
}

HRESULT CBenStorage::CreateStream(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStream** out) {
    BenMethodCall call(*this, out);
    if (FAILED(call.status())) return call.status();
    if (IsBadReadPtr(name, sizeof(OLECHAR))) return STG_E_INVALIDPOINTER;
    if (mode & (STGM_CONVERT | STGM_TRANSACTED | STGM_DELETEONRELEASE)) return STG_E_INVALIDFUNCTION;
    if (!canChange(record_)) return STG_E_ACCESSDENIED;
    if (!BenCheckElementName(name)) return STG_E_INVALIDNAME;
    if (!BenCheckStgmFlags(mode)) return STG_E_INVALIDFLAG;
    if (BenModeExceedsParent(record_, mode)) return STG_E_ACCESSDENIED;
    BenElement* existing = BenFindElement(record_, name);
    // With STGM_CREATE this check is skipped, as the old entry is about to be destroyed and
    // BenDestroyEntry can refuse that itself.
    if (existing && !(mode & STGM_CREATE) && BenEntryConflicts(record_, existing, mode)) return STG_E_ACCESSDENIED;
    if (existing) {
        // A stream is replaced when STGM_CREATE is given. A storage of the same name is not
        // replaced by a stream, with or without that flag.
        if (existing->record.type != BEN_TYPE_STREAM || !(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
        if (HRESULT hr = BenDestroyEntry(record_, existing); FAILED(hr)) return hr;
    }
    BenElement* entry = BenAddElement(record_, name, BEN_TYPE_STREAM);
    if (!entry) return E_OUTOFMEMORY;
    BenStreamRecord* stream = nullptr;
    // STGM_CREATE has done its work above and is not kept in the stream's mode.
    HRESULT hr = BenOpenStreamRecord(record_, entry, mode & ~STGM_CREATE, true, &stream);
    if (FAILED(hr)) {
        // Takes the new entry back out, so a failed open leaves no stream of that name behind.
        BenFreeElement(entry);
        return hr;
    }
    entry->flags |= BEN_EF_DIRTY;
    BenMarkDirty(record_);
    CBenStream* object = BenNewStreamObject(stream, record_->session);
    // Gives up the use gained by opening the record, whether or not the object was made; on
    // success the object carries the stream from here.
    BenReleaseStreamRecord(stream);
    if (!object) return E_OUTOFMEMORY;
    *out = object;
    return S_OK;
}

HRESULT CBenStorage::OpenStream(const OLECHAR* name, void*, DWORD mode, DWORD, IStream** out) {
    BenMethodCall call(*this, out);
    if (FAILED(call.status())) return call.status();
    if (IsBadReadPtr(name, sizeof(OLECHAR))) return STG_E_INVALIDPOINTER;
    if (mode & (STGM_DELETEONRELEASE | STGM_CONVERT | STGM_TRANSACTED | STGM_CREATE)) return STG_E_INVALIDFUNCTION;
    if (!BenCheckStgmFlags(mode)) return STG_E_INVALIDFLAG;
    if (BenModeExceedsParent(record_, mode)) return STG_E_ACCESSDENIED;
    BenElement* entry = BenFindElement(record_, name);
    // The conflict test comes before the type test, so a conflicting name answers
    // STG_E_ACCESSDENIED even when it is a storage.
    if (entry && BenEntryConflicts(record_, entry, mode)) return STG_E_ACCESSDENIED;
    if (!entry || entry->record.type != BEN_TYPE_STREAM) return STG_E_FILENOTFOUND;
    // An inherited entry has to be materialized before a stream record is opened on it; if that
    // fails, nothing has been opened yet.
    if (entry->flags & BEN_EF_INHERITED) {
        if (HRESULT hr = BenMaterializeStream(record_, entry); FAILED(hr)) return hr;
    }
    BenStreamRecord* stream = nullptr;
    HRESULT hr = BenOpenStreamRecord(record_, entry, mode, false, &stream);
    if (FAILED(hr)) return hr;
    CBenStream* object = BenNewStreamObject(stream, record_->session);
    BenReleaseStreamRecord(stream);
    if (!object) return E_OUTOFMEMORY;
    *out = object;
    return S_OK;
}

HRESULT CBenStorage::CreateStorage(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStorage** out) {
    BenMethodCall call(*this, out);
    if (FAILED(call.status())) return call.status();
    if (IsBadReadPtr(name, sizeof(OLECHAR))) return STG_E_INVALIDPOINTER;
    if (!canChange(record_)) return STG_E_ACCESSDENIED;
    if (!BenCheckElementName(name)) return STG_E_INVALIDNAME;
    if (!BenCheckStgmFlags(mode)) return STG_E_INVALIDFLAG;
    if (BenModeExceedsParent(record_, mode)) return STG_E_ACCESSDENIED;
    BenElement* existing = BenFindElement(record_, name);
    if (existing && !(mode & STGM_CREATE) && BenEntryConflicts(record_, existing, mode)) return STG_E_ACCESSDENIED;
    bool converted = false;
    if (existing) {
        if (existing->record.type == BEN_TYPE_STREAM && (mode & STGM_CONVERT)) {
            // The stream becomes "CONTENTS" of a new storage of its name.
            char16_t holderName[BEN_NAME_UNITS] = u":";
            // The old stream still occupies the name, so the new storage starts under a temporary
            // one: "Data" becomes ":Data". The limit is one unit shorter because the colon takes
            // the first place.
            lstrcpynW(holderName + 1, name, BEN_NAME_UNITS - 1);
            auto* holder = new CBenStorage(record_->session);
            if (!holder) return E_OUTOFMEMORY;
            HRESULT hr = holder->InitChild(record_, holderName, modeReplaceExclusive, true);
            // The move copies the stream into the holder and then destroys the original, which
            // frees the name for the storage.
            if (SUCCEEDED(hr)) hr = MoveElementTo(name, holder, u"CONTENTS", STGMOVE_MOVE);
            BenElement* made = holder->record_ ? holder->record_->ownEntry : nullptr;
            if (SUCCEEDED(hr) && made) {
                // The name is kept twice, in the entry and in the open record, and both must
                // change together: lookups go by the entry, while Stat reports the record's name.
                BenSetElementName(made, name);
                lstrcpynW(holder->record_->name, name, BEN_MAX_PATH_UNITS);
                made->flags |= BEN_EF_DIRTY;
                BenMarkDirty(record_);
            }
            // The holder has the storage open exclusively and must let go before the storage is
            // opened again below for the caller.
            holder->Release();
            if (FAILED(hr)) {
                // Removes the half-made storage under its temporary name; the caller gets the
                // error that stopped the conversion, not the result of this cleanup.
                if (BenElement* left = BenFindElement(record_, holderName)) BenDestroyEntry(record_, left);
                return hr;
            }
            converted = true;
        } else if (existing->record.type == BEN_TYPE_STORAGE && (mode & STGM_CREATE)) {
            if (HRESULT hr = BenDestroyEntry(record_, existing); FAILED(hr)) return hr;
        } else {
            return STG_E_FILEALREADYEXISTS;
        }
    }
    auto* storage = new CBenStorage(record_->session);
    if (!storage) return E_OUTOFMEMORY;
    // After a conversion the storage already exists and is just opened; otherwise it is created
    // here. STGM_CREATE is dropped in both cases because the old entry has been dealt with.
    HRESULT hr = converted ? storage->InitChild(record_, name, mode & ~(STGM_CREATE | STGM_CONVERT), false)
                           : storage->InitChild(record_, name, mode & ~STGM_CREATE, true);
    if (FAILED(hr)) {
        storage->Release();
        return hr;
    }
    BenMarkDirty(record_);
    *out = storage;
    // STG_S_CONVERTED is a success code, so callers must test with SUCCEEDED and not compare with
    // S_OK.
    return converted ? STG_S_CONVERTED : S_OK;
}

// Excluded elements keep their name and lose their content: a storage loses its children, a stream
// is set to size 0. Names that are not found are skipped, and the first failure ends the work with
// earlier elements already emptied.
HRESULT CBenStorage::emptyExcluded(SNB exclude) {
    for (SNB p = exclude; !IsBadReadPtr(p, sizeof(*p)) && *p; ++p) {
        BenElement* entry = BenFindElement(record_, *p);
        if (!entry) continue;
        if (entry->record.type == BEN_TYPE_STORAGE) {
            IStorage* child = nullptr;
            HRESULT hr = OpenStorage(*p, nullptr, modeReadWriteExclusive, nullptr, 0, &child);
            if (FAILED(hr)) return hr;
            auto* own = static_cast<CBenStorage*>(child);
            BenForEachChild(own->record_, [&](BenElement& slot) {
                if (FAILED(BenDestroyEntry(own->record_, &slot))) hr = STG_E_ACCESSDENIED;
                // Returning false stops the walk at the first child that cannot be destroyed.
                return SUCCEEDED(hr);
            });
            child->Release();
            if (FAILED(hr)) return hr;
        } else if (entry->record.type == BEN_TYPE_STREAM) {
            IStream* stream = nullptr;
            HRESULT hr = OpenStream(*p, nullptr, modeReadWriteExclusive, 0, &stream);
            if (FAILED(hr)) return hr;
            ULARGE_INTEGER zero;
            zero.QuadPart = 0;
            hr = stream->SetSize(zero);
            stream->Release();
            if (FAILED(hr)) return hr;
        } else {
            return STG_E_ACCESSDENIED;
        }
    }
    return S_OK;
}

HRESULT CBenStorage::OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                                 IStorage** out) {
    BenMethodCall call(*this, out);
    if (FAILED(call.status())) return call.status();
    char16_t given[BEN_NAME_UNITS] = {};
    if (CBenStorage* own = ownStorage(priority); own && own->record_) {
        // The name is copied to a local buffer because the Release that follows can free the
        // storage, and with it the record holding the name.
        lstrcpynW(given, own->record_->name, BEN_NAME_UNITS);
        name = given;
    }
    if (priority) priority->Release();  // the call consumes the caller's reference
    if (IsBadReadPtr(name, sizeof(OLECHAR))) return STG_E_INVALIDNAME;
    if ((mode & (STGM_PRIORITY | STGM_CONVERT | STGM_CREATE)) || !BenCheckStgmFlags(mode)) return STG_E_INVALIDFLAG;
    if (BenModeExceedsParent(record_, mode)) return STG_E_ACCESSDENIED;
    BenElement* entry = BenFindElement(record_, name);
    if (entry && BenEntryConflicts(record_, entry, mode)) return STG_E_ACCESSDENIED;
    if (!entry || entry->record.type != BEN_TYPE_STORAGE) return STG_E_FILENOTFOUND;
    // An exclusion changes the file only through a direct read-write open; otherwise it acts on
    // a working copy of this instance.
    DWORD openMode = mode;
    if (exclude && !(BenHasWriteAccess(mode) && !(mode & STGM_TRANSACTED) && !record_->workingCopy))
        openMode |= STGM_TRANSACTED;
    auto* storage = new CBenStorage(record_->session);
    if (!storage) return E_OUTOFMEMORY;
    HRESULT hr = storage->InitChild(record_, name, openMode, false);
    if (SUCCEEDED(hr) && exclude) {
        // Emptying opens elements for reading and writing, which a read-only mode would refuse, so
        // the access part is raised for that time. An open with mode 0x10 and exclusions works on
        // a transacted copy and ends with mode 0x10010, the caller's access plus STGM_TRANSACTED.
        storage->record_->mode = (storage->record_->mode & ~STGM_ACCESS_MASK) | STGM_READWRITE;
        hr = storage->emptyExcluded(exclude);
        storage->record_->mode = mode | (openMode & STGM_TRANSACTED);
    }
    if (FAILED(hr)) {
        storage->Release();
        return hr;
    }
    *out = storage;
    return S_OK;
}

// Copies one element under its own name, replacing an element of that name in the destination.
// Storages recurse through CopyTo, which calls back here for their children.
HRESULT CBenStorage::copyElement(BenElement* element, IStorage* destination, DWORD count, const IID* identifiers,
                                 SNB exclude, bool applyExclude) {
    if (element->record.type == BEN_TYPE_STREAM) {
        IStream* target = nullptr;
        HRESULT hr = destination->CreateStream(element->record.name, modeReplaceExclusive, 0, 0, &target);
        if (FAILED(hr)) return hr;
        hr = copyEntryBytes(record_, element, target);
        target->Release();
        return hr;
    }
    if (element->record.type != BEN_TYPE_STORAGE) return STG_E_UNKNOWN;
    IStorage* target = nullptr;
    HRESULT hr = destination->CreateStorage(element->record.name, modeReplaceExclusive, 0, 0, &target);
    if (FAILED(hr)) return hr;
    IStorage* source = nullptr;
    // A storage that is already open is read through one more instance of the same record, so
    // unsaved changes in it are copied too and no second record is opened. The counts raised here
    // are given back by source->Release().
    if (BenStorageRecord* open = element->openRecord ? element->openRecord : BenOpenChildOf(record_, element)) {
        hr = BenNewStorageObject(open, record_->session, &source);
    } else {
        auto* child = new CBenStorage(record_->session);
        hr = child ? child->InitChild(record_, element->record.name, modeReadExclusive, false) : E_OUTOFMEMORY;
        // After a failed InitChild the child exists but has no record; after a failed allocation
        // there is nothing to release.
        if (child && FAILED(hr)) child->Release();
        if (SUCCEEDED(hr)) source = child;
    }
    if (SUCCEEDED(hr)) {
        hr = source->CopyTo(count, identifiers, applyExclude ? exclude : nullptr, target);
        source->Release();
    }
    target->Release();
    return hr;
}

HRESULT CBenStorage::CopyTo(DWORD count, const IID* identifiers, SNB exclude, IStorage* destination) {
    BenMethodCall call(*this);
    if (FAILED(call.status())) return call.status();
    if (IsBadReadPtr(destination, sizeof(void*))) return STG_E_INVALIDPOINTER;
    if (count && IsBadReadPtr(identifiers, size_t(count) * sizeof(IID))) return STG_E_INVALIDPOINTER;
    if (CBenStorage* own = ownStorage(destination)) {
        // Climbs from the destination to its top storage. Meeting this record on the way means
        // copying a storage into itself or below itself, where the copy would feed on its own
        // output.
        for (BenStorageRecord* r = own->record_; r; r = r->parent)
            if (r == record_) return STG_E_ACCESSDENIED;
    }
    // The identifiers name what to leave out. A single IID_IStorage skips the substorages and also
    // turns the name list off, so a stream named in exclude is still copied.
    bool onlyStorages = count == 1 && identifiers[0] == IID_IStorage;
    bool applyExclude = !onlyStorages;
    HRESULT hr = S_OK;
    // In this walk true means go on, also for skipped entries; false stops it, with the reason
    // left in hr.
    BenForEachChild(record_, [&](BenElement& slot) {
        if (slot.flags & BEN_EF_HIDDEN) return true;
        if (applyExclude && nameListed(exclude, slot.record.name)) return true;
        DWORD type = slot.record.type;
        if (type == BEN_TYPE_STORAGE && iidListed(count, identifiers, IID_IStorage, IID_IBenStorage)) return true;
        if (type == BEN_TYPE_STREAM && iidListed(count, identifiers, IID_IStream, IID_IBenStream)) return true;
        // Lock bytes that are not skipped here end the copy with STG_E_UNKNOWN, because
        // copyElement handles streams and storages alone.
        if (type == BEN_TYPE_LOCKBYTES && iidListed(count, identifiers, IID_ILockBytes, IID_ILockBytes)) return true;
        hr = copyElement(&slot, destination, count, identifiers, exclude, applyExclude);
        return SUCCEEDED(hr);
    });
    if (FAILED(hr)) return hr;
    if (BenElement* own = BenOwnEntry(record_)) {
        hr = destination->SetClass(own->record.clsid);
        // The full mask replaces the destination's 32 state bits instead of merging them. Class
        // and bits are set last, after the elements were copied.
        if (SUCCEEDED(hr)) hr = destination->SetStateBits(own->record.stateBits, 0xFFFFFFFFu);
    }
    return hr;
}

HRESULT CBenStorage::MoveElementTo(const OLECHAR* name, IStorage* destination, const OLECHAR* newName, DWORD flags) {
    BenLockScope lock;
    if (flags != STGMOVE_MOVE && flags != STGMOVE_COPY) return STG_E_INVALIDFLAG;
    if (IsBadReadPtr(record_, sizeof(BenStorageRecord))) return STG_E_UNKNOWN;
    // A move out of a storage that cannot be changed turns into a copy, so the call can succeed
    // with the source still in place. The record is probed first because canChange reads it.
    if (!canChange(record_)) flags = STGMOVE_COPY;
    if (IsBadReadPtr(name, sizeof(OLECHAR)) || IsBadReadPtr(destination, sizeof(void*)) ||
        IsBadReadPtr(newName, sizeof(OLECHAR)))
        return STG_E_INVALIDPOINTER;
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    CBenStorage* own = ownStorage(destination);
    // An element moved or copied onto itself is settled before anything is created; in replace
    // mode the creation would destroy the source before it was read.
    if (own && own->record_ == record_ && wcscmp(name, newName) == 0)
        return flags == STGMOVE_COPY ? S_OK : STG_E_FILEALREADYEXISTS;
    BenElement* entry = BenFindElement(record_, name);
    if (!entry) return STG_E_FILENOTFOUND;
    // A move creates without STGM_CREATE and is refused when the new name is taken; a copy
    // replaces what is there.
    DWORD createMode = flags == STGMOVE_MOVE ? modeReadWriteExclusive : modeReplaceExclusive;
    HRESULT hr;
    if (entry->record.type == BEN_TYPE_STORAGE) {
        IStorage* target = nullptr;
        hr = destination->CreateStorage(newName, createMode, 0, 0, &target);
        if (SUCCEEDED(hr)) {
            IStorage* source = nullptr;
            hr = OpenStorage(name, nullptr, modeReadExclusive, nullptr, 0, &source);
            if (SUCCEEDED(hr)) {
                hr = source->CopyTo(0, nullptr, nullptr, target);
                source->Release();
            }
            target->Release();
        }
    } else if (entry->record.type == BEN_TYPE_STREAM) {
        IStream* target = nullptr;
        hr = destination->CreateStream(newName, createMode, 0, 0, &target);
        if (SUCCEEDED(hr)) {
            hr = copyEntryBytes(record_, entry, target);
            target->Release();
        }
    } else {
        return STG_E_UNKNOWN;
    }
    if (SUCCEEDED(hr) && flags == STGMOVE_MOVE) {
        // The source is destroyed after the whole copy succeeded, so a failure leaves it intact.
        // It is looked up again by name, since creating the target may have changed this same
        // storage.
        if (BenElement* again = BenFindElement(record_, name)) hr = BenDestroyEntry(record_, again);
    }
    return hr;
}

HRESULT CBenStorage::Commit(DWORD) {
    BenMethodCall call(*this);
    if (FAILED(call.status())) return call.status();
    if (!BenHasWriteAccess(record_->mode)) return STG_E_ACCESSDENIED;
    BenElement* own = BenOwnEntry(record_);
    // Nothing to do when nothing changed, unless an earlier commit of the same file failed.
    bool changed = record_->directoryDirty || (own && (own->flags & BEN_EF_DIRTY));
    if (record_->transacted) {
        // An unchanged working copy still commits when its base file has a commit pending.
        if (!changed && !(record_->base && BenTopRecord(record_->base)->root->commitPending)) return S_OK;
        return BenCommitWorkingCopy(record_);
    }
    if (!changed && !record_->root->commitPending) return S_OK;
    // For a direct substorage a commit stamps the times and marks the entry as committed. The file
    // is written by the commit of the direct root, which goes through BenWriteTree.
    if (own && record_->parent) {
        FILETIME now = fileTimeNow();
        own->record.mtime = now;
        own->record.atime = now;
        own->flags |= BEN_EF_COMMITTED;
    }
    if (!record_->parent && !record_->workingCopy) return BenWriteTree(record_);
    return S_OK;
}

HRESULT CBenStorage::Revert() {
    BenMethodCall call(*this);
    if (FAILED(call.status())) return call.status();
    if (record_->transacted) return BenRevertWorkingCopy(record_);
    BenRevertChildren(record_);
    return S_OK;
}

HRESULT CBenStorage::EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** out) {
    BenMethodCall call(*this, out);
    if (FAILED(call.status())) return call.status();
    // Listing needs read access. The masked access is 0 for read, 1 for write and 2 for
    // read-write, so just the write-only mode is refused.
    if ((record_->mode & STGM_ACCESS_MASK) == STGM_WRITE) return STG_E_ACCESSDENIED;
    return BenNewEnumerator(record_, this, out);
}

HRESULT CBenStorage::DestroyElement(const OLECHAR* name) {
    BenMethodCall call(*this, &CBenStorage::changeable);
    if (FAILED(call.status())) return call.status();
    if (IsBadReadPtr(name, sizeof(OLECHAR))) return STG_E_INVALIDPOINTER;
    BenElement* entry = BenFindElement(record_, name);
    if (!entry) return STG_E_FILENOTFOUND;
    return BenDestroyEntry(record_, entry);
}

HRESULT CBenStorage::RenameElement(const OLECHAR* oldName, const OLECHAR* newName) {
    BenMethodCall call(*this, &CBenStorage::changeable);
    if (FAILED(call.status())) return call.status();
    if (IsBadReadPtr(oldName, sizeof(OLECHAR)) || IsBadReadPtr(newName, sizeof(OLECHAR))) return STG_E_INVALIDPOINTER;
    if (!BenCheckElementName(newName)) return STG_E_INVALIDNAME;
    BenElement* entry = BenFindElement(record_, oldName);
    if (!entry) return STG_E_FILENOTFOUND;
    // A name already in use is refused, and that includes renaming an element to its present name.
    if (BenFindElement(record_, newName)) return STG_E_ACCESSDENIED;
    // An open element cannot be renamed, whether the open instance is a storage or a stream.
    if (hasOpenInstance(record_, entry)) return STG_E_ACCESSDENIED;
    if (entry->record.type != BEN_TYPE_STORAGE && entry->record.type != BEN_TYPE_STREAM) return STG_E_INVALIDNAME;
    BenSetElementName(entry, newName);
    // A record kept by the parent without open instances has its own copy of the name, which would
    // otherwise show the old name at the next open.
    if (entry->openRecord) lstrcpynW(entry->openRecord->name, newName, BEN_MAX_PATH_UNITS);
    entry->flags |= BEN_EF_DIRTY;
    BenMarkDirty(record_);
    return S_OK;
}

HRESULT CBenStorage::SetElementTimes(const OLECHAR* name, const FILETIME* ctime, const FILETIME* atime,
                                     const FILETIME* mtime) {
    BenMethodCall call(*this, &CBenStorage::changeable);
    if (FAILED(call.status())) return call.status();
    // A null time pointer is allowed and leaves that time unchanged; 8 is the size of a FILETIME.
    if (IsBadReadPtr(name, sizeof(OLECHAR)) || (ctime && IsBadReadPtr(ctime, 8)) || (atime && IsBadReadPtr(atime, 8)) ||
        (mtime && IsBadReadPtr(mtime, 8)))
        return STG_E_INVALIDPOINTER;
    BenElement* entry = BenFindElement(record_, name);
    if (!entry) return STG_E_FILENOTFOUND;
    if (hasOpenInstance(record_, entry)) return STG_E_ACCESSDENIED;
    if (ctime) entry->record.ctime = *ctime;
    if (atime) entry->record.atime = *atime;
    if (mtime) entry->record.mtime = *mtime;
    entry->flags |= BEN_EF_DIRTY;
    BenMarkDirty(record_);
    return S_OK;
}

HRESULT CBenStorage::SetClass(REFCLSID clsid) {
    BenMethodCall call(*this, &CBenStorage::changeable);
    if (FAILED(call.status())) return call.status();
    BenElement* own = BenOwnEntry(record_);
    if (!own) return STG_E_FILENOTFOUND;
    own->record.clsid = clsid;
    // The class is kept in the storage's own entry, and marking the record dirty lets the next
    // Commit see the change.
    BenMarkDirty(record_);
    return S_OK;
}

HRESULT CBenStorage::SetStateBits(DWORD bits, DWORD mask) {
    BenMethodCall call(*this, &CBenStorage::changeable);
    if (FAILED(call.status())) return call.status();
    BenElement* own = BenOwnEntry(record_);
    if (!own) return STG_E_FILENOTFOUND;
    // Bits outside the mask keep their value: state 0x0F with bits 0x30 and mask 0x3C gives 0x30 |
    // 0x03 = 0x33.
    own->record.stateBits = (bits & mask) | (own->record.stateBits & ~mask);
    BenMarkDirty(record_);
    return S_OK;
}

HRESULT CBenStorage::Stat(STATSTG* statstg, DWORD flag) {
    BenMethodCall call(*this, statstg);
    if (FAILED(call.status())) return call.status();
    if (flag != STATFLAG_DEFAULT && flag != STATFLAG_NONAME) return STG_E_INVALIDFLAG;
    BenElement* own = BenOwnEntry(record_);
    if (!own) return STG_E_FILENOTFOUND;
    // The entry's name is not asked for, because the reported name comes from the record and is
    // added below.
    HRESULT hr = BenFillStat(own, statstg, STATFLAG_NONAME, 0, record_->mode);
    if (FAILED(hr) || flag == STATFLAG_NONAME) return hr;
    // The terminator is counted: "Data" takes 5 units, or 10 bytes. The block comes from the task
    // allocator, so the caller frees it with CoTaskMemFree.
    size_t units = wcslen(record_->name) + 1;
    statstg->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc(SIZE_T(units * sizeof(char16_t))));
    if (!statstg->pwcsName) return E_OUTOFMEMORY;
    std::memcpy(statstg->pwcsName, record_->name, units * sizeof(char16_t));
    return S_OK;
}

HRESULT CBenStorage::GetContainer(CMWContainer* out) {
    BenMethodCall call(*this, out);
    if (FAILED(call.status())) return call.status();
    if (!record_->root || !record_->root->container) return STG_E_ABNORMALAPIEXIT;
    *out = record_->root->container;
    return S_OK;
}

HRESULT CBenStorage::GetObjectReference(DWORD* out) {
    BenMethodCall call(*this, out);
    if (FAILED(call.status())) return call.status();
    BenElement* own = BenOwnEntry(record_);
    if (!own) return STG_E_ABNORMALAPIEXIT;
    *out = own->record.referenceKey;
    return S_OK;
}

// Finds the file behind a transacted storage through the top record of its base. Null means there
// is no such file, and DetachFile and ReattachFile then do nothing and answer S_OK.
static BenHandlerState* baseFileState(BenStorageRecord* record) {
    if (!record->transacted || !record->base) return nullptr;
    BenStorageRecord* base = BenTopRecord(record->base);
    BenHandlerRefCon* refCon = base->root ? base->root->refCon : nullptr;
    return refCon ? refCon->state : nullptr;
}

HRESULT CBenStorage::DetachFile(DWORD* position) {
    BenMethodCall call(*this, position);
    if (FAILED(call.status())) return call.status();
    BenHandlerState* state = baseFileState(record_);
    if (!state) return S_OK;
    // The buffer is released while the handle is still open, and if that fails the handle is not
    // closed.
    if (!BenReleaseFileBuffer(state) || !CloseHandle(state->file)) return E_FAIL;
    // The invalid handle marks the file as detached, which ReattachFile requires. The position
    // handed out is meant to be passed back to it.
    state->file = INVALID_HANDLE_VALUE;
    *position = state->position;
    return S_OK;
}

HRESULT CBenStorage::ReattachFile(DWORD position) {
    BenMethodCall call(*this);
    if (FAILED(call.status())) return call.status();
    BenHandlerState* state = baseFileState(record_);
    if (!state) return S_OK;
    // A file that is still attached is refused, as replacing its handle here would leak the open
    // one.
    if (state->file != INVALID_HANDLE_VALUE) return E_UNEXPECTED;
    BenStorageRecord* base = BenTopRecord(record_->base);
    HANDLE file =
        CreateFileW(state->wideName, GENERIC_READ | GENERIC_WRITE, BenShareModeOfStgm(base->root->refCon->mode),
                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // On failure the state still says detached, so the call can be repeated.
    if (file == INVALID_HANDLE_VALUE) return E_FAIL;
    state->file = file;
    state->positionKnown = 0;  // placed again at the next transfer
    state->position = position;
    // Seek results remembered for the closed handle do not hold for the new one.
    state->seekCacheValid = 0;
    return S_OK;
}
