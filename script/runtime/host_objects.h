// Host objects: proxies for objects of the host, one per host handle, reached through class
// messages; their properties, methods and the event bindings through which they call scripts.
#pragma once
#include <cstdint>

#include "runtime/object_registry.h"
#include "runtime/value.h"

namespace vkscript {

struct ClassRegistryEntry;

struct EventHandlerNode {
    uint32_t kind;  // 2
    EventHandlerNode* modulePrevious;
    EventHandlerNode* moduleNext;
    Module* handlerModule;  // null once that module is gone
    EventHandlerNode* previous;
    EventHandlerNode* next;
    HostObject* object;
    ObjectHead* handlerObject;  // the script object whose method handles the event, or null
    uint32_t eventKey;
    uint32_t busyCount;
    uint16_t handlerRecord;  // 0: unbound
};

// The object of a handle, made (with Attach) when the handle is new; no reference is added.
HostObject* objectMapGetOrCreate(HostObjectRegistry* registry, Module* module, uint16_t classRecord, uint32_t handle);
HostObject* objectMapFind(HostObjectRegistry* registry, uint32_t handle);
// Message 257 with the arguments; the object returned holds one more reference when it was known.
HostObject* createHostObject(HostObjectRegistry* registry, Module* module, uint16_t classRecord, uint16_t count,
                             Value* first);
// Message 259; null when the host names no object.
HostObject* objectFromText(HostObjectRegistry* registry, Module* module, uint16_t classRecord, char16_t* text);
void hostObjectDropHandle(HostObject* object);

// The class record of a registered class (null when unbound).
ClassRegistryEntry* boundClassOfRecord(Engine* engine, Module* module, uint16_t classRecord);

uint16_t hostObjectGetProperty(HostObject* object, uint32_t member, uint16_t declaredType, uint16_t classRef,
                               Module* module, Value* result);
// A value crossing to or from the host (a property, a method's result, a host variable)
// converted to its declared type word as a Variant holding it converts on assignment to a
// variable of that type: a String "12" for a Long is 12, 56 for a String "56". A Variant, an object
// or a container stays as it is. A value that does not convert is released and its error raised.
void convertToDeclaredType(Engine* engine, Value* value, uint16_t declared);
inline constexpr uint16_t LastPlainCompileType = 7;  // Date; Integer (1) to Date are the plain types
uint16_t hostObjectGetPropertyRaw(HostObject* object, uint32_t member, const uint8_t* declaringClass, Value* result);
uint16_t hostObjectSetProperty(HostObject* object, uint32_t member, const uint8_t* declaringClass, Value* value);
// Message 265: the host leaves the result in the first cell.
void hostObjectCallMethod(HostObject* object, uint32_t member, uint16_t count, Value* first);
int objectIsOfClass(HostObject* object, const uint8_t* classId);

// A host value (type 32) as a HostObject cell of the registered class: 160 for an unknown class
// with a handle, Nothing for none. The object gains a reference when `reference` is set.
void hostValueToObject(Engine* engine, Value* cell, bool reference);
// A host object handed to a parameter of a host class (its record in module): the class fits.
bool hostArgumentFits(Engine* engine, const Value& given, Module* module, uint16_t classRecord);
// Objects in a cell as the host sees them: type 32 {handle, address of the class identifier}.
void objectToHostValue(Value* cell);

// Members of a host class and its parents by name; the member record (kinds 17, 18) or 0, with
// its module and, when asked, the class record there that declares it. A module's copy of a bound
// class is searched as its definition.
uint16_t findHostClassMember(Engine* engine, Module* classModule, uint16_t classRecord, const char16_t* name,
                             uint16_t length, Module** module, uint16_t* declaringClass = nullptr);
uint16_t findHostClassEvent(Engine* engine, Module* classModule, uint16_t classRecord, const char16_t* name,
                            uint16_t length, Module** module);

// ---- Event bindings ----------------------------------------------------------------------------
void bindEventHandler(HostObject* object, uint32_t key, ObjectHead* handlerObject, Module* module, uint16_t handler);
void unbindEventHandlers(HostObject* object, uint32_t key, Module* module, uint16_t handler);
EventHandlerNode* firstActiveEventHandler(HostObject* object, uint32_t key);
EventHandlerNode* nextActiveEventHandler(HostObject* object, EventHandlerNode* node);
EventHandlerNode* removeEventHandler(HostObject* object, EventHandlerNode* node);
// Every binding of the object freed without EventsOff (the object goes).
void freeEventHandlers(HostObject* object);

inline constexpr int32_t MessageDelete = 258;
inline constexpr int32_t MessageAttach = 261;
inline constexpr int32_t MessageDetach = 262;
inline constexpr int32_t MessageGetProperty = 263;
inline constexpr int32_t MessageEventsOn = 268;
inline constexpr int32_t MessageEventsOff = 269;

}  // namespace vkscript
