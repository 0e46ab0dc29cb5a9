// Names of parameterised test cases that read as words, so `ctest -R` finds a case and a failure
// names it: the words of a text that tells the case (letters and digits kept, a few signs spelt
// out, every other run of characters one '_'), then the case's position where two cases could
// read the same.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <string_view>

namespace case_names {

inline void appendWord(std::string& out, const char* word) {
    if (!out.empty() && out.back() != '_') out.push_back('_');
    out += word;
    out.push_back('_');
}

// The words of a text: at most 40 characters, never empty.
template <class Char>
std::string words(std::basic_string_view<Char> text) {
    std::string out;
    for (Char c : text) {
        if (c < 0x80 && std::isalnum(static_cast<unsigned char>(c))) {
            out.push_back(static_cast<char>(c));
        } else if (c == '-') {
            appendWord(out, "minus");
        } else if (c == '+') {
            appendWord(out, "plus");
        } else if (c == '.') {
            appendWord(out, "dot");
        } else if (!out.empty() && out.back() != '_') {
            out.push_back('_');
        }
        if (out.size() >= 40) break;
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out.empty() ? "empty" : out;
}

inline std::string words(const char* text) { return words(std::string_view(text ? text : "")); }
inline std::string words(const std::string& text) { return words(std::string_view(text)); }
inline std::string words(const char16_t* text) { return words(std::u16string_view(text ? text : u"")); }
inline std::string words(const std::u16string& text) { return words(std::u16string_view(text)); }
inline std::string words(double value) {
    std::ostringstream text;
    text << value;
    return words(text.str());
}

// Words and the position of the case.
template <class Text>
std::string numbered(const Text& text, size_t index) {
    return words(text) + "_" + std::to_string(index);
}

}  // namespace case_names

// The name generator of suites whose case carries a `name` of its own.
struct CaseNamedByItsName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};
