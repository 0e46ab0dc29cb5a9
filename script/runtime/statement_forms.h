// Typed expression statements run from a form made at their first run: a small register
// program over plain doubles and longs, noted beside the code (module/code_notes.h), for a
// statement whose code pushes only Long and Double variables and constants, computes with the
// typed operators, Mod, comparisons and their And/Or, and ends in a store into a variable of its
// type or in a conditional jump. The code stays as the compiler made it. The form has no side
// effect before its store: where any step would be refused (overflow, a zero divisor, a result
// that is not finite, too little stack for the instructions' pushes) it gives up and the
// statement runs instruction by instruction, which raises as the instructions define.
// Statements of these kinds that follow each other, each behind its marker, are joined into one
// block from the first one's form: the markers between them run inside it as the interpreter
// runs them (a marker made a breakpoint, or one that needs attention, leaves the block there),
// with the jumps of If, Else and Do and the step of a Long For loop going up; a statement that
// gives up leaves the block at its first instruction, the ones before it done.
#pragma once
#include <cstdint>

#include "module/code_notes.h"

namespace vkscript {

struct ExecContext;
struct Module;

// The forms of a module's code, one block given up with the notes.
struct StatementForms {
    uint32_t used;      // bytes of forms from the block's end of head on
    uint32_t capacity;  // bytes there is room for
};

// A form: its constants (8 bytes each, the first last), the head, then its steps (4 bytes each).
// The note gives the head's place.
struct StatementForm {
    int32_t next;    // from the statement's first instruction to where the run goes on (a jump: not taken)
    int32_t taken;   // a conditional jump taken: where the run goes on
    uint16_t reach;  // stack bytes above the top that the instructions' pushes reach
    uint16_t constantCount;
    uint16_t stepCount;
    uint16_t unused;
};
static_assert(sizeof(StatementForm) == 16);

inline const StatementForm* statementFormOf(const uint8_t* codeArea, uint32_t note) {
    const auto* forms = static_cast<const StatementForms*>(codeNotesHead(codeArea)->statementForms);
    return reinterpret_cast<const StatementForm*>(reinterpret_cast<const uint8_t*>(forms + 1) + (note >> 16) * 8);
}

// The first run of the typed reference push at `start` (the instructions after it at `after`),
// the target of an assignment: decides the fused store (fused_forms.h) or, failing one, a form.
// Answers the note.
uint32_t noteStatementTarget(Module* module, const uint8_t* start, const uint8_t* after, uint8_t type);

// The first run of the typed push at `start` that is not the right operand of the operator
// after it: a form when the instructions from it are a condition that a conditional jump tests,
// else the fused forms with a constant (fused_forms.h). Answers the note.
uint32_t noteStatementPush(Module* module, const uint8_t* start, const uint8_t* after, uint8_t type);

// Runs the form of the statement at `start`, the stack top and limit as the interpreter has
// them (`target` the storage the reference stands for, when the form ends in a store): where the
// run goes on, or nullptr when the form gives up (nothing changed).
// On 32-bit x86 its first three arguments come in registers: it runs several times a statement.
#if defined(__i386__)
#define STATEMENT_FORM_CALL __attribute__((regparm(3)))
#else
#define STATEMENT_FORM_CALL
#endif
STATEMENT_FORM_CALL const uint8_t* runStatementForm(ExecContext* context, const StatementForm* form,
                                                    const uint8_t* start, void* target, int32_t pushLimit);

}  // namespace vkscript
