// Forward declarations of procedures (`Declare Sub|Function name (...)` without a library) and
// of property halves (`Declare Property Get|Set name As type`): in prototype mode a declared-only
// record (flag 0x04) that code may call and other modules may import; a definition of the same
// name later completes it, and must agree with it in kind, modifiers, parameters and result (a
// property's type: the read half's result, the write half's value). Calling one still only
// declared raises 35 when it runs.
#include <cstring>
#include <vector>

#include "compiler/codegen.h"
#include "compiler/diagnostic_ids.h"
#include "compiler/node_kinds.h"
#include "compiler/token_ids.h"

namespace vkscript {

namespace {

// While a record is only declared, word 90 (which the procedure layout leaves free) keeps the
// modifiers of its declaration.
constexpr std::uint16_t ForwardModifiers = 90;
constexpr std::uint16_t ModifierPublic = 0x01;
constexpr std::uint16_t ModifierPrivate = 0x02;
constexpr std::uint16_t ModifierStatic = 0x04;

SyntaxNode* forwardNode(SyntaxNode* statement, std::uint16_t kind) {
    for (SyntaxNode* c = statement->firstChild; c; c = c->nextSibling)
        if (c->kind == kind) return c;
    return nullptr;
}

bool isDeclaredOnly(Generator& g, std::uint16_t record) {
    return (recordWord(g.module, record, HeadFlags) & SymbolDeclaredOnly) != 0;
}

// A property with a half that is declared and not defined.
bool hasDeclaredOnlyHalf(Generator& g, std::uint16_t property) {
    return recordKind(g.module, property) == RecordProperty &&
           (isDeclaredOnly(g, property) ||
            isDeclaredOnly(g, static_cast<std::uint16_t>(property + ProcedureRecordSize)));
}

void markDeclaredOnly(Generator& g, std::uint16_t record, const ProcedureHead& scope) {
    setRecordWord(g.module, record, HeadFlags,
                  static_cast<std::uint16_t>(recordWord(g.module, record, HeadFlags) | SymbolDeclaredOnly));
    setRecordWord(g.module, record, ForwardModifiers, writtenModifiers(scope));
}

// A name declared before in the class, or at the module level.
std::uint16_t knownName(Generator& g, std::uint16_t ownerClass, const SyntaxNode* name) {
    return ownerClass ? findClassMember(g, ownerClass, g.nameOf(name), false) : findSymbol(g, g.nameOf(name));
}

void declareForwardPropertyHalf(Generator& g, SyntaxNode* statement, SyntaxNode* node, std::uint16_t ownerClass) {
    ProcedureHead parts = readProcedureHead(node);
    if (!parts.name || !parts.half) return;
    g.context.statementLine = lineOf(statement);
    std::u16string text = g.spellingOf(parts.name);
    // A half declared or defined before is declared again; another kind of name is taken.
    if (std::uint16_t known = knownName(g, ownerClass, parts.name)) {
        bool write = parts.half->value == token::Set;
        if (recordKind(g.module, known) != RecordProperty ||
            (recordWord(g.module, static_cast<std::uint16_t>(known + (write ? ProcedureRecordSize : 0)), HeadFlags) &
             PropertyHalfDefined)) {
            g.diagnostic(diagnostic::AlreadyDeclared, parts.name, &text);
            return;
        }
    }
    declareProperty(g, statement, node, ownerClass);
    if (statement->value) markDeclaredOnly(g, statement->value, readProcedureHead(statement));
}

// What a call must agree with: the result (type word and its record), the parameter count and
// each parameter's type word with its second word.
struct Signature {
    std::uint16_t resultType = 0;
    std::uint16_t resultRecord = 0;
    std::uint16_t count = 0;
    std::vector<std::uint16_t> parameters;
};

Signature signatureOf(Generator& g, std::uint16_t procedure) {
    Signature s;
    s.resultType = recordWord(g.module, procedure, HeadType);
    s.count = recordWord(g.module, procedure, ProcedureParameterCount);
    std::uint16_t local = recordWord(g.module, procedure, ProcedureFirstLocal);
    if (recordKind(g.module, procedure) == RecordFunction && local) {
        s.resultRecord = recordWord(g.module, local, VariableTypeRecord);
        local = recordWord(g.module, local, HeadNextInList);
    }
    for (std::uint16_t i = 0; i < s.count && local; ++i, local = recordWord(g.module, local, HeadNextInList)) {
        s.parameters.push_back(recordWord(g.module, local, HeadType));
        s.parameters.push_back(recordWord(g.module, local, VariableTypeRecord));
    }
    return s;
}

}  // namespace

std::uint16_t writtenModifiers(const ProcedureHead& parts) {
    return static_cast<std::uint16_t>((parts.isPublic ? ModifierPublic : 0) | (parts.isPrivate ? ModifierPrivate : 0) |
                                      (parts.isStatic ? ModifierStatic : 0));
}

bool isForwardFunction(const SyntaxNode* node) {
    return node->kind == node_kind::DeclaredWithoutLibrary && node->extra == 1;
}

void declareForwardProcedure(Generator& g, SyntaxNode* statement, std::uint16_t ownerClass, std::uint16_t flags) {
    statement->value = 0;
    if (SyntaxNode* half = forwardNode(statement, node_kind::DeclaredPropertyHalf)) {
        declareForwardPropertyHalf(g, statement, half, ownerClass);
        return;
    }
    SyntaxNode* node = forwardNode(statement, node_kind::DeclaredWithoutLibrary);
    if (!node) return;
    ProcedureHead parts = readProcedureHead(node);
    ProcedureHead scope = readProcedureHead(statement);  // the modifiers stand before Declare
    if (!parts.name) return;
    g.context.statementLine = lineOf(statement);
    std::u16string text = g.spellingOf(parts.name);
    if (knownName(g, ownerClass, parts.name)) {
        g.diagnostic(diagnostic::AlreadyDeclared, parts.name, &text);
        return;
    }
    declareSubOrFunction(g, statement, node, ownerClass, flags);
    if (statement->value) markDeclaredOnly(g, statement->value, scope);
}

SyntaxNode* forwardMemberNode(Generator& g, SyntaxNode* statement) {
    SyntaxNode* node = nullptr;
    for (SyntaxNode* c = statement->firstChild; c; c = c->nextSibling)
        if ((c->kind >= node_kind::DeclaredSub && c->kind <= node_kind::DeclaredWithoutLibrary) ||
            c->kind == node_kind::DeclaredPropertyHalf)
            node = c;
    SyntaxNode* name = nullptr;
    for (SyntaxNode* c = node ? node->firstChild : nullptr; c && !name; c = c->nextSibling)
        if (c->kind == node_kind::Name) name = c;
    if (!name) return nullptr;
    g.context.statementLine = lineOf(statement);
    std::u16string text = g.spellingOf(name);
    // A procedure of a library belongs to the module level.
    if (node->kind == node_kind::DeclaredSub || node->kind == node_kind::DeclaredFunction) {
        g.diagnostic(diagnostic::StatementIsNotAllowedInsideProcedure, name, &text);
        return nullptr;
    }
    if (!g.context.prototypeMode) {
        g.diagnostic(diagnostic::ForwardDeclarationsAreNotAllowedHere, name, &text);
        return nullptr;
    }
    return node;
}

bool isDeclaredOnlyMember(Generator& g, std::uint16_t record) {
    return record && (isDeclaredOnly(g, record) || hasDeclaredOnlyHalf(g, record));
}

void completeAsDefaultMember(Generator& g, std::uint16_t record) {
    setRecordWord(g.module, record, ForwardModifiers, 0);
    setRecordWord(g.module, record, HeadFlags,
                  static_cast<std::uint16_t>(recordWord(g.module, record, HeadFlags) & ~SymbolDeclaredOnly));
}

bool completeForwardDeclaration(Generator& g, SyntaxNode* procedureNode, SyntaxNode* head, std::uint16_t known,
                                std::uint16_t ownerClass) {
    std::uint16_t kind = recordKind(g.module, known);
    ProcedureHead parts = readProcedureHead(head);
    std::u16string text = g.spellingOf(parts.name);
    if (hasDeclaredOnlyHalf(g, known)) {  // declared as a property
        g.diagnostic(diagnostic::AlreadyDeclaredAsSomethingElse, parts.name, &text);
        procedureNode->value = 0;
        return true;
    }
    if ((kind != RecordFunction && kind != RecordSub) || !isDeclaredOnly(g, known)) return false;
    bool isFunction = head->kind == node_kind::FunctionHead;
    if (isFunction != (kind == RecordFunction)) {
        g.diagnostic(diagnostic::AlreadyDeclaredAsSomethingElse, parts.name, &text);
        procedureNode->value = 0;
        return true;
    }
    if (writtenModifiers(parts) != recordWord(g.module, known, ForwardModifiers)) {
        g.diagnostic(diagnostic::DeclarationDoesNotMatchEarlierDeclaration, parts.name, &text);
        procedureNode->value = 0;
        return true;
    }
    Signature declared = signatureOf(g, known);
    // The definition's parameters take the place of the declaration's.
    std::memset(g.module->dataArea + known + ProcedureLocals, 0, sizeof(SymbolTable));
    setRecordWord(g.module, known, ProcedureParameterCount, 0);
    setRecordWord(g.module, known, ForwardModifiers, 0);
    setRecordWord(g.module, known, HeadFlags,
                  static_cast<std::uint16_t>(recordWord(g.module, known, HeadFlags) & ~SymbolDeclaredOnly));
    declareSubOrFunction(g, procedureNode, head, ownerClass, SymbolPublic, known);
    Signature defined = signatureOf(g, known);
    if (defined.count != declared.count)
        g.diagnostic(diagnostic::NumberOfParametersDoesNotMatchDeclaration, parts.name, &text);
    else if (defined.parameters != declared.parameters)
        g.diagnostic(diagnostic::ParameterTypeDoesNotMatchDeclaration, parts.name, &text);
    else if (defined.resultType != declared.resultType || defined.resultRecord != declared.resultRecord)
        g.diagnostic(diagnostic::ResultTypeDoesNotMatchDeclaration, parts.name, &text);
    return true;
}

bool completeForwardHalf(Generator& g, SyntaxNode* head, std::uint16_t half, std::uint16_t type,
                         std::uint16_t classRecord, bool& refused) {
    refused = false;
    if (!isDeclaredOnly(g, half)) return false;
    ProcedureHead parts = readProcedureHead(head);
    std::u16string text = g.spellingOf(parts.name);
    refused = true;
    if (writtenModifiers(parts) != recordWord(g.module, half, ForwardModifiers)) {
        g.diagnostic(diagnostic::DeclarationDoesNotMatchEarlierDeclaration, parts.name, &text);
        return true;
    }
    // The half's name cell carries its type and, for an object, its class.
    std::uint16_t cell = recordWord(g.module, half, ProcedureFirstLocal);
    bool sameClass = !(type & (DeclaredHostClass | DeclaredScriptClass)) ||
                     (cell && recordWord(g.module, cell, VariableTypeRecord) == classRecord);
    if (recordWord(g.module, half, HeadType) != type || !sameClass) {
        g.diagnostic((recordWord(g.module, half, HeadFlags) & PropertyAssignHalf)
                         ? diagnostic::ParameterTypeDoesNotMatchDeclaration
                         : diagnostic::ResultTypeDoesNotMatchDeclaration,
                     parts.name, &text);
        return true;
    }
    // The definition declares the half's name cell again.
    std::memset(g.module->dataArea + half + ProcedureLocals, 0, sizeof(SymbolTable));
    setRecordWord(g.module, half, ForwardModifiers, 0);
    setRecordWord(g.module, half, HeadFlags,
                  static_cast<std::uint16_t>(recordWord(g.module, half, HeadFlags) & ~SymbolDeclaredOnly));
    refused = false;
    return true;
}

}  // namespace vkscript
