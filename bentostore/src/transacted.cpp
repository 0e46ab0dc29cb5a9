// Working copies: made in a scratch container, filled with entries inherited from the base,
// committed into the base (entries matched by the base key they came from) or refilled on revert.
#include "transacted.h"
#include <cstring>
#include "error_map.h"
#include "file_layer.h"
#include "platform/files.h"
#include "platform/wide_text.h"
#include "stream_record.h"

namespace {
// Scratch files are opened with delete-on-release, so a working copy that is dropped leaves no
// file behind.
constexpr DWORD scratchMode = STGM_DELETEONRELEASE | STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr DWORD baseChildMode = STGM_SHARE_EXCLUSIVE | STGM_READWRITE;

// Leaves out the type and the reference key: a key finds an object in one container, so each side
// of a commit has to keep its own.
void copyFields(BenDirectoryRecord& to, const BenDirectoryRecord& from) {
    std::memcpy(to.name, from.name, sizeof to.name);
    to.mtime = from.mtime;
    to.ctime = from.ctime;
    to.atime = from.atime;
    to.clsid = from.clsid;
    to.stateBits = from.stateBits;
}

// The 24 bytes starting at mtime are meant to span mtime, ctime and atime, so those three must
// stay adjacent in the record. Names are compared over the whole array, so a difference after the
// terminator counts too and costs just an extra copy of the fields.
bool fieldsDiffer(const BenDirectoryRecord& a, const BenDirectoryRecord& b) {
    return std::memcmp(a.name, b.name, sizeof a.name) != 0 || std::memcmp(&a.mtime, &b.mtime, 24) != 0 ||
           !(a.clsid == b.clsid) || a.stateBits != b.stateBits;
}

// Fills the working list with the base's entries, each inherited.
HRESULT inheritEntries(BenStorageRecord* working, BenStorageRecord* base) {
    HRESULT hr = S_OK;
    BenForEachChild(base, [&](BenElement& slot) {
        if (slot.flags & BEN_EF_HIDDEN) return true;
        BenElement* copy = BenAddElement(working, slot.record.name, slot.record.type);
        if (!copy) {
            hr = E_OUTOFMEMORY;
            return false;
        }
        // The whole record is taken over, key included, so for now the entry carries a key of the
        // base's container. baseKey keeps that key for matching at commit, after referenceKey has
        // been replaced by one of the working container.
        copy->record = slot.record;
        copy->flags = BEN_EF_INHERITED;
        copy->baseKey = slot.record.referenceKey;
        return true;
    });
    return hr;
}

// Creates the stream for an entry that is already in the list, fills it and gives back the one use
// the open returned. When the copy fails the entry is left to the caller, which frees it or
// restores its old state.
HRESULT createStreamCopy(BenStorageRecord* into, BenElement* entry, CMWValue from, uint32_t size) {
    BenStreamRecord* stream = nullptr;
    HRESULT hr = BenOpenStreamRecord(into, entry, baseChildMode, true, &stream);
    if (FAILED(hr)) return hr;
    hr = BenCopyValue(from, stream->value, size);
    BenReleaseStreamRecord(stream);
    return hr;
}

HRESULT commitInto(BenStorageRecord* working, BenStorageRecord* base);

// Carries one own storage entry of the working copy into the base.
HRESULT commitStorage(BenStorageRecord* working, BenElement* w, BenStorageRecord* base) {
    // Changes below a storage live in its kept record, so an entry without one has nothing to
    // carry over.
    BenStorageRecord* child = w->openRecord;
    if (!child) return S_OK;
    BenElement* b = w->baseKey ? BenFindByKey(base, w->baseKey) : nullptr;
    BenStorageRecord* baseChild = child->base;
    // The base record opened earlier is reused just when it still belongs to the entry that
    // baseKey finds. Otherwise it is closed, and the child is joined to the entry found or to a
    // newly made one.
    if (!b || !baseChild || baseChild->ownEntry != b) {
        if (baseChild) {
            child->base = nullptr;
            BenCloseInstance(baseChild);
            baseChild = nullptr;
        }
        HRESULT hr = b ? BenOpenChildEntry(base, b, baseChildMode, &baseChild) : S_OK;
        if (!b) {
            BenElement* made = BenAddElement(base, w->record.name, BEN_TYPE_STORAGE);
            if (!made) return E_OUTOFMEMORY;
            hr = BenCreateChildEntry(base, made, baseChildMode, &baseChild);
            if (FAILED(hr)) {
                BenFreeElement(made);
                return hr;
            }
            b = made;
            // Remembering the new key lets the next commit find this storage in the base instead
            // of creating it a second time.
            w->baseKey = made->record.referenceKey;
        }
        if (FAILED(hr)) return hr;
        child->base = baseChild;
    }
    // Recurses with the pair of child records, so nested storages are committed before this
    // entry's own fields are copied.
    HRESULT hr = commitInto(child, baseChild);
    if (FAILED(hr)) return hr;
    copyFields(b->record, w->record);
    b->flags |= BEN_EF_DIRTY;
    BenMarkDirty(baseChild);
    return S_OK;
}

HRESULT commitInto(BenStorageRecord* working, BenStorageRecord* base) {
    if (base->reverted) return STG_E_REVERTED;
    HRESULT hr = S_OK;
    // 1. Base entries the working copy no longer refers to are destroyed.
    BenForEachChild(base, [&](BenElement& b) {
        // A changed stream that has its own copy does not keep its base entry. Say the base stream
        // has key 7 and the working entry has baseKey 7, is dirty and not inherited: entry 7 is
        // destroyed here, step 2 finds nothing under 7 and writes a new stream. Inherited entries,
        // storages and unchanged copies keep theirs.
        bool kept = false;
        BenForEachChild(working, [&](BenElement& w) {
            if (w.baseKey && w.baseKey == b.record.referenceKey &&
                ((w.flags & BEN_EF_INHERITED) || w.record.type == BEN_TYPE_STORAGE || !(w.flags & BEN_EF_DIRTY))) {
                kept = true;
                return false;
            }
            return true;
        });
        if (!kept) hr = BenDestroyEntry(base, &b);
        return SUCCEEDED(hr);
    });
    if (FAILED(hr)) return hr;
    // 2. Entries that stayed take the working fields; new and changed data is copied over.
    BenForEachChild(working, [&](BenElement& w) {
        if (w.flags & BEN_EF_HIDDEN) return true;
        BenElement* b = w.baseKey ? BenFindByKey(base, w.baseKey) : nullptr;
        // An inherited storage has not been opened for work, so it takes the next branch, where at
        // most its fields are copied. One with its own record needs the recursive commit.
        if (w.record.type == BEN_TYPE_STORAGE && !(w.flags & BEN_EF_INHERITED)) {
            hr = commitStorage(working, &w, base);
        } else if (b) {
            if (fieldsDiffer(b->record, w.record)) {
                copyFields(b->record, w.record);
                b->flags |= BEN_EF_DIRTY;
                BenMarkDirty(base);
            }
        } else if (w.record.type == BEN_TYPE_STREAM) {
            CMWObject object = nullptr;
            CMWValue value = nullptr;
            uint32_t size = 0;
            hr = BenOpenEntryValue(working, &w, &object, &value, &size);
            BenElement* made = SUCCEEDED(hr) ? BenAddElement(base, w.record.name, BEN_TYPE_STREAM) : nullptr;
            if (SUCCEEDED(hr) && !made) hr = E_OUTOFMEMORY;
            if (SUCCEEDED(hr)) {
                hr = createStreamCopy(base, made, value, size);
                if (SUCCEEDED(hr)) {
                    copyFields(made->record, w.record);
                    made->flags |= BEN_EF_DIRTY;
                    // Points the entry at its new base stream. With the dirty flag cleared below,
                    // a later commit sees it as kept and does not copy the data again.
                    w.baseKey = made->record.referenceKey;
                    BenMarkDirty(base);
                } else {
                    BenFreeElement(made);
                }
            }
            // Reached on success and failure alike; the handles are tested because the open may
            // have failed before setting them.
            CMWError err = CMW_NO_ERROR;
            if (value) CMWDropValue(&err, value);
            if (object) CMWDropObject(&err, object);
        }
        // Flags are cleared entry by entry. If the third of five entries fails, the first two are
        // already clean and matched to the base, while the third stays dirty for another attempt.
        if (SUCCEEDED(hr)) w.flags &= ~(BEN_EF_DIRTY | BEN_EF_COMMITTED);
        return SUCCEEDED(hr);
    });
    if (FAILED(hr)) return hr;
    BenElement* ownWorking = BenOwnEntry(working);
    BenElement* ownBase = BenOwnEntry(base);
    if (ownWorking && ownBase) {
        // The name has to be saved before copyFields overwrites it. It is put back just for a
        // record without a parent; a nested storage takes the working name, which carries a rename
        // into the base.
        char16_t keepName[BEN_NAME_UNITS];
        std::memcpy(keepName, ownBase->record.name, sizeof keepName);
        bool root = base->parent == nullptr;
        copyFields(ownBase->record, ownWorking->record);
        if (root) std::memcpy(ownBase->record.name, keepName, sizeof keepName);  // the file's own name
        ownBase->flags |= BEN_EF_DIRTY;
        BenMarkDirty(base);
    }
    working->directoryDirty = false;
    if (ownWorking) ownWorking->flags &= ~BEN_EF_DIRTY;
    return S_OK;
}
}  // namespace

// Returns the first match, or null. The result points into the record's own list, so it must not
// be used after that element is freed. Key 0 is not special here, which is why the commit code
// tests baseKey before calling.
BenElement* BenFindByKey(BenStorageRecord* record, DWORD key) {
    BenElement* found = nullptr;
    BenForEachChild(record, [&](BenElement& slot) {
        if (slot.record.referenceKey == key) {
            found = &slot;
            return false;
        }
        return true;
    });
    return found;
}

HRESULT BenOpenEntryValue(BenStorageRecord* record, BenElement* entry, CMWObject* object, CMWValue* value,
                          uint32_t* size) {
    *object = nullptr;
    *value = nullptr;
    *size = 0;
    // An inherited entry has no object in the working container yet, so both the container and the
    // key are switched to the base's. Without a base to read from, the entry counts as not found.
    BenStorageRecord* holder = record;
    DWORD key = entry->record.referenceKey;
    if (entry->flags & BEN_EF_INHERITED) {
        holder = record->base;
        key = entry->baseKey;
        if (!holder) return STG_E_FILENOTFOUND;
    }
    HRESULT hr = BenResolveKey(holder, key, object, STG_E_FILENOTFOUND);
    if (FAILED(hr)) return hr;
    BenRootRecord* root = holder->root;
    CMWError err = CMW_NO_ERROR;
    *value = CMWOpenValue(&err, *object, root->streamProperty, root->streamType);
    hr = BenErrorToHResult(err, STG_E_ABNORMALAPIEXIT);
    // A null value without a reported error is turned into a failure, so on success the caller can
    // rely on both handles.
    if (SUCCEEDED(hr) && !*value) hr = STG_E_ABNORMALAPIEXIT;
    if (SUCCEEDED(hr)) {
        *size = CMWValueSize(&err, *value);
        hr = BenErrorToHResult(err, STG_E_ABNORMALAPIEXIT);
    }
    if (FAILED(hr)) {
        // The failure is already held in hr, so err can be reset for the cleanup calls. Both
        // outputs end up null, and the caller has nothing to drop.
        err = CMW_NO_ERROR;
        if (*value) CMWDropValue(&err, *value);
        CMWDropObject(&err, *object);
        *object = nullptr;
        *value = nullptr;
    }
    return hr;
}

HRESULT BenMakeWorkingCopy(BenStorageRecord* base, DWORD mode, BenStorageRecord** out) {
    *out = nullptr;
    char16_t scratchName[BEN_MAX_PATH_UNITS] = {};
    HRESULT hr = BenGetTempFileName(scratchName, nullptr);
    if (FAILED(hr)) return hr;
    // The scratch root shares the session of the base.
    BenRootOpen how{scratchName, scratchMode, true, base->session, nullptr, nullptr, nullptr};
    BenStorageRecord* working = nullptr;
    hr = BenOpenRootRecord(how, &working);
    if (FAILED(hr)) {
        BenDeleteFile(scratchName);
        return hr;
    }
    working->workingCopy = true;
    working->transacted = true;
    working->mode = mode;
    working->transactedMode = STGM_TRANSACTED;
    working->base = base;
    // The working copy goes by the name of its base, not by the scratch path.
    lstrcpynW(working->name, base->name, BEN_MAX_PATH_UNITS);
    if (BenElement* own = BenOwnEntry(working); own && BenOwnEntry(base)) {
        own->record = BenOwnEntry(base)->record;
        own->flags = 0;
    }
    working->directoryDirty = false;
    if (BenElement* own = BenOwnEntry(working)) own->flags &= ~BEN_EF_DIRTY;
    hr = inheritEntries(working, base);
    if (FAILED(hr)) {
        // Detached first, so that tearing down the half-built copy does not reach the base, whose
        // use passes over just on success.
        working->base = nullptr;
        BenRevertSubtree(working);
        BenReleaseStorageRecord(working);
        return hr;
    }
    *out = working;
    return S_OK;
}

HRESULT BenOpenWorkingChild(BenStorageRecord* parent, BenElement* entry, DWORD mode, BenStorageRecord** out) {
    *out = nullptr;
    // A child opened before is handed out again with its uncommitted changes; it takes the newly
    // requested mode, and both counts go up for the new opener.
    if (BenStorageRecord* kept = entry->openRecord) {
        ++kept->useCount;
        ++kept->openCount;
        kept->mode = mode;
        *out = kept;
        return S_OK;
    }
    BenStorageRecord* record = nullptr;
    HRESULT hr;
    if (entry->flags & BEN_EF_INHERITED) {
        BenStorageRecord* base = parent->base;
        BenElement* inBase = base ? BenFindByKey(base, entry->baseKey) : nullptr;
        if (!inBase) return STG_E_FILENOTFOUND;
        BenStorageRecord* baseChild = nullptr;
        // Without write access on the base, its child is opened with the sharing flag alone, which
        // means read access since STGM_READ is 0.
        DWORD baseMode = BenHasWriteAccess(base->mode) ? baseChildMode : STGM_SHARE_EXCLUSIVE;
        hr = BenOpenChildEntry(base, inBase, baseMode, &baseChild);
        if (FAILED(hr)) return hr;
        // Creating the child replaces data in the entry, so the record is saved and then restored
        // except for its key. With key 7 inherited and key 12 given to the new storage, the entry
        // ends with its old fields, referenceKey 12 and baseKey 7.
        BenDirectoryRecord saved = entry->record;
        hr = BenCreateChildEntry(parent, entry, mode, &record);
        if (FAILED(hr)) {
            entry->record = saved;
            BenCloseInstance(baseChild);
            return hr;
        }
        DWORD key = entry->record.referenceKey;
        entry->record = saved;
        entry->record.referenceKey = key;
        // Opening a storage is not a change in itself, so the entry becomes the working copy's own
        // without being dirty.
        entry->flags &= ~(BEN_EF_INHERITED | BEN_EF_DIRTY);
        record->base = baseChild;
        record->directoryDirty = false;
        // Just one level is filled in; deeper storages get their working records when they are
        // opened in turn.
        hr = inheritEntries(record, baseChild);
    } else {
        hr = BenOpenChildEntry(parent, entry, mode, &record);
    }
    if (FAILED(hr)) {
        if (record) {
            BenRevertSubtree(record);
            BenReleaseStorageRecord(record);
        }
        return hr;
    }
    record->workingCopy = true;
    // The entry holds on to the record, so changes outlive the caller's close. BenRevertChildren
    // cuts this link and gives the kept use back.
    entry->openRecord = record;
    entry->flags |= BEN_EF_KEPT_OPEN;
    ++record->useCount;  // the kept use
    *out = record;
    return S_OK;
}

HRESULT BenMaterializeStream(BenStorageRecord* parent, BenElement* entry) {
    CMWObject object = nullptr;
    CMWValue value = nullptr;
    uint32_t size = 0;
    HRESULT hr = BenOpenEntryValue(parent, entry, &object, &value, &size);
    if (FAILED(hr)) return hr;
    BenDirectoryRecord saved = entry->record;
    // Cleared before the copy is created, because from here the entry stands for a stream in the
    // working container. A failure sets it again, so reads go through the base as before. baseKey
    // is untouched in both cases.
    entry->flags &= ~BEN_EF_INHERITED;
    hr = createStreamCopy(parent, entry, value, size);
    // The new key must be read before the saved record overwrites it.
    DWORD key = entry->record.referenceKey;
    entry->record = saved;
    if (SUCCEEDED(hr)) {
        entry->record.referenceKey = key;
    } else {
        entry->flags |= BEN_EF_INHERITED;
    }
    CMWError err = CMW_NO_ERROR;
    CMWDropValue(&err, value);
    CMWDropObject(&err, object);
    return hr;
}

HRESULT BenCommitWorkingCopy(BenStorageRecord* working) {
    BenStorageRecord* base = working->base;
    if (!base) return STG_E_REVERTED;
    HRESULT hr = commitInto(working, base);
    BenStorageRecord* baseTop = BenTopRecord(base);
    BenRootRecord* root = baseTop->root;
    // A tree holding half a commit is never written until a commit into it completes.
    root->holdsHalfCommit = FAILED(hr);
    // When the base is itself part of a working copy nothing is written yet; the changes reach the
    // file when the outer copy is committed.
    if (SUCCEEDED(hr) && !baseTop->workingCopy) hr = BenWriteTree(baseTop);
    if (FAILED(hr)) {
        BenMarkCommitFailed(root);  // the last durable state stays; the working copy keeps the changes
        return hr;
    }
    if (root->finalName[0]) {  // built under a temporary name: put it in place in one step
        if (root->heldFile) BenCloseFileHandle(root->heldFile);
        root->heldFile = nullptr;
        BenHandlerState* state = root->refCon->state;
        // The logical position is saved across the close and reopen and restored below, with
        // positionKnown cleared because the new handle starts at offset 0.
        DWORD position = state->position;
        BenReleaseFileBuffer(state);
        BenCloseFileHandle(state->file);  // the rename needs the file closed; it is reopened at once
        state->file = INVALID_HANDLE_VALUE;
        hr = BenReplaceFile(state->wideName, root->finalName);
        if (SUCCEEDED(hr)) {
            if (!BenRenameRefCon(root->refCon, root->finalName))
                lstrcpynW(state->wideName, root->finalName, BEN_MAX_PATH_UNITS);
            // The file now stands under its final name and must outlive the release, so
            // delete-on-release is taken off both modes. Clearing finalName makes later commits
            // skip this step.
            root->refCon->mode &= ~STGM_DELETEONRELEASE;
            baseTop->mode &= ~STGM_DELETEONRELEASE;
            root->finalName[0] = 0;
        }
        // Runs after a failed replacement too: wideName then still holds the temporary name, so
        // the container gets a usable handle back before the error is returned. finalName stays
        // set, and the next commit tries the replacement again.
        state->file = CreateFileW(state->wideName, GENERIC_READ | GENERIC_WRITE, BenShareModeOfStgm(root->refCon->mode),
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (state->file == INVALID_HANDLE_VALUE) {
            BenMarkCommitFailed(root);
            return FAILED(hr) ? hr : BenWin32ErrorToHResult(GetLastError());
        }
        state->positionKnown = 0;  // placed again at the next transfer
        state->position = position;
        state->seekCacheValid = 0;
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

void BenRevertChildren(BenStorageRecord* record) {
    // The loop ends because closing with unlink takes the stream off the head of the list.
    while (BenStreamRecord* stream = record->firstStream) {
        BenCloseStreamRecord(stream, true);
        stream->reverted = true;
    }
    // Children kept open by their entry are passed over here and handled in the walk below, so
    // they are not reverted twice.
    for (BenStorageRecord* child = record->firstChild; child; child = child->nextSibling)
        if (!(child->ownEntry && child->ownEntry->openRecord == child)) BenRevertSubtree(child);
    BenForEachChild(record, [](BenElement& slot) {
        if ((slot.flags & BEN_EF_KEPT_OPEN) && slot.openRecord) {
            BenStorageRecord* kept = slot.openRecord;
            slot.flags &= ~BEN_EF_KEPT_OPEN;
            slot.openRecord = nullptr;
            BenRevertSubtree(kept);
            // Others may still hold the record after this release, while the entry can be freed by
            // the caller, so the pointer back to it is cleared.
            kept->ownEntry = nullptr;
            BenReleaseStorageRecord(kept);
        }
        return true;
    });
}

HRESULT BenRevertWorkingCopy(BenStorageRecord* working) {
    // Children go first because their records refer to entries that are freed below. This happens
    // even when the base is gone and STG_E_REVERTED is returned.
    BenRevertChildren(working);
    BenStorageRecord* base = working->base;
    if (!base || base->reverted) return STG_E_REVERTED;
    // In a record without a parent the first slot is left in place, and clearing the flag limits
    // that to one slot. A nested record skips none.
    bool first = working->parent == nullptr;
    BenForEachSlot(working, [&](BenElement& slot) {
        if (first) {
            first = false;
            return true;
        }
        if (slot.record.type != BEN_TYPE_FREE) {
            // The object is removed while the slot still holds the key that leads to it.
            BenRemoveElementObject(working, &slot);
            BenFreeElement(&slot);
        }
        return true;
    });
    if (BenElement* own = BenOwnEntry(working); own && BenOwnEntry(base)) {
        own->record = BenOwnEntry(base)->record;
        own->flags = 0;
    }
    working->directoryDirty = false;
    // The list is filled as for a fresh working copy, with each entry inherited again and no data
    // copied.
    return inheritEntries(working, base);
}
