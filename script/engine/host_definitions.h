// Host entries about host classes and host objects: the define-class entry, the object value for
// a host handle, counted references the host holds, and events the host raises.
#pragma once
#include <cstdint>

#include "core/engine_record.h"

namespace vkscript {

ApiStatus makeHostObjectValue(Engine* engine, uint32_t hostHandle, const GUID* classId, Value* result);  // 20
ApiStatus defineHostClass(Engine* engine, int32_t messageCharset, const void* libraryName, const void* entryName,
                          uint16_t ordinal, const GUID* const* identifiers, const void* description,
                          uint32_t classValue, Module* module);  // 27
ApiStatus addHostObjectRef(Engine* engine, void* object);        // 21
ApiStatus releaseHostObjectRef(Engine* engine, void* object);    // 22
ApiStatus fireHostObjectEvent(Engine* engine, uint32_t hostHandle, uint32_t eventSource, uint16_t count,
                              Value* arguments, uint16_t eventType);  // 23

}  // namespace vkscript
