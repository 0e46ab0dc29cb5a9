// The host's numbered request function.
#pragma once
#include <cstdint>

namespace vkscript {

struct Engine;

// (engine, request number, one pointer-sized argument, argument record) -> 16-bit answer, 0 for
// success. Requests from 32 up carry their texts in the host's character set.
using HostCallback = uint16_t (*)(Engine* engine, int32_t request, uintptr_t argument, void* record);

// The record of request 53, a run-time error reported to the host (its text is the argument).
// Packed: each field follows the one before without a gap.
#pragma pack(push, 1)
struct ReportErrorRecord {
    const char16_t* moduleName;
    void* module;
    void* context;
    uint16_t statementNumber;
    uint16_t errorNumber;
    uint32_t value;
    uint16_t kind;
};
#pragma pack(pop)

}  // namespace vkscript
