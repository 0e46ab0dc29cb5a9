// Call shapes: a procedure's records read once for the common call.
#include "runtime/call_shapes.h"

#include <cstring>

#include "module/module_memory.h"
#include "module/module_records.h"
#include "runtime/fused_forms.h"
#include "runtime/interpreter.h"

namespace vkscript {

namespace {

// The shape of a call to `procedure`, when the common call can take it.
bool shapeOf(const Module* module, uint16_t procedure, CallShape* shape) {
    if (uint32_t(procedure) + ProcedureRecordSize > module->dataSize) return false;
    const uint8_t* data = module->dataArea;
    const uint8_t* head = data + procedure;
    uint16_t kind = readWord(head + HeadKind);
    bool function = kind == RecordFunction;
    if ((!function && kind != RecordSub) ||
        (readWord(head + HeadFlags) & (SymbolDefinedElsewhere | SymbolDeclaredOnly)))
        return false;
    *shape = CallShape{};
    RegisterBlock& entered = shape->entered;
    uint16_t parameter = readWord(head + ProcedureFirstLocal);
    entered.flags = FrameSetUp;
    if (function) {
        if (!parameter) return false;
        uint16_t resultType = readWord(data + parameter + HeadType);
        uint16_t compile = resultType & CompileTypeMask;
        if (resultType == 0) {
            entered.flags |= FrameHasResult | FrameResultVariant;
        } else {
            if (compile == 6 || compile == CompileTypeObject || (resultType & DeclaredFixedText)) return false;
            entered.flags |= FrameHasResult;
            shape->resultCellType = valueTypeOfCompileType(resultType & 0x070F);
        }
        parameter = readWord(data + parameter + HeadNextInList);
    }
    uint16_t parameters = readWord(head + ProcedureParameterCount);
    if (parameters > MaxShapedParameters) return false;
    bool numbers = true;  // every parameter a number, a String or a Variant: the common entry can take the call
    for (uint16_t i = 0; i < parameters; ++i) {
        if (!parameter || uint32_t(parameter) + SymbolHeadSize > module->dataSize) return false;
        // A number or String of the declared type binds by dropping its Variant flag (the common
        // binding); a by-reference parameter also binds a reference to a variable of its type as
        // it is.
        uint16_t declared = readWord(data + parameter + HeadType);
        uint16_t compile = declared & CompileTypeMask;
        bool shaped = compile - 1u < 5u || compile == 7 || (compile == 6 && !(declared & DeclaredFixedText));
        if (!(declared & (DeclaredArray | DeclaredList)) && shaped) {
            shape->parameterTypes[i] = uint8_t(valueTypeOfCompileType(compile));
            if (!(declared & (DeclaredByValue | DeclaredFixedText))) shape->byReference |= uint8_t(1u << i);
        } else if (compile == 0 && declared != DeclaredUserType && !(declared & (DeclaredArray | DeclaredList))) {
            shape->parameterTypes[i] = ShapedVariant;
            if (!(declared & DeclaredByValue)) shape->byReference |= uint8_t(1u << i);
        } else
            numbers = false;
        parameter = readWord(data + parameter + HeadNextInList);
    }
    uint32_t cells = parameters + (function ? 1u : 0u);
    uint32_t localSize = (readWord(head + ProcedureLocalSize) + 15u) & ~15u;
    uint64_t depth = readDword(head + ProcedureStackDepth);
    uint32_t localBase = FrameBytes + CellBytes * cells;
    // Whatever the stack could not hold the general entry refuses, raising as it should.
    uint64_t room = localBase + localSize + (depth + StackHeadroomCells) * CellBytes;
    if (room > 0xFFFF) return false;
    shape->room = uint32_t(room);
    shape->procedure = procedure;
    shape->pushedTop = uint16_t(FrameBytes - CellBytes + (function ? CellBytes : 0));
    shape->firstArgument = uint16_t(FrameBytes + (function ? CellBytes : 0));
    // A top the arguments never leave keeps the common entry off the others.
    shape->lastArgument = uint16_t(numbers ? localBase - CellBytes : 0);
    entered.module = const_cast<Module*>(module);
    entered.pc = module->codeArea + readWord(head + ProcedureCodePosition);
    entered.argumentBase = FrameBytes;
    entered.localBase = uint16_t(localBase);
    entered.stackFloor = entered.top = uint16_t(localBase + localSize - CellBytes);
    entered.procedure = procedure;
    entered.argumentCount = uint16_t(cells);
    entered.localSize = uint16_t(localSize);
    entered.callDepth = 1;
    entered.stopReason = StopRunning;
    return true;
}

// The index of the procedure's shape among the module's, added when it has none yet.
uint32_t shapeIndex(Module* module, const CallShape& shape) {
    CodeNotesHead* head = codeNotesHead(module->codeArea);
    auto* shapes = static_cast<CallShapes*>(head->callShapes);
    if (shapes) {
        for (uint32_t i = 0; i < shapes->count; ++i)
            if (shapes->shapes[i].procedure == shape.procedure) return i;
    }
    if (!shapes || shapes->count == shapes->capacity) {
        uint32_t old = shapes ? shapes->capacity : 0;
        uint32_t capacity = old ? old * 2 : 8;
        auto bytes = [](uint32_t n) { return uint32_t(offsetof(CallShapes, shapes) + n * sizeof(CallShape)); };
        shapes = static_cast<CallShapes*>(
            shapes ? resizeModuleArea(module->engine, shapes, bytes(old), bytes(capacity), true)
                   : allocModuleArea(module->engine, bytes(capacity), true));
        shapes->capacity = capacity;
        head->callShapes = shapes;
        // Frames pushed for the shapes where they were wait for their entry: it finds the
        // shapes moved and takes the general path.
        ++head->generation;
    }
    shapes->shapes[shapes->count] = shape;
    return shapes->count++;
}

// The fields of a frame push's note for a call whose one argument, pushed by the code at `at`, is a
// variable of the parameter's type, as it is or with a small constant added: its bytes to after
// the CallBound and the number added (fused_forms.h); 0 for any other argument.
uint32_t fusedArgument(const CallShape& shape, const uint8_t* at) {
    uint8_t type = at[1];
    if ((at[0] != opPushArgumentScalar && at[0] != opPushLocalScalar) || !shape.lastArgument ||
        shape.parameterTypes[0] != type || shape.parameterTypes[1] != 0 ||
        (type != uint8_t(ValueType::Long) && type != uint8_t(ValueType::Integer)))
        return 0;
    if (at[4] == opCallBound) return 5u << 4;  // the variable as it is
    int32_t constant;
    const uint8_t* operation = smallConstantAt(at + 4, type, &constant);
    if (!operation || (*operation != opAddTyped && *operation != opSubtractTyped) || operation[1] != opCallBound)
        return 0;
    int32_t added = *operation == opAddTyped ? constant : -constant;
    if (added != int8_t(added)) return 0;
    return uint32_t(operation + 2 - at) << 4 | uint32_t(uint8_t(added)) << 8;
}

}  // namespace

uint32_t noteCallShape(Module* module, const uint8_t* at, uint16_t procedure) {
    uint32_t note = NotePlain;
    CallShape shape;
    if (FastPaths && shapeOf(module, procedure, &shape))
        note = NoteCallShape | fusedArgument(shape, at + 3) | shapeIndex(module, shape) << 16;
    setCodeNote(module->codeArea, at, note);
    return note;
}

}  // namespace vkscript
