// The interpreter's internal interface: exit codes, code stubs, the loop and run driver, frames,
// cell operations and the error trap, shared by the files of the run time.
#pragma once
#include <cstdint>

#include "module/module_records.h"
#include "core/error_ids.h"
#include "module/module_store.h"
#include "runtime/exec_context.h"
#include "runtime/instruction_length.h"
#include "runtime/opcodes.h"
#include "vkscript/host_requests.h"

namespace vkscript {

// Exit codes of the loop.
inline constexpr uint16_t ExitReturn = 0;
inline constexpr uint16_t ExitStop = 3;
inline constexpr uint16_t ExitEnd = 0xFFF9;
inline constexpr uint16_t ExitSliceOver = 0xFFFA;
inline constexpr uint16_t ExitYield = 0xFFFB;
inline constexpr uint16_t ExitStep = 0xFFFC;
inline constexpr uint16_t ExitBreakpoint = 0xFFFD;
inline constexpr uint16_t ExitDebugBreak = 0xFFFE;
inline constexpr uint16_t ExitStopRequested = 0xFFFF;
// Internal to the loop: a handler asks to continue.
inline constexpr uint32_t ContinueLoop = 0x10000;

// Code the engine supplies outside every module.
extern const uint8_t startStub[];
extern const uint8_t resumeStub[];
extern const uint8_t returnStub[];
extern const uint8_t stopStub[];

// ---- Loop and driver ---------------------------------------------------------------------------

uint16_t runInterpreter(ExecContext* context);
uint16_t runProcedure(ExecContext* context);
uint16_t pushContextStack(Engine* engine);
int16_t popContextStack(Engine* engine);

// Run options of runProcedureByIndex.
inline constexpr uint16_t RunSkipInitializer = 0x0001;
inline constexpr uint16_t RunNoHostEvents = 0x0010;
inline constexpr uint16_t RunTakeEngineMode = 0x0100;

uint8_t* prepareProcedureRun(ExecContext* context, Module* module, uint16_t procedure, void* object, bool hostEntry);
uint16_t bindHostArguments(ExecContext* context, uint16_t count, const Value* values, void* object);
uint16_t runProcedureByIndex(ExecContext* context, Module* module, uint16_t procedure, uint16_t count,
                             const Value* values, uint16_t options);
uint16_t runProcedureForHost(ExecContext* context, Module* module, uint16_t procedure, void* object, uint16_t count,
                             const Value* values, bool assignment);
uint16_t runModuleCode(ExecContext* context, Module* module, const uint8_t* code, uint16_t cellsNeeded,
                       bool keepResult);
uint16_t runSuspendedFrames(ExecContext* context, bool all, bool force);

// Opcode 214.
void engineValue(ExecContext* context);

// ---- Frames ------------------------------------------------------------------------------------

// A frame's register block: the request while the frame is pending, the caller's saved registers
// once it is entered. Every reader of frames reaches them here.
inline RegisterBlock* frameRegisters(ExecContext* context, uint16_t frame) {
    return reinterpret_cast<RegisterBlock*>(stackCellAt(context, frame));
}
// The registers of the caller of the procedure whose registers `block` holds; null for a block
// with no frame (no procedure runs there).
inline RegisterBlock* callerRegisters(ExecContext* context, const RegisterBlock* block) {
    return block->frameOffset ? frameRegisters(context, block->frameOffset) : nullptr;
}
// The calls the loop makes at every procedure call take their arguments in registers: on this
// machine the stack-passed ones cost a good part of a short call.
#if defined(__i386__)
#define VK_REGISTER_ARGUMENTS __attribute__((regparm(3)))
#else
#define VK_REGISTER_ARGUMENTS
#endif
void pushHostFrame(ExecContext* context);
VK_REGISTER_ARGUMENTS void pushProcedureFrame(ExecContext* context, uint16_t procedure, void* object, bool method,
                                              bool assignment);
// A frame for a member of a host class (or any record the caller dispatches itself); its offset.
uint16_t pushMemberCallFrame(ExecContext* context, Module* module, uint16_t member, void* object);
VK_REGISTER_ARGUMENTS void bindArguments(ExecContext* context);
// The pending frame of a callee carried out at once (not entered): the frame and the cells above it
// dropped, then the result (null: none) left on the stack unless the frame discards it, converted
// when the frame asks for that.
void endImmediateCall(ExecContext* context, const Value* result);
void bindConvertedArguments(ExecContext* context, uint16_t typeWord, uint16_t extra);
void enterCall(ExecContext* context);
// 0, or 1 when the stack cannot hold the procedure.
int setUpProcedureFrame(ExecContext* context);
void popCallFrame(ExecContext* context);
void dropCallFrame(ExecContext* context);
void popToFloor(ExecContext* context, bool recompute);
// Epilogue from stage 28..32; answers an exit code, or ContinueLoop.
VK_REGISTER_ARGUMENTS uint32_t runEpilogue(ExecContext* context, uint8_t stage);
void releaseScopeVariables(ExecContext* context, Module* module, uint16_t scope, uint8_t* base, uint16_t storageClass);

// ---- Cells and variables -----------------------------------------------------------------------

inline Value* pushCell(ExecContext* context) {
    context->regs.top = uint16_t(context->regs.top + CellBytes);
    return topCell(context);
}
void popCell(ExecContext* context);
void popCells(ExecContext* context, uint32_t n);
void releaseStorageCell(ExecContext* context, Value* cell);
void copyValueByType(ExecContext* context, const void* storage, uint16_t typeWord, Value* dst);
// Copies of values with their own references: by a declared type word, cell to cell (33 to 35
// as they stand), and into the top cell.
void copyDeclaredValue(ExecContext* context, Value* destination, const void* storage, uint16_t declaredType);
void copyCell(ExecContext* context, Value* destination, const Value* source);
void copyIntoTop(ExecContext* context, const void* source, uint16_t typeWord);
// The storage a record reference or object cell names (91 for none); the cell stays.
uint8_t* objectBaseOfCell(ExecContext* context, const Value* cell);
// Raises 91 unless the cell holds an Object or one of types 33 to 35.
void requireObjectCell(ExecContext* context, const Value* cell);
void duplicateCell(ExecContext* context, int depth);
void dereferenceCell(ExecContext* context, Value* cell);
void pushVariableValue(ExecContext* context, uint8_t* base, Module* module, uint16_t record);
void pushVariableReference(ExecContext* context, uint8_t* base, Module* module, uint16_t record);
void pushArgumentValue(ExecContext* context, Value* argument, uint16_t declaredType);
void pushArgumentReference(ExecContext* context, Value* argument, uint16_t declaredType);
void pushObjectVariable(ExecContext* context, uint8_t* storage, Module* module, uint16_t record);
void pushObjectOfVariable(ExecContext* context, uint8_t* storage, Module* module, uint16_t record);
void pushOmittedArgument(ExecContext* context, uint8_t type);
void pushClassOnlyCell(ExecContext* context, Module* module, uint16_t classRecord);
void eraseItem(ExecContext* context);
// Storage of a variable record by its storage class (module, parameter, local; members later).
uint8_t* variableStorage(ExecContext* context, Module* module, uint16_t record);
// ValueType of a declared compile type (0 Variant, 1..5 numbers, 6 String, 7 Date).
inline uint16_t valueTypeOfCompileType(uint16_t compileType) {
    static constexpr uint16_t types[16] = {0, 2, 3, 4, 5, 6, 8, 7, 12, 9, 0, 0, 0, 9, 0, 0};
    return types[compileType & CompileTypeMask];
}
// For host argument and result checks.
uint16_t declaredValueType(uint16_t declaredType);

// ---- Errors ------------------------------------------------------------------------------------

inline constexpr uint8_t HandlerResumeNext = 1;
inline constexpr uint8_t HandlerGoTo = 2;
inline constexpr uint16_t TrapClear = 0;
inline constexpr uint16_t TrapSearch = 1;
inline constexpr uint16_t TrapRecordOnly = 2;

uint16_t trapRuntimeError(ExecContext* context, uint16_t n, uint16_t mode);
// True when a handler cell of the chain takes error `number` (or every error).
bool handlerChainTakes(const uint8_t* chain, uint16_t number);
uint16_t setErrorState(ExecContext* context, uint16_t n, uint16_t mode);
void loadErrorText(ExecContext* context, uint16_t n, uint32_t fallbackId);
uint16_t reportRuntimeErrorToHost(ExecContext* context, uint16_t kind);
RegisterBlock* innermostNumberedFrame(ExecContext* context, RegisterBlock* block);
void removeErrorHandler(ExecContext* context, uint16_t n);
[[noreturn]] void raiseInterpreterInternalError(ExecContext* context, uint32_t a, uint32_t b);
// The seam of an opcode whose behaviour is not built yet: internal error 51 (3, 1400 + opcode).
[[noreturn]] void raiseUnbuiltOpcode(ExecContext* context, uint8_t opcode);

// Error opcodes 8..23 (those the loop does not inline).
void installErrorHandler(ExecContext* context, uint8_t kind, uint16_t number, uint16_t slot, const uint8_t* handler);
void removeHandlerForNumber(ExecContext* context, int16_t number);
void resumeAfterTrap(ExecContext* context);
void enterErrorHandler(ExecContext* context);
void resumeStatement(ExecContext* context, uint8_t form, const uint8_t* label);
[[noreturn]] void raiseErrorStatement(ExecContext* context, bool withText);
void setErrFromTop(ExecContext* context);
void pushErrorText(ExecContext* context);
void errorTextOfTop(ExecContext* context);

inline constexpr uint32_t ErrorMessageBase = 0xD300;
inline constexpr uint16_t LastNumberedError = 221;

}  // namespace vkscript
