// New of a host class in the interpreter: at once (43), or through the class's creation member,
// whose frame holds the object cell and the arguments until 36 sends them to the host (257).
#include "runtime/host_creation.h"

#include "core/error_ids.h"
#include "module/host_class_records.h"
#include "module/module_records.h"
#include "runtime/host_members.h"
#include "runtime/host_objects.h"
#include "runtime/interpreter.h"
#include "runtime/opcodes.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

constexpr uint16_t TypeWithSecondWord = DeclaredUserType | DeclaredHostClass | DeclaredScriptClass | DeclaredFixedText;

void setObjectCell(Value* cell, HostObject* object, Module* classModule, uint16_t classRecord) {
    cell->payload.bits = 0;
    cell->payload.object = object;
    cell->type = uint16_t(ValueType::HostObject);
    cell->extra = classRecord;
    cell->pointer = classModule;
}

// An argument fitted to a parameter of the creation member, as a value of the host's form.
void bindCreationArgument(Engine* engine, Value* cell, Module* module, uint16_t declared, uint16_t second) {
    if (cell->type & ClassOnly) {  // a left-out optional parameter goes as its omitted form
        objectToHostValue(cell);
        return;
    }
    uint16_t compile = declared & CompileTypeMask;
    uint16_t type = cell->type & TypeMask;
    if (compile == CompileTypeObject && (declared & DeclaredHostClass) &&
        !(declared & (DeclaredArray | DeclaredList))) {
        if (type == uint16_t(ValueType::Object) && !cell->payload.object) {  // Nothing
            cell->payload.bits = 0;
            cell->type = uint16_t(ValueType::HostObjectHandle);
            return;
        }
        if (type != uint16_t(ValueType::HostObject)) raiseError(engine, run_error::TypeMismatch);
        // A class given by its registry ordinal is checked by the host; a record here, now.
        if (!(declared & 0x8000) && !hostArgumentFits(engine, *cell, module, second))
            raiseError(engine, run_error::TypeMismatch);
    } else {
        convertToPropertyType(engine, cell, declared);
    }
    objectToHostValue(cell);
}

}  // namespace

void newHostObject(ExecContext* context, uint16_t classRecord) {
    Engine* engine = context->engine;
    Module* module = context->regs.module;
    if (recordKind(module, classRecord) != RecordHostClass)
        raiseInterpreterInternalError(context, 3, 1400 + opNewHostObject);
    if (uint16_t creator = recordWord(module, classRecord, HostClassCreator)) {
        ensureStackRoom(context, FrameCells + 1);
        pushMemberCallFrame(context, module, creator, nullptr);
        setObjectCell(pushCell(context), nullptr, module, classRecord);
        return;
    }
    ensureStackRoom(context, 1);
    HostObject* object = createHostObject(engine->objectRegistry, module, classRecord, 0, nullptr);
    setObjectCell(pushCell(context), object, module, classRecord);
}

void callNewHostObject(ExecContext* context) {
    Engine* engine = context->engine;
    RegisterBlock& r = context->regs;
    uint16_t frame = r.pendingFrame;
    uint16_t first = uint16_t(frame + FrameBytes);  // the object cell, the arguments after it
    RegisterBlock* request = frame ? frameRegisters(context, frame) : nullptr;
    if (!request || r.top < first || recordKind(request->module, request->procedure) != RecordHostClassMethod ||
        (stackCellAt(context, first)->type & TypeMask) != uint16_t(ValueType::HostObject))
        raiseInterpreterInternalError(context, 3, 1400 + opCallNewHostObject);
    Module* module = request->module;
    uint16_t creator = request->procedure;
    auto count = uint16_t((r.top - first) / CellBytes);
    if (count != recordWord(module, creator, HostProcedureParameterCount))
        raiseError(engine, run_error::WrongNumberOfArguments);
    Value* cell = stackCellAt(context, first);
    auto* classModule = static_cast<Module*>(cell->pointer);
    uint16_t classRecord = cell->extra;
    // The type list: the result word first (with its second word), then each parameter's.
    uint16_t words = recordWord(module, creator, HostProcedureTypeCount);
    uint16_t at = (recordWord(module, creator, HostProcedureTypes) & TypeWithSecondWord) ? 2 : 1;
    for (uint16_t i = 0; i < count; ++i) {
        Value* argument = cell + 1 + i;
        dereferenceCell(context, argument);
        uint16_t declared = at < words ? recordWord(module, creator, uint16_t(HostProcedureTypes + 2 * at)) : 0;
        uint16_t second = 0;
        if ((declared & TypeWithSecondWord) && at + 1 < words)
            second = recordWord(module, creator, uint16_t(HostProcedureTypes + 2 * ++at));
        ++at;
        bindCreationArgument(engine, argument, module, uint16_t(declared & ~DeclaredOptional), second);
    }
    // Should the host refuse, the cell holds Nothing as the error unwinds.
    cell->payload.bits = 0;
    cell->type = uint16_t(ValueType::Object);
    HostObject* object =
        createHostObject(engine->objectRegistry, classModule, classRecord, count, count ? cell + 1 : nullptr);
    Value made{};
    setObjectCell(&made, object, classModule, classRecord);
    endImmediateCall(context, &made);
}

}  // namespace vkscript
