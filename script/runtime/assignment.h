// Assignment of a value to the storage a reference cell designates: Variant storage and typed
// scalar storage. Containers, records, objects and deferred properties come with their own
// subsystems and are refused here with internal error 51 (3, 1143) until then.
#pragma once
#include "runtime/value.h"

// Visible outside the library: the test program calls these entry points directly.
#pragma GCC visibility push(default)

namespace vkscript {

// cells[0]: the destination reference; cells[1]: the source, which is consumed (a string or
// interface it holds passes to the destination; the caller pops it without releasing it).
void assignVariant(Value* cells, Engine* engine);

// The value held in typed or Variant storage, as a cell of the storage's type (no reference
// is taken).
Value readStorage(const void* storage, uint16_t referenceType);

}  // namespace vkscript

#pragma GCC visibility pop
