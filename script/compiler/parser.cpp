// The LR driver: pulls classified tokens, runs the automaton over the generated tables, defers
// the reductions decided for a look-ahead until it is shifted, and rewrites the call form of a
// statement whose procedure name is followed by a parenthesised argument list.
#include "compiler/compile_context.h"
#include "compiler/diagnostic_ids.h"
#include "compiler/parser_tables.h"
#include "compiler/semantic_actions.h"
#include "compiler/syntax_messages.h"
#include "compiler/token_ids.h"

namespace vkscript {

// Binary search, so `states` must be sorted in ascending order. An empty list starts with `high`
// at -1 and gives false at once.
bool StateList::contains(int state) const {
    int low = 0, high = count - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        if (states[middle] == state) return true;
        if (states[middle] < state)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return false;
}

// A linear scan that needs no order; the first entry for a state wins.
const BlockState* BlockStateList::find(int state) const {
    for (int i = 0; i < count; ++i)
        if (entries[i].state == state) return &entries[i];
    return nullptr;
}

namespace {

const ParserTables& tables = parserTables;

// The stack holds the states left behind, while the current one lives in `currentState`. The write
// after the check has no other guard and relies on a Fatal report not returning.
void pushState(CompileContext& context, int state) {
    if (context.stateTop >= CompileContext::StateStackSize)
        reportCompileError(context, diagnostic::StatementIsNestedTooDeeply, nullptr, DiagnosticKind::Fatal);
    context.stateStack[context.stateTop++] = static_cast<std::int16_t>(state);
}

void pushValue(CompileContext& context, SyntaxNode* node) {
    if (context.valueTop >= CompileContext::ValueStackSize)
        reportCompileError(context, diagnostic::StatementIsNestedTooDeeply, nullptr, DiagnosticKind::Fatal);
    context.valueStack[context.valueTop++] = node;
}

// Carries out one rule on the value stack: chains its nodes, builds its node, runs its action.
void reduceRule(CompileContext& context, int rule) {
    context.reducedRule = static_cast<std::int16_t>(rule);
    // The table stores the number of symbols less one: 2 means three values are taken, and -1
    // marks an empty rule that takes none but still pushes a result.
    int length = tables.ruleLength[rule] + 1;
    SyntaxNode* first = nullptr;
    if (length > 0) {
        SyntaxNode** entries = &context.valueStack[context.valueTop - length];
        for (int i = 0; i < length; ++i) {
            SyntaxNode* node = entries[i];
            if (!node) continue;
            if (!first) {
                first = node;
            } else {
                // `chainLast` of the first node points at the end of its sibling chain, so whole
                // chains are joined without walking them. It must be kept up to date on the first
                // node.
                first->chainLast->nextSibling = node;
                first->chainLast = node->chainLast;
            }
        }
        context.valueTop -= length;
    }
    std::uint8_t flags = tables.ruleFlags[rule];
    SyntaxNode* result = first;
    if (flags & RuleBuildsNode) {
        SyntaxNode* node = context.nodes.allocate();
        node->firstChild = first;
        // Shifted tokens push null values, so a rule made of tokens alone has no child. Its node
        // takes the text of the last shifted token instead, which is still the rule's own because
        // reductions run before the next shift is recorded.
        if (!first && length > 0) {
            node->value = static_cast<std::uint16_t>(context.shiftedToken);
            node->spelling = internTokenText(context);
        }
        node->chainLast = node;
        node->kind = static_cast<std::uint16_t>(tables.ruleAction[rule]);
        node->second = context.shiftedLine;
        result = node;
    }
    // The result goes on the stack before the action runs, so the action finds the stack already
    // reduced.
    pushValue(context, result);
    if (flags & RuleRunsAction) {
        context.reductionNode = result;
        int offset = tables.ruleArguments[rule];
        context.actionArguments = offset ? &tables.argumentStream[offset] : nullptr;
        runSemanticAction(context, tables.ruleAction[rule]);
        if (flags & RuleFreesTree) {
            // The tree freed is whatever `reductionNode` names after the action. The stack slot is
            // then cleared so that later rules skip it rather than chain a freed node.
            context.nodes.freeSubtree(context.reductionNode);
            context.valueStack[context.valueTop - 1] = nullptr;
        }
    }
}

// Runs the rules in the order they were decided, since each takes the values left by the ones
// before. Their actions thus lag behind the state stack, and the next token is read and classified
// before they run.
void runPendingReductions(CompileContext& context) {
    for (int i = 0; i < context.pendingCount; ++i) reduceRule(context, context.pending[i]);
    context.pendingCount = 0;
}

// Decides a reduction now on the state stack; its node work waits for the shift.
void decideReduction(CompileContext& context, int rule) {
    for (;;) {
        if (context.pendingCount >= CompileContext::PendingLimit)
            reportCompileError(context, diagnostic::ExpressionIsTooComplex, nullptr, DiagnosticKind::Fatal);
        context.pending[context.pendingCount++] = static_cast<std::int16_t>(rule);
        int length = tables.ruleLength[rule];
        if (length < 0) {
            // An empty rule covers no symbol, so the current state is pushed to become the one its
            // goto starts from. Otherwise popping leaves the state before the rule's first symbol
            // on top: three symbols pushed three states, and a stored length of 2 removes two of
            // them.
            pushState(context, context.currentState);
        } else {
            context.stateTop -= length;
        }
        int target = tables.gotoAfter(context.stateStack[context.stateTop - 1], rule);
        if (target > 0) {
            context.currentState = static_cast<std::int16_t>(target);
            return;
        }
        // A target of zero or less names a further rule to reduce at once, so one decision can
        // queue several rules.
        rule = -target;
    }
}

// Counts the states seen since the last shift, where `takeToken` resets the count. The limit also
// stops a run of reductions that would not end.
void noteTried(CompileContext& context) {
    if (context.triedCount >= CompileContext::TriedLimit)
        reportCompileError(context, diagnostic::ExpressionIsTooComplex, nullptr, DiagnosticKind::Fatal);
    context.statesTried[context.triedCount++] = context.currentState;
}

// Punctuation is compared through the keyword table, not as fixed characters. A token with an
// empty text matches nothing.
bool startsWith(CompileContext& context, char16_t c, int token) {
    std::u16string_view text = context.keywords.text(token);
    return !text.empty() && text[0] == c;
}

// Skips blanks and line continuations at p; false when a continuation is followed by more text.
bool skipBlanksAndContinuations(CompileContext& context, char16_t*& p, bool& skipped) {
    for (;;) {
        if (ensureText(context, p) < 0) return false;
        if (*p == 9 || *p == 12 || *p == 32) {
            ++p;
            skipped = true;
        } else if (*p == u'_') {
            // After the underscore, blanks and an apostrophe comment may come before the line
            // feed. With anything else there, `p` stays on the underscore and the result is false.
            // `skipped` is set but not cleared here, so callers reset it.
            char16_t* q = p + 1;
            while (ensureText(context, q) >= 0 && (*q == 9 || *q == 12 || *q == 32)) ++q;
            if (*q == u'\'')
                while (ensureText(context, q) >= 0 && *q != 10 && *q != EndMarker) ++q;
            if (*q != 10) return false;
            p = q + 1;
            skipped = true;
        } else {
            return true;
        }
    }
}

enum class CallForm { Plain, Parenthesised, ParenthesisedList };

// Looks ahead over the parenthesised group that follows a call name: the group is the argument
// list when it is empty, or followed directly by a member dot, or by `=` or another group; a
// group with separators followed by anything else is a parenthesised call statement.
CallForm scanCallForm(CompileContext& context) {
    ReaderState& r = context.reader;
    r.lookaheadMark = r.tokenEnd;  // the scan point moves with the text on a refill
    char16_t* p = r.tokenEnd;
    bool skipped = false;
    auto finish = [&](CallForm form) {
        r.lookaheadMark = nullptr;
        return form;
    };
    if (!skipBlanksAndContinuations(context, p, skipped)) return finish(CallForm::Plain);
    if (startsWith(context, *p, token::RightParen)) return finish(CallForm::Parenthesised);
    // The opening parenthesis was the token just read, so the scan starts one level deep.
    int nesting = 1;
    bool separator = false;
    while (nesting > 0) {
        if (!skipBlanksAndContinuations(context, p, skipped)) return finish(CallForm::Plain);
        char16_t c = *p;
        if (c == 10 || c == EndMarker) return finish(CallForm::Plain);
        ++p;
        // Quoted, barred and braced literals are stepped over whole, so parentheses and commas
        // inside them do not count. A doubled closing character stays part of the literal. A line
        // end breaks off the quoted form but not the other two.
        if (c == u'"' || c == u'|' || c == u'{') {
            char16_t close = c == u'{' ? u'}' : c;
            for (;;) {
                if (ensureText(context, p) < 0 || *p == EndMarker || (close == u'"' && *p == 10))
                    return finish(CallForm::Plain);
                if (*p++ == close) {
                    if (ensureText(context, p) < 0 || *p != close) break;
                    ++p;
                }
            }
        } else if (startsWith(context, c, token::LeftParen)) {
            ++nesting;
        } else if (startsWith(context, c, token::RightParen)) {
            // Commas count at the outermost level alone: `S((a, b))` sets no separator, `S(a, b)`
            // does.
            --nesting;
        } else if (nesting == 1 && startsWith(context, c, token::Comma)) {
            separator = true;
        }
    }
    // Reset so that only blanks after the group count: `F(1).X` is a member access on the result,
    // while in `F(1) .X` the dot does not belong to the group.
    skipped = false;
    if (!skipBlanksAndContinuations(context, p, skipped))
        reportCompileError(context, diagnostic::OnlyBlanksOrCommentMayFollowLineContinuation, nullptr,
                           DiagnosticKind::Fatal);
    char16_t next = *p;
    bool member = !skipped && startsWith(context, next, token::Dot);
    if (member || startsWith(context, next, token::Equal) || startsWith(context, next, token::LeftParen)) {
        context.memberFollows = member;
        return finish(CallForm::Parenthesised);
    }
    // `S(1, 2)` with nothing that continues it is a parenthesised list, which the caller refuses.
    // `S(1)` stays plain, its parentheses being part of the argument.
    return finish(separator ? CallForm::ParenthesisedList : CallForm::Plain);
}

// The call-form rewrite: a call name followed by its parenthesised argument list continues in
// the state of the parenthesised call form.
void watchCallForm(CompileContext& context, int token) {
    // The call name itself leaves the watch armed; the token after it always disarms it, whether
    // or not it is a parenthesis.
    if (!context.callFormArmed || token == token::CallName) return;
    context.callFormArmed = false;
    if (context.currentState != tables.callNameState || token != token::LeftParen) return;
    switch (scanCallForm(context)) {
        case CallForm::Plain:
            break;
        case CallForm::Parenthesised:
            // Replacing `currentState` is enough, because the state after the call name has not
            // been pushed yet. This must happen before `takeToken` uses the parenthesis.
            context.currentState = static_cast<std::int16_t>(tables.parenCallState);
            break;
        case CallForm::ParenthesisedList:
            context.argumentListParenthesised = true;
            reportCompileError(context, diagnostic::IllegalParenthesesAroundArgumentsOfCallStatement, nullptr,
                               DiagnosticKind::Fatal);
    }
}

// Runs the automaton on one look-ahead until it is shifted.
void takeToken(CompileContext& context, int token) {
    for (;;) {
        bool consumed = false;
        int rule = 0;
        if (tables.canShift(context.currentState, token)) {
            // Pending rules must run before the null value is pushed and the shifted token's
            // fields are overwritten, since they use the stack top and the previous token's text.
            runPendingReductions(context);
            pushState(context, context.currentState);
            pushValue(context, nullptr);
            context.triedCount = 0;
            ReaderState& r = context.reader;
            r.shiftedTokenStart = r.tokenStart;
            r.shiftedTokenEnd = r.tokenEnd;
            context.shiftedToken = static_cast<std::int16_t>(token);
            context.shiftedLine = context.mainLine;
            int target = tables.shiftTarget(context.currentState, token);
            if (target == tables.acceptTarget) {
                context.accepted = true;
                return;
            }
            if (target > 0) {
                context.currentState = static_cast<std::int16_t>(target);
                return;
            }
            consumed = true;
            // A target of zero or less that is not the accept target shifts and reduces in one
            // step. The rule is queued like any other, and the token counts as used up.
            rule = -target;
        } else {
            noteTried(context);
            rule = tables.reductionFor(context.currentState, token);
            // No shift and no rule for this token is a syntax error. After a reduction the loop
            // tries the same token again in the new state.
            if (rule <= 0) reportSyntaxError(context, token);
        }
        decideReduction(context, rule);
        if (consumed) return;
    }
}

}  // namespace

void parseSource(CompileContext& context) {
    while (!context.accepted) {
        noteStatementClass(context);
        int token = nextToken(context);
        // Negative results are handled before the token indexes any table: -5 compiles an include
        // and reads on, -6 ends without setting `programNode`, and -4 becomes a string token.
        // Other codes are kept in `lastLexicalCode` and parsed as an invalid token.
        if (token == -5) {
            compileIncludedSource(context);
            continue;
        }
        if (token == -6) return;
        if (token == -4) {
            token = token::String;
        } else if (token < 0) {
            context.lastLexicalCode = static_cast<std::int16_t>(token);
            token = token::Invalid;
        }
        if (token == token::LeftParen)
            ++context.parenDepth;
        else if (token == token::RightParen && context.parenDepth > 0)
            --context.parenDepth;
        // Tokens with a classifier entry are words whose meaning depends on context. The arguments
        // must be set before `classifyWord` runs, and its result replaces the token for everything
        // below.
        if (tables.classifierIndex[token] >= 0) {
            context.actionArguments = &tables.argumentStream[tables.classifierIndex[token]];
            token = classifyWord(context);
        }
        if (token == token::EndOfLine || token == token::Colon) context.parenDepth = 0;
        // Past the leading reference of a statement no call name can come.
        if (context.parenDepth == 0 && token != token::Identifier && token != token::Dot && token != token::LeftParen &&
            token != token::RightParen && token != token::Me)
            context.callNameAllowed = false;
        watchCallForm(context, token);
        context.currentToken = static_cast<std::int16_t>(token);
        takeToken(context, token);
    }
    // The reductions leading up to the accepting shift have run by now, so the bottom value is the
    // whole program's tree.
    if (context.accepted && context.valueTop > 0) context.programNode = context.valueStack[0];
}

}  // namespace vkscript
