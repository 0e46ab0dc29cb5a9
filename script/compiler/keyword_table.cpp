// Keyword table: building it from the language module's texts, the hash and the probe.
#include "compiler/keyword_table.h"

#include "compiler/compiler_services.h"

#include <algorithm>
#include <cstddef>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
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
// above 127 never matches, so its case mapping cannot matter). The table's build hashes every
// character of 333 texts: eight characters at a time take the shifts 0, 4, 8, 12, 0, 4, 8, 12
// as products cut to 16 bits, which is what shifting each and cutting the sum gives.
std::uint16_t asciiHash(std::u16string_view word) {
    std::size_t i = 0;
    std::uint16_t h = static_cast<std::uint16_t>(word.size());
#ifdef __SSE2__
    const __m128i beforeA = _mm_set1_epi16(u'a' - 1), afterZ = _mm_set1_epi16(u'z' + 1);
    const __m128i caseBit = _mm_set1_epi16(0x20), weights = _mm_set_epi16(4096, 256, 16, 1, 4096, 256, 16, 1);
    for (; i + 8 <= word.size(); i += 8) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(word.data() + i));
        // As signed numbers characters from 0x8000 on are below 'a', so they stay as they are.
        __m128i lower = _mm_and_si128(_mm_cmpgt_epi16(c, beforeA), _mm_cmplt_epi16(c, afterZ));
        __m128i terms = _mm_mullo_epi16(_mm_sub_epi16(c, _mm_and_si128(lower, caseBit)), weights);
        terms = _mm_add_epi16(terms, _mm_srli_si128(terms, 8));
        terms = _mm_add_epi16(terms, _mm_srli_si128(terms, 4));
        terms = _mm_add_epi16(terms, _mm_srli_si128(terms, 2));
        h = static_cast<std::uint16_t>(h + _mm_cvtsi128_si32(terms));
    }
#endif
    for (unsigned shift = 0; i < word.size(); ++i, shift = (shift + 4) % 16)
        h = static_cast<std::uint16_t>(h + static_cast<std::uint16_t>(asciiUpper(word[i]) << shift));
    return h;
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
    // Lengths first: most slots met on the way hold a text of another length.
    for (int probes = 0;
         slots_[slot] >= 0 && (lengths_[slots_[slot]] != text.size() || !sameWord(this->text(slots_[slot]), text));
         ++probes) {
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
