// Host entries of host definitions, host classes and host objects: the define entries, the class
// queries, the object value for a host handle and back, counted references the host holds, and
// events the host raises.
#pragma once
#include <cstdint>

#include "core/engine_record.h"

namespace vkscript {

// Declares the calls a host makes into the engine to define names, ask about classes and handle
// objects. An object value needs a bound class, so makeHostObjectValue succeeds only once the
// class is defined and bound. For a nonzero handle the value it fills holds one counted reference,
// and a further one taken with addHostObjectRef is given back with releaseHostObjectRef. Events go
// by handle and reach only objects the engine already has in its map.
ApiStatus makeHostObjectValue(Engine* engine, uint32_t hostHandle, const GUID* classId, Value* result);  // 20
ApiStatus defineHostClass(Engine* engine, int32_t messageCharset, const void* libraryName, const void* entryName,
                          uint16_t ordinal, const GUID* const* identifiers, const void* description,
                          uint32_t classValue, Module* module);  // 27
ApiStatus defineConstant(Engine* engine, int32_t charset, const void* name, uint16_t type, uint16_t flags,
                         const void* value, uint32_t ignored, Module* module);  // 24
ApiStatus defineVariable(Engine* engine, int32_t charset, const void* name, uint32_t typeWord, uint32_t storage,
                         uint16_t kind, const GUID* const* identifiers, const void* secondName, uint16_t hostWord,
                         Module* module);  // 25
ApiStatus defineProcedure(Engine* engine, int32_t charset, const void* name, const void* libraryName,
                          const void* entryName, uint16_t number, uint16_t flags, uint16_t parameterCount,
                          const uint32_t* types, const GUID* const* identifiers, const void* const* parameterNames,
                          const void* secondName, uint16_t hostWord, Module* module);               // 26
ApiStatus getObjectFromValue(Engine* engine, const Value* value, uint32_t* handle, GUID* classId);  // 28
uint32_t isHostClassRegistered(Engine* engine, const GUID* id);                                     // 29
const char16_t* hostClassName(Engine* engine, const GUID* id);                                      // 30
const GUID* hostClassBaseId(Engine* engine, const GUID* id);                                        // 31
uintptr_t hostClassCallback(Engine* engine, const GUID* id);                                        // 18
uint32_t hostClassUserData(Engine* engine, const GUID* id);                                         // 19
ApiStatus getHostObjectProperty(Engine* engine, const HostObjectAddress* address, uint32_t member,
                                Value* result);  // 41
ApiStatus setHostObjectProperty(Engine* engine, const HostObjectAddress* address, uint32_t member,
                                Value* value);                              // 42
ApiStatus releaseHostObjectHandle(Engine* engine, const uint32_t* handle);  // 49
ApiStatus addHostObjectRef(Engine* engine, void* object);                   // 21
// An error trapped while the reference is dropped gives notLiveObject as well, so that status
// alone doesn't prove the object was dead beforehand.
ApiStatus releaseHostObjectRef(Engine* engine, void* object);               // 22
// Handlers run in turn until one ends with a status other than ok or RunEndedByEnd, which becomes
// the answer. While the context is inside a call none runs, and eventType only selects which
// refusal comes back.
ApiStatus fireHostObjectEvent(Engine* engine, uint32_t hostHandle, uint32_t eventSource, uint16_t count,
                              Value* arguments, uint16_t eventType);  // 23

}  // namespace vkscript
