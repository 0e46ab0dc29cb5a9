// Method frames of members bound when compiling, and the class check of converted values.
#include "runtime/method_frames.h"

#include <cstring>

#include "module/host_class_records.h"
#include "module/module_records.h"
#include "runtime/assignment.h"
#include "runtime/host_members.h"
#include "runtime/host_objects.h"
#include "runtime/interpreter.h"
#include "runtime/member_letters.h"
#include "runtime/object_operations.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_services.h"
#include "vkscript/api_status.h"

namespace vkscript {

namespace {

constexpr uint16_t TypeWithSecondWord = DeclaredUserType | DeclaredHostClass | DeclaredScriptClass | DeclaredFixedText;

bool isHostMember(uint16_t kind) { return kind == RecordHostClassMethod || kind == RecordHostClassMember; }

bool sameClassId(Module* a, uint16_t classA, Module* b, uint16_t classB) {
    if (!classA || !classB || recordKind(a, classA) != RecordHostClass || recordKind(b, classB) != RecordHostClass)
        return classA == classB && !classA;
    return std::memcmp(a->dataArea + classA + HostClassId, b->dataArea + classB + HostClassId, 16) == 0;
}

// A type word of the copy against the live record's: the same word, its class the same by
// identifier (a class given by registry ordinal, and other second words, as they are).
bool sameTypeWord(Module* a, uint16_t typeA, uint16_t extraA, Module* b, uint16_t typeB, uint16_t extraB) {
    if (typeA != typeB) return false;
    if (!(typeA & TypeWithSecondWord)) return true;
    if ((typeA & (DeclaredHostClass | 0x8000)) == DeclaredHostClass) return sameClassId(a, extraA, b, extraB);
    return extraA == extraB;
}

// What the compiled code relies on: the kind, the parameters and the result (the member number is
// the live definition's own).
bool sameShape(Module* copyModule, uint16_t copy, Module* liveModule, uint16_t live) {
    uint16_t kind = recordKind(copyModule, copy);
    if (recordKind(liveModule, live) != kind) return false;
    if (kind == RecordHostClassMember)
        return sameTypeWord(
            copyModule, recordWord(copyModule, copy, HeadType), recordWord(copyModule, copy, HostPropertyTypeRecord),
            liveModule, recordWord(liveModule, live, HeadType), recordWord(liveModule, live, HostPropertyTypeRecord));
    uint16_t words = recordWord(copyModule, copy, HostProcedureTypeCount);
    if (recordWord(liveModule, live, HostProcedureTypeCount) != words ||
        recordWord(liveModule, live, HostProcedureParameterCount) !=
            recordWord(copyModule, copy, HostProcedureParameterCount) ||
        ((recordWord(liveModule, live, HostMethodFlags) ^ recordWord(copyModule, copy, HostMethodFlags)) &
         HostMethodObject))
        return false;
    for (uint16_t i = 0; i < words; ++i) {
        auto at = uint16_t(HostProcedureTypes + 2 * i);
        uint16_t type = recordWord(copyModule, copy, at);
        bool second = (type & TypeWithSecondWord) && i + 1 < words;
        auto next = uint16_t(at + 2);
        if (!sameTypeWord(copyModule, type, second ? recordWord(copyModule, copy, next) : 0, liveModule,
                          recordWord(liveModule, live, at), second ? recordWord(liveModule, live, next) : 0))
            return false;
        if (second) ++i;
    }
    return true;
}

[[noreturn]] void refuseMember(Engine* engine, Module* module, uint16_t copy, ApiStatus number) {
    uint16_t name = recordWord(module, copy, HeadName);
    resetErrorDetail(engine);
    setErrorDetailString(engine, 0, nameText(&module->nameTable, name), nameLength(&module->nameTable, name));
    raiseError(engine, number);
}

// The member the object's class has under the copy's name: the live definition is called, never
// the copy, so a class defined anew since the compile cannot be reached through old data. Gone:
// 151; of another kind or with other parameters or result than compiled against: 152.
uint16_t liveHostMember(Engine* engine, Module* module, uint16_t copy, HostObject* object, Module** liveModule) {
    uint16_t name = recordWord(module, copy, HeadName);
    uint16_t live =
        findHostClassMember(engine, object->classModule, object->classRecord, nameText(&module->nameTable, name),
                            nameLength(&module->nameTable, name), liveModule);
    if (!live) refuseMember(engine, module, copy, status::referencedNameNotFound);
    if (!sameShape(module, copy, *liveModule, live)) refuseMember(engine, module, copy, status::referencedNameKind);
    return live;
}

void pushHostMemberFrame(ExecContext* context, Value operand, uint16_t copy, bool assignment) {
    Engine* engine = context->engine;
    Module* module = context->regs.module;
    auto* object = static_cast<HostObject*>(operand.payload.object);
    if ((operand.type & ContainerMask) || (operand.type & TypeMask) != uint16_t(ValueType::HostObject) || !object ||
        isDetachedObject(object))
        raiseError(engine, run_error::ObjectVariableNotSet);
    Module* liveModule = nullptr;
    uint16_t live = liveHostMember(engine, module, copy, object, &liveModule);
    bool method = recordKind(module, copy) == RecordHostClassMethod;
    if (!method && assignment && (recordWord(liveModule, live, HeadFlags) & HostPropertyReadOnly))
        raiseError(engine, run_error::PropertyIsReadOnly);
    uint16_t frame = pushMemberCallFrame(context, liveModule, live, object);
    if (method) {
        bool function = (recordWord(liveModule, live, HostProcedureTypes) & CompileTypeMask) != NoResultType;
        prepareHostMethodFrame(context, frame, LetterS, function, 0, 0);
    } else if (assignment) {
        frameRegisters(context, frame)->runFlags |= RunAssignsProperty;
    }
}

}  // namespace

void pushMethodFrame(ExecContext* context, uint16_t procedure, bool assignment) {
    bool owned = false;
    Value operand = popObjectOperand(context, &owned);
    uint16_t kind = recordKind(context->regs.module, procedure);
    if (isHostMember(kind)) {
        pushHostMemberFrame(context, operand, procedure, assignment);
        return;
    }
    uint16_t type = operand.type & TypeMask;
    auto* object = static_cast<ObjectHead*>(operand.payload.object);
    // Only a live script object carries the members of a script class.
    if ((operand.type & ContainerMask) || type != uint16_t(ValueType::ScriptObject) || !object ||
        isDetachedObject(object))
        raiseError(context->engine, run_error::ObjectVariableNotSet);
    pushProcedureFrame(context, procedure, object, true, assignment);
}

void callEnteredHostProperty(ExecContext* context) {
    Engine* engine = context->engine;
    RegisterBlock* request = frameRegisters(context, context->regs.pendingFrame);
    Module* module = request->module;
    uint16_t property = request->procedure;
    auto* object = static_cast<HostObject*>(request->currentObject);
    if (!object || isDetachedObject(object)) raiseError(engine, run_error::ObjectVariableNotSet);
    if (request->runFlags & RunAssignsProperty) {
        Value* value = topCell(context);
        dereferenceCell(context, value);
        convertToDeclaredType(engine, value, recordWord(module, property, HeadType));
        hostObjectSetProperty(object, readDword(module->dataArea + property + HostPropertyMember),
                              module->dataArea + property + HostPropertyClassId, value);
        endImmediateCall(context, nullptr);
        return;
    }
    Value result{};
    object->operations->getPropertyByRecord(object, module, property, &result);
    uncountResultCell(&result);  // an operand cell holds no reference of its own
    endImmediateCall(context, &result);
}

void checkClass(ExecContext* context, uint16_t typeWord, uint16_t record) {
    Engine* engine = context->engine;
    uint16_t want = typeWord & TypeMask;
    // Arrays and Lists of a class are checked where they are bound or assigned.
    if (typeWord & ContainerMask) raiseInterpreterInternalError(context, 3, 1400 + opCheckClass);
    Module* module = context->regs.module;
    if (want == uint16_t(ValueType::RecordRef)) {
        // A record reference names its module and user type; the same type, another module's too.
        const Value* top = topCell(context);
        if ((top->type & ContainerMask) || (top->type & TypeMask) != want ||
            !sameRecordType(static_cast<Module*>(top->pointer), top->extra, module, record))
            raiseError(engine, run_error::TypeMismatch);
        return;
    }
    Value cell = followObjectReference(*topCell(context));
    if (cell.type & ContainerMask) raiseError(engine, run_error::TypeMismatch);
    uint16_t have = cell.type & TypeMask;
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
