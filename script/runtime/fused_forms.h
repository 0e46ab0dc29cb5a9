// Fused forms of the commonest instruction sequences, decided once for each code position: the
// first run of an instruction that can begin one looks at the instructions after it and notes
// what it found beside the code (module/code_notes.h); later runs read the note instead of the
// following opcodes. The code itself stays as the compiler made it, for images, breakpoints and
// the debugger. Built with VK_GENERAL_PATHS, every fast path of the interpreter is off, so that
// the tests can run the general paths alone and compare.
#pragma once
#include <cstdint>

#include "module/code_notes.h"
#include "runtime/opcodes.h"
#include "runtime/value.h"

namespace vkscript {

#if defined(VK_GENERAL_PATHS)
inline constexpr bool FastPaths = false;
#else
inline constexpr bool FastPaths = true;
#endif

// A note: its kind in the low four bits, then per kind:
//   NoteConstantArithmetic (AddTyped or SubtractTyped after the constant): the bytes from the
//     push's end to the instruction after the operator (bits 4-7) and the number added, the
//     constant or its negation (bits 16-31, signed).
//   NoteConstantComparison (a typed comparison after the constant, tested by the conditional
//     jump after it): the bytes from the push's end to the jump (bits 4-7), the comparison as
//     one test of the variable against a bound (bits 16-31, signed: the constant or the one
//     after it), NoteComparisonEqual when the test is equality (else less than),
//     NoteJumpUnless when the jump is taken where the test fails (else where it holds).
//   NoteLoopRecord: NoteLocalStorage when the record lives in the frame's locals (else in the
//     module's variables), its storage offset in bits 16-31.
//   NoteCallShape (a frame push): the index of the procedure's call shape in bits 16-31; when
//     the call's one argument is an Integer or Long variable (an argument or a local of the
//     parameter's type), as it is or with a small constant added or subtracted, then CallBound:
//     the bytes from the variable's push to after the CallBound (bits 4-7) and the number added
//     (bits 8-15, signed); else bits 4-15 are 0.
//   NoteHeldText (a text push): the index of its held string in bits 16-31 (runtime/held_texts.h).
//   NoteStringVariable (a value push of the running module's own String variable, local or of
//     the module): NoteLocalStorage as for a loop record, its storage offset in bits 16-31.
//   NoteTargetPlain, NoteTargetCopy, NoteTargetUpdate (a typed reference push, the target of
//     an assignment): whether the instructions after it are `a = b` (Copy) or `a = b op c`
//     (Update) as the fused stores take them, or neither (Plain: the reference is just pushed).
//     Copy: b's push among the three scalar pushes (bits 4-5: 0 module, 1 argument, 2 local),
//     NoteCopyByStoreScalar when the store is a StoreScalar (else an Assign). Update: b's push
//     (bits 4-5), c's (bits 6-7, or 3 for a constant: a Long one in bits 16-31, signed, a
//     subtraction of it noted as the addition of its negation; a Double one stored), the
//     operator's place after AddTyped (bits 8-9), NoteUpdateDouble for Doubles (else Longs),
//     the bytes from b's push to the instruction after the store (bits 11-14).
//   NoteStatementForm (a typed reference push or a typed push, the statement's first
//     instruction): the statement runs from a form (runtime/statement_forms.h), its place in
//     the module's forms in 8-byte units in bits 16-31.
inline constexpr uint32_t NoteUndecided = 0;
inline constexpr uint32_t NotePlain = 1;
inline constexpr uint32_t NoteConstantArithmetic = 2;
inline constexpr uint32_t NoteConstantComparison = 3;
inline constexpr uint32_t NoteLoopRecord = 4;
inline constexpr uint32_t NoteCallShape = 5;
inline constexpr uint32_t NoteHeldText = 6;
inline constexpr uint32_t NoteStringVariable = 7;
inline constexpr uint32_t NoteTargetPlain = 8;
inline constexpr uint32_t NoteTargetCopy = 9;
inline constexpr uint32_t NoteTargetUpdate = 10;
inline constexpr uint32_t NoteStatementForm = 11;
// An append statement's first `&` and those after it (runtime/append_form.cpp).
inline constexpr uint32_t NoteAppendFirst = 14;
inline constexpr uint32_t NoteAppendLater = 15;
inline constexpr uint32_t NoteKindMask = 15;
inline constexpr uint32_t NoteLocalStorage = 16;
inline constexpr uint32_t NoteComparisonEqual = 256;
inline constexpr uint32_t NoteJumpUnless = 512;
inline constexpr uint32_t NoteCopyByStoreScalar = 64;
inline constexpr uint32_t NoteUpdateConstant = 3;  // c's place (bits 6-7) when it is a constant
inline constexpr uint32_t NoteUpdateDouble = 1024;

// The small constant of an Integer or Long type that the instruction at `at` pushes, if it
// pushes one: answers the instruction after it, or nullptr.
[[gnu::always_inline]] inline const uint8_t* smallConstantAt(const uint8_t* at, uint8_t type, int32_t* constant) {
    uint32_t code = at[0];
    if (code == opPushSmallAs && at[2] == type) {
        *constant = int8_t(at[1]);
        return at + 3;
    }
    if (type == uint8_t(ValueType::Long)) {
        if (code - opPushLongMinusOne < 3u) {
            *constant = int32_t(code) - opPushLongZero;
            return at + 1;
        }
    } else if (code - opPushIntegerMinusOne < 3u) {
        *constant = int32_t(code) - opPushIntegerZero;
        return at + 1;
    } else if (code == opPushInteger8) {
        *constant = int8_t(at[1]);
        return at + 2;
    }
    if (code == opPushOneAs && at[1] == type) {
        *constant = 1;
        return at + 2;
    }
    return nullptr;
}

inline bool isScalarPush(const uint8_t* at, uint8_t type) {
    return uint32_t(at[0]) - opPushModuleScalar < 3u && at[1] == type;
}

// The operator of `a = b op c` whose b is pushed at `operand` (after a's reference): the right
// operand c a variable, a Long constant (then *constant) or a stored Double, the operator a
// typed + - * / and the store of type `kind` after it. Answers the operator, or nullptr.
[[gnu::always_inline]] inline const uint8_t* updateOperatorAt(const uint8_t* operand, uint8_t kind, int32_t* constant) {
    if (!isScalarPush(operand, kind)) return nullptr;
    const uint8_t* right = operand + 4;
    const uint8_t* at = isScalarPush(right, kind)          ? right + 4
                        : kind == uint8_t(ValueType::Long) ? smallConstantAt(right, kind, constant)
                        : right[0] == opPushStoredValue    ? right + 3
                                                           : nullptr;
    if (!at || uint32_t(at[0]) - opAddTyped > uint32_t(opDivideTyped - opAddTyped) || at[1] != opStoreScalar ||
        at[2] != kind)
        return nullptr;
    return at;
}

// Decides and notes the form of the typed reference push at `start` (the instructions after
// it begin at `after`): NoteTargetCopy, NoteTargetUpdate or NoteTargetPlain. Answers the note.
uint32_t noteAssignmentTarget(const uint8_t* codeArea, const uint8_t* start, const uint8_t* after, uint8_t type);

// Decides and notes the form of the typed push at `start` whose operands end at `after`: an
// Integer or Long variable with a small constant added, subtracted or compared (the comparison
// then tested by a conditional jump), or a plain push. Answers the note.
uint32_t noteScalarPush(const uint8_t* codeArea, const uint8_t* start, const uint8_t* after, uint8_t type);

}  // namespace vkscript
