// The common call, inlined into the loop: the frame of a Function or Sub of the running module,
// its entry when every argument is a number of its parameter's type, and its end when nothing
// needs releasing. Each answers false having changed nothing the general path (call_frames.cpp)
// does not redo alike, and that path then does the rest, raising as it should.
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

inline constexpr uint16_t FrameMarkCell = 6 * CellBytes;  // offset of the 7th cell in a frame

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
// Exchanges two register blocks through the eight vector registers: one block held whole
// while the other moves piece by piece.
[[gnu::always_inline]] inline void exchangeRegisters(void* a, void* b) {
    auto* p = static_cast<uint8_t*>(a);
    auto* q = static_cast<uint8_t*>(b);
    __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    __m128i a3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    __m128i a4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 64));
    __m128i a5 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 80));
    __m128i a6 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 96));
#pragma GCC unroll 6
    for (int i = 0; i < 96; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 96), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + 96)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), a0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16), a1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 32), a2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 48), a3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 64), a4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 80), a5);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 96), a6);
}
// Zeroes n whole cells.
[[gnu::always_inline]] inline void zeroCells(void* to, int n) {
    auto* d = static_cast<__m128i*>(to);
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i) _mm_storeu_si128(d + i, _mm_setzero_si128());
}
// A cell copied word by word: its payload was often just stored by a narrower write.
[[gnu::always_inline]] inline void copyCellWords(void* to, const void* from) {
    auto* source = static_cast<const uint8_t*>(from);
    uint32_t words[4] = {loadWord(source), loadWord(source + 4), loadWord(source + 8), loadWord(source + 12)};
    std::memcpy(to, words, sizeof words);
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

// The frame of a call, without an object, to a Function or Sub of the running module whose
// result is a number or a Variant and whose locals fit: seven cells and a Function's result
// cell above them, as pushProcedureFrame makes them, from the procedure's call shape that the
// call site `at` notes. Beyond the request's own fields, the registers the callee will start
// with are laid out in it already (they depend only on the procedure and the frame's place),
// with the shape's index in statementNumber and StopRunning marking the request as one the
// common entry can take.
[[gnu::always_inline]] inline bool pushFrame(ExecContext* context, const uint8_t* at, uint16_t procedure) {
    if (!FastPaths) return false;
    RegisterBlock& r = context->regs;
    Module* module = r.module;
    const uint8_t* code = module->codeArea;
    uint32_t note = codeNoteAt(code, at);
    if ((note & NoteKindMask) != NoteCallShape) return false;
    uint32_t index = note >> 16;
    const CallShape& shape = callShapeOf(code, index);
    uint32_t flags = shape.flags;
    bool function = (flags & FrameHasResult) != 0;
    uint32_t before = r.top;
    uint32_t frame = before + CellBytes;
    uint32_t argumentBase = frame + FrameBytes;
    uint32_t cells = shape.cells;
    uint32_t localBase = argumentBase + CellBytes * cells;
    uint32_t localSize = shape.localSize;
    // Room for the callee's locals and operands; the frame's own seven cells lie below them.
    if (localBase + localSize + (shape.depth + StackHeadroomCells) * CellBytes > context->stackLimit) return false;
    // The cells of constants are written whole; the fields that vary go in as words, which costs
    // fewer instructions than packing them into cells first, and the entry reads them after the
    // arguments are pushed, when the stores have long gone out.
    auto pair = [](uint32_t low, uint32_t high) { return int(low | high << 16); };
    auto* to = reinterpret_cast<__m128i*>(stackCellAt(context, frame));
    _mm_storeu_si128(to, _mm_set_epi32(0, 0, int(reinterpret_cast<uintptr_t>(shape.entry)),
                                       int(reinterpret_cast<uintptr_t>(module))));
    _mm_storeu_si128(to + 1, _mm_setzero_si128());
    _mm_storeu_si128(to + 2, _mm_setzero_si128());
    auto* words = reinterpret_cast<uint32_t*>(to + 3);
    words[0] = 0;
    words[1] = 0;
    // Both halves of these two words lie a fixed way above the top, which the product repeats.
    uint32_t twice = before * 0x10001u;
    words[2] = twice + pair(0, CellBytes);
    words[3] = twice + pair(argumentBase - before, localBase - before);
    words[4] = pair(localBase + localSize - CellBytes, r.pendingFrame);
    words[5] = pair(procedure, index);
    words[6] = flags << 16;
    words[7] = pair(r.runFlags & RunExecuteModule, cells);
    _mm_storeu_si128(to + 5, _mm_or_si128(_mm_cvtsi32_si128(int(localSize)), _mm_set_epi32(0, StopRunning, 0, 0)));
    _mm_storeu_si128(to + 6, _mm_set_epi32(0, uint16_t(ValueType::FrameMark), 0, 0));
    if (function) _mm_storeu_si128(to + 7, _mm_set_epi32(0, int(shape.resultCellType), 0, 0));
    r.pendingFrame = uint16_t(frame);
    r.top = uint16_t(frame + FrameMarkCell + (function ? CellBytes : 0));
    return true;
}

// Binds and enters at once a call whose frame the common push made, when exactly its
// arguments were pushed, each a number given by value of its parameter's declared type.
[[gnu::always_inline]] inline bool enter(ExecContext* context) {
    if (!FastPaths) return false;
    RegisterBlock& r = context->regs;
    auto* request = frameRegisters(context, r.pendingFrame);
    Module* module = request->module;
    // While a debugging mode is set the general entry hands the mode on.
    if (request->stopReason != StopRunning || uint32_t(r.top) + CellBytes != request->localBase ||
        module->inUseCount == 0xFFFFFFFFu || r.mode)
        return false;
    const CallShape& shape = callShapeOf(module->codeArea, request->statementNumber);
    Value* argument = stackCellAt(context, request->argumentBase);
    if (request->flags & FrameHasResult) ++argument;
    for (const uint8_t* type = shape.parameterTypes; argument < stackCellAt(context, request->localBase);
         ++argument, ++type) {
        uint32_t want = *type;
        if (!want || (argument->type & ~InVariant) != want) return false;
        argument->type = uint16_t(want);
    }

    // The callee's registers are the request with the caller's mode, depth and events added;
    // the caller's replace the request in the frame (with the top from before the push and the
    // call pending before this one), its mark cell staying. The additions are stored after the
    // whole blocks move: a block read whole just after narrow stores into it would wait for them.
    uint16_t topAtPush = request->top;
    uint16_t previousPending = request->pendingFrame;
    uint16_t mode = uint16_t((r.mode & 2) ? r.mode : 0);
    uint16_t flags = uint16_t(request->flags | (r.flags & FrameHostEvents));
    uint16_t callDepth = uint16_t(r.callDepth + 1u);
    exchangeRegisters(request, &r);
    request->top = topAtPush;
    request->pendingFrame = previousPending;
    r.top = r.stackFloor;
    r.pendingFrame = 0;
    r.statementNumber = 0;
    // The mode and the flags in one store: the first statement marker reads them as one word.
    uint32_t modeAndFlags = uint32_t(mode) | uint32_t(flags) << 16;
    std::memcpy(&r.mode, &modeAndFlags, 4);
    r.callDepth = callDepth;
    context->engine->executionMode = mode;
    ++module->inUseCount;
    // Tested first: the compiler makes the loop a library call even for no cells.
    if (r.localSize) zeroCells(stackCellAt(context, r.localBase), r.localSize / CellBytes);
    return true;
}

// The caller's registers back from the frame, with the execution mode the callee leaves.
[[gnu::always_inline]] inline void popFrame(ExecContext* context) {
    RegisterBlock& r = context->regs;
    Engine* engine = context->engine;
    RegisterBlock* caller = frameRegisters(context, r.frameOffset);
    if (r.temporaries || r.arrayLocks) endStatementContainers(context);
    if (r.module && r.module->inUseCount) --r.module->inUseCount;
    // Nothing changes when neither runs in a debugging mode, as mostly.
    if (r.mode | caller->mode) {
        if (engine->executionMode == 0 && (caller->mode & 2)) {
            caller->mode = (r.mode & 4) ? 1 : 0;
            engine->executionMode = caller->mode;
        } else if ((r.mode & 3) == 3) {
            caller->mode = engine->executionMode = 3;
        } else if ((r.mode & 1) || (r.mode & 4)) {
            caller->mode = engine->executionMode = 1;
        }
    }
    if (r.runFlags & RunEnded) {
        caller->runFlags |= RunEnded;
        caller->endCode = r.endCode;
    }
    if (caller->stopReason == StopNone) caller->stopReason = StopRunning;
    copyRegisters(&r, caller);
}

// The common end: a frame set up, without locals to release, no error being handled, no
// evaluation run or host entry, and a result (if any) pushed just as it is. It pops what the
// general stages would, in one walk down from the top.
[[gnu::always_inline]] inline bool end(ExecContext* context) {
    if (!FastPaths) return false;
    RegisterBlock& r = context->regs;
    constexpr uint16_t unusual =
        FrameHandlingError | FrameEvaluationRun | FrameResultToCell | FrameResultVariant | FrameHostEntry;
    uint32_t flags = r.flags;
    uint32_t frame = r.frameOffset;
    // While a debugging mode is set the general end hands the mode back.
    if ((flags & (unusual | FrameSetUp)) != FrameSetUp || r.localSize || frame == 0 ||
        (r.runFlags & (RunConvertResult | RunDiscardResult)) || r.mode)
        return false;
    r.pc = returnStub;
    uint32_t kept = frame + FrameMarkCell + ((flags & FrameHasResult) ? CellBytes : 0);
    for (uint32_t top = r.top; top > kept; top = r.top) {
        if (ownsNothing(stackCellAt(context, top)->type))
            r.top = uint16_t(top - CellBytes);
        else
            popCell(context);
    }
    popFrame(context);
    if (flags & FrameHasResult) {
        Value* result = pushCell(context);
        copyCellWords(result, stackCellAt(context, frame + FrameBytes));
        if (result->type & ContainerMask) registerTemporary(context, result);
        uncountResultCell(result);
    }
    return true;
}

}  // namespace vkscript::common_call
