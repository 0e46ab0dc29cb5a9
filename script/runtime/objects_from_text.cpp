// Opcode 202: the host object a text names (`Set x = Bind Class("name")`), through message 259.
#include "runtime/host_members.h"

#include "runtime/host_objects.h"
#include "runtime/interpreter.h"
#include "runtime/runtime_services.h"
#include "runtime/script_string.h"

namespace vkscript {

// Replaces the String on top of the operand stack with the host object it names, reusing the same
// cell, so the stack depth is unchanged. A null string pointer is read as the engine's empty text.
void pushObjectFromText(ExecContext* context) {
    Engine* engine = context->engine;
    RegisterBlock& r = context->regs;
    uint16_t classRecord = readWord(r.pc);
    r.pc += 2;
    Value* top = topCell(context);
    dereferenceCell(context, top);
    if ((top->type & (TypeMask | ArrayFlag | ListFlag)) != uint16_t(ValueType::String))
        raiseError(engine, run_error::TypeMismatch);
    char16_t* text = top->payload.string ? top->payload.string : emptyString(engine);
    HostObject* object = objectFromText(engine->objectRegistry, r.module, classRecord, text);
    if (!object) raiseError(engine, 159);
    // The text goes only now, because objectFromText has just read it through this cell's own
    // pointer.
    releaseValue(engine, top);
    top->payload.bits = 0;
    top->payload.object = object;
    top->type = uint16_t(ValueType::HostObject);
    top->extra = object->classRecord;
    top->pointer = object->classModule;
}

}  // namespace vkscript
