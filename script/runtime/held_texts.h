// Literal texts made once for each code position that pushes one and held beside the module's
// code (its notes): a push then shares the held string instead of making one. They go with the
// notes, so code written again, a module replaced or freed holds none of its old texts.
#pragma once
#include <cstdint>

#include "module/code_notes.h"
#include "runtime/script_string.h"

namespace vkscript {

struct Engine;
struct Module;

struct HeldTexts {
    uint32_t count;
    uint32_t capacity;
    char16_t* strings[1];  // `capacity` of them
};

// Makes and holds the string of the text `name` that the push at `at` pushes, and notes it.
// Answers the note.
uint32_t noteHeldText(Module* module, const uint8_t* at, uint16_t name);

// The held string of a NoteHeldText note of the module's code.
inline char16_t* heldText(const uint8_t* codeArea, uint32_t note) {
    return codeNotesHead(codeArea)->heldTexts->strings[note >> 16];
}

}  // namespace vkscript
