// The session list (process-wide, touched only under the library lock) and the session holder.
#include "sessions.h"
#include "error_map.h"
#include "handlers.h"
#include "omxcask/test_hooks.h"
#include "platform/sync.h"
#include "platform/pointer_probes.h"

namespace {
BenSessionNode* sessionList = nullptr;
long liveRecords = 0;

// Adds at the tail, so the search in AcquireOrCreate meets older nodes first.
void appendNode(BenSessionNode* node) {
    BenSessionNode** link = &sessionList;
    while (*link) link = &(*link)->next;
    *link = node;
}

void unlinkNodesOf(BenSessionRecord* record) {
    // link holds the address of the pointer that leads to the node, so the list head and an inner
    // node are unlinked the same way. After a removal it stays put, because it already leads to
    // the next node.
    BenSessionNode** link = &sessionList;
    while (*link) {
        BenSessionNode* node = *link;
        if (node->record == record) {
            *link = node->next;
            delete node;
        } else {
            link = &node->next;
        }
    }
}

void freeRecord(BenSessionRecord* record) {
    // The nodes go first, since they still point to the record being deleted.
    unlinkNodesOf(record);
    delete record;
    --liveRecords;
}

// Binds a new record to its container-library session.
HRESULT startSession(BenSessionRecord* record, CMWContainer container, CMWObject object) {
    CMWError err = CMW_NO_ERROR;
    if (container || object) {
        // The mark keeps Detach from stopping a session that belongs to the caller.
        record->callersContainer = true;
        if (!container) {
            container = CMWContainerOfObject(&err, object);
            HRESULT hr = BenErrorToHResult(err, STG_E_FILENOTFOUND);
            if (FAILED(hr)) return hr;
            if (!container) return STG_E_FILENOTFOUND;
        }
        record->session = CMWSessionOfContainer(&err, container);
        HRESULT hr = BenErrorToHResult(err, STG_E_FILENOTFOUND);
        if (FAILED(hr)) return hr;
        return record->session ? S_OK : STG_E_FILENOTFOUND;
    }
    record->session = CMWBeginSession(&err, &OmxstorSessionMetahandler, nullptr);
    HRESULT hr = BenErrorToHResult(err, E_OUTOFMEMORY);
    if (FAILED(hr)) return hr;
    if (!record->session) return E_OUTOFMEMORY;
    CMWInstallMetahandler(&err, record->session, BEN_CONTAINER_TYPE, &OmxstorContainerMetahandler);
    hr = BenErrorToHResult(err, E_OUTOFMEMORY);
    // A session without its container metahandler is unusable here, so it is stopped. The pointer
    // is cleared as well, leaving the record with no session when AcquireOrCreate frees it.
    if (FAILED(hr)) {
        CMWError stopErr = CMW_NO_ERROR;  // a begun session is never left running
        CMWStopSession(&stopErr, record->session, nullptr);
        record->session = nullptr;
    }
    return hr;
}
}  // namespace

void benResetSessionList() { sessionList = nullptr; }
long benSessionRecordCount() { return liveRecords; }

HRESULT CBenSessionRef::AcquireOrCreate(CMWContainer callerContainer, CMWObject callerObject) {
    bool wantCallers = callerContainer || callerObject;
    DWORD thread = GetCurrentThreadId();
    BenSessionRecord* existing = nullptr;
    // Looks for a record of this thread and of the wanted kind. One of the other kind is not
    // shared, but its two version numbers are carried over to the new record.
    for (BenSessionNode* node = sessionList; node; node = node->next) {
        if (node->threadId != thread || !node->record) continue;
        if (node->record->callersContainer == wantCallers) {
            record_ = node->record;
            ++record_->useCount;
            return S_OK;
        }
        existing = node->record;
    }
    auto* record = new BenSessionRecord;
    // The node is tried once the record exists, so a failure of either leaves at most the record
    // to delete, and deleting null does nothing.
    auto* node = record ? new BenSessionNode : nullptr;
    if (!record || !node) {
        delete record;
        return E_OUTOFMEMORY;
    }
    ++liveRecords;
    record->tag = BEN_TAG_SESSION_RECORD;
    record->useCount = 1;
    record->version1 = existing ? existing->version1 : BEN_DEFAULT_VERSION_1;
    record->version2 = existing ? existing->version2 : BEN_DEFAULT_VERSION_2;
    node->tag = BEN_TAG_SESSION_NODE;
    node->threadId = thread;
    node->record = record;
    // The node is listed before the session starts; if the start fails, freeRecord takes node and
    // record away together.
    appendNode(node);
    HRESULT hr = startSession(record, callerContainer, callerObject);
    if (FAILED(hr)) {
        freeRecord(record);
        return hr;
    }
    record_ = record;
    return S_OK;
}

ULONG CBenSessionRef::AddRef() { return ++refs_; }

ULONG CBenSessionRef::Release() {
    ULONG left = --refs_;
    if (left == 0) {
        // Detach has to run before the delete, while record_ can still be read. Its result is lost
        // here; a caller that needs it calls Detach first.
        Detach();
        delete this;
    }
    return left;
}

HRESULT CBenSessionRef::Detach() {
    BenSessionRecord* record = record_;
    // A holder without a record, after a failed acquire or an earlier Detach, fails the probe and
    // gets S_OK, so a repeated Detach is harmless.
    if (IsBadWritePtr(record, sizeof(BenSessionRecord))) return S_OK;
    record_ = nullptr;
    // Other holders remain: a count of 2 drops to 1 and the session keeps running.
    if (record->useCount > 1) {
        --record->useCount;
        return S_OK;
    }
    HRESULT hr = S_OK;
    if (!record->callersContainer && record->session) {
        CMWError err = CMW_NO_ERROR;
        CMWStopSession(&err, record->session, nullptr);
        hr = BenErrorToHResult(err, STG_E_UNKNOWN);
        record->session = nullptr;
    }
    record->useCount = 0;
    freeRecord(record);
    return hr;
}

CBenSessionRef* BenAcquireSession(CMWContainer callerContainer, CMWObject callerObject, HRESULT* result) {
    auto* holder = new CBenSessionRef;
    if (!holder) {
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    *result = holder->AcquireOrCreate(callerContainer, callerObject);
    if (FAILED(*result)) {
        // The holder has no record at this point, so this Release takes refs_ from 1 to 0 and just
        // deletes it.
        holder->Release();
        return nullptr;
    }
    return holder;
}
