// Directory records, element lists and storage records: reading and writing directories,
// opening roots and children, writing the tree back and closing containers.
#include "storage_tree.h"
#include <cstring>
#include "error_map.h"
#include "platform/little_endian.h"
#include "platform/wide_text.h"
#include "platform/file_time.h"
#include "platform/pointer_probes.h"
#include "open_streams.h"

namespace {
using littleEndian::get32;
using littleEndian::getGuid;
using littleEndian::getTime;
using littleEndian::put32;
using littleEndian::putGuid;
using littleEndian::putTime;

// References are passed as four raw bytes, while directory records hold them as a number. The byte
// order here must match get32 in BenMakeKey, or a stored key would no longer name its object.
void keyBytes(DWORD key, uint8_t out[4]) { put32(out, key); }

// Clears the caller's variable as well, so a second call on the same field does nothing. The
// cleanup paths rely on this and call it without asking how far an open got. An error from the
// drop is ignored.
void dropValue(CMWValue& value) {
    if (!value) return;
    CMWError err = CMW_NO_ERROR;
    CMWDropValue(&err, value);
    value = nullptr;
}
// Gives up the handle only. Deleting the object from the container takes a CMWRemoveObject call
// before it.
void dropObject(CMWObject& object) {
    if (!object) return;
    CMWError err = CMW_NO_ERROR;
    CMWDropObject(&err, object);
    object = nullptr;
}

// Puts the child at the head of the list and takes no use of the parent; adoptChild does that
// beside it.
void linkChild(BenStorageRecord* parent, BenStorageRecord* child) {
    child->nextSibling = parent->firstChild;
    parent->firstChild = child;
}
// Walks the links instead of the nodes, so the first child needs no special case, and a child that
// is not in the list changes nothing. The parent pointer stays set, because
// BenReleaseStorageRecord still reads it afterwards.
void unlinkChild(BenStorageRecord* child) {
    if (!child->parent) return;
    for (BenStorageRecord** link = &child->parent->firstChild; *link; link = &(*link)->nextSibling) {
        if (*link == child) {
            *link = child->nextSibling;
            break;
        }
    }
    child->nextSibling = nullptr;
}

// The caller owns the one use the record starts with. It does not count as open until adoptChild
// or BenOpenRootRecord sets openCount. The session reference taken here is given back in
// freeStorageRecord.
BenStorageRecord* newStorageRecord(const char16_t* name, DWORD mode, CBenSessionRef* session) {
    auto* record = new BenStorageRecord;
    if (!record) return nullptr;
    record->tag = BEN_TAG_STORAGE;
    if (name) lstrcpynW(record->name, name, BEN_MAX_PATH_UNITS);
    record->mode = mode;
    record->transactedMode = mode & STGM_TRANSACTED;
    record->useCount = 1;
    record->session = session;
    if (session) session->AddRef();
    return record;
}

// Frees the elements, the session reference and the memory. The directory and object handles must
// have been dropped before, and the root record is left for the caller.
void freeStorageRecord(BenStorageRecord* record) {
    BenFreeElements(record);
    if (record->session) record->session->Release();
    delete record;
}

// A new record for an entry of the parent, not yet linked below it.
BenStorageRecord* newChildRecord(BenStorageRecord* parent, BenElement* entry, DWORD mode) {
    BenStorageRecord* record = newStorageRecord(entry->record.name, mode, parent->session);
    if (!record) return nullptr;
    record->root = parent->root;
    record->parent = parent;
    record->ownEntry = entry;
    // Passed down at every level, so whatever is opened below a working copy is a working copy
    // too.
    record->workingCopy = parent->workingCopy;
    return record;
}

// Links a newly opened or made child record below its parent, open once.
void adoptChild(BenStorageRecord* parent, BenStorageRecord* record) {
    // Each linked child holds one use of its parent, given back at the end of
    // BenReleaseStorageRecord. A parent record therefore outlives its children, even when its own
    // storage object goes first.
    ++parent->useCount;
    linkChild(parent, record);
    record->openCount = 1;
}
}  // namespace

BenStorageRecord* BenTopRecord(BenStorageRecord* record) {
    while (record->parent) record = record->parent;
    return record;
}

// ---- the record format ----

void BenEncodeRecord(const BenDirectoryRecord& r, uint8_t* out) {
    // Callers reuse one buffer for record after record; clearing it keeps bytes no field covers
    // from carrying over.
    std::memset(out, 0, BEN_RECORD_SIZE);
    // Units are stored low byte first: u'A' (0x0041) becomes 41 00.
    for (int i = 0; i < BEN_NAME_UNITS; ++i) {
        out[2 * i] = uint8_t(r.name[i]);
        out[2 * i + 1] = uint8_t(r.name[i] >> 8);
    }
    // Modification time comes before creation time. The offsets must agree with BenDecodeRecord:
    // three 8-byte times from 136, the 16-byte class id at 160, then five 4-byte fields from 176
    // to 195.
    putTime(out + 136, r.mtime);
    putTime(out + 144, r.ctime);
    putTime(out + 152, r.atime);
    putGuid(out + 160, r.clsid);
    put32(out + 176, r.stateBits);
    put32(out + 180, r.type);
    put32(out + 184, r.referenceKey);
    put32(out + 188, r.version1);
    put32(out + 192, r.version2);
}

void BenDecodeRecord(const uint8_t* in, BenDirectoryRecord* r) {
    for (int i = 0; i < BEN_NAME_UNITS; ++i) r->name[i] = char16_t(in[2 * i] | (in[2 * i + 1] << 8));
    r->name[BEN_NAME_UNITS - 1] = 0;  // a damaged name never runs past its field
    r->mtime = getTime(in + 136);
    r->ctime = getTime(in + 144);
    r->atime = getTime(in + 152);
    r->clsid = getGuid(in + 160);
    r->stateBits = get32(in + 176);
    r->type = get32(in + 180);
    r->referenceKey = get32(in + 184);
    r->version1 = get32(in + 188);
    r->version2 = get32(in + 192);
    // Not taken from the container, and BenEncodeRecord does not write these fields either, so old
    // contents there are not carried along.
    r->reserved[0] = r->reserved[1] = 0;
}

// ---- elements ----

BenElement* BenFirstSlot(BenStorageRecord* record) {
    // Null until a block exists. In a root this slot is the root's own entry; in a child it is an
    // ordinary element slot.
    return record->elements ? &record->elements->slots[0] : nullptr;
}

// Makes the chain at least this many blocks long and leaves existing blocks as they are. Blocks
// are linked and never moved, so pointers to elements, such as ownEntry, stay valid while the list
// grows. Blocks added before a failure remain in the chain.
bool BenGrowElements(BenStorageRecord* record, uint32_t blocks) {
    BenElementBlock** link = &record->elements;
    for (uint32_t i = 0; i < blocks; ++i) {
        if (!*link) {
            *link = new BenElementBlock;
            if (!*link) return false;
        }
        link = &(*link)->next;
    }
    return true;
}

// Takes the first free slot, or the first slot of a new block when none is free. It neither looks
// for an element of the same name nor marks the directory dirty; both are left to the caller.
BenElement* BenAddElement(BenStorageRecord* record, const char16_t* name, DWORD type) {
    bool isRoot = record->parent == nullptr;
    if (isRoot && !BenGrowElements(record, 1)) return nullptr;  // slot 0 stays the root's own
    BenElement* found = nullptr;
    bool first = true;
    BenForEachSlot(record, [&](BenElement& slot) {
        // The root's first slot is passed over even when it is free. A child element placed there
        // would be written as record 0 and read back as the root's own entry.
        bool reserved = isRoot && first;
        first = false;
        if (!reserved && slot.record.type == BEN_TYPE_FREE) {
            found = &slot;
            return false;
        }
        return true;
    });
    if (!found) {
        BenElementBlock** link = &record->elements;
        while (*link) link = &(*link)->next;
        *link = new BenElementBlock;
        if (!*link) return nullptr;
        found = &(*link)->slots[0];
    }
    std::memset(found, 0, sizeof(BenElement));
    found->record.type = type;
    BenSetElementName(found, name);
    return found;
}

void BenSetElementName(BenElement* element, const char16_t* name) {
    // The whole field goes to the container, not just the text up to the terminator. Renaming
    // "Contents" to "A" would otherwise leave "ntents" behind the new name. Names that do not fit
    // are cut to BEN_NAME_UNITS - 1 units.
    std::memset(element->record.name, 0, sizeof element->record.name);
    if (name) lstrcpynW(element->record.name, name, BEN_NAME_UNITS);
}

// The comparison is case-sensitive and ignores the type, so a caller that wants a storage must
// check for one. Hidden elements count as absent.
BenElement* BenFindElement(BenStorageRecord* record, const char16_t* name) {
    BenElement* found = nullptr;
    BenForEachChild(record, [&](BenElement& slot) {
        if ((slot.flags & BEN_EF_HIDDEN) == 0 && wcscmp(slot.record.name, name) == 0) {
            found = &slot;
            return false;
        }
        return true;
    });
    return found;
}

// Zeroing is what makes the slot free for BenAddElement; its block stays allocated. Pointers to
// the slot have to be cleared by then, as BenDestroyEntry does with ownEntry, or they would follow
// the slot's next user.
void BenFreeElement(BenElement* element) {
    if (element) std::memset(element, 0, sizeof(BenElement));
}

void BenFreeElements(BenStorageRecord* record) {
    BenElementBlock* block = record->elements;
    while (block) {
        BenElementBlock* next = block->next;
        delete block;
        block = next;
    }
    record->elements = nullptr;
}

// Reads the clock once, so the three times of a new element are equal.
void BenStampNewElement(BenElement* element) {
    FILETIME now = fileTimeNow();
    element->record.ctime = now;
    element->record.mtime = now;
    element->record.atime = now;
}

bool BenCheckElementName(const char16_t* name) {
    if (!name || IsBadReadPtr(name, sizeof(char16_t))) return false;
    if (name[0] == u'!') return false;  // the library's own shadow names
    int length = 0;
    for (const char16_t* p = name; *p; ++p, ++length) {
        // Reached only for a unit that is not the terminator, so a name of exactly
        // BEN_MAX_ELEMENT_NAME units passes and one unit more fails.
        if (length >= BEN_MAX_ELEMENT_NAME) return false;
        if (*p == u'!' || *p == u'/' || *p == u':' || *p == u'\\') return false;
    }
    return true;
}

// A root's entry is slot 0 of its own list, a child's entry a slot in its parent's list. Null is a
// normal answer: slot 0 may be missing or free, and BenDestroyEntry takes the entry away from
// records that are still held. Callers must test for it.
BenElement* BenOwnEntry(BenStorageRecord* record) {
    if (!record) return nullptr;
    if (record->parent) return record->ownEntry;
    BenElement* slot0 = BenFirstSlot(record);
    return slot0 && slot0->record.type != BEN_TYPE_FREE ? slot0 : nullptr;
}

// Goes up to the root, because a directory is only written when its own record is marked. Changing
// B in root/A/B marks B, A and the root.
void BenMarkDirty(BenStorageRecord* record) {
    for (BenStorageRecord* r = record; r; r = r->parent) {
        r->directoryDirty = true;
        if (BenElement* own = BenOwnEntry(r)) own->flags |= BEN_EF_DIRTY;
    }
}

// STGM_READ is 0 and cannot be tested as a bit, so a mode with neither write bit counts as
// reading.
bool BenHasWriteAccess(DWORD mode) { return (mode & (STGM_WRITE | STGM_READWRITE)) != 0; }

// ---- keys and objects ----

HRESULT BenResolveKey(BenStorageRecord* record, DWORD key, CMWObject* object, HRESULT fallback) {
    *object = nullptr;
    // Key 0 means that the element has no object. Other keys are looked up in this record's
    // directory value, so the record must be the storage that contains the element, not the
    // element's own record.
    if (key == 0 || !record->directory) return STG_E_FILENOTFOUND;
    uint8_t bytes[4];
    keyBytes(key, bytes);
    CMWError err = CMW_NO_ERROR;
    *object = CMWResolveReference(&err, record->directory, bytes);
    HRESULT hr = BenErrorToHResult(err, fallback);
    if (FAILED(hr)) {
        *object = nullptr;
        return hr;
    }
    // The call may report no error and still give no object; with this test S_OK means that the
    // handle is set.
    return *object ? S_OK : fallback;
}

HRESULT BenCreateObjectWithValue(BenRootRecord* root, CMWProperty property, CMWType type, CMWObject* object,
                                 CMWValue* value) {
    // Undoes nothing on failure: the object may exist while the value does not. The caller has to
    // remove and drop it, as BenCreateChildEntry does.
    CMWError err = CMW_NO_ERROR;
    *object = CMWCreateObject(&err, root->container);
    HRESULT hr = BenErrorToHResult(err, STG_E_ABNORMALAPIEXIT);
    if (SUCCEEDED(hr) && !*object) hr = STG_E_ABNORMALAPIEXIT;
    if (FAILED(hr)) return hr;
    *value = CMWCreateValue(&err, *object, property, type);
    hr = BenErrorToHResult(err, STG_E_ABNORMALAPIEXIT);
    if (SUCCEEDED(hr) && !*value) hr = STG_E_ABNORMALAPIEXIT;
    return hr;
}

// Makes the reference from the storage's directory value, the same value BenResolveKey later
// resolves it against. A key of 0 is turned into a failure, since it would read as having no
// object.
HRESULT BenMakeKey(BenStorageRecord* record, CMWObject object, DWORD* key, HRESULT fallback) {
    uint8_t bytes[4] = {};
    CMWError err = CMW_NO_ERROR;
    void* made = CMWCreateReference(&err, record->directory, object, bytes);
    HRESULT hr = BenErrorToHResult(err, fallback);
    if (FAILED(hr)) return hr;
    if (!made) return fallback;
    *key = get32(bytes);
    return *key ? S_OK : fallback;
}

// Removes the objects of a storage's directory value, children first.
static void removeDirectoryObjects(BenRootRecord* root, CMWValue directory, int depth) {
    CMWError err = CMW_NO_ERROR;
    uint32_t size = CMWValueSize(&err, directory);
    // Starts at depth 0, so levels 0 to 64 are walked. The limit ends the recursion when damaged
    // storages refer to each other in a circle.
    if (err != CMW_NO_ERROR || depth > 64) return;
    uint8_t bytes[BEN_RECORD_SIZE];
    // Reads the records straight from the value, since the storages below need not be open and
    // then have no element list. A trailing part of a record is ignored.
    for (uint32_t at = 0; at + BEN_RECORD_SIZE <= size; at += BEN_RECORD_SIZE) {
        err = CMW_NO_ERROR;
        if (CMWReadValue(&err, directory, bytes, at, BEN_RECORD_SIZE) != BEN_RECORD_SIZE) return;
        BenDirectoryRecord r;
        BenDecodeRecord(bytes, &r);
        if (r.referenceKey == 0 || (r.type != BEN_TYPE_STORAGE && r.type != BEN_TYPE_STREAM)) continue;
        uint8_t key[4];
        keyBytes(r.referenceKey, key);
        err = CMW_NO_ERROR;
        CMWObject object = CMWResolveReference(&err, directory, key);
        if (!object) continue;
        if (r.type == BEN_TYPE_STORAGE) {
            err = CMW_NO_ERROR;
            CMWValue inner = CMWOpenValue(&err, object, root->storageProperty, root->directoryType);
            if (inner) {
                removeDirectoryObjects(root, inner, depth + 1);
                dropValue(inner);
            }
        }
        err = CMW_NO_ERROR;
        // Comes after the walk of the object's own directory, because the references to everything
        // below it are found there.
        CMWRemoveObject(&err, object);
        dropObject(object);
    }
}

HRESULT BenRemoveElementObject(BenStorageRecord* record, BenElement* element) {
    if (element->flags & BEN_EF_INHERITED) return S_OK;  // the data still belongs to the base
    CMWObject object = nullptr;
    // Nothing can be removed when no object is found. That counts as success, so that destroying
    // the entry can go on.
    if (FAILED(BenResolveKey(record, element->record.referenceKey, &object, STG_E_FILENOTFOUND))) return S_OK;
    BenRootRecord* root = record->root;
    if (element->record.type == BEN_TYPE_STORAGE) {
        CMWError err = CMW_NO_ERROR;
        CMWValue directory = CMWOpenValue(&err, object, root->storageProperty, root->directoryType);
        if (directory) {
            removeDirectoryObjects(root, directory, 0);
            dropValue(directory);
        }
    }
    CMWError err = CMW_NO_ERROR;
    CMWRemoveObject(&err, object);
    // Reports only the removal of the element's own object; errors further down are passed over in
    // removeDirectoryObjects.
    HRESULT hr = BenErrorToHResult(err, STG_E_ABNORMALAPIEXIT);
    dropObject(object);
    return hr;
}

// ---- names ----

bool BenRegisterNames(BenRootRecord* root) {
    // Needs an open container and must run before a directory is opened or created, since the
    // handles kept here name its property and type. A root's directory sits under rootProperty, a
    // child's under storageProperty; both use directoryType.
    CMWError err = CMW_NO_ERROR;
    root->rootProperty = CMWDefineProperty(&err, root->container, "OleRootStorage");
    if (err != CMW_NO_ERROR || !root->rootProperty) return false;
    root->storageProperty = CMWDefineProperty(&err, root->container, "OleStorage");
    if (err != CMW_NO_ERROR || !root->storageProperty) return false;
    root->directoryType = CMWDefineType(&err, root->container, "Ole2DirectoryStruct");
    if (err != CMW_NO_ERROR || !root->directoryType) return false;
    root->streamProperty = CMWDefineProperty(&err, root->container, "OleStream");
    if (err != CMW_NO_ERROR || !root->streamProperty) return false;
    root->streamType = CMWDefineType(&err, root->container, "StreamData");
    return err == CMW_NO_ERROR && root->streamType;
}

// ---- directories ----

HRESULT BenReadDirectory(BenStorageRecord* record, uint32_t size, uint32_t* bytesRead) {
    // An empty value is a storage without elements, which is what BenWriteDirectory leaves when a
    // child's last element is gone. The caller must set *bytesRead to 0 first, as it is only added
    // to.
    if (size == 0) return S_OK;
    if (size % BEN_RECORD_SIZE != 0) return E_OUTOFMEMORY;
    uint32_t records = size / BEN_RECORD_SIZE;
    // Rounds up to whole blocks: one record more than BEN_RECORDS_PER_CHUNK needs a second block.
    if (!BenGrowElements(record, (records + BEN_RECORDS_PER_CHUNK - 1) / BEN_RECORDS_PER_CHUNK))
        return E_OUTOFMEMORY;
    uint8_t chunk[BEN_CHUNK_SIZE];
    BenElementBlock* block = record->elements;
    for (uint32_t offset = 0; offset < size; offset += BEN_CHUNK_SIZE) {
        uint32_t want = size - offset < BEN_CHUNK_SIZE ? size - offset : BEN_CHUNK_SIZE;
        CMWError err = CMW_NO_ERROR;
        uint32_t got = CMWReadValue(&err, record->directory, chunk, offset, want);
        HRESULT hr = BenErrorToHResult(err, STG_E_READFAULT);
        if (FAILED(hr)) return hr;
        // A short or uneven read ends the loop with S_OK. The caller notices it by *bytesRead
        // being less than size, as openDirectoryOf does.
        if (got > want || got % BEN_RECORD_SIZE != 0) break;
        if (!block) return E_UNEXPECTED;
        for (uint32_t i = 0; i < got / BEN_RECORD_SIZE; ++i) {
            BenElement& slot = block->slots[i];
            std::memset(&slot, 0, sizeof slot);
            BenDecodeRecord(chunk + i * BEN_RECORD_SIZE, &slot.record);
        }
        *bytesRead += got;
        if (got < want) break;
        block = block->next;
    }
    return S_OK;
}

// Overwrites the value from offset 0 with the visible elements in slot order, then cuts off what
// is left of the old contents. If a child had five elements and two were destroyed, three records
// are written and the last two are cut. A record's position in the value can thus differ from its
// slot in memory.
HRESULT BenWriteDirectory(BenStorageRecord* record) {
    if (record->workingCopy) {  // a scratch directory is never read back
        record->directoryDirty = false;
        return S_OK;
    }
    BenRootRecord* root = record->root;
    bool isRoot = record->parent == nullptr;
    CMWError err = CMW_NO_ERROR;
    uint32_t oldSize = CMWValueSize(&err, record->directory);
    HRESULT hr = BenErrorToHResult(err, STG_E_ABNORMALAPIEXIT);
    if (FAILED(hr)) return hr;
    uint8_t bytes[BEN_RECORD_SIZE];
    uint32_t offset = 0;
    auto writeOne = [&](const BenDirectoryRecord& r) {
        BenEncodeRecord(r, bytes);
        CMWError werr = CMW_NO_ERROR;
        CMWWriteValue(&werr, record->directory, bytes, offset, BEN_RECORD_SIZE);
        offset += BEN_RECORD_SIZE;
        return BenErrorToHResult(werr, STG_E_WRITEFAULT);
    };
    if (isRoot) {  // record 0 is always the root's own, an all-zero one when it is missing
        BenDirectoryRecord zero{};
        zero.version1 = record->session && record->session->record() ? record->session->record()->version1 : 0;
        zero.version2 = record->session && record->session->record() ? record->session->record()->version2 : 0;
        BenElement* own = BenOwnEntry(record);
        hr = writeOne(own ? own->record : zero);
    }
    BenForEachChild(record, [&](BenElement& slot) {
        if (FAILED(hr)) return false;
        // Hidden elements keep their slot in memory but do not reach the container.
        if (slot.flags & BEN_EF_HIDDEN) return true;
        hr = writeOne(slot.record);
        return SUCCEEDED(hr);
    });
    if (SUCCEEDED(hr) && oldSize > offset) {  // cut last: a failure leaves a longer, complete value
        err = CMW_NO_ERROR;
        CMWCutValue(&err, record->directory, offset, oldSize - offset);
        hr = BenErrorToHResult(err, STG_E_ABNORMALAPIEXIT);
    }
    if (FAILED(hr)) {
        // Some records may already be overwritten. The mark makes closeContainerOf abort the
        // container instead of closing it with a mixed directory.
        BenMarkCommitFailed(root);
        return hr;
    }
    BenForEachSlot(record, [](BenElement& slot) {
        slot.flags &= ~BEN_EF_DIRTY;
        return true;
    });
    // Cleared only after the full write, so a failed directory is tried again at the next commit.
    record->directoryDirty = false;
    return S_OK;
}

// Writes children before their parent and stops at the first failure, so no parent is written
// after a child that failed. A reverted record is skipped with all below it; an unchanged or
// read-only one is not written, but its children are still visited.
static HRESULT writeSubtree(BenStorageRecord* record) {
    if (record->reverted) return S_OK;
    for (BenStorageRecord* child = record->firstChild; child; child = child->nextSibling) {
        HRESULT hr = writeSubtree(child);
        if (FAILED(hr)) return hr;
    }
    if (BenHasWriteAccess(record->mode) && record->directoryDirty) return BenWriteDirectory(record);
    return S_OK;
}

HRESULT BenWriteTree(BenStorageRecord* root) {
    if (root->parent) return S_OK;
    // Refuses before anything is written. After a lost write at close, a commit would make the
    // part-written directory of that child durable.
    if (root->root->holdsHalfCommit || root->root->lostCloseWrite) return STG_E_ABNORMALAPIEXIT;
    HRESULT hr = writeSubtree(root);
    // A container supplied by the caller is left for the caller to commit, and a working copy is
    // not committed at all.
    if (SUCCEEDED(hr) && !root->root->callersContainer && !root->workingCopy) {
        CMWError err = CMW_NO_ERROR;
        CMWCommitContainer(&err, root->root->container);
        hr = BenErrorToHResult(err, STG_E_ABNORMALAPIEXIT);
    }
    if (FAILED(hr)) {
        BenMarkCommitFailed(root->root);
        return hr;
    }
    // A good commit holds everything so far: what follows is written at close again.
    root->root->abortOnClose = root->root->commitsOnly;
    root->root->commitPending = false;
    return hr;
}

// The marks last until BenWriteTree succeeds. It then clears commitPending and sets abortOnClose
// back to commitsOnly, so a commit that failed can be repeated.
void BenMarkCommitFailed(BenRootRecord* root) {
    root->abortOnClose = true;
    root->commitPending = true;
}

// ---- closing ----

// Abandons the root's container at its last durable state: writes still waiting are dropped.
static void abortContainerOf(BenRootRecord* root, CMWError* err) {
    if (root->refCon) BenDiscardPending(root->refCon->state);
    CMWAbortContainer(err, root->container);
}

static void closeContainerOf(BenRootRecord* root, bool write) {
    // A caller's container is only forgotten here, neither closed nor aborted, and its refCon is
    // not deleted.
    if (root->callersContainer || !root->container) {
        root->container = nullptr;
        return;
    }
    CMWError err = CMW_NO_ERROR;
    // Only this path keeps the changes. When the close itself fails, the container is aborted and
    // the handler is then closed by force.
    if (write && !root->abortOnClose) {
        CMWCloseContainer(&err, root->container);
        if (err != CMW_NO_ERROR) {
            CMWError abortErr = CMW_NO_ERROR;
            abortContainerOf(root, &abortErr);
            OmxstorForceCloseHandler(root->refCon);
        }
    } else {
        abortContainerOf(root, &err);
        if (err != CMW_NO_ERROR) OmxstorForceCloseHandler(root->refCon);
    }
    root->container = nullptr;
    if (root->heldFile && root->heldFile != INVALID_HANDLE_VALUE) BenCloseFileHandle(root->heldFile);
    root->heldFile = nullptr;
    // Deleted last, since the abort and the forced close above still work with it.
    OmxstorDeleteRefCon(root->refCon);
    root->refCon = nullptr;
}

// Whether closing the record writes its directory: not into a container that is to be given up
// (a base's children still are: its next commit carries what they hold).
static bool writesAtClose(const BenStorageRecord* record) {
    // Without abortOnClose every directory may be written. With it a root's never is, and a
    // child's only when commitsOnly is set as well.
    const BenRootRecord* root = record->root;
    return !root || !root->abortOnClose || (record->parent && root->commitsOnly);
}

// Writes a changed directory if allowed, then gives back the record's handles. The children must
// be shut before, as BenRevertSubtree does. Despite its name, closeChildren closes none: it takes
// this record out of its parent's list. The result tells only whether the directory was written.
HRESULT BenCloseContainer(BenStorageRecord* record, bool closeChildren) {
    HRESULT hr = S_OK;
    bool writable = BenHasWriteAccess(record->mode);
    if (writable && record->directoryDirty && !record->reverted && writesAtClose(record)) {
        hr = BenWriteDirectory(record);
        // A part-written directory of a record that goes now would reach the file with any later commit.
        if (FAILED(hr) && record->parent && record->root) record->root->lostCloseWrite = true;
        if (record->parent && SUCCEEDED(hr)) {
            // This time is kept in the parent's directory, which is closed later, so it goes out
            // with the parent's next write.
            if (BenElement* own = BenOwnEntry(record)) own->record.mtime = fileTimeNow();
        }
    }
    // The value goes before its object, and both before the container that holds them.
    dropValue(record->directory);
    // The caller's object handle is forgotten without a drop, because the caller still owns it.
    if (record->root && record->object == record->root->callerObject) record->object = nullptr;
    dropObject(record->object);
    if (!record->parent && record->root) closeContainerOf(record->root, writable && !record->workingCopy);
    if (closeChildren) unlinkChild(record);
    return hr;
}

// Shuts streams, children and kept records before the record itself, so each directory can be
// written while the container is still open. The records stay allocated and marked as reverted,
// since storage objects may still hold them. The handles of a record that is already reverted are
// not closed again.
void BenRevertSubtree(BenStorageRecord* record) {
    BenRevertStreams(record);
    for (BenStorageRecord* child = record->firstChild; child; child = child->nextSibling)
        BenRevertSubtree(child);
    BenForEachChild(record, [](BenElement& slot) {  // kept records of a working copy go too
        if ((slot.flags & BEN_EF_KEPT_OPEN) && slot.openRecord) {
            BenStorageRecord* kept = slot.openRecord;
            // The flag stands for one use of the record, which the next line gives back.
            slot.flags &= ~BEN_EF_KEPT_OPEN;
            BenReleaseStorageRecord(kept);
        }
        return true;
    });
    if (!record->reverted) BenCloseContainer(record, false);
    record->reverted = true;
}

// Gives back one use; null is accepted. The last use shuts the subtree, frees the record and then
// gives back its uses of base and parent. This can run up the tree: releasing a last child may
// free a parent whose own storage object went long before.
void BenReleaseStorageRecord(BenStorageRecord* record) {
    if (!record || --record->useCount > 0) return;
    BenRevertSubtree(record);
    while (record->firstChild) {  // children still held elsewhere lose their parent link
        BenStorageRecord* child = record->firstChild;
        record->firstChild = child->nextSibling;
        child->nextSibling = nullptr;
    }
    unlinkChild(record);
    if (BenElement* own = record->parent ? record->ownEntry : nullptr) {
        // The entry can outlive the record, so its pointer must not stay behind. It is left alone
        // when it already names another record.
        if (own->openRecord == record) own->openRecord = nullptr;
    }
    // Read now, because the record is freed before either is released. The parent comes last, as
    // its release may free it together with the entry just touched.
    BenStorageRecord* parent = record->parent;
    BenStorageRecord* base = record->base;
    if (!parent) delete record->root;
    freeStorageRecord(record);
    if (base) BenCloseInstance(base);
    if (parent) BenReleaseStorageRecord(parent);
}

// Ends one open instance. openCount counts instances and useCount counts holders, so the record is
// shut when the last instance closes, even if others still hold it. A record its entry keeps open
// stays as it is for later use.
void BenCloseInstance(BenStorageRecord* record) {
    if (record->openCount) --record->openCount;
    bool kept = record->ownEntry && (record->ownEntry->flags & BEN_EF_KEPT_OPEN) && record->ownEntry->openRecord == record;
    if (record->openCount == 0 && !kept) {
        // A direct child opened delete-on-release goes with its last instance.
        bool destroy = (record->mode & STGM_DELETEONRELEASE) && record->parent && !record->reverted &&
                       !record->transacted && record->ownEntry && !record->parent->reverted;
        // The choice to destroy is made before this call, which sets reverted and would make the
        // test fail. The directory is thus closed before its object is removed.
        BenRevertSubtree(record);
        if (destroy) BenDestroyEntry(record->parent, record->ownEntry);
    }
    // The instance's own use is given back last, so the record stays valid through the steps
    // above.
    BenReleaseStorageRecord(record);
}

// Shuts all open instances of the element, removes its object and frees the slot. The slot must
// stay filled until BenRemoveElementObject has read its key. It is freed even when the removal
// fails; the result only reports that.
HRESULT BenDestroyEntry(BenStorageRecord* record, BenElement* entry) {
    BenMarkDirty(record);
    for (BenStorageRecord* child = record->firstChild; child; child = child->nextSibling) {
        if (child->ownEntry != entry) continue;
        BenRevertSubtree(child);
        // The record may live on in a storage object while the slot gets a new element. Without
        // this, closing the old record would change the new element.
        child->ownEntry = nullptr;
    }
    if ((entry->flags & BEN_EF_KEPT_OPEN) && entry->openRecord) {
        BenStorageRecord* kept = entry->openRecord;
        entry->flags &= ~BEN_EF_KEPT_OPEN;
        entry->openRecord = nullptr;
        BenRevertSubtree(kept);
        kept->ownEntry = nullptr;
        BenReleaseStorageRecord(kept);
    }
    BenRevertEntryStreams(record, entry);
    HRESULT hr = BenRemoveElementObject(record, entry);
    BenFreeElement(entry);
    return hr;
}

// Returns a borrowed pointer without adding a use. Records that are reverted or no longer open are
// passed over, although they may still be linked.
BenStorageRecord* BenOpenChildOf(BenStorageRecord* parent, BenElement* entry) {
    for (BenStorageRecord* child = parent->firstChild; child; child = child->nextSibling)
        if (child->ownEntry == entry && !child->reverted && child->openCount > 0) return child;
    return nullptr;
}

// ---- opening ----

static HRESULT openDirectoryOf(BenStorageRecord* record, CMWProperty property) {
    BenRootRecord* root = record->root;
    CMWError err = CMW_NO_ERROR;
    record->directory = CMWOpenValue(&err, record->object, property, root->directoryType);
    // Used when the library gives no more exact error: a child without a directory counts as not
    // found, a root as an abnormal exit.
    HRESULT fallback = record->parent ? STG_E_FILENOTFOUND : STG_E_ABNORMALAPIEXIT;
    HRESULT hr = BenErrorToHResult(err, fallback);
    if (FAILED(hr)) return hr;
    if (!record->directory) return fallback;
    err = CMW_NO_ERROR;
    uint32_t size = CMWValueSize(&err, record->directory);
    hr = BenErrorToHResult(err, STG_E_ABNORMALAPIEXIT);
    if (FAILED(hr)) return hr;
    uint32_t got = 0;
    hr = BenReadDirectory(record, size, &got);
    if (FAILED(hr)) return hr;
    // An incomplete element list must not be opened: writing it back later would cut off the
    // records that were not read.
    return got < size ? E_OUTOFMEMORY : S_OK;
}

// Makes a new record on every call and does not look for one that is open already, nor does it
// check the mode. The caller does both beforehand.
HRESULT BenOpenChildEntry(BenStorageRecord* parent, BenElement* entry, DWORD mode, BenStorageRecord** out) {
    *out = nullptr;
    BenStorageRecord* record = newChildRecord(parent, entry, mode);
    if (!record) return E_OUTOFMEMORY;
    HRESULT hr = BenResolveKey(parent, entry->record.referenceKey, &record->object, STG_E_FILENOTFOUND);
    if (SUCCEEDED(hr)) hr = openDirectoryOf(record, parent->root->storageProperty);
    // The record is not linked yet and holds no use of the parent, so it can be freed directly.
    // The drops accept handles that were never opened.
    if (FAILED(hr)) {
        dropValue(record->directory);
        dropObject(record->object);
        freeStorageRecord(record);
        return hr;
    }
    adoptChild(parent, record);
    *out = record;
    return S_OK;
}

HRESULT BenOpenChildRecord(BenStorageRecord* parent, const char16_t* name, DWORD mode, bool create,
                           BenStorageRecord** out) {
    *out = nullptr;
    if (!create) {
        BenElement* entry = BenFindElement(parent, name);
        // A stream of that name gives the same answer as no element at all.
        if (!entry || entry->record.type != BEN_TYPE_STORAGE) return STG_E_FILENOTFOUND;
        return BenOpenChildEntry(parent, entry, mode, out);
    }
    BenElement* entry = BenAddElement(parent, name, BEN_TYPE_STORAGE);
    if (!entry) return E_OUTOFMEMORY;
    BenStampNewElement(entry);
    HRESULT hr = BenCreateChildEntry(parent, entry, mode, out);
    if (FAILED(hr)) BenFreeElement(entry);  // leave no phantom entry behind
    return hr;
}

// Makes the object and directory for an entry that is already in the parent's list. Key and type
// are stored in the entry only after every step has succeeded, so a failure leaves the entry
// unchanged for the caller to free or keep.
HRESULT BenCreateChildEntry(BenStorageRecord* parent, BenElement* entry, DWORD mode, BenStorageRecord** out) {
    *out = nullptr;
    BenStorageRecord* record = newChildRecord(parent, entry, mode);
    if (!record) return E_OUTOFMEMORY;
    record->createdHere = true;
    BenRootRecord* root = parent->root;
    CMWError err = CMW_NO_ERROR;
    DWORD key = 0;
    HRESULT hr = BenCreateObjectWithValue(root, root->storageProperty, root->directoryType, &record->object,
                                          &record->directory);
    // Made from the parent's directory, since that is where BenResolveKey will look when the child
    // is opened again.
    if (SUCCEEDED(hr)) hr = BenMakeKey(parent, record->object, &key, STG_E_ABNORMALAPIEXIT);
    if (SUCCEEDED(hr) && !record->workingCopy) {  // one empty record, as a new child's directory holds
        uint8_t bytes[BEN_RECORD_SIZE] = {};
        err = CMW_NO_ERROR;
        CMWWriteValue(&err, record->directory, bytes, 0, BEN_RECORD_SIZE);
        hr = BenErrorToHResult(err, STG_E_WRITEFAULT);
        // Marked at once so that the next write replaces the empty record, or cuts it away if no
        // element was added.
        record->directoryDirty = true;
    }
    if (FAILED(hr)) {  // no orphan object behind
        dropValue(record->directory);
        if (record->object) {
            err = CMW_NO_ERROR;
            CMWRemoveObject(&err, record->object);
            dropObject(record->object);
        }
        freeStorageRecord(record);
        return hr;
    }
    entry->record.referenceKey = key;
    entry->record.type = BEN_TYPE_STORAGE;
    adoptChild(parent, record);
    // The parent's directory now holds a new key, so the whole path up to the root has to be
    // written.
    BenMarkDirty(record);
    *out = record;
    return S_OK;
}

// Combines two choices: a container of the caller or one opened here, and creating or opening.
// Each way goes through the same order of container, names, root object, directory and own entry.
// *out is set only on success; once both records exist, every failure goes through fail.
HRESULT BenOpenRootRecord(const BenRootOpen& how, BenStorageRecord** out) {
    *out = nullptr;
    BenStorageRecord* record = newStorageRecord(how.name, how.mode, how.session);
    auto* root = record ? new BenRootRecord : nullptr;
    if (!root) {
        if (record) freeStorageRecord(record);
        return E_OUTOFMEMORY;
    }
    root->tag = BEN_TAG_ROOT;
    root->session = how.session ? how.session->session() : nullptr;
    record->root = root;
    root->callerObject = how.callerObject;
    // Undoes the steps in reverse and spares what belongs to the caller. It tells the two apart by
    // callersContainer, which is why that flag is set before the first step that can fail.
    auto fail = [&](HRESULT hr) {
        dropValue(record->directory);
        if (record->object == how.callerObject) record->object = nullptr;
        dropObject(record->object);
        if (root->container && !root->callersContainer) {
            CMWError err = CMW_NO_ERROR;
            abortContainerOf(root, &err);
        }
        if (!root->callersContainer) {
            OmxstorForceCloseHandler(root->refCon);
            OmxstorDeleteRefCon(root->refCon);
        }
        delete root;
        freeStorageRecord(record);
        return hr;
    };
    CMWError err = CMW_NO_ERROR;
    HRESULT hr = S_OK;
    if (how.callerContainer || how.callerObject) {
        root->callersContainer = true;
        root->container = how.callerContainer;
        if (!root->container) {
            root->container = CMWContainerOfObject(&err, how.callerObject);
            hr = BenErrorToHResult(err, STG_E_FILENOTFOUND);
            if (FAILED(hr)) return fail(hr);
        }
        // A refCon cannot be made here for a container that someone else opened, so the caller
        // must bring it along.
        if (!root->container || !how.callerRefCon) return fail(E_HANDLE);
        root->refCon = static_cast<BenHandlerRefCon*>(how.callerRefCon);
    } else {
        root->refCon = OmxstorCreateRefCon(0, how.name, nullptr);
        if (!root->refCon) return fail(E_OUTOFMEMORY);
        // Has to precede the create and open calls below, which name the same container type.
        CMWInstallMetahandler(&err, root->session, BEN_CONTAINER_TYPE, &OmxstorContainerMetahandler);
        hr = BenErrorToHResult(err, STG_E_ABNORMALAPIEXIT);
        if (FAILED(hr)) return fail(hr);
        root->refCon->mode = how.mode;
    }
    if (how.create) {
        if (!root->callersContainer) {
            root->container = CMWCreateContainer(&err, root->session, root->refCon, BEN_CONTAINER_TYPE,
                                                 CMW_WRITE_ACCESS, CMW_FIRST_GENERATION, 0);
            hr = BenErrorToHResult(err, E_OUTOFMEMORY);
            if (FAILED(hr)) return fail(hr);
            if (!root->container) return fail(E_OUTOFMEMORY);
        }
        if (!BenRegisterNames(root)) return fail(STG_E_ABNORMALAPIEXIT);
        if (how.callerObject) {
            record->object = how.callerObject;  // the caller's handle: never dropped by us
        } else {
            record->object = CMWCreateObject(&err, root->container);
            hr = BenErrorToHResult(err, STG_E_ABNORMALAPIEXIT);
            if (FAILED(hr)) return fail(hr);
            if (!record->object) return fail(STG_E_ABNORMALAPIEXIT);
        }
        record->directory = CMWCreateValue(&err, record->object, root->rootProperty, root->directoryType);
        hr = BenErrorToHResult(err, STG_E_ABNORMALAPIEXIT);
        if (FAILED(hr)) return fail(hr);
        if (!record->directory) return fail(STG_E_ABNORMALAPIEXIT);
        if (!BenGrowElements(record, 1)) return fail(E_OUTOFMEMORY);
        BenElement* own = BenFirstSlot(record);
        own->record.type = BEN_TYPE_STORAGE;
        BenSetElementName(own, BenFileNamePart(how.name));
        own->record.name[BEN_NAME_UNITS - 1] = 0;
        if (BenSessionRecord* s = how.session ? how.session->record() : nullptr) {
            own->record.version1 = s->version1;
            own->record.version2 = s->version2;
        }
        BenStampNewElement(own);
        record->createdHere = true;
        record->directoryDirty = true;
        own->flags |= BEN_EF_DIRTY;
        if (!how.callerObject) {
            // Puts record 0 into the new container right away. The write clears the dirty marks,
            // which are therefore set again below. With a caller's object nothing is written
            // before the first commit.
            hr = BenWriteDirectory(record);
            if (FAILED(hr)) return fail(hr);
            record->directoryDirty = true;  // a created root is written at its first commit
            own->flags |= BEN_EF_DIRTY;
        }
    } else {
        if (!root->callersContainer) {
            DWORD access = BenHasWriteAccess(how.mode) ? CMW_WRITE_ACCESS : 0;
            root->container = CMWOpenExistingContainer(&err, root->session, root->refCon, BEN_CONTAINER_TYPE, access);
            hr = BenErrorToHResult(err, STG_E_UNKNOWN);
            if (FAILED(hr)) return fail(hr);
            if (!root->container) return fail(STG_E_FILENOTFOUND);
        }
        if (!BenRegisterNames(root)) return fail(STG_E_ABNORMALAPIEXIT);
        if (how.callerObject) {
            record->object = how.callerObject;
        } else {
            // The root object is known by the property it carries, as no directory refers to it.
            record->object = CMWFindObjectByProperty(&err, root->container, nullptr, root->rootProperty);
            hr = BenErrorToHResult(err, STG_E_FILENOTFOUND);
            if (FAILED(hr)) return fail(hr);
            if (!record->object) return fail(STG_E_FILENOTFOUND);
        }
        hr = openDirectoryOf(record, root->rootProperty);
        if (FAILED(hr)) return fail(hr);
        if (BenHasWriteAccess(how.mode)) {  // the own entry follows the file's current name
            // Reading an empty directory grows no block, so slot 0 may not exist yet.
            if (!BenGrowElements(record, 1)) return fail(E_OUTOFMEMORY);
            BenElement* own = BenFirstSlot(record);
            // Slot 0 is free when the directory was empty or held the all-zero record that stands
            // for a missing root entry. It is rebuilt here with the current time.
            if (own->record.type == BEN_TYPE_FREE) {
                own->record.type = BEN_TYPE_STORAGE;
                BenStampNewElement(own);
                if (BenSessionRecord* s = how.session ? how.session->record() : nullptr) {
                    own->record.version1 = s->version1;
                    own->record.version2 = s->version2;
                }
            }
            // If a.doc was renamed to b.doc while closed, record 0 still says a.doc. Only a
            // difference marks the root dirty, so an open with matching names causes no write.
            if (wcscmp(own->record.name, BenFileNamePart(how.name)) != 0) {
                BenSetElementName(own, BenFileNamePart(how.name));
                own->record.name[BEN_NAME_UNITS - 1] = 0;
                own->flags |= BEN_EF_DIRTY;
                record->directoryDirty = true;
            }
        }
    }
    root->callersContainer = how.callerContainer || how.callerObject;
    // One instance, matching the one use from newStorageRecord; a single BenCloseInstance gives
    // back both.
    record->openCount = 1;
    *out = record;
    return S_OK;
}
