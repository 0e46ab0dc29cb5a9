// Members and items named after a variable whose class is known when compiling.
#pragma once

#include "compiler/codegen.h"

namespace vkscript {

// The member along a script class's own chain in this module, and the class that declares it; 0
// when the chain reaches a class of another module first (those show only their public members,
// so nothing there can be private).
std::uint16_t findOwnMember(Generator& g, std::uint16_t classRecord, const std::u16string& name,
                            std::uint16_t* declaring);
// The upper-case name is the constructor's or the terminator's (New, Delete).
bool namesConstructorOrTerminator(Generator& g, const std::u16string& upper);

// Refused: a private member outside its class (0xD084), the constructor or terminator named as a
// member (0xD095), a read-only host property as an assignment target (0xD0D3).
void checkNamedMember(Generator& g, const SyntaxNode* object, const SyntaxNode* name, bool target);

// `t(key)` on a variable whose host class has items by key: the object, the key and 199 (true);
// false when the variable's class has no items. No key, or more than one, is refused (0xD0D9,
// 0xD01F).
bool generateCollectionItem(Generator& g, std::uint16_t variable, SyntaxNode* firstArgument, const SyntaxNode* at);

}  // namespace vkscript
