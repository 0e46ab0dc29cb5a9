// The member that overrides a class member for an object's class, found along its base chain.
#pragma once
#include <cstdint>

#include "module/module_store.h"

namespace vkscript {

// module and record name a member procedure or property (in and out); the object's class is
// classRecord in classModule. Answers the implementation's record, or null (both cleared) when
// the object's class does not derive from the member's class.
uint8_t* findOverridingMember(Module** module, uint16_t* record, Module* classModule, uint16_t classRecord);

}  // namespace vkscript
