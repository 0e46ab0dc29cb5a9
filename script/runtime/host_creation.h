// New of a host class: made at once by the host (class message 257), or, for a class with a
// creation member, through that member's frame with the arguments the code gives it.
#pragma once
#include <cstdint>

#include "runtime/exec_context.h"

namespace vkscript {

// 43: a class without a creation member is made at once and pushed as a HostObject; a class with
// one gets the member's frame and an empty HostObject cell, its arguments following.
void newHostObject(ExecContext* context, uint16_t classRecord);

// 36: the pending creation frame's arguments bound to the member's parameters and sent with 257;
// the frame and its cells give way to the new object.
void callNewHostObject(ExecContext* context);

}  // namespace vkscript
