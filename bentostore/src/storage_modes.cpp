// The STGM mode rules of every open and create: valid flags, limits from the parent, share conflicts.
#include "storage_modes.h"
#include "stream_record.h"

// Decides whether a STGM mode may be used, in three steps that need no container access.
// BenCheckStgmFlags looks at the mode alone, BenModeExceedsParent compares it with the parent
// storage, and BenEntryConflicts compares it with the open instances of the same entry, using
// BenShareConflict for each pair. The functions change nothing and keep no state.
bool BenCheckStgmFlags(DWORD mode) {
    DWORD share = mode & STGM_SHARE_MASK;
    if (share != 0 && share != STGM_SHARE_EXCLUSIVE && share != STGM_SHARE_DENY_WRITE &&
        share != STGM_SHARE_DENY_READ && share != STGM_SHARE_DENY_NONE)
        return false;
    if ((mode & STGM_WRITE) && (mode & STGM_READWRITE)) return false;
    if ((mode & STGM_CONVERT) && (mode & STGM_CREATE)) return false;
    bool writes = BenHasWriteAccess(mode);
    if ((mode & STGM_PRIORITY) && ((mode & STGM_TRANSACTED) || writes)) return false;
    if (!(mode & (STGM_TRANSACTED | STGM_PRIORITY))) {
        // In direct mode a writer has to keep others out: STGM_READWRITE with
        // STGM_SHARE_DENY_WRITE fails here, but passes once STGM_TRANSACTED is added.
        if (writes && share != STGM_SHARE_EXCLUSIVE && share != STGM_SHARE_DENY_READ) return false;
        if (!writes && share != STGM_SHARE_EXCLUSIVE && share != STGM_SHARE_DENY_READ && share != STGM_SHARE_DENY_WRITE)
            return false;
    }
    // A set bit outside this mask refuses the mode, even when the tests above all passed.
    return (mode & ~DWORD(0x04071073)) == 0;
}

bool BenModeExceedsParent(const BenStorageRecord* parent, DWORD mode) {
    // A transacted parent or a working copy puts no limit on its children.
    if ((parent->mode & STGM_TRANSACTED) || parent->workingCopy) return false;
    DWORD parentAccess = parent->mode & STGM_ACCESS_MASK, access = mode & STGM_ACCESS_MASK;
    DWORD parentShare = parent->mode & STGM_SHARE_MASK, share = mode & STGM_SHARE_MASK;
    // Compares the STGM values as numbers. Access rises from read (0) over write (1) to read-write
    // (2), so a read-only parent refuses a writing child. An exclusive parent (0x10) refuses a
    // child asking for STGM_SHARE_DENY_WRITE (0x20).
    if (parentAccess < access || parentShare < share) return true;
    // Read access is 0 and so never the larger number; a write-only parent needs this extra test
    // to refuse a reading child.
    return parentAccess == STGM_WRITE && access == 0;
}

bool BenShareConflict(DWORD openMode, DWORD requestedMode) {
    auto exclusive = [](DWORD m) { return (m & STGM_SHARE_EXCLUSIVE) || (m & STGM_PRIORITY); };
    auto denyWrite = [](DWORD m) { return (m & STGM_SHARE_DENY_WRITE) != 0; };
    auto reads = [](DWORD m) { return (m & STGM_ACCESS_MASK) != STGM_WRITE; };
    auto denyRead = [](DWORD m) { return (m & STGM_SHARE_MASK) == STGM_SHARE_DENY_READ; };
    if (exclusive(openMode) || exclusive(requestedMode)) return true;
    // Either side can object: a reader asking for STGM_SHARE_DENY_WRITE conflicts with an open
    // writer, though that writer denied nothing itself.
    if (BenHasWriteAccess(openMode) && denyWrite(requestedMode)) return true;
    if (BenHasWriteAccess(requestedMode) && denyWrite(openMode)) return true;
    if (reads(openMode) && denyRead(requestedMode)) return true;
    return reads(requestedMode) && denyRead(openMode);
}

bool BenEntryConflicts(BenStorageRecord* parent, BenElement* entry, DWORD mode) {
    for (BenStorageRecord* child = parent->firstChild; child; child = child->nextSibling)
        if (child->ownEntry == entry && !child->reverted && child->openCount > 0 && BenShareConflict(child->mode, mode))
            return true;
    // The entry can also point at a record directly. With openCount 0 it is merely kept, and does
    // not block a new open.
    if (entry->openRecord && entry->openRecord->openCount > 0 && BenShareConflict(entry->openRecord->mode, mode))
        return true;
    for (BenStreamRecord* s = parent->firstStream; s; s = s->next)
        if (s->entry == entry && !s->reverted && BenShareConflict(s->mode, mode)) return true;
    return false;
}
