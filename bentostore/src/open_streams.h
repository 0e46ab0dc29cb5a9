// What the tree asks of the open stream records above it: implemented with the stream records
// (stream.cpp), called when storages are reverted and entries destroyed.
#pragma once
#include "storage_tree.h"

// Closes every open stream record of the storage record and marks it reverted.
void BenRevertStreams(BenStorageRecord* record);
// Closes the open stream records of one entry, marks them reverted and detaches them from it.
void BenRevertEntryStreams(BenStorageRecord* record, BenElement* entry);
