// Lexer: a table-driven automaton over the source buffer, with line continuation, the `~`
// escape, the vertical-bar and brace strings, line counting and the `%` directives.
#include <array>
#include <cstring>

#include "compiler/compile_context.h"
#include "compiler/token_ids.h"

namespace vkscript {

namespace {

constexpr char16_t LF = 10;
// The lowest 16-bit value, so it cannot be mistaken for the -1 that `result` holds for states
// accepting nothing.
constexpr std::int16_t Skip = static_cast<std::int16_t>(0x8000);

// Automaton states. The code names a few by role: words, the end marker, the literal states
// (whose characters above 127 are content) and their high-character twins.
enum LexState : std::uint8_t {
    // Has to stay 0: a 0 in the transition tables means "no transition", so no rule may lead back
    // to Start.
    Start = 0,
    Blank = 1,
    End = 2,
    LineEnd = 3,
    ColonState = 4,
    CommaState = 5,
    LeftParenState = 6,
    RightParenState = 7,
    SemicolonState = 8,
    HashState = 9,
    EqualState = 10,
    PlusState = 11,
    MinusState = 14,
    StarState = 15,
    SlashState = 16,
    BackslashState = 17,
    CaretState = 18,
    LessState = 19,
    LessEqualState = 20,
    NotEqualState = 21,
    GreaterState = 22,
    GreaterEqualState = 23,
    AmpersandState = 24,
    DotState = 25,
    Integer = 26,
    Fraction = 27,
    Exponent = 28,
    ExponentSign = 29,
    ExponentDigits = 30,
    NumberSuffix = 31,
    HexMark = 32,
    HexDigits = 33,
    Comment = 34,
    StringBody = 35,
    StringClosed = 37,
    OctalMark = 38,
    OctalDigits = 39,
    OctalMarkB = 41,
    BinaryDigits = 42,
    Word = 13,
    WordSuffix = 40,
    CommentHigh = 55,
    StringHigh = 56,
    // Sizes every per-state table, so a new state's number must stay below it. Numbers without a
    // name, such as 12 and 36, are rows without transitions.
    StateCount = 58,
};

// The finished tables: states are rows, character classes are columns, and `result` gives the
// token for the state in which a text stopped.
struct Automaton {
    std::array<std::uint8_t, 128> charClass{};
    int classCount = 0;
    std::array<std::int16_t, StateCount> rowOffset{};
    std::array<std::int16_t, StateCount> result{};
    std::uint8_t next[StateCount * 128] = {};  // row offset + class; 0 = no transition

    // The character must be below 128, since charClass has no entry beyond that and nothing is
    // checked here; nextToken sorts out higher units before it asks.
    std::uint8_t transition(int state, char16_t c) const { return next[rowOffset[state] + charClass[c]]; }
    bool isWordState(int s) const { return s == Word || s == WordSuffix; }
};

constexpr bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool isDigit(int c) { return c >= '0' && c <= '9'; }
constexpr bool isHexDigit(int c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Builds the transitions per character, then shares equal columns as character classes; made
// while the library is compiled, so that no run builds it.
constexpr Automaton buildAutomaton() {
    std::uint8_t full[StateCount][128] = {};
    auto on = [&full](int from, int c, int to) { full[from][c] = static_cast<std::uint8_t>(to); };
    auto onEach = [&](int from, auto predicate, int to) {
        for (int c = 0; c < 128; ++c)
            if (predicate(c)) on(from, c, to);
    };
    auto suffix = [](int c) { return c == '%' || c == '&' || c == '!' || c == '#' || c == '@' || c == '$'; };
    auto numberSuffix = [](int c) { return c == '%' || c == '&' || c == '!' || c == '#' || c == '@'; };
    auto blank = [](int c) { return c == 9 || c == 12 || c == 32; };

    onEach(Start, blank, Blank);
    onEach(Blank, blank, Blank);
    // The end marker and the line feed lead to states without a way out, so each is a token of its
    // own and two line ends in a row are two tokens.
    on(Start, EndMarker, End);
    on(Start, LF, LineEnd);
    const std::pair<char, LexState> singles[] = {
        {':', ColonState},     {',', CommaState}, {'(', LeftParenState}, {')', RightParenState},
        {';', SemicolonState}, {'#', HashState},  {'=', EqualState},     {'+', PlusState},
        {'-', MinusState},     {'*', StarState},  {'/', SlashState},     {'\\', BackslashState},
        {'^', CaretState},     {'<', LessState},  {'>', GreaterState},   {'&', AmpersandState},
        {'.', DotState},       {'\'', Comment},   {'"', StringBody}};
    for (auto [c, s] : singles) on(Start, c, s);
    on(LessState, '=', LessEqualState);
    on(LessState, '>', NotEqualState);
    on(GreaterState, '=', GreaterEqualState);

    onEach(Start, isLetter, Word);
    onEach(
        Word, [](int c) { return isLetter(c) || isDigit(c) || c == '_'; }, Word);
    // No ASCII character leads on from WordSuffix, so a suffix closes the word: `a$b` is the word
    // `a$` followed by the word `b`.
    onEach(Word, suffix, WordSuffix);

    onEach(Start, isDigit, Integer);
    onEach(Integer, isDigit, Integer);
    on(Integer, '.', Fraction);
    onEach(DotState, isDigit, Fraction);
    onEach(Fraction, isDigit, Fraction);
    // `1.5E+3` runs Integer, Fraction, Fraction, Exponent, ExponentSign, ExponentDigits. A text
    // that stops at `1E` or `1E+` is in a state without a result and gives -1; the automaton does
    // not back up to the number `1`.
    for (int s : {Integer, Fraction}) {
        for (int c : {'E', 'e', 'D', 'd'}) on(s, c, Exponent);
        onEach(s, numberSuffix, NumberSuffix);
    }
    on(Exponent, '+', ExponentSign);
    on(Exponent, '-', ExponentSign);
    onEach(Exponent, isDigit, ExponentDigits);
    onEach(ExponentSign, isDigit, ExponentDigits);
    onEach(ExponentDigits, isDigit, ExponentDigits);
    onEach(ExponentDigits, numberSuffix, NumberSuffix);

    // A lone `&` stays the operator, but once the letter is taken there is no way back: `&H`
    // without a hexadecimal digit after it stops in HexMark and gives -1, not an ampersand and a
    // word.
    on(AmpersandState, 'H', HexMark);
    on(AmpersandState, 'h', HexMark);
    onEach(HexMark, isHexDigit, HexDigits);
    onEach(HexDigits, isHexDigit, HexDigits);
    on(AmpersandState, 'O', OctalMark);
    on(AmpersandState, 'o', OctalMark);
    onEach(
        OctalMark, [](int c) { return c >= '0' && c <= '7'; }, OctalDigits);
    onEach(
        OctalDigits, [](int c) { return c >= '0' && c <= '7'; }, OctalDigits);
    on(AmpersandState, 'B', OctalMarkB);
    on(AmpersandState, 'b', OctalMarkB);
    onEach(
        OctalMarkB, [](int c) { return c == '0' || c == '1'; }, BinaryDigits);
    onEach(
        BinaryDigits, [](int c) { return c == '0' || c == '1'; }, BinaryDigits);
    for (int s : {HexDigits, OctalDigits, BinaryDigits}) {
        on(s, '%', NumberSuffix);
        on(s, '&', NumberSuffix);
    }

    // The line feed and the end marker are left out, so a comment stops in front of them and the
    // line end still comes as its own token.
    for (int s : {Comment, CommentHigh})
        onEach(
            s, [](int c) { return c != LF && c != EndMarker; }, CommentHigh);
    for (int s : {StringBody, StringHigh}) {
        onEach(
            s, [](int c) { return c != '"' && c != LF && c != EndMarker; }, StringHigh);
        on(s, '"', StringClosed);
    }
    // A quote after a closing quote reopens the string: `"a""b"` runs StringBody, StringHigh,
    // StringClosed, StringHigh, StringHigh, StringClosed and is one token.
    on(StringClosed, '"', StringHigh);

    Automaton a;
    // States not given a result below keep -1. These are the half-finished ones, such as Exponent
    // or HexMark, and the open strings, which acceptState answers itself.
    a.result.fill(-1);
    a.result[Blank] = a.result[Comment] = a.result[CommentHigh] = Skip;
    a.result[End] = token::EndOfText;
    a.result[LineEnd] = token::EndOfLine;
    const std::pair<int, std::int16_t> results[] = {
        {ColonState, token::Colon},         {CommaState, token::Comma},
        {LeftParenState, token::LeftParen}, {RightParenState, token::RightParen},
        {SemicolonState, token::Semicolon}, {HashState, token::Hash},
        {EqualState, token::Equal},         {PlusState, token::Plus},
        {MinusState, token::Minus},         {StarState, token::Star},
        {SlashState, token::Slash},         {BackslashState, token::Backslash},
        {CaretState, token::Caret},         {LessState, token::Less},
        {LessEqualState, token::LessEqual}, {NotEqualState, token::NotEqual},
        {GreaterState, token::Greater},     {GreaterEqualState, token::GreaterEqual},
        {AmpersandState, token::Ampersand}, {DotState, token::Dot},
        {Word, token::Identifier},          {WordSuffix, token::Identifier},
        {Integer, token::Number},           {Fraction, token::Number},
        {ExponentDigits, token::Number},    {NumberSuffix, token::Number},
        {HexDigits, token::Number},         {OctalDigits, token::Number},
        {BinaryDigits, token::Number},      {StringClosed, token::String}};
    for (auto [s, r] : results) a.result[s] = r;

    // Character classes: characters whose columns are equal in every state share one.
    std::array<int, 128> representative{};
    // Each character is compared with the first member of every class found so far. `G` and `z`
    // share a class, as do `0` and `1`; `2` needs another because it is no binary digit, and `8`
    // another because it is no octal digit either.
    for (int c = 0; c < 128; ++c) {
        int cls = -1;
        for (int k = 0; k < a.classCount && cls < 0; ++k) {
            bool same = true;
            for (int s = 0; s < StateCount && same; ++s) same = full[s][c] == full[s][representative[k]];
            if (same) cls = k;
        }
        if (cls < 0) {
            cls = a.classCount;
            representative[a.classCount++] = c;
        }
        a.charClass[c] = static_cast<std::uint8_t>(cls);
    }
    for (int s = 0; s < StateCount; ++s) {
        a.rowOffset[s] = static_cast<std::int16_t>(s * a.classCount);
        for (int k = 0; k < a.classCount; ++k) a.next[s * a.classCount + k] = full[s][representative[k]];
    }
    return a;
}

constexpr Automaton builtAutomaton = buildAutomaton();

const Automaton& automaton() { return builtAutomaton; }

bool isBlank(char16_t c) { return c == 9 || c == 12 || c == 32; }

// A vertical-bar or brace string; the cursor is on the opening delimiter.
int scanDelimitedString(CompileContext& context, char16_t*& cursor) {
    // Returns -4 for a complete string, -3 when the end marker comes before the closing delimiter
    // and -8 when ensureText fails. Braces do not nest: `{a{b}` ends at its first `}`.
    ReaderState& r = context.reader;
    char16_t close = *cursor == u'|' ? u'|' : u'}';
    ++cursor;
    for (;;) {
        if (ensureText(context, cursor) < 0) return -8;
        char16_t c = *cursor;
        if (c == EndMarker) return -3;
        ++cursor;
        if (c == close) {
            if (ensureText(context, cursor) < 0) return -8;
            if (*cursor != close) break;
            ++cursor;  // a doubled delimiter is the character itself
        } else if (c == LF) {
            // Line ends are part of such a string, so lines are counted here; nextToken counts
            // only for tokens that begin with a line feed and for continuations.
            if (int code = countNewLine(context)) return code;
            r.lineStart = cursor;
        }
    }
    r.tokenEnd = cursor;
    return -4;
}

// Skips blanks and an apostrophe comment; answers whether the line end (or the end marker) follows.
bool restOfLineIsBlank(CompileContext& context, char16_t*& cursor) {
    // The cursor is left on the character that decided the answer. As the end marker also answers
    // true, callers that need a real next line test for the line feed themselves.
    for (;;) {
        if (ensureText(context, cursor) < 0) return false;
        char16_t c = *cursor;
        if (isBlank(c)) {
            ++cursor;
        } else if (c == u'\'') {
            while (*cursor != LF && *cursor != EndMarker) {
                ++cursor;
                if (ensureText(context, cursor) < 0) return false;
            }
        } else {
            return c == LF || c == EndMarker;
        }
    }
}

int acceptState(CompileContext& context, int state, char16_t* cursor, bool& skip) {
    const Automaton& a = automaton();
    ReaderState& r = context.reader;
    int result = a.result[state];
    skip = result == Skip;
    if (skip) {
        r.tokenEnd = cursor;
        return 0;
    }
    r.tokenEnd = cursor;
    // Must come before the general result, which is -1 for these states: a quoted string cut off
    // by the line end or the end of the text has its own code, -12.
    if (state == StringBody || state == StringHigh) return -12;
    // The end of the text while a branch is being compiled is -15 instead of the end token, and
    // the line number goes back by one, though never below 1.
    if (state == End && r.compilingBranch) {
        if (r.currentLine > 1) --r.currentLine;
        return -15;
    }
    return result;
}

}  // namespace

// Answers the position of the character in TypeSuffixes, 0 to 5, or 6 when it is no type suffix.
int trailingCharClass(char16_t c) {
    if (c >= 128) return 6;
    for (int i = 0; i < 6; ++i)
        if (TypeSuffixes[i] == c) return i;
    return 6;
}

// Each round of the outer loop starts at one character and goes round again after blanks,
// comments, continuations and directives that answer 0. The result is a token number or a negative
// code; not every negative one is an error, as -4 is a complete bar or brace string.
int nextToken(CompileContext& context) {
    ReaderState& r = context.reader;
    const Automaton& a = automaton();
    char16_t* cursor = r.tokenEnd;
    // A line end is counted one call late, so the line end token itself still belongs to the line
    // it closes.
    if (r.previousBeganWithLineEnd) {
        if (int code = countNewLine(context)) return code;
        r.lineStart = cursor;
        r.previousBeganWithLineEnd = false;
    }
    // Worked out once per call, before blanks are skipped, so a `%` indented by blanks still
    // counts as standing at the line start.
    r.atLineStart = cursor == r.lineStart;
    for (;;) {
        if (ensureText(context, cursor) < 0) return -8;
        char16_t c = *cursor;
        if (c == EndMarker && cursor != r.dataEnd) {
            // A unit 26 inside the text ends it; the text still ends with a line end.
            char16_t* end = cursor;
            if (!r.atLineStart) *end++ = LF;
            if (!r.mainSource) {
                *end++ = u'%';
                for (int i = 0; i < 6; ++i) *end++ = CompileContext::EndOfIncludeWord[i];
                *end++ = LF;
            }
            *end = EndMarker;
            // Moving dataEnd to the new marker lets the next round take a marker there as the real
            // end; otherwise this branch would be entered again and again.
            r.dataEnd = r.refillLimit = end;
            r.textEnded = true;
            continue;
        }
        // Reached only where a token could begin. An underscore inside a name, as in `a_b`, is
        // taken by the word states below.
        if (c == u'_') {
            ++cursor;
            if (!restOfLineIsBlank(context, cursor) || *cursor != LF) return -7;
            ++cursor;
            if (int code = countNewLine(context)) return code;
            r.lineStart = cursor;
            ++r.logicalLineMark;
            continue;
        }
        r.tokenStart = cursor;
        // The table ends at 127, so higher units and the tilde are sent to Word directly.
        int state = (c >= 128 || c == u'~') ? int(Word) : a.transition(Start, c);
        if (state == 0) {
            if (c == u'|' || c == u'{') return scanDelimitedString(context, cursor);
            if (c == u'%' && r.atLineStart) {
                int code = scanDirective(context, cursor);
                if (code != 0) return code;
                continue;
            }
            ++cursor;
            // Gathers a run of characters that can start nothing into one -1: `$!x` gives a single
            // -1 for `$!`, and the next call finds the word `x`.
            while (ensureText(context, cursor) >= 0 && *cursor < 128 && *cursor != u'~' &&
                   a.transition(Start, *cursor) == 0 && *cursor != u'_')
                ++cursor;
            r.tokenEnd = cursor;
            return -1;
        }
        // The automaton loop: c has just been taken in state `state`.
        for (;;) {
            if (c == LF) {
                ++cursor;
                break;
            }
            ++cursor;
            // The unit after a tilde joins the word whatever it is, so `a~ b` is one word with a
            // blank in it. At the end of a line or of the text there is nothing to take, hence
            // -17.
            if (c == u'~' && a.isWordState(state)) {
                if (ensureText(context, cursor) < 0) return -8;
                if (*cursor == LF || *cursor == EndMarker) {
                    r.tokenEnd = cursor;
                    return -17;
                }
                ++cursor;  // taken as it is
            }
            if (ensureText(context, cursor) < 0) return -8;
            char16_t d = *cursor;
            if (d >= 128 || d == u'~') {
                if (a.isWordState(state)) {
                    state = Word;
                } else if (state == Comment || state == CommentHigh) {
                    state = CommentHigh;
                } else if (state == StringBody || state == StringHigh) {
                    // Outside words, comments and strings, the low seven bits of the unit decide.
                    // After `5`, unit 0xB1 becomes 0x31, the digit `1`, which would continue the
                    // number, so the result is -1; 0xE9 becomes `i`, so the number ends before it.
                    state = StringHigh;
                } else if (a.transition(state, static_cast<char16_t>(d & 0x7F)) != 0) {
                    r.tokenEnd = cursor;
                    return -1;
                } else {
                    break;
                }
                c = d;
                continue;
            }
            int following = a.transition(state, d);
            // The longest match is taken and the cursor stays on the character that did not fit:
            // `<=5` gives `<=` and leaves `5` for the next call.
            if (following == 0) break;
            state = following;
            c = d;
        }
        bool skip = false;
        int result = acceptState(context, state, cursor, skip);
        if (skip) continue;
        r.previousBeganWithLineEnd = *r.tokenStart == LF;
        return result;
    }
}

// Moves tokenEnd past blanks and continued line ends without taking a token. It is set only on
// success, so after -7 or -8 this function has not moved it.
int skipContinuations(CompileContext& context) {
    ReaderState& r = context.reader;
    char16_t* cursor = r.tokenEnd;
    for (;;) {
        if (ensureText(context, cursor) < 0) return -8;
        if (isBlank(*cursor)) {
            ++cursor;
        } else if (*cursor == u'_') {
            char16_t* after = cursor + 1;
            if (!restOfLineIsBlank(context, after) || *after != LF) return -7;
            cursor = after + 1;
        } else {
            break;
        }
    }
    r.tokenEnd = cursor;
    return 0;
}

}  // namespace vkscript
