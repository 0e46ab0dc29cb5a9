// The Format function's three small languages (number, date and string formats), the named
// formats' own routines and the default text of dates. Results are new Strings left in the cell.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/value.h"

namespace vkscript {

struct Engine;

// The longest text a format builds; longer raises 14.
inline constexpr uint32_t FormatTextLimit = 31999;

// One section of a format text: where it starts and how many characters it has.
struct FormatSection {
    const char16_t* start = nullptr;
    uint32_t length = 0;
    bool present = false;
};

// Formats the value in cells[0] by the String in cells[1] (left there for the caller to release).
void formatValue(Value* cells, Engine* engine);
// Formats by a format text of `length` characters (null or empty: the general routine).
void formatByText(Value* cell, Engine* engine, const char16_t* format, uint32_t length);

// Named format 1: the locale's currency layout.
void formatCurrencyDefault(Value* cell, Engine* engine);
// Null gives "", a nonzero value the true text, zero the false text.
void formatTruthText(Value* cell, Engine* engine, const char16_t* trueText, const char16_t* falseText);
// Null gives "", anything else its default text.
void formatGeneral(Value* cell, Engine* engine);

// Targets of prepareFormatValue.
inline constexpr int FormatKeepType = 1, FormatAsDouble = 5, FormatAsDate = 7;
// Empty and Null become Null; a String becomes a number or a Date when it reads as one (else it
// stays and false is answered: the string is the result); numbers become Doubles or Dates.
bool prepareFormatValue(Value* cell, Engine* engine, int target);

// The sections of a format text split at ";": at most `most` of them.
uint32_t splitFormatSections(const char16_t* format, uint32_t length, FormatSection* sections, uint32_t most);

// The section for the prepared value: Null the fourth, negative the second, zero the third,
// positive the first; a missing second or third falls back to the first (*fellBack set). -1 when
// the chosen section is missing or empty (the result is the empty string).
int chooseFormatSection(const Value* cell, const FormatSection* sections, uint32_t count, bool* fellBack);

// The language parts of a format: a number, date or string format.
enum class FormatKind { Number, Date, String };
FormatKind classifyFormat(Engine* engine, const char16_t* format, uint32_t length);

void formatNumber(Value* cell, Engine* engine, const FormatSection* sections, uint32_t count);
void formatDateValue(Value* cell, Engine* engine, const FormatSection* sections, uint32_t count);
void formatString(Value* cell, Engine* engine, const FormatSection* sections, uint32_t count);

// Length of the date token spelled at text (0 when none); its code in *code (0x80: upper case).
uint32_t matchDateToken(Engine* engine, const char16_t* text, uint32_t left, uint8_t* code, bool localePattern);

// Output text with the limit of 14 checked as it grows.
class FormatOutput {
public:
    explicit FormatOutput(Engine* engine) : engine_(engine) {}
    void add(char16_t c);
    void add(const char16_t* text);
    void addFront(const std::u16string& text);
    std::u16string& text() { return text_; }
    // Replaces the cell's content by a String of the text.
    void storeInto(Value* cell);

private:
    void check(size_t more);
    Engine* engine_;
    std::u16string text_;
};

}  // namespace vkscript
