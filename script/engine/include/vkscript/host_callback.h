// The host's numbered request function.
#pragma once
#include <cstdint>

namespace vkscript {

struct Engine;

// (engine, request number, one pointer-sized argument, argument record) -> 16-bit answer, 0 for
// success. Requests from 32 up carry their texts in the host's character set.
using HostCallback = uint16_t (*)(Engine* engine, int32_t request, uintptr_t argument, void* record);

}  // namespace vkscript
