// The append form of `s = s & a & b ...`: the decision from the statement's code, the gathering
// of the text after s, and the store that adds it to s's block in place.
#include "runtime/append_form.h"

#include "core/error_ids.h"
#include "core/error_raise.h"
#include "module/code_notes.h"
#include "module/module_records.h"
#include "module/module_store.h"
#include "runtime/builtin_table.h"
#include "runtime/exec_context.h"
#include "runtime/fused_forms.h"
#include "runtime/instruction_length.h"
#include "runtime/interpreter.h"
#include "runtime/operand_text.h"
#include "runtime/script_string.h"

namespace vkscript {

namespace {

// The notes of an append statement's `&`s (NoteAppendFirst, NoteAppendLater): bits 8-15 the most
// cells the statement has above the reference to s. The last one's note holds in bits 16-23 the
// bytes from it to the instruction after the store into s that follows it (the store, or the
// conversion to String and the store).
constexpr uint32_t StoreFollows = 0xFF0000;

// How far the decision looks: longer statements take the general path.
constexpr uint32_t MostAppends = 64;
constexpr int MostDepth = 64;
constexpr uint32_t MostInstructions = 512;

constexpr uint16_t PlainString = uint16_t(ValueType::String);
constexpr uint16_t StringReference = uint16_t(ValueType::String) | ByRef;

uint16_t u16At(const uint8_t* at) { return uint16_t(at[0] | (at[1] << 8)); }

// The cells an instruction of an expression takes from the operand stack and leaves there,
// for the instructions whose effect is fixed by their code alone; false for any other (calls,
// member accesses, jumps, boundaries), which ends the decision.
bool stackEffect(const uint8_t* at, int* pops, int* pushes) {
    uint8_t op = at[0];
    *pops = 0;
    *pushes = 1;
    if ((op >= opPushErr && op <= opPushErrText) || (op >= opPushMe && op <= opPushVariable) ||
        op == opPushObjectOfVariable || (op >= opPushModuleScalar && op <= opRefMemberScalar) || op == opPushListTag ||
        (op >= opPushText && op <= opPushWordAs)) {
        if (op == opRefObjectMember) *pops = 1;  // the object or record whose member it is
        return true;
    }
    if (op == opErrorTextOf || (op >= opMakeVariant && op <= opToString) || (op >= opNegate && op <= opFraction) ||
        op == opEngineValue) {
        *pops = 1;
        return true;
    }
    if (op >= opAddTyped && op <= opLike) {
        *pops = 2;
        return true;
    }
    if (op == opSubscript && !(at[1] & SubscriptTarget)) {
        *pops = at[1] + 1;
        return true;
    }
    if (op == opElementOfVariable) {
        *pops = at[3];
        return true;
    }
    if (op == opNop || op == opNopB) {
        *pushes = 0;
        return true;
    }
    if (op == opBuiltin) {
        uint8_t number = at[1];
        // The yields, the launches and the host's dialogs may leave the loop or let the host
        // run script code part-way.
        if (!isValidBuiltin(number) || number == builtin::Yield || number == builtin::YieldValue ||
            number == builtin::RunExternalProgram || number == builtin::StartProgram ||
            number == builtin::ActivateApplication || number == builtin::HostSignal || number == builtin::MessageBox ||
            number == builtin::MessageBoxStatement || number == builtin::InputBox || number == builtin::Pause)
            return false;
        const BuiltinDescriptor& descriptor = builtinDescriptor(number);
        *pops = descriptor.operandCount;
        *pushes = (descriptor.flags & BuiltinYields) ? 1 : 0;
        return true;
    }
    return false;
}

// The variable pushes that match a reference opcode: the same variable by the same record.
bool pushesSameVariable(uint8_t reference, uint8_t push) {
    if (push == opPushVariable) return true;
    return (reference == opRefLocal && push == opPushLocal) ||
           (reference == opRefModuleVariable && push == opPushModuleVariable) ||
           (reference == opRefMemberVariable && push == opPushMemberVariable);
}

// Looks at the statement that begins at `start` and holds the `&` at `at`: whether it is
// `reference to s; value of s; ...; &; ...; &; store` where every instruction between leaves
// s's pushed value alone and only `&`s take it. Notes every `&` of such a statement; answers
// the note of `at` (NotePlain for any other statement, noted at `at` only).
uint32_t decideAppendForm(Module* module, const uint8_t* start, const uint8_t* at) {
    const uint8_t* code = module->codeArea;
    uint32_t size = module->codeSize;
    const uint8_t* appends[MostAppends];
    uint32_t count = 0, stored = 0;
    int deepest = 2;
    if (start && start >= code && start + 6 <= code + size && start < at &&
        (start[0] == opRefLocal || start[0] == opRefModuleVariable || start[0] == opRefMemberVariable) &&
        pushesSameVariable(start[0], start[3]) && u16At(start + 1) == u16At(start + 4)) {
        uint32_t p = uint32_t(start - code) + 6;
        int depth = 1;  // the cells above the reference: s's value first
        for (uint32_t steps = 0; steps < MostInstructions && !stored; ++steps) {
            uint32_t length = instructionLengthWithin(code, p, size);
            if (!length) break;
            if (code[p] == opConcatenate && depth == 2) {
                if (count == MostAppends) break;
                appends[count++] = code + p;
                depth = 1;
                p += 1;
                if (p < size && code[p] == opAssign)
                    stored = 2;
                else if (p + 1 < size && code[p] == opToString && code[p + 1] == opAssign)
                    stored = 3;
                continue;
            }
            int pops, pushes;
            if (!stackEffect(code + p, &pops, &pushes) || pops >= depth) break;
            depth += pushes - pops;
            if (depth > MostDepth) break;
            if (depth > deepest) deepest = depth;
            p += length;
        }
    }
    if (!stored || appends[0] != at) {
        setCodeNote(code, at, NotePlain);
        return NotePlain;
    }
    for (uint32_t i = 0; i < count; ++i)
        setCodeNote(
            code, appends[i],
            (i ? NoteAppendLater : NoteAppendFirst) | uint32_t(deepest) << 8 | (i + 1 == count ? stored << 16 : 0));
    return codeNoteAt(code, at);
}

// A right operand of `&` as the operator takes it beside a String: Null and Empty are no text,
// anything else but a container is converted.
void takeAsText(Value* cell, Engine* engine) {
    if (cell->type & ContainerMask) raiseError(engine, run_error::TypeMismatch);
    ValueType t = valueType(*cell);
    if (t == ValueType::Null || t == ValueType::Empty) {
        cell->payload.bits = 0;
        cell->type = PlainString;
    } else if (t != ValueType::String) {
        valueToString(cell, engine);
    }
}

// Releases what a String cell owns and leaves it Empty.
void dropText(Engine* engine, Value* cell) {
    if (!(cell->type & FixedString)) releaseString(engine, cell->payload.string);
    setEmpty(*cell);
}

// The store of s's old value (cell `held`) and the gathered texts (the `count` cells from
// `rest` on) into s through the reference below them: in s's own block when s still holds the
// same string and nobody else does, else into a new string, as the general path's store would
// leave s. Pops the reference and every cell above it.
void storeAppended(ExecContext* context, Value* reference, Value* held, Value* rest, uint32_t count) {
    Engine* engine = context->engine;
    auto** slot = static_cast<char16_t**>(reference->payload.ref.target);
    char16_t* old = held->payload.string;
    uint32_t oldLength = stringLength(old), length = oldLength;
    for (uint32_t i = 0; i < count; ++i) length += cellText(rest[i]).length;
    bool done = false;
    if (length == oldLength) {
        // Nothing added: s's old string itself, the pushed count going to the variable.
        if (!old) old = emptyString(engine);
        held->type = 0;
        releaseString(engine, *slot);
        *slot = old;
        done = true;
    } else if (old && *slot == old && stringHeader(old)->refCount == 2) {
        // The variable and the pushed value are its only holders: the pushed count goes, and
        // the variable's string grows where it is if its block has room.
        --stringHeader(old)->refCount;
        setEmpty(*held);
        if (extendStringInPlace(engine, old, length)) {
            char16_t* at = old + oldLength;
            for (uint32_t i = 0; i < count; ++i) {
                CellText text = cellText(rest[i]);
                copyCells(at, text.chars, text.length);
                at += text.length;
            }
            done = true;
        }
    }
    if (!done) {
        char16_t* result;
        if (count == 1 && oldLength == 0 && !(rest->type & FixedString)) {
            result = rest->payload.string;  // the gathered string itself, its count moving
            rest->type = 0;
        } else {
            result = allocString(engine, length, textBytes(length, 1), 0);
            copyCells(result, old, oldLength);
            char16_t* at = result + oldLength;
            for (uint32_t i = 0; i < count; ++i) {
                CellText text = cellText(rest[i]);
                copyCells(at, text.chars, text.length);
                at += text.length;
            }
        }
        releaseString(engine, *slot);
        *slot = result;
    }
    if (held->type) dropText(engine, held);
    for (uint32_t i = 0; i < count; ++i)
        if (rest[i].type) dropText(engine, &rest[i]);
    context->regs.top = uint16_t(context->regs.top - (2 + count) * CellBytes);
}

}  // namespace

const uint8_t* appendConcatenate(ExecContext* context, const uint8_t* at) {
    Module* module = context->regs.module;
    uint32_t note = codeNoteAt(module->codeArea, at);
    if (note == NoteUndecided) note = decideAppendForm(module, context->regs.statementStart, at);
    uint32_t kind = note & NoteKindMask;
    if (kind != NoteAppendFirst && kind != NoteAppendLater) return nullptr;
    Engine* engine = context->engine;
    Value* right = stackCellFromTop(context, 0);
    Value* left = stackCellFromTop(context, 1);
    Value* held;
    Value* reference;
    if (kind == NoteAppendFirst) {
        // s's value and the reference below it: the gathering begins with the right operand.
        held = left;
        reference = stackCellFromTop(context, 2);
        if (held->type != PlainString || reference->type != StringReference || !reference->payload.ref.target)
            return nullptr;
        // The gathering holds one cell more than the general path until the store: it takes
        // that path where the cell could make a push find the stack full.
        uint32_t deepest = (note >> 8) & 0xFF;
        if (uint32_t(context->regs.top) + (deepest + StackHeadroomCells) * CellBytes > context->stackLimit)
            return nullptr;
        takeAsText(right, engine);
        if (stringLength(held->payload.string) + cellText(*right).length > MaxStringLength)
            raiseError(engine, run_error::OutOfStringSpace);
        if (!(note & StoreFollows)) return at + 1;
        storeAppended(context, reference, held, right, 1);
        return at + (note >> 16);
    }
    // A later `&`: s's value below the gathered text when the first `&` began the gathering
    // (after the general path there, the reference is where s's value would be).
    held = stackCellFromTop(context, 2);
    reference = stackCellFromTop(context, 3);
    if (held->type != PlainString || reference->type != StringReference) return nullptr;
    takeAsText(right, engine);
    if (stringLength(held->payload.string) + cellText(*left).length + cellText(*right).length > MaxStringLength)
        raiseError(engine, run_error::OutOfStringSpace);
    if (note & StoreFollows) {
        // The last `&`: both texts go to s at once, without joining them first.
        storeAppended(context, reference, held, left, 2);
        return at + (note >> 16);
    }
    concatenate(left, engine);
    popCell(context);
    return at + 1;
}

}  // namespace vkscript
