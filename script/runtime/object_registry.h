// The object registry of an engine: its rings of script and host objects, the pending ring of
// script objects whose last reference went, the map from host handles to host objects, and the
// two object kinds with their ten operations.
#pragma once
#include <cstdint>

#include "core/engine_record.h"
#include "runtime/object_head.h"
#include "runtime/value.h"
#include "vkscript/host_services.h"
#include "vkscript/host_requests.h"

namespace vkscript {

struct ExecContext;
struct HostObject;

// ---- Handle map ------------------------------------------------------------------------------

struct HandleMapNode;
struct HandleMapNodeOperations {
    void (*destroy)(HandleMapNode* node);
    uint32_t (*key)(const HandleMapNode* node);
};
struct HandleMapNode {
    const HandleMapNodeOperations* operations;
    HandleMapNode* next;
    uint32_t hostHandle;
    HostObject* object;
};

struct HandleMap {
    ErrorService* errors;  // the engine's: see HostClassRegistry
    HeapHandle heap;
    HandleMapNode** buckets;
    uint16_t bucketCount;  // 0 when the first array could not be made
    uint16_t usedBuckets;
    uint16_t nodeCount;
    uint16_t sizeStep;
};

inline constexpr int HandleMapSizeSteps = 13;
extern const uint16_t handleMapSizes[HandleMapSizeSteps];

void handleMapInit(HandleMap* map, ErrorService* errors, HeapHandle heap);
void handleMapFree(HandleMap* map);
void handleMapInsert(HandleMap* map, HandleMapNode* node);
HandleMapNode* handleMapFind(HandleMap* map, uint32_t handle);
HandleMapNode* handleMapRemove(HandleMap* map, HandleMapNode* node);
int objectMapAdd(HandleMap* map, HostObject* object);
void objectMapRemove(HandleMap* map, HostObject* object);
HostObject* objectMapLookup(HandleMap* map, uint32_t handle);
bool objectMapContains(HandleMap* map, const HostObject* object);

// ---- Registry --------------------------------------------------------------------------------

namespace registry_flag {
inline constexpr uint16_t clearing = 0x01;
inline constexpr uint16_t initialising = 0x02;
inline constexpr uint16_t deletingPending = 0x04;
}  // namespace registry_flag

struct HostObjectRegistry {
    HeapHandle subHeap;
    Engine* engine;
    int32_t liveObjects;
    RingLink* activeRing;     // joined by an object that gains its first reference
    RingLink* newObjectRing;  // joined by every new object
    RingLink unreferencedRing;
    RingLink referencedRing;
    RingLink pendingRing;
    HandleMap handleMap;
    uint16_t flags;
};

HostObjectRegistry* objectRegistryCreate(Engine* engine);
void objectRegistryClear(HostObjectRegistry* registry);
void objectRegistryFree(HostObjectRegistry* registry);
// Information codes 30..36; any other item 0.
int32_t objectRegistryQuery(HostObjectRegistry* registry, int32_t item);

void ringInit(RingLink* ring);
void ringSplice(RingLink* target, RingLink* source);
void ringUnlink(RingLink* link);
void ringAppend(RingLink* ring, RingLink* link);
int32_t ringCount(const RingLink* ring);
inline ObjectHead* objectOfRingLink(RingLink* link) {
    return reinterpret_cast<ObjectHead*>(reinterpret_cast<uint8_t*>(link) - offsetof(ObjectHead, ringLink));
}

// ---- Objects ---------------------------------------------------------------------------------

struct ScriptObject : ObjectHead {
    uint8_t* instanceData;  // null once released
};

namespace host_object_flag {
inline constexpr uint16_t deleting = 0x01;
}

struct HostObject : ObjectHead {
    HostObjectAddress address;  // hostHandle, engine, classValue, class identifier
    uint32_t classVersion;
    int32_t charset;
    ClassCallback classCallback;
    uint16_t flags;
};

inline bool isDetachedObject(ObjectHead* object) { return object->operations->isDetached(object) != 0; }
// One more reference held by a Value or the engine; the first moves the object to the active ring.
void addObjectReference(ObjectHead* object);
// One reference fewer; at 0 the object's releaseLast runs.
void releaseObjectReference(ObjectHead* object);
// A procedure's result moved onto the operand stack, whose cells hold no counted reference: the
// one its result cell held is dropped, and an object nothing else holds goes back to the
// unreferenced objects (which go when the run ends, or stay once a variable takes them).
void uncountResultObject(ObjectHead* object);
inline void uncountResultCell(const Value* cell) {
    uint16_t type = cell->type & TypeMask;
    if (!(cell->type & (ContainerMask | ByRef)) && cell->payload.object &&
        (type == uint16_t(ValueType::ScriptObject) || type == uint16_t(ValueType::HostObject)))
        uncountResultObject(static_cast<ObjectHead*>(cell->payload.object));
}

ScriptObject* createScriptObject(HostObjectRegistry* registry, Module* module, uint16_t classRecord);

// A script class's base chain, which may pass into other modules: (module, record) pairs. A
// class import entry is replaced by the class it stands for (raising 151 or 152); the step to
// the base gives false at the top of the chain.
void resolveClassLevel(Module** module, uint16_t* classRecord);
bool nextClassLevel(Module** module, uint16_t* classRecord);

}  // namespace vkscript

namespace vkscript {
// The outermost run of a context ended: objects no reference ever held go, except the one the
// run's result hands to the host.
void deleteUnreferencedObjects(HostObjectRegistry* registry, const void* keep);
// A module goes away: its script objects release their contents and move to the engine's
// placeholder class, so the references still held stay valid.
void orphanObjectsOfModule(HostObjectRegistry* registry, Module* module);
}  // namespace vkscript
