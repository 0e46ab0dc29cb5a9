// Statements: markers, jumps and labels, the control-flow blocks with their exit chains,
// assignments, calls, Print, error trapping and the one-opcode statements; and procedures.
#include "compiler/codegen.h"
#include "runtime/builtin_table.h"
#include "compiler/diagnostic_ids.h"
#include "compiler/node_kinds.h"
#include "compiler/expression_typing.h"
#include "compiler/member_calls.h"
#include "compiler/token_ids.h"
#include "compiler/semantic_actions.h"

namespace vkscript {

namespace {

constexpr std::uint16_t HandlerCellBytes = 16;
constexpr int MaxPrintItems = 255;
constexpr int MaxJumpLabels = 255;
constexpr std::uint16_t MaxWithDepth = 16;
constexpr std::uint32_t StackMargin = 4;  // cells the interpreter's own pushes may add
// Compile types of a whole array and a whole List.
constexpr std::uint16_t CompileTypeWholeArray = 11;
constexpr std::uint16_t CompileTypeWholeList = 12;
// Record flag of a variable that is the counter of a For loop being compiled.
constexpr std::uint16_t LoopCounterInUse = 0x0008;
// Record flag of an alias variable whose type a ForAll loop settled.
constexpr std::uint16_t AliasTypeSettled = 0x0008;

bool isLine(const SyntaxNode* n) { return n->kind == node_kind::StatementLine || n->kind == node_kind::LabelLine; }

// ---- Labels -------------------------------------------------------------------------------

// Labels are kind-13 records in the label table of their procedure. While a label is used but
// not placed (flag 0x04), word 12 heads the chain of jump operands waiting for it and word 10
// holds the line of its first use; once placed, word 12 is its code position.
constexpr std::uint16_t LabelRecordSize = 16;
constexpr std::uint16_t LabelPending = SymbolDeclaredOnly;
constexpr std::uint16_t LabelPosition = 12;
constexpr std::uint16_t LabelFirstUseLine = HeadType;

SymbolTable* labelTable(Generator& g) {
    return reinterpret_cast<SymbolTable*>(g.module->dataArea + g.procedure + ProcedureLabels);
}

std::uint16_t hashOfName(const std::u16string& name) {
    return hashName(name.data(), static_cast<std::uint16_t>(name.size()));
}

// The label record a name node stands for, 0 when the procedure has none yet. A label takes no
// type suffix.
std::uint16_t findLabel(Generator& g, const SyntaxNode* name, std::uint16_t& nameOffset) {
    if (name->markerLine) {
        std::u16string text = g.spellingOf(name);
        g.diagnostic(diagnostic::TypeSuffixDoesNotMatchTypeOfProcedure, name, &text);
    }
    std::u16string upper = g.nameOf(name);
    nameOffset = g.moduleName(upper);
    std::uint8_t* found = findSymbolRecord(labelTable(g), g.module->dataArea, hashOfName(upper), nameOffset);
    return found ? static_cast<std::uint16_t>(found - g.module->dataArea) : 0;
}

std::uint16_t addLabel(Generator& g, const SyntaxNode* name, std::uint16_t nameOffset, std::uint16_t flags) {
    std::uint16_t record = allocModuleRecord(g.module, LabelRecordSize, 3);
    insertSymbolRecord(labelTable(g), g.module->dataArea, record, hashOfName(g.nameOf(name)), RecordLabel, flags);
    setRecordWord(g.module, record, HeadName, nameOffset);
    setRecordWord(g.module, record, LabelFirstUseLine, flags & LabelPending ? g.context.statementLine : 0);
    setRecordWord(g.module, record, LabelPosition, 0);
    g.labelSpellings[record] = g.spellingOf(name);
    return record;
}

void emitLabelOperand(Generator& g, const SyntaxNode* name) {
    if (!g.procedure) {  // refused at module level before it gets here
        g.word(0);
        return;
    }
    std::uint16_t nameOffset = 0;
    std::uint16_t label = findLabel(g, name, nameOffset);
    if (!label) label = addLabel(g, name, nameOffset, LabelPending);
    if (!(recordWord(g.module, label, HeadFlags) & LabelPending)) {
        std::uint16_t position = recordWord(g.module, label, LabelPosition);
        g.word(static_cast<std::uint16_t>(position - g.module->codeSize - 2));
        return;
    }
    std::uint16_t operand = g.module->codeSize;
    g.word(recordWord(g.module, label, LabelPosition));
    setRecordWord(g.module, label, LabelPosition, operand);
}

void placeLabel(Generator& g, const SyntaxNode* name) {
    if (!g.procedure) {
        std::u16string text = g.spellingOf(name);
        g.diagnostic(diagnostic::LabelsAreNotAllowedOutsideProcedure, name, &text);
        return;
    }
    std::uint16_t nameOffset = 0;
    std::uint16_t label = findLabel(g, name, nameOffset);
    if (!label) {
        label = addLabel(g, name, nameOffset, 0);
    } else {
        std::uint16_t flags = recordWord(g.module, label, HeadFlags);
        if (!(flags & LabelPending)) {
            g.diagnostic(diagnostic::LabelIsAlreadyDefined, name, &g.labelSpellings[label]);
            return;
        }
        g.patchChainHere(recordWord(g.module, label, LabelPosition));
        setRecordWord(g.module, label, HeadFlags, static_cast<std::uint16_t>(flags & ~LabelPending));
        setRecordWord(g.module, label, LabelFirstUseLine, 0);
    }
    setRecordWord(g.module, label, LabelPosition, g.module->codeSize);
}

// Labels used but never placed, at the line of their first use.
void reportUnplacedLabels(Generator& g) {
    for (std::uint8_t* r = nextSymbolRecord(labelTable(g), g.module->dataArea, nullptr); r;
         r = nextSymbolRecord(labelTable(g), g.module->dataArea, r)) {
        if (!(readWord(r + HeadFlags) & LabelPending)) continue;
        auto label = static_cast<std::uint16_t>(r - g.module->dataArea);
        std::uint16_t saved = g.context.statementLine;
        g.context.statementLine = readWord(r + LabelFirstUseLine);
        g.diagnostic(diagnostic::LabelIsNotDefined, nullptr, &g.labelSpellings[label]);
        g.context.statementLine = saved;
    }
}

// ---- Blocks -------------------------------------------------------------------------------

void pushBlock(Generator& g, BlockKind kind) { g.blocks.push_back(OpenBlock{kind, 0}); }

void popBlock(Generator& g) {
    g.patchChainHere(g.blocks.back().exitChain);
    g.blocks.pop_back();
}

// The statements among a node's children (line nodes), from the first line on.
SyntaxNode* firstLine(SyntaxNode* from) {
    for (SyntaxNode* n = from; n; n = n->nextSibling)
        if (isLine(n)) return n;
    return nullptr;
}

bool isDeclaration(std::uint16_t kind);

// A declaration that makes objects (`Dim x As New C(...)`) runs code: it gets a boundary of its
// own, so that its errors report its line and Resume Next goes past it.
bool makesObjects(const SyntaxNode* node) {
    for (const SyntaxNode* c = node->firstChild; c; c = c->nextSibling)
        if (c->kind == node_kind::AsNew || makesObjects(c)) return true;
    return false;
}

bool needsBoundary(const SyntaxNode* statement) {
    return !isDeclaration(statement->kind) ||
           (statement->kind == node_kind::VariableDeclaration && makesObjects(statement));
}

void generateLineRun(Generator& g, SyntaxNode* first) {
    for (SyntaxNode* n = first; n && isLine(n); n = n->nextSibling) {
        SyntaxNode* next = n->nextSibling;
        n->nextSibling = nullptr;
        generateStatementLines(g, n);
        n->nextSibling = next;
    }
}

// A statement boundary: numbered at module level and for the first statement of each line in
// a procedure (so stepping stops once per line), plain otherwise. Resume Next and the time
// slice stop at either form.
void marker(Generator& g, std::uint16_t line) {
    g.context.statementLine = line;
    if (g.procedure && (!line || line <= g.lastStatementLine)) {
        g.op(opStatementPlain);
        return;
    }
    g.op(opStatement);
    g.word(line);
    if (g.procedure) g.lastStatementLine = line;
}

// ---- Assignment and calls -----------------------------------------------------------------

void generateAssignment(Generator& g, SyntaxNode* statement) {
    recordArrayTargetAsReference(g, statement);
    baseMemberTargetAsReference(statement);
    SyntaxNode* target = statement->firstChild;
    SyntaxNode* value = target ? target->nextSibling : nullptr;
    if (!value) return;
    if (target->kind == node_kind::ParenCall || value->kind == node_kind::Member) {
        const SyntaxNode* name = target->kind == node_kind::ParenCall ? target->firstChild : nullptr;
        std::u16string text = g.spellingOf(name);
        std::uint16_t record = name ? findSymbol(g, g.nameOf(name)) : 0;
        if (value->kind == node_kind::Member) {  // F(args).member = value: the result must be able to be an object
            std::uint16_t kind = record ? recordKind(g.module, record) : 0;
            std::uint16_t t = record ? recordWord(g.module, record, HeadType) & CompileTypeMask : 0;
            if (!record || kind == RecordSub || !mayBeObject(t))
                g.fatalDiagnostic(diagnostic::IllegalDotAfter, target, &text);
            g.diagnostic(diagnostic::IllegalUseOfObject, target, &text);  // members of objects come with objects
            return;
        }
        if (name && name->kind == node_kind::CallTarget) {
            // A member with arguments (`o.Item(1) = v`) waits for objects, as members after a call do.
            SyntaxNode* first = name->firstChild;
            SyntaxNode* member = first && first->kind != node_kind::Name ? first->nextSibling : first;
            std::u16string memberText = member ? g.spellingOf(member) : std::u16string();
            g.diagnostic(diagnostic::IllegalUseOfObject, target, &memberText);
            return;
        }
        // A name with arguments before `=` that is no array: a procedure cannot be assigned.
        refuseAssignmentTarget(g, target, record, text);
        return;
    }
    std::int32_t depth = g.operandDepth;
    if (isClockTimeTarget(g, target)) {  // `Time = t` sets the clock's time of day
        generateValue(g, value);
        g.op(opBuiltin);
        emitByte(g.module, builtin::SetSystemTime);
        g.operandDepth = depth;
        return;
    }
    if (isErrorNumberTarget(g, target)) {  // `Err = n` sets the error number
        generateValueAs(g, value, TypeInteger);
        g.op(opSetErr);
        g.operandDepth = depth;
        return;
    }
    std::uint16_t record = generateTarget(g, target);
    if (!record) return;
    if (record == MemberTarget) {
        generateValue(g, value);
        g.op(opAssign);
        g.operandDepth = depth;
        return;
    }
    std::uint16_t type = recordWord(g.module, record, HeadType);
    std::uint16_t t = type & CompileTypeMask;
    // A parameter may refer to any storage its caller passed (a host variable too), so only the
    // generic assignment may store into it.
    bool parameter = (recordWord(g.module, record, HeadFlags) & StorageClassMask) == StorageParameter;
    if (isScalarType(t) && !(type & (DeclaredArray | DeclaredList | DeclaredFixedText)) &&
        recordKind(g.module, record) == RecordVariable) {
        // The value takes the target's type without a conversion asked for: text into a
        // number, or a number into text, is a mismatch found here.
        compileExpression(g, value, t);
        if (!parameter && (value->compileType == t || isNumericCompileType(value->compileType))) {
            g.op(opStoreScalar);
            emitByte(g.module, typeCodeOf(t));
        } else {
            g.op(opAssign);
        }
    } else {
        // Other plain variables (Currency, Date, text, fixed text) take their type the same way.
        std::uint16_t kind = recordKind(g.module, record);
        bool typedTarget =
            (kind == RecordVariable || kind == RecordHostVariable) && t >= TypeInteger && t <= TypeDate &&
            !(type & (DeclaredArray | DeclaredList | DeclaredUserType | DeclaredHostClass | DeclaredScriptClass));
        compileExpression(g, value, typedTarget ? t : TypeAnyValue);
        g.op(opAssign);
    }
    g.operandDepth = depth;
}

void callStatement(Generator& g, SyntaxNode* name, SyntaxNode* arguments) {
    std::u16string text = g.spellingOf(name);
    std::uint16_t record = findSymbol(g, g.nameOf(name));
    std::uint16_t kind = record ? recordKind(g.module, record) : 0;
    if (record && isOwnResult(g, record)) {
        record = g.procedure;  // the function names itself: a recursive call
        kind = RecordFunction;
    }
    if (record && !checkSuffix(g, name, record)) return;
    if (!record) {
        // Statements of the built-in library, and its functions called as statements.
        std::u16string upper = g.nameOf(name);
        int number = name->markerLine ? -1 : statementBuiltinOfName(upper);
        if (number < 0 && !name->markerLine) number = builtinNumberOfName(g, upper);
        if (number >= 0) {
            std::int32_t depth = g.operandDepth;
            if (generateLibraryCall(g, std::uint8_t(number), arguments, name, false) != TypeNoValue &&
                g.operandDepth > depth) {
                g.op(opDrop);
                g.shrink(1);
            }
            return;
        }
    }
    if (kind != RecordFunction && kind != RecordSub && kind != RecordHostProcedure) {
        g.diagnostic(diagnostic::NotSubOrFunctionName, name, &text);  // only procedures are called
        return;
    }
    std::int32_t depth = g.operandDepth;
    std::uint16_t result = generateCall(g, record, arguments, name);
    if (result != TypeNoValue && g.operandDepth > depth) {
        g.op(opDrop);
        g.shrink(1);
    }
}

// A Call statement's or a call statement's target: name [arguments].
void generateCallStatement(Generator& g, SyntaxNode* statement) {
    SyntaxNode* node = statement->firstChild;
    if (!node) return;
    switch (statement->kind) {
        case node_kind::CallWithArguments: {  // Name args, or object.Name args, or Base..Name args
            SyntaxNode* list = node->nextSibling;
            SyntaxNode* arguments = list && list->kind == node_kind::CallArguments ? list->firstChild : nullptr;
            BaseMemberScope base(g, node);
            if (base.active() && !base.plain()) return;
            if (base.active()) node = base.plain();
            if (node->kind == node_kind::CallTarget)
                generateMemberCall(g, node, arguments);
            else if (node->kind == node_kind::Name)
                callStatement(g, node, arguments);
            else
                break;
            return;
        }
        case node_kind::ParenCallStatement:                      // Name(args)
            if (node->kind == node_kind::ParenCallSubscripts) {  // Name(args)(args)
                std::u16string text = g.spellingOf(node->firstChild ? node->firstChild->firstChild : nullptr);
                g.diagnostic(diagnostic::IllegalSecondArgumentList, statement, &text);
                return;
            }
            if (node->kind == node_kind::ParenCall && node->firstChild) {  // Name(args), Base..Name(args)
                SyntaxNode* list = node->firstChild->nextSibling;
                BaseMemberScope base(g, node->firstChild);
                if (base.active() && !base.plain()) return;
                SyntaxNode* name = base.active() ? base.plain() : node->firstChild;
                if (name->kind != node_kind::Name) break;
                callStatement(g, name, list ? list->firstChild : nullptr);
                return;
            }
            break;
        case node_kind::CallStatement: {  // Call reference
            SyntaxNode* reference = node->kind == node_kind::CallTarget ? node->firstChild : node;
            BaseMemberScope base(g, reference);
            if (base.active() && !base.plain()) return;
            if (base.active()) reference = base.plain();
            if (reference && reference->kind == node_kind::NameReference) {
                callStatement(g, reference->firstChild, nullptr);
                return;
            }
            if (reference && reference->kind == node_kind::SubscriptReference && reference->firstChild &&
                reference->firstChild->kind == node_kind::NameReference) {
                SyntaxNode* list = reference->firstChild->nextSibling;
                callStatement(g, reference->firstChild->firstChild, list ? list->firstChild : nullptr);
                return;
            }
            // Call o.M or Call o.M(arguments): a member call, its result dropped.
            if (reference && reference->kind == node_kind::MemberReference) {
                generateMemberCall(g, reference, nullptr);
                return;
            }
            if (reference && reference->kind == node_kind::SubscriptReference && reference->firstChild &&
                reference->firstChild->kind == node_kind::MemberReference) {
                SyntaxNode* list = reference->firstChild->nextSibling;
                generateMemberCall(g, reference->firstChild, list ? list->firstChild : nullptr);
                return;
            }
            break;
        }
        default:
            break;
    }
    // Member calls come with classes and objects.
    std::u16string text;
    g.diagnostic(diagnostic::IllegalDotAfter, statement, &text);
}

// ---- Print -----------------------------------------------------------------------------

}  // namespace

int generatePrintItems(Generator& g, SyntaxNode* first, const SyntaxNode* statement, bool& endsWithSeparator) {
    int count = 0;
    endsWithSeparator = false;
    for (SyntaxNode* item = first; item; item = item->nextSibling) {
        endsWithSeparator = item->kind == node_kind::PrintSemicolon || item->kind == node_kind::PrintComma;
        switch (item->kind) {
            case node_kind::PrintSemicolon:
                continue;
            case node_kind::PrintComma:
                g.op(opPrintZoneItem);
                g.grow(1);
                break;
            case node_kind::PrintSpc:
            case node_kind::PrintTab:
                generateValueAs(g, item->firstChild, TypeInteger);
                g.op(item->kind == node_kind::PrintSpc ? opPrintSpaceItem : opPrintTabItem);
                break;
            default:
                generateValue(g, item->firstChild);
                break;
        }
        if (++count > MaxPrintItems) {
            g.diagnostic(diagnostic::TooManyItemsInStatement, statement);
            count = MaxPrintItems;
        }
    }
    return count;
}

namespace {

void generatePrint(Generator& g, SyntaxNode* statement) {
    bool endsWithSeparator = false;
    std::int32_t depth = g.operandDepth;
    int count = generatePrintItems(g, statement->firstChild, statement, endsWithSeparator);
    g.op(endsWithSeparator ? opPrint : opPrintLine);
    emitByte(g.module, static_cast<std::uint8_t>(count));
    g.operandDepth = depth;
}

// ---- Control flow -------------------------------------------------------------------------

struct Clause {
    SyntaxNode* condition;
    SyntaxNode* lines;
};

// An ElseIf node holds the ElseIf parts before it as its first child.
void collectElseIf(SyntaxNode* node, std::vector<Clause>& clauses) {
    SyntaxNode* c = node->firstChild;
    if (c && c->kind == node_kind::ElseIfPart) {
        collectElseIf(c, clauses);
        c = c->nextSibling;
    }
    if (c) clauses.push_back({c, firstLine(c->nextSibling)});
}

void generateIfBlock(Generator& g, SyntaxNode* statement) {
    std::vector<Clause> clauses;
    SyntaxNode* elseLines = nullptr;
    bool hasElse = false;
    SyntaxNode* c = statement->firstChild;
    if (!c) return;
    clauses.push_back({c, firstLine(c->nextSibling)});
    for (SyntaxNode* n = c->nextSibling; n; n = n->nextSibling) {
        if (n->kind == node_kind::ElseIfPart) collectElseIf(n, clauses);
        if (n->kind == node_kind::ElsePart) {
            hasElse = true;
            elseLines = firstLine(n->firstChild);
        }
    }
    std::uint16_t endChain = 0;
    for (size_t i = 0; i < clauses.size(); ++i) {
        if (i > 0) marker(g, lineOf(clauses[i].condition));
        generateValue(g, clauses[i].condition);
        std::uint16_t skip = g.forwardJump(opJumpIfFalse);
        g.shrink(1);
        generateLineRun(g, clauses[i].lines);
        if (i + 1 < clauses.size() || hasElse) {
            // A boundary before the jump to the end: Resume Next after an error in the clause's
            // last statement goes on after the block, not into the next clause. The tree keeps
            // no line for Else, so its boundary is plain.
            g.op(opStatementPlain);
            endChain = g.forwardJump(opJump, endChain);
        }
        g.patchHere(skip);
    }
    if (hasElse) generateLineRun(g, elseLines);
    marker(g, statement->second);  // End If
    g.patchChainHere(endChain);
}

// Inline If: the arguments of its rule tell a Then part (1), Then and Else (2), Else only (3).
void collectInline(SyntaxNode* node, std::vector<SyntaxNode*>& out) {
    for (SyntaxNode* c = node->firstChild; c; c = c->nextSibling) {
        if (c->kind == node_kind::InlineStatements)
            collectInline(c, out);
        else
            out.push_back(c);
    }
}

void generateInlineStatements(Generator& g, SyntaxNode* part, bool markFirst) {
    if (!part) return;
    std::vector<SyntaxNode*> statements;
    collectInline(part, statements);
    // The first statement after Then belongs to the If (Resume repeats the condition with
    // it); each one after a colon or Else is a statement of its own.
    for (SyntaxNode* s : statements) {
        SyntaxNode* next = s->nextSibling;
        s->nextSibling = nullptr;
        if ((markFirst || s != statements.front()) && needsBoundary(s)) marker(g, lineOf(s));
        generateStatement(g, s);
        s->nextSibling = next;
    }
}

// The last line under a node's children (name nodes keep their hash, not a line).
std::uint16_t lastLineOf(const SyntaxNode* node) {
    std::uint16_t line = 0;
    for (const SyntaxNode* c = node->firstChild; c; c = c->nextSibling) {
        if (c->kind != node_kind::Name && c->kind != node_kind::Label && c->second > line) line = c->second;
        std::uint16_t inner = lastLineOf(c);
        if (inner > line) line = inner;
    }
    return line;
}

void generateInlineIf(Generator& g, SyntaxNode* statement) {
    SyntaxNode* condition = statement->firstChild;
    if (!condition) return;
    if (lastLineOf(statement) > lineOf(statement))
        g.fatalDiagnostic(diagnostic::StatementMustEndOnLineWhereItBegan, statement);  // one line only
    SyntaxNode* first = condition->nextSibling;
    SyntaxNode* second = first ? first->nextSibling : nullptr;
    SyntaxNode* thenPart = statement->extra == 3 ? nullptr : first;
    SyntaxNode* elsePart = statement->extra == 3 ? first : second;
    generateValue(g, condition);
    std::uint16_t skip = g.forwardJump(opJumpIfFalse);
    g.shrink(1);
    generateInlineStatements(g, thenPart, false);
    if (elsePart) {
        marker(g, lineOf(statement));  // the Else boundary, on the If's line
        std::uint16_t end = g.forwardJump(opJump);
        g.patchHere(skip);
        generateInlineStatements(g, elsePart, true);
        g.patchHere(end);
    } else {
        g.patchHere(skip);
    }
}

// A loop counter is a plain variable: no array, List, record or object.
bool isPlainVariable(Generator& g, std::uint16_t record) {
    std::uint16_t type = recordWord(g.module, record, HeadType);
    return recordKind(g.module, record) == RecordVariable &&
           !(type & (DeclaredArray | DeclaredList | DeclaredUserType | DeclaredHostClass | DeclaredScriptClass)) &&
           (type & CompileTypeMask) != CompileTypeObject;
}

// A loop bound or step: objects, whole arrays and Lists are no numbers.
void generateLoopValue(Generator& g, SyntaxNode* expression, std::uint16_t type) {
    generateValueAs(g, expression, type);
    std::uint16_t have = expression ? expression->compileType : 0;
    if (have == CompileTypeObject || have == CompileTypeWholeArray || have == CompileTypeWholeList ||
        isWholeContainer(g, expression))
        g.diagnostic(0xD30D, expression);
}

void generateFor(Generator& g, SyntaxNode* statement) {
    SyntaxNode* variable = statement->firstChild;
    SyntaxNode* start = variable ? variable->nextSibling : nullptr;
    SyntaxNode* limit = start ? start->nextSibling : nullptr;
    if (!limit) return;
    SyntaxNode* step =
        limit->nextSibling && limit->nextSibling->kind == node_kind::StepClause ? limit->nextSibling : nullptr;
    std::uint16_t existing =
        variable->kind == node_kind::NameReference ? findSymbol(g, g.nameOf(variable->firstChild)) : 0;
    if (variable->kind != node_kind::NameReference || (existing && !isPlainVariable(g, existing))) {
        std::u16string text =
            variable->kind == node_kind::NameReference ? g.spellingOf(variable->firstChild) : std::u16string();
        g.diagnostic(diagnostic::NotPlainVariable, variable, &text);
        return;
    }
    pushBlock(g, BlockFor);
    std::int32_t depth = g.operandDepth;
    std::uint16_t record = generateTarget(g, variable);
    if (!record || record == MemberTarget) {
        g.blocks.pop_back();
        return;
    }
    std::u16string text = g.spellingOf(variable->firstChild);
    std::uint16_t type = recordWord(g.module, record, HeadType);
    std::uint16_t t = type & CompileTypeMask;
    if (t == TypeString || t > TypeDate) g.diagnostic(diagnostic::IllegalTypeOfLoopVariable, variable, &text);
    std::uint16_t flags = recordWord(g.module, record, HeadFlags);
    if (flags & LoopCounterInUse) g.diagnostic(diagnostic::LoopVariableIsAlreadyInUse, variable, &text);
    setRecordWord(g.module, record, HeadFlags, static_cast<std::uint16_t>(flags | LoopCounterInUse));
    generateLoopValue(g, start, t);
    generateLoopValue(g, limit, t);
    if (step) {
        generateLoopValue(g, step->firstChild, t);
    } else if (t == TypeVariant) {
        g.op(opPushIntegerOne);
        g.grow(1);
    } else {
        g.op(opPushOneAs);
        emitByte(g.module, typeCodeOf(t));
        g.grow(1);
    }
    std::uint16_t state = declareLoopState(g);
    emitVariableAccess(g, state, true);
    std::uint16_t skip = g.forwardJump(opForBegin);
    g.operandDepth = depth;
    std::uint16_t top = g.module->codeSize;
    auto releaseCounter = [&] {
        setRecordWord(g.module, record, HeadFlags,
                      static_cast<std::uint16_t>(recordWord(g.module, record, HeadFlags) & ~LoopCounterInUse));
    };
    try {
        generateLineRun(g, firstLine(limit->nextSibling));
    } catch (...) {
        releaseCounter();  // the record may outlive a failed compile into an existing module
        throw;
    }
    // `Next name` must name this loop's variable with its own type (nested loops closed by one
    // Next are a list).
    std::uint16_t nextLine = statement->second;
    for (SyntaxNode* n = limit->nextSibling; n; n = n->nextSibling) {
        if (n->kind != node_kind::NextNameList) continue;
        SyntaxNode* named = n->firstChild;
        while (named && named->kind == node_kind::NextNameList) named = named->firstChild;
        if (!named || named->kind != node_kind::NameReference) continue;
        std::u16string nextText = g.spellingOf(named->firstChild);
        std::uint16_t saved = g.context.statementLine;
        g.context.statementLine = nextLine;
        if (g.nameOf(named->firstChild) != g.nameOf(variable->firstChild))
            g.diagnostic(diagnostic::NextDoesNotNameLoopVariable, nullptr, &nextText);
        else if (named->firstChild->markerLine && named->firstChild->markerLine != t)
            g.diagnostic(diagnostic::TypeSuffixDoesNotMatchDataType, nullptr, &nextText);
        g.context.statementLine = saved;
    }
    releaseCounter();
    marker(g, nextLine);
    emitVariableAccess(g, state, true);
    g.backwardJump(opForNext, top);
    g.operandDepth = depth;
    g.patchHere(skip);
    popBlock(g);
}

// The alias variable's type comes from the collection: an array's or List's element type, or
// late-bound. A second loop over the same alias must agree with the type settled first.
void settleAliasType(Generator& g, std::uint16_t alias, SyntaxNode* collection, std::uint16_t collectionType,
                     const std::u16string& text) {
    std::uint16_t element = TypeUnknown;
    std::uint16_t extra = 0;
    std::uint16_t record = namedRecord(g, collection);
    std::uint16_t declared = record ? recordWord(g.module, record, HeadType) : 0;
    if (record && recordKind(g.module, record) == RecordVariable && (declared & (DeclaredArray | DeclaredList))) {
        element = static_cast<std::uint16_t>(declared & ~(DeclaredArray | DeclaredList | DeclaredByValue));
        extra = recordWord(g.module, record, VariableTypeRecord);
    } else if ((collectionType >= TypeInteger && collectionType <= TypeDate) ||
               (collectionType == CompileTypeObject && record && (declared & DeclaredUserType))) {
        g.diagnostic(diagnostic::ElementClassIsMissing, collection,
                     &text);  // no collection: nothing to take elements from
        return;
    }
    std::uint16_t flags = recordWord(g.module, alias, HeadFlags);
    if (!(flags & AliasTypeSettled)) {
        setRecordWord(g.module, alias, HeadFlags, static_cast<std::uint16_t>(flags | AliasTypeSettled));
        setRecordWord(g.module, alias, HeadType, element);
        setRecordWord(g.module, alias, VariableTypeRecord, extra);
        return;
    }
    std::uint16_t settled = recordWord(g.module, alias, HeadType);
    auto untyped = [](std::uint16_t t) { return (t & CompileTypeMask) == TypeVariant || t == TypeUnknown; };
    if (untyped(settled) || untyped(element)) return;
    bool referred = element & (DeclaredUserType | DeclaredHostClass | DeclaredScriptClass | DeclaredFixedText);
    if (settled != element || (referred && recordWord(g.module, alias, VariableTypeRecord) != extra))
        g.diagnostic(diagnostic::TypesDoNotMatch, collection, &text);
}

// ForAll: the collection as a whole, 53 with the alias variable and a jump past the loop, the
// body, 55 back. Arrays, Lists and collections arrive with their Parts, whose seams raise.
void generateForAll(Generator& g, SyntaxNode* statement) {
    SyntaxNode* name = statement->firstChild;
    SyntaxNode* collection = name ? name->nextSibling : nullptr;
    if (!collection) return;
    std::u16string text = g.spellingOf(name);
    if (name->markerLine) {
        g.diagnostic(diagnostic::ForAllAliasVariableCannotHaveTypeSuffix, name, &text);
        return;
    }
    std::uint16_t alias = findSymbol(g, g.nameOf(name));
    if (alias && recordKind(g.module, alias) != RecordAliasVariable) {
        g.diagnostic(diagnostic::NotForAllAlias, name, &text);
        return;
    }
    if (alias && isBoundAlias(g, alias)) {
        g.diagnostic(diagnostic::ForAllAliasVariableIsAlreadyBound, name, &text);
        return;
    }
    if (!alias) alias = declareAliasVariable(g, name);
    pushBlock(g, BlockForAll);
    std::int32_t depth = g.operandDepth;
    std::uint16_t collectionType = generateValue(g, collection);
    settleAliasType(g, alias, collection, collectionType, text);
    g.blocks.back().alias = alias;
    g.op(opForAllBegin);
    g.word(alias);
    std::uint16_t skip = g.module->codeSize;
    g.word(0);
    g.operandDepth = depth;
    std::uint16_t top = g.module->codeSize;
    generateLineRun(g, firstLine(collection->nextSibling));
    marker(g, statement->second);
    g.op(opForAllNext);
    g.word(alias);
    g.word(static_cast<std::uint16_t>(top - g.module->codeSize - 2));
    g.patchHere(skip);
    popBlock(g);
    if (recordWord(g.module, alias, HeadType) == TypeUnknown) setRecordWord(g.module, alias, HeadType, TypeVariant);
}

// Do loops: 83 no condition, 84 condition at the top, 85 at the bottom, 86 While...Wend.
// The node's extra holds While (29) or Until (48).
void generateLoop(Generator& g, SyntaxNode* statement) {
    pushBlock(g, BlockDo);
    bool top = statement->kind == node_kind::DoTestFirst || statement->kind == node_kind::WhileStatement;
    bool until = statement->extra == token::Until;
    SyntaxNode* condition = nullptr;
    SyntaxNode* lines = nullptr;
    if (top) {
        condition = statement->firstChild;
        lines = condition ? firstLine(condition->nextSibling) : nullptr;
    } else {
        lines = firstLine(statement->firstChild);
        if (statement->kind == node_kind::DoTestLast)
            for (SyntaxNode* n = statement->firstChild; n; n = n->nextSibling)
                if (!isLine(n)) condition = n;
    }
    // Each pass starts at a boundary: the time slice can end an empty loop, and Resume after
    // an error in the condition evaluates the condition again.
    std::uint16_t start = g.module->codeSize;
    g.op(opStatementPlain);
    std::uint16_t exit = 0;
    if (top && condition) {
        generateValue(g, condition);
        exit = g.forwardJump(until ? opJumpIfTrue : opJumpIfFalse);
        g.shrink(1);
    }
    generateLineRun(g, lines);
    marker(g, statement->second);  // Loop, Wend
    if (!top && condition) {
        generateValue(g, condition);
        g.backwardJump(until ? opJumpIfFalse : opJumpIfTrue, start);
        g.shrink(1);
    } else {
        g.backwardJump(opJump, start);
    }
    if (exit) g.patchHere(exit);
    popBlock(g);
}

struct CaseClause {
    std::vector<SyntaxNode*> tests;
    SyntaxNode* lines = nullptr;
    bool isElse = false;
};

void collectCases(SyntaxNode* node, std::vector<CaseClause>& out) {
    SyntaxNode* c = node->firstChild;
    if (c && (c->kind == node_kind::CasePart || c->kind == node_kind::CaseElsePart)) {
        collectCases(c, out);
        c = c->nextSibling;
    }
    CaseClause clause;
    clause.isElse = node->kind == node_kind::CaseElsePart;
    for (; c && !isLine(c); c = c->nextSibling) clause.tests.push_back(c);
    clause.lines = c;
    out.push_back(clause);
}

std::uint8_t comparisonOpcode(std::uint16_t tokenNumber, bool typed) {
    static constexpr struct {
        std::int16_t token;
        std::uint8_t typed, generic;
    } table[] = {{token::Equal, opEqualTyped, opEqual},
                 {token::NotEqual, opNotEqualTyped, opNotEqual},
                 {token::Less, opLessTyped, opLess},
                 {token::Greater, opGreaterTyped, opGreater},
                 {token::LessEqual, opLessEqualTyped, opLessEqual},
                 {token::GreaterEqual, opGreaterEqualTyped, opGreaterEqual}};
    for (const auto& e : table)
        if (e.token == tokenNumber) return typed ? e.typed : e.generic;
    return typed ? opEqualTyped : opEqual;
}

void generateSelect(Generator& g, SyntaxNode* statement) {
    SyntaxNode* selector = statement->firstChild;
    if (!selector) return;
    std::vector<CaseClause> cases;
    for (SyntaxNode* n = selector->nextSibling; n; n = n->nextSibling)
        if (n->kind == node_kind::CasePart || n->kind == node_kind::CaseElsePart) collectCases(n, cases);
    std::int32_t depth = g.operandDepth;
    // The selector is kept in a nameless variable of its own type and each Case line, a
    // statement boundary, loads it again: a Resume after an error in a Case test finds its
    // selector although the handler emptied the operand stack.
    std::uint8_t typing = TypeErrorsSilent;  // a mismatch is reported when the selector is made
    std::uint16_t c = inferExpressionType(g, selector, TypeAnyValue, typing);
    // A typed selector compares typed, each Case value converted to its type (a String
    // selector compares texts); an untyped or late-bound one compares generically.
    bool typed = c >= TypeInteger && c <= TypeDate;
    std::uint16_t want = typed ? c : std::uint16_t(TypeVariant);
    // Case values take the selector's type without a conversion asked for, as an assignment's
    // value takes its target's: a number for a text selector is a mismatch.
    std::uint16_t caseType = typed ? c : TypeAnyValue;
    std::uint16_t kept = declareHiddenVariable(g, want);
    emitVariableAccess(g, kept, true);
    g.grow(1);
    generateValueAs(g, selector, want);
    if (isScalarType(want)) {
        g.op(opStoreScalar);
        emitByte(g.module, typeCodeOf(want));
    } else {
        g.op(opAssign);
    }
    g.operandDepth = depth;
    std::uint16_t endChain = 0;
    for (CaseClause& clause : cases) {
        if (clause.isElse) {
            generateLineRun(g, clause.lines);
            break;
        }
        std::uint16_t bodyChain = 0;
        std::uint16_t next = 0;
        marker(g, lineOf(clause.tests.front()));  // the Case line
        emitVariableAccess(g, kept, false);
        g.grow(1);
        for (size_t i = 0; i < clause.tests.size(); ++i) {
            SyntaxNode* test = clause.tests[i];
            g.op(opDup);
            g.grow(1);
            if (test->kind == node_kind::RangeBound) {
                compileExpression(g, test->firstChild, caseType);
                g.op(comparisonOpcode(token::GreaterEqual, typed));
                g.shrink(1);
                g.op(opDupSecond);
                g.grow(1);
                compileExpression(g, test->firstChild ? test->firstChild->nextSibling : nullptr, caseType);
                g.op(comparisonOpcode(token::LessEqual, typed));
                g.shrink(1);
                g.op(opAnd);
                g.shrink(1);
            } else if (test->kind == node_kind::CaseIs) {
                SyntaxNode* operatorNode = test->firstChild;
                compileExpression(g, operatorNode ? operatorNode->nextSibling : nullptr, caseType);
                g.op(comparisonOpcode(operatorNode ? operatorNode->value : token::Equal, typed));
                g.shrink(1);
            } else {
                compileExpression(g, test->firstChild, caseType);
                g.op(comparisonOpcode(token::Equal, typed));
                g.shrink(1);
            }
            if (i + 1 < clause.tests.size())
                bodyChain = g.forwardJump(opJumpIfTrue, bodyChain);
            else
                next = g.forwardJump(opJumpIfFalse);
            g.shrink(1);
        }
        g.patchChainHere(bodyChain);
        g.op(opDrop);
        g.shrink(1);
        generateLineRun(g, clause.lines);
        g.op(opStatementPlain);  // Resume Next in the body goes on after the Select, not into the next Case
        endChain = g.forwardJump(opJump, endChain);
        if (next) g.patchHere(next);
        g.op(opDrop);  // no test matched: the selector loaded for this Case
    }
    g.patchChainHere(endChain);
    g.operandDepth = depth;
}

void generateExit(Generator& g, SyntaxNode* statement) {
    BlockKind kind;
    switch (statement->value) {
        case token::Sub:
        case token::Function:
        case token::Property: {
            // Only the procedure of the statement's own kind is left.
            std::uint16_t kind = statement->value == token::Sub        ? RecordSub
                                 : statement->value == token::Function ? RecordFunction
                                                                       : RecordProperty;
            if (!g.procedure || g.procedureKind != kind) break;
            g.op(opExitProcedure);
            return;
        }
        case token::For:
            kind = BlockFor;
            goto loop;
        case token::Do:
            kind = BlockDo;
            goto loop;
        case token::ForAll:
            kind = BlockForAll;
            goto loop;
        loop:
            for (auto b = g.blocks.rbegin(); b != g.blocks.rend(); ++b) {
                if (b->kind != kind) continue;
                b->exitChain = g.forwardJump(opJump, b->exitChain);
                return;
            }
            break;
        default:
            break;
    }
    std::u16string keyword(g.context.keywords.text(statement->value));
    g.diagnostic(diagnostic::ExitStatementOutsideItsBlock, statement, &keyword);
}

// A statement whose number operand is the literal 0.
bool isLiteralZero(Generator& g, const SyntaxNode* statement) {
    return statement->spelling && statement->spelling <= g.context.tokenTexts.size() &&
           g.context.tokenTexts[statement->spelling - 1] == u"0";
}

// On Error: the node's children are the optional error number (kind 98) and a label name; a
// node without a label is Resume Next (value Next) or GoTo 0 (value Number).
void generateOnError(Generator& g, SyntaxNode* statement) {
    if (!g.procedure) {
        g.diagnostic(diagnostic::StatementIsNotAllowedOutsideProcedure, statement);
        return;
    }
    std::uint16_t number = 0;
    SyntaxNode* label = nullptr;
    for (SyntaxNode* c = statement->firstChild; c; c = c->nextSibling) {
        if (c->kind == node_kind::ErrorNumber) {
            Value v{};
            std::uint16_t text = 0;
            if (evaluateConstant(g, c->firstChild, v, text) && !text &&
                (v.type & TypeMask) == static_cast<std::uint16_t>(ValueType::Integer)) {
                number = static_cast<std::uint16_t>(v.payload.integer);
                continue;
            }
            // A constant or an Integer variable of another type is no Integer constant; any
            // other expression is no Integer at all.
            std::uint16_t record = namedRecord(g, c->firstChild);
            std::uint16_t kind = record ? recordKind(g.module, record) : 0;
            bool integerVariable = kind == RecordVariable && recordWord(g.module, record, HeadType) == TypeInteger;
            std::u16string name = g.spellingOf(plainName(c->firstChild));
            g.diagnostic(kind == RecordConstant || integerVariable ? diagnostic::ErrorNumberMustBeIntegerConstant
                                                                   : diagnostic::ErrorNumberMustBeInteger,
                         c, &name);
        } else if (c->kind == node_kind::Name) {
            label = c;
        }
    }
    if (!label && statement->value == token::Number) {
        if (!isLiteralZero(g, statement)) g.diagnostic(diagnostic::OnErrorGoToTakesLabelOr0, statement);
        g.op(opOnErrorOff);
        g.word(number);
        return;
    }
    std::uint16_t slot = g.localSize;
    g.localSize = static_cast<std::uint16_t>(g.localSize + HandlerCellBytes);
    setRecordWord(g.module, g.procedure, ProcedureLocalSize, g.localSize);
    if (!label) {
        g.op(opOnErrorResumeNext);
        g.word(number);
        g.word(slot);
        return;
    }
    g.op(opOnErrorGoto);
    g.word(number);
    g.word(slot);
    g.op(opEnterErrorHandler);
    g.op(opJump);
    emitLabelOperand(g, label);
}

void generateResume(Generator& g, SyntaxNode* statement) {
    if (!g.procedure) {
        g.diagnostic(diagnostic::StatementIsNotAllowedOutsideProcedure, statement);
        return;
    }
    if (statement->firstChild && statement->firstChild->kind == node_kind::Name) {
        g.op(opResumeAt);
        emitLabelOperand(g, statement->firstChild);
        return;
    }
    if (statement->value == token::Number && !isLiteralZero(g, statement)) {
        g.diagnostic(diagnostic::OnlyInteger0IsAllowedHere, statement);
        return;
    }
    g.op(statement->value == token::Next ? opResumeNext : opResume);
}

void generateComputedJump(Generator& g, SyntaxNode* statement) {
    SyntaxNode* index = statement->firstChild;
    if (!index) return;
    std::vector<SyntaxNode*> names;
    for (SyntaxNode* n = index->nextSibling; n; n = n->nextSibling) {
        std::vector<SyntaxNode*> pending{n};
        while (!pending.empty()) {
            SyntaxNode* p = pending.back();
            pending.pop_back();
            if (p->kind == node_kind::Name) {
                names.push_back(p);
                continue;
            }
            std::vector<SyntaxNode*> children;
            for (SyntaxNode* c = p->firstChild; c; c = c->nextSibling) children.push_back(c);
            for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
        }
    }
    generateValueAs(g, index, TypeInteger);
    g.op(statement->extra == opOnGoSub ? opOnGoSub : opOnGoto);
    g.shrink(1);
    if (names.size() > MaxJumpLabels) {
        g.diagnostic(diagnostic::TooManyLabels, statement);
        names.resize(MaxJumpLabels);
    }
    emitByte(g.module, static_cast<std::uint8_t>(names.size()));
    for (SyntaxNode* name : names) emitLabelOperand(g, name);
}

void generateErrorStatement(Generator& g, SyntaxNode* statement) {
    SyntaxNode* number = statement->firstChild;
    SyntaxNode* text = number ? number->nextSibling : nullptr;
    std::int32_t depth = g.operandDepth;
    generateValueAs(g, number, TypeInteger);
    if (text) generateValueAs(g, text, TypeString);
    g.op(text ? opRaiseWithText : opRaise);
    g.operandDepth = depth;
}

void generateWith(Generator& g, SyntaxNode* statement) {
    if (g.withDepth >= MaxWithDepth) {
        g.diagnostic(diagnostic::WithStatementsAreNestedTooDeeply, statement);
        return;  // the seventeenth level is refused before anything is stored
    }
    SyntaxNode* object = statement->firstChild;
    std::uint16_t hidden = declareHiddenVariable(g, TypeVariant);
    std::int32_t depth = g.operandDepth;
    emitVariableAccess(g, hidden, true);
    std::uint16_t type = generateValue(g, object);
    if (!mayBeObject(type)) {
        std::u16string text = g.spellingOf(plainName(object));
        g.diagnostic(diagnostic::IllegalTypeOfLoopVariable, object,
                     &text);  // the With object must be an object or untyped
        return;
    }
    g.op(opAssignObject);  // objects arrive with their Part; its seam raises at run time
    g.operandDepth = depth;
    ++g.withDepth;
    g.withObjects.push_back(hidden);
    g.withClasses.push_back(knownClassOfValue(g, object));
    generateLineRun(g, firstLine(object ? object->nextSibling : nullptr));
    g.withClasses.pop_back();
    g.withObjects.pop_back();
    --g.withDepth;
    emitVariableAccess(g, hidden, true);
    g.op(opPushNothing);
    g.op(opAssignObject);
    g.operandDepth = depth;
}

void unsupported(Generator& g, SyntaxNode* statement, std::uint16_t id);

bool isObjectClassType(std::uint16_t type) {
    return (type & CompileTypeMask) == CompileTypeObject && (type & (DeclaredHostClass | DeclaredScriptClass));
}

}  // namespace

std::uint16_t generateObjectTarget(Generator& g, SyntaxNode* statement, SyntaxNode* target,
                                   bool (*takes)(std::uint16_t type)) {
    if (target->kind == node_kind::MeReference) {
        generateTarget(g, target);  // refused: Me can only be read
        return 0;
    }
    // A member of an object is reached by name when the code runs (`Set o.member = value`).
    if (target->kind != node_kind::NameReference && target->kind != node_kind::MemberReference &&
        target->kind != node_kind::BaseMemberReference) {
        g.diagnostic(diagnostic::IllegalUseOfObject, statement);  // no element holds an object
        return 0;
    }
    std::int32_t depth = g.operandDepth;
    std::uint16_t record = generateTarget(g, target);
    if (record && record != MemberTarget && !takes(recordWord(g.module, record, HeadType))) {
        g.operandDepth = depth;
        std::u16string text = g.spellingOf(target->firstChild);
        g.diagnostic(diagnostic::NotObjectMember, target, &text);
        return 0;
    }
    return record;
}

namespace {

// An untyped variable, or one of a class.
bool takesAnyObject(std::uint16_t type) {
    std::uint16_t t = type & CompileTypeMask;
    return t == TypeVariant || t == TypeUnknown || isObjectClassType(type);
}

// Set target = value: an untyped or object target, and a value that can be an object.
void generateObjectAssignment(Generator& g, SyntaxNode* statement) {
    SyntaxNode* target = statement->firstChild;
    SyntaxNode* value = target ? target->nextSibling : nullptr;
    if (!value) return;
    std::int32_t depth = g.operandDepth;
    std::uint16_t record = generateObjectTarget(g, statement, target, takesAnyObject);
    if (!record) return;
    std::uint16_t have = generateValue(g, value);
    std::uint16_t source = namedRecord(g, value);
    bool record_value = source && recordKind(g.module, source) == RecordVariable &&
                        (recordWord(g.module, source, HeadType) & DeclaredUserType);
    if ((have != TypeVariant && have != CompileTypeObject && have != 13 && have != TypeUnknown) || record_value) {
        std::u16string valueText = g.spellingOf(plainName(value));
        g.diagnostic(diagnostic::NotObjectMember, value, &valueText);
        return;
    }
    if (record != MemberTarget) emitClassCheck(g, record, have);
    g.op(opAssignObject);
    g.operandDepth = depth;
}

// Delete: a variable that holds or can hold an object.
void generateDelete(Generator& g, SyntaxNode* statement) {
    SyntaxNode* target = statement->firstChild;
    if (!target) return;
    std::uint16_t record = target->kind == node_kind::NameReference ? findSymbol(g, g.nameOf(target->firstChild)) : 0;
    if (target->kind == node_kind::NameReference && record) {
        std::uint16_t kind = recordKind(g.module, record);
        std::uint16_t type = recordWord(g.module, record, HeadType);
        bool variable = kind == RecordVariable || kind == RecordAliasVariable || kind == RecordHostVariable;
        bool holdsObject =
            type == TypeVariant || ((type & CompileTypeMask) == CompileTypeObject && !(type & DeclaredUserType));
        if (!variable || !holdsObject) {
            std::u16string text = g.spellingOf(target->firstChild);
            g.diagnostic(diagnostic::IllegalObjectReference, target, &text);
            return;
        }
    } else if (target->kind != node_kind::NameReference) {
        unsupported(g, statement, diagnostic::IllegalUseOfObject);  // members and elements come with objects
        return;
    }
    std::int32_t depth = g.operandDepth;
    if (!generateTarget(g, target)) return;
    g.op(opDeleteObject);
    g.operandDepth = depth;
}

// Mid(target, ...) = text: the target holds text or can hold it.
bool checkTextTarget(Generator& g, SyntaxNode* statement) {
    SyntaxNode* arguments = statement->firstChild;
    SyntaxNode* target = arguments ? arguments->firstChild : nullptr;
    std::uint16_t record = namedRecord(g, target);
    if (!record) return true;
    std::uint16_t type = recordWord(g.module, record, HeadType);
    std::uint16_t t = type & CompileTypeMask;
    if ((t == TypeVariant || t == TypeString || t == TypeUnknown) && !(type & (DeclaredArray | DeclaredList)))
        return true;
    std::u16string text = g.spellingOf(plainName(target));
    g.diagnostic(0xD30D, target, &text);
    return false;
}

void unsupported(Generator& g, SyntaxNode* statement, std::uint16_t id) {
    std::u16string text;
    for (SyntaxNode* c = statement->firstChild; c; c = c->nextSibling)
        if (c->kind == node_kind::Name) {
            text = g.spellingOf(c);
            break;
        }
    g.diagnostic(id, statement, &text);
}

// Statements carried out by the built-in library or the file system: their operands, then the
// opcode whose seam raises internal error 51 until that library arrives.
void builtinStatement(Generator& g, SyntaxNode* statement, std::uint8_t opcode) {
    std::int32_t depth = g.operandDepth;
    for (SyntaxNode* c = statement->firstChild; c; c = c->nextSibling)
        if (c->kind >= node_kind::BinaryOperation && c->kind <= node_kind::BuiltinValue) generateValue(g, c);
    g.op(opcode);
    emitByte(g.module, static_cast<std::uint8_t>(statement->kind));
    g.operandDepth = depth;
}

// ReDim: the bounds of each variable (a missing lower bound is the module's default), then the
// variable and the opcode by its declared type; arrays arrive with their Part, whose seam raises.
void generateRedimension(Generator& g, SyntaxNode* statement) {
    bool preserve = statement->extra == 1;
    for (SyntaxNode* item = statement->firstChild; item; item = item->nextSibling) {
        if (item->kind != node_kind::ReDimItem) continue;
        SyntaxNode* name = item->firstChild;
        if (!name) continue;
        std::u16string text = g.spellingOf(name);
        SyntaxNode* typeClause = nullptr;
        std::uint8_t dimensions = 0;
        std::int32_t depth = g.operandDepth;
        for (SyntaxNode* b = name->nextSibling; b; b = b->nextSibling) {
            if (b->kind >= node_kind::AsType && b->kind <= node_kind::AsFixedString) {
                typeClause = b;
                continue;
            }
            ++dimensions;
            if (b->kind == node_kind::RangeBound) {
                generateValueAs(g, b->firstChild, TypeInteger);
                generateValueAs(g, b->firstChild ? b->firstChild->nextSibling : nullptr, TypeInteger);
            } else {
                g.op(g.lowerBound == 2 ? opPushIntegerOne : opPushIntegerZero);
                g.grow(1);
                generateValueAs(g, b->firstChild, TypeInteger);
            }
        }
        if (!dimensions) {
            g.diagnostic(diagnostic::ArrayNeedsSubscripts, name, &text);
            continue;
        }
        if (dimensions > MaxArrayDimensions) {
            g.diagnostic(diagnostic::TooManyArrayDimensions, name, &text);
            continue;
        }
        std::uint16_t elementType = typeClause ? declaredTypeWord(g, name, typeClause) : 0xFF;
        std::uint16_t record = findSymbol(g, g.nameOf(name));
        if (!record) {
            record = declareVariable(
                g, name, static_cast<std::uint16_t>(DeclaredArray | (elementType == 0xFF ? 0 : elementType)), false);
            if (!record) continue;
            setRecordWord(g.module, record, HeadFlags, recordWord(g.module, record, HeadFlags) | SymbolDynamicArray);
        } else if (recordKind(g.module, record) != RecordVariable ||
                   !(recordWord(g.module, record, HeadType) & DeclaredArray) ||
                   // An array parameter refers to its caller's array, which the run time checks.
                   !(recordWord(g.module, record, HeadFlags) & (SymbolDynamicArray | StorageParameter))) {
            g.diagnostic(diagnostic::NotDynamicArray, name, &text);
            continue;
        } else if (typeClause && (recordWord(g.module, record, HeadType) & CompileTypeMask) != elementType) {
            g.diagnostic(diagnostic::IllegalTypeOfLoopVariable, name, &text);
            continue;
        }
        emitVariableAccess(g, record, true);
        // The dimension count goes with the instruction, which a declaration without bounds lacks.
        g.op(preserve ? opRedimTypedPreserve : opRedimTyped);
        emitByte(g.module, dimensions);
        // 0xFF: no element type given, which no ValueType is.
        emitByte(g.module, typeClause ? typeCodeOf(elementType) : std::uint8_t(0xFF));
        g.operandDepth = depth;
    }
}

// The entry of the default-type table that stands for every letter.
constexpr int AllLetters = 26;

// Erase: arrays, Lists, alias variables and Variants holding them; the containers' seam raises.
void generateErase(Generator& g, SyntaxNode* statement) {
    for (SyntaxNode* item = statement->firstChild; item; item = item->nextSibling) {
        std::int32_t depth = g.operandDepth;
        if (generateListElementRead(g, item)) {
            // One element of a List: its access, which the following Erase turns into a delete.
            g.op(opEraseItem);
            g.operandDepth = depth;
            continue;
        }
        if (std::uint16_t member = recordMemberOf(g, item);
            member && (recordWord(g.module, member, HeadType) & DeclaredArray)) {
            generateRecordMember(g, item, true);  // a record's array member: its elements released
            g.op(opEraseItem);
            g.operandDepth = depth;
            continue;
        }
        std::uint16_t record = item->kind == node_kind::NameReference ? findSymbol(g, g.nameOf(item->firstChild)) : 0;
        std::uint16_t kind = record ? recordKind(g.module, record) : 0;
        std::uint16_t type = record ? recordWord(g.module, record, HeadType) : 0;
        bool container = kind == RecordVariable && (type & (DeclaredArray | DeclaredList));
        bool accepted =
            item->kind == node_kind::NameReference &&
            (!record || container || kind == RecordAliasVariable || (kind == RecordVariable && type == TypeVariant));
        if (!accepted) {
            std::u16string text =
                item->kind == node_kind::NameReference ? g.spellingOf(item->firstChild) : std::u16string();
            g.diagnostic(diagnostic::IllegalForAllVariable, item, &text);
            continue;
        }
        if (container)
            emitVariableAccess(g, record, true);
        else if (!generateTarget(g, item))
            continue;  // declares an unknown name, binds an alias
        g.op(opEraseItem);
        g.operandDepth = depth;
    }
}

// The module a Use statement names, as written.
std::u16string useStatementName(Generator& g, const SyntaxNode* s) { return stringLiteral(g, s); }

// The top-level code binds the module at run time by its USE entry's name.
void emitUseModule(Generator& g, const SyntaxNode* s) {
    std::u16string name = useStatementName(g, s);
    for (char16_t& c : name) c = g.context.services.upperCase(c);
    if (name.size() > MaxModuleNameChars) name.resize(MaxModuleNameChars);
    g.op(opUseModule);
    g.word(g.moduleName(name));
}

bool isBlockStatement(std::uint16_t kind) {
    return (kind >= node_kind::ForStatement && kind <= node_kind::WithStatement) || kind == node_kind::IfBlock ||
           kind == node_kind::IfInline || kind == node_kind::SelectBlock;
}

bool isDeclaration(std::uint16_t kind) {
    return kind == node_kind::VariableDeclaration || kind == node_kind::ConstStatement ||
           kind == node_kind::OptionStatement || kind == node_kind::DeftypeStatement ||
           kind == node_kind::RemStatement ||
           (kind >= node_kind::SubProcedure && kind <= node_kind::PropertyProcedure) ||
           kind == node_kind::TypeStatement || kind == node_kind::ClassStatement ||
           kind == node_kind::DeclareStatement || kind == node_kind::UseStatement;
}

void defineTypeLetters(Generator& g, SyntaxNode* statement) {
    SyntaxNode* keyword = statement->firstChild;
    if (!keyword) return;
    if (g.procedure) {
        g.diagnostic(diagnostic::StatementIsNotAllowedInsideProcedure, statement);
        return;
    }
    if (g.declarationSeen) {
        g.diagnostic(diagnostic::StatementMustComeBeforeFirstDeclaration, statement);
        return;
    }
    static constexpr struct {
        std::int16_t token;
        std::uint16_t type;
    } types[] = {{token::DefInt, TypeInteger}, {token::DefLng, TypeLong},     {token::DefSng, TypeSingle},
                 {token::DefDbl, TypeDouble},  {token::DefCur, TypeCurrency}, {token::DefStr, TypeString},
                 {token::DefVar, TypeVariant}};
    std::uint16_t type = TypeVariant;
    for (const auto& t : types)
        if (t.token == keyword->value) type = t.type;
    for (SyntaxNode* range = keyword->nextSibling; range; range = range->nextSibling) {
        SyntaxNode* from = range->firstChild;
        SyntaxNode* to = from && from->nextSibling ? from->nextSibling : from;
        std::u16string a = from ? g.nameOf(from) : std::u16string();
        std::u16string b = to ? g.nameOf(to) : std::u16string();
        if (a.size() != 1 || b.size() != 1 || a[0] < u'A' || a[0] > u'Z' || b[0] < u'A' || b[0] > u'Z') {
            g.diagnostic(diagnostic::StatementIsNotAllowedHere, range);
            continue;
        }
        std::uint8_t* types = g.context.defaultTypes;
        if (types[AllLetters] != CompileContext::DefaultTypeUnset) {
            g.diagnostic(diagnostic::DefaultTypeIsAlreadySetForAllLetters, range);
            return;
        }
        char16_t low = a[0] < b[0] ? a[0] : b[0];
        char16_t high = a[0] < b[0] ? b[0] : a[0];
        if (low == u'A' && high == u'Z') types[AllLetters] = static_cast<std::uint8_t>(type);
        for (char16_t c = low; c <= high; ++c) {
            if (types[c - u'A'] != CompileContext::DefaultTypeUnset) {
                g.diagnostic(diagnostic::DefaultTypeIsAlreadySetForAllLetters, range);
                break;
            }
            if (types[AllLetters] == CompileContext::DefaultTypeUnset)
                types[c - u'A'] = static_cast<std::uint8_t>(type);
        }
    }
}

}  // namespace

void generateStatement(Generator& g, SyntaxNode* s) {
    if (!s) return;
    g.operandDepth = 0;
    if (!g.procedure && !g.context.immediate && isBlockStatement(s->kind)) {
        g.diagnostic(diagnostic::ExecutableStatementsAreNotAllowedOutsideProcedure,
                     s);  // only an immediate module runs blocks at module level
        return;
    }
    switch (s->kind) {
        case node_kind::VariableDeclaration:
            declareStatement(g, s);
            break;
        case node_kind::ConstStatement: {
            // Public makes a module's constants visible to the modules that use it.
            bool isPublic = false;
            for (SyntaxNode* item = s->firstChild; item; item = item->nextSibling)
                if (item->kind == node_kind::PublicScope) isPublic = !g.procedure;
            for (SyntaxNode* item = s->firstChild; item; item = item->nextSibling)
                if (item->kind == node_kind::ConstItem) declareConstant(g, item, isPublic);
            break;
        }
        case node_kind::OptionStatement:
            optionStatement(g, s);
            break;
        case node_kind::DeftypeStatement:
            defineTypeLetters(g, s);
            break;
        case node_kind::Assignment:
            if (!generatePropertyAssignment(g, s, false) && !generateBoundAssignment(g, s, false))
                generateAssignment(g, s);
            break;
        case node_kind::CallStatement:
        case node_kind::CallWithArguments:
        case node_kind::ParenCallStatement:
            generateCallStatement(g, s);
            break;
        case node_kind::ForStatement:
            generateFor(g, s);
            break;
        case node_kind::ForAllStatement:
            generateForAll(g, s);
            break;
        case node_kind::DoLoop:
        case node_kind::DoTestFirst:
        case node_kind::DoTestLast:
        case node_kind::WhileStatement:
            generateLoop(g, s);
            break;
        case node_kind::WithStatement:
            generateWith(g, s);
            break;
        case node_kind::IfBlock:
            generateIfBlock(g, s);
            break;
        case node_kind::IfInline:
            generateInlineIf(g, s);
            break;
        case node_kind::SelectBlock:
            generateSelect(g, s);
            break;
        case node_kind::GoToStatement:
        case node_kind::GoSubStatement:
            if (!g.procedure) {
                g.diagnostic(diagnostic::StatementIsNotAllowedOutsideProcedure, s);
                break;
            }
            g.op(s->kind == node_kind::GoToStatement ? opJump : opGoSub);
            if (s->firstChild) emitLabelOperand(g, s->firstChild);
            break;
        case node_kind::ReturnStatement:
            if (!g.procedure) {
                g.diagnostic(diagnostic::StatementIsNotAllowedOutsideProcedure, s);
                break;
            }
            g.op(opReturnFromGoSub);
            break;
        case node_kind::OnGoToStatement:
            if (!g.procedure) {
                g.diagnostic(diagnostic::StatementIsNotAllowedOutsideProcedure, s);
                break;
            }
            generateComputedJump(g, s);
            break;
        case node_kind::OnErrorStatement:
            generateOnError(g, s);
            break;
        case node_kind::ResumeStatement:
            generateResume(g, s);
            break;
        case node_kind::ErrorStatement:
            generateErrorStatement(g, s);
            break;
        case node_kind::ExitStatement:
            if (g.procedure && (s->value == token::Sub || s->value == token::Function || s->value == token::Property))
                endProcedureBody(g);
            generateExit(g, s);
            break;
        case node_kind::EndStatement:
            if (s->firstChild) {
                generateValueAs(g, s->firstChild, TypeInteger);
                g.op(opEndWithCode);
            } else {
                g.op(opEnd);
            }
            break;
        case node_kind::StopStatement:
            g.op(opDebugBreak);
            break;
        case node_kind::PrintStatement:
            generatePrint(g, s);
            break;
        case node_kind::EraseStatement:
            generateErase(g, s);
            break;
        case node_kind::SetStatement:
            if (!generatePropertyAssignment(g, s, true) && !generateBoundAssignment(g, s, true))
                generateObjectAssignment(g, s);
            break;
        case node_kind::SetNewStatement:
            generateObjectCreation(g, s);
            break;
        case node_kind::BindStatement:
            generateObjectBinding(g, s);
            break;
        case node_kind::DeleteStatement:
            generateDelete(g, s);
            break;
        case node_kind::TypeStatement:
            break;  // declared before the code
        case node_kind::ClassStatement:
            break;  // declared before the code
        case node_kind::DeclareStatement:
            declareExternalProcedure(g, s);
            break;
        case node_kind::EventStatement:
            unsupported(g, s, diagnostic::NotEvent);
            break;  // events of script classes
        case node_kind::EventHandlerStatement:
            generateEventBinding(g, s);
            break;
        case node_kind::UseStatement:
            if (g.procedure)
                g.diagnostic(diagnostic::StatementIsNotAllowedInsideProcedure, s);
            else if (g.declarationSeen)
                g.diagnostic(diagnostic::UseMustComeBeforeFirstDeclaration, s);
            else if (s->extra == UseStatementRefused)
                break;  // reported where it was read
            else if (s->extra != UseStatementBound) {
                std::u16string name = useStatementName(g, s);
                g.diagnostic(diagnostic::CannotUseModule, s, &name);
            } else
                emitUseModule(g, s);
            break;
        case node_kind::ReDimStatement:
            generateRedimension(g, s);
            break;
        case node_kind::PrintFileStatement:
        case node_kind::OpenStatement:
        case node_kind::CloseStatement:
        case node_kind::InputStatement:
        case node_kind::LineInputStatement:
        case node_kind::WriteStatement:
        case node_kind::GetStatement:
        case node_kind::PutStatement:
        case node_kind::SeekStatement:
        case node_kind::LockStatement:
        case node_kind::NameStatement:
        case node_kind::KillStatement:
        case node_kind::WidthStatement:
        case node_kind::ResetStatement:
        case node_kind::SetAttrStatement:
            generateFileStatement(g, s);
            break;
        case node_kind::MidStatement:
            if (checkTextTarget(g, s)) generateLibraryStatement(g, builtin::ReplaceMid, s);
            break;
        case node_kind::LSetOrRSet:
            generateLibraryStatement(g, s->extra ? builtin::RightAlign : builtin::LeftAlign, s);
            break;
        case node_kind::RandomizeStatement:
            if (!s->firstChild) {  // Randomize alone seeds from the timer
                g.op(opBuiltin);
                emitByte(g.module, builtin::TimerFunction);
                g.grow(1);
            }
            generateLibraryStatement(g, builtin::Randomize, s);
            break;
        case node_kind::DateStatement:
            generateLibraryStatement(g, builtin::SetSystemDate, s);
            break;
        case node_kind::BeepStatement:
            generateLibraryStatement(g, builtin::HostSignal, s);
            break;
        case node_kind::SleepStatement:
            generateLibraryStatement(g, builtin::Pause, s);
            break;
        case node_kind::ExecuteStatement:
            generateValueAs(g, s->firstChild, TypeString);
            g.op(opExecute);
            g.op(opDrop);
            break;
        case node_kind::RemStatement:
        case node_kind::SubProcedure:
        case node_kind::FunctionProcedure:
        case node_kind::PropertyProcedure:
            break;
        default:
            unsupported(g, s, diagnostic::IllegalStatement);
            break;
    }
    g.operandDepth = 0;
}

void generateStatementLines(Generator& g, SyntaxNode* line) {
    for (SyntaxNode* n = line; n; n = n->nextSibling) {
        if (n->kind == node_kind::LabelLine) {
            g.context.statementLine = n->second;
            if (n->firstChild) placeLabel(g, n->firstChild);
            continue;
        }
        if (n->kind != node_kind::StatementLine || !n->firstChild) continue;
        SyntaxNode* statement = n->firstChild;
        std::uint16_t line = lineOf(statement);
        // A Do without a condition at its head has no line of its own in the tree, only its
        // body's first: its boundary stays plain, so that the body's first statement keeps its
        // line inside the loop, on every pass.
        bool lineless = statement->kind == node_kind::DoLoop || statement->kind == node_kind::DoTestLast;
        if (needsBoundary(statement)) marker(g, lineless ? 0 : line);
        g.context.statementLine = line;
        generateStatement(g, statement);
    }
}

void generateProcedure(Generator& g, SyntaxNode* node) {
    std::uint16_t record = node->value;
    if (!record) return;
    g.procedure = record;
    g.procedureKind = recordKind(g.module, record);
    g.localSize = 0;
    g.maxOperandDepth = 0;
    g.lastStatementLine = 0;
    g.labelSpellings.clear();
    g.blocks.clear();
    setRecordWord(g.module, record, ProcedureCodePosition, g.module->codeSize);
    beginProcedureBody(g);
    pushBlock(g, BlockProcedure);
    SyntaxNode* body = nullptr;
    g.allLocalsStatic = false;
    for (SyntaxNode* c = node->firstChild; c; c = c->nextSibling) {
        if (c->kind == node_kind::Body) body = c;
        for (SyntaxNode* h = c->kind >= node_kind::SubHead && c->kind <= node_kind::PropertyHead ? c->firstChild
                                                                                                 : nullptr;
             h; h = h->nextSibling)
            if (h->kind == node_kind::ProcedureScope)
                g.allLocalsStatic = true;  // `Static Sub`: every local keeps its value
    }
    if (body) generateLineRun(g, firstLine(body->firstChild));
    popBlock(g);
    reportUnplacedLabels(g);
    endProcedureBody(g);
    g.op(opEndProcedure);
    writeDword(g.module->dataArea + record + ProcedureStackDepth,
               static_cast<std::uint32_t>(g.maxOperandDepth) + StackMargin);
    g.procedure = 0;
    g.procedureKind = 0;
    g.allLocalsStatic = false;
}

}  // namespace vkscript
