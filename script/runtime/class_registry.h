// The host class registry: every 16-byte class identifier the engine has met, the module that
// defines it, its parent, version, host value and the small ordinal compiled type words use.
// Its memory is a sub-heap of the engine's error service.
#pragma once
#include <cstdint>

#include "core/engine_record.h"
#include "platform/guid.h"
#include "vkscript/host_services.h"

namespace vkscript {

struct Module;

struct ClassRegistryEntry {
    ClassRegistryEntry* bucketNext;
    ClassRegistryEntry* ordinalNext;
    ClassRegistryEntry* parent;
    uint16_t ordinal;  // 0 until asked for
    GUID classId;
    uint32_t version;
    uint32_t classValue;
    Module* definingModule;  // null while the identifier is only known
    uint16_t recordOffset;
};

struct HostClassRegistry {
    // Memory comes from the engine's own error service: the library-wide host functions belong to
    // whichever host created an engine last, and this registry must outlive that choice.
    ErrorService* errors;
    HeapHandle heap;
    ClassRegistryEntry** buckets;
    ClassRegistryEntry* ordinalChain;  // entries with an ordinal, ascending
    int32_t bucketCount;
    int32_t sizeStep;
    int32_t usedBuckets;
    int32_t entryCount;
};

inline bool isBound(const ClassRegistryEntry* entry) { return entry && entry->definingModule; }
bool sameClassId(const GUID& a, const GUID& b);
inline constexpr GUID NullClassId{};

// Engine set-up and teardown; false when the heap or the first bucket array could not be made.
bool registryInit(HostClassRegistry* registry, ErrorService* errors);
void registryTerm(HostClassRegistry* registry);

ClassRegistryEntry* registryLookup(HostClassRegistry* registry, const GUID* id);
ClassRegistryEntry* classRegistryFindBound(HostClassRegistry* registry, const GUID* id);  // null-safe
ClassRegistryEntry* registryInsert(HostClassRegistry* registry, const GUID* id);          // null: no memory
uint16_t registryOrdinalFor(HostClassRegistry* registry, const GUID* id);                 // fatal 14
uint16_t registryOrdinal(HostClassRegistry* registry, ClassRegistryEntry* entry);
ClassRegistryEntry* registryFindByOrdinal(HostClassRegistry* registry, uint16_t ordinal);
Module* registryBindModule(ClassRegistryEntry* entry, uint32_t classValue, uint32_t version, Module* module,
                           uint16_t recordOffset);
void registryRemove(HostClassRegistry* registry, const GUID* id);
void registryRemoveModule(HostClassRegistry* registry, Module* module);

int classIsSameOrDerived(HostClassRegistry* registry, const GUID* base, const GUID* id);
// 0 unknown or older, 1 equal; a newer registered version asks the class (message 280).
int classVersionCheck(Engine* engine, const GUID* id, uint32_t version);

// Sizes of the bucket arrays by step (tests read them).
inline constexpr int RegistrySizeSteps = 12;
extern const int32_t registrySizes[RegistrySizeSteps];

}  // namespace vkscript
