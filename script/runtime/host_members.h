// Members of host objects in the interpreter: properties and methods found by name, the named
// objects of the host (opcodes 200, 201) and the event statements (203..206).
#pragma once
#include <cstdint>

#include "runtime/exec_context.h"

namespace vkscript {

struct Engine;
struct Module;
struct HostObject;

// Member access (79..85) on a host object whose class has the member record.
void hostMemberAccess(ExecContext* context, uint8_t letter, HostObject* object, Module* module, uint16_t member,
                      uint16_t convertType, uint16_t convertExtra);
// The pending frame of a host method with its arguments: message 265, the frame dropped, the
// result (when the method has one and it is wanted) left on the stack.
void callEnteredHostMethod(ExecContext* context);
// A host method used with an access letter: 187, 188 or 185 when the letter does not fit it;
// true when the call completes at once (no arguments follow).
bool checkHostMethodUse(Engine* engine, uint8_t letter, bool function, uint16_t parameters);
// The method's pushed frame as the letter wants it: the result cell, discarded or converted.
void prepareHostMethodFrame(ExecContext* context, uint16_t frame, uint8_t letter, bool function, uint16_t convertType,
                            uint16_t convertExtra);
// A method's result from the host stamped with its declared type word (and extra, the class
// record in `module` of a host-class result).
void stampHostResult(ExecContext* context, Value* cell, Module* module, uint16_t declared, uint16_t extra);
// Assign (165) to a host property reached by name: the reference below the value is type 36.
void assignDeferredProperty(ExecContext* context);
// 200 (name 0xFFFF: the member instruction that follows decides) and 201.
void namedObjectAccess(ExecContext* context, uint8_t opcode);
// 203..206 on the object on top.
void eventBinding(ExecContext* context, uint8_t opcode);
// 202: the String on top becomes the host object of the class that it names (objects_from_text.cpp).
void pushObjectFromText(ExecContext* context);

}  // namespace vkscript
