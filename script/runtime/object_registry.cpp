// The object registry: rings, the handle map, the registry's life with its engine, the counted
// references of objects and the pending ring that deletes script objects without recursion.
#include "runtime/object_registry.h"

#include "module/module_records.h"

#include <cstring>

#include "runtime/runtime_services.h"
#include "vkscript/script_error.h"

namespace vkscript {

// A map's sizeStep is an index into this table. Because rehashMap refuses counts from 16320 up,
// the last two sizes are never taken and 16319 is the largest in use.
const uint16_t handleMapSizes[HandleMapSizeSteps] = {17,   37,   79,    163,   331,   673,  1361,
                                                     2729, 5471, 10949, 16319, 16381, 16411};

namespace {

constexpr const char* RegistryHeapName = "vkscript objects";
constexpr uint16_t RefusedBucketCount = 16320;

// The two halves of the handle are added and cut to 16 bits before the division. With 17 buckets,
// 0x00010005 gives 1 + 5 = 6 and bucket 6, while 0xFFFF0002 gives 0x10001, cut to 1, and bucket 1.
// count must not be 0.
uint16_t handleBucket(uint32_t handle, uint16_t count) {
    return uint16_t(uint16_t((handle >> 16) + (handle & 0xFFFF)) % count);
}

// This is the nodes' destroy operation. It neither frees the node nor touches the object; the
// caller frees the block. Afterwards the node has no operations, so its key can no longer be
// asked.
void resetNode(HandleMapNode* node) { node->operations = nullptr; }
uint32_t nodeKey(const HandleMapNode* node) { return node->hostHandle; }
const HandleMapNodeOperations objectNodeOperations = {resetNode, nodeKey};

// New nodes go to the head of their chain. usedBuckets counts chains that are not empty, and
// together with nodeCount it decides when the map changes size, so both must stay exact.
void linkNode(HandleMap* map, HandleMapNode* node) {
    HandleMapNode*& head = map->buckets[handleBucket(node->operations->key(node), map->bucketCount)];
    if (!head) ++map->usedBuckets;
    node->next = head;
    head = node;
    ++map->nodeCount;
}

void rehashMap(HandleMap* map, uint16_t step) {
    uint16_t count = handleMapSizes[step];
    // A refused size or a failed allocation leaves the map as it was. It goes on working, only
    // with longer chains, so callers need no answer.
    if (count >= RefusedBucketCount) return;
    auto** fresh = static_cast<HandleMapNode**>(map->errors->allocate(
        map->heap, uint32_t(count) * sizeof(HandleMapNode*), alloc::zeroFill | alloc::kept | alloc::nullOnFailure));
    if (!fresh) return;
    HandleMapNode** old = map->buckets;
    uint16_t oldCount = map->bucketCount;
    map->buckets = fresh;
    map->bucketCount = count;
    map->sizeStep = step;
    // Both counters start again from 0 because linkNode counts every node once more as it moves.
    map->usedBuckets = 0;
    map->nodeCount = 0;
    for (uint16_t b = 0; b < oldCount; ++b)
        for (HandleMapNode* n = old[b]; n;) {
            // linkNode overwrites next, so the rest of the old chain is remembered first.
            HandleMapNode* next = n->next;
            linkNode(map, n);
            n = next;
        }
    map->errors->freeBlock(old);
}

}  // namespace

// ---- Handle map ------------------------------------------------------------------------------

void handleMapInit(HandleMap* map, ErrorService* errors, HeapHandle heap) {
    *map = HandleMap{};
    map->errors = errors;
    map->heap = heap;
    map->buckets =
        static_cast<HandleMapNode**>(map->errors->allocate(heap, uint32_t(handleMapSizes[0]) * sizeof(HandleMapNode*),
                                                           alloc::zeroFill | alloc::kept | alloc::nullOnFailure));
    // If the buckets could not be allocated the count is 0, which searching and removing test
    // before they divide by it.
    map->bucketCount = map->buckets ? handleMapSizes[0] : 0;
}

void handleMapFree(HandleMap* map) {
    // A map without nodes returns here and keeps its bucket array. One that held nodes ends with
    // no buckets and all counts 0, so later searches find nothing.
    if (!map->buckets || !map->nodeCount) return;
    for (uint16_t b = 0; b < map->bucketCount; ++b) {
        for (HandleMapNode* n = map->buckets[b]; n;) {
            // The node's block is freed below, so its successor has to be read before.
            HandleMapNode* next = n->next;
            n->operations->destroy(n);
            map->errors->freeBlock(n);
            n = next;
        }
        map->buckets[b] = nullptr;
    }
    map->errors->freeBlock(map->buckets);
    map->buckets = nullptr;
    map->bucketCount = map->usedBuckets = map->nodeCount = 0;
}

void handleMapInsert(HandleMap* map, HandleMapNode* node) {
    // The node is linked before the ratio is taken, so usedBuckets is at least 1 in the division.
    // The map grows when used buckets average three nodes and more than three quarters are used:
    // with 17 buckets that means 14 used (17 - 4 = 13 is not enough) and at least 42 nodes.
    linkNode(map, node);
    if (map->nodeCount / map->usedBuckets >= 3 && map->usedBuckets > map->bucketCount - map->bucketCount / 4 &&
        map->sizeStep < HandleMapSizeSteps - 1)
        rehashMap(map, uint16_t(map->sizeStep + 1));
}

HandleMapNode* handleMapFind(HandleMap* map, uint32_t handle) {
    if (!map->bucketCount) return nullptr;
    for (HandleMapNode* n = map->buckets[handleBucket(handle, map->bucketCount)]; n; n = n->next)
        if (n->operations->key(n) == handle) return n;
    return nullptr;
}

// Takes the node out of its chain without destroying or freeing it; that stays with the caller.
// The node is returned even when it was not in the map, so the answer does not tell whether
// something was removed.
HandleMapNode* handleMapRemove(HandleMap* map, HandleMapNode* node) {
    if (!map->bucketCount) return node;
    uint16_t bucket = handleBucket(node->operations->key(node), map->bucketCount);
    // Walking along the links themselves lets the first node of a chain be taken out like any
    // other.
    HandleMapNode** at = &map->buckets[bucket];
    while (*at && *at != node) at = &(*at)->next;
    if (!*at) return node;
    *at = node->next;
    node->next = nullptr;
    if (!map->buckets[bucket]) --map->usedBuckets;
    --map->nodeCount;
    // No bucket used: back to the first size; the ratio is asked only of a map that holds nodes.
    if (map->usedBuckets == 0) {
        if (map->sizeStep > 0) rehashMap(map, 0);
    } else if (map->nodeCount / map->usedBuckets < 2 && map->bucketCount / 2 > map->usedBuckets && map->sizeStep > 0) {
        // Shrinking goes one step at a time. A map of 37 buckets returns to 17 when at most 17 are
        // used and they average fewer than two nodes. This limit lies well below the one for
        // growing, so the size does not swing to and fro.
        rehashMap(map, uint16_t(map->sizeStep - 1));
    }
    return node;
}

int objectMapAdd(HandleMap* map, HostObject* object) {
    uint32_t handle = object->address.hostHandle;
    // A handle has at most one node. If it is present the first entry stays and the answer is 1 as
    // well; 0 means only that memory ran out.
    if (handleMapFind(map, handle)) return 1;
    auto* node = static_cast<HandleMapNode*>(
        map->errors->allocate(map->heap, sizeof(HandleMapNode), alloc::zeroFill | alloc::kept | alloc::nullOnFailure));
    if (!node) return 0;
    node->operations = &objectNodeOperations;
    node->hostHandle = handle;
    node->object = object;
    handleMapInsert(map, node);
    return 1;
}

void objectMapRemove(HandleMap* map, HostObject* object) {
    HandleMapNode* node = handleMapFind(map, object->address.hostHandle);
    // The handle may by now stand for another object, whose entry must survive, so the node is
    // removed only if it names this one.
    if (!node || node->object != object) return;
    // Unlinking comes before destroy, because finding the bucket needs the key and destroy clears
    // the operations that give it.
    handleMapRemove(map, node);
    node->operations->destroy(node);
    map->errors->freeBlock(node);
}

HostObject* objectMapLookup(HandleMap* map, uint32_t handle) {
    HandleMapNode* node = handleMapFind(map, handle);
    return node ? node->object : nullptr;
}

bool objectMapContains(HandleMap* map, const HostObject* object) {
    return handleMapFind(map, object->address.hostHandle) != nullptr;
}

// ---- Rings -----------------------------------------------------------------------------------

void ringInit(RingLink* ring) { ring->previous = ring->next = ring; }

void ringUnlink(RingLink* link) {
    // A null next marks a link that is in no ring, so unlinking twice does nothing. The ends are
    // cleared below to keep this rule.
    if (!link->next) return;
    link->previous->next = link->next;
    link->next->previous = link->previous;
    link->previous = link->next = nullptr;
}

// The ring head is its own sentinel, so the place before it is the tail. The link must not be in
// another ring, as its old neighbours are not mended here.
void ringAppend(RingLink* ring, RingLink* link) {
    link->previous = ring->previous;
    link->next = ring;
    ring->previous->next = link;
    ring->previous = link;
}

// Moves all links of source behind those of target in constant time and keeps their order: A B and
// C D become A B C D, with source left empty. An empty source must return early, since its head
// would otherwise be linked in as an object.
void ringSplice(RingLink* target, RingLink* source) {
    if (target == source || source->next == source) return;
    RingLink* first = source->next;
    RingLink* last = source->previous;
    first->previous = target->previous;
    target->previous->next = first;
    last->next = target;
    target->previous = last;
    ringInit(source);
}

int32_t ringCount(const RingLink* ring) {
    int32_t n = 0;
    for (const RingLink* l = ring->next; l != ring; l = l->next) ++n;
    return n;
}

// ---- Registry --------------------------------------------------------------------------------

HostObjectRegistry* objectRegistryCreate(Engine* engine) {
    ErrorService* errors = errorService(engine);
    auto* registry = static_cast<HostObjectRegistry*>(
        errors->allocate(generalHeap, sizeof(HostObjectRegistry), alloc::zeroFill | alloc::kept));
    registry->flags = registry_flag::initialising;
    registry->engine = engine;
    ringInit(&registry->unreferencedRing);
    ringInit(&registry->referencedRing);
    ringInit(&registry->pendingRing);
    // These two pointers say where objects go: counted ones to activeRing, new ones to
    // newObjectRing. They start at the registry's own rings and can be pointed elsewhere while
    // code runs.
    registry->activeRing = &registry->referencedRing;
    registry->newObjectRing = &registry->unreferencedRing;
    // Known to the engine before anything can fail, so teardown frees what was made.
    engine->objectRegistry = registry;
    registry->subHeap = errors->createSubHeap(RegistryHeapName, subHeapKind);
    handleMapInit(&registry->handleMap, errors, registry->subHeap);
    registry->flags = 0;
    return registry;
}

namespace {
void deleteRing(RingLink* ring) {
    // Deleting one object can remove others from the ring or add some, so each round takes the
    // head afresh instead of keeping a next link. Unlinking first makes sure the loop gets past
    // the object.
    while (ring->next != ring) {
        RingLink* link = ring->next;
        ringUnlink(link);
        ObjectHead* object = objectOfRingLink(link);
        object->operations->deleteObject(object);
    }
}

void emptyPendingRing(HostObjectRegistry* registry) {
    // While objects are being deleted, further releases only append to the pending ring and return
    // here; the outer loop then takes them up. A long chain of objects that hold one another is
    // thus deleted in a loop and does not deepen the stack.
    if (registry->flags & registry_flag::deletingPending) return;
    registry->flags |= registry_flag::deletingPending;
    deleteRing(&registry->pendingRing);
    registry->flags &= uint16_t(~registry_flag::deletingPending);
}
}  // namespace

// Removes new objects that nobody came to reference. `keep` spares one that is still needed
// although its count is 0, such as a result in transit.
void deleteUnreferencedObjects(HostObjectRegistry* registry, const void* keep) {
    RingLink* ring = &registry->unreferencedRing;
    for (RingLink* link = ring->next; link != ring;) {
        RingLink* next = link->next;
        ObjectHead* object = objectOfRingLink(link);
        if (object != keep && object->refCount == 0) {
            ringUnlink(link);
            object->operations->deleteObject(object);
            // A terminator may have deleted others: start again from the head.
            next = ring->next;
        }
        link = next;
    }
}

void objectRegistryClear(HostObjectRegistry* registry) {
    registry->flags |= registry_flag::clearing;
    // Contexts that ended handed their rings to the registry; the newest rings the running code
    // pointed at are the registry's own again by now.
    registry->activeRing = &registry->referencedRing;
    registry->newObjectRing = &registry->unreferencedRing;
    // The referenced ring is emptied whatever the counts say, so objects that hold each other in a
    // circle go too. The pending ring comes after both, for what their deletion left there.
    deleteRing(&registry->referencedRing);
    deleteRing(&registry->unreferencedRing);
    emptyPendingRing(registry);
    handleMapFree(&registry->handleMap);
    registry->flags &= uint16_t(~registry_flag::clearing);
}

void objectRegistryFree(HostObjectRegistry* registry) {
    // The error service and the sub-heap are read out first, as the registry's block is freed
    // before the heap. The registry itself lies in the general heap, so the order of the two does
    // not harm it.
    ErrorService* errors = errorService(registry->engine);
    HeapHandle heap = registry->subHeap;
    errors->freeBlock(registry);
    // The sub-heap may be missing if creation failed before it was made.
    if (heap) errors->destroySubHeap(heap);
}

int32_t objectRegistryQuery(HostObjectRegistry* registry, int32_t item) {
    switch (item) {
        case 30:
            return registry->liveObjects;
        case 31:
            return registry->handleMap.nodeCount;
        // Items 32 and 33 follow the current ring pointers, 34 and 35 the registry's own rings.
        // The answers agree as long as the pointers have not been moved. Each ring count walks the
        // whole ring.
        case 32:
            return ringCount(registry->newObjectRing);
        case 33:
            return ringCount(registry->activeRing);
        case 34:
            return ringCount(&registry->referencedRing);
        case 35:
            return ringCount(&registry->unreferencedRing);
        case 36:
            return ringCount(&registry->pendingRing);
        default:
            return 0;
    }
}

// ---- References ------------------------------------------------------------------------------

void addObjectReference(ObjectHead* object) {
    // A detached object is neither counted nor released through Values: it goes with its ring.
    if (object->operations && object->operations->isDetached && object->operations->isDetached(object)) return;
    // The first reference moves the object from the ring of new objects to the active one, out of
    // reach of deleteUnreferencedObjects. An object that is in no ring is only counted.
    if (object->refCount++ == 0 && object->ringLink.next) {
        ringUnlink(&object->ringLink);
        ringAppend(object->registry->activeRing, &object->ringLink);
    }
}

void releaseObjectReference(ObjectHead* object) {
    // A count of 0 stays 0, so releasing a new object that was never counted does not delete it.
    if (object->refCount > 0 && --object->refCount == 0) object->operations->releaseLast(object);
}

// Gives up a reference without deleting: at 0 the object returns to the ring of new objects
// instead of going through releaseLast. From there it is either referenced again or removed by
// deleteUnreferencedObjects.
void uncountResultObject(ObjectHead* object) {
    if (object->refCount == 0 || isDetachedObject(object)) return;
    if (--object->refCount == 0) {
        ringUnlink(&object->ringLink);
        ringAppend(object->registry->newObjectRing, &object->ringLink);
    }
}

// ---- Script objects --------------------------------------------------------------------------

namespace {

void scriptReleaseLast(ObjectHead* object) {
    HostObjectRegistry* registry = object->registry;
    // The object is queued and not deleted directly, as this may itself run inside the deletion of
    // another object.
    ringUnlink(&object->ringLink);
    ringAppend(&registry->pendingRing, &object->ringLink);
    emptyPendingRing(registry);
}

void unlinkModuleLink(DependentLink* link) {
    // Unlike the rings, this list ends in null, so both neighbours are tested. A link that was
    // never joined to a list passes through unchanged.
    if (link->previous) link->previous->next = link->next;
    if (link->next) link->next->previous = link->previous;
    link->previous = link->next = nullptr;
    link->module = nullptr;
}

void scriptDestroy(ObjectHead* object) {
    unlinkModuleLink(&object->moduleLink);
    object->operations->releaseContents(object);
    --object->registry->liveObjects;
}

void freeObjectBlock(ObjectHead* object) {
    // The service is fetched through the object before destroy, which is the last step to work on
    // its fields.
    ErrorService* errors = errorService(object->registry->engine);
    object->operations->destroy(object);
    errors->freeBlock(object);
}

// Missing instance data is the mark of a detached object; references to it are then no longer
// counted and member access raises an error.
int scriptIsDetached(ObjectHead* object) { return static_cast<ScriptObject*>(object)->instanceData == nullptr; }
int noProperty(ObjectHead*, Module*, uint16_t, Value*) { return 18; }
int noPropertySet(ObjectHead*, uint16_t, Value*) { return 18; }
int noHostMember(ObjectHead*, uint16_t) { return 0; }
void* noEvent(ObjectHead*, const char16_t*, uint32_t, uint32_t, Module**, uint16_t*) { return nullptr; }

}  // namespace

void releaseScriptObjectContents(ObjectHead* object);
void* findScriptObjectMember(ObjectHead* object, const char16_t* name, uint32_t length, uint32_t hash, int flag,
                             Module** module, uint16_t* record);

const ObjectOperations scriptObjectOperations = {
    scriptReleaseLast, scriptDestroy, freeObjectBlock, releaseScriptObjectContents,
    scriptIsDetached,  noProperty,    noPropertySet,   findScriptObjectMember,
    noHostMember,      noEvent,
};

// Returns the object with a count of 0 in newObjectRing, without running the constructor. The
// caller has to see that it gets referenced, or the next deleteUnreferencedObjects removes it.
ScriptObject* createScriptObject(HostObjectRegistry* registry, Module* module, uint16_t classRecord) {
    ErrorService* errors = errorService(registry->engine);
    auto* object = static_cast<ScriptObject*>(
        errors->allocate(registry->subHeap, sizeof(ScriptObject), alloc::zeroFill | alloc::kept));
    object->operations = &scriptObjectOperations;
    object->classModule = module;
    object->classRecord = classRecord;
    object->registry = registry;
    // At least one byte is allocated: a class without member variables has size 0, and null data
    // would make its objects count as detached.
    uint16_t size = recordWord(module, classRecord, TypeStorageSize);
    object->instanceData = static_cast<uint8_t*>(
        errors->allocate(registry->subHeap, size ? size : 1, alloc::zeroFill | alloc::kept | alloc::nullOnFailure));
    // This failure comes before the object is counted or put in a ring, so freeing its block
    // undoes everything before the error is raised.
    if (!object->instanceData) {
        errors->freeBlock(object);
        raiseError(registry->engine, 7);
    }
    object->moduleLink.kind = 1;
    object->moduleLink.module = module;
    ++registry->liveObjects;
    ringAppend(registry->newObjectRing, &object->ringLink);
    return object;
}

// Module and record change together, since a record offset means nothing without its module.
// Record 0, which stands for no class, is left alone.
void resolveClassLevel(Module** module, uint16_t* classRecord) {
    if (*classRecord && (recordWord(*module, *classRecord, HeadFlags) & SymbolDefinedElsewhere))
        *module = resolveImportedRecord(*module, classRecord);
}

bool nextClassLevel(Module** module, uint16_t* classRecord) {
    // At the root of the class chain the answer is false and both arguments keep their values, so
    // a loop can still use the last level.
    uint16_t base = recordWord(*module, *classRecord, ClassBase);
    if (!base) return false;
    *classRecord = base;
    // The base's offset counts in the module of the current level. If that record only imports the
    // class, this step moves both arguments on to the defining module.
    resolveClassLevel(module, classRecord);
    return true;
}

}  // namespace vkscript
