// The text a String cell holds, also for fixed-length strings that carry no header.
#pragma once
#include <cstdint>

#include "runtime/script_string.h"
#include "runtime/value.h"

namespace vkscript {

struct CellText {
    const char16_t* chars;
    uint32_t length;
};

inline CellText cellText(const Value& cell) {
    if (cell.type & FixedString) return {cell.payload.fixed.chars, cell.payload.fixed.length & 0xFFFF};
    return {cell.payload.string, stringLength(cell.payload.string)};
}

}  // namespace vkscript
