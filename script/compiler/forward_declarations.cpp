// Forward declarations of procedures (`Declare Sub|Function name (...)` without a library): in
// prototype mode a declared-only record (flag 0x04) that code may call and other modules may
// import; a definition of the same name later completes it, and must agree with it in kind,
// modifiers, parameters and result. Calling one still only declared raises 35 when it runs.
#include <cstring>
#include <vector>

#include "compiler/codegen.h"
#include "compiler/diagnostic_ids.h"
#include "compiler/node_kinds.h"

namespace vkscript {

namespace {

// While a record is only declared, word 90 (which the procedure layout leaves free) keeps the
// modifiers of its declaration.
constexpr std::uint16_t ForwardModifiers = 90;
constexpr std::uint16_t ModifierPublic = 0x01;
constexpr std::uint16_t ModifierPrivate = 0x02;
constexpr std::uint16_t ModifierStatic = 0x04;

std::uint16_t modifiersOf(const ProcedureHead& parts) {
    return static_cast<std::uint16_t>((parts.isPublic ? ModifierPublic : 0) | (parts.isPrivate ? ModifierPrivate : 0) |
                                      (parts.isStatic ? ModifierStatic : 0));
}

SyntaxNode* forwardNode(SyntaxNode* statement) {
    for (SyntaxNode* c = statement->firstChild; c; c = c->nextSibling)
        if (c->kind == node_kind::DeclaredWithoutLibrary) return c;
    return nullptr;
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

bool isForwardFunction(const SyntaxNode* node) {
    return node->kind == node_kind::DeclaredWithoutLibrary && node->extra == 1;
}

void declareForwardProcedure(Generator& g, SyntaxNode* statement) {
    SyntaxNode* node = forwardNode(statement);
    if (!node) return;
    ProcedureHead parts = readProcedureHead(node);
    ProcedureHead scope = readProcedureHead(statement);  // the modifiers stand before Declare
    if (!parts.name) return;
    g.context.statementLine = lineOf(statement);
    std::u16string text = g.spellingOf(parts.name);
    if (findSymbol(g, g.nameOf(parts.name))) {
        g.diagnostic(diagnostic::AlreadyDeclared, parts.name, &text);
        return;
    }
    declareSubOrFunction(g, statement, node, 0, SymbolPublic);
    std::uint16_t record = statement->value;
    if (!record) return;
    setRecordWord(g.module, record, HeadFlags,
                  static_cast<std::uint16_t>(recordWord(g.module, record, HeadFlags) | SymbolDeclaredOnly));
    setRecordWord(g.module, record, ForwardModifiers, modifiersOf(scope));
}

bool completeForwardDeclaration(Generator& g, SyntaxNode* procedureNode, SyntaxNode* head, std::uint16_t known) {
    std::uint16_t kind = recordKind(g.module, known);
    if ((kind != RecordFunction && kind != RecordSub) || !(recordWord(g.module, known, HeadFlags) & SymbolDeclaredOnly))
        return false;
    ProcedureHead parts = readProcedureHead(head);
    std::u16string text = g.spellingOf(parts.name);
    bool isFunction = head->kind == node_kind::FunctionHead;
    if (isFunction != (kind == RecordFunction)) {
        g.diagnostic(diagnostic::AlreadyDeclaredAsSomethingElse, parts.name, &text);
        procedureNode->value = 0;
        return true;
    }
    if (modifiersOf(parts) != recordWord(g.module, known, ForwardModifiers)) {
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
    declareSubOrFunction(g, procedureNode, head, 0, SymbolPublic, known);
    Signature defined = signatureOf(g, known);
    if (defined.count != declared.count)
        g.diagnostic(diagnostic::NumberOfParametersDoesNotMatchDeclaration, parts.name, &text);
    else if (defined.parameters != declared.parameters)
        g.diagnostic(diagnostic::ParameterTypeDoesNotMatchDeclaration, parts.name, &text);
    else if (defined.resultType != declared.resultType || defined.resultRecord != declared.resultRecord)
        g.diagnostic(diagnostic::ResultTypeDoesNotMatchDeclaration, parts.name, &text);
    return true;
}

}  // namespace vkscript
