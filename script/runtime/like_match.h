// The Like operator (opcode 198) and its pattern match.
#pragma once
#include <cstdint>

#include "runtime/value.h"

namespace vkscript {

struct Module;

// Whether the text matches the pattern under the module's compare option; 172 for a bad pattern.
bool likeMatch(Engine* engine, const Module* module, const char16_t* text, uint32_t textLength, const char16_t* pattern,
               uint32_t patternLength);
// The two cells (text, pattern): Boolean -1 or 0 held in a Variant, or Null when either is Null.
void likeOperator(Value* cells, Engine* engine);

}  // namespace vkscript
