// Conversions of a value cell between the numeric types, with the range rules they keep.
#pragma once
#include <cstdint>

#include "runtime/value.h"

namespace vkscript {

// Range helpers: 0 on success, else the run-time error number (6).
int checkIntegerRange(int32_t value, int16_t* result);
// Range check, then truncation toward zero.
int doubleToLong(double value, int32_t* result);
int doubleToSingle(double value, float* result);
// Rounds to the nearest whole Long, ties to the even one.
int doubleToRoundedLong(double value, int32_t* result);

// The conversion of coerceValue without raising: answers 0 or the error number (6, 13, 94) and
// leaves the cell unchanged on failure. No allocation: safe on every instruction.
int convertNumber(Value* cell, ValueType target);

// 0, or -3 when the conversion failed (the cell is then unchanged).
int coerceTrapped(Engine* engine, Value* cell, ValueType target);

}  // namespace vkscript
