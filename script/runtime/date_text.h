// Dates as text: what conversions and output call to read and write a Date. Not built yet: the
// entries live in engine/not_built.cpp until the date routines land.
#pragma once
#include <cstdint>

#include "runtime/value.h"

namespace vkscript {

struct Engine;

// Date text to a serial: 1 with the serial in out's payload, 0 when the text is no date.
int parseDateText(Engine* engine, const char16_t* text, const char16_t* pattern, int flags, Value* out);
// Formats the Date in cell with format (null: the default format) and leaves a String there.
void formatDate(Value* cell, Engine* engine, const char16_t* format);

}  // namespace vkscript
