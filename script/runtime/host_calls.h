// What the host defined, used by running code: procedures it serves (request 36) and variables
// that live in its memory (requests 14, 16 and 38).
#pragma once
#include <cstdint>

#include "runtime/exec_context.h"

namespace vkscript {

struct Module;

// Procedures the host serves are called by the declared-procedure call (callHostProcedure,
// declared_procedures.h); this file answers them.

// 122 and 123: the variable's value from the host (123: it must be an object).
void pushHostVariable(ExecContext* context, uint16_t record, bool objectWanted);
// 124: a reference to the variable that stores go to the host through.
void pushHostVariableReference(ExecContext* context, uint16_t record);
// A store through such a reference: request 38 with the value; engine storage is not written.
void setHostVariable(ExecContext* context, const Value* reference, Value* value);
// A read through such a reference: the cell becomes the variable's value from the host.
void fetchHostVariable(ExecContext* context, Value* reference);

// The same for the statements that write into a variable they are given by reference (file
// input, LSet, RSet, Mid): the reference names a host variable; its value read into *out (the
// caller releases it); a value sent to the host (the caller keeps it).
inline bool isHostVariableReference(const Value& cell) {
    return (cell.type & (ByRef | HostValue)) == (ByRef | HostValue);
}
void readHostVariableValue(Engine* engine, const Value* reference, Value* out);
void sendHostVariable(Engine* engine, const Value* reference, const Value* value);

// 212: the host evaluates the blob the record names (request 17) or the text below the object
// operand (request 58) on that object (a HostObject, or Empty for none); the result replaces them.
void hostOperation(ExecContext* context, uint16_t blobRecord);

}  // namespace vkscript
