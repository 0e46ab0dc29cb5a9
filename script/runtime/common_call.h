// The common call, inlined into the loop: the frame of a Function or Sub of the running module,
// its entry when every argument is a number of its parameter's type, and its end when nothing
// needs releasing. Each answers false having changed nothing the general path (call_frames.cpp)
// does not redo alike, and that path then does the rest, raising as it should.
#pragma once
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "compiler/module_records.h"
#include "runtime/interpreter.h"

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
// Zeroes n whole cells.
[[gnu::always_inline]] inline void zeroCells(void* to, int n) {
  auto* d = static_cast<__m128i*>(to);
#pragma GCC unroll 8
  for (int i = 0; i < n; ++i) _mm_storeu_si128(d + i, _mm_setzero_si128());
}
[[gnu::always_inline]] inline void copyCellBits(void* to, const void* from) {
  _mm_storeu_si128(static_cast<__m128i*>(to), _mm_loadu_si128(static_cast<const __m128i*>(from)));
}

// The common case of by-value binding: a number (Integer to Currency, or Date) of the declared
// type, which only loses its Variant flag.
[[gnu::always_inline]] inline bool bindsAsNumber(Value* cell, uint16_t declaredType) {
  uint16_t compile = declaredType & CompileTypeMask;
  if ((declaredType & (DeclaredArray | DeclaredList)) || !(compile - 1u < 5u || compile == 7))
    return false;
  uint16_t want = valueTypeOfCompileType(compile);
  if ((cell->type & ~InVariant) != want) return false;
  cell->type = want;
  return true;
}

// The frame of a call, without an object, to a Function or Sub of the running module (what
// pushProcedureFrame does for them): seven cells, the request in them, and a Function's result
// cell above.
[[gnu::always_inline]] inline bool pushFrame(ExecContext* context, uint16_t procedure) {
  RegisterBlock& r = context->regs;
  Module* module = r.module;
  uint32_t kind = readWord(module->dataArea + procedure + HeadKind);
  bool function = kind == RecordFunction;
  uint32_t before = r.top;
  if ((!function && kind != RecordSub) ||
      before + (FrameCells + StackHeadroomCells) * CellBytes > context->stackLimit)
    return false;
  uint32_t frame = before + CellBytes;
  Value* cells = stackCellAt(context, frame);
  zeroCells(cells, FrameCells);
  cells[FrameCells - 1].type = uint16_t(ValueType::FrameMark);
  auto* request = reinterpret_cast<RegisterBlock*>(cells);
  request->module = module;
  request->procedure = procedure;
  request->top = uint16_t(before);
  request->pendingFrame = r.pendingFrame;
  request->runFlags = uint16_t(r.runFlags & RunExecuteModule);
  r.pendingFrame = uint16_t(frame);
  uint32_t top = frame + FrameMarkCell;
  if (function) {
    top += CellBytes;
    setEmpty(*stackCellAt(context, top));
  }
  r.top = uint16_t(top);
  return true;
}

// Binds and enters at once: a Function or Sub of the module, every argument a number given by
// value of its parameter's declared type, a result that is a number or a Variant, no virtual
// call, and room for the locals.
[[gnu::always_inline]] inline bool enter(ExecContext* context) {
  RegisterBlock& r = context->regs;
  uint32_t frame = r.pendingFrame;
  auto* request = frameRegisters(context, uint16_t(frame));
  Module* module = request->module;
  uint32_t procedure = request->procedure;
  const uint8_t* data = module->dataArea;
  const uint8_t* head = data + procedure;
  uint32_t kind = readWord(head + HeadKind);
  uint32_t function = kind == RecordFunction;
  if ((!function && kind != RecordSub) || request->virtualCall ||
      (readWord(head + HeadFlags) & (SymbolDefinedElsewhere | SymbolDeclaredOnly)))
    return false;
  uint32_t count = readWord(head + ProcedureParameterCount);
  uint32_t argumentBase = frame + FrameBytes;
  uint32_t localBase = argumentBase + CellBytes * (count + function);
  // Exactly the parameters (and a Function's result cell) lie above the frame.
  if (uint32_t(r.top) + CellBytes != localBase) return false;
  uint32_t parameter = readWord(head + ProcedureLocals + 4);
  uint32_t resultType = 0;
  if (function) {
    if (!parameter) return false;
    resultType = readWord(data + parameter + HeadType);
    uint32_t compile = resultType & CompileTypeMask;
    if (resultType != 0 &&
        (compile == 6 || compile == CompileTypeObject || (resultType & DeclaredFixedText)))
      return false;
    parameter = readWord(data + parameter + HeadNextInList);
  }
  uint32_t localSize = (readWord(head + ProcedureLocalSize) + 15u) & ~15u;
  uint32_t depth = readDword(head + ProcedureStackDepth);
  if (localBase + localSize + (depth + StackHeadroomCells) * CellBytes > context->stackLimit ||
      module->inUseCount == 0xFFFFFFFFu)
    return false;
  Value* argument = stackCellAt(context, localBase) - count;
  for (uint32_t i = 0; i < count; ++i, ++argument) {
    if ((argument->type & (ByRef | HostValue)) ||
        !bindsAsNumber(argument, readWord(data + parameter + HeadType)))
      return false;
    parameter = readWord(data + parameter + HeadNextInList);
  }

  // The callee's registers are the request's (which the frame push zeroed around its fields)
  // with the frame's offsets, the mode and the counts filled in; the caller's replace the
  // request in the frame (with the top from before the push), its mark cell staying.
  Engine* engine = context->engine;
  RegisterBlock next;
  copyRegisters(&next, request);
  r.pendingFrame = next.pendingFrame;
  copyRegisters(request, &r);
  request->top = next.top;
  uint32_t callerMode = r.mode;
  uint32_t flags = (r.flags & FrameHostEvents) | FrameSetUp;
  if (function) flags |= resultType ? FrameHasResult : uint16_t(FrameHasResult | FrameResultVariant);
  uint32_t callDepth = r.callDepth + 1u;
  copyRegisters(&r, &next);
  r.pc = module->codeArea + readWord(head + ProcedureCodePosition);
  r.frameOffset = uint16_t(frame);
  r.argumentBase = uint16_t(argumentBase);
  r.localBase = uint16_t(localBase);
  r.stackFloor = r.top = uint16_t(localBase + localSize - CellBytes);
  r.pendingFrame = 0;
  uint16_t mode = uint16_t((callerMode & 2) ? callerMode : 0);
  engine->executionMode = mode;
  r.mode = mode;
  r.flags = uint16_t(flags);
  r.argumentCount = uint16_t(count + function);
  r.localSize = uint16_t(localSize);
  r.callDepth = uint16_t(callDepth);
  r.stopReason = StopRunning;
  ++module->inUseCount;
  if (function) {
    Value* cell = stackCellAt(context, argumentBase);
    zeroCells(cell, 1);
    if (resultType) cell->type = valueTypeOfCompileType(resultType & 0x070F);
  }
  // Tested first: the compiler makes the loop a library call even for no cells.
  if (localSize) zeroCells(stackCellAt(context, localBase), int(localSize / CellBytes));
  return true;
}

// The caller's registers back from the frame, with the execution mode the callee leaves.
[[gnu::always_inline]] inline void popFrame(ExecContext* context) {
  RegisterBlock& r = context->regs;
  Engine* engine = context->engine;
  RegisterBlock* caller = frameRegisters(context, r.frameOffset);
  if (r.module && r.module->inUseCount) --r.module->inUseCount;
  if (engine->executionMode == 0 && (caller->mode & 2)) {
    caller->mode = (r.mode & 4) ? 1 : 0;
    engine->executionMode = caller->mode;
  } else if ((r.mode & 3) == 3) {
    caller->mode = engine->executionMode = 3;
  } else if ((r.mode & 1) || (r.mode & 4)) {
    caller->mode = engine->executionMode = 1;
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
  RegisterBlock& r = context->regs;
  constexpr uint16_t unusual = FrameHandlingError | FrameEvaluationRun | FrameResultToCell |
                               FrameResultVariant | FrameHostEntry;
  uint32_t flags = r.flags;
  uint32_t frame = r.frameOffset;
  if ((flags & (unusual | FrameSetUp)) != FrameSetUp || r.localSize || frame == 0 ||
      (r.runFlags & (RunConvertResult | RunDiscardResult)))
    return false;
  r.pc = returnStub;
  uint32_t kept = frame + FrameMarkCell + ((flags & FrameHasResult) ? CellBytes : 0);
  for (uint32_t top = r.top; top > kept; top = r.top) {
    if (ownsNothing(stackCellAt(context, top)->type)) r.top = uint16_t(top - CellBytes);
    else popCell(context);
  }
  popFrame(context);
  if (flags & FrameHasResult)
    copyCellBits(pushCell(context), stackCellAt(context, frame + FrameBytes));
  return true;
}

}  // namespace vkscript::common_call
