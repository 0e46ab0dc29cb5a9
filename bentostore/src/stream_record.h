// Open stream records (one per open stream element, shared by its handles) and stream handles
// (one per stream object, each with its own seek position).
#pragma once
#include "storage_tree.h"

inline constexpr DWORD BEN_TAG_STREAM_RECORD = 0x4D54535F;  // "_STM"
inline constexpr DWORD BEN_TAG_STREAM_HANDLE = 0x4D525453;  // "STRM"
// Copies, zero fills and conversions move data through one buffer of this size.
inline constexpr uint32_t BEN_COPY_CHUNK = 0x4000;

struct BenStreamRecord : CBenMemoryBase {
    DWORD tag;
    DWORD mode;
    bool reverted;
    uint64_t size;  // the high word stays 0
    char16_t name[BEN_NAME_UNITS];
    BenStreamRecord* next;  // open streams of the same parent
    BenStreamRecord* previous;
    DWORD useCount;
    BenStorageRecord* parent;  // holds one use of it
    BenElement* entry;
    bool createdHere;
    CMWObject object;
    CMWValue value;
    CBenSessionRef* session;
};

struct BenStreamHandle : CBenMemoryBase {
    DWORD tag;
    DWORD useCount;
    uint32_t position;
    BenStreamRecord* record;
};

// Opens (or creates) the stream of an entry of the parent; the record starts with one use.
HRESULT BenOpenStreamRecord(BenStorageRecord* parent, BenElement* entry, DWORD mode, bool create,
                            BenStreamRecord** out);
// Drops the stream's handles and, with unlink, takes it out of the parent's list.
HRESULT BenCloseStreamRecord(BenStreamRecord* record, bool unlink);
void BenReleaseStreamRecord(BenStreamRecord* record);
BenStreamRecord* BenFindOpenStream(BenStorageRecord* parent, BenElement* entry);
// Copies every byte of one value into another (from offset 0; the target grows).
HRESULT BenCopyValue(CMWValue from, CMWValue to, uint32_t size);
