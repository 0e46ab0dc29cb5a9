// The common call, inlined into the loop: the frame of a Function or Sub of the running module,
// its entry when every argument is a number or String of its parameter's type (or a reference to
// a variable of it), and its end when nothing needs releasing. Each answers false having changed
// nothing the general path (call_frames.cpp) does not redo alike, and that path then does the
// rest, raising as it should.
#pragma once
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "module/module_records.h"
#include "runtime/arrays.h"
#include "runtime/call_shapes.h"
#include "runtime/fused_forms.h"
#include "runtime/interpreter.h"
#include "runtime/object_registry.h"

namespace vkscript::common_call {

// Register blocks and frames move in 16-byte pieces: every call saves and restores one whole,
// and the general memcpy and memset take four bytes at a time on this machine.
static_assert(sizeof(RegisterBlock) == 6 * 16 + 8);
[[gnu::always_inline]] inline void copyRegisters(void* to, const void* from) {
    auto* d = static_cast<uint8_t*>(to);
    auto* s = static_cast<const uint8_t*>(from);
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
    __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
    __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 64));
    __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 80));
    __m128i h = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 96));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 48), e);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 64), f);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 80), g);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 96), h);
}
// Zeroes n whole cells.
[[gnu::always_inline]] inline void zeroCells(void* to, int n) {
    auto* d = static_cast<__m128i*>(to);
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i) _mm_storeu_si128(d + i, _mm_setzero_si128());
}
inline void storeWord(void* at, uint32_t word) { std::memcpy(at, &word, sizeof word); }

// A cell copied word by word: its payload was often just stored by a narrower write. Each word
// moves on its own (gathered into a vector register it costs twice the instructions).
[[gnu::always_inline]] inline void copyCellWords(void* to, const void* from) {
    auto* source = static_cast<const uint8_t*>(from);
    auto* target = static_cast<volatile uint32_t*>(to);  // volatile: never gathered into a vector
    target[0] = loadWord(source);
    target[1] = loadWord(source + 4);
    target[2] = loadWord(source + 8);
    target[3] = loadWord(source + 12);
}

// The common case of by-value binding: a number (Integer to Currency, or Date) of the declared
// type, which only loses its Variant flag.
[[gnu::always_inline]] inline bool bindsAsNumber(Value* cell, uint16_t declaredType) {
    uint16_t compile = declaredType & CompileTypeMask;
    if ((declaredType & (DeclaredArray | DeclaredList)) || !(compile - 1u < 5u || compile == 7)) return false;
    uint16_t want = valueTypeOfCompileType(compile);
    if ((cell->type & ~InVariant) != want) return false;
    cell->type = want;
    return true;
}

// The binding of the arguments from `argument` on, the one at `index` having failed the type
// test (out of line, so that the common case stays as short): a value of its parameter's type
// loses its Variant flag, and a by-reference parameter keeps a reference to a variable of its
// type as it is (one to a host value, an array or a list, or of another type, the general
// binding takes). Answers false where the general binding is to bind the call.
bool bindsFrom(Value* argument, const CallShape* shape, uint32_t index);

// What a frame saves of the registers: the block up to its reserved words.
inline constexpr int SavedPieces = 6;
static_assert(offsetof(RegisterBlock, temporaries) == 48 && offsetof(RegisterBlock, stackFloor) == 64 &&
              offsetof(RegisterBlock, mode) == 72 && offsetof(RegisterBlock, localSize) == 80 &&
              offsetof(RegisterBlock, reserved) == 16 * SavedPieces);

// Pieces of a register block; words (storeWord, loadWord) where a wider access would meet a
// narrower store still on its way (which a wider load then waits for).
inline __m128i loadPiece(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }
inline void storePiece(void* at, __m128i piece) { _mm_storeu_si128(static_cast<__m128i*>(at), piece); }

// The call shape that the frame push at `at` notes, when the common push can make its frame: a
// call, without an object, to a Function or Sub of the running module whose result is a number
// or a Variant and whose locals fit. Answers the call site's note, or 0 where the general push
// is to make the frame.
[[gnu::always_inline]] inline uint32_t frameShape(ExecContext* context, const uint8_t* at, const CallShape** shape) {
    if (!FastPaths) return 0;
    RegisterBlock& r = context->regs;
    const uint8_t* code = r.module->codeArea;
    uint32_t note = codeNoteAt(code, at);
    if ((note & NoteKindMask) != NoteCallShape) return 0;
    *shape = &callShapeOf(code, note >> 16);
    if (r.top + CellBytes + (*shape)->room > context->stackLimit) return 0;
    return note;
}

// The mark of a frame, and a Function's result cell above it, as the call's shape has them.
[[gnu::always_inline]] inline void markCommonFrame(uint8_t* to, const CallShape* shape) {
    storeWord(to + FrameMarkCell + 8, uint16_t(ValueType::FrameMark));
    if (shape->pushedTop != FrameMarkCell)
        storePiece(to + FrameBytes, _mm_set_epi32(0, int(shape->resultCellType), 0, 0));
}

// The frame of the call whose shape frameShape answered: seven cells and a Function's result
// cell above them, of which only the mark and the result cell are written (the lean request,
// runtime/call_shapes.h).
[[gnu::always_inline]] inline void pushFrame(ExecContext* context, const CallShape* shape) {
    RegisterBlock& r = context->regs;
    uint32_t frame = r.top + CellBytes;
    auto* to = reinterpret_cast<uint8_t*>(stackCellAt(context, frame));
    storeWord(to + LeanProcedure, shape->procedure | uint32_t(r.pendingFrame) << 16);
    storeWord(to + LeanGeneration, codeNotesHead(r.module->codeArea)->generation);
    storeWord(to + LeanShape, uint32_t(reinterpret_cast<uintptr_t>(shape)));
    markCommonFrame(to, shape);
    r.pendingFrame = uint16_t(frame);
    r.top = uint16_t(frame + shape->pushedTop);
}

inline void enterBound(ExecContext* context, const uint8_t* pc, const CallShape* shape, uint32_t frame,
                       uint32_t previous);

// The call whose shape frameShape answered made, bound and entered at once when its one
// argument, a number of its parameter's type, is at hand: no request is made, the call pending
// before it stays so. `pc` is the caller's position after the call.
[[gnu::always_inline]] inline void callAtOnce(ExecContext* context, const uint8_t* pc, const CallShape* shape,
                                              uint32_t argument, uint8_t type) {
    RegisterBlock& r = context->regs;
    uint32_t frame = r.top + CellBytes;
    auto* to = reinterpret_cast<uint8_t*>(stackCellAt(context, frame));
    markCommonFrame(to, shape);
    storePiece(to + shape->firstArgument, _mm_set_epi32(0, type, 0, int(argument)));
    enterBound(context, pc, shape, frame, r.pendingFrame);
}

// Binds and enters at once a call whose frame the common push made, when exactly its arguments
// were pushed, each a value of its parameter's declared type (a number or a String) or, for a
// by-reference parameter, a reference to a variable of that type. `pc` is the caller's position
// after the completing instruction.
[[gnu::always_inline]] inline bool enter(ExecContext* context, const uint8_t* pc) {
    if (!FastPaths) return false;
    RegisterBlock& r = context->regs;
    uint32_t frame = r.pendingFrame;
    auto* saved = reinterpret_cast<uint8_t*>(stackCellAt(context, frame));
    const CallShape* shape = reinterpret_cast<const CallShape*>(uintptr_t(loadWord(saved + LeanShape)));
    // While a debugging mode is set the general entry hands the mode on.
    if (!shape || r.mode) return false;
    // The common call reaches only procedures of the running module.
    Module* module = r.module;
    if (loadWord(saved + LeanGeneration) != codeNotesHead(module->codeArea)->generation ||
        uint32_t(r.top) != frame + shape->lastArgument || module->inUseCount == 0xFFFFFFFFu)
        return false;
    // The first parameter's test stands apart: most procedures have one or two.
    Value* argument = stackCellAt(context, frame + shape->firstArgument);
    if (uint32_t want = shape->parameterTypes[0]) {
        if ((argument->type & ~InVariant) != want) {
            if (!bindsFrom(argument, shape, 0)) return false;
        } else {
            argument->type = uint16_t(want);
            for (const uint8_t* type = shape->parameterTypes + 1; (want = *type) != 0; ++type) {
                ++argument;
                if ((argument->type & ~InVariant) != want) {
                    if (!bindsFrom(argument, shape, uint32_t(type - shape->parameterTypes))) return false;
                    break;
                }
                argument->type = uint16_t(want);
            }
        }
    }

    enterBound(context, pc, shape, frame, loadWord(saved + LeanProcedure) >> 16);
    return true;
}

// The entry of the call in the common push's `frame`, its arguments bound, no debugging mode set
// and its module's count of uses not at its end; `previous` is the call pending before it.
[[gnu::always_inline]] inline void enterBound(ExecContext* context, const uint8_t* pc, const CallShape* shape,
                                              uint32_t frame, uint32_t previous) {
    RegisterBlock& r = context->regs;
    Module* module = r.module;
    auto* saved = reinterpret_cast<uint8_t*>(stackCellAt(context, frame));
    // The caller's registers replace the request in the frame, with the top from before the
    // push, the call pending before this one and the position after the call. The top and the
    // pending frame were stored just before as words, and statement markers store the
    // statement's number: their pieces move in words.
    const auto* live = reinterpret_cast<const uint8_t*>(&r);
    storePiece(saved, loadPiece(live));
    storeWord(saved + 4, uint32_t(reinterpret_cast<uintptr_t>(pc)));
    storePiece(saved + 16, loadPiece(live + 16));
    storePiece(saved + 32, loadPiece(live + 32));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(saved + 48),
                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(live + 48)));
    storeWord(saved + 56, (frame - CellBytes) | uint32_t(r.frameOffset) << 16);  // top, frameOffset
    storeWord(saved + 60, loadWord(live + 60));                                  // argumentBase, localBase
    storeWord(saved + 64, r.stackFloor | previous << 16);                        // stackFloor, pendingFrame
    storeWord(saved + 68, r.procedure | uint32_t(r.statementNumber) << 16);
    uint32_t callerModeAndFlags = loadWord(live + 72);
    uint32_t callerRunFlags = loadWord(live + 76);  // with the argument count above
    storeWord(saved + 72, callerModeAndFlags);
    storeWord(saved + 76, callerRunFlags);
    __m128i callerTail = loadPiece(live + 80);  // localSize to endCode, the call depth among them
    storePiece(saved + 80, callerTail);

    // The callee's: the shape's registers with the frame's offset added where they count from
    // it, the caller's event flag, depth and Execute flag added.
    auto* into = reinterpret_cast<uint8_t*>(&r);
    const auto* entered = reinterpret_cast<const uint8_t*>(&shape->entered);
    __m128i offset = _mm_cvtsi32_si128(int(frame));
    storePiece(into, loadPiece(entered));
    storePiece(into + 16, _mm_setzero_si128());
    storePiece(into + 32, _mm_setzero_si128());
    storePiece(into + 48, _mm_add_epi16(loadPiece(entered + 48), _mm_slli_si128(_mm_shufflelo_epi16(offset, 0), 8)));
    storePiece(into + 64, _mm_add_epi16(loadPiece(entered + 64), offset));  // stackFloor
    // The depth one more than the caller's: the shape's is 1.
    static_assert(offsetof(RegisterBlock, callDepth) == 80 + 2 * 2);
    storePiece(into + 80, _mm_add_epi16(loadPiece(entered + 80),
                                        _mm_and_si128(callerTail, _mm_set_epi16(0, 0, 0, 0, 0, -1, 0, 0))));
    // The mode (none) and the flags in one store: the common end reads them as one.
    storeWord(into + 72, uint32_t(shape->entered.flags) << 16 | (callerModeAndFlags & uint32_t(FrameHostEvents) << 16));
    r.runFlags = uint16_t(callerRunFlags & RunExecuteModule);
    context->engine->executionMode = 0;
    ++module->inUseCount;
    // Tested first: the compiler makes the loop a library call even for no cells.
    if (r.localSize) zeroCells(stackCellAt(context, r.localBase), r.localSize / CellBytes);
}

// The caller's registers back from the frame, with the execution mode the callee leaves. The
// common end has seen to it that the callee executed no End.
template <bool common = false>
[[gnu::always_inline]] inline void popFrame(ExecContext* context) {
    RegisterBlock& r = context->regs;
    RegisterBlock* caller = frameRegisters(context, r.frameOffset);
    if (reinterpret_cast<uintptr_t>(r.temporaries) | reinterpret_cast<uintptr_t>(r.arrayLocks))
        endStatementContainers(context);
    // The common end's frame was entered, so its module is counted.
    if (common)
        --r.module->inUseCount;
    else if (r.module && r.module->inUseCount)
        --r.module->inUseCount;
    // Nothing changes when neither runs in a debugging mode, as mostly (the common end runs
    // only without one).
    if ((common ? 0 : r.mode) | caller->mode) {
        Engine* engine = context->engine;
        if (engine->executionMode == 0 && (caller->mode & 2)) {
            caller->mode = (r.mode & 4) ? 1 : 0;
            engine->executionMode = caller->mode;
        } else if ((r.mode & 3) == 3) {
            caller->mode = engine->executionMode = 3;
        } else if ((r.mode & 1) || (r.mode & 4)) {
            caller->mode = engine->executionMode = 1;
        }
        if (caller->mode & 1) callAttention(context);
    }
    // The caller's containers and locks of the statement making the call end at its next marker.
    if (reinterpret_cast<uintptr_t>(caller->temporaries) | reinterpret_cast<uintptr_t>(caller->arrayLocks))
        callAttention(context);
    if (!common && (r.runFlags & RunEnded)) {
        caller->runFlags |= RunEnded;
        caller->endCode = r.endCode;
    }
    if (caller->stopReason == StopNone) caller->stopReason = StopRunning;
    auto* into = reinterpret_cast<uint8_t*>(&r);
    const auto* from = reinterpret_cast<const uint8_t*>(caller);
    static_assert(SavedPieces == 6);
    storePiece(into, loadPiece(from));
    storePiece(into + 16, loadPiece(from + 16));
    storePiece(into + 32, loadPiece(from + 32));
    storePiece(into + 48, loadPiece(from + 48));
    storePiece(into + 64, loadPiece(from + 64));
    storePiece(into + 80, loadPiece(from + 80));
}

// Pops the cells above `kept` that own something, and those below them (the common end's rare case).
void popOwnedCells(ExecContext* context, uint32_t kept);

// The common end: a frame set up, without locals to release, no error being handled, no
// evaluation run, host entry or End executed, and a result (if any) pushed just as it is. It pops
// what the general stages would, in one walk down from the top.
[[gnu::always_inline]] inline bool end(ExecContext* context) {
    if (!FastPaths) return false;
    RegisterBlock& r = context->regs;
    constexpr uint32_t unusual =
        FrameHandlingError | FrameEvaluationRun | FrameResultToCell | FrameResultVariant | FrameHostEntry;
    // While a debugging mode is set the general end hands the mode back.
    uint32_t modeAndFlags = loadWord(&r.mode);
    uint32_t frame = r.frameOffset;
    if ((modeAndFlags & ((unusual | FrameSetUp) << 16 | 0xFFFFu)) != uint32_t(FrameSetUp) << 16 || r.localSize ||
        frame == 0 || (r.runFlags & (RunConvertResult | RunDiscardResult | RunEnded)))
        return false;
    // The result flag shifted into the size of its cell.
    static_assert(uint32_t(FrameHasResult) << 16 >> 26 == CellBytes);
    uint32_t resultCell = modeAndFlags >> 26 & CellBytes;
    bool result = resultCell != 0;
    uint32_t kept = frame + FrameMarkCell + resultCell;
    uint32_t top = r.top;
    // References (by-reference arguments) own nothing either: popping one only lowers the top.
    for (uint32_t type; top > kept; top -= CellBytes)
        if (type = stackCellAt(context, top)->type;
            !ownsNothing(uint16_t(type)) && !((type & ByRef) && (type & TypeMask) != uint32_t(ValueType::FrameMark)))
            break;
    r.top = uint16_t(top);
    if (top > kept) popOwnedCells(context, kept);
    popFrame<true>(context);
    if (result) {
        // In the frame's first cell: the caller's top was the cell below the frame.
        Value* cell = stackCellAt(context, frame);
        r.top = uint16_t(frame);
        copyCellWords(cell, stackCellAt(context, frame + FrameBytes));
        if (!ownsNothing(cell->type)) {
            if (cell->type & ContainerMask) registerTemporary(context, cell);
            uncountResultCell(cell);
        }
    }
    return true;
}

}  // namespace vkscript::common_call
