// The tree of storages and streams inside one container: the 204-byte directory record, the
// in-memory elements and storage records, and reading, writing and closing directories.
//
// Layout in the container: a root storage is an object with a value "OleRootStorage" of type
// "Ole2DirectoryStruct"; a sub-storage has "OleStorage" / "Ole2DirectoryStruct"; a stream has
// "OleStream" / "StreamData" holding its bytes. A directory value is an array of 204-byte records;
// in a root's directory record 0 is the root's own entry (taken by position) and the children
// follow. A child is reached through the 4-byte reference key kept in its record.
#pragma once
#include "casklib/casklib.h"
#include "file_layer.h"
#include "handlers.h"
#include "memory_base.h"
#include "sessions.h"

inline constexpr DWORD BEN_TAG_ROOT = 0x47545352;     // "RSTG"
inline constexpr DWORD BEN_TAG_STORAGE = 0x47525453;  // "STRG"

inline constexpr DWORD BEN_TYPE_FREE = 0;
inline constexpr DWORD BEN_TYPE_STORAGE = 1;
inline constexpr DWORD BEN_TYPE_STREAM = 2;
inline constexpr DWORD BEN_TYPE_LOCKBYTES = 3;

inline constexpr uint32_t BEN_RECORD_SIZE = 204;
inline constexpr uint32_t BEN_RECORDS_PER_CHUNK = 5;
inline constexpr uint32_t BEN_CHUNK_SIZE = BEN_RECORD_SIZE * BEN_RECORDS_PER_CHUNK;  // 1020
inline constexpr int BEN_NAME_UNITS = 68;
inline constexpr int BEN_MAX_ELEMENT_NAME = 31;  // caller names have fewer than 32 units

// Element flags (memory only).
enum : DWORD {
    BEN_EF_INHERITED = 0x01,  // copied from the base of a working copy; the data lives there
    BEN_EF_SHADOWED = 0x02,
    BEN_EF_HIDDEN = 0x08,
    BEN_EF_COMMITTED = 0x10,
    BEN_EF_DIRTY = 0x20,      // the entry's fields changed: the directory holding it is rewritten
    BEN_EF_KEPT_OPEN = 0x40,  // a working copy keeps the element's record
    BEN_EF_REOPEN = 0x80,
};

// The directory record as stored: little-endian, written and read byte by byte.
struct BenDirectoryRecord {
    char16_t name[BEN_NAME_UNITS];
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    CLSID clsid;
    DWORD stateBits;
    DWORD type;
    DWORD referenceKey;
    DWORD version1;
    DWORD version2;
    DWORD reserved[2];  // zero on disk
};
static_assert(sizeof(BenDirectoryRecord) == BEN_RECORD_SIZE);
static_assert(offsetof(BenDirectoryRecord, mtime) == 136 && offsetof(BenDirectoryRecord, ctime) == 144 &&
              offsetof(BenDirectoryRecord, atime) == 152 && offsetof(BenDirectoryRecord, clsid) == 160 &&
              offsetof(BenDirectoryRecord, stateBits) == 176 && offsetof(BenDirectoryRecord, type) == 180 &&
              offsetof(BenDirectoryRecord, referenceKey) == 184 && offsetof(BenDirectoryRecord, version1) == 188 &&
              offsetof(BenDirectoryRecord, version2) == 192 && offsetof(BenDirectoryRecord, reserved) == 196);

void BenEncodeRecord(const BenDirectoryRecord& record, uint8_t* out /* 204 bytes */);
void BenDecodeRecord(const uint8_t* in /* 204 bytes */, BenDirectoryRecord* record);

struct BenStorageRecord;
struct BenStreamRecord;

struct BenElement {
    BenDirectoryRecord record;
    BenStorageRecord* openRecord;  // the element's open (or kept) storage record
    DWORD flags;
    DWORD baseKey;  // key of the counterpart in the base's directory that holds the same data
};

inline constexpr int BEN_ELEMENTS_PER_BLOCK = 5;
struct BenElementBlock : CBenMemoryBase {
    BenElement slots[BEN_ELEMENTS_PER_BLOCK];
    BenElementBlock* next;
};

// Shared by every storage record of one container.
struct BenRootRecord : CBenMemoryBase {
    DWORD tag;
    CMWProperty rootProperty;
    CMWProperty storageProperty;
    CMWType directoryType;
    CMWProperty streamProperty;
    CMWType streamType;
    BenHandlerRefCon* refCon;
    CMWSession session;
    CMWContainer container;
    bool callersContainer;  // container, object and refcon belong to a caller
    bool abortOnClose;      // a failed write or commit: the last durable state must stay
    bool commitsOnly;       // the base of a transacted root: written by its explicit commits alone
    bool commitPending;     // a commit failed: the next one runs even when nothing is marked dirty
    bool holdsHalfCommit;   // a working copy's commit into this tree failed halfway: not to be written
    bool lostCloseWrite;    // a child's directory failed to be written at its close: never written again
    char16_t finalName[BEN_MAX_PATH_UNITS];  // transacted root built under a temporary name
    HANDLE heldFile;                         // keeps the file of the final name open meanwhile
    CMWObject callerObject;                  // the caller's root object: its handle stays the caller's
};

struct BenStorageRecord : CBenMemoryBase {
    DWORD tag;
    BenRootRecord* root;
    BenStorageRecord* parent;
    BenElementBlock* elements;
    BenElement* ownEntry;  // a child's entry in its parent's list (a root's is slot 0)
    CMWObject object;
    CMWValue directory;
    BenStorageRecord* firstChild;
    BenStorageRecord* nextSibling;
    BenStreamRecord* firstStream;
    char16_t name[BEN_MAX_PATH_UNITS];
    DWORD mode;
    DWORD transactedMode;
    bool workingCopy;  // lives in a scratch container; inherited entries live in `base`
    bool transacted;   // the top of a transaction: Commit publishes into `base`, Revert refills
    bool createdHere;
    bool reverted;
    bool directoryDirty;
    DWORD useCount;
    DWORD openCount;
    BenStorageRecord* base;
    CBenSessionRef* session;
};

// ---- elements ----
BenElement* BenFirstSlot(BenStorageRecord* record);
// Visits every slot in list order (free ones too); stop early by returning false.
template <typename F>
void BenForEachSlot(BenStorageRecord* record, F visit) {
    for (BenElementBlock* block = record->elements; block; block = block->next)
        for (BenElement& slot : block->slots)
            if (!visit(slot)) return;
}
// Visits the in-use child entries (a root's own entry left out).
template <typename F>
void BenForEachChild(BenStorageRecord* record, F visit) {
    bool skipFirst = record->parent == nullptr;
    BenForEachSlot(record, [&](BenElement& slot) {
        if (skipFirst) {
            skipFirst = false;
            return true;
        }
        if (slot.record.type == BEN_TYPE_FREE) return true;
        return visit(slot);
    });
}
BenElement* BenAddElement(BenStorageRecord* record, const char16_t* name, DWORD type);
BenElement* BenFindElement(BenStorageRecord* record, const char16_t* name);
void BenFreeElement(BenElement* element);
void BenFreeElements(BenStorageRecord* record);
bool BenGrowElements(BenStorageRecord* record, uint32_t blocks);
void BenStampNewElement(BenElement* element);
bool BenCheckElementName(const char16_t* name);
void BenSetElementName(BenElement* element, const char16_t* name);
// The element's own entry: a child's entry in its parent, a root's record 0; null when absent.
BenElement* BenOwnEntry(BenStorageRecord* record);
// A change in the record: its directory and every directory above it must be rewritten.
void BenMarkDirty(BenStorageRecord* record);
bool BenHasWriteAccess(DWORD mode);

// ---- records ----
// The root record at the top of the record's tree (the record itself for a root).
BenStorageRecord* BenTopRecord(BenStorageRecord* record);
// After a failed write or commit: the last durable state stays, and the next commit must run.
void BenMarkCommitFailed(BenRootRecord* root);
bool BenRegisterNames(BenRootRecord* root);
HRESULT BenReadDirectory(BenStorageRecord* record, uint32_t size, uint32_t* bytesRead);
HRESULT BenWriteDirectory(BenStorageRecord* record);
HRESULT BenWriteTree(BenStorageRecord* root);
HRESULT BenCloseContainer(BenStorageRecord* record, bool closeChildren);
void BenReleaseStorageRecord(BenStorageRecord* record);
// One open instance of the record ends: the last one closes its subtree; then its use is released.
void BenCloseInstance(BenStorageRecord* record);
// Destroys an entry of a record: open instances are reverted and the element's objects removed.
HRESULT BenDestroyEntry(BenStorageRecord* record, BenElement* entry);
// Resolves a key of the record's directory value to its object (one use, drop it when done).
HRESULT BenResolveKey(BenStorageRecord* record, DWORD key, CMWObject* object, HRESULT fallback);
HRESULT BenMakeKey(BenStorageRecord* record, CMWObject object, DWORD* key, HRESULT fallback);
// A new object of the root's container holding one value of the property and type.
HRESULT BenCreateObjectWithValue(BenRootRecord* root, CMWProperty property, CMWType type, CMWObject* object,
                                 CMWValue* value);
// Removes an element's object from the container, recursively for storages.
HRESULT BenRemoveElementObject(BenStorageRecord* record, BenElement* element);

// Opening records (the bookkeeping side of CBenStorage::OpenStorageRecord).
struct BenRootOpen {
    const char16_t* name;
    DWORD mode;
    bool create;
    CBenSessionRef* session;
    CMWContainer callerContainer;
    CMWObject callerObject;
    void* callerRefCon;
};
HRESULT BenOpenRootRecord(const BenRootOpen& how, BenStorageRecord** out);
HRESULT BenOpenChildRecord(BenStorageRecord* parent, const char16_t* name, DWORD mode, bool create,
                           BenStorageRecord** out);
// Makes a new storage object and directory for an existing entry of the parent.
HRESULT BenCreateChildEntry(BenStorageRecord* parent, BenElement* entry, DWORD mode, BenStorageRecord** out);
// A child record over an existing entry (found by the caller).
HRESULT BenOpenChildEntry(BenStorageRecord* parent, BenElement* entry, DWORD mode, BenStorageRecord** out);
// Finds an open storage record of the parent by entry.
BenStorageRecord* BenOpenChildOf(BenStorageRecord* parent, BenElement* entry);
// Marks the record and everything open below it reverted, closing their handles.
void BenRevertSubtree(BenStorageRecord* record);
