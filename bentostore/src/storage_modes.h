// The STGM mode rules that every open and create obeys.
#pragma once
#include "storage_tree.h"

bool BenCheckStgmFlags(DWORD mode);
bool BenModeExceedsParent(const BenStorageRecord* parent, DWORD mode);
bool BenShareConflict(DWORD openMode, DWORD requestedMode);
// True when an open instance of the entry (storage records, stream records) conflicts with mode.
bool BenEntryConflicts(BenStorageRecord* parent, BenElement* entry, DWORD mode);
