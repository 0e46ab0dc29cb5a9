// The interpreter loop: fetch, decode operands in place, dispatch. One function with pc held in
// a local; pc is written back before anything that can raise or leave the loop, so the trap and
// the run driver always see where the instruction began its work.
// One jump table for the whole switch (bit-test clusters add compares to every dispatch), and
// each handler keeps its own dispatch jump (merging them makes every jump predict alike).
#pragma GCC optimize("no-bit-tests", "no-crossjumping", "no-gcse")
#include <cmath>
#include <cstring>

#include "module/module_records.h"
#include "core/breakpoint.h"
#include "core/error_ids.h"
#include "runtime/host_requests.h"
#include "runtime/arrays.h"
#include "runtime/assignment.h"
#include "runtime/builtin_routines.h"
#include "runtime/host_calls.h"
#include "runtime/host_creation.h"
#include "runtime/host_members.h"
#include "runtime/object_operations.h"
#include "runtime/common_call.h"
#include "runtime/execute_statement.h"
#include "runtime/forall.h"
#include "runtime/append_form.h"
#include "runtime/fused_forms.h"
#include "runtime/held_texts.h"
#include "runtime/instruction_length.h"
#include "runtime/like_match.h"
#include "runtime/method_frames.h"
#include "runtime/file_operations.h"
#include "runtime/interpreter.h"
#include "runtime/print_items.h"
#include "runtime/runtime_services.h"
#include "runtime/statement_forms.h"
#include "runtime/text_fast_paths.h"

namespace vkscript {

namespace {

// Operands are stored low byte first and at any address, so they are put together byte by byte
// instead of being loaded as a word: the bytes 34 12 give 0x1234.
inline uint16_t u16At(const uint8_t* at) { return uint16_t(at[0] | (at[1] << 8)); }
// The signed reading serves jump displacements and constants: the bytes FE FF give -2, a jump
// backwards.
inline int16_t i16At(const uint8_t* at) { return int16_t(u16At(at)); }
inline uint32_t u32At(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// The exact type word that the comparisons and PushTrue leave in a cell. truthOf tests for it
// first, because a condition mostly arrives in this form.
inline constexpr uint16_t BooleanInVariant = uint16_t(ValueType::Boolean) | InVariant;
// Marks a stack cell whose payload is a return address in the code. ReturnFromGoSub accepts no
// other cell, so a stray value left on the stack is caught instead of being jumped to.
inline constexpr uint16_t GoSubReturnType = 68;
inline constexpr int16_t MaxPrintColumn = 32000;
// With the slice armed, the clock is read at the first statement boundary of each entry and then
// at every 256th: a reading costs more than a short statement, and a slice is a clock unit long.
inline constexpr uint32_t BoundariesPerClockReading = 256;

// Payload bytes of the scalar fast paths and the typed store (Integer 2, Long and Single 4,
// Double 8); other types answer 0 and are refused.
inline int scalarBytes(uint8_t type) {
    // Indexed by ValueType: Integer 2, Long 3, Single 4 and Double 5 have a width. The zeros
    // double as the refusal that the callers test for.
    static constexpr uint8_t bytes[8] = {0, 0, 2, 4, 4, 8, 0, 0};
    return type < 8 ? bytes[type] : 0;
}

// Fixed-size copies, so the compiler moves the bytes itself instead of calling memcpy.
inline void storeScalar(void* to, const Value::Payload* from, int bytes) {
    // The last branch takes whatever is neither 4 nor 8 for a two-byte store, a width of 0
    // included, so callers have to refuse types without a width before they come here.
    if (bytes == 4)
        std::memcpy(to, from, 4);
    else if (bytes == 8)
        std::memcpy(to, from, 8);
    else
        std::memcpy(to, from, 2);
}

// The three-way order of two Doubles, as the comparison operators give it (an unordered pair
// answers Equal), and whether a typed comparison (LessTyped to NotEqualTyped) holds for it.
inline int orderOf(double a, double b) { return a < b ? CompareLess : a > b ? CompareGreater : CompareEqual; }
inline bool comparisonHolds(uint8_t code, int order) {
    // An order code is a set of bits and an operator holds when it shares one with its mask. The
    // entries follow the opcodes from LessTyped to NotEqualTyped, so LessEqualTyped accepts bit 1
    // or bit 2, while NotEqualTyped looks at bit 8 alone. The index is not checked: the code must
    // be one of these six.
    static constexpr uint8_t holds[6] = {1, 1 | 2, 2, 2 | 4, 4, 8};
    return (order & holds[code - opLessTyped]) != 0;
}

// Tells whether a cell stands for an object, looking through one reference to a Variant. A
// reference to a variable declared as an object is recognised by the type in the cell itself,
// without touching the variable. CallObject and CallNonObject use it to check the value handed to
// a call.
bool holdsObject(const Value* cell) {
    uint16_t type = cell->type & TypeMask;
    if (cell->type & ByRef) {
        if (type == uint16_t(ValueType::Variant))
            type = static_cast<const Value*>(cell->payload.ref.target)->type & TypeMask;
    }
    return type == uint16_t(ValueType::Object) || type == uint16_t(ValueType::ScriptObject) ||
           type == uint16_t(ValueType::HostObject);
}

// Answers the condition value of a cell, nonzero for true. Null is reported apart through isNull,
// with 0 as the answer, so that the conditional jumps can treat it as not true. The cell may be
// converted in place on the way, but it stays on the stack for the caller to pop.
int16_t truthOf(ExecContext* context, Value* cell, bool* isNull) {
    *isNull = false;
    // Whole type words are compared, so a reference or an Integer carrying the Variant flag does
    // not match and goes through truthValue.
    if (cell->type == BooleanInVariant || cell->type == uint16_t(ValueType::Boolean) ||
        cell->type == uint16_t(ValueType::Integer))
        return cell->payload.integer;
    truthValue(cell, context->engine);
    if ((cell->type & TypeMask) == uint16_t(ValueType::Null)) {
        *isNull = true;
        return 0;
    }
    // truthValue is expected to leave an Integer; a cell of another type counts as false.
    return cell->type == uint16_t(ValueType::Integer) ? cell->payload.integer : 0;
}

// Follows one reference to a Variant so that the Is operator sees the object inside it. The answer
// may point into a variable rather than the stack, so it may be read but not released.
const Value* objectOperand(const Value* cell) {
    if ((cell->type & ByRef) && (cell->type & TypeMask) == uint16_t(ValueType::Variant))
        return static_cast<const Value*>(cell->payload.ref.target);
    return cell;
}

// Both operands are checked before anything is popped, so a type mismatch leaves the stack as it
// was. The answer is worked out while both cells still hold their objects, and is then written
// over the left cell, which has become the top.
void isOperator(ExecContext* context) {
    Value* right = topCell(context);
    Value* left = stackCellFromTop(context, 1);
    const Value* a = objectOperand(left);
    const Value* b = objectOperand(right);
    auto objectType = [context](const Value* v) {
        uint16_t type = v->type & TypeMask;
        if (type != uint16_t(ValueType::Object) && type != uint16_t(ValueType::ScriptObject) &&
            type != uint16_t(ValueType::HostObject))
            raiseError(context->engine, run_error::TypeMismatch);
        return type;
    };
    uint16_t typeA = objectType(a);
    uint16_t typeB = objectType(b);
    // Nothing is a generic Object with a null pointer. It takes the type of the other side, so the
    // pointers alone decide: a script object variable holding null Is Nothing gives True, one
    // holding an object gives False, and Nothing Is Nothing gives True.
    if (typeA == uint16_t(ValueType::Object) && !a->payload.object) typeA = typeB;
    if (typeB == uint16_t(ValueType::Object) && !b->payload.object) typeB = typeA;
    // The comparison has to come before the pop and the release, which may end the objects whose
    // addresses it reads.
    bool same = typeA == typeB && a->payload.object == b->payload.object;
    popCell(context);
    releaseOperandCell(context->engine, left);
    setBoolean(*left, same, InVariant);
}

// Turns the number on top into a print item of the given kind with that column. A column above
// 32000 raises, a negative one becomes 0: -5 gives 0 and 32001 is an error.
void printItem(ExecContext* context, ValueType kind) {
    Value* top = topCell(context);
    coerceToInteger(top, context->engine);
    int16_t column = top->payload.integer;
    if (column > MaxPrintColumn) raiseError(context->engine, run_error::IllegalFunctionCall);
    if (column < 0) column = 0;
    // The whole payload is cleared before the two bytes are written, so that nothing of the former
    // value stays beside the column.
    top->payload.bits = 0;
    top->payload.integer = column;
    top->type = uint16_t(kind);
}

// Pushes n as an Integer and lets the coercion table turn it into the wanted type in place. If the
// conversion raises, the stack holds a valid Integer cell, which needs no release.
void pushConverted(ExecContext* context, int16_t n, uint8_t type) {
    Value* cell = pushCell(context);
    setInteger(*cell, n);
    // The type comes from the code and is used as an index into the coercion table, so it is held
    // to 2 to 8 first.
    if (type < 2 || type > 8) raiseInterpreterInternalError(context, 3, 1400 + opPushSmallAs);
    if (type != uint8_t(ValueType::Integer)) coercionTable[type](cell, context->engine);
}

// Long and Double constants are the common ones: made in place, the rest converted.
[[gnu::always_inline]] inline void pushConstant(ExecContext* context, int16_t n, uint8_t type) {
    // Neither of the two direct forms can overflow: sixteen bits fit a Long and are exact in a
    // Double. Callers save pc beforehand, because the other types go through a conversion that may
    // raise.
    if (type == uint8_t(ValueType::Long)) {
        setLong(*pushCell(context), n);
    } else if (type == uint8_t(ValueType::Double)) {
        setDouble(*pushCell(context), n);
    } else {
        pushConverted(context, n, type);
    }
}

Value* argumentCell(ExecContext* context, uint16_t index) {
    return stackCellByIndex(context, context->regs.argumentBase, index);
}

// The storage an argument cell stands for: its referenced variable, or its own payload.
uint8_t* argumentStorage(Value* argument) {
    // Writing through the answer changes the caller's variable when the argument was passed by
    // reference, and only the argument cell when it was passed by value. Either way the address
    // may be read at the width of the declared scalar.
    return (argument->type & ByRef) ? static_cast<uint8_t*>(argument->payload.ref.target)
                                    : reinterpret_cast<uint8_t*>(&argument->payload);
}

// A scalar's payload (Integer, Long, Single or Double) read by its type's own width: never
// past its storage, and matching the store that most likely wrote it just before (a wider load
// cannot take the bytes of a narrower pending store, and waits for it).
[[gnu::always_inline]] inline void loadPayload(Value::Payload* to, const void* storage, uint8_t type) {
    if (type == uint8_t(ValueType::Double)) {
        double number;  // through a double, so that the value stays in a floating register
        std::memcpy(&number, storage, 8);
        to->dbl = number;
    } else if (type == uint8_t(ValueType::Long) || type == uint8_t(ValueType::Single)) {
        uint32_t word;
        std::memcpy(&word, storage, 4);
        // Assigning through bits clears the upper part of the payload as well, so no bytes of an
        // earlier value remain in a reused cell.
        to->bits = word;
    } else {
        uint16_t half;
        std::memcpy(&half, storage, 2);
        to->bits = half;
    }
}
inline bool isScalarType(uint8_t type) {
    // One unsigned comparison tests both ends of the range: type 1 wraps to 255 and is refused, as
    // 6 is with a difference of 4, while Integer to Double give 0 to 3.
    return uint8_t(type - uint8_t(ValueType::Integer)) <= uint8_t(ValueType::Double) - uint8_t(ValueType::Integer);
}

// Whether a typed comparison (LessTyped to NotEqualTyped) holds for two integers, through the
// three-way order: no jump for each operator.
[[gnu::always_inline]] inline bool integersCompare(uint32_t code, int32_t a, int32_t b) {
    return comparisonHolds(uint8_t(code), a < b ? CompareLess : a > b ? CompareGreater : CompareEqual);
}

uint8_t* localArea(ExecContext* context) {
    return reinterpret_cast<uint8_t*>(stackCellAt(context, context->regs.localBase));
}

// The storage of the record on top, popped (opcodes 76, 77, 95).
uint8_t* popMemberBase(ExecContext* context) {
    // The address is worked out before the cell is dropped. Lowering top releases nothing, and the
    // member push that follows reuses the same cell.
    uint8_t* storage = objectBaseOfCell(context, topCell(context));
    context->regs.top = uint16_t(context->regs.top - CellBytes);
    return storage;
}

// A property reached by name as an assignment's target (a host object's deferred property, or
// the frame of a script property's write half) takes the value on top; false for other targets.
[[gnu::always_inline]] inline bool assignToPropertyTarget(ExecContext* context, const Value* destination) {
    // The two kinds of target differ in what happens next: a deferred property has taken its value
    // on return, while a frame mark makes enterCall start the property's procedure, whose code
    // then runs in the loop. For both, the caller reloads pc and leaves the remaining assignment
    // alone.
    if (destination->type == (uint16_t(ValueType::DeferredProperty) | ByRef)) {
        assignDeferredProperty(context);
        return true;
    }
    if (destination->type == uint16_t(ValueType::FrameMark)) {
        enterCall(context);
        return true;
    }
    return false;
}

// Steps an Integer or Long For counter (step kinds 1 to 4): whether the loop is finished.
[[gnu::always_inline]] inline bool stepIntegerCounter(ForRecord* record, Engine* engine) {
    // Kinds 1 and 2 step an Integer and kinds 3 and 4 a Long; the even kind of each pair counts
    // down. The variable's width follows from the kind, so the record must have been set up with a
    // variable of that type. The tests for overflow come before the store, so an overflowing
    // counter keeps its last value when the error is raised.
    if (record->stepKind <= 2) {
        auto* variable = static_cast<int16_t*>(record->variable);
        int16_t next;
        if (__builtin_add_overflow(*variable, record->step.payload.integer, &next))
            raiseError(engine, run_error::Overflow);
        *variable = next;
        // The limit itself still belongs to the loop: with a step of 1 and a limit of 10, 10 goes
        // round again and 11 finishes. The variable has been written by then, so it holds 11 after
        // the loop.
        return record->stepKind == 2 ? next < record->limit.payload.integer : next > record->limit.payload.integer;
    }
    auto* variable = static_cast<int32_t*>(record->variable);
    int32_t next;
    if (__builtin_add_overflow(*variable, record->step.payload.longValue, &next))
        raiseError(engine, run_error::Overflow);
    *variable = next;
    // The same test for a Long, kind 4 being the one that counts down.
    return record->stepKind == 4 ? next < record->limit.payload.longValue : next > record->limit.payload.longValue;
}

// Steps a counter going up (Long or Integer) where it does not overflow; refused where it would
// (the general step raises then).
enum ForStepOutcome { ForStepBack, ForStepFinished, ForStepRefused };
template <typename Counter>
[[gnu::always_inline]] inline ForStepOutcome stepUpAtOnce(ForRecord* record, Counter step, Counter limit) {
    // The addition is tried in the counter's own width, so an Integer at 32767 with a step of 1 is
    // refused and keeps 32767. The caller then runs the general step, which meets the same
    // overflow and raises it.
    auto* variable = static_cast<Counter*>(record->variable);
    Counter next;
    if (__builtin_add_overflow(*variable, step, &next)) return ForStepRefused;
    *variable = next;
    return next > limit ? ForStepFinished : ForStepBack;
}

// The typed operator `code` (AddTyped to DivideTyped, LessTyped to NotEqualTyped) applied to two
// payloads of type Kind where the operator's own fast path in the loop answers: TypedNumber with
// the result in *a, TypedTruth with *truth. Overflow, a zero divisor, a non-finite result and
// the opcodes between the two groups answer TypedRefused, *a unchanged, for the operator itself.
enum TypedOutcome { TypedRefused, TypedNumber, TypedTruth };
template <uint8_t Kind>
[[gnu::always_inline]] inline TypedOutcome typedOperation(uint32_t code, Value::Payload* a, const Value::Payload& b,
                                                          bool* truth) {
    constexpr bool isLong = Kind == uint8_t(ValueType::Long);
    constexpr bool isDouble = Kind == uint8_t(ValueType::Double);
    static_assert(isLong || isDouble);
    // The four arithmetic opcodes are taken as consecutive, with AddTyped the lowest. A smaller
    // code would be mistaken for division here, so callers test the range first.
    if (code <= opDivideTyped) {
        if constexpr (isLong) {
            int32_t result = 0;
            // Division of Longs is reported as an overflow on purpose: it is refused here and left
            // to the operator's own routine.
            bool overflow = code == opAddTyped        ? __builtin_add_overflow(a->longValue, b.longValue, &result)
                            : code == opSubtractTyped ? __builtin_sub_overflow(a->longValue, b.longValue, &result)
                            : code == opMultiplyTyped ? __builtin_mul_overflow(a->longValue, b.longValue, &result)
                                                      : true;
            if (overflow) return TypedRefused;
            a->longValue = result;
        } else {
            double x = a->dbl, y = b.dbl;
            // With a zero divisor the division is not carried out; 0 stands in, and the test below
            // refuses the result. That keeps x / 0 apart from a genuine zero such as 0 / 5, which
            // is accepted.
            double result = code == opAddTyped        ? x + y
                            : code == opSubtractTyped ? x - y
                            : code == opMultiplyTyped ? x * y
                                                      : (y != 0 ? x / y : 0);
            // A result that is infinite or not a number is refused as well: 1e308 * 10 leaves x in
            // place for the operator, which can then raise on unchanged operands.
            if (!std::isfinite(result) || (code == opDivideTyped && y == 0)) return TypedRefused;
            a->dbl = result;
        }
        return TypedNumber;
    }
    // Opcodes between DivideTyped and LessTyped fall into the range that the callers test with one
    // comparison, so they are sorted out here.
    if (code < opLessTyped) return TypedRefused;
    if constexpr (isLong)
        *truth = integersCompare(code, a->longValue, b.longValue);
    else
        *truth = comparisonHolds(uint8_t(code), orderOf(a->dbl, b.dbl));
    return TypedTruth;
}

// The depth that the running procedure's record states, for the room test of GoSub; outside a
// procedure it is 0.
uint16_t procedureStackDepth(ExecContext* context) {
    const RegisterBlock& r = context->regs;
    if (!r.procedure) return 0;
    return uint16_t(readDword(r.module->dataArea + r.procedure + ProcedureStackDepth));
}

}  // namespace

// Runs instructions until a handler returns, and the answer tells the driver why: an end, a stop,
// a breakpoint, a step or the end of a time slice. The state lives in the registers and on the
// context's stack, so after a pause such as a finished slice another call goes on at the saved pc.
// Errors leave through the raise functions instead of an answer.
uint16_t runInterpreter(ExecContext* context) {
    RegisterBlock& r = context->regs;
    Engine* const engine = context->engine;
    // A new slice begins with each entry. Its age is taken as an unsigned difference, so a clock
    // that wraps around still gives the right distance.
    const uint32_t sliceStart = sliceClock();
    // The clock is read at the first statement marker of each entry, and every marker looks at
    // the state of the procedure it finds.
    uint32_t boundariesToReading = 1;
    // The markers count this word down and take their long path when it falls below zero. Starting
    // from 0, the first marker of this entry makes it -1, which gives the early look at the clock
    // and at the stepping mode.
    context->attention = 0;
    context->attentionBanked = 0;
    const uint8_t* pc = r.pc;

// Calls that raise, or that read the current position, need the saved copy. A handler that omits
// it must be unable to raise, or the trap would see an earlier position.
#define SAVE() (r.pc = pc)
// Needed after a call that may have moved execution, such as entering a procedure or a trap
// choosing a handler; without it the loop would carry on in the old code.
#define LOAD() (pc = r.pc)
// r.top is the byte offset of the top cell itself, not of the first free one, so the cell below is
// one CellBytes lower. The address is worked out afresh at each use, because top changes within a
// handler.
#define TOP() stackCellAt(context, r.top)
#define SECOND() stackCellAt(context, r.top - CellBytes)
    // The stack limit is fixed when the context is made: the test of a push is one compare.
    const int32_t pushLimit = int32_t(context->stackLimit) - (1 + StackHeadroomCells) * CellBytes;
// A push is refused when top lies beyond pushLimit, before a cell is taken, so the stack is
// unchanged when the error is raised. The TOP() after the raise gives the expression its type. The
// comparison is signed because the limit could come out below zero.
#define PUSH() \
    (int32_t(r.top) > pushLimit ? (SAVE(), raiseError(engine, run_error::OutOfStackSpace), TOP()) : pushCell(context))
// Numbers and other cells that own nothing are dropped by lowering top; the rest go through
// popCell. Handlers that lower top themselves rely on knowing that their cells need no release.
#define POP()                                    \
    do {                                         \
        if (ownsNothing(TOP()->type))            \
            r.top = uint16_t(r.top - CellBytes); \
        else                                     \
            popCell(context);                    \
    } while (0)
// A displacement counts from the end of its own two bytes. An operand at offset 10 holding -6
// leads to 10 + 2 - 6 = 6, and one holding 0 leads to the next instruction.
#define JUMP_FROM(at) (pc = (at) + 2 + i16At(at))
#define UNBUILT(op)                      \
    do {                                 \
        SAVE();                          \
        raiseUnbuiltOpcode(context, op); \
    } while (0)
// The operator gets the left cell, finds the right one directly above it and writes its result
// over the left. The pop then removes the right operand, so the result ends on top. pc is saved
// first because operators raise on mismatch and overflow.
#define BINARY(fn)            \
    do {                      \
        SAVE();               \
        fn(SECOND(), engine); \
        POP();                \
    } while (0)
// The operand is replaced by the result in its own cell, so the stack depth does not change.
#define UNARY(fn)          \
    do {                   \
        SAVE();            \
        fn(TOP(), engine); \
    } while (0)

    // Declared outside the loop because two handlers set it and then jump to integerStep, which
    // lies in neither of their blocks.
    ForRecord* loopRecord = nullptr;  // the record of the For loop that integerStep steps

    uint32_t op;  // a whole register: the dispatch indexes by it without widening it again

// Dispatch: a jump table of handler addresses with GCC (each handler jumps to the next
// instruction itself, so every dispatch point predicts on its own), a switch otherwise.
#if defined(__GNUC__) && !defined(VK_SWITCH_DISPATCH)
#define VK_THREADED 1
#define LABEL(name) handler_##name:
// Each handler gets a case label for the first dispatch of an entry and a plain label whose
// address the jump table holds. Both lead to the same code.
#define CASE(name) \
    case op##name: \
        LABEL(name)
// op must be set here even though the jump has already chosen the handler: handlers shared by
// several opcodes tell them apart by it, and the error paths report it.
#define NEXT                \
    do {                    \
        op = *pc++;         \
        goto* dispatch[op]; \
    } while (0)
#else
// A jump to the loop's end, not `break`: NEXT also stands inside the do-while of macros.
#define LABEL(name)
#define CASE(name) case op##name:
#define NEXT goto nextInstruction
#endif
    // A comparison's Boolean tested at once by the conditional jump after it (as in every If and
    // loop test) takes the jump here, without the cell: both operands are plain numbers.
    static_assert((opJumpIfFalse | 1) == opJumpIfTrue);
// The two jump opcodes differ in their lowest bit, so one test recognises both. When a jump
// follows, both operands are dropped and the Boolean is never built: the jump is taken from the
// displacement at pc + 1, or its three bytes are skipped. Otherwise the Boolean replaces the left
// cell. The macro uses the surrounding handler's variable left, and lowering top suffices because
// both cells are plain numbers.
#define COMPARISON_RESULT(value)                      \
    do {                                              \
        bool truth = (value);                         \
        if (FastPaths && (*pc | 1) == opJumpIfTrue) { \
            r.top = uint16_t(r.top - 2 * CellBytes);  \
            if ((*pc == opJumpIfTrue) == truth)       \
                JUMP_FROM(pc + 1);                    \
            else                                      \
                pc += 3;                              \
            NEXT;                                     \
        }                                             \
        setBoolean(*left, truth, InVariant);          \
        r.top = uint16_t(r.top - CellBytes);          \
        NEXT;                                         \
    } while (0)
// The labels of the opcodes the table marks unbuilt: they fall to the handler of unknown ones.
#define VK_UNBUILT_LABEL_built(name)
// The jump table names a label for each opcode in the list, so an opcode without a handler still
// needs its label defined, or the table would not compile. Opcodes with a handler expand to
// nothing here, since CASE already defines theirs.
#define VK_UNBUILT_LABEL_unbuilt(name) LABEL(name)
#define VK_UNBUILT_LABEL(number, name, layout, built, stack, meaning) VK_UNBUILT_LABEL_##built(name)
#define UNBUILT_LABELS VK_OPCODES(VK_UNBUILT_LABEL)
#if VK_THREADED
    // The index is the opcode byte, unchecked, so the table needs all 256 entries. The opcode list
    // supplies those below 216 and ten groups of four Unknown entries the remaining 40.
    static const void* const dispatch[256] = {
#define VK_DISPATCH_ENTRY(number, name, ...) &&handler_##name,
        VK_OPCODES(VK_DISPATCH_ENTRY)
#undef VK_DISPATCH_ENTRY
#define VK_UNKNOWN_4 &&handler_Unknown, &&handler_Unknown, &&handler_Unknown, &&handler_Unknown,
            VK_UNKNOWN_4 VK_UNKNOWN_4 VK_UNKNOWN_4 VK_UNKNOWN_4 VK_UNKNOWN_4 VK_UNKNOWN_4 VK_UNKNOWN_4 VK_UNKNOWN_4
                VK_UNKNOWN_4 VK_UNKNOWN_4
#undef VK_UNKNOWN_4
    };
#endif
    for (;;) {
        // With the jump table in use, this fetch and the switch serve the first instruction of an
        // entry; after that the handlers jump from one to the next. Without it, nextInstruction
        // brings each instruction back here.
        op = *pc++;
        switch (op) {
            CASE(End)
            r.endCode = 0;
            [[fallthrough]];
            // End enters here with its code already set to 0, so the opcode is tested again: only
            // the form with a code has a value on the stack to convert and pop. Without the test,
            // End would consume a cell that is not its own.
            CASE(EndWithCode)
            if (op == opEndWithCode) {
                SAVE();
                coerceToInteger(TOP(), engine);
                r.endCode = uint16_t(TOP()->payload.integer);
                popCell(context);
            }
            // The run is marked as ended before the trap state is cleared and the loop is left.
            r.runFlags |= RunEnded;
            SAVE();
            trapRuntimeError(context, 0, TrapClear);
            return ExitEnd;
            // pc is set back onto the Halt itself, so entering the loop again meets it once more
            // and leaves again instead of running into whatever follows.
            CASE(Halt)
            r.pc = pc - 1;
            r.stopReason = StopNone;
            r.stopEvent = 0;
            return ExitReturn;
            // The position is replaced by the return stub, so a later entry does not continue with
            // the code after this statement.
            CASE(Stop)
            r.pc = returnStub;
            r.stopReason = StopByOpcode;
            r.stopEvent = 2;
            return ExitStop;
            // The trap is called directly rather than through a raise, so control comes back here
            // and the loop goes on wherever the trap has set the position.
            CASE(Abort)
            SAVE();
            trapRuntimeError(context, run_error::InternalError, TrapRecordOnly);
            LOAD();
            NEXT;
            CASE(ResumeAfterTrap)
            SAVE();
            resumeAfterTrap(context);
            LOAD();
            NEXT;
            CASE(EnterErrorHandler)
            SAVE();
            enterErrorHandler(context);
            NEXT;
            // pc still stands on the error number when it is saved and read; the operand is
            // skipped after the handler has been removed.
            CASE(OnErrorOff)
            SAVE();
            removeHandlerForNumber(context, i16At(pc));
            pc += 2;
            NEXT;
            CASE(OnErrorGoto)
            CASE(OnErrorResumeNext)
            {
                // The operands are the error number and the handler's slot, two bytes each. The
                // position after them is handed over as the place where the handler's own code
                // begins. For the GoTo form that code is four bytes which only an error should
                // reach, so normal execution steps over them: with the opcode at 20, the operands
                // end at 24, the handler's entry takes 25 to 28 and the run goes on at 29.
                uint16_t number = u16At(pc);
                uint16_t slot = u16At(pc + 2);
                pc += 4;
                SAVE();
                installErrorHandler(context, op == opOnErrorGoto ? HandlerGoTo : HandlerResumeNext, number, slot, pc);
                if (op == opOnErrorGoto) pc += 4;  // the 9 and the jump to the handler label
                NEXT;
            }
            CASE(ResumeNext)
            CASE(Resume)
            SAVE();
            resumeStatement(context, op, nullptr);
            LOAD();
            NEXT;
            CASE(ResumeAt)
            {
                // The label is worked out while pc still stands on its displacement, by the same
                // rule as a jump. resumeStatement then decides the new position, which is why pc
                // is reloaded instead of being set to the label here.
                const uint8_t* label = pc + 2 + i16At(pc);
                pc += 2;
                SAVE();
                resumeStatement(context, op, label);
                LOAD();
                NEXT;
            }
            CASE(RaiseWithText)
            CASE(Raise)
            SAVE();
            raiseErrorStatement(context, op == opRaiseWithText);
            CASE(SetErr)
            SAVE();
            setErrFromTop(context);
            NEXT;
            CASE(PushErr)
            setInteger(*PUSH(), int16_t(context->errNumber));
            NEXT;
            CASE(PushErl)
            setInteger(*PUSH(), int16_t(context->errLine));
            NEXT;
            CASE(PushErrText)
            SAVE();
            pushErrorText(context);
            NEXT;
            CASE(ErrorTextOf)
            SAVE();
            errorTextOfTop(context);
            NEXT;
            // The saved position is already past this opcode, so the next entry continues behind
            // the break instead of meeting it again.
            CASE(DebugBreak)
            SAVE();
            return ExitDebugBreak;
            CASE(StatementBreakpoint)
            // Any enabled breakpoint of this number stops here: this marker is one of its own.
            r.statementNumber = u16At(pc);
            pc += 2;
            // Temporary containers and element locks last for one statement. They are ended before
            // the breakpoint is looked at, so a stop shows the state between two statements.
            if (r.temporaries || r.arrayLocks) {
                SAVE();
                endStatementContainers(context);
            }
            // The marker has been passed when the position is saved. Entering again therefore runs
            // the statement itself; with the position on the marker it would stop at the same
            // place for ever.
            if (breakpointEnabledAt(engine, r.statementNumber)) {
                SAVE();
                return ExitBreakpoint;
            }
            // Bit 0 of the mode asks for a stop at the next marker. The breakpoint is tested
            // first, so a marker that qualifies for both reports the breakpoint.
            if (r.mode & 1) {
                SAVE();
                return ExitStep;
            }
            // Set after the exits above, so during a stop it still names the statement before.
            r.statementStart = pc;
            NEXT;
            CASE(Statement)
            r.statementNumber = u16At(pc);
            pc += 2;
            // Mostly nothing to end and no stepping: the attention word says so, and counts the
            // markers to the slice's next clock reading.
            if (FastPaths) {
                // The usual case costs one decrement and one compare, and nothing but the start of
                // the statement is recorded. It rests on the attention word being brought down
                // whenever containers, locks or stepping need the long path.
                if (__builtin_expect(--context->attention >= 0, 1)) {
                    r.statementStart = pc;
                    NEXT;
                }
                {
                    // The answer tells whether this visit falls on a reading of the clock. The
                    // long path is also taken for containers and stepping, so a visit alone does
                    // not mean that the slice has to be tested.
                    bool clockDue = takeAttention(context, BoundariesPerClockReading);
                    // Containers made by the statement before, and its element locks, end here.
                    if (r.temporaries || r.arrayLocks) {
                        SAVE();
                        endStatementContainers(context);
                    }
                    // A step leaves before the statement's start is recorded, while the end of a
                    // slice below leaves after it.
                    if (r.mode & 1) {
                        SAVE();
                        callAttention(context);
                        return ExitStep;
                    }
                    r.statementStart = pc;
                    if (needsAttention(r)) callAttention(context);
                    // A slice ends only in a frame that carries FrameHostEvents; code in other
                    // frames runs on. The clock is read last, after the cheaper tests have passed.
                    // The saved position is the first instruction of the statement, so the next
                    // entry starts with it and no marker is counted twice.
                    if (clockDue && (r.flags & FrameHostEvents) && uint32_t(sliceClock() - sliceStart) >= 1) {
                        SAVE();
                        return ExitSliceOver;
                    }
                    NEXT;
                }
            }
            // Containers made by the statement before, and its element locks, end here.
            if (r.temporaries || r.arrayLocks) {
                SAVE();
                endStatementContainers(context);
            }
            // The same order as on the path with attention: containers first, then stepping, then
            // the start of the statement and the slice.
            if (r.mode & 1) {
                SAVE();
                return ExitStep;
            }
            r.statementStart = pc;
            // The counter starts at 1, so the first marker that reaches this test reads the clock,
            // and each reading sets it to 256. In a frame without host events the count stands
            // still, because the flag is tested before the decrement.
            if ((r.flags & FrameHostEvents) && --boundariesToReading == 0) {
                boundariesToReading = BoundariesPerClockReading;
                if (uint32_t(sliceClock() - sliceStart) >= 1) {
                    SAVE();
                    return ExitSliceOver;
                }
            }
            NEXT;
            // A marker without a number operand: r.statementNumber keeps the number of the last
            // numbered marker, while the start of the statement still moves, so an error is traced
            // to the right place in the code.
            CASE(StatementPlain)
            r.statementStart = pc;
            if (FastPaths) {
                // Containers and stepping wait for a numbered marker: only the slice counts here.
                if (__builtin_expect(--context->attention < 0, 0)) {
                    bool clockDue = takeAttention(context, BoundariesPerClockReading);
                    // This marker ends no containers and honours no stepping. The call for
                    // attention is therefore made again while the registers need it, so that the
                    // next numbered marker does not run past the pending work on its short path.
                    if (needsAttention(r)) callAttention(context);
                    if (clockDue && (r.flags & FrameHostEvents) && uint32_t(sliceClock() - sliceStart) >= 1) {
                        SAVE();
                        return ExitSliceOver;
                    }
                }
            } else if ((r.flags & FrameHostEvents) && --boundariesToReading == 0) {
                boundariesToReading = BoundariesPerClockReading;
                if (uint32_t(sliceClock() - sliceStart) >= 1) {
                    SAVE();
                    return ExitSliceOver;
                }
            }
            // Following the jump here saves one dispatch. The jump cannot raise and leaves no
            // trace in the registers, so nothing needs to be saved for it.
            if (FastPaths && *pc == opJump) JUMP_FROM(pc + 1);  // the end of an If branch, mostly
            NEXT;
            CASE(EndProcedure)
            SAVE();
            // The short way out of a procedure is tried first. When it declines, the general
            // epilogue below does the work and sees from op that it was an EndProcedure.
            if (common_call::end(context)) {
                LOAD();
                NEXT;
            }
            [[fallthrough]];
            CASE(ExitProcedure)
            CASE(EpilogueRelease)
            CASE(EpilogueArguments)
            CASE(Return)
            {
                SAVE();
                // The epilogue either restores the caller, whose position is then loaded, or
                // answers an exit code for the driver because there is no caller in this run of
                // the loop. ContinueLoop is the one value that must not be returned.
                uint32_t code = runEpilogue(context, op);
                LOAD();
                if (code != ContinueLoop) return uint16_t(code);
                NEXT;
            }
            CASE(CallNonObject)
            SAVE();
            // The check comes before the call is entered, while the value is still on top and the
            // position is still in the calling code, so the error belongs to the statement that
            // passed the object.
            if (holdsObject(TOP())) raiseError(engine, run_error::SetRequiredForObjectAssignment);
            enterCall(context);
            LOAD();
            NEXT;
            CASE(CallObject)
            SAVE();
            // The reverse of CallNonObject: a value that is no object is refused before the frame
            // is entered.
            if (!holdsObject(TOP())) raiseError(engine, run_error::TypeMismatch);
            enterCall(context);
            LOAD();
            NEXT;
            CASE(Call)
            SAVE();
            enterCall(context);
            LOAD();
            NEXT;
            // The quick entry gets the position as an argument and declines calls that it does not
            // cover; the general binding then starts from the saved position. Both leave the first
            // instruction of the called procedure in the registers, so pc is reloaded in either
            // case.
            CASE(CallBound)
            CASE(CallBoundMember)
            CASE(CallBoundReference)
            if (!common_call::enter(context, pc)) {
                SAVE();
                bindArguments(context);
            }
            LOAD();
            NEXT;
            CASE(CallBoundConverted)
            {
                // Two words of operands, four bytes in all, are skipped before saving, so the
                // position after them is the one to which the call comes back.
                uint16_t type = u16At(pc);
                uint16_t extra = u16At(pc + 2);
                pc += 4;
                SAVE();
                bindConvertedArguments(context, type, extra);
                LOAD();
                NEXT;
            }
            CASE(FrameProcedure)
            {
                const CallShape* shape;
                // frameShape answers the shape noted for this place in the code, or 0 when the
                // common call does not cover it or nothing has been decided yet. The note belongs
                // to the opcode's address, one byte before pc.
                uint32_t note = common_call::frameShape(context, pc - 1, &shape);
                // The first call from here: whether the common call can take it, noted for the next.
                if (FastPaths && note == 0 && codeNoteAt(r.module->codeArea, pc - 1) == NoteUndecided) {
                    // Deciding happens once for each call site. The position past the operand is
                    // stored first because the decision may have to raise; afterwards the shape is
                    // looked up again, since noteCallShape itself answers nothing here.
                    r.pc = pc + 2;
                    noteCallShape(r.module, pc - 1, u16At(pc));
                    note = common_call::frameShape(context, pc - 1, &shape);
                }
                if (note) {
                    pc += 2;
                    // The call's one argument, a variable as it is or with a constant added, which
                    // the note matched to its parameter, pushed and bound with the frame at once.
                    // Overflow, a debugging mode and the module's count of uses at its end take
                    // the instructions one by one.
                    if (uint32_t length = (note >> 4) & 15;
                        length && r.mode == 0 && r.module->inUseCount != 0xFFFFFFFFu) {
                        // Bits 4 to 7 of the note give the length of the argument and binding
                        // instructions that are replaced, with 0 for none, and bits 8 to 15 the
                        // signed constant. A note of 0xFF90 thus means nine bytes and a constant
                        // of -1, as for f(n - 1). pc stands on the argument's push: its type is at
                        // pc + 1 and its offset at pc + 2.
                        uint8_t type = pc[1];
                        uint16_t offset = u16At(pc + 2);
                        const void* storage = *pc == opPushArgumentScalar
                                                  ? argumentStorage(argumentCell(context, offset))
                                                  : localArea(context) + offset;
                        int32_t value;
                        if (type == uint8_t(ValueType::Long)) {
                            std::memcpy(&value, storage, 4);
                        } else {
                            // An Integer is read at its own width and widened with its sign, so
                            // the sum below can be formed in 32 bits for both types.
                            int16_t half;
                            std::memcpy(&half, storage, 2);
                            value = half;
                        }
                        int32_t result;
                        // The 32-bit test is enough for a Long. An Integer needs the narrower one
                        // too: 32767 + 1 is 32768 in 32 bits but does not survive the cast to 16,
                        // so it counts as overflow. The instructions then run one by one, and the
                        // addition raises where it should.
                        bool overflow = __builtin_add_overflow(value, int32_t(int8_t(note >> 8)), &result);
                        if (type == uint8_t(ValueType::Integer)) overflow |= result != int16_t(result);
                        if (!overflow) {
                            // An Integer's bits are widened without the sign, so the upper half of
                            // the payload is zero, just as an ordinary push leaves it.
                            uint32_t bits = type == uint8_t(ValueType::Long) ? uint32_t(result) : uint16_t(result);
                            // The address handed over is that of the instruction after the ones
                            // replaced, where the call returns to. The loaded position is then
                            // inside the called procedure.
                            common_call::callAtOnce(context, pc + length, shape, bits, type);
                            LOAD();
                            NEXT;
                        }
                    }
                    // Only the frame is laid here; the pushes of the arguments and the binding
                    // follow as instructions of their own.
                    common_call::pushFrame(context, shape);
                    NEXT;
                }
            }
            [[fallthrough]];
            CASE(FrameMethodOnMe)
            CASE(FrameProcedureOnMe)
            {
                uint16_t record = u16At(pc);
                pc += 2;
                SAVE();
                // A plain procedure has no object. The two forms on Me take the object that is
                // current now, before the new frame replaces it. pc is past the record operand for
                // all three, also when FrameProcedure falls in from above, because it leaves pc
                // alone when it has no note.
                void* object = op == opFrameProcedure ? nullptr : r.currentObject;
                pushProcedureFrame(context, record, object, op == opFrameMethodOnMe, false);
                NEXT;
            }
            CASE(FrameMethodA)
            CASE(FrameMethodB)
            CASE(FrameMethodAssign)
            {
                uint16_t record = u16At(pc);
                pc += 2;
                SAVE();
                pushMethodFrame(context, record, op == opFrameMethodAssign);
                NEXT;
            }
            CASE(Drop)
            SAVE();
            POP();
            NEXT;
            CASE(Dup)
            CASE(DupSecond)
            SAVE();
            duplicateCell(context, op == opDup ? 1 : 2);
            NEXT;
            CASE(ForBegin)
            {
                SAVE();
                // ForBegin finds five cells, the topmost being the reference to the loop's record.
                // forSetup judges them in place and answers whether the body is to be skipped
                // altogether.
                Value* cells = stackCellFromTop(context, 4);
                int skip = forSetup(cells, engine);
                // The address of the record is taken before the cells are popped, since it is
                // needed afterwards to mark a loop that does not start.
                ForRecord* record = static_cast<ForRecord*>(cells[4].payload.ref.target);
                popCells(context, 5);
                if (skip) {
                    // A step kind of 0 means that no loop is active in this record; a ForNext
                    // reached by a jump would then raise instead of counting with old values. The
                    // displacement after the opcode leads past the loop.
                    if (record) record->stepKind = 0;
                    JUMP_FROM(pc);
                } else {
                    pc += 2;
                }
                NEXT;
            }
            CASE(ForNext)
            {
                SAVE();
                {
                    // Integer and Long counters step here; the other kinds take their routine.
                    const Value* top = TOP();
                    loopRecord = static_cast<ForRecord*>(top->payload.ref.target);
                    // The subtraction wraps a kind of 0 to 65535, so one compare accepts just 1 to
                    // 4. The cell is a mere reference, which is why lowering top is enough. A
                    // frame mark, a null record and the remaining kinds take the longer path
                    // below, where a bad record raises.
                    if (FastPaths && (top->type & ByRef) && (top->type & TypeMask) != uint16_t(ValueType::FrameMark) &&
                        loopRecord && uint16_t(loopRecord->stepKind - 1) < 4) {
                        r.top = uint16_t(r.top - CellBytes);
                        goto integerStep;
                    }
                }
                ForRecord* record = static_cast<ForRecord*>(TOP()->payload.ref.target);
                popCell(context);
                // Kind 0 is a loop that was never started or has finished, for instance one whose
                // body was entered by a jump. Kinds above 8 have no routine in the table, so they
                // are stopped before the index is used.
                if (!record || record->stepKind == 0 || record->stepKind > 8)
                    raiseError(engine, run_error::ForOrForAllLoopNotInitialized);
                // The routines answer whether the loop is over. If so, the record is marked
                // inactive and the two bytes of the displacement are skipped; otherwise the
                // displacement leads back to the body.
                if (forStepTable[record->stepKind](record, 1, engine)) {
                    record->stepKind = 0;
                    pc += 2;
                } else {
                    JUMP_FROM(pc);
                }
                NEXT;
            }
            // The step of an Integer or Long counter (stepKind 1 to 4), its record's cell popped
            // and pc saved at the jump operand.
        integerStep:
            // On overflow the step raises before pc moves. The saved position is therefore still
            // at the operand, and the record stays active.
            if (stepIntegerCounter(loopRecord, engine)) {
                loopRecord->stepKind = 0;
                pc += 2;
            } else {
                JUMP_FROM(pc);
            }
            NEXT;
            CASE(JumpIfFalse)
            CASE(JumpIfTrue)
            {
                SAVE();
                bool isNull;
                // The truth is taken before the cell is popped, and pc is saved first, because a
                // text that is no number or an object without a value makes the conversion raise.
                int16_t truth = truthOf(context, TOP(), &isNull);
                POP();
                // Null counts as not true: JumpIfTrue does not jump for it and JumpIfFalse does,
                // so an If whose condition is Null takes its Else branch.
                bool jump = (op == opJumpIfTrue) == (truth != 0 && !isNull);
                if (jump)
                    JUMP_FROM(pc);
                else
                    pc += 2;
                NEXT;
            }
            CASE(Jump)
            JUMP_FROM(pc);
            NEXT;
            CASE(OnGoto)
            CASE(OnGoSub)
            {
                // The operand is a count followed by that many displacements of two bytes, and the
                // index on top picks one, counting from 1. With a count of 3 and an index of 2,
                // the entry is at pc + 2 and execution after the table resumes at pc + 6.
                uint8_t count = *pc++;
                // The top cell is read as an Integer without looking at its type, so the code has
                // to convert the selector before this instruction.
                int16_t index = TOP()->payload.integer;
                SAVE();
                if (index < 0 || index >= 256) raiseError(engine, run_error::IllegalNegativeNumberOrIndex);
                r.top = uint16_t(r.top - CellBytes);
                const uint8_t* after = pc + 2 * count;
                // An index of 0 or one beyond the table is no error: the statement does nothing
                // and the run goes on behind the table. Only negative values and those from 256 up
                // have raised by now.
                if (index == 0 || index > count) {
                    pc = after;
                    NEXT;
                }
                const uint8_t* entry = pc + 2 * (index - 1);
                if (op == opOnGoSub) {
                    if (!goSubFits(context, procedureStackDepth(context)))
                        raiseError(engine, run_error::OutOfStackSpace);
                    // The return address lies behind the whole table, not behind the entry chosen,
                    // or the displacements that follow it would be run as instructions.
                    Value* ret = PUSH();
                    ret->payload.bits = 0;
                    ret->payload.ref.target = const_cast<uint8_t*>(after);
                    ret->type = GoSubReturnType;
                    r.stackFloor = r.top;
                    ++r.goSubDepth;
                }
                // The displacement counts from the end of its own entry, so two entries with the
                // same value lead to different places.
                JUMP_FROM(entry);
                NEXT;
            }
            CASE(GoSub)
            {
                SAVE();
                // The room is tested against what the running procedure still needs for its own
                // expressions, not just for the one cell pushed here.
                if (!goSubFits(context, procedureStackDepth(context))) raiseError(engine, run_error::OutOfStackSpace);
                Value* ret = PUSH();
                ret->payload.bits = 0;
                // The return lands on the instruction behind the displacement.
                ret->payload.ref.target = const_cast<uint8_t*>(pc + 2);
                ret->type = GoSubReturnType;
                // The floor is raised to the return cell and the depth counted. ReturnFromGoSub
                // undoes both, so they have to change together.
                r.stackFloor = r.top;
                ++r.goSubDepth;
                JUMP_FROM(pc);
                NEXT;
            }
            CASE(ReturnFromGoSub)
            {
                SAVE();
                if (r.goSubDepth == 0) raiseError(engine, run_error::ReturnWithoutGoSub);
                Value* ret = TOP();
                // With a GoSub outstanding, the top must be its return cell. Something else there
                // means that values were left on the stack, which is reported as an internal error
                // rather than used as an address.
                if (ret->type != GoSubReturnType) raiseInterpreterInternalError(context, 3, 1400 + op);
                pc = static_cast<const uint8_t*>(ret->payload.ref.target);
                --r.goSubDepth;
                r.top = uint16_t(r.top - CellBytes);
                // The floor goes back to the cell below the return address, where the stack stood
                // before the GoSub, provided that the subroutine left nothing behind.
                r.stackFloor = r.top;
                NEXT;
            }
            CASE(PrintLine)
            CASE(Print)
            {
                uint8_t count = *pc++;
                SAVE();
                printItems(context, count, op == opPrint, nullptr, 0, false);
                NEXT;
            }
            CASE(PrintTabItem)
            SAVE();
            printItem(context, ValueType::PrintTab);
            NEXT;
            CASE(PrintSpaceItem)
            SAVE();
            printItem(context, ValueType::PrintSpace);
            NEXT;
            CASE(PrintZoneItem)
            {
                Value* cell = PUSH();
                cell->payload.bits = 0;
                cell->type = uint16_t(ValueType::PrintZone);
                NEXT;
            }
            CASE(Nop)
            CASE(NopB)
            NEXT;
            CASE(PushMe)
            {
                // Outside a method the current object may be null; the cell is then still a script
                // object, holding a null pointer. Its payload is cleared first because the pointer
                // need not fill it.
                Value* cell = PUSH();
                cell->payload.bits = 0;
                cell->payload.object = r.currentObject;
                cell->type = uint16_t(ValueType::ScriptObject);
                describeObjectCell(cell, r.currentObject);
                NEXT;
            }
            CASE(NewScriptObject)
            {
                uint16_t record = u16At(pc);
                pc += 2;
                SAVE();
                newScriptObject(context, record);
                NEXT;
            }
            CASE(HostOperation)
            {
                uint16_t record = u16At(pc);
                pc += 2;
                SAVE();
                hostOperation(context, record);
                NEXT;
            }
            CASE(NewHostObject)
            {
                uint16_t record = u16At(pc);
                pc += 2;
                SAVE();
                newHostObject(context, record);
                NEXT;
            }
            CASE(CallNewHostObject)
            SAVE();
            callNewHostObject(context);
            LOAD();
            NEXT;
            CASE(DeleteObject)
            SAVE();
            deleteObject(context);
            NEXT;
            CASE(MemberGet)
            CASE(MemberGetB)
            CASE(MemberPut)
            CASE(MemberCall)
            CASE(MemberCallOrGet)
            CASE(MemberCallB)
            CASE(MemberGetTyped)
            SAVE();
            // memberAccess reads its operands itself: pc is saved while it stands on them, and the
            // reload picks up the position after them or the start of a property or method
            // procedure written in script. The handlers for named objects and event bindings below
            // work in the same way.
            memberAccess(context, uint8_t(op));
            LOAD();
            NEXT;
            CASE(ImplicitMember)
            CASE(PushNamedHostObject)
            SAVE();
            namedObjectAccess(context, uint8_t(op));
            LOAD();
            NEXT;
            CASE(BindObjectByName)
            SAVE();
            pushObjectFromText(context);
            LOAD();
            NEXT;
            CASE(BindEvent)
            CASE(BindEventByName)
            CASE(UnbindEvent)
            CASE(UnbindEventByName)
            SAVE();
            eventBinding(context, uint8_t(op));
            LOAD();
            NEXT;
            CASE(PushMemberVariable)
            CASE(RefMemberVariable)
            {
                uint16_t record = u16At(pc);
                pc += 2;
                SAVE();
                // The address of the object's data belongs to the current object and stays valid
                // when the record turns out to be an import; only the module and the record number
                // are then replaced by those of the definition.
                uint8_t* base = currentObjectData(context);
                Module* module = r.module;
                // A member of a base class of another module: its layout there is checked.
                if (recordWord(module, record, HeadFlags) & SymbolDefinedElsewhere)
                    module = resolveImportedRecord(module, &record);
                if (op == opRefMemberVariable)
                    pushVariableReference(context, base, module, record);
                else
                    pushVariableValue(context, base, module, record);
                NEXT;
            }
            CASE(PushMemberScalar)
            CASE(RefMemberScalar)
            {
                uint8_t type = pc[0];
                uint16_t offset = u16At(pc + 1);
                pc += 3;
                SAVE();
                // The type is checked before the address is formed or a cell is pushed, so a type
                // without a scalar layout changes nothing.
                if (!isScalarType(type)) raiseUnbuiltOpcode(context, uint8_t(op));
                uint8_t* storage = currentObjectData(context) + offset;
                Value* cell = PUSH();
                // A reference keeps the address inside the object together with the module as
                // owner; the value form copies the number and keeps no tie to the object.
                if (op == opRefMemberScalar) {
                    cell->payload.ref.target = storage;
                    cell->payload.ref.owner = r.module;
                    cell->type = uint16_t(type | ByRef);
                } else {
                    loadPayload(&cell->payload, storage, type);
                    cell->type = type;
                }
                NEXT;
            }
            CASE(RefModuleVariable)
            CASE(RefLocal)
            if (FastPaths && pc[2] == opForNext) {
                // A For loop's record, as noted at its first step here: the step at once.
                uint32_t note = codeNoteAt(r.module->codeArea, pc - 1);
                // Mostly a record among the locals.
                uint8_t* base = nullptr;
                if (__builtin_expect((note & (NoteKindMask | NoteLocalStorage)) == (NoteLoopRecord | NoteLocalStorage),
                                     1))
                    base = localArea(context);
                else if ((note & NoteKindMask) == NoteLoopRecord)
                    base = r.module->variableArea;
                // A base is set only when a note exists for this place, and the upper half of the
                // note is the record's offset from it. pc is still on the operand of the reference
                // here: two bytes of record number, the ForNext at pc + 2 and its displacement at
                // pc + 3.
                if (base) {
                    auto* record = reinterpret_cast<ForRecord*>(base + (note >> 16));
                    // A Long or Integer counter going up, as mostly: stepped, compared with its
                    // limit and the jump back taken here. Overflow takes the step below, which
                    // raises it.
                    ForStepOutcome outcome =
                        record->stepKind == ForStepLongUp
                            ? stepUpAtOnce<int32_t>(record, record->step.payload.longValue,
                                                    record->limit.payload.longValue)
                        : record->stepKind == ForStepIntegerUp
                            ? stepUpAtOnce<int16_t>(record, record->step.payload.integer, record->limit.payload.integer)
                            : ForStepRefused;
                    // The counter has been stepped and is still within its limit. Nothing was
                    // pushed, so there is nothing to pop, and the displacement at pc + 3 leads
                    // back to the body.
                    if (outcome == ForStepBack) {
                        JUMP_FROM(pc + 3);
                        NEXT;
                    }
                    if (outcome == ForStepFinished) {
                        record->stepKind = 0;
                        // Five bytes are passed: two of the record number, one opcode and two of
                        // the displacement.
                        pc += 5;
                        NEXT;
                    }
                    // Counters going down come here, as do those that would have overflowed. pc is
                    // moved onto the displacement and saved, which is the state that integerStep
                    // expects when it comes from ForNext.
                    if (uint16_t(record->stepKind - 1) < 4) {
                        loopRecord = record;
                        pc += 3;
                        SAVE();
                        goto integerStep;
                    }
                }
            }
            goto variableByRecord;
        variableByRecord:
            CASE(PushModuleVariable)
            CASE(PushArgument)
            CASE(PushLocal)
            CASE(PushVariable)
            CASE(RefArgument)
            CASE(PushObjectOfVariable)
            {
                // The record number is resolved at run time: the record tells the declared type,
                // the storage class and the offset, and may point to another module. The notes
                // tested below spare that work for the two cases that repeat most, loop records
                // and String variables of the running module.
                uint16_t record = u16At(pc);
                pc += 2;
                if (FastPaths && (op == opRefLocal || op == opRefModuleVariable)) {
                    // A For loop's record, as noted at its first step here.
                    uint32_t note = codeNoteAt(r.module->codeArea, pc - 3);
                    // This serves a noted loop record whose step was not made above. With a full
                    // stack the short way is left, and the general path raises.
                    if ((note & NoteKindMask) == NoteLoopRecord && int32_t(r.top) <= pushLimit) {
                        uint8_t* base = (note & NoteLocalStorage) ? localArea(context) : r.module->variableArea;
                        Value* cell = pushCell(context);
                        cell->payload.ref.target = base + (note >> 16);
                        cell->payload.ref.owner = r.module;
                        cell->type = uint16_t(ValueType::Variant) | ByRef;
                        // The record number and its module travel in the cell, as they do when the
                        // general path further down builds the same reference.
                        cell->extra = record;
                        cell->pointer = r.module;
#if VK_THREADED
                        if (*pc == opForNext) {
                            op = *pc++;
                            goto handler_ForNext;
                        }
#endif
                        NEXT;
                    }
                }
                if (FastPaths && (op == opPushLocal || op == opPushModuleVariable)) {
                    // A String variable, as noted at its first push here: one more holder of its string.
                    uint32_t note = codeNoteAt(r.module->codeArea, pc - 3);
                    // Room is tested in the same terms as for other pushes; without it the general
                    // path below meets the full stack and raises.
                    if ((note & NoteKindMask) == NoteStringVariable &&
                        r.top + (1 + StackHeadroomCells) * CellBytes <= context->stackLimit) {
                        uint8_t* base = (note & NoteLocalStorage) ? localArea(context) : r.module->variableArea;
                        char16_t* text;
                        // The pointer is copied out bytewise, since the storage need not be
                        // aligned for it.
                        std::memcpy(&text, base + (note >> 16), sizeof text);
                        // The new holder is counted before the cell exists, and popping the cell
                        // later gives it up again. A variable without a string yields a String
                        // cell with a null pointer, for which there is nothing to count.
                        if (text) shareString(text);
                        Value* cell = pushCell(context);
                        *cell = Value{};
                        cell->payload.string = text;
                        cell->type = uint16_t(ValueType::String);
                        NEXT;
                    }
                }
                SAVE();
                Module* module = r.module;
                // The record number comes from the code, so the head is checked to lie within the
                // module's data before its flags are read. The sum is formed in 32 bits and cannot
                // wrap: 65535 plus the head size stays above 65535.
                if (uint32_t(record) + SymbolHeadSize > module->dataSize)
                    raiseInterpreterInternalError(context, 3, 1400u + op);
                // A variable of another module is resolved on first use and lives there.
                if (recordWord(module, record, HeadFlags) & SymbolDefinedElsewhere)
                    module = resolveImportedRecord(module, &record);
                // The record may now be another one in another module, so it is tested again, this
                // time with four more bytes for the fields behind the head that are read further
                // down.
                if (uint32_t(record) + SymbolHeadSize + 4 > module->dataSize)
                    raiseInterpreterInternalError(context, 3, 1400u + op);
                uint16_t flags = recordWord(module, record, HeadFlags);
                if (flags & SymbolDefinedElsewhere) raiseUnbuiltOpcode(context, op);
                // The class in the flags decides for PushVariable, whose opcode names none. The
                // opcodes for module variables, arguments and locals override it with their own.
                uint16_t storageClass = flags & StorageClassMask;
                uint16_t declared = recordWord(module, record, HeadType);
                if (op == opPushModuleVariable || op == opRefModuleVariable)
                    storageClass = StorageModule;
                else if (op == opPushArgument || op == opRefArgument)
                    storageClass = StorageParameter;
                else if (op == opPushLocal || op == opRefLocal)
                    storageClass = StorageLocal;
                bool reference = op == opRefModuleVariable || op == opRefArgument || op == opRefLocal;
                if (op == opPushObjectOfVariable) {
                    pushObjectOfVariable(context, variableStorage(context, module, record), module, record);
                    NEXT;
                }
                // Parameters are not read from an area of variables: their cell may hold the value
                // or a reference to the caller's variable, so they have their own routines, which
                // are also told the declared type.
                if (storageClass == StorageParameter) {
                    Value* argument = argumentCell(context, recordWord(module, record, VariableStorage));
                    if (reference)
                        pushArgumentReference(context, argument, declared);
                    else
                        pushArgumentValue(context, argument, declared);
                    NEXT;
                }
                // A storage class that is neither module nor member is taken as local, since
                // parameters have been dealt with above.
                uint8_t* base = storageClass == StorageModule   ? module->variableArea
                                : storageClass == StorageMember ? currentObjectData(context)
                                                                : localArea(context);
                // A For loop's record is no variable of the script and has no value to push, so
                // the reference is built here by hand. It is typed as a reference to a Variant,
                // which is the form that ForNext tests for.
                if (reference && recordKind(module, record) == RecordLoopState) {
                    // The For loop's record, pushed at every step: a reference to its storage,
                    // noted for the next steps when it is the running module's own.
                    uint16_t storage = recordWord(module, record, VariableStorage);
                    // The note is written only for a record of the running module, because later
                    // runs add its offset to this module's areas. An imported record would be
                    // looked for in the wrong place.
                    if ((op == opRefLocal || op == opRefModuleVariable) && module == r.module &&
                        (storageClass == StorageLocal || storageClass == StorageModule))
                        setCodeNote(module->codeArea, pc - 3,
                                    NoteLoopRecord | uint32_t(storage) << 16 |
                                        (storageClass == StorageLocal ? NoteLocalStorage : 0));
                    Value* cell = PUSH();
                    cell->payload.ref.target = base + recordWord(module, record, VariableStorage);
                    cell->payload.ref.owner = module;
                    cell->type = uint16_t(ValueType::Variant) | ByRef;
                    cell->extra = record;
                    cell->pointer = module;
#if VK_THREADED
                    if (*pc == opForNext) {  // as mostly: a direct jump to the step
                        op = *pc++;
                        goto handler_ForNext;
                    }
#endif
                    NEXT;
                }
                if (FastPaths && (op == opPushLocal || op == opPushModuleVariable) && module == r.module &&
                    recordKind(module, record) == RecordVariable &&
                    !(declared & (DeclaredArray | DeclaredList | DeclaredFixedText)) &&
                    valueTypeOfCompileType(declared) == uint16_t(ValueType::String))
                    setCodeNote(module->codeArea, pc - 3,
                                NoteStringVariable | uint32_t(recordWord(module, record, VariableStorage)) << 16 |
                                    (storageClass == StorageLocal ? NoteLocalStorage : 0));
                // Here the record is an ordinary variable, array or object. The routine works from
                // its declared type in the module that holds it, which after an import is not the
                // running one.
                if (reference)
                    pushVariableReference(context, base, module, record);
                else
                    pushVariableValue(context, base, module, record);
                NEXT;
            }
            CASE(PushObjectMemberA)
            CASE(PushObjectMemberB)
            CASE(RefObjectMember)
            {
                uint16_t record = u16At(pc);
                pc += 2;
                SAVE();
                // The base is taken off the stack before the member is pushed, so the result ends
                // in the cell that the base occupied.
                uint8_t* base = popMemberBase(context);
                if (op == opRefObjectMember)
                    pushVariableReference(context, base, r.module, record);
                else
                    pushVariableValue(context, base, r.module, record);
                NEXT;
            }
// A typed result on top stored at once by the StoreScalar after it, as that instruction does.
#define STORE_RESULT(kind)                                                                    \
    if (FastPaths && pc[0] == opStoreScalar && pc[1] == (kind) && (SECOND()->type & ByRef) && \
        SECOND()->payload.ref.target) {                                                       \
        storeScalar(SECOND()->payload.ref.target, &TOP()->payload, scalarBytes(kind));        \
        r.top = uint16_t(r.top - 2 * CellBytes);                                              \
        pc += 2;                                                                              \
        if (*pc == opJump) JUMP_FROM(pc + 1);                                                 \
        NEXT;                                                                                 \
    }
// A comparison's truth taken by the conditional jump just after it (dropping `popOnJump` bytes
// of cells), or kept as a Boolean in the cell `into`.
#define TRUTH_RESULT(truth, into, popOnJump)       \
    do {                                           \
        if ((*pc | 1) == opJumpIfTrue) {           \
            r.top = uint16_t(r.top - (popOnJump)); \
            if ((*pc == opJumpIfTrue) == (truth))  \
                JUMP_FROM(pc + 1);                 \
            else                                   \
                pc += 3;                           \
            NEXT;                                  \
        }                                          \
        setBoolean(*(into), (truth), InVariant);   \
        NEXT;                                      \
    } while (0)
// A scalar (a variable or a constant) of type Long or Double pushed as the right operand of the
// typed operator just after it, the left operand on top and of its type: the operation at once,
// as that operator's own fast path does it, without the push. Overflow, a zero or non-finite
// Double, a full stack and other types push the operand and leave the answer (and the error) to
// the operator.
#define OPERATE_ON_TOP(kind, right)                                                                                   \
    if (FastPaths && uint32_t(*pc) - opAddTyped <= uint32_t(opNotEqualTyped - opAddTyped) && TOP()->type == (kind) && \
        int32_t(r.top) <= pushLimit) {                                                                                \
        Value* left = TOP();                                                                                          \
        bool truth;                                                                                                   \
        TypedOutcome outcome = typedOperation<(kind)>(*pc, &left->payload, (right), &truth);                          \
        if (outcome == TypedNumber) {                                                                                 \
            ++pc;                                                                                                     \
            STORE_RESULT(kind);                                                                                       \
            NEXT;                                                                                                     \
        }                                                                                                             \
        if (outcome == TypedTruth) {                                                                                  \
            ++pc;                                                                                                     \
            TRUTH_RESULT(truth, left, CellBytes);                                                                     \
        }                                                                                                             \
    }
// Two variables of one storage class and type pushed for the typed operator after them (`x * x`,
// `n < m`): one cell with the result, or the jump, as the three instructions would give.
#define OPERATE_PAIR(kind, storageOf, value)                                                    \
    if (FastPaths && pc[0] == pushCode && pc[1] == (kind) &&                                    \
        uint32_t(pc[4]) - opAddTyped <= uint32_t(opNotEqualTyped - opAddTyped) &&               \
        int32_t(r.top) + CellBytes <= pushLimit) {                                              \
        Value::Payload second;                                                                  \
        loadPayload(&second, storageOf(u16At(pc + 2)), (kind));                                 \
        bool truth;                                                                             \
        TypedOutcome outcome = typedOperation<(kind)>(pc[4], &(value), second, &truth);         \
        if (outcome == TypedNumber) {                                                           \
            pc += 5;                                                                            \
            /* `x * x + y * y`: the pair's result the right operand of the next operator too */ \
            OPERATE_ON_TOP(kind, value);                                                        \
            Value* cell = pushCell(context);                                                    \
            cell->payload = (value);                                                            \
            cell->type = (kind);                                                                \
            NEXT;                                                                               \
        }                                                                                       \
        if (outcome == TypedTruth) {                                                            \
            pc += 5;                                                                            \
            TRUTH_RESULT(truth, pushCell(context), 0);                                          \
        }                                                                                       \
    }
// Each storage class has its own handler: the typed pushes are the commonest instructions.
// A scalar variable stored straight into another of its type (`a = b`): the reference, the
// push and the store at once, b's storage class and the store's length as the note says.
#define STORE_FROM_SCALAR(type, storage)                           \
    if ((storage) && int32_t(r.top) + CellBytes <= pushLimit) {    \
        const void* source = NOTED_SOURCE(note, 4, u16At(pc + 2)); \
        if (type == uint8_t(ValueType::Long)) {                    \
            uint32_t word;                                         \
            std::memcpy(&word, source, 4);                         \
            std::memcpy(storage, &word, 4);                        \
        } else {                                                   \
            Value::Payload value;                                  \
            loadPayload(&value, source, type);                     \
            storeScalar(storage, &value, scalarBytes(type));       \
        }                                                          \
        pc += (note & NoteCopyByStoreScalar) ? 6 : 5;              \
        if (*pc == opJump) JUMP_FROM(pc + 1);                      \
        NEXT;                                                      \
    }
// STEP looks at the instructions after the reference and may carry out the whole statement, ending
// in a dispatch of its own. When it declines it must have changed nothing, because the reference
// is then pushed as usual and the same instructions run singly. pc has already passed the type
// byte and the two bytes of the offset.
#define REF_SCALAR(storageOf, STEP)          \
    do {                                     \
        uint8_t type = pc[0];                \
        uint16_t offset = u16At(pc + 1);     \
        pc += 3;                             \
        void* storage = storageOf(offset);   \
        STEP(type, storage)                  \
        Value* cell = PUSH();                \
        cell->payload.ref.target = storage;  \
        cell->payload.ref.owner = r.module;  \
        cell->type = uint16_t(type | ByRef); \
        NEXT;                                \
    } while (0)
// The same two operand bytes mean different things for the three classes: a byte offset into the
// module's variables or the frame's locals, but for an argument the index of its cell.
#define MODULE_STORAGE(offset) (r.module->variableArea + (offset))
#define LOCAL_STORAGE(offset) (localArea(context) + (offset))
// An argument passed by reference leads to the caller's variable, so a store made through this
// address reaches the caller.
#define ARGUMENT_STORAGE(offset) argumentStorage(argumentCell(context, offset))
// The storage of a typed scalar push's variable, its opcode's place among the three noted
// (0 module, 1 argument, 2 local): the local first, the commonest.
#define NOTED_SOURCE(note, shift, offset)                                   \
    (((note) & (3u << (shift))) == (2u << (shift)) ? LOCAL_STORAGE(offset)  \
     : ((note) & (3u << (shift))) == 0             ? MODULE_STORAGE(offset) \
                                                   : ARGUMENT_STORAGE(offset))
// `a = b op c` of Long or Double scalars (b a variable, c a variable or a constant, op a typed
// + - * /) stored at once, where the operator's own fast path answers and the stack has room for
// the three cells the instructions push; the rest goes one instruction at a time. The note holds
// the shape: the operands' places, the operator and its distance, a Long constant.
#define UPDATE_TYPED(fixed, storage)                                                                               \
    do {                                                                                                           \
        constexpr uint8_t kind = uint8_t(fixed);                                                                   \
        Value::Payload right;                                                                                      \
        if ((note & (3u << 6)) != NoteUpdateConstant << 6) {                                                       \
            loadPayload(&right, NOTED_SOURCE(note, 6, u16At(pc + 6)), kind);                                       \
        } else if (kind == uint8_t(ValueType::Long)) {                                                             \
            right.bits = 0;                                                                                        \
            right.longValue = int16_t(note >> 16);                                                                 \
        } else {                                                                                                   \
            const auto* stored = reinterpret_cast<const Value*>(r.module->dataArea + u16At(pc + 5));               \
            if (stored->type != kind) break;                                                                       \
            right = stored->payload;                                                                               \
        }                                                                                                          \
        Value::Payload value;                                                                                      \
        loadPayload(&value, NOTED_SOURCE(note, 4, u16At(pc + 2)), kind);                                           \
        if (kind == uint8_t(ValueType::Long) && !(note & (3u << 8))) { /* + */                                     \
            if (__builtin_add_overflow(value.longValue, right.longValue, &value.longValue)) break;                 \
        } else {                                                                                                   \
            bool truth;                                                                                            \
            if (typedOperation<kind>(opAddTyped + ((note >> 8) & 3), &value, right, &truth) != TypedNumber) break; \
        }                                                                                                          \
        storeScalar(storage, &value, scalarBytes(kind));                                                           \
        pc += (note >> 11) & 15;                                                                                   \
        if (*pc == opJump) JUMP_FROM(pc + 1);                                                                      \
        NEXT;                                                                                                      \
    } while (0);
// A statement such as a = b + 1 pushes up to three cells at once, and the third push is allowed
// when top plus two cells is within the limit. Where the update declines, for instance on
// overflow, it leaves its block without a store and the reference is pushed instead. With pc on
// the first operand's push, that variable's offset is at pc + 2 and a second variable's at pc + 6,
// because a scalar push is four bytes long.
#define UPDATE_IN_PLACE(type, storage)                              \
    if ((storage) && int32_t(r.top) + 2 * CellBytes <= pushLimit) { \
        if (note & NoteUpdateDouble)                                \
            UPDATE_TYPED(ValueType::Double, storage)                \
        else                                                        \
            UPDATE_TYPED(ValueType::Long, storage)                  \
    }
// The note of the typed push or reference just decoded (pc past its operands), code the code
// area, decided at the push's first run.
#define NOTE_OF_PUSH(decide)                       \
    const uint8_t* code = r.module->codeArea;      \
    uint32_t note = codeNoteAt(code, pc - 4);      \
    if (note == NoteUndecided) {                   \
        SAVE();                                    \
        note = decide(r.module, pc - 4, pc, type); \
    }
// Which fused store fits the statement is decided at the first run of the reference push and
// noted: a target whose statement fits neither is pushed without looking at the code after it,
// or, a typed expression, runs from its form (runtime/statement_forms.h).
#define REF_STEPS(type, storage)                                                                            \
    if (FastPaths && uint32_t(pc[0]) - opPushModuleScalar <= uint32_t(opPushWordAs - opPushModuleScalar)) { \
        NOTE_OF_PUSH(noteStatementTarget)                                                                   \
        if ((note & NoteKindMask) == NoteTargetUpdate) {                                                    \
            UPDATE_IN_PLACE(type, storage)                                                                  \
        } else if ((note & NoteKindMask) == NoteTargetCopy) {                                               \
            STORE_FROM_SCALAR(type, storage)                                                                \
        } else if ((note & NoteKindMask) == NoteStatementForm && storage) {                                 \
            const StatementForm* form = statementFormOf(code, note);                                        \
            if (const uint8_t* next = runStatementForm(context, form, pc - 4, storage, pushLimit)) {        \
                pc = next;                                                                                  \
                NEXT;                                                                                       \
            }                                                                                               \
        }                                                                                                   \
    }
// An Integer or Long variable's value, widened.
#define LOAD_INTEGER(value, type, storage)      \
    do {                                        \
        if (type == uint8_t(ValueType::Long)) { \
            std::memcpy(&(value), storage, 4);  \
        } else {                                \
            int16_t half;                       \
            std::memcpy(&half, storage, 2);     \
            (value) = half;                     \
        }                                       \
    } while (0)
// An Integer or Long variable with a small constant added, subtracted or compared (then tested
// by a conditional jump) at once, as the push's note says: only when it neither overflows nor
// meets a full stack, where the instructions one by one raise as they should.
#define FUSED_WITH_CONSTANT(type, storage)                                                                         \
    if (FastPaths && uint32_t(pc[0]) - opPushIntegerMinusOne <= uint32_t(opPushSmallAs - opPushIntegerMinusOne) && \
        (type == uint8_t(ValueType::Long) || type == uint8_t(ValueType::Integer)) &&                               \
        int32_t(r.top) + CellBytes <= pushLimit) {                                                                 \
        NOTE_OF_PUSH(noteStatementPush)                                                                            \
        /* each kind reads the value itself: nothing held across the tests */                                      \
        if ((note & NoteKindMask) == NoteConstantComparison) {                                                     \
            int32_t value;                                                                                         \
            LOAD_INTEGER(value, type, storage);                                                                    \
            const int32_t bound = int32_t(note) >> 16;                                                             \
            const bool holds = __builtin_expect(note & NoteComparisonEqual, 0) ? value == bound : value < bound;   \
            const uint8_t* jump = pc + ((note >> 4) & 15);                                                         \
            if (holds != bool(note & NoteJumpUnless))                                                              \
                JUMP_FROM(jump + 1);                                                                               \
            else                                                                                                   \
                pc = jump + 3;                                                                                     \
            NEXT;                                                                                                  \
        } else if ((note & NoteKindMask) == NoteConstantArithmetic) {                                              \
            int32_t value;                                                                                         \
            LOAD_INTEGER(value, type, storage);                                                                    \
            int32_t result;                                                                                        \
            bool overflow = __builtin_add_overflow(value, int32_t(note) >> 16, &result);                           \
            if (type == uint8_t(ValueType::Integer)) overflow |= result != int16_t(result);                        \
            if (!overflow) {                                                                                       \
                Value* cell = pushCell(context);                                                                   \
                cell->payload.bits = type == uint8_t(ValueType::Long) ? uint32_t(result) : uint16_t(result);       \
                cell->type = type;                                                                                 \
                pc += (note >> 4) & 15;                                                                            \
                NEXT;                                                                                              \
            }                                                                                                      \
        } else if ((note & NoteKindMask) == NoteStatementForm) {                                                   \
            RUN_FORM_AT_PUSH(note)                                                                                 \
        }                                                                                                          \
    }
// A push that is not the right operand of an operator may begin a condition run from its form
// (runtime/statement_forms.h); an Integer or Long one followed by a small constant takes its note
// where the fused forms with a constant read it.
#define RUN_FORM_AT_PUSH(note)                                                                                      \
    if (const uint8_t* next = runStatementForm(context, statementFormOf(code, note), pc - 4, nullptr, pushLimit)) { \
        pc = next;                                                                                                  \
        NEXT;                                                                                                       \
    }
// One place in the code has one note, and for locals and arguments of type Integer or Long before
// a small constant it has already been read by the fused forms. This test lets the remaining
// pushes through: module variables, Doubles and those followed by something else. The unsigned
// difference covers both ends of the range of constant pushes.
#define FORM_AT_PUSH()                                                                                              \
    if (FastPaths && (pushCode == opPushModuleScalar || type == uint8_t(ValueType::Double) ||                       \
                      uint32_t(pc[0]) - opPushIntegerMinusOne > uint32_t(opPushSmallAs - opPushIntegerMinusOne))) { \
        NOTE_OF_PUSH(noteStatementPush)                                                                             \
        if ((note & NoteKindMask) == NoteStatementForm) RUN_FORM_AT_PUSH(note)                                      \
    }
// Long and Double, the commonest, each have their code with the type fixed, so that the push
// and the operator after it fold to that type alone.
#define PUSH_TYPED(fixed, storageOf, offset, STEP)                                       \
    do {                                                                                 \
        constexpr uint8_t type = uint8_t(fixed);                                         \
        const void* storage = storageOf(offset);                                         \
        /* first: a constant after it is no operator nor pair, nor a form at the push */ \
        STEP(type, storage)                                                              \
        Value::Payload value;                                                            \
        loadPayload(&value, storage, type);                                              \
        OPERATE_ON_TOP(type, value);                                                     \
        FORM_AT_PUSH();                                                                  \
        OPERATE_PAIR(type, storageOf, value);                                            \
        Value* cell = PUSH();                                                            \
        cell->payload = value;                                                           \
        cell->type = type;                                                               \
        TO_ELEMENT_ACCESS();                                                             \
        NEXT;                                                                            \
    } while (0)
// Long and Double get code of their own with the type fixed, and both leave by a dispatch, so what
// follows the two tests serves Integer and Single and refuses other types. The push is the last
// resort: a fusion with a constant, an operator on the cell below, a form and a pair are tried
// before it for the two common types.
#define PUSH_SCALAR(code, storageOf, STEP)                                                               \
    do {                                                                                                 \
        constexpr uint32_t pushCode = (code); /* the handler's own opcode, for the pair's second push */ \
        uint8_t type = pc[0];                                                                            \
        uint16_t offset = u16At(pc + 1);                                                                 \
        pc += 3;                                                                                         \
        /* each type computes the storage itself: one value fewer held across the choice */              \
        if (type == uint8_t(ValueType::Long)) PUSH_TYPED(ValueType::Long, storageOf, offset, STEP);      \
        if (type == uint8_t(ValueType::Double)) PUSH_TYPED(ValueType::Double, storageOf, offset, STEP);  \
        const void* storage = storageOf(offset);                                                         \
        if (!isScalarType(type)) UNBUILT(pushCode);                                                      \
        STEP(type, storage)                                                                              \
        Value* cell = PUSH();                                                                            \
        loadPayload(&cell->payload, storage, type);                                                      \
        cell->type = type;                                                                               \
        TO_ELEMENT_ACCESS();                                                                             \
        NEXT;                                                                                            \
    } while (0)
// A subscript pushed for an array element goes straight on to the element access: a direct jump
// where the dispatch would predict worse. A Double pushed is never taken for one.
#if VK_THREADED
#define TO_ELEMENT_ACCESS()                                                                 \
    do {                                                                                    \
        if (type != uint8_t(ValueType::Double) && uint8_t(*pc - opElementOfVariable) < 2) { \
            static_assert(opElementOfVariableTarget == opElementOfVariable + 1);            \
            op = *pc++;                                                                     \
            goto handler_ElementOfVariable;                                                 \
        }                                                                                   \
    } while (0)
#else
// Without the jump table there is no label to jump to, and the element access is reached by the
// ordinary dispatch.
#define TO_ELEMENT_ACCESS() \
    do {                    \
    } while (0)
#endif
// Takes the place of STEP for module variables, which are not fused with a constant at this point;
// FORM_AT_PUSH reads their note instead.
#define NO_STEP(type, storage)
            CASE(PushModuleScalar)
            PUSH_SCALAR(opPushModuleScalar, MODULE_STORAGE, NO_STEP);
            // The step sees the constant after the push first. For n + 1 with n a local Long of
            // 41, the note holds the constant and the length, and one cell with 42 is pushed in
            // place of two pushes and an addition.
            CASE(PushLocalScalar)
            PUSH_SCALAR(opPushLocalScalar, LOCAL_STORAGE, FUSED_WITH_CONSTANT);
            CASE(PushArgumentScalar)
            PUSH_SCALAR(opPushArgumentScalar, ARGUMENT_STORAGE, FUSED_WITH_CONSTANT);
            // As assignment targets, the three classes share the steps that follow and differ only
            // in where the storage lies. Whether it can be updated in place is decided at the
            // first run and kept in the note.
            CASE(RefModuleScalar)
            REF_SCALAR(MODULE_STORAGE, REF_STEPS);
            CASE(RefLocalScalar)
            REF_SCALAR(LOCAL_STORAGE, REF_STEPS);
            CASE(RefArgumentScalar)
            REF_SCALAR(ARGUMENT_STORAGE, REF_STEPS);
#undef NO_STEP
#undef TO_ELEMENT_ACCESS
#undef PUSH_SCALAR
#undef PUSH_TYPED
#undef FORM_AT_PUSH
#undef NOTE_OF_PUSH
#undef RUN_FORM_AT_PUSH
#undef FUSED_WITH_CONSTANT
#undef LOAD_INTEGER
#undef REF_SCALAR
#undef STORE_FROM_SCALAR
#undef NOTED_SOURCE
#undef UPDATE_TYPED
#undef UPDATE_IN_PLACE
#undef REF_STEPS
#undef MODULE_STORAGE
#undef LOCAL_STORAGE
#undef ARGUMENT_STORAGE
            CASE(EraseItem)
            SAVE();
            eraseItem(context);
            NEXT;
            CASE(ElementOfVariable)
            CASE(ElementOfVariableTarget)
            {
                // The operands are the record number and the count of subscripts. The target form
                // has one byte more, so pc advances by 3 or by 4 below.
                uint16_t record = u16At(pc);
                uint8_t count = pc[2];
                {
                    // One Integer subscript of a fixed array of numbers, module-level or local, in
                    // range: the element's address in place. The rest takes the general access.
                    const uint8_t* at = r.module->dataArea + record;
                    uint16_t flags;
                    uint16_t declared;
                    std::memcpy(&flags, at + HeadFlags, 2);
                    std::memcpy(&declared, at + HeadType, 2);
                    // Compile types 1..4 (Integer, Long, Single, Double) are ValueTypes 2..5.
                    uint32_t compile = uint32_t(declared) - DeclaredArray - 1;
                    // Taking off the array flag and 1 gives 0 to 3 for arrays of the four number
                    // types: an Integer array gives 0 and so ValueType 2. A variable that is no
                    // array, or an array of something else, ends outside that range and fails the
                    // test below.
                    uint8_t type = uint8_t(compile + 2);
                    Value* subscript = TOP();
                    // A subscript of another type is replaced by 0x10000, which an array with
                    // Integer bounds cannot contain, so it fails the range test and goes to the
                    // general access with its cell untouched.
                    int32_t index = subscript->type == uint16_t(ValueType::Integer) ? subscript->payload.integer
                                    : subscript->type == uint16_t(ValueType::Long)  ? subscript->payload.longValue
                                                                                    : 0x10000;
                    // Module-level (0) and local (2) storage, neither dynamic nor defined elsewhere.
                    if (FastPaths && count == 1 && compile < 4 &&
                        !(flags & (SymbolDynamicArray | SymbolDefinedElsewhere | SymbolParameter)) &&
                        uint32_t(record) + VariableArrayShape + 2 <= r.module->dataSize) {
                        // The record holds the offset of the array's shape. The test just above
                        // makes sure that these two bytes lie within the module's data before they
                        // are read.
                        const auto* shape =
                            reinterpret_cast<const ArrayShape*>(r.module->dataArea + u16At(at + VariableArrayShape));
                        // A subscript below the lower bound wraps to a very large number, so one
                        // comparison covers both ends. For bounds 1 to 10 the count is 10:
                        // subscript 10 gives 9 and passes, while 0 gives 0xFFFFFFFF and 11 gives
                        // 10, and both fail. The general access then raises.
                        uint32_t offset = uint32_t(index - shape->bounds[0].lowerBound);
                        if (offset < shape->bounds[0].count) {
                            uint8_t* base = (flags & StorageClassMask) == StorageModule ? r.module->variableArea
                                                                                        : localArea(context);
                            // The elements of a fixed array lie in a row within the variable's own
                            // storage. For Doubles with a lower bound of 1, a(3) is 2 * 8 = 16
                            // bytes behind its start.
                            uint8_t* element = base + u16At(at + VariableStorage) + offset * shape->elementSize;
                            if (op == opElementOfVariable) {
                                pc += 3;
                                // `If a(i) = constant`: compared and jumped at once, as the
                                // instructions would.
                                int32_t constant;
                                // The answer is the position behind a constant push that suits the
                                // type, or null. pc itself is not moved until the whole sequence
                                // has been recognised.
                                const uint8_t* after = smallConstantAt(pc, type, &constant);
                                // The sequence must be a constant, one of the six typed
                                // comparisons and a conditional jump. Subtracting LessTyped as
                                // unsigned tests for all six at once, and Single and Double
                                // elements are left out because the comparison is made on
                                // integers.
                                if (after && type <= uint8_t(ValueType::Long) && uint32_t(*after) - opLessTyped < 6u &&
                                    (after[1] | 1) == opJumpIfTrue) {
                                    int32_t value;
                                    if (type == uint8_t(ValueType::Long)) {
                                        std::memcpy(&value, element, 4);
                                    } else {
                                        int16_t half;
                                        std::memcpy(&half, element, 2);
                                        value = half;
                                    }
                                    // Only the subscript is on the stack at this point; neither
                                    // the element nor the constant was pushed.
                                    r.top = uint16_t(r.top - CellBytes);
                                    // after points at the comparison, so the jump's displacement
                                    // is at after + 2 and the next instruction at after + 4.
                                    if ((after[1] == opJumpIfTrue) == integersCompare(*after, value, constant))
                                        JUMP_FROM(after + 2);
                                    else
                                        pc = after + 4;
                                    NEXT;
                                }
                                // The element takes the place of its subscript. That cell held an
                                // Integer or a Long, so it has nothing to release.
                                loadPayload(&subscript->payload, element, type);
                                subscript->type = type;
                            } else {
                                pc += 4;
                                // `a(i) = constant` stores at once, as the three instructions would.
                                int32_t constant;
                                const uint8_t* after = smallConstantAt(pc, type, &constant);
                                // A bare Assign must follow the constant, and the element must be
                                // an Integer or a Long. The value is then written at the element's
                                // own width, so its neighbours are not touched.
                                if (after && *after == opAssign &&
                                    (type == uint8_t(ValueType::Integer) || type == uint8_t(ValueType::Long))) {
                                    if (type == uint8_t(ValueType::Integer)) {
                                        int16_t half = int16_t(constant);
                                        std::memcpy(element, &half, 2);
                                    } else {
                                        std::memcpy(element, &constant, 4);
                                    }
                                    // The reference and the constant were never pushed, so
                                    // dropping the subscript leaves the stack as the three
                                    // instructions would.
                                    r.top = uint16_t(r.top - CellBytes);
                                    pc = after + 1;
                                    NEXT;
                                }
                                // The reference points into the array's storage and names the
                                // module as its owner; the assignment that comes later writes
                                // straight through it.
                                subscript->payload.ref.target = element;
                                subscript->payload.ref.owner = r.module;
                                subscript->type = uint16_t(type | ByRef);
                            }
                            NEXT;
                        }
                    }
                }
                pc += op == opElementOfVariable ? 3 : 4;
                SAVE();
                // The general access is given the position by address and may move it over
                // instructions that it has dealt with, so it is copied back afterwards. Passing
                // the address of pc itself would force the loop to keep pc in memory.
                const uint8_t* at = pc;  // a copy: pc itself never has its address taken
                elementOfVariable(context, record, count, op == opElementOfVariableTarget, &at);
                pc = at;
                NEXT;
            }
            CASE(Subscript)
            {
                // One operand byte carries both the number of subscripts and a flag that asks for
                // a reference instead of a value, so the flag is masked off before the count is
                // used.
                uint8_t count = *pc++;
                SAVE();
                const uint8_t* at = pc;
                subscriptValue(context, uint8_t(count & ~SubscriptTarget), (count & SubscriptTarget) != 0, &at);
                pc = at;
                NEXT;
            }
            CASE(Redim)
            CASE(RedimPreserve)
            {
                uint16_t record = u16At(pc);
                pc += 2;
                SAVE();
                redimVariable(context, record, op == opRedimPreserve);
                NEXT;
            }
            CASE(RedimTyped)
            CASE(RedimTypedPreserve)
            {
                // The variable to be dimensioned is given by a reference on the stack here, unlike
                // in Redim, where the operand names its record. The operands therefore hold just
                // the number of dimensions and the element type.
                uint8_t dimensions = pc[0];
                uint8_t type = pc[1];
                pc += 2;
                SAVE();
                redimReference(context, dimensions, type, 0, nullptr, op == opRedimTypedPreserve);
                NEXT;
            }
            CASE(RedimClass)
            CASE(RedimClassPreserve)
            {
                uint8_t dimensions = pc[0];
                uint16_t record = u16At(pc + 1);
                pc += 3;
                SAVE();
                redimClass(context, dimensions, record, op == opRedimClassPreserve);
                NEXT;
            }
            CASE(ForAllBegin)
            {
                uint16_t record = u16At(pc);
                pc += 2;
                SAVE();
                // A true answer means that there is a first element: the displacement is skipped
                // and the body entered. With nothing to go through, the displacement leads past
                // the loop.
                if (beginForAll(context, record))
                    pc += 2;
                else
                    JUMP_FROM(pc);
                NEXT;
            }
            CASE(ForAllNext)
            {
                uint16_t record = u16At(pc);
                pc += 2;
                SAVE();
                // The sense is the opposite of ForAllBegin's: another element jumps back to the
                // body, and the end of the list goes on behind the displacement.
                if (nextForAll(context, record))
                    JUMP_FROM(pc);
                else
                    pc += 2;
                NEXT;
            }
            CASE(PushLoopVariable)
            CASE(RefLoopVariable)
            {
                uint16_t record = u16At(pc);
                pc += 2;
                SAVE();
                // As with array elements, the routine may carry the position forward, so it works
                // on a copy and pc takes the result.
                const uint8_t* at = pc;
                forAllElement(context, record, op == opRefLoopVariable, &at);
                pc = at;
                NEXT;
            }
            CASE(PushHostVariable)
            CASE(PushHostObjectVariable)
            {
                uint16_t record = u16At(pc);
                pc += 2;
                SAVE();
                pushHostVariable(context, record, op == opPushHostObjectVariable);
                NEXT;
            }
            CASE(RefHostVariable)
            {
                uint16_t record = u16At(pc);
                pc += 2;
                SAVE();
                pushHostVariableReference(context, record);
                NEXT;
            }
            CASE(PushListTag)
            {
                uint16_t record = u16At(pc);
                pc += 2;
                SAVE();
                pushListTag(context, record);
                NEXT;
            }
            CASE(CollectionItem)
            SAVE();
            collectionItem(context);
            NEXT;
            CASE(ElementTest)
            SAVE();
            raiseError(engine, run_error::NotListElement);
            CASE(UseModule)
            CASE(UseModuleB)
            {
                uint16_t name = u16At(pc);
                pc += 2;
                SAVE();
                useModuleWhenRunning(r.module, name, op == opUseModuleB);
                NEXT;
            }
            CASE(PushText)
            {
                uint16_t name = u16At(pc);
                pc += 2;
                SAVE();
                if (FastPaths) {
                    // The text's string is made once and held beside the code; pushes share it.
                    uint32_t note = codeNoteAt(r.module->codeArea, pc - 3);
                    if (note == NoteUndecided) note = noteHeldText(r.module, pc - 3, name);
                    if ((note & NoteKindMask) == NoteHeldText) {
                        // The cell is taken before the holder is counted: a full stack raises in
                        // PUSH, and the held string would otherwise keep a holder that no cell
                        // gives up.
                        Value* cell = PUSH();
                        char16_t* held = heldText(r.module->codeArea, note);
                        shareString(held);
                        cell->payload.bits = 0;
                        cell->payload.string = held;
                        cell->type = uint16_t(ValueType::String);
                        NEXT;
                    }
                }
                const NameTable* names = &r.module->nameTable;
                Value* cell = PUSH();
                // The cell is on the stack before its string exists. Marked as empty, it can be
                // cleaned up if making the string raises; otherwise a release would follow
                // whatever the cell held before.
                cell->type = 0;
                cell->payload.string = newSharedStringFromText(engine, nameText(names, name), nameLength(names, name));
                cell->type = uint16_t(ValueType::String);
                NEXT;
            }
            CASE(PushStoredValue)
            {
                uint16_t offset = u16At(pc);
                pc += 2;
                const auto* stored = reinterpret_cast<const Value*>(r.module->dataArea + offset);
                // A Double constant is first tried as the right operand of the operator behind it,
                // with the left one on top: x * 0.5 changes the cell of x in place and the
                // constant is never pushed.
                if (stored->type == uint16_t(ValueType::Double))
                    OPERATE_ON_TOP(uint8_t(ValueType::Double), stored->payload);
                // The record in the module's data stays the owner of its value. A number can be
                // copied as it stands, whereas a value that owns something needs copyValue, so
                // that the stack cell can be released independently.
                if (ownsNothing(stored->type)) {  // a number, as mostly
                    *PUSH() = *stored;
                    NEXT;
                }
                SAVE();
                Value* cell = PUSH();
                // Marked as empty until the copy is complete, so that an error in the middle
                // leaves nothing to release.
                cell->type = 0;
                copyValue(engine, cell, stored);
                NEXT;
            }
            CASE(PushNull)
            {
                Value* cell = PUSH();
                cell->payload.bits = 0;
                cell->type = uint16_t(ValueType::Null);
                NEXT;
            }
            CASE(PushEmpty)
            setEmpty(*PUSH());
            NEXT;
            CASE(PushNothing)
            {
                // Nothing is a generic Object with a null pointer. Is and AssignObject recognise
                // it by exactly these two properties and accept it beside objects of either kind.
                Value* cell = PUSH();
                cell->payload.bits = 0;
                cell->type = uint16_t(ValueType::Object);
                NEXT;
            }
            CASE(PushTrue)
            CASE(PushFalse)
            setBoolean(*PUSH(), op == opPushTrue, InVariant);
            NEXT;
            // The value is the opcode's distance from PushIntegerZero, so the three opcodes have
            // to stay next to each other in this order.
            CASE(PushIntegerMinusOne)
            CASE(PushIntegerZero)
            CASE(PushIntegerOne)
            setInteger(*PUSH(), int16_t(op - opPushIntegerZero));
            NEXT;
// A Long constant as the right operand of the operator after it (Mod too), as for variables.
#define CONSTANT_OPERAND(n)                                                                                      \
    do {                                                                                                         \
        Value::Payload constant;                                                                                 \
        constant.bits = 0;                                                                                       \
        constant.longValue = (n);                                                                                \
        OPERATE_ON_TOP(uint8_t(ValueType::Long), constant);                                                      \
        if (FastPaths && *pc == opModulo && TOP()->type == uint16_t(ValueType::Long) && (n) != 0 && (n) != -1 && \
            int32_t(r.top) <= pushLimit) {                                                                       \
            setLong(*TOP(), TOP()->payload.longValue % (n));                                                     \
            ++pc;                                                                                                \
            STORE_RESULT(uint8_t(ValueType::Long));                                                              \
            NEXT;                                                                                                \
        }                                                                                                        \
    } while (0)
            CASE(PushLongMinusOne)
            CASE(PushLongZero)
            CASE(PushLongOne)
            CONSTANT_OPERAND(int32_t(op) - opPushLongZero);
            // Reached when no operator could use the constant at once; the push then leaves the
            // operation to the next instruction. The value comes from the opcode's distance to
            // PushLongZero, as for the Integer forms.
            setLong(*PUSH(), op - opPushLongZero);
            NEXT;
            CASE(PushEmptyString)
            {
                Value* cell = PUSH();
                cell->payload.bits = 0;
                cell->payload.string = engine->emptyString;
                cell->type = uint16_t(ValueType::String);
                NEXT;
            }
            CASE(PushOmitted)
            SAVE();
            pushOmittedArgument(context, *pc++);
            NEXT;
            CASE(PushClassOnly)
            {
                uint16_t record = u16At(pc);
                pc += 2;
                SAVE();
                pushClassOnlyCell(context, r.module, record);
                NEXT;
            }
            CASE(PushOneAs)
            SAVE();
            pushConstant(context, 1, *pc++);
            NEXT;
            CASE(PushInteger8)
            {
                // The byte is taken as signed, so FF is -1 and the range is -128 to 127.
                int8_t n = int8_t(*pc++);
                setInteger(*PUSH(), n);
                NEXT;
            }
            CASE(PushSmallAs)
            {
                // The operands are a signed byte and a type: the bytes FB 03 mean -5 as a Long. A
                // Long is first offered to the operator behind it, Mod included. For Mod, the
                // divisors 0 and -1 are left to the operator, since a direct remainder would trap
                // on 0 and can overflow for the lowest Long with -1.
                int8_t n = int8_t(pc[0]);
                uint8_t type = pc[1];
                pc += 2;
                if (type == uint8_t(ValueType::Long)) {
                    CONSTANT_OPERAND(int32_t(n));
                    setLong(*pushCell(context), n);
                    NEXT;
                }
                SAVE();
                pushConstant(context, n, type);
                NEXT;
            }
            CASE(PushInteger16)
            setInteger(*PUSH(), i16At(pc));
            pc += 2;
            NEXT;
            CASE(PushWordAs)
            {
                // Two bytes of value and one of type. The constant does not try the following
                // operator here; it is simply pushed in the wanted type.
                int16_t n = i16At(pc);
                uint8_t type = pc[2];
                pc += 3;
                SAVE();
                pushConstant(context, n, type);
                NEXT;
            }
            CASE(MarkArgument)
            TOP()->type |= 0x0400;
            NEXT;
            CASE(MakeVariant)
            {
                Value* cell = TOP();
                // The kinds from 16 up and containers cannot be held by a Variant cell and are
                // refused. For the rest only a flag is added: the payload stays, and no copy or
                // conversion takes place.
                if ((cell->type & TypeMask) >= 16 || (cell->type & ContainerMask)) {
                    SAVE();
                    raiseError(engine, run_error::TypeMismatch);
                }
                cell->type |= InVariant;
                NEXT;
            }
            CASE(ToDouble)
            {
                Value* cell = TOP();
                // Both direct conversions are exact, because a Double represents each 32-bit
                // integer. They cannot raise either, so pc is saved only for the table below.
                if (cell->type == uint16_t(ValueType::Long)) {
                    cell->payload.dbl = double(cell->payload.longValue);
                    cell->type = uint16_t(ValueType::Double);
                    NEXT;
                }
                if (cell->type == uint16_t(ValueType::Integer)) {
                    cell->payload.dbl = double(cell->payload.integer);
                    cell->type = uint16_t(ValueType::Double);
                    NEXT;
                }
                SAVE();
                // The coercion table is indexed by ValueType, and the conversion opcodes are laid
                // out in the same order, so taking off 147 turns the opcode into the type it
                // converts to.
                coercionTable[op - 147](cell, engine);
                NEXT;
            }
            CASE(ToLong)
            {
                Value* cell = TOP();
                // Widening an Integer cannot fail, and a Long needs nothing. Values carrying the
                // Variant flag match neither test and go through the table.
                if (cell->type == uint16_t(ValueType::Integer)) {
                    setLong(*cell, cell->payload.integer);
                    NEXT;
                }
                if (cell->type == uint16_t(ValueType::Long)) NEXT;
                SAVE();
                coercionTable[op - 147](cell, engine);
                NEXT;
            }
            CASE(ToInteger)
            {
                // Subscripts: a Long counter that fits becomes the Integer in place.
                Value* cell = TOP();
                // The cast back compares the value with its lower sixteen bits: 300 survives and
                // is stored as an Integer, while 70000 would become 4464, differs and is left to
                // the table with its value intact.
                if (cell->type == uint16_t(ValueType::Long) &&
                    cell->payload.longValue == int16_t(cell->payload.longValue)) {
                    setInteger(*cell, int16_t(cell->payload.longValue));
                    NEXT;
                }
                if (cell->type == uint16_t(ValueType::Integer)) NEXT;
                SAVE();
                coercionTable[op - 147](cell, engine);
                NEXT;
            }
            // A plain String needs no work for ToString, but one that carries the Variant flag
            // still goes through the table. The other conversions here have no short way.
            CASE(Coerce1)
            CASE(ToSingle)
            CASE(ToCurrency)
            CASE(ToDate)
            CASE(ToString)
            if (FastPaths && op == opToString && TOP()->type == uint16_t(ValueType::String)) NEXT;
            SAVE();
            coercionTable[op - 147](TOP(), engine);
            NEXT;
            CASE(RequireScalar)
            {
                const Value* cell = TOP();
                // Types 0 to 14 pass; a container flag is refused whatever the type below it is.
                // The cell is only looked at, so the instruction can stand before others that rely
                // on a plain value.
                if ((cell->type & ContainerMask) || (cell->type & TypeMask) > 14) {
                    SAVE();
                    raiseError(engine, run_error::TypeMismatch);
                }
                NEXT;
            }
            CASE(CheckClass)
            {
                uint16_t type = u16At(pc);
                uint16_t record = u16At(pc + 2);
                pc += 4;
                SAVE();
                checkClass(context, type, record);
                NEXT;
            }
            CASE(CheckType)
            {
                uint16_t want = u16At(pc);
                pc += 2;
                // Some flag bits are masked off before the comparison, so a cell can fit although
                // its full type word differs from the operand.
                uint16_t have = TOP()->type & 0x3DFF;
                // Where a Variant is wanted, types 0 to 14 and 34 to 36 fit, while 15 to 33 and
                // those from 37 up do not. For a declared type other than Variant the masked word
                // has to be equal.
                bool fits = want == uint16_t(ValueType::Variant)
                                ? !((have & TypeMask) >= 15 && (have & TypeMask) <= 33) && !((have & TypeMask) >= 37)
                                : have == want;
                if (!fits) {
                    SAVE();
                    raiseError(engine, run_error::TypeMismatch);
                }
                NEXT;
            }
            CASE(Negate)
            UNARY(negateValue);
            NEXT;
            CASE(Not)
            UNARY(notValue);
            NEXT;
            CASE(Abs)
            UNARY(absoluteValue);
            NEXT;
            CASE(Floor)
            CASE(Truncate)
            CASE(Fraction)
            SAVE();
            // One routine serves the three roundings. It is told which by the opcode's distance
            // from Floor: 0, 1 or 2.
            truncateValue(TOP(), engine, op - opFloor);
            NEXT;
            CASE(Assign)
            {
                // The target's reference was pushed first and lies below the value.
                Value* destination = SECOND();
                Value* source = TOP();
                // A number into a plain variable of its own type (a parameter's or a function result's
                // storage): the store assignVariant makes, without its checks.
                if (FastPaths && !(source->type & ~TypeMask) && destination->type == (ByRef | source->type) &&
                    scalarBytes(uint8_t(source->type)) && destination->payload.ref.target) {
                    // The test above asks for a value without flags and a reference to exactly its
                    // type, so neither a conversion nor a release is involved. Both cells own
                    // nothing, and lowering top by two clears them away.
                    storeScalar(destination->payload.ref.target, &source->payload, scalarBytes(uint8_t(source->type)));
                    r.top = uint16_t(r.top - 2 * CellBytes);
                    NEXT;
                }
                SAVE();
                // Property targets come first, because their type words also carry marks that the
                // later tests would misread. After a property procedure has been entered, both
                // cells belong to the call and must not be popped here.
                if (assignToPropertyTarget(context, destination)) {
                    LOAD();
                    NEXT;
                }
                // The host keeps the variable, so nothing is written through the reference. The
                // value is popped with its release, while the reference is merely dropped.
                if ((destination->type & (ByRef | HostValue)) == (ByRef | HostValue)) {
                    setHostVariable(context, destination, source);
                    popCell(context);
                    r.top = uint16_t(r.top - CellBytes);
                    NEXT;
                }
                // An object needs the Set form. This is tested after the property and host
                // targets, so those receive an object before this error can be raised.
                uint16_t type = source->type & TypeMask;
                if (type == uint16_t(ValueType::Object) || type == uint16_t(ValueType::ScriptObject) ||
                    type == uint16_t(ValueType::HostObject))
                    raiseError(engine, run_error::SetRequiredForObjectAssignment);
                // Both cells are dropped afterwards without a release, so assignVariant has to
                // dispose of the value on top itself, by moving it or by releasing it.
                assignVariant(destination, engine);
                r.top = uint16_t(r.top - 2 * CellBytes);
                NEXT;
            }
            CASE(AssignObject)
            {
                SAVE();
                Value* destination = SECOND();
                Value* source = TOP();
                uint16_t type = source->type & TypeMask;
                // The value must be an object in the cell itself; a reference or a container is
                // refused before a target is touched.
                if ((source->type & (ByRef | ContainerMask)) ||
                    (type != uint16_t(ValueType::Object) && type != uint16_t(ValueType::ScriptObject) &&
                     type != uint16_t(ValueType::HostObject)))
                    raiseError(engine, run_error::TypeMismatch);
                // A property reached by name takes the object as an assignment does.
                if (assignToPropertyTarget(context, destination)) {
                    LOAD();
                    NEXT;
                }
                if (!(destination->type & ByRef)) raiseError(engine, run_error::TypeMismatch);
                if (isHostVariableReference(*destination)) {  // the host keeps the object (request 38)
                    setHostVariable(context, destination, source);
                    r.top = uint16_t(r.top - 2 * CellBytes);
                    NEXT;
                }
                // A Variant takes an object of either kind. A variable declared as a script object
                // or a host object takes its own kind, or Nothing, which is recognised by the
                // generic type with a null pointer; a mismatch raises before the old object is let
                // go.
                uint16_t target = destination->type & TypeMask;
                if (target == uint16_t(ValueType::Variant) && !(destination->type & ContainerMask)) {
                    assignVariant(destination, engine);
                } else if (target == uint16_t(ValueType::ScriptObject) || target == uint16_t(ValueType::HostObject)) {
                    if (type == uint16_t(ValueType::Object) && !source->payload.object)
                        assignObject(destination, engine);
                    else if (type != target)
                        raiseError(engine, run_error::TypeMismatch);
                    else
                        assignObject(destination, engine);
                } else {
                    // Generic object variables come with the object part of the run time.
                    raiseUnbuiltOpcode(context, op);
                }
                r.top = uint16_t(r.top - 2 * CellBytes);
                NEXT;
            }
            CASE(StoreScalar)
            {
                uint8_t type = *pc++;
                int bytes = scalarBytes(type);
                // The type byte decides how many bytes are written and the value is not compared
                // with it: code that uses this instruction has to have a value of that type on top
                // and a reference to such a variable below.
                if (!bytes) UNBUILT(op);
                Value* value = TOP();
                Value* target = SECOND();
                if (!(target->type & ByRef) || !target->payload.ref.target) UNBUILT(op);
                storeScalar(target->payload.ref.target, &value->payload, bytes);
                r.top = uint16_t(r.top - 2 * CellBytes);
                // The jump is followed at once, as after a StatementPlain; the store is complete
                // and the stack is settled by then.
                if (*pc == opJump) JUMP_FROM(pc + 1);  // an If branch ends with its store, mostly
                NEXT;
            }
// A Long result assigned at once to the plain Long variable referenced below it (`Fib = a + b`
// of two call results), the store the Assign after it makes on its own fast path.
#define ASSIGN_LONG_AT_ONCE(result)                                                                        \
    if (FastPaths && *pc == opAssign) {                                                                    \
        Value* destination = (result)-1;                                                                   \
        if (destination->type == (ByRef | uint16_t(ValueType::Long)) && destination->payload.ref.target) { \
            std::memcpy(destination->payload.ref.target, &(result)->payload.longValue, 4);                 \
            r.top = uint16_t(r.top - 3 * CellBytes);                                                       \
            ++pc;                                                                                          \
            NEXT;                                                                                          \
        }                                                                                                  \
    }
// One handler per typed operator, so that each one's choices fold away. Long and Integer add,
// subtract and multiply and the four Double operators stay in the loop; overflow and every
// other case take the table, which raises as the operator defines.
#define TYPED_ARITHMETIC(code)                                                                                  \
    {                                                                                                           \
        Value* left = SECOND();                                                                                 \
        Value* right = TOP();                                                                                   \
        bool truth;                                                                                             \
        if (left->type == right->type) {                                                                        \
            if (left->type == uint16_t(ValueType::Long)) {                                                      \
                if (typedOperation<uint8_t(ValueType::Long)>(code, &left->payload, right->payload, &truth) ==   \
                    TypedNumber) {                                                                              \
                    ASSIGN_LONG_AT_ONCE(left);                                                                  \
                    r.top = uint16_t(r.top - CellBytes);                                                        \
                    NEXT;                                                                                       \
                }                                                                                               \
            } else if (left->type == uint16_t(ValueType::Integer) && code != opDivideTyped) {                   \
                int16_t result;                                                                                 \
                int16_t a = left->payload.integer, b = right->payload.integer;                                  \
                bool overflow = code == opAddTyped        ? __builtin_add_overflow(a, b, &result)               \
                                : code == opSubtractTyped ? __builtin_sub_overflow(a, b, &result)               \
                                                          : __builtin_mul_overflow(a, b, &result);              \
                if (!overflow) {                                                                                \
                    left->payload.integer = result;                                                             \
                    r.top = uint16_t(r.top - CellBytes);                                                        \
                    NEXT;                                                                                       \
                }                                                                                               \
            } else if (left->type == uint16_t(ValueType::Double)) {                                             \
                if (typedOperation<uint8_t(ValueType::Double)>(code, &left->payload, right->payload, &truth) == \
                    TypedNumber) {                                                                              \
                    r.top = uint16_t(r.top - CellBytes);                                                        \
                    NEXT;                                                                                       \
                }                                                                                               \
            }                                                                                                   \
        }                                                                                                       \
        uint16_t column = right->type & TypeMask;                                                               \
        SAVE();                                                                                                 \
        if (column >= ArithmeticColumns) raiseError(engine, run_error::TypeMismatch);                           \
        arithmeticTable[(code - opAddTyped) * ArithmeticColumns + column](left, engine);                        \
        POP();                                                                                                  \
        NEXT;                                                                                                   \
    }
            // Two operands of equal plain type are computed in the left cell. A case that cannot
            // be finished changes neither of them: 300 * 200 as Integers gives 60000, does not fit
            // sixteen bits and goes on to the table with 300 and 200 intact. The table has a row
            // for each operator and a column for the right operand's type, so that type is held
            // below the number of columns first. The left operand's type is sorted out by the
            // routine itself.
            CASE(AddTyped)
            TYPED_ARITHMETIC(opAddTyped)
            CASE(SubtractTyped)
            TYPED_ARITHMETIC(opSubtractTyped)
            CASE(MultiplyTyped)
            TYPED_ARITHMETIC(opMultiplyTyped)
            CASE(DivideTyped)
            TYPED_ARITHMETIC(opDivideTyped)
#undef TYPED_ARITHMETIC
#undef ASSIGN_LONG_AT_ONCE
            CASE(Add)
            BINARY(addValues);
            NEXT;
            // The operators without Typed in their names have no short way in the loop: their
            // routines look at both operands, handle Variants, and leave the result in the left
            // cell.
            CASE(Subtract)
            BINARY(subtractValues);
            NEXT;
            CASE(Multiply)
            BINARY(multiplyValues);
            NEXT;
            CASE(Divide)
            BINARY(divideValues);
            NEXT;
// Integer, Long and Double pairs compare in the loop; for Double through the three-way code
// of the comparison operators, so an unordered pair answers as theirs do.
#define TYPED_COMPARISON(code)                                                                         \
    {                                                                                                  \
        Value* left = SECOND();                                                                        \
        Value* right = TOP();                                                                          \
        if (left->type == right->type &&                                                               \
            (left->type == uint16_t(ValueType::Long) || left->type == uint16_t(ValueType::Integer))) { \
            bool isLong = left->type == uint16_t(ValueType::Long);                                     \
            int32_t a = isLong ? left->payload.longValue : left->payload.integer;                      \
            int32_t b = isLong ? right->payload.longValue : right->payload.integer;                    \
            bool result = code == opLessTyped           ? a < b                                        \
                          : code == opLessEqualTyped    ? a <= b                                       \
                          : code == opEqualTyped        ? a == b                                       \
                          : code == opGreaterEqualTyped ? a >= b                                       \
                          : code == opGreaterTyped      ? a > b                                        \
                                                        : a != b;                                           \
            COMPARISON_RESULT(result);                                                                 \
        }                                                                                              \
        if (left->type == right->type && left->type == uint16_t(ValueType::Double)) {                  \
            double a = left->payload.dbl, b = right->payload.dbl;                                      \
            COMPARISON_RESULT(comparisonHolds(code, orderOf(a, b)));                                   \
        }                                                                                              \
        static constexpr BinaryOperator typed[6] = {lessThan,       lessOrEqual, equalTo,              \
                                                    greaterOrEqual, greaterThan, notEqual};            \
        BINARY(typed[code - opLessTyped]);                                                             \
        NEXT;                                                                                          \
    }
            // Integer and Long pairs are compared directly, Doubles through their three-way order.
            // A value that is not a number is neither less nor greater than 1, so the order is
            // Equal and LessEqualTyped holds for it, where a direct <= would not. Operands of
            // different types, and types other than these three, go to the operator's routine with
            // both cells untouched.
            CASE(LessTyped)
            TYPED_COMPARISON(opLessTyped)
            CASE(LessEqualTyped)
            TYPED_COMPARISON(opLessEqualTyped)
            CASE(EqualTyped)
            TYPED_COMPARISON(opEqualTyped)
            CASE(GreaterEqualTyped)
            TYPED_COMPARISON(opGreaterEqualTyped)
            CASE(GreaterTyped)
            TYPED_COMPARISON(opGreaterTyped)
            CASE(NotEqualTyped)
            TYPED_COMPARISON(opNotEqualTyped)
#undef TYPED_COMPARISON
            CASE(Less)
            BINARY(genericLessThan);
            NEXT;
            CASE(LessEqual)
            BINARY(genericLessOrEqual);
            NEXT;
            CASE(Equal)
            BINARY(genericEqualTo);
            NEXT;
            CASE(GreaterEqual)
            BINARY(genericGreaterOrEqual);
            NEXT;
            CASE(Greater)
            BINARY(genericGreaterThan);
            NEXT;
            CASE(NotEqual)
            BINARY(genericNotEqual);
            NEXT;
            CASE(IntegerDivide)
            BINARY(integerDivide);
            NEXT;
            CASE(Modulo)
            {
                // Integer and Long operands without the Variant flag; zero, -1 and the rest take the
                // operator.
                Value* left = SECOND();
                Value* right = TOP();
                uint16_t lt = left->type, rt = right->type;
                if ((lt == uint16_t(ValueType::Long) || lt == uint16_t(ValueType::Integer)) &&
                    (rt == uint16_t(ValueType::Long) || rt == uint16_t(ValueType::Integer))) {
                    // Both are widened to 32 bits, so a mixed pair can be divided as it stands.
                    int32_t a = lt == uint16_t(ValueType::Long) ? left->payload.longValue : left->payload.integer;
                    int32_t b = rt == uint16_t(ValueType::Long) ? right->payload.longValue : right->payload.integer;
                    // A remainder by zero would trap in the processor, and the lowest Long with a
                    // divisor of -1 overflows. Both divisors are left to the operator, which
                    // decides about the error or the result.
                    if (b != 0 && b != -1) {
                        // The result is an Integer only when both operands are: 7 Mod 4 with a
                        // Long on either side gives a Long 3. The sign follows the left operand,
                        // so -7 Mod 3 is -1. The narrowing loses nothing, because a remainder is
                        // no larger than the left operand.
                        if (lt == uint16_t(ValueType::Integer) && rt == uint16_t(ValueType::Integer))
                            setInteger(*left, int16_t(a % b));
                        else
                            setLong(*left, a % b);
                        r.top = uint16_t(r.top - CellBytes);
                        NEXT;
                    }
                }
                BINARY(modulo);
                NEXT;
            }
            CASE(Power)
            BINARY(power);
            NEXT;
            CASE(Concatenate)
            if (FastPaths && codeNoteAt(r.module->codeArea, pc - 1) != NotePlain) {
                // `s = s & ...`: the text after s gathered and added to s at the store.
                SAVE();
                // The routine is given the address of this opcode and answers where to go on, or
                // null when the statement does not have that form or cannot be gathered now. In
                // the latter case the stack is as before and the ordinary concatenation runs.
                if (const uint8_t* next = appendConcatenate(context, pc - 1)) {
                    pc = next;
                    NEXT;
                }
            }
            BINARY(concatenate);
            NEXT;
            CASE(Imp)
            BINARY(logicalImp);
            NEXT;
            CASE(Eqv)
            BINARY(logicalEqv);
            NEXT;
            CASE(Xor)
            BINARY(logicalXor);
            NEXT;
            CASE(Or)
            CASE(And)
            {
                // Two Booleans (the comparisons' results) give a Boolean; the rest take the operator.
                Value* left = SECOND();
                Value* right = TOP();
                // The Variant flag is ignored, because comparisons set it on their results. Null,
                // numbers and references differ in the type itself and reach the operator, which
                // works on their bits or passes the Null on.
                if ((left->type & ~InVariant) == uint16_t(ValueType::Boolean) &&
                    (right->type & ~InVariant) == uint16_t(ValueType::Boolean)) {
                    bool result = op == opAnd ? (left->payload.boolean & right->payload.boolean) != 0
                                              : (left->payload.boolean | right->payload.boolean) != 0;
                    // Both cells are Booleans and own nothing, so they are dropped together and
                    // the jump behind them is taken without a Boolean being built. With
                    // JumpIfFalse, a false result jumps and a true one passes over its three
                    // bytes.
                    if (FastPaths && (*pc | 1) == opJumpIfTrue) {  // a loop's or an If's test: the jump at once
                        r.top = uint16_t(r.top - 2 * CellBytes);
                        if ((*pc == opJumpIfTrue) == result)
                            JUMP_FROM(pc + 1);
                        else
                            pc += 3;
                        NEXT;
                    }
                    setBoolean(*left, result, InVariant);
                    r.top = uint16_t(r.top - CellBytes);
                    NEXT;
                }
                if (op == opAnd)
                    BINARY(logicalAnd);
                else
                    BINARY(logicalOr);
                NEXT;
            }
            CASE(Is)
            SAVE();
            isOperator(context);
            NEXT;
            CASE(EngineValue)
            SAVE();
            engineValue(context);
            NEXT;
            CASE(Execute)
            SAVE();
            // The statement's text becomes code of its own, and the position loaded afterwards is
            // the one that executeStatement has chosen.
            executeStatement(context);
            LOAD();
            NEXT;
            CASE(Like)
            BINARY(likeOperator);
            NEXT;
            CASE(Builtin)
            {
                uint32_t number = *pc++;
                // pc is past both the opcode and the number of the built-in when it is saved, so
                // pc - 2 is where the instruction starts.
                SAVE();
                if (FastPaths && number == builtin::MidText) {
                    // `If Mid$(s, i, n) = "x"`: the cut compared where it lies.
                    if (const uint8_t* next = compareMidText(context, pc - 2)) {
                        // The answer lies behind the comparison, and the operands have been taken
                        // off by then. Null means that another shape follows, and the built-in is
                        // called as usual.
                        pc = next;
                        NEXT;
                    }
                } else if (FastPaths && number == builtin::HostCharText && plainCharacterText(TOP(), engine)) {
                    NEXT;
                }
                // A built-in may end this run of the loop; its answer is then the exit code for
                // the driver. Zero means to go on, with the result on the stack. The saved
                // position already names the next instruction.
                if (uint16_t exit = callBuiltin(context, number)) return exit;
                NEXT;
            }
            CASE(FileOperation)
            SAVE();
            // The routine is given the position of the sub-operation's number and reads the
            // operands that belong to it, so the answer is the start of the next instruction.
            pc = runFileOperation(context, pc);
            NEXT;
            // Opcodes of later parts of the run time, and the invalid ones: internal error 51 with
            // (3, 1400 + opcode). An opcode above 215 is first skipped by its length entry.
            UNBUILT_LABELS
            default:
                // Unbuilt opcodes arrive through labels of their own, and the numbers above the
                // list through the table's Unknown entries or the default of the switch. The
                // length is added before pc is saved, so the position reported with an invalid
                // opcode is the one behind it.
                LABEL(Unknown)
                if (op >= OpcodeCount) pc += opcodeOperandBytes[op];
                UNBUILT(op);
        }
#if !VK_THREADED
    nextInstruction:;
#endif
    }
#undef SAVE
#undef LABEL
#undef CASE
#undef NEXT
#undef UNBUILT_LABELS
#undef VK_UNBUILT_LABEL
#undef VK_UNBUILT_LABEL_built
#undef VK_UNBUILT_LABEL_unbuilt
#undef VK_THREADED
#undef LOAD
#undef TOP
#undef SECOND
#undef PUSH
#undef JUMP_FROM
#undef POP
#undef UNBUILT
#undef BINARY
#undef UNARY
#undef OPERATE_ON_TOP
#undef OPERATE_PAIR
#undef STORE_RESULT
#undef TRUTH_RESULT
#undef CONSTANT_OPERAND
}

}  // namespace vkscript
