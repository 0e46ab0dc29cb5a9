// Class messages about host classes and host objects: the class callback of a class record, and
// the one routine that sends a message to a host object (its handler) or to its class.
#pragma once
#include <cstdint>

#include "core/engine_record.h"
#include "vkscript/host_requests.h"

namespace vkscript {

struct ClassRegistryEntry;
struct HostObject;

// The class callback of a host class record, bound once and kept: the value 1 (the host's
// callback) for a class without a library, else the library's entry by ordinal or by name. Null
// when that entry cannot be had, with `*error` (when given) 48 or 165.
ClassCallback bindClassCallback(Engine* engine, Module* module, uint16_t classRecord, int* error);
// The same for a class whose objects are being made or served: raises 48 or 165.
ClassCallback requireClassCallback(Engine* engine, Module* module, uint16_t classRecord);

// Message 280 for a registered version newer than the one asked: the class's verdict, 0 when the
// message fails.
int askClassSupportsVersion(Engine* engine, ClassRegistryEntry* entry, uint32_t version);

// Sends a class message about a host object: 257, 259 and 280 to its class callback, every
// other one to the handler behind its host handle, with the texts in the class's character set.
// Host collections send their item messages (271..274) through it too.
uint16_t sendObjectMessage(HostObject* object, int32_t message, void* record);

}  // namespace vkscript
