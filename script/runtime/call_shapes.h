// What the common call needs of a procedure, worked out from its records once (at the first call
// from each call site) and kept beside its module's code: the frame push and the entry read the
// shape instead of the records. Shapes go with the code area, so a module compiled or loaded
// again, replaced or freed takes its shapes with it; a call site notes only an index into its
// own module's shapes, and the common call reaches only procedures of the running module.
#pragma once
#include <cstdint>

#include "module/code_notes.h"

namespace vkscript {

struct Module;

inline constexpr uint32_t MaxShapedParameters = 8;

struct CallShape {
    const uint8_t* entry;     // the first instruction
    uint32_t depth;           // the operand cells it needs at most
    uint16_t firstParameter;  // after a Function's result
    uint16_t cells;           // the argument cells, a Function's result among them
    uint16_t localSize;       // in whole cells
    uint16_t flags;           // FrameSetUp, FrameHasResult, FrameResultVariant
    uint16_t resultCellType;  // the cell type a Function's result starts with
    uint16_t parameters;
    uint16_t procedure;
    // Each parameter's number type: it binds as a number of that type (the Variant flag
    // dropped), else the general entry binds the call.
    uint8_t parameterTypes[MaxShapedParameters];
};

struct CallShapes {
    uint32_t count;
    uint32_t capacity;
    CallShape shapes[1];
};

inline const CallShape& callShapeOf(const uint8_t* codeArea, uint32_t index) {
    return static_cast<const CallShapes*>(codeNotesHead(codeArea)->callShapes)->shapes[index];
}

// Decides and notes, for the call site `at` (a frame push naming `procedure`), whether the common
// call takes it: a Function or Sub of the module, neither declared only nor of another module,
// with a number or Variant result and at most MaxShapedParameters parameters. Answers the note:
// NoteCallShape with the shape's index in bits 16-31, or NotePlain.
uint32_t noteCallShape(Module* module, const uint8_t* at, uint16_t procedure);

}  // namespace vkscript
