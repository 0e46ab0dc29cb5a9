// The automation client: the engine's OLE state, the engine's own object routines, member access
// by name on Object values, the conversions between Values and VARIANTs and ForAll over an
// automation collection.
#pragma once
#include <cstdint>

#include "platform/automation.h"
#include "runtime/value.h"

namespace vkscript {

struct Engine;
struct ExecContext;
struct ForAllState;

// Selectors of the engine's own object routines: the 32-bit value (DeclaredValue) of a declared
// procedure record that carries BuiltinRoutineMarker (DeclaredBuiltinMarker), run by
// automationBuiltin (declared_procedures.h).
namespace builtin_routine {
inline constexpr uint32_t CreateObject = 0;
inline constexpr uint32_t GetObject = 1;
inline constexpr uint32_t IsPlatformConstant = 3;
}  // namespace builtin_routine

// ---- OLE state of an engine ---------------------------------------------------------------------

// 0 when OLE is usable in the engine (initialised on first need, once per engine), 201 while
// the host forbids it and it is not yet usable, else 207.
uint16_t ensureOle(Engine* engine);
// Ends the engine's own initialisation of OLE, if any; OLE is then not usable in it.
void releaseOle(Engine* engine);

// ---- Objects -------------------------------------------------------------------------------------

// Each: 0 or the run-time error number; the result starts as a null Object.
uint16_t createAutomationObject(Engine* engine, const char16_t* programId, Value* result);
uint16_t getAutomationObjectFromPath(Engine* engine, const char16_t* path, const char16_t* classId, Value* result);
uint16_t getActiveAutomationObject(Engine* engine, const char16_t* classId, Value* result);

// ---- Calls -----------------------------------------------------------------------------------------

// The member's dispatch id by name: 0, 182 or 207 (ensureOle's refusal is raised).
uint16_t getDispatchId(Engine* engine, IDispatch* dispatch, const char16_t* name, DISPID* id);
// Calls a member with the call letter's kind (79..85, or 'B' for a put); arguments are Values
// first to last. With `resultWanted` the member's answer goes into `result` (a cleared cell).
// Every failure is raised.
void invokeAutomationMember(Engine* engine, IDispatch* dispatch, DISPID id, uint8_t letter, uint16_t argumentCount,
                            Value* arguments, Value* result);
// Whether a call letter asks for a result.
bool automationLetterWantsResult(uint8_t letter);
// Member access by name on an Object value (the interface the popped operand held; `owned`
// when the operand's reference passes to the call): pushes the call of the engine's automation
// procedure, and completes it at once for the letters that need no arguments.
void automationMemberAccess(ExecContext* context, uint8_t letter, IDispatch* dispatch, bool owned, const char16_t* name,
                            uint16_t convertType, uint16_t convertExtra);
// The entered frame of the engine's automation procedure: the call, its frame popped and its
// result pushed.
void invokeAutomationCall(ExecContext* context);
// `count` subscripts on top applied to an Object through its default member; `owned` when the
// Object's cell lies below them and goes with them. False when the value is no Object. As an
// assignment `target` it leaves the frame of a put on the default member, which the assignment
// enters with the value.
bool automationDefaultMember(ExecContext* context, const Value* cell, uint8_t count, bool owned, bool target);

// ---- Values and VARIANTs -----------------------------------------------------------------------------

// Values first to last into VARIANTs last to first (the order of a call's arguments). 0 or the
// error number, with nothing left made.
uint16_t valuesToVariants(Engine* engine, const Value* values, VARIANT* variants, uint16_t count);
// VARIANTs last to first into Values first to last. 0 or the error number, nothing left made.
uint16_t variantsToValues(Engine* engine, const VARIANT* variants, Value* values, uint16_t count);
// Frees what the VARIANTs own and leaves them VT_EMPTY.
void releaseVariants(VARIANT* variants, uint16_t count);
// Releases what the Values own and leaves them Empty.
void releaseValueCells(Engine* engine, Value* values, uint16_t count);

// ---- ForAll over an automation collection ------------------------------------------------------------

// 1 with the first element in the state, 0 when the collection has none (205: no enumerator).
int beginAutomationLoop(ExecContext* context, ForAllState* state, IDispatch* dispatch);
int nextAutomationElement(ExecContext* context, ForAllState* state);
void endAutomationLoop(ExecContext* context, ForAllState* state);

}  // namespace vkscript
