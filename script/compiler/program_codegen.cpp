// The code of a whole program: procedures declared first (calls may go forward), then the
// module-level statements as the top-level code, then each procedure; a failed compile takes
// back everything it added to the module.
#include "compiler/codegen.h"
#include "compiler/node_kinds.h"
#include "module/module_rollback.h"

namespace vkscript {

namespace {

constexpr std::uint16_t InitializeName = 54630;
constexpr std::uint16_t TerminateName = 54631;

void noteModuleRoutines(Generator& g, SyntaxNode* program) {
    std::u16string init = g.context.services.loadText(InitializeName);
    std::u16string term = g.context.services.loadText(TerminateName);
    for (char16_t& c : init) c = g.context.services.upperCase(c);
    for (char16_t& c : term) c = g.context.services.upperCase(c);
    for (SyntaxNode* line = program->firstChild; line; line = line->nextSibling) {
        SyntaxNode* s = line->kind == node_kind::StatementLine ? line->firstChild : nullptr;
        if (!s || s->kind != node_kind::SubProcedure || !s->value) continue;
        std::uint16_t name = recordWord(g.module, s->value, HeadName);
        std::u16string text(nameText(&g.module->nameTable, name), nameLength(&g.module->nameTable, name));
        if (text == init) g.module->initProcedure = s->value;
        if (text == term) g.module->termProcedure = s->value;
    }
}

bool isModuleDeclaration(const SyntaxNode* s) {
    return s->kind == node_kind::VariableDeclaration || s->kind == node_kind::ConstStatement ||
           s->kind == node_kind::OptionStatement || s->kind == node_kind::DeftypeStatement ||
           s->kind == node_kind::DeclareStatement;
}

void generateProcedures(Generator& g, SyntaxNode* program) {
    for (SyntaxNode* line = program->firstChild; line; line = line->nextSibling) {
        SyntaxNode* s = line->kind == node_kind::StatementLine ? line->firstChild : nullptr;
        if (s && s->kind >= node_kind::SubProcedure && s->kind <= node_kind::PropertyProcedure) generateProcedure(g, s);
        if (s && s->kind == node_kind::ClassStatement) generateClassProcedures(g, s);
    }
}

// An immediate module: declarations and procedures first, then each module-level statement is
// generated, run at once and its code taken back; the module keeps only its procedures.
void runImmediately(Generator& g, SyntaxNode* program) {
    for (SyntaxNode* line = program->firstChild; line; line = line->nextSibling) {
        SyntaxNode* s = line->kind == node_kind::StatementLine ? line->firstChild : nullptr;
        if (s && isModuleDeclaration(s)) generateStatement(g, s);
    }
    g.op(opEndProcedure);  // the module's top-level code: nothing is left to run later
    generateProcedures(g, program);
    for (SyntaxNode* line = program->firstChild; line; line = line->nextSibling) {
        SyntaxNode* s = line->kind == node_kind::StatementLine ? line->firstChild : nullptr;
        if (!s || isModuleDeclaration(s) ||
            (s->kind >= node_kind::SubProcedure && s->kind <= node_kind::PropertyProcedure))
            continue;
        std::uint16_t start = g.module->codeSize;
        std::uint16_t errors = g.context.errorCount;
        SyntaxNode* next = line->nextSibling;
        line->nextSibling = nullptr;
        generateStatementLines(g, line);
        line->nextSibling = next;
        g.op(opEndProcedure);
        bool ran = g.context.errorCount != errors || g.context.codeRunner->runStatement(g.module, start);
        g.module->codeSize = start;
        // A statement that failed as it ran ends the module there: the rest never runs.
        if (!ran) raiseCompileAbort(DiagnosticsDelivered);
    }
}

}  // namespace

// Name nodes keep their hash in `second`; every other node its line. A node's line is that of
// its first descendant that is no name (the leftmost token's line).
std::uint16_t lineOf(const SyntaxNode* node) {
    auto isName = [](const SyntaxNode* n) { return n->kind == node_kind::Name || n->kind == node_kind::Label; };
    std::uint16_t line = 0;
    while (node) {
        if (!isName(node) && node->second) line = node->second;
        const SyntaxNode* child = node->firstChild;
        while (child && isName(child)) child = child->nextSibling;
        node = child;
    }
    return line;
}

std::uint16_t Generator::forwardJump(std::uint8_t opcode, std::uint16_t chain) {
    op(opcode);
    std::uint16_t operand = module->codeSize;
    word(chain);
    return operand;
}

void Generator::backwardJump(std::uint8_t opcode, std::uint16_t target) {
    op(opcode);
    word(static_cast<std::uint16_t>(target - module->codeSize - 2));
}

void Generator::patchHere(std::uint16_t operand) {
    patchWord(module, operand, static_cast<std::uint16_t>(module->codeSize - operand - 2));
}

void Generator::patchChainHere(std::uint16_t chain) {
    while (chain) {
        std::uint16_t previous = readWord(module->codeArea + chain);
        patchHere(chain);
        chain = previous;
    }
}

std::u16string Generator::nameOf(const SyntaxNode* node) const {
    if (!node || !node->value || node->value > context.names.size()) return {};
    return context.names[node->value - 1];
}

std::u16string Generator::spellingOf(const SyntaxNode* node) const {
    if (!node || !node->spelling || node->spelling > context.tokenTexts.size()) return {};
    return context.tokenTexts[node->spelling - 1];
}

std::uint16_t Generator::moduleName(const std::u16string& name) {
    std::uint16_t offset = 0;
    std::uint16_t length = static_cast<std::uint16_t>(name.size());
    internName(&module->nameTable, name.data(), length, hashName(name.data(), length), &offset);
    return offset;
}

void Generator::diagnostic(std::uint16_t id, const SyntaxNode* at, const std::u16string* name) {
    if (silent) return;
    if (at) context.statementLine = lineOf(at) ? lineOf(at) : context.statementLine;
    std::u16string empty;
    reportCompileError(context, id, name ? name : &empty, DiagnosticKind::Statement);
}

void Generator::fatalDiagnostic(std::uint16_t id, const SyntaxNode* at, const std::u16string* name) {
    if (silent) return;
    diagnostic(id, at, name);
    raiseCompileAbort(DiagnosticsDelivered);
}

void generateProgram(CompileContext& context, SyntaxNode* program) {
    Module* module = context.module;
    if (!module || !program) return;
    ModuleRollback rollback(module);
    Generator g(context, module);
    std::uint16_t errors = context.errorCount;
    try {
        declareProcedures(g, program);
        noteModuleRoutines(g, program);
        if (context.immediate && context.codeRunner) {
            runImmediately(g, program);
            if (context.errorCount != errors) rollback.restore(module, nullptr);
            return;
        }
        // Top-level code: the module-level statements in order, procedures left for later.
        for (SyntaxNode* line = program->firstChild; line; line = line->nextSibling) {
            SyntaxNode* next = line->nextSibling;
            line->nextSibling = nullptr;
            generateStatementLines(g, line);
            line->nextSibling = next;
        }
        g.op(opEndProcedure);
        generateProcedures(g, program);
    } catch (...) {
        rollback.restore(module, nullptr);
        throw;
    }
    if (context.errorCount != errors) rollback.restore(module, nullptr);
}

}  // namespace vkscript
