// What the interpreter does with script objects: creation (42), Delete (209), members of the
// current object, and member access by name (79..85).
#pragma once
#include <cstdint>

#include "runtime/exec_context.h"

namespace vkscript {

// 42: a new object of the class and the frame of its constructor on it.
void newScriptObject(ExecContext* context, uint16_t classRecord);
// 209: the object the top refers to is deleted (terminator once), its variable cleared.
void deleteObject(ExecContext* context);
// The instance data of the running procedure's object (91 without one).
uint8_t* currentObjectData(ExecContext* context);
// 79..85 (letters O..U): the name record operand at regs.pc (and, for U, a type word and extra);
// regs.pc moves past them before any frame is pushed or entered.
void memberAccess(ExecContext* context, uint8_t opcode);
// S and T on a member variable: its reference, then a frame naming it that the arguments follow.
void pushMemberSubscriptFrame(ExecContext* context, uint8_t* base, Module* module, uint16_t member);
// 37..40 on such a frame: the arguments subscript the member (its element's reference for 40).
void subscriptCallee(ExecContext* context, bool target);
// The object (or record) a cell gives: a Variant or object variable reference is followed.
Value followObjectReference(Value cell);
// Pops the object (or record) an access works on, followed as above. `owned`: the popped cell's own reference (of a
// string or interface) passes to the caller.
Value popObjectOperand(ExecContext* context, bool* owned);
// The object cell a frame's call runs on: class module and record filled from the object.
void describeObjectCell(Value* cell, void* object);

}  // namespace vkscript
