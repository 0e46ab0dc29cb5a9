// Entry points that values call into other subsystems: dates and host requests (each with a weak
// default answering a fixed refusal, replaced at link time by the owning subsystem's definition),
// the running module's compare option and the locale's number characters.
#pragma once
#include <cstdint>

#include "runtime/value.h"

namespace vkscript {

// Date text to a serial: 1 with the serial in out's payload, 0 when the text is no date.
// Default: no text is recognised as a date.
int parseDateText(Engine* engine, const char16_t* text, const char16_t* pattern, int flags,
                  Value* out);
// Formats the Date in cell with format (null: the default format) and leaves a String there.
// Default: refused with internal error 51 (3, 1125).
void formatDate(Value* cell, Engine* engine, const char16_t* format);
// Asks the host for the text of a value that carries HostValue (request 7); 0 when the host
// answered (the cell then holds its answer). Default: refused (nonzero), the engine's own text
// is used.
int requestHostValueText(Engine* engine, Value* cell);
// The compare option of the module whose code is running: 0 case-sensitive, 1 ignoring case,
// 2 by character code; 0 when no code runs.
int runningCompareOption(Engine* engine);

}  // namespace vkscript
