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
    uint16_t parameter = readWord(head + ProcedureFirstLocal);
    shape->flags = FrameSetUp;
    if (function) {
        if (!parameter) return false;
        uint16_t resultType = readWord(data + parameter + HeadType);
        uint16_t compile = resultType & CompileTypeMask;
        if (resultType == 0) {
            shape->flags |= FrameHasResult | FrameResultVariant;
        } else {
            if (compile == 6 || compile == CompileTypeObject || (resultType & DeclaredFixedText)) return false;
            shape->flags |= FrameHasResult;
            shape->resultCellType = valueTypeOfCompileType(resultType & 0x070F);
        }
        parameter = readWord(data + parameter + HeadNextInList);
    }
    uint16_t parameters = readWord(head + ProcedureParameterCount);
    if (parameters > MaxShapedParameters) return false;
    shape->firstParameter = parameter;
    shape->parameters = parameters;
    for (uint16_t i = 0; i < parameters; ++i) {
        if (!parameter || uint32_t(parameter) + SymbolHeadSize > module->dataSize) return false;
        // A number of the declared type binds by dropping its Variant flag (the common binding).
        uint16_t declared = readWord(data + parameter + HeadType);
        uint16_t compile = declared & CompileTypeMask;
        if (!(declared & (DeclaredArray | DeclaredList)) && (compile - 1u < 5u || compile == 7))
            shape->parameterTypes[i] = uint8_t(valueTypeOfCompileType(compile));
        parameter = readWord(data + parameter + HeadNextInList);
    }
    shape->cells = uint16_t(parameters + (function ? 1 : 0));
    shape->localSize = uint16_t((readWord(head + ProcedureLocalSize) + 15u) & ~15u);
    shape->depth = readDword(head + ProcedureStackDepth);
    shape->entry = module->codeArea + readWord(head + ProcedureCodePosition);
    shape->procedure = procedure;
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
    }
    shapes->shapes[shapes->count] = shape;
    return shapes->count++;
}

}  // namespace

uint32_t noteCallShape(Module* module, const uint8_t* at, uint16_t procedure) {
    uint32_t note = NotePlain;
    CallShape shape;
    if (FastPaths && shapeOf(module, procedure, &shape)) note = NoteCallShape | shapeIndex(module, shape) << 16;
    setCodeNote(module->codeArea, at, note);
    return note;
}

}  // namespace vkscript
