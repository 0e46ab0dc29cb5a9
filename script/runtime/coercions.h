// Coercion of one cell to a given type, with the string and Null rules of the operators.
#pragma once
#include "runtime/value.h"

namespace vkscript {

// Parses the String in cell (locale form) into type (0 and 1 give a Double) and releases the
// string; on failure the cell stays a String and 6 (overflow) or 13 is raised.
void stringValueToNumber(Value* cell, Engine* engine, ValueType type);
// Converts through coercionTable; on any error the cell is put back as it was. 0 on success.
int tryCoerce(Value* cell, Engine* engine, ValueType type);

// The valid dates: 1 January 100 to 31 December 9999.
inline constexpr double FirstDateSerial = -657434.0;
inline constexpr double DateSerialLimit = 2958466.0;  // exclusive: the day after the last
inline bool isValidDateSerial(double d) { return d >= FirstDateSerial && d < DateSerialLimit; }

}  // namespace vkscript
