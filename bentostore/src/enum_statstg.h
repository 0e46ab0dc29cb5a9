// CBenEnumSTATSTG: the IEnumSTATSTG of EnumElements over a snapshot of a storage's entries.
#pragma once
#include "storage_tree.h"

HRESULT BenNewEnumerator(BenStorageRecord* record, IStorage* owner, IEnumSTATSTG** out);
// The size of a stream entry: its open record's, or its value's.
HRESULT BenEntryStreamSize(BenStorageRecord* record, BenElement* entry, uint64_t* size);
