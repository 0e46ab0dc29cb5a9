// Word classification: decides per place whether a word is a keyword, a name, the procedure
// name that starts a call statement, a label, or an End that stands alone.
#include "compiler/codegen.h"
#include "compiler/compile_context.h"
#include "compiler/diagnostic_ids.h"
#include "compiler/parser_tables.h"
#include "compiler/semantic_actions.h"
#include "compiler/token_ids.h"

namespace vkscript {

namespace {

// Turns each scanned word into a token, using the parser's state and a little look-ahead.
// noteStatementClass reads the current automaton state and sets context flags, and classifyWord
// consults those flags, so they must match the state in which the word is read. classifyWord looks
// the word up as a keyword, then either keeps it, demotes it to a name, or passes it to the label
// and call-name tests. The look-ahead helpers move the reader's token end and put it back, so a
// question about the following text consumes nothing.
constexpr char16_t LF = 10;

bool isBlank(char16_t c) { return c == 9 || c == 12 || c == 32; }

// The word after the current token (continuations skipped), up to a blank, an apostrophe or a
// colon; the token end is put back.
std::u16string nextWord(CompileContext& context) {
    // The old token end is parked in the reader's lookaheadMark while skipContinuations moves
    // tokenEnd. Each exit, the error ones included, must restore tokenEnd first and clear the mark
    // second, or the current token would appear to run on into the next word.
    ReaderState& r = context.reader;
    r.lookaheadMark = r.tokenEnd;
    std::u16string word;
    if (skipContinuations(context) < 0) {
        r.tokenEnd = r.lookaheadMark;
        r.lookaheadMark = nullptr;
        reportCompileError(context, diagnostic::OnlyBlanksOrCommentMayFollowLineContinuation, nullptr,
                           DiagnosticKind::Fatal);
    }
    char16_t* p = r.tokenEnd;
    while (true) {
        if (ensureText(context, p) < 0) {
            r.tokenEnd = r.lookaheadMark;
            r.lookaheadMark = nullptr;
            reportCompileError(context, diagnostic::TokenIsTooLong, nullptr, DiagnosticKind::Fatal);
        }
        char16_t c = *p;
        // The size test comes before the append, so at most 101 characters are collected. A longer
        // word comes back cut, which is enough for comparing it with keywords.
        if (isBlank(c) || c == LF || c == EndMarker || c == u'\'' || c == u':' || word.size() > 100) break;
        word.push_back(c);
        ++p;
    }
    r.tokenEnd = r.lookaheadMark;
    r.lookaheadMark = nullptr;
    return word;
}

// First character after the word, blanks and continuations skipped; whether it is adjacent.
char16_t characterAfterWord(CompileContext& context, bool& adjacent) {
    ReaderState& r = context.reader;
    r.lookaheadMark = r.tokenEnd;
    char16_t* before = r.tokenEnd;
    if (skipContinuations(context) < 0) {
        r.tokenEnd = r.lookaheadMark;
        r.lookaheadMark = nullptr;
        // Zero stands for a failed skip, and nothing is reported here. `adjacent` is left as the
        // caller set it, which is why callers start it at false.
        return 0;
    }
    adjacent = r.tokenEnd == before;
    char16_t c = *r.tokenEnd;
    r.tokenEnd = r.lookaheadMark;
    r.lookaheadMark = nullptr;
    return c;
}

bool startsWithTokenText(CompileContext& context, char16_t c, int token) {
    std::u16string_view text = context.keywords.text(token);
    return !text.empty() && text[0] == c;
}

// A member after `.` (of an object) or `..` (of a base class, named before the dots).
bool isMemberWord(const CompileContext& context) {
    const ReaderState& r = context.reader;
    const char16_t* start = r.tokenStart;
    // The bound check comes first because a word at the very start of the buffer has no character
    // before it to read.
    return start > r.sourceBufferStart && start[-1] == u'.';
}

// Answers whether the word names a procedure that can start a call statement.
bool resolveIdentifier(CompileContext& context) {
    ReaderState& r = context.reader;
    bool adjacent = false;
    char16_t next = characterAfterWord(context, adjacent);
    // A dot counts only when it touches the word, as in `A.B`; in `A .B` it does not. An equal
    // sign counts with or without blanks before it.
    bool dotFollows = adjacent && startsWithTokenText(context, next, token::Dot);
    bool equalFollows = startsWithTokenText(context, next, token::Equal);
    if (isMemberWord(context)) return !dotFollows && !equalFollows;  // a member, found when generated
    std::u16string name(r.tokenStart, r.tokenEnd);
    if (name.size() > 2 * MaxNameLength) return false;
    int suffix = 6;
    bool escaped = false;
    // This scan is a trial run: the error count and the bad-statement flag are saved and put back,
    // so a faulty name leaves no trace here.
    bool saveBad = context.statementBad;
    std::uint16_t saveCount = context.errorCount;
    bool saveCountOnly = context.countOnly;
    context.countOnly = true;  // the name token's own action reports what is wrong with the name
    scanName(context, name, suffix, escaped);
    context.countOnly = saveCountOnly;
    context.errorCount = saveCount;
    context.statementBad = saveBad;
    // A suffix below 6 means the name ends in a type character. It is dropped and the rest
    // upper-cased, since the lookups below use the bare name.
    if (suffix < 6) name.pop_back();
    for (char16_t& c : name) c = context.services.upperCase(c);
    // Procedures known to this compile are asked first, so they win over what the services would
    // find under the same name.
    auto known = context.knownProcedures.find(name);
    NameKind kind = known != context.knownProcedures.end() ? known->second : context.services.findName(name);
    switch (kind) {
        case NameKind::Function:
            return !dotFollows && !equalFollows;  // `F = ...` assigns a function's result
        case NameKind::Sub:
        case NameKind::DeclaredProcedure:
        case NameKind::HostProcedure:
            return true;
        case NameKind::Variable:
            return false;
        case NameKind::None:
            // An unknown name can still start a call if it is a built-in statement and no dot or
            // equal sign follows. Otherwise it is remembered, upper-cased and without suffix, as
            // unresolvedName.
            if (!dotFollows && !equalFollows && statementBuiltinOfName(name) >= 0) return true;
            context.unresolvedName = name;
            return false;
    }
    return false;
}

int identifierToken(CompileContext& context) {
    // The permission is used up only when a call name is found, and a name inside parentheses
    // never qualifies.
    if (context.callNameAllowed && context.parenDepth == 0 && resolveIdentifier(context)) {
        context.callNameAllowed = false;
        context.callFormArmed = true;
        return token::CallName;
    }
    return token::Identifier;
}

bool isLabel(CompileContext& context) {
    if (!context.reader.atLineStart) return false;
    bool adjacent = false;
    // Blanks before the colon are accepted, so `Again :` at a line start is a label just as
    // `Again:` is.
    return characterAfterWord(context, adjacent) == u':';
}

// Block words that may follow End and keep it the block end.
constexpr int EndFollowers[] = {token::As,   token::If,    token::With, token::ForAll,   token::Select,
                                token::Type, token::Class, token::Sub,  token::Property, token::Function};

}  // namespace

// Recomputes the per-word flags from the automaton state. callNameAllowed is not cleared with the
// others: once a statement start sets it, it lasts until a call name or a leading keyword ends it.
// The early return for name states also leaves the type and class body flags untouched.
void noteStatementClass(CompileContext& context) {
    const ParserTables& t = parserTables;
    int state = context.currentState;
    context.atStatementStart = false;
    context.commentKeywordAllowed = false;
    context.contextKeywords = t.optionStates.contains(state);
    if (t.memberStates.contains(state) || t.declarationNameStates.contains(state)) {
        context.nameExpected = true;
        return;
    }
    if (t.statementStates.contains(state)) {
        context.atStatementStart = context.callNameAllowed = context.commentKeywordAllowed = true;
        context.statementBad = false;
    }
    bool typeBody = t.typeBodyStates.contains(state);
    bool classBody = t.classBodyStates.contains(state);
    if (typeBody || classBody) {
        context.inTypeBody = typeBody;
        context.inClassBody = classBody;
        context.keywordMayBeName = true;
    } else if (!context.keywordMayBeName) {
        context.inTypeBody = context.inClassBody = false;  // a kept keyword keeps the body's rules
    }
}

int classifyWord(CompileContext& context) {
    ReaderState& r = context.reader;
    std::u16string_view word(r.tokenStart, static_cast<size_t>(r.tokenEnd - r.tokenStart));
    int suffix = word.empty() ? 6 : trailingCharClass(word.back());
    std::u16string_view stem = suffix < 6 ? word.substr(0, word.size() - 1) : word;
    int k = -1;
    if (static_cast<int>(stem.size()) <= context.keywords.longestKeyword()) {
        k = context.keywords.lookup(stem);
        // These three tokens are outcomes of classification, so a table match on one of them is
        // treated as an ordinary word.
        if (k == token::CallName || k == token::Label || k == token::LoneEnd) k = -1;
        if ((k == token::NoCase || k == token::Text) && !context.contextKeywords) k = -1;
    }
    // String$ is the repeat built-in, a name, although String alone is a type word.
    if (suffix == 5 && k == token::StringType) k = -1;
    // True when there is no suffix to account for. It also becomes true when the whole word,
    // suffix included, is a keyword spelling; left false, a keyword result is reported at the end.
    bool suffixTaken = suffix == 6;
    if (suffix < 6 && k >= 0) {
        bool hasSuffixedSpelling =
            (suffix == 5 && ((k > 147 && k < 177) || k == token::Input)) || (k > 214 && k < 220) || k == 235;
        if (hasSuffixedSpelling) {
            int suffixed = context.keywords.lookup(word);
            if (suffixed >= 0) {
                k = suffixed;
                suffixTaken = true;
            }
        }
    }
    int result;
    if (k < 0) {
        // The label test comes first, so a procedure name followed by a colon at a line start is a
        // label and not a call.
        result = isLabel(context) ? int(token::Label) : identifierToken(context);
        // The first word that is no keyword ends the stretch in which keywords may be names.
        context.nameExpected = context.nextIsName = context.keywordMayBeName = false;
    } else if ((context.nameExpected || context.nextIsName) && k != token::As) {
        result = identifierToken(context);
        context.nameExpected = context.nextIsName = false;
    } else {
        result = k;
        if (context.keywordMayBeName) {
            bool keep = false;
            bool stays = false;
            if (k == token::Rem) {
                keep = true;
            } else if (k == token::End || k == token::Declare) {
                std::u16string next = nextWord(context);
                // `End As Integer` in a body declares a member called End, while `End Type` keeps
                // the keyword. Declare is told apart the same way.
                keep = !KeywordTable::sameWord(next, context.keywords.text(token::As));
                stays = keep && k == token::Declare;
            } else if (context.inClassBody) {
                if (k == token::Public || k == token::Private || k == token::Static || k == token::Property ||
                    k == token::Dim) {
                    // These words can be followed by another keyword, so the body rules stay on:
                    // in `Public Sub Name`, Public is kept and Sub is then judged by the same
                    // rules.
                    keep = stays = true;
                } else if (k == token::Sub || k == token::Function || k == token::Get || k == token::Set) {
                    keep = true;
                    // The word after Sub, Function, Get or Set is the procedure's name, and is
                    // taken as one even if it is spelled like a keyword.
                    context.nextIsName = true;
                }
            }
            context.keywordMayBeName = stays;
            if (!keep) {
                // Records which keyword was demoted to a name; the next As token resets it to
                // zero.
                context.keywordAsName = static_cast<std::int16_t>(k);
                result = token::Identifier;
            }
        }
        if (result == token::Rem && context.commentKeywordAllowed) {
            // The rest of the line is a comment: the word's last character becomes an apostrophe.
            r.tokenEnd[-1] = u'\'';
            // With the end moved back, the apostrophe is the next unread character: `Rem note`
            // reads as `Re` followed by `' note`. The token returned is still Rem.
            --r.tokenEnd;
        } else if (result == token::End && context.atStatementStart) {
            std::u16string next = nextWord(context);
            bool blockEnd = false;
            for (int follower : EndFollowers)
                blockEnd = blockEnd || KeywordTable::sameWord(next, context.keywords.text(follower));
            // `End Sub` stays a block end, while End followed by a word outside the list becomes
            // LoneEnd. Away from a statement start the question is not asked.
            if (!blockEnd) result = token::LoneEnd;
        }
        if (result == token::As) context.keywordAsName = 0;
        // A statement that opens with a keyword holds no call name of this form, so later names in
        // it are plain identifiers.
        if (context.atStatementStart && result != token::Identifier) context.callNameAllowed = false;
    }
    // Names and labels are exempt: a type character on an identifier is part of its spelling.
    if (!suffixTaken && result != token::Identifier && result != token::CallName && result != token::Label) {
        std::u16string keyword(word);
        reportCompileError(context, diagnostic::KeywordCannotHaveTypeSuffix, &keyword, DiagnosticKind::Reading);
    }
    context.wordToken = static_cast<std::int16_t>(result);
    return result;
}

}  // namespace vkscript
