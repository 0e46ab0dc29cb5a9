// The head shared by script objects and host objects: their table of ten operations and the
// fields every kind carries. Cells of types 34 and 35 point at such a head.
#pragma once
#include <cstdint>

namespace vkscript {

struct Module;
struct Value;
struct HostObjectRegistry;
struct EventHandlerNode;
struct ObjectHead;

// The ten operations, same slots for both kinds.
struct ObjectOperations {
    void (*releaseLast)(ObjectHead* object);      // 0: the count dropped to 0
    void (*destroy)(ObjectHead* object);          // 1
    void (*deleteObject)(ObjectHead* object);     // 2: destroy, then free the block
    void (*releaseContents)(ObjectHead* object);  // 3
    int (*isDetached)(ObjectHead* object);        // 4: nonzero when it must not be used or released
    int (*getPropertyByRecord)(ObjectHead* object, Module* module, uint16_t member, Value* result);
    int (*setPropertyByRecord)(ObjectHead* object, uint16_t member, Value* value);
    void* (*findMember)(ObjectHead* object, const char16_t* name, uint32_t length, uint32_t hash, int flag,
                        Module** module, uint16_t* record);
    int (*askHostForMember)(ObjectHead* object, uint16_t record);
    void* (*findEvent)(ObjectHead* object, const char16_t* name, uint32_t length, uint32_t hash, Module** module,
                       uint16_t* record);
};

// A node of a module's dependents list.
struct DependentLink {
    uint32_t kind;  // 1 for objects
    DependentLink* previous;
    DependentLink* next;
    Module* module;
};

struct RingLink {
    RingLink* previous;
    RingLink* next;
};

struct ObjectHead {
    const ObjectOperations* operations;
    DependentLink moduleLink;
    RingLink ringLink;
    Module* classModule;
    uint16_t classRecord;
    HostObjectRegistry* registry;
    EventHandlerNode* handlers;
    int32_t refCount;
    uint32_t kindWord;  // 1 host object, 0 script object
};

}  // namespace vkscript
