// Method frames of members bound when compiling, and the class check of converted values.
#include "runtime/method_frames.h"

#include "module/module_records.h"
#include "runtime/assignment.h"
#include "runtime/host_objects.h"
#include "runtime/interpreter.h"
#include "runtime/object_operations.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_services.h"

namespace vkscript {

void pushMethodFrame(ExecContext* context, uint16_t procedure, bool assignment) {
    bool owned = false;
    Value operand = popObjectOperand(context, &owned);
    uint16_t type = operand.type & TypeMask;
    auto* object = static_cast<ObjectHead*>(operand.payload.object);
    // Only a live script object carries the members of a script class.
    if ((operand.type & ContainerMask) || type != uint16_t(ValueType::ScriptObject) || !object ||
        isDetachedObject(object))
        raiseError(context->engine, run_error::ObjectVariableNotSet);
    pushProcedureFrame(context, procedure, object, true, assignment);
}

void checkClass(ExecContext* context, uint16_t typeWord, uint16_t record) {
    Engine* engine = context->engine;
    uint16_t want = typeWord & TypeMask;
    // The compiler checks objects only: records, and arrays and Lists, are checked where they are
    // bound or assigned.
    if ((typeWord & ContainerMask) || want == uint16_t(ValueType::RecordRef))
        raiseInterpreterInternalError(context, 3, 1400 + opCheckClass);
    Value cell = followObjectReference(*topCell(context));
    if (cell.type & ContainerMask) raiseError(engine, run_error::TypeMismatch);
    uint16_t have = cell.type & TypeMask;
    Module* module = context->regs.module;
    bool fits = false;
    if (have == uint16_t(ValueType::Object)) {
        fits = cell.payload.object == nullptr;  // Nothing
    } else if (want == uint16_t(ValueType::ScriptObject) && have == want) {
        auto* object = static_cast<ObjectHead*>(cell.payload.object);
        fits = !object || isDerivedScriptClass(engine, module, record, object->classModule, object->classRecord);
    } else if (want == uint16_t(ValueType::HostObject) && have == want) {
        fits = hostArgumentFits(engine, cell, module, record);
    }
    if (!fits) raiseError(engine, run_error::TypeMismatch);
}

}  // namespace vkscript
