// Syntax messages: what was found, what was expected (bounded at 200 characters), and the open
// block an early end of the text leaves.
#include "compiler/syntax_messages.h"
#include "compiler/diagnostic_ids.h"

#include "compiler/compile_context.h"
#include "compiler/parser_tables.h"
#include "compiler/token_ids.h"

namespace vkscript {

namespace {

const ParserTables& tables = parserTables;
// Each separator is counted in the length check of appendExpectedText, so a longer one leaves room
// for fewer items.
constexpr char16_t Separator[] = u", ";

bool expected(const bool* set, int token) { return set[token]; }

// Every token some tried state (or the current one) could shift.
void collectExpectedTokens(CompileContext& context, bool* set) {
    // The caller passes an uninitialised array, so each entry is cleared before the states are
    // merged in.
    for (int t = 0; t < token::Count; ++t) set[t] = false;
    auto addState = [&](int state) {
        for (int t = 0; t < token::Count; ++t)
            if (tables.canShift(state, t)) set[t] = true;
    };
    // The result is a union: a token counts as expected when any one of these states can shift it,
    // even if the current state alone cannot.
    for (int i = 0; i < context.triedCount; ++i) addState(context.statesTried[i]);
    addState(context.currentState);
    // Cleared after the merge, so these three never reach a message even where a state could shift
    // them.
    set[token::CallName] = set[token::Label] = set[token::LoneEnd] = false;
}

// The innermost open block: tried states first, then the stack from the top.
const BlockState* openBlock(CompileContext& context) {
    // Runs from the newest tried state back to the oldest, so the latest one that belongs to a
    // block wins.
    for (int i = context.triedCount - 1; i >= 0; --i)
        if (const BlockState* b = tables.blockStates.find(context.statesTried[i])) return b;
    if (const BlockState* b = tables.blockStates.find(context.currentState)) return b;
    // stateTop works as a count here: the topmost entry read is stateTop - 1, and the current
    // state is checked separately above.
    for (int i = context.stateTop - 1; i >= 0; --i)
        if (const BlockState* b = tables.blockStates.find(context.stateStack[i])) return b;
    // Null means that no block is open, so callers must test the result before they read opener or
    // closer.
    return nullptr;
}

bool atStatementStart(CompileContext& context) {
    if (tables.statementStates.contains(context.currentState)) return true;
    for (int i = 0; i < context.triedCount; ++i)
        if (tables.statementStates.contains(context.statesTried[i])) return true;
    return false;
}

// Tokens whose block is closed by two words, End and the keyword itself. closerText uses this to
// build the closing words, and reportSyntaxError uses it to recognise such a pair in the script.
bool closesWithEnd(int token) {
    switch (token) {
        case token::Sub:
        case token::Function:
        case token::Property:
        case token::ForAll:
        case token::Class:
        case token::Type:
        case token::If:
        case token::Select:
        case token::With:
            return true;
        default:
            return false;
    }
}

// For token::If this gives the text of End, a space and the text of If; for token::Next, which
// closesWithEnd rejects, it gives the keyword alone.
std::u16string closerText(CompileContext& context, int closer) {
    std::u16string text;
    if (closesWithEnd(closer)) text.append(context.keywords.text(token::End)).append(u" ");
    return text.append(context.keywords.text(closer));
}

// Not a pure lookup: at the end of the text it may also change the reader's current line, so it
// should run once per error.
std::u16string foundText(CompileContext& context, int token) {
    ReaderState& r = context.reader;
    if (token == token::EndOfText) {
        // An appended newline has moved the count past the last real line, so one is taken off
        // again. The test against 1 keeps the line number from dropping to 0.
        if (r.newlineAppended && r.currentLine > 1) --r.currentLine;
        return context.services.loadText(diagnostic::EndOfFile);
    }
    if (token == token::EndOfLine) return context.services.loadText(diagnostic::EndOfLine);
    std::u16string text(r.tokenStart, r.tokenEnd);
    // Control characters cannot be shown usefully in a message, so they are given by their decimal
    // code.
    if (!text.empty() && text[0] < 32) {
        std::u16string code;
        // Digits come lowest first and are inserted at the front: 27 gives "7", then "27". The
        // code.empty() test makes a zero character yield "0" instead of nothing.
        for (int v = text[0]; v > 0 || code.empty(); v /= 10) code.insert(code.begin(), char16_t(u'0' + v % 10));
        return formatMessage(context.services.loadText(diagnostic::CharacterWithCode), code);
    }
    bool delimited = !text.empty() && (text[0] == u'|' || text[0] == u'{');
    if (delimited) return context.services.loadText(diagnostic::String);
    // Text of 41 characters is still quoted in full; from 42 on, a general word takes its place to
    // keep the message short.
    if (text.size() >= 42)
        return context.services.loadText(token == token::String ? diagnostic::String : diagnostic::Literal);
    return text;
}

bool isExpressionStart(int t) {
    switch (t) {
        case token::Number:
        case token::String:
        case token::Minus:
        case token::Plus:
        case token::Not:
        case token::LeftParen:
        case token::True:
        case token::False:
        case token::Null:
        case token::Empty:
        case token::Nothing:
        case token::Me:
        case token::Identifier:
            return true;
        default:
            return false;
    }
}

// The order of the steps is a priority: appendExpectedText drops what no longer fits, so the most
// telling items must be added first.
std::u16string expectedList(CompileContext& context) {
    bool set[token::Count];
    collectExpectedTokens(context, set);
    std::u16string list;
    auto addMessage = [&](std::uint16_t id) { appendExpectedText(list, context.services.loadText(id)); };
    auto addToken = [&](int t) { appendExpectedText(list, std::u16string(context.keywords.text(t))); };
    for (int t : {token::Else, token::If, token::Select, token::With})
        if (expected(set, t)) addToken(t);
    // A state that takes a number is treated as one that takes an expression. The single word then
    // stands for all the tokens in isExpressionStart, which are skipped further down.
    bool expression = expected(set, token::Number);
    if (expression)
        addMessage(diagnostic::Expression);
    else if (expected(set, token::Identifier))
        addMessage(diagnostic::Name);
    if (expected(set, token::Equal)) addToken(token::Equal);
    // A line end and a colon both end a statement, so they share one entry.
    if (expected(set, token::EndOfLine) || expected(set, token::Colon)) addMessage(diagnostic::EndOfStatement);
    if (expected(set, token::Then)) addMessage(diagnostic::Then);
    if (!expression && expected(set, token::String)) addMessage(diagnostic::String);
    // The bounds are raw token numbers, so renumbering the token ids changes which tokens get
    // listed here.
    for (int t = 18; t < token::Count; ++t) {
        bool listed = (t <= 38) || (t >= 237 && t <= 266);
        if (!listed || !expected(set, t)) continue;
        if (expression && isExpressionStart(t)) continue;
        addToken(t);
    }
    return list;
}

// Does not return: raiseCompileAbort leaves by unwinding or the like, and the [[noreturn]] promise
// depends on that.
[[noreturn]] void reportWithList(CompileContext& context, std::uint16_t id, const std::u16string& found,
                                 const std::u16string& list) {
    std::u16string expectedText = context.services.loadText(diagnostic::Expected);
    // With an empty list the expected text stands alone, without a trailing space.
    if (!list.empty()) expectedText += u" " + list;
    reportCompileError(context, id, &found, DiagnosticKind::Fatal, &expectedText);
    raiseCompileAbort(DiagnosticsDelivered);
}

}  // namespace

// Looks at the state stack only. Inner blocks are passed over, so an If block within a Sub still
// gives true once the search reaches the Sub entry.
bool insideProcedureBody(CompileContext& context) {
    for (int i = context.stateTop - 1; i >= 0; --i)
        if (const BlockState* b = tables.blockStates.find(context.stateStack[i]))
            if (b->opener == token::Sub || b->opener == token::Function || b->opener == token::Property) return true;
    return false;
}

void appendExpectedText(std::u16string& list, const std::u16string& item) {
    if (item.empty()) return;
    std::u16string entry = list.empty() ? item : std::u16string(Separator) + item;
    // An item that does not fit is dropped whole, never cut. With a limit of 200 and a list of
    // 195, a 3-character item plus separator makes 200 and is kept, while a 4-character one makes
    // 201 and is left out. A shorter item added later may still fit.
    if (list.size() + entry.size() > MaxMessageText) return;
    list += entry;
}

// Returns 0 for a code without a message of its own, which sends reportSyntaxError on to its
// general checks.
std::uint16_t lexicalDiagnostic(int code) {
    switch (code) {
        case -2:
            return diagnostic::EndOfFileInsideCommentBlock;
        case -3:
            return diagnostic::EndOfFileInsideString;
        case -7:
            return diagnostic::OnlyBlanksOrCommentMayFollowLineContinuation;
        case -8:
            return diagnostic::TokenIsTooLong;
        case -9:
            return diagnostic::TooManyLines;
        case -10:
            return diagnostic::UnterminatedLiteral;
        case -11:
            return diagnostic::IllegalCharacter;
        case -12:
            return diagnostic::UnterminatedString;
        case -14:
            return diagnostic::IllegalOrMisplacedDirective;
        case -15:
            return diagnostic::EndOfFileInsideConditionalDirective;
        case -16:
            return diagnostic::OnlyBlanksOrCommentMayFollowDirective;
        case -17:
            return diagnostic::EscapeCharacterBeforeEndOfLine;
        default:
            return 0;
    }
}

// Every path ends in an abort, so the tests run from the most specific message to the most general
// and the first match wins.
void reportSyntaxError(CompileContext& context, int token) {
    if (token == token::Invalid && context.lastLexicalCode != 0) {
        if (std::uint16_t id = lexicalDiagnostic(context.lastLexicalCode)) {
            reportCompileError(context, id, nullptr, DiagnosticKind::Fatal);
            raiseCompileAbort(DiagnosticsDelivered);
        }
    }
    const BlockState* block = openBlock(context);
    if (token == token::EndOfText && block) {
        std::u16string opener(context.keywords.text(block->opener));
        reportCompileError(context, diagnostic::BlockIsNotClosed, &opener, DiagnosticKind::Fatal);
        raiseCompileAbort(DiagnosticsDelivered);
    }
    std::u16string found = foundText(context, token);
    // The parser has already shifted End and now stops at the word after it, so both words are
    // joined in the found text.
    bool afterEnd = context.shiftedToken == token::End && closesWithEnd(token);
    // Words that close or divide a block. If one turns up while a block is open, only that block's
    // closer is named: a stray Next inside an If block asks for the closing words of the If.
    bool blockWord = token == token::Next || token == token::Loop || token == token::Wend || token == token::End ||
                     token == token::Else || token == token::ElseIf || token == token::Case || afterEnd;
    if (afterEnd) found = std::u16string(context.keywords.text(token::End)).append(u" ").append(found);
    if (block && blockWord) {
        if (token == token::End) {
            std::u16string next;
            ReaderState& r = context.reader;
            // Peeks at the word after End through a copy of the pointer, so the reader's position
            // stays put. Neither loop checks a length: both stop at a zero character, and the
            // second also at a blank, quote, colon or 40 characters.
            char16_t* p = r.tokenEnd;
            while (*p == u' ' || *p == u'\t') ++p;
            while (*p > u' ' && *p != u'\'' && *p != u':' && next.size() < 40) next.push_back(*p++);
            if (!next.empty()) found += u" " + next;
        }
        reportWithList(context, diagnostic::Unexpected, found, closerText(context, block->closer));
    }
    // Must precede the statement test, which would otherwise answer with the general message.
    if (token == token::New && !tables.canShift(context.currentState, token)) {
        reportCompileError(context, diagnostic::NewIsNotAllowedHere, nullptr, DiagnosticKind::Fatal);
        raiseCompileAbort(DiagnosticsDelivered);
    }
    if (atStatementStart(context)) {
        // Where a statement was to begin, the list names just that.
        std::u16string list;
        // Only reached with no block open, since End inside a block was reported above.
        if (token == token::End) {
            appendExpectedText(list, context.services.loadText(diagnostic::Expression));
            appendExpectedText(list, context.services.loadText(diagnostic::EndOfStatement));
        } else {
            appendExpectedText(list, context.services.loadText(diagnostic::Statement));
        }
        reportWithList(context, diagnostic::Unexpected, found, list);
    }
    bool declarationName = tables.declarationNameStates.contains(context.currentState);
    for (int i = 0; i < context.triedCount && !declarationName; ++i)
        declarationName = tables.declarationNameStates.contains(context.statesTried[i]);
    if (declarationName && token == token::As) {
        reportCompileError(context, diagnostic::NameIsMissingBeforeAs, nullptr, DiagnosticKind::Fatal);
        raiseCompileAbort(DiagnosticsDelivered);
    }
    // Last resort: the list is computed from the parser tables.
    reportWithList(context, diagnostic::Unexpected, found, expectedList(context));
}

}  // namespace vkscript
