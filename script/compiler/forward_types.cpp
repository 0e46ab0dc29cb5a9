// Forward declarations of types and classes (`Declare Type name`, `Declare Class name`), in
// prototype mode: a record marked as declared but not yet defined (flag 0x0400), which the
// type's or class's definition later completes in place, so that what named it before names the
// definition. Until then the name stands for no type wherever its layout would be needed: a
// class may type object references anywhere, a user type only parameters (passed by reference).
#include "compiler/codegen.h"
#include "compiler/diagnostic_ids.h"
#include "compiler/node_kinds.h"

namespace vkscript {

namespace {

SyntaxNode* forwardTypeNode(SyntaxNode* statement) {
    for (SyntaxNode* c = statement->firstChild; c; c = c->nextSibling)
        if (c->kind == node_kind::ForwardType) return c;
    return nullptr;
}

SyntaxNode* nameIn(SyntaxNode* node) {
    for (SyntaxNode* c = node ? node->firstChild : nullptr; c; c = c->nextSibling)
        if (c->kind == node_kind::Name) return c;
    return nullptr;
}

// The module's own type or class of that name, whichever kind.
std::uint16_t ownTypeRecord(Generator& g, const std::u16string& upper) {
    std::uint16_t nameOffset = lookupName(&g.module->nameTable, upper.data(), static_cast<std::uint16_t>(upper.size()));
    if (nameOffset == NoName || nameOffset == 0) return 0;
    std::uint8_t* found =
        findSymbolRecord(&g.module->typeTable, g.module->dataArea,
                         hashName(upper.data(), static_cast<std::uint16_t>(upper.size())), nameOffset);
    return found ? static_cast<std::uint16_t>(found - g.module->dataArea) : 0;
}

}  // namespace

bool isForwardOnly(Generator& g, std::uint16_t typeRecord) {
    return typeRecord && (recordWord(g.module, typeRecord, HeadFlags) & SymbolForwardOnly);
}

bool isForwardTypeDeclaration(const SyntaxNode* statement) {
    return statement->kind == node_kind::DeclareStatement && forwardTypeNode(const_cast<SyntaxNode*>(statement));
}

void declareForwardType(Generator& g, SyntaxNode* statement, const std::set<std::u16string>& typesAbove) {
    SyntaxNode* node = forwardTypeNode(statement);
    SyntaxNode* name = nameIn(node);
    if (!name) return;
    g.context.statementLine = lineOf(statement);
    bool isClass = node->extra == 1;
    std::u16string upper = g.nameOf(name);
    std::u16string text = g.spellingOf(name);
    if (isReservedTypeName(g, upper)) {
        g.diagnostic(diagnostic::NameIsReserved, name, &text);
        return;
    }
    // Declared before, defined before, or a type where a class is declared (or the reverse).
    std::uint16_t known = ownTypeRecord(g, upper);
    if (!known) known = isClass ? findScriptClass(g, upper) : findUserType(g, upper);
    std::uint16_t knownKind = known ? recordKind(g.module, known) : typesAbove.count(upper) ? RecordUserType : 0;
    if (knownKind) {
        bool sameKind = knownKind == (isClass ? RecordScriptClass : RecordUserType);
        g.diagnostic(sameKind ? diagnostic::AlreadyDeclared : diagnostic::AlreadyDeclaredAsSomethingElse, name, &text);
        return;
    }
    if (findSymbol(g, upper)) {
        g.diagnostic(diagnostic::AlreadyDeclared, name, &text);
        return;
    }
    ProcedureHead written = readProcedureHead(statement);  // Public or Private before Declare
    bool isPublic = g.defaultPublic ? !written.isPrivate : written.isPublic;
    std::uint16_t record = isClass ? newClassRecord(g, upper, isPublic) : newUserTypeRecord(g, upper, isPublic);
    setRecordWord(g.module, record, HeadFlags,
                  static_cast<std::uint16_t>(recordWord(g.module, record, HeadFlags) | SymbolForwardOnly));
    g.forwardModifiers[record] = writtenModifiers(written);
}

std::uint16_t completeForwardType(Generator& g, SyntaxNode* statement, const SyntaxNode* name, std::uint16_t kind) {
    std::u16string upper = g.nameOf(name);
    std::uint16_t known = ownTypeRecord(g, upper);
    if (!isForwardOnly(g, known)) return 0;
    std::u16string text = g.spellingOf(name);
    if (recordKind(g.module, known) != kind) {
        g.diagnostic(diagnostic::AlreadyDeclaredAsSomethingElse, name, &text);
        return RefusedCompletion;
    }
    if (writtenModifiers(readProcedureHead(statement)) != g.forwardModifiers[known]) {
        g.diagnostic(diagnostic::DeclarationDoesNotMatchEarlierDeclaration, name, &text);
        return RefusedCompletion;
    }
    g.forwardModifiers.erase(known);
    setRecordWord(g.module, known, HeadFlags,
                  static_cast<std::uint16_t>(recordWord(g.module, known, HeadFlags) & ~SymbolForwardOnly));
    return known;
}

bool refuseForwardOnly(Generator& g, std::uint16_t typeRecord, const SyntaxNode* at) {
    if (!isForwardOnly(g, typeRecord)) return false;
    std::u16string text = spellingOfTypeName(g, at);
    g.diagnostic(diagnostic::NotDeclaredType, at, &text);
    return true;
}

}  // namespace vkscript
