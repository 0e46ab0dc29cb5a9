// ExecContext creation and destruction, stack room checks and the result cell.
#include "runtime/exec_context.h"
#include "core/error_ids.h"

#include <cstring>

#include "runtime/host_requests.h"
#include "runtime/interpreter.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {
// The 24-byte head of an object ring: both links point at the head while the ring is empty.
struct RingHead {
  RingHead* next;
  RingHead* previous;
  uint32_t words[4];
};
static_assert(sizeof(RingHead) == 24);

// The library-wide allocate and release functions belong to the latest engine creation, which
// may be another host's; the head comes from this engine's own error service and goes back there.
RingHead* makeRingHead(Engine* engine) {
  auto* head = static_cast<RingHead*>(errorService(engine)->allocate(
      generalHeap, sizeof(RingHead), alloc::kept | alloc::zeroFill | alloc::nullOnFailure));
  if (head) head->next = head->previous = head;
  return head;
}

void freeRingHead(Engine* engine, void* head) { freeEngineBlock(engine, head); }
}  // namespace

void raiseStackFull(ExecContext* context) { raiseError(context->engine, run_error::OutOfStackSpace); }

void initExecContext(ExecContext* context, Engine* engine, uint16_t stackBytes) {
  context->stackLimit = stackBytes > StackBytes ? StackBytes : stackBytes;
  context->regs.top = 0;
  context->engine = engine;
  std::memset(&context->stack[0], 0xFF, sizeof(Value));
  context->regs.mode = engine->executionMode;
  context->regs.pc = startStub;
  context->regs.flags = 0;
  context->tempArea = static_cast<uint8_t*>(allocateEngineBlock(engine, TempAreaBytes, false));
  context->tempLimit = TempAreaChars;
  context->tempUsed = 0;
  context->tempFlag = 1;
  context->objectRing = makeRingHead(engine);
}

ExecContext* createExecContext(Engine* engine) {
  auto* context = static_cast<ExecContext*>(allocateEngineBlock(engine, sizeof(ExecContext), true));
  initExecContext(context, engine, StackBytes);
  return context;
}

// Entry 111: a new context, linked at the end of the engine's list.
ApiStatus createExecContext(Engine* engine, ExecContext** result) {
  if (!result) return status::badArgument;
  *result = nullptr;
  ExecContext* context = nullptr;
  uint16_t trapped = runTrapped(errorService(engine), [&] {
    context = static_cast<ExecContext*>(allocateEngineBlock(engine, sizeof(ExecContext), true));
    initExecContext(context, engine, StackBytes);
    context->previousContext = engine->lastContext;
    if (engine->lastContext) engine->lastContext->nextContext = context;
    else engine->firstContext = context;
    engine->lastContext = context;
    *result = context;
  });
  if (trapped && context) {
    freeEngineBlock(engine, context->tempArea);
    freeEngineBlock(engine, context);
  }
  return trapped;
}

void destroyExecContext(ExecContext* context) {
  Engine* engine = context->engine;
  // Frames are always ended, so modules in use are released even without an object ring.
  runTrapped(errorService(engine), [&] { runSuspendedFrames(context, true, true); });
  clearResultValue(context);
  releaseString(engine, context->errText);
  context->errText = nullptr;
  freeRingHead(engine, context->objectRing);
  context->objectRing = nullptr;
  freeEngineBlock(engine, context->tempArea);
  context->tempArea = nullptr;
}

// Engine teardown: the default context goes last, with its frames ended.
void freeDefaultContext(Engine& engine) {
  if (ExecContext* context = engine.defaultContext) {
    destroyExecContext(context);
    freeEngineBlock(&engine, context);
  }
  engine.defaultContext = engine.currentContext = nullptr;
  engine.firstContext = engine.lastContext = nullptr;
}

Value* resultValueCell(ExecContext* context) { return &context->resultCell; }

void clearResultValue(ExecContext* context) {
  releaseValue(context->engine, &context->resultCell);
  context->resultCell.type = 0;
}

void storeResultValue(ExecContext* context, const Value* cell) {
  clearResultValue(context);
  if ((cell->type & TypeMask) == uint16_t(ValueType::String) && !(cell->type & ByRef)) {
    context->resultCell = *cell;  // moved: the cell gives up its reference
    const_cast<Value*>(cell)->type = 0;
    return;
  }
  if (cell->type & ByRef) {
    Value copy = *cell;
    dereferenceCell(context, &copy);
    context->resultCell = copy;
    return;
  }
  copyValue(context->engine, &context->resultCell, cell);
}

}  // namespace vkscript
