// The keyword table: the 333 token texts of the language module and a case-insensitive hash of
// them. Open addressing over 800 slots; tokens go in by increasing number, so of two tokens with
// one text the lookup finds the lower. The texts lie end to end in one block, each followed by a
// 0, converted straight into it (an engine's creation builds this table).
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

#include "compiler/compiler_services.h"

namespace vkscript {

class CompilerServices;

struct KeywordTable {
public:
    static constexpr int TokenCount = 333;
    static constexpr int SlotCount = 800;
    static constexpr std::uint16_t ProbeDivisor = 82;  // 65,535 / 82 stays below SlotCount

    // Loads resource n + 1 as the text of token n (a missing one is empty and matches nothing).
    explicit KeywordTable(CompilerServices& services);

    // Token whose text equals the word (ASCII letters case-insensitive), or -1.
    int lookup(std::u16string_view word) const;
    // The same for a separate text: longer than every keyword is -1 at once.
    int lookupText(std::u16string_view text) const;
    // The text of a token; a 0 follows it in the block, so data() is a terminated text.
    std::u16string_view text(int token) const { return {characters_.get() + starts_[token], lengths_[token]}; }
    int longestKeyword() const { return longestKeyword_; }
    // Lengths of the texts the directive scanner and the word classifier compare often, in the
    // order: 2, 42, 40, 41, 53, 240, 44, 35, 28, 43, 37, 36, 21, 23, 22.
    std::uint8_t frequentLength(int index) const { return frequentLengths_[index]; }
    // Slot reached by the last lookup.
    int lastProbeSlot() const { return probeSlot_; }

    static std::uint16_t hash(std::u16string_view word, char16_t (*upper)(char16_t));
    static int firstSlot(std::uint16_t h) { return h % SlotCount; }
    static int nextSlot(std::uint16_t& h) {
        h = static_cast<std::uint16_t>(h * 263 + 1);
        return h / ProbeDivisor;
    }
    static bool sameWord(std::u16string_view word, std::u16string_view text);

private:
    int keywordSlot(int token) const;

    std::unique_ptr<char16_t[]> characters_;
    std::uint32_t starts_[TokenCount];
    std::uint16_t lengths_[TokenCount];
    std::int16_t slots_[SlotCount];
    int longestKeyword_ = 0;
    std::uint8_t frequentLengths_[15] = {};
    mutable int probeSlot_ = 0;
};

}  // namespace vkscript
