// Keyword table: building it from the language module's texts, the hash and the probe.
#include "compiler/keyword_table.h"

#include "compiler/compiler_services.h"

#include <stdexcept>

namespace vkscript {

namespace {
constexpr int FrequentTokens[15] = {2, 42, 40, 41, 53, 240, 44, 35, 28, 43, 37, 36, 21, 23, 22};

char16_t asciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }
}  // namespace

std::uint16_t KeywordTable::hash(std::u16string_view word, char16_t (*upper)(char16_t)) {
    std::uint16_t h = static_cast<std::uint16_t>(word.size());
    unsigned shift = 0;
    for (char16_t c : word) {
        char16_t u = c < 128 ? asciiUpper(c) : upper(c);
        h = static_cast<std::uint16_t>(h + static_cast<std::uint16_t>(u << shift));
        shift = (shift + 4) % 16;
    }
    return h;
}

bool KeywordTable::sameWord(std::u16string_view word, std::u16string_view text) {
    if (word.size() != text.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] >= 128 || text[i] >= 128) return false;
        if (asciiUpper(word[i]) != asciiUpper(text[i])) return false;
    }
    return true;
}

KeywordTable::KeywordTable(CompilerServices& services) {
    for (auto& slot : slots_) slot = -1;
    for (int token = 0; token < TokenCount; ++token) {
        texts_[token] = services.loadText(static_cast<std::uint16_t>(token + 1));
        if (static_cast<int>(texts_[token].size()) > longestKeyword_)
            longestKeyword_ = static_cast<int>(texts_[token].size());
    }
    for (int token = 0; token < TokenCount; ++token) {
        int slot = keywordSlot(token);
        if (slots_[slot] < 0) slots_[slot] = static_cast<std::int16_t>(token);
    }
    for (int i = 0; i < 15; ++i) frequentLengths_[i] = static_cast<std::uint8_t>(texts_[FrequentTokens[i]].size());
}

// Probes from the text's first slot to an empty one; a slot that already holds the same text
// ends the probe too, and the earlier (lower) token keeps it.
int KeywordTable::keywordSlot(int token) const {
    std::uint16_t h = hash(texts_[token], asciiUpper);
    int slot = firstSlot(h);
    for (int probes = 0; slots_[slot] >= 0 && !sameWord(texts_[slots_[slot]], texts_[token]); ++probes) {
        if (probes == SlotCount) throw std::length_error("keyword table full");
        slot = nextSlot(h);
    }
    return slot;
}

int KeywordTable::lookup(std::u16string_view word) const {
    if (word.find(u'~') != std::u16string_view::npos) return -1;
    // Characters above 127 never match, so their case mapping cannot matter here.
    std::uint16_t h = hash(word, asciiUpper);
    int slot = firstSlot(h);
    for (int probes = 0; slots_[slot] >= 0 && probes < SlotCount; ++probes) {
        if (sameWord(word, texts_[slots_[slot]])) {
            probeSlot_ = slot;
            return slots_[slot];
        }
        slot = nextSlot(h);
    }
    probeSlot_ = slot;
    return -1;
}

int KeywordTable::lookupText(std::u16string_view text) const {
    if (static_cast<int>(text.size()) > longestKeyword_) return -1;
    return lookup(text);
}

}  // namespace vkscript
