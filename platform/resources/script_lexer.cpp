// Splits a resource script into tokens; strings are UTF-8 in the script and decoded here.
#include "script_lexer.h"

namespace vkrc {

namespace {

// Walks the script once with a byte position and a line counter, and gives out one token per call
// to next(). next() takes the held-back token or a fresh one from lexOne(), which skips blanks and
// comments and then picks a reader by the first character. Strings are joined by reading one token
// too far, and that extra token waits in pending_ for the following call. peek() gives -1 past the
// end, so the readers test for that instead of checking lengths. Malformed input leaves through
// fail(), which throws ScriptError with the file and line.
bool isNameStart(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNamePart(int c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '.'; }
// A non-digit gives -1, and so does peek()'s end mark, which stops the digit loops at the end of
// the text.
int hexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// src_ is a view, so the caller's text must outlive the lexer.
ScriptLexer::ScriptLexer(std::string file, std::string_view source) : file_(std::move(file)), src_(source) {
    if (src_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;  // a byte-order mark is allowed
}

void ScriptLexer::fail(int line, const std::string& message) const { throw ScriptError({file_, line}, message); }

void ScriptLexer::skipBlanksAndComments() {
    for (;;) {
        int c = peek();
        if (c == '\n') {
            // Only '\n' counts as a line end, so a CR LF pair advances the line once.
            ++line_;
            ++at_;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v')
            ++at_;
        else if (c == '#' || (c == '/' && peek(1) == '/')) {
            while (peek() != -1 && peek() != '\n') ++at_;
        } else if (c == '/' && peek(1) == '*') {
            // line_ moves on inside the comment, so the opening line is kept for the error.
            int start = line_;
            at_ += 2;
            while (!(peek() == '*' && peek(1) == '/')) {
                if (peek() == -1) fail(start, "comment not closed");
                if (peek() == '\n') ++line_;
                ++at_;
            }
            at_ += 2;
        } else
            return;
    }
}

Token ScriptLexer::next() {
    // The held token can itself be a string, as with "a" L"b", so it goes through the joining
    // below as well.
    Token t = havePending_ ? std::move(pending_) : lexOne();
    havePending_ = false;
    if (t.kind != TokenKind::String && t.kind != TokenKind::WideString) return t;
    for (;;) {
        Token more = lexOne();
        // Only the same kind joins: "a" "b" becomes one token, "a" L"b" stays two. The joined
        // token keeps the line of its first piece.
        if (more.kind != t.kind) {
            pending_ = std::move(more);
            havePending_ = true;
            return t;
        }
        t.text += more.text;
    }
}

Token ScriptLexer::lexOne() {
    skipBlanksAndComments();
    Token t;
    t.line = line_;
    int c = peek();
    if (c == -1) return t;
    if (c == '"') return lexString(TokenKind::String);
    // This test must precede the name test, since 'L' alone also starts a name.
    if (c == 'L' && peek(1) == '"') {
        ++at_;
        return lexString(TokenKind::WideString);
    }
    // A '-' belongs to a number only when a digit follows directly; there is no minus token.
    if ((c >= '0' && c <= '9') || (c == '-' && peek(1) >= '0' && peek(1) <= '9')) return lexNumber();
    if (isNameStart(c)) {
        t.kind = TokenKind::Name;
        while (isNamePart(peek())) t.word += static_cast<char>(src_[at_++]);
        return t;
    }
    if (c == '{' || c == '}' || c == ',' || c == '|' || c == '(' || c == ')') {
        t.kind = TokenKind::Punct;
        t.word = static_cast<char>(c);
        ++at_;
        return t;
    }
    if (c < 0x20 || c >= 0x7F) fail(line_, "unexpected character code " + std::to_string(c));
    fail(line_, std::string("unexpected character '") + static_cast<char>(c) + "'");
}

Token ScriptLexer::lexNumber() {
    Token t;
    t.kind = TokenKind::Number;
    t.line = line_;
    bool negative = peek() == '-';
    if (negative) ++at_;
    int64_t value = 0;
    bool hex = peek() == '0' && (peek(1) == 'x' || peek(1) == 'X');
    if (hex) {
        at_ += 2;
        if (hexValue(peek()) < 0) fail(line_, "hexadecimal number without digits");
        while (hexValue(peek()) >= 0) {
            value = value * 16 + hexValue(peek());
            ++at_;
            // Checking after each digit keeps value far below the int64_t limit however long the
            // digits run. The sign is applied later, so the lexer accepts down to -0xFFFFFFFF and
            // the parser narrows the range.
            if (value > 0xFFFFFFFFll) fail(line_, "number too large for 32 bits");
        }
    } else {
        while (peek() >= '0' && peek() <= '9') {
            value = value * 10 + (peek() - '0');
            ++at_;
            if (value > 0xFFFFFFFFll) fail(line_, "number too large for 32 bits");
        }
    }
    // Refuses "12ab" and also "1.5", because '.' is a name character.
    if (isNamePart(peek())) fail(line_, "a number runs into a name");
    t.number = negative ? -value : value;
    return t;
}

char32_t ScriptLexer::lexUtf8() {
    int c = peek();
    // The lead byte gives the number of continuation bytes. 0x80 to 0xC1 cannot start a character
    // and give -1; 0xF5 and above fall into the 2 case and are refused by the next line.
    int extra = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (c >= 0xF5 || extra < 0) fail(line_, "text is not valid UTF-8");
    // The mask keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 extra bytes. For E2 82
    // AC, cp runs 0x2, 0x82, 0x20AC.
    char32_t cp = static_cast<char32_t>(c & (0x3F >> extra));
    ++at_;
    for (int i = 0; i < extra; ++i) {
        int d = peek();
        if (d < 0x80 || d > 0xBF) fail(line_, "text is not valid UTF-8");
        cp = (cp << 6) | static_cast<char32_t>(d & 0x3F);
        ++at_;
    }
    static const char32_t smallest[4] = {0, 0x80, 0x800, 0x10000};
    // A value below the smallest for its length is an overlong form, such as E0 80 80 for 0.
    if (cp < smallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) fail(line_, "text is not valid UTF-8");
    return cp;
}

char32_t ScriptLexer::lexEscape() {
    ++at_;  // the backslash
    int c = peek();
    ++at_;
    switch (c) {
        case 'n':
            return U'\n';
        case 'r':
            return U'\r';
        case 't':
            return U'\t';
        case '0':
            return U'\0';
        case '\\':
            return U'\\';
        case '"':
            return U'"';
        case '\'':
            return U'\'';
        case 'x':
        case 'u': {
            // The digit count is exact, so "\x414" is 'A' followed by '4'. Characters above 0xFFFF
            // have to be written directly in UTF-8.
            int digits = c == 'x' ? 2 : 4;
            char32_t cp = 0;
            for (int i = 0; i < digits; ++i) {
                int h = hexValue(peek());
                if (h < 0)
                    fail(line_, std::string("\\") + static_cast<char>(c) + " needs " + std::to_string(digits) +
                                    " hexadecimal digits");
                cp = cp * 16 + static_cast<char32_t>(h);
                ++at_;
            }
            if (cp >= 0xD800 && cp <= 0xDFFF) fail(line_, "\\u cannot name a surrogate");
            return cp;
        }
        case -1:
        case '\n':
            fail(line_, "string not closed");
        default:
            fail(line_, std::string("unknown escape \\") + static_cast<char>(c));
    }
}

Token ScriptLexer::lexString(TokenKind kind) {
    Token t;
    t.kind = kind;
    t.line = line_;
    ++at_;  // the opening quote
    for (;;) {
        int c = peek();
        // A string never spans lines, which is why line_ needs no counting here.
        if (c == -1 || c == '\n') fail(t.line, "string not closed on its line");
        if (c == '"') {
            ++at_;
            return t;
        }
        if (c == '\\')
            t.text += lexEscape();
        else if (c >= 0x80)
            t.text += lexUtf8();
        else {
            t.text += static_cast<char32_t>(c);
            ++at_;
        }
    }
}

std::u16string toUtf16(const std::u32string& text) {
    std::u16string out;
    for (char32_t cp : text) {
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits 0x3D and lower ten bits 0x200 give D83D
            // DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// Surrogates need no check for text from the lexer, as both lexUtf8() and lexEscape() refuse them.
std::string toUtf8(const std::u32string& text) {
    std::string out;
    for (char32_t cp : text) {
        if (cp < 0x80)
            out += static_cast<char>(cp);
        else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

}  // namespace vkrc
