// Subscripts after a property reached by name (`o.Items(2)`, letter S): the property's value is
// read above a frame of the engine's default-member record, and the completing instruction
// applies the subscripts that follow to it.
#pragma once
#include <cstdint>

#include "runtime/exec_context.h"

namespace vkscript {

// The frame for a property of the declared type word given; a type that takes no subscripts
// (neither a Variant, an array or List nor a host-class object) is 189.
void pushDefaultMemberFrame(ExecContext* context, uint16_t propertyType);

// The completing instruction on that frame: the value and its subscripts give the element (its
// reference when `target`), converted when the frame asks for it; the frame goes.
void subscriptDefaultMember(ExecContext* context, bool target);

}  // namespace vkscript
