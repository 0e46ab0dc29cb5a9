// Members of objects bound when compiling: the method frames (44, 45, 46) pushed for the object
// on top, and the class check (158) of a value converted to a declared user type or class.
#pragma once
#include <cstdint>

#include "runtime/exec_context.h"

namespace vkscript {

// 44..46: the object on top is popped (Nothing or a detached object: 91) and a frame of the
// member procedure on it is pushed; `assignment` marks the write half of a property. For the
// module's copy of a host class's method or property the frame names the member the object's
// class has under that name (151 when it has none, 152 when it is not what the code was compiled
// against).
void pushMethodFrame(ExecContext* context, uint16_t procedure, bool assignment);
// 35, 33 or 34 on the frame of a host property: its value read into the result, or the value on
// top converted to the property's type and assigned (264).
void callEnteredHostProperty(ExecContext* context);
// 158: 13 unless the object on top is of the class or derives from it; Nothing fits every class.
// The cell stays as it is. The record form (type word 33) and the container forms are not
// emitted: internal error 51.
void checkClass(ExecContext* context, uint16_t typeWord, uint16_t record);

}  // namespace vkscript
