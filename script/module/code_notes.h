// Notes the run time keeps beside a module's code: the code area is one block with a head just
// before its first byte (the address of the notes, the procedures' call shapes, the span of the
// positions noted) and, after its capacity, one 32-bit note for each code position. Notes start
// out zero (nothing decided) and describe the code as it is: any code written drops them all
// (top-level statements run as they are compiled and their code is written over), and they go
// with the area, so a module compiled or loaded again, replaced or freed has none left.
#pragma once
#include <cstdint>

namespace vkscript {

// Strings the run time holds for the code (the literal texts it pushes, made once); given up
// with the notes (module/module_memory.h: releaseHeldTexts).
struct HeldTexts;

struct CodeNotesHead {
    uint32_t* notes;     // one a code position
    void* callShapes;    // made and read by the run time; freed with the notes
    uint16_t notedFrom;  // the positions noted lie in [notedFrom, notedTo)
    uint16_t notedTo;
    uint32_t generation;   // raised whenever the notes and shapes go or the shapes move
    HeldTexts* heldTexts;  // null until the run time holds a text
    void* statementForms;  // made and read by the run time (runtime/statement_forms.h); freed with the notes
};
static_assert(sizeof(CodeNotesHead) == 24);

inline CodeNotesHead* codeNotesHead(const uint8_t* codeArea) {
    return reinterpret_cast<CodeNotesHead*>(const_cast<uint8_t*>(codeArea) - sizeof(CodeNotesHead));
}
// The note of the code position `at` of the area at `codeArea`.
inline uint32_t codeNoteAt(const uint8_t* codeArea, const uint8_t* at) {
    return codeNotesHead(codeArea)->notes[at - codeArea];
}
inline void setCodeNote(const uint8_t* codeArea, const uint8_t* at, uint32_t note) {
    CodeNotesHead* head = codeNotesHead(codeArea);
    uint32_t position = uint32_t(at - codeArea);
    if (head->notedFrom >= head->notedTo) {
        head->notedFrom = uint16_t(position);
        head->notedTo = uint16_t(position + 1);
    } else if (position < head->notedFrom) {
        head->notedFrom = uint16_t(position);
    } else if (position >= head->notedTo) {
        head->notedTo = uint16_t(position + 1);
    }
    head->notes[position] = note;
}

}  // namespace vkscript
