// The statements of a resource script (see vkrc.cpp for the language) and what each one adds.
#include "script_parser.h"
#include <fstream>
#include <iterator>
#include "dialog_template.h"
#include "image_files.h"
#include "platform/resources.h"
#include "script_lexer.h"
#include "style_names.h"

namespace vkrc {

namespace {

// Parses a script by recursive descent with one token of lookahead: tok_ is the next token not yet
// used, and each helper checks it before advancing. run() repeats statement() until the end, and
// statement() picks a branch by its first word, reads the key and body, and puts the result into
// the shared ResourceSet. Errors throw ScriptError, so whatever earlier statements added stays in
// the set. Several scripts can fill one set by calling parseScript() in turn. File contents come
// in through the FileReader, which diskFileReader() supplies for real files.
constexpr uint32_t MAX_ID = 0xFFFF;
constexpr size_t MAX_STRING_UNITS = 0xFFFF;

// The slash is kept so a name can be appended directly: "res/app.rc" gives "res/", and "app.rc"
// gives an empty string.
std::string folderOf(const std::string& file) {
    size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

class Parser {
public:
    // The first token is read here, so a lexical error at the start of the script already throws
    // from the constructor. The source text and readFile are held by view and reference and must
    // outlive the parser.
    Parser(ResourceSet& set, const std::string& file, std::string_view source, const FileReader& readFile)
        : set_(set), lex_(file, source), readFile_(readFile), folder_(folderOf(file)) {
        advance();
    }

    void run() {
        while (tok_.kind != TokenKind::End) statement();
    }

private:
    // Token helpers.
    void advance() { tok_ = lex_.next(); }
    // Reports the line of the current token, so a check on a value should run before advance()
    // moves past it. Later checks use lex_.fail() with a saved place.
    [[noreturn]] void fail(const std::string& message) const { lex_.fail(tok_.line, message); }
    SourcePlace here() const { return {lex_.file(), tok_.line}; }
    bool isPunct(char c) const { return tok_.kind == TokenKind::Punct && tok_.word.size() == 1 && tok_.word[0] == c; }
    bool isWord(const char* w) const { return tok_.kind == TokenKind::Name && tok_.word == w; }
    std::string describe() const {
        switch (tok_.kind) {
            case TokenKind::End:
                return "the end of the file";
            case TokenKind::Number:
                return "the number " + std::to_string(tok_.number);
            case TokenKind::String:
            case TokenKind::WideString:
                return "a string";
            case TokenKind::Name:
                return "'" + tok_.word + "'";
            case TokenKind::Punct:
                return "'" + tok_.word + "'";
        }
        return "?";
    }
    void expectPunct(char c) {
        if (!isPunct(c)) fail(std::string("expected '") + c + "' but found " + describe());
        advance();
    }
    // Makes a comma optional. It takes at most one, so a doubled comma fails at whatever is read
    // next.
    void skipComma() {
        if (isPunct(',')) advance();
    }
    // Both bounds are inclusive. Callers choose them so that their cast to a narrower type loses
    // nothing but the sign of an allowed negative value.
    int64_t number(const char* what, int64_t low, int64_t high) {
        if (tok_.kind != TokenKind::Number) fail(std::string("expected ") + what + " but found " + describe());
        int64_t v = tok_.number;
        if (v < low || v > high)
            fail(std::string(what) + " " + std::to_string(v) + " is outside " + std::to_string(low) + ".." +
                 std::to_string(high));
        advance();
        return v;
    }
    std::u32string stringText(const char* what) {
        // An L"..." string is refused here; only the items of a data body accept one.
        if (tok_.kind != TokenKind::String)
            fail(std::string("expected ") + what + " (a quoted string) but found " + describe());
        std::u32string t = std::move(tok_.text);
        advance();
        return t;
    }
    std::u16string string16(const char* what) { return toUtf16(stringText(what)); }

    // A key: an integer id, or a name (bare or quoted).
    ResourceKey key() {
        ResourceKey k;
        if (tok_.kind == TokenKind::Number) {
            k.id = static_cast<uint32_t>(number("a resource id", 0, MAX_ID));
            return k;
        }
        k.named = true;
        if (tok_.kind == TokenKind::Name) {
            // Widening char by char is enough because the lexer admits only ASCII letters, digits,
            // '_' and '.' in a name.
            k.name = toUtf16(std::u32string(tok_.word.begin(), tok_.word.end()));
            advance();
        } else if (tok_.kind == TokenKind::String)
            k.name = string16("a resource name");
        else
            fail("expected a resource id or name but found " + describe());
        if (k.name.empty() || k.name.size() > 0xFFFF) fail("a resource name must have 1 to 65535 characters");
        return k;
    }

    std::vector<uint8_t> readNamedFile() {
        // The place is taken before stringText() advances, so a read error points at the file name
        // and not at the token after it.
        SourcePlace place = here();
        std::string name = toUtf8(stringText("a file name"));
        // A leading '/' marks an absolute path; other names are taken from the script's own
        // folder, not the working directory.
        std::string path = !name.empty() && name[0] == '/' ? name : folder_ + name;
        return readFile_(path, place);
    }

    void add(uint16_t type, ResourceKey k, std::vector<uint8_t> data, const SourcePlace& place) {
        set_.add(type, std::move(k), std::move(data), place);
    }

    void statement() {
        if (tok_.kind != TokenKind::Name) fail("expected a statement but found " + describe());
        // Word and place are copied before advance() replaces tok_. The place is the line that
        // errors about the whole statement report.
        SourcePlace place = here();
        std::string word = tok_.word;
        advance();
        if (word == "STRINGTABLE")
            stringTable();
        else if (word == "RCDATA") {
            // The key is read in its own statement because C++ leaves the order of argument
            // evaluation open; inside the call, the body could be parsed before the key.
            ResourceKey k = key();
            add(RT_RCDATA, std::move(k), dataBody(), place);
        } else if (word == "RESOURCE") {
            uint16_t type = static_cast<uint16_t>(number("a resource type", 1, 0xFFFF));
            ResourceKey k = key();
            add(type, std::move(k), dataBody(), place);
        } else if (word == "BITMAP") {
            ResourceKey k = key();
            add(RT_BITMAP, std::move(k), bitmapResource(readNamedFile(), place), place);
        } else if (word == "ICON") {
            ResourceKey k = key();
            addIconFile(set_, k, readNamedFile(), place);
        } else if (word == "CURSOR") {
            ResourceKey k = key();
            addCursorFile(set_, k, readNamedFile(), place);
        } else if (word == "DIALOG")
            dialog(place);
        else
            lex_.fail(place.line, "unknown statement '" + word + "'");
    }

    void stringTable() {
        expectPunct('{');
        // An unclosed table cannot loop for ever: at the end of the file number() fails, as End is
        // not a number.
        while (!isPunct('}')) {
            SourcePlace place = here();
            uint32_t id = static_cast<uint32_t>(number("a string id", 0, MAX_ID));
            skipComma();
            std::u16string text = string16("the string's text");
            skipComma();
            if (text.empty())
                lex_.fail(place.line, "string " + std::to_string(id) + " is empty; an empty entry reads as missing");
            // The limit counts UTF-16 units, so a character above 0xFFFF uses two of them.
            if (text.size() > MAX_STRING_UNITS)
                lex_.fail(place.line, "string " + std::to_string(id) + " is longer than 65535 UTF-16 units");
            // emplace() leaves an existing entry alone, so on a duplicate it->second still holds
            // the first definition's place for the message. As the set is shared, this also
            // catches duplicates between scripts.
            auto [it, fresh] = set_.strings.emplace(id, StringEntry{std::move(text), place});
            if (!fresh)
                lex_.fail(place.line, "string " + std::to_string(id) + " is defined twice (first at " +
                                          it->second.place.file + ":" + std::to_string(it->second.place.line) + ")");
        }
        advance();
    }

    // Raw data: FILE "path", or { items }.
    std::vector<uint8_t> dataBody() {
        // FILE is special only at this position, after the key; a resource may itself be named
        // FILE.
        if (isWord("FILE")) {
            advance();
            return readNamedFile();
        }
        std::vector<uint8_t> out;
        expectPunct('{');
        while (!isPunct('}')) {
            if (tok_.kind == TokenKind::String) {
                // Strings go in as they are, without terminator or padding. A script that needs an
                // ending zero writes \0 or a byte item.
                std::string s = toUtf8(tok_.text);
                out.insert(out.end(), s.begin(), s.end());
                advance();
            } else if (tok_.kind == TokenKind::WideString) {
                putText16(out, toUtf16(tok_.text));
                advance();
            } else if (isWord("byte") || isWord("word") || isWord("dword"))
                numbers(out);
            else
                fail("expected a string, L\"string\", byte, word or dword but found " + describe());
            skipComma();
        }
        advance();
        return out;
    }

    // byte|word|dword followed by one or more numbers.
    void numbers(std::vector<uint8_t>& out) {
        std::string width = tok_.word;
        advance();
        int bytes = width == "byte" ? 1 : width == "word" ? 2 : 4;
        // The range covers both signed and unsigned readings of the width. For byte, high is 255
        // and low is -(127) - 1 = -128; for word they are 65535 and -32768.
        int64_t high = bytes == 4 ? 0xFFFFFFFFll : (1ll << (8 * bytes)) - 1;
        int64_t low = -(high / 2) - 1;
        bool any = false;
        while (tok_.kind == TokenKind::Number) {
            // A negative value wraps to its two's complement form, so -1 becomes 0xFFFFFFFF before
            // it is stored.
            uint32_t v = static_cast<uint32_t>(number(width.c_str(), low, high));
            if (bytes == 1)
                put8(out, v);
            else if (bytes == 2)
                put16(out, v);
            else
                put32(out, v);
            any = true;
            // Taking the comma here lets the list go on or end: in "byte 1, 2, word 3" the second
            // comma is used up and the name word stops the loop.
            if (isPunct(',')) advance();
        }
        if (!any) fail("expected a number after " + width);
    }

    // A style expression: terms joined by '|'; NOT term clears bits from what the statement adds by itself.
    void styleExpression(uint32_t& set, uint32_t& cleared) {
        // Results are added to set and cleared and neither is reset here, so the caller must start
        // both at zero and may call again to accumulate.
        for (;;) {
            bool negate = isWord("NOT");
            if (negate) advance();
            uint32_t v;
            // Accepts 32-bit values in either sign form; -1 gives all bits set.
            if (tok_.kind == TokenKind::Number)
                v = static_cast<uint32_t>(number("a style", -0x80000000ll, 0xFFFFFFFFll));
            else if (tok_.kind == TokenKind::Name) {
                auto known = styleValue(tok_.word);
                if (!known) fail("unknown style name '" + tok_.word + "'");
                v = *known;
                advance();
            } else
                fail("expected a style but found " + describe());
            if (negate) {
                // The bits leave set at once and are also remembered, so that the caller can take
                // them out of its defaults.
                cleared |= v;
                set &= ~v;
            } else
                set |= v;
            if (!isPunct('|')) return;
            advance();
        }
    }

    uint32_t style(uint32_t defaults) {
        uint32_t set = 0, cleared = 0;
        styleExpression(set, cleared);
        // Clearing comes last, so NOT wins wherever it stands in the expression. For a control
        // with "1 | NOT WS_VISIBLE", (0x50000000 | 1) & ~0x10000000 gives 0x40000001.
        return (defaults | set) & ~cleared;
    }

    int16_t coordinate(const char* what) { return static_cast<int16_t>(number(what, -32768, 32767)); }

    // A number becomes an id; a bare name and a quoted string both become text, which may be empty
    // when quoted.
    TemplateField nameOrId(const char* what) {
        TemplateField f;
        if (tok_.kind == TokenKind::Number) {
            f.isId = true;
            f.id = static_cast<uint16_t>(number(what, 0, MAX_ID));
        } else if (tok_.kind == TokenKind::Name) {
            f.text = toUtf16(std::u32string(tok_.word.begin(), tok_.word.end()));
            advance();
        } else
            f.text = string16(what);
        return f;
    }

    void dialog(const SourcePlace& place) {
        ResourceKey k = key();
        DialogSpec d;
        d.x = coordinate("x");
        skipComma();
        d.y = coordinate("y");
        skipComma();
        d.cx = coordinate("width");
        skipComma();
        d.cy = coordinate("height");
        bool styled = false;
        // Kept apart until the header is finished, since the defaults depend on whether a STYLE
        // line appears at all.
        uint32_t styleSet = 0, styleCleared = 0;
        // Header lines may come in any order and may repeat. Repeated STYLE lines accumulate,
        // while a repeated EXSTYLE, CAPTION, FONT, CLASS or MENU replaces the earlier value.
        while (!isPunct('{')) {
            if (isWord("STYLE")) {
                advance();
                styleExpression(styleSet, styleCleared);
                styled = true;
            } else if (isWord("EXSTYLE")) {
                advance();
                d.exStyle = style(0);
            } else if (isWord("CAPTION")) {
                advance();
                d.caption = string16("the caption");
            } else if (isWord("FONT")) {
                advance();
                d.hasFont = true;
                d.pointSize = static_cast<uint16_t>(number("a point size", 1, 0xFFFF));
                skipComma();
                d.faceName = string16("the font's face name");
            } else if (isWord("CLASS")) {
                advance();
                d.windowClass = nameOrId("the dialog class");
            } else if (isWord("MENU")) {
                advance();
                d.menu = nameOrId("the menu");
            } else
                fail("expected STYLE, EXSTYLE, CAPTION, FONT, CLASS, MENU or '{' but found " + describe());
        }
        // Without a STYLE line a dialog is a bordered pop-up with a system menu.
        uint32_t defaults = styled ? 0 : WS_POPUP | WS_BORDER | WS_SYSMENU;
        // With no STYLE line, both masks are zero and the result is 0x80880000.
        d.style = (defaults | styleSet) & ~styleCleared;
        advance();
        while (!isPunct('}')) d.controls.push_back(control());
        advance();
        // Refused before encoding, at the line of the DIALOG statement, because tok_ is already
        // past the closing brace.
        if (d.controls.size() > 0xFFFF) lex_.fail(place.line, "too many controls");
        add(RT_DIALOG, std::move(k), encodeDialog(d), place);
    }

    // CONTROL text, id, class, style, x, y, width, height [, extended style]
    ControlSpec control() {
        if (!isWord("CONTROL")) fail("expected CONTROL or '}' but found " + describe());
        advance();
        ControlSpec c;
        // nameOrId() would take a bare word as text, so it is refused first; this catches a
        // control whose text was left out and that starts with a name.
        if (tok_.kind == TokenKind::Name) fail("a control's text must be a string or a resource id");
        c.text = nameOrId("the control's text");
        skipComma();
        // The cast turns -1 into 0xFFFF, the same stored id as 65535.
        c.id = static_cast<uint16_t>(number("a control id", -1, MAX_ID));
        skipComma();
        TemplateField cls = nameOrId("the control's class");
        // Numbers are refused even though nameOrId() accepts them, and so is an empty quoted name.
        if (cls.isId || cls.text.empty()) fail("a control's class must be a name");
        c.className = cls.text;
        skipComma();
        // A style has to be present even if only 0, since styleExpression() demands at least one
        // term.
        c.style = style(WS_CHILD | WS_VISIBLE);
        skipComma();
        c.x = coordinate("x");
        skipComma();
        c.y = coordinate("y");
        skipComma();
        c.cx = coordinate("width");
        skipComma();
        c.cy = coordinate("height");
        // This comma is not optional: it alone tells that an extended style follows. Without it
        // the next token must be CONTROL or '}'.
        if (isPunct(',')) {
            advance();
            c.exStyle = style(0);
        }
        return c;
    }

    ResourceSet& set_;
    ScriptLexer lex_;
    const FileReader& readFile_;
    std::string folder_;
    Token tok_;
};

}  // namespace

// The returned reader keeps the bare pointer, so the list must outlive it. A null pointer means
// that no list is kept.
FileReader diskFileReader(std::vector<std::string>* readFiles) {
    return [readFiles](const std::string& path, const SourcePlace& place) {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw ScriptError(place, "cannot read the file '" + path + "'");
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) throw ScriptError(place, "cannot read the file '" + path + "'");
        // Recorded only after a successful read, in reading order; a file read twice appears
        // twice.
        if (readFiles) readFiles->push_back(path);
        return bytes;
    };
}

void parseScript(ResourceSet& set, const std::string& file, std::string_view source, const FileReader& readFile) {
    // The parser lives only for this call, so its references to source and readFile stay valid
    // throughout.
    Parser(set, file, source, readFile).run();
}

}  // namespace vkrc
