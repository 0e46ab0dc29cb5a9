// Transacted working copies: a storage opened transacted works on a copy in a scratch container
// whose entries first point at their base; Commit carries the changes into the base, Revert
// throws them away.
#pragma once
#include "storage_tree.h"

// Makes the working copy of a base record (the working copy takes over the base's use).
HRESULT BenMakeWorkingCopy(BenStorageRecord* base, DWORD mode, BenStorageRecord** out);
// Opens a child of a working copy: the kept record, or a new working record filled from its base.
HRESULT BenOpenWorkingChild(BenStorageRecord* parent, BenElement* entry, DWORD mode, BenStorageRecord** out);
// Copies a stream held by the base into the working copy, so it can be opened there.
HRESULT BenMaterializeStream(BenStorageRecord* parent, BenElement* entry);
HRESULT BenCommitWorkingCopy(BenStorageRecord* working);
HRESULT BenRevertWorkingCopy(BenStorageRecord* working);
// Closes the open streams and child storages of a record and marks them reverted.
void BenRevertChildren(BenStorageRecord* record);
BenElement* BenFindByKey(BenStorageRecord* record, DWORD key);
// Opens the data value of a stream entry (inherited ones through the base); drop both handles after.
HRESULT BenOpenEntryValue(BenStorageRecord* record, BenElement* entry, CMWObject* object, CMWValue* value,
                          uint32_t* size);
