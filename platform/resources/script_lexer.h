// Tokens of a resource script: numbers, strings, names and punctuation, with their lines.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include "resource_set.h"

namespace vkrc {

enum class TokenKind { End, Number, String, WideString, Name, Punct };

struct Token {
    TokenKind kind = TokenKind::End;
    int line = 0;
    int64_t number = 0;   // Number
    std::u32string text;  // String, WideString: the decoded characters
    std::string word;     // Name, Punct: as written
};

class ScriptLexer {
public:
    ScriptLexer(std::string file, std::string_view source);
    // The next token; adjacent string literals of one kind are joined into one.
    Token next();
    const std::string& file() const { return file_; }
    [[noreturn]] void fail(int line, const std::string& message) const;

private:
    Token lexOne();
    void skipBlanksAndComments();
    Token lexNumber();
    Token lexString(TokenKind kind);
    char32_t lexEscape();
    char32_t lexUtf8();
    int peek(size_t ahead = 0) const {
        return at_ + ahead < src_.size() ? static_cast<unsigned char>(src_[at_ + ahead]) : -1;
    }

    std::string file_;
    std::string_view src_;
    size_t at_ = 0;
    int line_ = 1;
    bool havePending_ = false;
    Token pending_;
};

// UTF-16 and UTF-8 forms of decoded script text.
std::u16string toUtf16(const std::u32string& text);
std::string toUtf8(const std::u32string& text);

}  // namespace vkrc
