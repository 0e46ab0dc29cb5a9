// Semantic action table and the name-token action shared by every rule that takes a name.
#include "compiler/semantic_actions.h"
#include "compiler/diagnostic_ids.h"
#include "compiler/node_kinds.h"

#include "compiler/compile_context.h"
#include "compiler/codegen.h"
#include "module/module_store.h"
#include "compiler/syntax_messages.h"

namespace vkscript {

namespace {

// Compile type of each type-suffix character, in the order of TypeSuffixes: % & ! # @ $.
constexpr std::uint8_t SuffixCompileType[6] = {1, 2, 3, 4, 5, 6};

std::uint16_t internText(InternedTexts& table, const std::u16string& text) {
    auto [entry, added] = table.index.emplace(text, static_cast<std::uint16_t>(table.texts.size() + 1));
    if (added) table.texts.push_back(text);
    return entry->second;
}

std::uint16_t hashOf(const std::u16string& name) {
    return hashName(name.data(), static_cast<std::uint16_t>(name.size()));
}

// The action of a name token: the name as written goes into the token texts, the upper-cased
// name into the name table; the suffix's compile type is kept in the node.
void internNameToken(CompileContext& context) {
    SyntaxNode* node = context.reductionNode;
    ReaderState& r = context.reader;
    if (!node || !r.shiftedTokenStart) return;
    std::u16string name(r.shiftedTokenStart, r.shiftedTokenEnd);
    int suffix = 6;
    bool escaped = false;
    scanName(context, name, suffix, escaped);
    node->spelling = internText(context.tokenTextTable, name);
    node->spellingHash = hashOf(name);
    std::u16string upper = name;
    if (suffix < 6) upper.pop_back();
    for (char16_t& c : upper) c = context.services.upperCase(c);
    node->value = internName(context, upper);
    node->second = hashOf(upper);
    node->markerLine = suffix < 6 ? SuffixCompileType[suffix] : 0;
    if (escaped) reportCompileError(context, diagnostic::EscapeCharacterInName, &name, DiagnosticKind::Reading);
}

// The first argument of the reduced rule (0 when it has none).
std::uint16_t ruleArgument(const CompileContext& context) {
    return context.actionArguments && context.actionArguments[0] > 0
               ? static_cast<std::uint16_t>(context.actionArguments[1])
               : 0;
}

// A procedure head, or a declared procedure, makes its name a call name for the statements that follow.
void noteProcedureHead(CompileContext& context, int action) {
    SyntaxNode* node = context.reductionNode;
    for (SyntaxNode* c = node ? node->firstChild : nullptr; c; c = c->nextSibling) {
        if (c->kind != node_kind::Name) continue;
        if (c->value && c->value <= context.names.size())
            context.knownProcedures.emplace(context.names[c->value - 1], action == node_kind::SubHead ? NameKind::Sub
                                                                         : action == node_kind::FunctionHead
                                                                             ? NameKind::Function
                                                                             : NameKind::DeclaredProcedure);
        return;
    }
}

// Use "name": the module is used as soon as the statement is read, so that the statements after
// it see its public names; code generation reports a refusal (kept in the node) at its line.
void useNamedModule(CompileContext& context) {
    SyntaxNode* node = context.reductionNode;
    if (!node || insideProcedureBody(context) || context.moduleVariableRead) return;
    // The statement's node holds the text of its string token.
    if (!node->spelling || node->spelling > context.tokenTexts.size()) return;
    const std::u16string& text = context.tokenTexts[node->spelling - 1];
    if (text.size() < 2 || text[0] != u'"') return;
    std::u16string name;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        name.push_back(text[i]);
        if (text[i] == u'"' && i + 2 < text.size() && text[i + 1] == u'"') ++i;
    }
    if (context.services.useModule(name) == 0) {
        node->extra = UseStatementBound;
        return;
    }
    // Reported where it is read: the statements after it cannot be read without its names.
    node->extra = UseStatementRefused;
    reportCompileError(context, diagnostic::CannotUseModule, &name, DiagnosticKind::Reading);
}

}  // namespace

std::uint16_t internTokenText(CompileContext& context) {
    ReaderState& r = context.reader;
    if (!r.shiftedTokenStart || r.shiftedTokenEnd <= r.shiftedTokenStart) return 0;
    if (*r.shiftedTokenStart < 32) return 0;  // line ends and the end marker have no text
    return internText(context.tokenTextTable, std::u16string(r.shiftedTokenStart, r.shiftedTokenEnd));
}

std::uint16_t internName(CompileContext& context, const std::u16string& upperName) {
    return internText(context.nameTable, upperName);
}

int scanName(CompileContext& context, std::u16string& name, int& suffixClass, bool& escaped) {
    std::u16string plain;
    escaped = false;
    bool lastEscaped = false;
    for (size_t i = 0; i < name.size(); ++i) {
        lastEscaped = false;
        if (name[i] == u'~' && i + 1 < name.size()) {
            escaped = true;
            ++i;
            lastEscaped = i + 1 == name.size();
        }
        plain.push_back(name[i]);
    }
    suffixClass = (!plain.empty() && !lastEscaped) ? trailingCharClass(plain.back()) : 6;
    size_t length = plain.size() - (suffixClass < 6 ? 1 : 0);
    if (length > MaxNameLength) {
        std::u16string first(plain, 0, MaxNameLength);
        reportCompileError(context, diagnostic::NameIsLongerThan40Characters, &first, DiagnosticKind::Reading);
        std::u16string suffix = suffixClass < 6 ? std::u16string(1, plain.back()) : std::u16string();
        plain = first + suffix;
    }
    name = plain;
    return static_cast<int>(plain.size());
}

void runSemanticAction(CompileContext& context, int action) {
    switch (action) {
        case node_kind::Name:
        case node_kind::Label:
            internNameToken(context);
            break;
        case node_kind::Program:
            if (context.errorCount == 0) generateProgram(context, context.reductionNode);
            break;
        case node_kind::BinaryOperation:
        case node_kind::SignOperation:
            if (context.reductionNode) context.reductionNode->value = ruleArgument(context);
            break;
        case node_kind::VariableDeclaration:
            if (!insideProcedureBody(context)) context.moduleVariableRead = true;
            [[fallthrough]];
        case node_kind::ReDimStatement:
        case node_kind::ContainerParameter:
        case node_kind::DoTestFirst:
        case node_kind::DoTestLast:
        case node_kind::IfInline:
        case node_kind::OnGoToStatement:
        case node_kind::EventHandlerStatement:
        case node_kind::LSetOrRSet:
        case node_kind::FileMode:
        case node_kind::AccessClause:
        case node_kind::LockClause:
        case node_kind::KillStatement:
        case node_kind::LockStatement:
        case node_kind::ForwardType:  // extra 1 for a class
            if (context.reductionNode) context.reductionNode->extra = ruleArgument(context);
            break;
        case node_kind::OnErrorStatement:
            // On Error with an error number: the node has children, so the closing word (Next or
            // the number after GoTo) is kept here as a childless node keeps it.
            if (context.reductionNode && !context.reductionNode->value) {
                context.reductionNode->value = static_cast<std::uint16_t>(context.shiftedToken);
                context.reductionNode->spelling = internTokenText(context);
            }
            break;
        case node_kind::SubHead:
        case node_kind::FunctionHead:
        case node_kind::PropertyHead:
            // A procedure inside an open procedure is refused where it is read, so that it is
            // reported even when the outer one is never closed.
            if (insideProcedureBody(context))
                reportCompileError(context, diagnostic::StatementIsNotAllowedInsideProcedure, nullptr,
                                   DiagnosticKind::Reading);
            if (action != 25) noteProcedureHead(context, action);
            break;
        case node_kind::DeclaredSub:
        case node_kind::DeclaredFunction:
            noteProcedureHead(context, action);
            break;
        case node_kind::DeclaredWithoutLibrary:  // a forward declaration: extra 1 for a function
            if (!context.reductionNode) break;
            context.reductionNode->extra = ruleArgument(context);
            noteProcedureHead(context,
                              context.reductionNode->extra == 1 ? node_kind::FunctionHead : node_kind::SubHead);
            break;
        case node_kind::UseStatement:
            useNamedModule(context);
            break;
        default:
            break;  // the node is all this action does for now
    }
}

}  // namespace vkscript
