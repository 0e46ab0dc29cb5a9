// The host class registry: a hash of class identifiers with growing and shrinking bucket
// arrays, ordinals kept in an ascending chain, and the derivation and version questions.
#include "runtime/class_registry.h"

#include <cstring>

#include "runtime/host_class_messages.h"
#include "vkscript/script_error.h"

namespace vkscript {

// Ascending primes, each about twice the one before. HostClassRegistry::sizeStep indexes this
// table, and the order must stay ascending because rehash grows by stepping up and shrinks by
// stepping down.
const int32_t registrySizes[RegistrySizeSteps] = {13, 29, 61, 127, 251, 509, 1021, 2039, 4093, 8191, 16381, 32749};

namespace {

constexpr uint32_t BucketArrayFlags = alloc::zeroFill | alloc::kept | alloc::nullOnFailure;
constexpr uint32_t RehashFlags = alloc::zeroFill | alloc::kept | alloc::nullOnFailure;
constexpr const char* RegistryHeapName = "vkscript class registry";

// Identifiers come from hosts at any address: they are read byte by byte.
GUID loadId(const GUID* at) {
    GUID id;
    std::memcpy(&id, static_cast<const void*>(at), sizeof id);
    return id;
}

// Only the first four bytes of the identifier count, their halves XORed: 0x0001000F gives 14,
// bucket 1 of 13 or 14 of 29. Identifiers equal in those bytes share a bucket at each size.
uint32_t bucketOf(const GUID& id, int32_t count) {
    uint32_t first;
    std::memcpy(&first, &id, 4);
    return ((first >> 16) ^ (first & 0xFFFF)) % uint32_t(count);
}

// usedBuckets counts non-empty chains, so it rises only when the bucket was empty. entryCount is
// left to the caller.
void linkInto(HostClassRegistry* registry, ClassRegistryEntry* entry) {
    ClassRegistryEntry*& head = registry->buckets[bucketOf(entry->classId, registry->bucketCount)];
    if (!head) ++registry->usedBuckets;
    entry->bucketNext = head;
    head = entry;
}

// Relinks the same entry objects into a new array, so entry pointers, parents and the ordinal
// chain stay valid.
void rehash(HostClassRegistry* registry, int32_t step) {
    int32_t count = registrySizes[step];
    auto** fresh = static_cast<ClassRegistryEntry**>(
        registry->errors->allocate(registry->heap, uint32_t(count) * sizeof(ClassRegistryEntry*), RehashFlags));
    // Without memory the old array stays in use: lookups still work, with chains of another length
    // than wanted.
    if (!fresh) return;
    ClassRegistryEntry** old = registry->buckets;
    int32_t oldCount = registry->bucketCount;
    registry->buckets = fresh;
    registry->bucketCount = count;
    registry->sizeStep = step;
    registry->usedBuckets = 0;
    registry->entryCount = 0;
    for (int32_t b = 0; b < oldCount; ++b) {
        for (ClassRegistryEntry* e = old[b]; e;) {
            // Read before linkInto overwrites bucketNext with the new chain's link.
            ClassRegistryEntry* next = e->bucketNext;
            linkInto(registry, e);
            ++registry->entryCount;
            e = next;
        }
    }
    registry->errors->freeBlock(old);
}

// Grows when over three quarters of the buckets are used and they average three entries or more.
// With 13 buckets that takes 11 used (13 - 3 = 10 must be exceeded) and 33 entries. The test for
// no used buckets also guards the division.
void growCheck(HostClassRegistry* registry) {
    if (registry->sizeStep >= RegistrySizeSteps - 1 || !registry->usedBuckets) return;
    if (registry->usedBuckets > registry->bucketCount - registry->bucketCount / 4 &&
        uint32_t(registry->entryCount) / uint32_t(registry->usedBuckets) > 2)
        rehash(registry, registry->sizeStep + 1);
}

// Steps down once when under half the buckets are used and they average fewer than two entries:
// with 29 buckets, 13 used and at most 25 entries. An empty registry goes straight back to the
// smallest size.
void shrinkCheck(HostClassRegistry* registry) {
    if (registry->sizeStep == 0) return;
    if (registry->usedBuckets == 0) {
        rehash(registry, 0);
        return;
    }
    if (registry->bucketCount / 2 > registry->usedBuckets &&
        uint32_t(registry->entryCount) / uint32_t(registry->usedBuckets) < 2)
        rehash(registry, registry->sizeStep - 1);
}

// Unhooks the entry from its bucket, the ordinal chain and its children before freeing it. The
// array is never resized here, so a caller may be walking the buckets.
void removeEntry(HostClassRegistry* registry, ClassRegistryEntry* entry) {
    ClassRegistryEntry** at = &registry->buckets[bucketOf(entry->classId, registry->bucketCount)];
    while (*at && *at != entry) at = &(*at)->bucketNext;
    if (!*at) return;
    *at = entry->bucketNext;
    if (!registry->buckets[bucketOf(entry->classId, registry->bucketCount)]) --registry->usedBuckets;
    for (ClassRegistryEntry** o = &registry->ordinalChain; *o; o = &(*o)->ordinalNext) {
        if (*o == entry) {
            *o = entry->ordinalNext;
            break;
        }
    }
    // Children of a removed class lose their parent rather than keep a freed one.
    for (int32_t b = 0; b < registry->bucketCount; ++b)
        for (ClassRegistryEntry* e = registry->buckets[b]; e; e = e->bucketNext)
            if (e->parent == entry) e->parent = nullptr;
    registry->errors->freeBlock(entry);
    --registry->entryCount;
}

}  // namespace

bool sameClassId(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// When only the bucket allocation fails, the heap stays set in the registry, for registryTerm to
// destroy.
bool registryInit(HostClassRegistry* registry, ErrorService* errors) {
    *registry = HostClassRegistry{};
    registry->errors = errors;
    registry->heap = errors->createSubHeap(RegistryHeapName, subHeapKind);
    if (!registry->heap) return false;
    registry->bucketCount = registrySizes[0];
    registry->buckets = static_cast<ClassRegistryEntry**>(registry->errors->allocate(
        registry->heap, uint32_t(registry->bucketCount) * sizeof(ClassRegistryEntry*), BucketArrayFlags));
    return registry->buckets != nullptr;
}

void registryTerm(HostClassRegistry* registry) {
    // The bucket array and the entries live in this heap and go with it, so no entry pointer may
    // be used afterwards.
    if (registry->heap) registry->errors->destroySubHeap(registry->heap);
    *registry = HostClassRegistry{};
}

ClassRegistryEntry* registryLookup(HostClassRegistry* registry, const GUID* id) {
    if (!registry || !registry->buckets || !id) return nullptr;
    GUID key = loadId(id);
    for (ClassRegistryEntry* e = registry->buckets[bucketOf(key, registry->bucketCount)]; e; e = e->bucketNext)
        if (sameClassId(e->classId, key)) return e;
    return nullptr;
}

ClassRegistryEntry* classRegistryFindBound(HostClassRegistry* registry, const GUID* id) {
    ClassRegistryEntry* entry = registryLookup(registry, id);
    return isBound(entry) ? entry : nullptr;
}

// Answers the existing entry for a known identifier, so repeated calls add nothing. Null means a
// missing argument or a failed allocation.
ClassRegistryEntry* registryInsert(HostClassRegistry* registry, const GUID* id) {
    if (ClassRegistryEntry* found = registryLookup(registry, id)) return found;
    if (!registry || !registry->buckets || !id) return nullptr;
    auto* entry = static_cast<ClassRegistryEntry*>(registry->errors->allocate(
        registry->heap, sizeof(ClassRegistryEntry), alloc::zeroFill | alloc::kept | alloc::nullOnFailure));
    if (!entry) return nullptr;
    *entry = ClassRegistryEntry{};
    entry->classId = loadId(id);
    linkInto(registry, entry);
    ++registry->entryCount;
    // The new entry's pointer survives a rehash, which moves links and not entries.
    growCheck(registry);
    return entry;
}

// Gives the lowest free number from 1 up, once per entry; 0 means none yet. With 1, 2 and 4 taken,
// the walk stops at 4 and the entry goes in before it as 3. A removed class's number can thus be
// given to another class.
uint16_t registryOrdinal(HostClassRegistry* registry, ClassRegistryEntry* entry) {
    if (entry->ordinal) return entry->ordinal;
    uint16_t ordinal = 1;
    ClassRegistryEntry** at = &registry->ordinalChain;
    while (*at && (*at)->ordinal <= ordinal) {
        if ((*at)->ordinal == ordinal) ++ordinal;
        at = &(*at)->ordinalNext;
    }
    entry->ordinal = ordinal;
    entry->ordinalNext = *at;
    *at = entry;
    return ordinal;
}

uint16_t registryOrdinalFor(HostClassRegistry* registry, const GUID* id) {
    ClassRegistryEntry* entry = registryInsert(registry, id);
    // registryOrdinal reads the entry untested, so control must not come back from this raise.
    if (!entry) registry->errors->raise(14);
    return registryOrdinal(registry, entry);
}

ClassRegistryEntry* registryFindByOrdinal(HostClassRegistry* registry, uint16_t ordinal) {
    if (!registry || !ordinal) return nullptr;
    // The chain ascends, so the walk can end at the first larger ordinal.
    for (ClassRegistryEntry* e = registry->ordinalChain; e && e->ordinal <= ordinal; e = e->ordinalNext)
        if (e->ordinal == ordinal) return e;
    return nullptr;
}

// Overwrites any earlier binding and leaves the ordinal and parent alone.
Module* registryBindModule(ClassRegistryEntry* entry, uint32_t classValue, uint32_t version, Module* module,
                           uint16_t recordOffset) {
    entry->classValue = classValue;
    entry->version = version;
    entry->definingModule = module;
    entry->recordOffset = recordOffset;
    return module;
}

void registryRemove(HostClassRegistry* registry, const GUID* id) {
    if (!registry || !registry->buckets) return;
    if (ClassRegistryEntry* entry = registryLookup(registry, id)) removeEntry(registry, entry);
    shrinkCheck(registry);
}

void registryRemoveModule(HostClassRegistry* registry, Module* module) {
    if (!registry || !registry->buckets || !module) return;
    for (int32_t b = 0; b < registry->bucketCount; ++b) {
        for (ClassRegistryEntry* e = registry->buckets[b]; e;) {
            // removeEntry frees the entry, so its link is read first.
            ClassRegistryEntry* next = e->bucketNext;
            if (e->definingModule == module) removeEntry(registry, e);
            e = next;
        }
    }
    // Shrinking waits until the walk is over, because a rehash would replace the array being
    // walked.
    shrinkCheck(registry);
}

// Equal identifiers answer 1 even when unregistered. Otherwise the parent links decide, so
// removing a class in the middle of a line cuts its descendants off from the classes above it.
int classIsSameOrDerived(HostClassRegistry* registry, const GUID* base, const GUID* id) {
    if (!base || !id) return 0;
    GUID wanted = loadId(base);
    if (sameClassId(wanted, loadId(id))) return 1;
    ClassRegistryEntry* entry = registryLookup(registry, id);
    for (ClassRegistryEntry* e = entry ? entry->parent : nullptr; e; e = e->parent)
        if (sameClassId(e->classId, wanted)) return 1;
    return 0;
}

// With version 3 registered, asking for 4 answers 0 and for 3 answers 1; for 2,
// askClassSupportsVersion decides.
int classVersionCheck(Engine* engine, const GUID* id, uint32_t version) {
    ClassRegistryEntry* entry = registryLookup(engine->classRegistry, id);
    if (!entry || entry->version < version) return 0;
    if (entry->version == version) return 1;
    return askClassSupportsVersion(engine, entry, version);
}

}  // namespace vkscript
