// What a host collection class sees: the records of class messages 271 (an item by key) and 272
// to 274 (the steps of a ForAll over the collection).
#pragma once
#include <cstddef>
#include <cstdint>

#include "vkscript/value_cell.h"

namespace vkscript {

inline constexpr int32_t MessageGetItem = 271;
inline constexpr int32_t MessageBeginIteration = 272;
inline constexpr int32_t MessageNextItem = 273;
inline constexpr int32_t MessageEndIteration = 274;

#pragma pack(push, 1)
// Message 271: the host sets the result and `found`; a key of a host class comes in the host
// form (type 32 {host handle, address of the class identifier}), a String key in the class's set.
struct GetItemRecord {
    Value* result;  // out, cleared
    Value* key;
    uint16_t found;  // out, preset 0
};
#pragma pack(pop)

// Messages 272 to 274 share one record per loop. The host puts the element in `element` and sets
// `supplied` (the engine takes the element over and releases it: a String must come from
// newStringForHost); `position` is the host's own, 0 at 272 and kept between the steps.
struct CollectionIterationRecord {
    Value element;
    uint16_t supplied;
    uint16_t elementType;  // the class's item type word
    uint32_t position;
};

}  // namespace vkscript
