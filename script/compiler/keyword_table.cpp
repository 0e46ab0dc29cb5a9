// Keyword table: building it from the language module's texts, the hash and the probe.
#include "compiler/keyword_table.h"

#include "compiler/compiler_services.h"

#include <algorithm>
#include <stdexcept>

namespace vkscript {

namespace {
constexpr int FrequentTokens[15] = {2, 42, 40, 41, 53, 240, 44, 35, 28, 43, 37, 36, 21, 23, 22};

char16_t asciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

template <class Upper>
std::uint16_t hashWith(std::u16string_view word, Upper upper) {
    std::uint16_t h = static_cast<std::uint16_t>(word.size());
    unsigned shift = 0;
    for (char16_t c : word) {
        h = static_cast<std::uint16_t>(h + static_cast<std::uint16_t>(upper(c) << shift));
        shift = (shift + 4) % 16;
    }
    return h;
}

// The hash with every character upper-cased by the ASCII rule, as matching needs (a character
// above 127 never matches, so its case mapping cannot matter); inlined for the table's build.
std::uint16_t asciiHash(std::u16string_view word) {
    return hashWith(word, [](char16_t c) { return asciiUpper(c); });
}
}  // namespace

std::uint16_t KeywordTable::hash(std::u16string_view word, char16_t (*upper)(char16_t)) {
    return hashWith(word, [upper](char16_t c) { return c < 128 ? asciiUpper(c) : upper(c); });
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
    // Room for the English texts at once; a language with longer words grows the block.
    std::size_t capacity = 6144, used = 0;
    characters_.reset(new char16_t[capacity]);
    for (int token = 0; token < TokenCount; ++token) {
        if (capacity - used < KeywordTextRoom) {
            std::unique_ptr<char16_t[]> larger(new char16_t[capacity * 2]);
            std::copy(characters_.get(), characters_.get() + used, larger.get());
            characters_ = std::move(larger);
            capacity *= 2;
        }
        std::size_t length =
            services.loadKeywordText(static_cast<std::uint16_t>(token + 1), characters_.get() + used, capacity - used);
        starts_[token] = static_cast<std::uint32_t>(used);
        lengths_[token] = static_cast<std::uint16_t>(length);
        used += length + 1;
        if (static_cast<int>(length) > longestKeyword_) longestKeyword_ = static_cast<int>(length);
    }
    for (int token = 0; token < TokenCount; ++token) {
        int slot = keywordSlot(token);
        if (slots_[slot] < 0) slots_[slot] = static_cast<std::int16_t>(token);
    }
    for (int i = 0; i < 15; ++i) frequentLengths_[i] = static_cast<std::uint8_t>(lengths_[FrequentTokens[i]]);
}

// Probes from the text's first slot to an empty one; a slot that already holds the same text
// ends the probe too, and the earlier (lower) token keeps it.
int KeywordTable::keywordSlot(int token) const {
    std::u16string_view text = this->text(token);
    std::uint16_t h = asciiHash(text);
    int slot = firstSlot(h);
    for (int probes = 0; slots_[slot] >= 0 && !sameWord(this->text(slots_[slot]), text); ++probes) {
        if (probes == SlotCount) throw std::length_error("keyword table full");
        slot = nextSlot(h);
    }
    return slot;
}

int KeywordTable::lookup(std::u16string_view word) const {
    if (word.find(u'~') != std::u16string_view::npos) return -1;
    std::uint16_t h = asciiHash(word);
    int slot = firstSlot(h);
    for (int probes = 0; slots_[slot] >= 0 && probes < SlotCount; ++probes) {
        if (sameWord(word, text(slots_[slot]))) {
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
