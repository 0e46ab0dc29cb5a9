// Name helpers of the word classifier and the semantic actions: default types by initial letter
// and the record of names used before their declaration.
#include "compiler/compile_context.h"

namespace vkscript {

namespace {
constexpr int AllLetters = 26;

SyntaxNode** chainsOf(CompileContext& context, int nameSpace) {
    return nameSpace == 0 ? context.usedNames : context.usedTypeNames;
}
}  // namespace

std::uint8_t defaultTypeOf(const CompileContext& context, std::u16string_view upperName) {
    if (context.defaultTypes[AllLetters] != CompileContext::DefaultTypeUnset) return context.defaultTypes[AllLetters];
    if (upperName.empty()) return 0;
    char16_t first = upperName[0];
    if (first < u'A' || first > u'Z') return 0;
    std::uint8_t type = context.defaultTypes[first - u'A'];
    return type == CompileContext::DefaultTypeUnset ? 0 : type;
}

SyntaxNode* noteUsedName(CompileContext& context, std::uint16_t nameOffset, std::uint16_t hash, int nameSpace) {
    SyntaxNode*& chain = chainsOf(context, nameSpace)[hash % CompileContext::UsedNameChains];
    for (SyntaxNode* node = chain; node; node = node->nextSibling)
        if (node->value == nameOffset) return node;
    SyntaxNode* node = context.nodes.allocate();
    node->value = nameOffset;
    node->second = hash;
    node->nextSibling = chain;
    chain = node;
    return node;
}

bool wasNameUsed(const CompileContext& context, std::uint16_t nameOffset, std::uint16_t hash, int nameSpace) {
    SyntaxNode* const* chains = nameSpace == 0 ? context.usedNames : context.usedTypeNames;
    for (const SyntaxNode* node = chains[hash % CompileContext::UsedNameChains]; node; node = node->nextSibling)
        if (node->value == nameOffset) return true;
    return false;
}

}  // namespace vkscript
