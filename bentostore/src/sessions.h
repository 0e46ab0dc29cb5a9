// Per-thread container-library sessions: the session list, the session records and the holder
// through which entry points and interface objects keep a session alive.
#pragma once
#include "casklib/casklib.h"
#include "memory_base.h"
#include "platform/storage.h"

inline constexpr DWORD BEN_TAG_SESSION_NODE = 0x42435342;    // "BSCB"
inline constexpr DWORD BEN_TAG_SESSION_RECORD = 0x524F5453;  // "STOR"
inline constexpr DWORD BEN_DEFAULT_VERSION_1 = 0x00010000;
inline constexpr DWORD BEN_DEFAULT_VERSION_2 = 0x000D0005;

struct BenSessionRecord : CBenMemoryBase {
    DWORD tag;
    bool callersContainer;  // the session belongs to a container the caller opened
    DWORD useCount;
    CMWSession session;
    DWORD version1;  // written into every root directory record
    DWORD version2;
};

struct BenSessionNode : CBenMemoryBase {
    DWORD tag;
    DWORD threadId;
    BenSessionRecord* record;
    BenSessionNode* next;
};

class CBenSessionRef : public CBenMemoryBase {
public:
    // Attaches to the current thread's record of the right kind, or makes one.
    HRESULT AcquireOrCreate(CMWContainer callerContainer, CMWObject callerObject);
    ULONG AddRef();
    ULONG Release();
    // Gives up the record: the last use stops an own session and frees the record.
    HRESULT Detach();
    BenSessionRecord* record() const { return record_; }
    CMWSession session() const { return record_ ? record_->session : nullptr; }

private:
    BenSessionRecord* record_ = nullptr;
    ULONG refs_ = 1;
};

// A new holder for the duration of one entry point: created and attached, or null with the failure.
CBenSessionRef* BenAcquireSession(CMWContainer callerContainer, CMWObject callerObject, HRESULT* result);

void benResetSessionList();
