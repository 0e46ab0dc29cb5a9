// Name helpers of the word classifier and the semantic actions: default types by initial letter
// and the record of names used before their declaration.
#include "compiler/compile_context.h"
#include "module/module_records.h"
#include "module/module_store.h"

namespace vkscript {

namespace {
// Index of the slot after the 26 letters (0 to 25); a type set there overrides them all.
constexpr int AllLetters = 26;

SyntaxNode** chainsOf(CompileContext& context, int nameSpace) {
    return nameSpace == 0 ? context.usedNames : context.usedTypeNames;
}
}  // namespace

// The name must be upper-case already: `COUNT` reads slot 2, while a first character outside A to
// Z gives 0, as does an unset letter.
std::uint8_t defaultTypeOf(const CompileContext& context, std::u16string_view upperName) {
    if (context.defaultTypes[AllLetters] != CompileContext::DefaultTypeUnset) return context.defaultTypes[AllLetters];
    if (upperName.empty()) return 0;
    char16_t first = upperName[0];
    if (first < u'A' || first > u'Z') return 0;
    std::uint8_t type = context.defaultTypes[first - u'A'];
    return type == CompileContext::DefaultTypeUnset ? 0 : type;
}

// Returns the existing node for a repeated name, so a name has one node per name space. That
// depends on callers passing the same hash for the same offset, because the hash picks the chain
// and the offset alone is compared. New nodes go to the head of the chain.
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

// Must pick its chain exactly as `noteUsedName` does, or recorded names would be missed. It adds
// nothing to the chain.
bool wasNameUsed(const CompileContext& context, std::uint16_t nameOffset, std::uint16_t hash, int nameSpace) {
    SyntaxNode* const* chains = nameSpace == 0 ? context.usedNames : context.usedTypeNames;
    for (const SyntaxNode* node = chains[hash % CompileContext::UsedNameChains]; node; node = node->nextSibling)
        if (node->value == nameOffset) return true;
    return false;
}

NameKind findProcedureKind(Module* module, std::u16string_view upperName) {
    // The length limit is checked before the length is narrowed to 16 bits.
    if (!module || upperName.empty() || upperName.size() > MaxNameLength) return NameKind::None;
    auto length = static_cast<std::uint16_t>(upperName.size());
    std::uint16_t kind = 0;
    std::uint16_t offset = lookupName(&module->nameTable, upperName.data(), length);
    // A name absent from the module's name table cannot be in its procedure table, which is
    // searched by name offset.
    if (offset != NoName) {
        std::uint16_t hash = hashName(upperName.data(), length);
        if (const uint8_t* record = findSymbolRecord(&module->procedureTable, module->dataArea, hash, offset))
            kind = readWord(record + HeadKind);
    }
    // The wider search runs when the module's own table gave nothing, so a procedure of the module
    // hides one of the same name elsewhere.
    if (!kind && module->engine) {
        if (std::uint16_t record =
                findSymbolByName(module, upperName.data(), length, SearchImport | SearchUseList | SearchPublished))
            kind = recordWord(module, record, HeadKind);
    }
    switch (kind) {
        case 0:
            return NameKind::None;
        case RecordFunction:
            return NameKind::Function;
        case RecordSub:
            return NameKind::Sub;
        case RecordHostProcedure:
            return NameKind::DeclaredProcedure;
        case RecordHostClassMethod:
            return NameKind::HostProcedure;
        default:
            return NameKind::Variable;  // a name, but none that starts a call statement
    }
}

}  // namespace vkscript
