// ExecContext: one thread of script execution, its register block (saved whole in every call
// frame), error state, result cell and operand stack of 2,056 cells.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/value.h"
#include "vkscript/api_status.h"

namespace vkscript {

struct Engine;
struct Module;
class ScriptString;

// The registers of the running procedure. A CallFrame's first 104 bytes are a copy of them.
struct RegisterBlock {
    Module* module;
    const uint8_t* pc;
    void* currentObject;
    uint8_t* handlerChain;
    const uint8_t* statementStart;
    const uint8_t* resumePosition;
    void* callObjects;
    Value* eventArguments;
    void* eventBinding;
    uint32_t hostCallTarget[3];
    void* temporaries;
    void* arrayLocks;
    uint16_t top;
    uint16_t frameOffset;
    uint16_t argumentBase;
    uint16_t localBase;
    uint16_t stackFloor;
    uint16_t pendingFrame;
    uint16_t procedure;
    uint16_t statementNumber;
    uint16_t mode;
    uint16_t flags;
    uint16_t runFlags;
    uint16_t argumentCount;
    uint16_t localSize;
    uint16_t goSubDepth;
    uint16_t callDepth;
    uint16_t virtualCall;
    uint8_t stopReason;
    uint8_t stopEvent;
    uint16_t resultType;
    uint16_t resultExtra;
    uint16_t endCode;
    uint8_t reserved[8];
};
static_assert(offsetof(RegisterBlock, hostCallTarget) == 36);
static_assert(offsetof(RegisterBlock, top) == 56);
static_assert(offsetof(RegisterBlock, flags) == 74);
static_assert(offsetof(RegisterBlock, stopReason) == 88);
static_assert(offsetof(RegisterBlock, endCode) == 94);
static_assert(sizeof(RegisterBlock) == 104);

// flags
inline constexpr uint16_t FrameHostEntry = 0x8000;
inline constexpr uint16_t FrameHasResult = 0x4000;
inline constexpr uint16_t FrameHandlingError = 0x1000;
inline constexpr uint16_t FrameEvaluationRun = 0x0800;
inline constexpr uint16_t FrameResultToCell = 0x0400;
inline constexpr uint16_t FrameErrorStatement = 0x0200;
inline constexpr uint16_t FrameResultVariant = 0x0080;
inline constexpr uint16_t FrameEventRun = 0x0040;
inline constexpr uint16_t FrameHostEvents = 0x0008;
inline constexpr uint16_t FrameStopRequested = 0x0004;
inline constexpr uint16_t FrameSetUp = 0x0001;

// runFlags
inline constexpr uint16_t RunExecuteModule = 0x0001;
inline constexpr uint16_t RunEnded = 0x0002;
inline constexpr uint16_t RunReleaseObject = 0x0004;
inline constexpr uint16_t RunDiscardResult = 0x0010;
inline constexpr uint16_t RunConvertResult = 0x0020;
inline constexpr uint16_t RunAssignsProperty = 0x0040;

// Stop reasons and events.
inline constexpr uint8_t StopNone = 0;
inline constexpr uint8_t StopRunning = 1;
inline constexpr uint8_t StopByHost = 2;
inline constexpr uint8_t StopByOpcode = 3;

inline constexpr uint16_t StackCells = 2056;
inline constexpr uint16_t StackBytes = StackCells * 16;
inline constexpr uint32_t TempAreaBytes = 64012;
inline constexpr uint16_t TempAreaChars = 32000;
inline constexpr uint16_t CellBytes = 16;
inline constexpr uint16_t FrameCells = 7;
inline constexpr uint16_t FrameBytes = FrameCells * CellBytes;
// Cells kept free above every computed need.
inline constexpr uint16_t StackHeadroomCells = 8;

struct ExecContext {
    ExecContext* nextContext;
    ExecContext* previousContext;
    Engine* engine;
    void* objectRing;
    RegisterBlock regs;
    uint16_t nesting;
    uint16_t errNumber;
    char16_t* errText;
    uint16_t errLine;
    uint16_t lastVariableRecord;
    Module* lastVariableModule;
    uint16_t lastVariableIsObject;
    uint8_t* tempArea;
    uint16_t tempLimit;
    uint16_t tempUsed;
    uint16_t tempFlag;
    Value resultCell;
    uint16_t stackLimit;
    uint16_t reservedWord;
    uint32_t userData;  // the host's own value
    // Statement markers passed at once while this stays at or above zero (each takes one off);
    // the marker that takes it below looks at the statement's state and the time slice.
    int32_t attention;
    // Markers still to pass before the slice's clock is read, beyond the one attention calls.
    int32_t attentionBanked;
    Value stack[StackCells];
};
static_assert(offsetof(ExecContext, regs) == 16);
static_assert(offsetof(ExecContext, nesting) == 120);
static_assert(offsetof(ExecContext, tempArea) == 140);
static_assert(offsetof(ExecContext, resultCell) == 152);
static_assert(offsetof(ExecContext, stackLimit) == 168);
static_assert(offsetof(ExecContext, userData) == 172);
static_assert(offsetof(ExecContext, attention) == 176);
static_assert(offsetof(ExecContext, stack) == 184);
static_assert(sizeof(ExecContext) == 33080);

// ---- Stack addressing: cells are named by byte offsets from the stack base ------------------

inline Value* stackCellAt(ExecContext* context, uint32_t offset) {
    return reinterpret_cast<Value*>(reinterpret_cast<uint8_t*>(context->stack) + offset);
}
inline Value* stackCellByIndex(ExecContext* context, uint32_t base, uint32_t n) {
    return stackCellAt(context, base + n * CellBytes);
}
inline Value* stackCellByOffset(ExecContext* context, uint32_t a, uint32_t b) { return stackCellAt(context, a + b); }
inline Value* stackCellFromTop(ExecContext* context, uint32_t n) {
    return stackCellAt(context, context->regs.top - n * CellBytes);
}
inline Value* topCell(ExecContext* context) { return stackCellAt(context, context->regs.top); }
inline uint16_t cellOffset(ExecContext* context, const Value* cell) {
    return uint16_t(reinterpret_cast<const uint8_t*>(cell) - reinterpret_cast<const uint8_t*>(context->stack));
}

// A word the compiler may not merge with its neighbours into one wider load: a value stored
// just before by a narrower write cannot be forwarded to a wider load, which then waits for
// the store to reach the cache.
inline uint32_t loadWord(const void* at) {
    uint32_t word;
    std::memcpy(&word, at, sizeof word);
    __asm__("" : "+r"(word));
    return word;
}

// ---- Attention: what the next statement marker must look at ----------------------------------

// Whether the running procedure's state needs its next numbered statement marker: containers or
// element locks of the statement before to end, or stepping.
inline bool needsAttention(const RegisterBlock& r) {
    return (reinterpret_cast<uintptr_t>(r.temporaries) | reinterpret_cast<uintptr_t>(r.arrayLocks)) || (r.mode & 1);
}
// Every change that makes needsAttention true calls this: the next marker looks, and the count
// of markers to the slice's next clock reading is kept.
inline void callAttention(ExecContext* context) {
    context->attentionBanked += context->attention;
    context->attention = 0;
}
// The marker that took attention below zero: attention set again, answering whether the clock
// is to be read at this marker.
inline bool takeAttention(ExecContext* context, int32_t boundariesPerReading) {
    int32_t banked = context->attentionBanked;
    context->attentionBanked = 0;
    context->attention = (banked > 0 ? banked : boundariesPerReading) - 1;
    return banked <= 0;
}

// Inline: every call checks its room.
inline bool localsFit(ExecContext* context, uint32_t localBytes, uint32_t operandDepth) {
    return uint32_t(context->regs.localBase) + localBytes + (operandDepth + StackHeadroomCells) * CellBytes <=
           context->stackLimit;
}
inline bool goSubFits(ExecContext* context, uint32_t depth) {
    return uint32_t(context->regs.stackFloor) + (depth + StackHeadroomCells) * CellBytes <= context->stackLimit;
}
[[noreturn]] void raiseStackFull(ExecContext* context);
// Raises 28 unless n more cells (and the headroom) fit.
inline void ensureStackRoom(ExecContext* context, uint32_t n) {
    if (uint32_t(context->regs.top) + (n + StackHeadroomCells) * CellBytes > context->stackLimit)
        raiseStackFull(context);
}

void initExecContext(ExecContext* context, Engine* engine, uint16_t stackBytes);
// Allocates and initialises a context as the engine makes them (2,056 cells).
ExecContext* createExecContext(Engine* engine);
// Entry 111: a new context, linked at the end of the engine's list.
ApiStatus createExecContext(Engine* engine, ExecContext** result);
// Engine teardown: the default context goes last, with its frames ended.
void freeDefaultContext(Engine& engine);
void destroyExecContext(ExecContext* context);

// The result cell of runs made for the host.
Value* resultValueCell(ExecContext* context);
void clearResultValue(ExecContext* context);
void storeResultValue(ExecContext* context, const Value* cell);

}  // namespace vkscript
