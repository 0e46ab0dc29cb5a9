// Members and items named after a variable whose class is known when compiling.
#pragma once

#include "compiler/codegen.h"

namespace vkscript {

// Refused: a private member outside its class (0xD084), the constructor or terminator named as a
// member (0xD095), a read-only host property as an assignment target (0xD0D3).
void checkNamedMember(Generator& g, const SyntaxNode* object, const SyntaxNode* name, bool target);

// `t(key)` on a variable whose host class has items by key: the object, the key and 199 (true);
// false when the variable's class has no items. No key, or more than one, is refused (0xD0D9,
// 0xD01F).
bool generateCollectionItem(Generator& g, std::uint16_t variable, SyntaxNode* firstArgument, const SyntaxNode* at);

}  // namespace vkscript
