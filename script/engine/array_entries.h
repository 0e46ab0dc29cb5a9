// Host entries on arrays (positions 44 to 48 of the operation table): arrays a host makes,
// resizes, wraps in Values for scripts, and frees.
#pragma once
#include "core/engine_record.h"

namespace vkscript {

ApiStatus newArrayForHost(Engine* engine, const HostArrayDescription* description, uint32_t options,
                          ArrayDescriptor** result);  // 44
ApiStatus redimArrayForHost(Engine* engine, ArrayDescriptor** array, uint32_t preserve, uint16_t dimensionCount,
                            const HostArrayBounds* bounds);                                                // 45
ApiStatus wrapValueForHost(Engine* engine, ArrayDescriptor** array, Value* result, uint32_t byReference);  // 46
ApiStatus releaseValueForHost(Engine* engine, Value* value);                                               // 47
ApiStatus deleteArrayForHost(Engine* engine, ArrayDescriptor** array);                                     // 48

}  // namespace vkscript
