// Host entries on arrays: the host's description checked (32 for a bad one), the array made,
// resized or freed by the run time, and Values that let scripts reach it.
#include "engine/array_entries.h"

#include "runtime/arrays.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

// Apart from wrapValueForHost, the entries here check their pointers and then call the run time
// inside runTrapped, so an error raised there comes back to the host as a status. A trapped error
// number takes precedence over the status the call itself gave. Creation and resizing first pass
// the host's bounds through readHostBounds, so a refused description never reaches the run time.
constexpr uint32_t PreserveOption = 1;

// The host's bound pairs as (lower, count): 32 for a bad count or pair, 171 for a dimension of
// more than 65,535 elements.
ApiStatus readHostBounds(uint16_t dimensionCount, const HostArrayBounds* bounds, ArrayBound* pairs) {
    if (!bounds || dimensionCount < 1 || dimensionCount > MaxArrayDimensions) return status::badArgument;
    for (uint16_t d = 0; d < dimensionCount; ++d) {
        // Worked out in 32 bits so that the widest dimension does not wrap: bounds 1 to 10 give
        // 10, and -32768 to 32767 give 65536, one more than the 16-bit count in ArrayBound can
        // hold. An upper bound just below the lower gives 0 and is refused.
        int32_t count = int32_t(bounds[d].upper) - bounds[d].lower + 1;
        if (count <= 0) return status::badArgument;
        if (count > 65535) return 171;
        pairs[d] = {bounds[d].lower, uint16_t(count)};
    }
    return status::ok;
}

}  // namespace

ApiStatus newArrayForHost(Engine* engine, const HostArrayDescription* description, uint32_t, ArrayDescriptor** result) {
    if (!engine || !description || !result) return status::badArgument;
    *result = nullptr;
    ArrayBound pairs[MaxArrayDimensions];
    if (ApiStatus refused = readHostBounds(description->dimensionCount, description->bounds, pairs)) return refused;
    ApiStatus made = status::ok;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        made = createArrayForHost(engine, result, description->elementType, description->classIds,
                                  description->dimensionCount, pairs);
    });
    return trapped ? trapped : made;
}

ApiStatus redimArrayForHost(Engine* engine, ArrayDescriptor** array, uint32_t preserve, uint16_t dimensionCount,
                            const HostArrayBounds* bounds) {
    if (!engine || !array || !*array) return status::badArgument;
    ArrayBound pairs[MaxArrayDimensions];
    if (ApiStatus refused = readHostBounds(dimensionCount, bounds, pairs)) return refused;
    // An element browser opened on the array itself, not on a reference to it, holds a lock, so
    // such an array cannot be resized until that browser is released.
    if ((*array)->lockCount) return 216;
    ApiStatus resized = status::ok;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        resized = setArrayBounds(engine, array, (preserve & PreserveOption) != 0, pairs, dimensionCount);
    });
    return trapped ? trapped : resized;
}

ApiStatus wrapValueForHost(Engine* engine, ArrayDescriptor** array, Value* result, uint32_t byReference) {
    if (!engine || !array || !*array || !result) return status::badArgument;
    setArrayValue(result, *array);
    // The reference form points at the host's own array variable instead of the descriptor, so it
    // follows the array when a resize replaces the descriptor. The variable must therefore outlive
    // the Value.
    if (byReference) {
        result->payload.ref.target = array;
        result->type |= ByRef;
    }
    return status::ok;
}

ApiStatus releaseValueForHost(Engine* engine, Value* value) {
    if (!engine || !value) return status::badArgument;
    uint16_t trapped = runTrapped(errorService(engine), [&] { releaseValue(engine, value); });
    return trapped ? trapped : status::ok;
}

ApiStatus deleteArrayForHost(Engine* engine, ArrayDescriptor** array) {
    if (!engine || !array) return status::badArgument;
    ApiStatus freed = status::ok;
    uint16_t trapped = runTrapped(errorService(engine), [&] { freed = freeArrayForHost(engine, array); });
    return trapped ? trapped : freed;
}

}  // namespace vkscript
