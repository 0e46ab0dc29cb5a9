// What the host defined, used by running code: procedures it serves (request 36) and variables
// that live in its memory (requests 14, 16 and 38).
#pragma once
#include <cstdint>

#include "runtime/exec_context.h"

namespace vkscript {

struct Module;

// A kind-15 record the host serves (not a DLL's).
bool isHostServedProcedure(const Module* module, uint16_t procedure);
// The pending frame of a host procedure with its arguments: request 36 with the procedure's
// number, the frame dropped, the result (for a function) left on the stack.
void callEnteredHostProcedure(ExecContext* context);

// 122 and 123: the variable's value from the host (123: it must be an object).
void pushHostVariable(ExecContext* context, uint16_t record, bool objectWanted);
// 124: a reference to the variable that stores go to the host through.
void pushHostVariableReference(ExecContext* context, uint16_t record);
// A store through such a reference: request 38 with the value; engine storage is not written.
void setHostVariable(ExecContext* context, const Value* reference, Value* value);
// A read through such a reference: the cell becomes the variable's value from the host.
void fetchHostVariable(ExecContext* context, Value* reference);

// 43: a new object of the host class (class message 257, no arguments) pushed as a HostObject.
void newHostObject(ExecContext* context, uint16_t classRecord);

}  // namespace vkscript
