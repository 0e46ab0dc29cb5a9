// The cut of a text compared in place with a literal, and the jump on the truth.
#include "runtime/text_fast_paths.h"

#include "module/code_notes.h"
#include "module/module_store.h"
#include "runtime/builtin_routines.h"
#include "runtime/compare_text.h"
#include "runtime/exec_context.h"
#include "runtime/fused_forms.h"
#include "runtime/held_texts.h"
#include "runtime/script_string.h"

namespace vkscript {

const uint8_t* compareMidText(ExecContext* context, const uint8_t* at) {
    // Mid$ (2 bytes), the conversion of its result, the literal (3), the comparison, the jump (3).
    Module* module = context->regs.module;
    if (at + 10 > module->codeArea + module->codeSize) return nullptr;
    const uint8_t* push = at + 3;
    uint8_t comparison = at[6], jump = at[7];
    if (at[2] != opToString || push[0] != opPushText || comparison < opLessTyped || comparison > opNotEqualTyped ||
        (jump | 1) != opJumpIfTrue)
        return nullptr;
    uint32_t note = codeNoteAt(module->codeArea, push);
    if ((note & NoteKindMask) != NoteHeldText) return nullptr;  // the general path holds it first
    Value* first = stackCellFromTop(context, 2);
    Engine* engine = context->engine;
    uint32_t start, count;
    if (!plainMidOperands(first, engine, &start, &count)) return nullptr;
    char16_t* source = first->payload.string;
    const char16_t* text = heldText(module->codeArea, note);
    int sign = compareText(engine, source + start, count, text, stringLength(text), runningCompareOption(engine));
    // Which of less, equal and greater each comparison holds for, by opcode from less on.
    static constexpr uint8_t holds[6] = {1, 1 | 2, 2, 2 | 4, 4, 1 | 4};
    bool truth = (holds[comparison - opLessTyped] >> (sign < 0 ? 0 : sign == 0 ? 1 : 2)) & 1;
    releaseString(engine, source);
    context->regs.top = uint16_t(context->regs.top - 3 * CellBytes);  // the numbers own nothing
    const uint8_t* displacement = at + 8;
    if ((jump == opJumpIfTrue) == truth)
        return displacement + 2 + int16_t(uint16_t(displacement[0] | (displacement[1] << 8)));
    return displacement + 2;
}

}  // namespace vkscript
