// The `%` directives: comment blocks, conditional compilation over the platform constants, and
// the include directive (handed to the parser loop).
#include "compiler/compile_context.h"
#include "compiler/token_ids.h"

namespace vkscript {

namespace {

// Reads one `%` directive starting at the cursor and, when it leaves text out, keeps going from
// line to line until compiled text resumes. scanDirective loops over directive words;
// skipToNextDirective takes it to the next line that begins with `%`, and the loop then judges
// that word in turn. The comment-block and conditional flags live in the reader state, so an `%If`
// handled in one call governs the `%Else` met in a later one. A result of 0 lets scanning go on at
// the cursor, -5 and -6 hand the include words to the caller, and other negative results are
// errors.
constexpr char16_t LF = 10;

bool isBlank(char16_t c) { return c == 9 || c == 12 || c == 32; }

void skipBlanks(CompileContext& context, char16_t*& cursor) {
    while (ensureText(context, cursor) >= 0 && isBlank(*cursor)) ++cursor;
}

// The word at the cursor, up to a blank, the line end or the end marker.
std::u16string_view directiveWord(CompileContext& context, char16_t*& cursor) {
    // ensureText may refill and move the buffered text, so the word start is read back from the
    // mark before the view is built. The view points into that text: callers compare or copy the
    // word before they read further. A cursor on a blank or a line end gives an empty word.
    ReaderState& r = context.reader;
    r.lookaheadMark = cursor;  // the word start moves with the text on a refill
    char16_t* end = cursor;
    while (ensureText(context, end) >= 0 && !isBlank(*end) && *end != LF && *end != EndMarker) {
        ++end;
    }
    cursor = r.lookaheadMark;
    r.lookaheadMark = nullptr;
    std::u16string_view word(cursor, static_cast<size_t>(end - cursor));
    cursor = end;
    return word;
}

bool sameText(CompileContext& context, std::u16string_view word, std::u16string_view text) {
    // An empty text matches nothing, so a keyword without a spelling cannot match an empty word.
    if (word.size() != text.size() || text.empty()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (context.services.upperCase(word[i]) != context.services.upperCase(text[i])) return false;
    return true;
}

bool isToken(CompileContext& context, std::u16string_view word, int token) {
    return sameText(context, word, context.keywords.text(token));
}

// The rest of the line must be blanks or a comment; the cursor stays on the line end.
int expectLineEnd(CompileContext& context, char16_t*& cursor) {
    // A `'` comment is consumed up to the line end, which the next pass then accepts with 0; other
    // text gives -16.
    for (;;) {
        if (ensureText(context, cursor) < 0) return -8;
        char16_t c = *cursor;
        if (isBlank(c)) {
            ++cursor;
        } else if (c == u'\'') {
            while (ensureText(context, cursor) >= 0 && *cursor != LF && *cursor != EndMarker) ++cursor;
        } else {
            return (c == LF || c == EndMarker) ? 0 : -16;
        }
    }
}

void skipToLineEnd(CompileContext& context, char16_t*& cursor) {
    while (ensureText(context, cursor) >= 0 && *cursor != LF && *cursor != EndMarker) ++cursor;
}

// From line to line until one whose first non-blank is `%`; the cursor ends after it.
int skipToNextDirective(CompileContext& context, char16_t*& cursor) {
    ReaderState& r = context.reader;
    for (;;) {
        skipToLineEnd(context, cursor);
        // The end marker inside skipped text is an error in either case: -2 for a comment block
        // left open, -15 for a conditional part that never ended.
        if (*cursor == EndMarker) return r.inCommentBlock ? -2 : -15;
        ++cursor;
        if (int code = countNewLine(context)) return code;
        r.lineStart = cursor;
        skipBlanks(context, cursor);
        if (*cursor == u'%') {
            r.tokenStart = cursor;
            r.shiftedTokenStart = r.shiftedTokenEnd = nullptr;  // skipped text need not be kept
            ++cursor;
            return 0;
        }
    }
}

int evaluateCondition(CompileContext& context, char16_t*& cursor, bool& value) {
    skipBlanks(context, cursor);
    std::u16string_view word = directiveWord(context, cursor);
    if (word.empty()) return -14;
    value = context.services.isPlatformConstantDefined(std::u16string(word));
    return expectLineEnd(context, cursor);
}

}  // namespace

int scanDirective(CompileContext& context, char16_t*& cursor) {
    ReaderState& r = context.reader;
    const bool refused = context.refuseConditionals && r.mainSource;
    ++cursor;  // past the `%`
    for (;;) {
        // Recomputed on each pass because the directives handled below change these flags. Outside
        // a conditional it is true; inside one it is true for the branch being compiled, and it
        // decides whether `%Rem` and the include word act or are passed over.
        const bool partCompiled = (!r.inConditional && !r.inElsePart) || r.compilingBranch;
        std::u16string_view w = directiveWord(context, cursor);
        int code = 0;
        bool endOfCommentBlock = false;
        if (r.inCommentBlock) {
            // Inside a comment block just two endings count, the end word or `%End Rem`; `%If`,
            // `%Else` and the like are skipped without touching the conditional flags. A second
            // `%Rem` is refused, so blocks do not nest.
            if (isToken(context, w, token::Rem)) return -14;
            if (sameText(context, w, context.commentEndWord)) {
                endOfCommentBlock = true;
            } else if (isToken(context, w, token::End)) {
                skipBlanks(context, cursor);
                std::u16string_view next = directiveWord(context, cursor);
                if (!isToken(context, next, token::Rem)) {
                    if ((code = skipToNextDirective(context, cursor))) return code;
                    continue;
                }
                endOfCommentBlock = true;
            } else {
                if ((code = skipToNextDirective(context, cursor))) return code;
                continue;
            }
        }
        if (endOfCommentBlock || sameText(context, w, context.commentEndWord)) {
            if (!partCompiled) {
                if ((code = skipToNextDirective(context, cursor))) return code;
                continue;
            }
            if (!r.inCommentBlock) return -14;
            r.inCommentBlock = false;
            skipToLineEnd(context, cursor);
            r.tokenEnd = cursor;
            return 0;
        }
        if (sameText(context, w, context.includeWord)) {
            if (partCompiled) {
                r.tokenEnd = cursor;
                return -5;
            }
            if ((code = skipToNextDirective(context, cursor))) return code;
            continue;
        }
        if (sameText(context, w, std::u16string_view(CompileContext::EndOfIncludeWord, 6))) {
            r.tokenEnd = cursor;
            return -6;
        }
        if (isToken(context, w, token::Rem)) {
            if (partCompiled) r.inCommentBlock = true;
            if ((code = skipToNextDirective(context, cursor))) return code;
            continue;
        }
        if (isToken(context, w, token::If)) {
            if (refused || r.inConditional || r.inElsePart) return -14;
            bool value = false;
            if ((code = evaluateCondition(context, cursor, value))) return code;
            r.inConditional = true;
            if (value) {
                r.branchTaken = r.compilingBranch = true;
                r.tokenEnd = cursor;
                return 0;
            }
            r.compilingBranch = false;
            if ((code = skipToNextDirective(context, cursor))) return code;
            continue;
        }
        if (isToken(context, w, token::End)) {
            skipBlanks(context, cursor);
            std::u16string_view next = directiveWord(context, cursor);
            if (isToken(context, next, token::Rem)) {
                if (!r.inCommentBlock) return -14;
                r.inCommentBlock = false;
                skipToLineEnd(context, cursor);
                r.tokenEnd = cursor;
                return 0;
            }
            if (!isToken(context, next, token::If) || refused || !(r.inConditional || r.inElsePart)) return -14;
            r.inConditional = r.inElsePart = r.branchTaken = r.compilingBranch = false;
            if ((code = expectLineEnd(context, cursor))) return code;
            r.tokenEnd = cursor;
            return 0;
        }
        if (isToken(context, w, token::Else)) {
            if (refused || !r.inConditional) return -14;
            // Clearing inConditional while setting inElsePart makes a second `%Else` or a later
            // `%ElseIf` fail its inConditional test, whereas `%End If` accepts either flag.
            r.inConditional = false;
            r.inElsePart = true;
            if ((code = expectLineEnd(context, cursor))) return code;
            if (!r.branchTaken) {
                r.compilingBranch = true;
                r.tokenEnd = cursor;
                return 0;
            }
            r.compilingBranch = false;
            if ((code = skipToNextDirective(context, cursor))) return code;
            continue;
        }
        if (isToken(context, w, token::ElseIf)) {
            if (refused || !r.inConditional) return -14;
            bool value = false;
            if ((code = evaluateCondition(context, cursor, value))) return code;
            // branchTaken lets one branch through at most: with `%If A`, `%ElseIf B`, `%ElseIf C`,
            // where A is undefined and B and C are defined, B is compiled, and C finds branchTaken
            // set and is skipped. The condition is still read after a taken branch, so a malformed
            // one is an error there too.
            if (value && !r.branchTaken) {
                r.branchTaken = r.compilingBranch = true;
                r.tokenEnd = cursor;
                return 0;
            }
            r.compilingBranch = false;
            if ((code = skipToNextDirective(context, cursor))) return code;
            continue;
        }
        return -14;
    }
}

}  // namespace vkscript
