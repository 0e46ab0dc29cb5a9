// Compile-time checks of members named after a variable whose class is known.
#pragma once

#include "compiler/codegen.h"

namespace vkscript {

// Refused: a private member outside its class (0xD084), the constructor or terminator named as a
// member (0xD095), a read-only host property as an assignment target (0xD0D3).
void checkNamedMember(Generator& g, const SyntaxNode* object, const SyntaxNode* name, bool target);

}  // namespace vkscript
