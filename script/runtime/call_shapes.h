// What the common call needs of a procedure, worked out from its records once (at the first call
// from each call site) and kept beside its module's code: the frame push and the entry read the
// shape instead of the records. Shapes go with the code area, so a module compiled or loaded
// again, replaced or freed takes its shapes with it; a call site notes only an index into its
// own module's shapes, and the common call reaches only procedures of the running module.
#pragma once
#include <cstdint>

#include "module/code_notes.h"
#include "runtime/exec_context.h"

namespace vkscript {

struct Module;

inline constexpr uint32_t MaxShapedParameters = 8;

struct CallShape {
    // The callee's registers as its entry sets them, with the offsets that depend on where the
    // frame lies (top, frameOffset, argumentBase, localBase, stackFloor) counted from the frame.
    RegisterBlock entered;
    uint32_t room;  // stack bytes from the frame up: frame, arguments, locals, operands, headroom
    uint16_t procedure;
    uint16_t resultCellType;  // the cell type a Function's result starts with
    uint16_t pushedTop;       // the top after the push, from the frame: its mark cell or the result cell
    uint16_t firstArgument;   // from the frame
    uint16_t lastArgument;    // from the frame: the top once the arguments are pushed (0: no common entry)
    // Each parameter's number or String type (or ShapedVariant), then a 0: it binds as a value of
    // that type (the Variant
    // flag dropped), or, where its bit in byReference is set (the parameter declared by
    // reference), also as a reference to a variable of that type, kept as it is; else the
    // general entry binds the call.
    uint8_t parameterTypes[MaxShapedParameters + 1];
    uint8_t byReference;
};
static_assert(sizeof(CallShape) == 128);
// The parameter type of a Variant parameter: a plain value (neither a reference nor an array or
// List) binds as it is, and a by-reference one keeps a reference to a variable of a simple type.
inline constexpr uint8_t ShapedVariant = 0x7F;

struct CallShapes {
    uint32_t count;
    uint32_t capacity;
    CallShape shapes[1];
};

inline const CallShape& callShapeOf(const uint8_t* codeArea, uint32_t index) {
    return static_cast<const CallShapes*>(codeNotesHead(codeArea)->callShapes)->shapes[index];
}

// A pending frame of the common push is lean: of its seven cells only the mark is written, with
// what the general entry needs to make the whole request (makeWholeRequest) and the shape, with
// the generation of the module's notes it was taken from. Code written while the call waits for
// its arguments (a statement compiled while the run is stopped) drops the shapes, and the entry
// then takes the general path. A request pushProcedureFrame makes has a null mark pointer.
inline constexpr uint32_t FrameMarkCell = 6 * CellBytes;              // offset of the 7th cell in a frame
inline constexpr uint32_t LeanProcedure = FrameMarkCell;              // 16 bits
inline constexpr uint32_t LeanPrevious = FrameMarkCell + 2;           // the pending frame before, 16 bits
inline constexpr uint32_t LeanGeneration = FrameMarkCell + 4;         // 32 bits
inline constexpr uint32_t LeanShape = FrameMarkCell + CellBytes - 4;  // the mark's pointer
static_assert(sizeof(Value) == CellBytes && offsetof(Value, type) == 8 && offsetof(Value, pointer) == 12);

// Makes the lean request of the pending frame, if it is one, whole as pushProcedureFrame makes
// it. The caller's registers are the running ones.
void makeWholeRequest(ExecContext* context);

// Decides and notes, for the call site `at` (a frame push naming `procedure`), whether the common
// call takes it: a Function or Sub of the module, neither declared only nor of another module,
// with a number or Variant result and at most MaxShapedParameters parameters. Answers the note:
// NoteCallShape with the shape's index in bits 16-31, or NotePlain.
uint32_t noteCallShape(Module* module, const uint8_t* at, uint16_t procedure);

}  // namespace vkscript
