// Script objects in the interpreter: creation with the constructor's frame, Delete, the data of
// the current object and member access by name along the object's class chain.
#include "runtime/object_operations.h"

#include <cstring>
#include <string>

#include "module/host_class_records.h"
#include "module/module_records.h"
#include "runtime/automation.h"
#include "runtime/default_member_frames.h"
#include "runtime/host_found_members.h"
#include "runtime/host_members.h"
#include "runtime/interpreter.h"
#include "runtime/member_letters.h"
#include "runtime/host_objects.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

// Head flag of a property half that has a body.
constexpr uint16_t PropertyHalfDefined = 0x0008;

// The frame of a member procedure of an object's class, pushed as pushProcedureFrame does for
// the running module's own procedures.
void pushMemberFrame(ExecContext* context, Module* module, uint16_t procedure, ObjectHead* object) {
    // The procedure's record offset counts within the data area of the module that owns the class,
    // so that module stands in regs.module while the frame is pushed. The running module comes
    // back at once, as the caller goes on reading its own records.
    Module* running = context->regs.module;
    context->regs.module = module;
    pushProcedureFrame(context, procedure, object, true, false);
    context->regs.module = running;
}

}  // namespace

// Only one level is followed. A reference to a Variant gives a copy of the cell it holds, while a
// reference to an object variable is turned into a plain object cell. Cells of other kinds, such
// as a record reference, come back as they are, and no reference is counted.
Value followObjectReference(Value cell) {
    if ((cell.type & ByRef) && (cell.type & TypeMask) == uint16_t(ValueType::Variant))
        return *static_cast<const Value*>(cell.payload.ref.target);
    if ((cell.type & ByRef) && ((cell.type & TypeMask) == uint16_t(ValueType::ScriptObject) ||
                                (cell.type & TypeMask) == uint16_t(ValueType::HostObject))) {
        // An object variable stores a bare pointer and not a whole cell, so just the pointer's
        // bytes are read, without relying on the alignment of the storage.
        void* object;
        std::memcpy(&object, cell.payload.ref.target, sizeof object);
        cell.payload.bits = 0;
        cell.payload.object = object;
        cell.type &= uint16_t(~ByRef);
    }
    return cell;
}

Value popObjectOperand(ExecContext* context, bool* owned) {
    Value cell = *topCell(context);
    *owned = !(cell.type & ByRef);
    // regs.top is an offset in bytes, so one cell goes by taking off CellBytes. The popped cell
    // was copied before this and nothing is released here, which is why the caller learns through
    // `owned` whether the reference is now its own.
    context->regs.top = uint16_t(context->regs.top - CellBytes);
    return followObjectReference(cell);
}

// A null object gives record 0 and a null module, so such a cell does not keep the class of an
// earlier object.
void describeObjectCell(Value* cell, void* object) {
    auto* head = static_cast<ObjectHead*>(object);
    cell->extra = head ? head->classRecord : 0;
    cell->pointer = head ? head->classModule : nullptr;
}

void newScriptObject(ExecContext* context, uint16_t classRecord) {
    Module* module = context->regs.module;
    // A class of another module makes its object there, with its constructor.
    resolveClassLevel(&module, &classRecord);
    // The object starts with a count of 0 in the registry's ring for new objects. It is therefore
    // reachable for clean-up even if a later step here raises an error.
    ScriptObject* object = createScriptObject(context->engine->objectRegistry, module, classRecord);
    // Room for the object's cell and the constructor's frame is taken in one step, before either
    // of them is pushed.
    ensureStackRoom(context, 1 + FrameCells);
    Value* cell = pushCell(context);
    cell->payload.bits = 0;
    cell->payload.object = object;
    cell->type = uint16_t(ValueType::ScriptObject);
    describeObjectCell(cell, object);
    // The constructor is read from the resolved module, where classRecord now counts. A class
    // without one is an internal error, because the instruction has to leave a constructor frame
    // behind.
    uint16_t constructor = recordWord(module, classRecord, ClassConstructor);
    if (!constructor) raiseInterpreterInternalError(context, 3, 1400 + opNewScriptObject);
    Module* running = context->regs.module;
    // As for member frames, the constructor belongs to the class's module, so regs.module is
    // changed just for the push.
    context->regs.module = module;
    pushProcedureFrame(context, constructor, object, false, false);
    context->regs.module = running;
}

// The address is valid only while the object keeps its contents. No current object, a host object
// and a detached object all raise the same error, so callers never get null.
uint8_t* currentObjectData(ExecContext* context) {
    auto* object = static_cast<ObjectHead*>(context->regs.currentObject);
    if (!object || object->kindWord != 0 || isDetachedObject(object))
        raiseError(context->engine, run_error::ObjectVariableNotSet);
    return static_cast<ScriptObject*>(object)->instanceData;
}

void deleteObject(ExecContext* context) {
    Engine* engine = context->engine;
    Value* top = topCell(context);
    // Delete has to clear the variable as well as the object, so it needs a reference; a plain
    // object value on the stack is refused.
    if (!(top->type & ByRef)) raiseError(engine, run_error::DeleteNeedsObject);
    void* storage = top->payload.ref.target;
    uint16_t type = top->type & TypeMask;
    ObjectHead* object = nullptr;
    if (type == uint16_t(ValueType::Variant)) {
        auto* held = static_cast<Value*>(storage);
        uint16_t heldType = held->type & TypeMask;
        // A Variant can be deleted only through an object it holds itself, so arrays and other
        // containers are refused along with numbers and strings.
        if ((held->type & ContainerMask) ||
            (heldType != uint16_t(ValueType::ScriptObject) && heldType != uint16_t(ValueType::HostObject)))
            raiseError(engine, run_error::DeleteNeedsObject);
        object = static_cast<ObjectHead*>(held->payload.object);
        if (!object || isDetachedObject(object)) raiseError(engine, run_error::ObjectVariableNotSet);
        // The pointer is cleared before the contents go, so code run by the terminator already
        // finds the variable empty. The Variant keeps its object type and from now on holds a null
        // object.
        held->payload.object = nullptr;
    } else if (type == uint16_t(ValueType::ScriptObject) || type == uint16_t(ValueType::HostObject)) {
        if (top->type & ContainerMask) raiseError(engine, run_error::DeleteNeedsObject);
        std::memcpy(&object, storage, sizeof object);
        if (!object || isDetachedObject(object)) raiseError(engine, run_error::ObjectVariableNotSet);
        // This storage is a bare pointer, so only that many bytes are cleared; writing a whole
        // cell would overrun the variable.
        std::memset(storage, 0, sizeof object);
    } else {
        raiseError(engine, run_error::DeleteNeedsObject);
    }
    context->regs.top = uint16_t(context->regs.top - CellBytes);
    // The reference the variable held goes after the contents, so the terminator sees the object whole.
    object->operations->releaseContents(object);
    // If this was the last reference, releaseLast leads to the destroy operation, which calls
    // releaseContents a second time. That operation must therefore accept an object whose contents
    // are already gone.
    releaseObjectReference(object);
}

void memberAccess(ExecContext* context, uint8_t letter) {
    Engine* engine = context->engine;
    RegisterBlock& r = context->regs;
    Module* running = r.module;
    uint16_t nameRecord = readWord(r.pc);
    r.pc += 2;
    uint16_t convertType = 0, convertExtra = 0;
    // Only U carries two more words, the type to convert to and its extra. They are read here, so
    // regs.pc already stands at the next instruction when a frame is pushed below.
    if (letter == LetterU) {
        convertType = readWord(r.pc);
        convertExtra = readWord(r.pc + 2);
        r.pc += 4;
    }
    // The name record belongs to the running module and is read before the target's module is
    // known. It holds the name's offset at 4, its hash at 6 and a type suffix byte at 8, where 0
    // means that no suffix was written.
    uint16_t nameOffset = recordWord(running, nameRecord, 4);
    uint16_t hash = recordWord(running, nameRecord, 6);
    uint8_t suffix = running->dataArea[nameRecord + 8];
    const char16_t* name = nameText(&running->nameTable, nameOffset);
    uint16_t length = nameLength(&running->nameTable, nameOffset);

    bool owned = false;
    Value operand = popObjectOperand(context, &owned);
    uint16_t type = operand.type & TypeMask;
    Module* module = nullptr;
    uint16_t member = 0;
    uint8_t* base = nullptr;
    ObjectHead* object = nullptr;
    if (type == uint16_t(ValueType::RecordRef)) {
        base = static_cast<uint8_t*>(operand.payload.ref.target);
        module = static_cast<Module*>(operand.pointer);
        if (!base || !module) raiseError(engine, run_error::ObjectVariableNotSet);
        // For a record, operand.extra is the offset of its type record, and the member table is
        // copied from there. Name offsets differ between modules, so the name is first looked up
        // in the record's own module; a name unknown there cannot be a member. Member offset 0
        // stands for not found.
        SymbolTable table;
        std::memcpy(&table, module->dataArea + operand.extra + TypeMembers, sizeof table);
        uint16_t offset = lookupName(&module->nameTable, name, length);
        uint8_t* found = offset ? findSymbolRecord(&table, module->dataArea, hash, offset) : nullptr;
        member = found ? uint16_t(found - module->dataArea) : 0;
    } else if (type == uint16_t(ValueType::ScriptObject) || type == uint16_t(ValueType::HostObject)) {
        object = static_cast<ObjectHead*>(operand.payload.object);
        if (!object || isDetachedObject(object)) raiseError(engine, run_error::ObjectVariableNotSet);
        // The answer is taken from module and member, not from the returned pointer. The module
        // can differ from the object's class module when a base class elsewhere declares the
        // member.
        object->operations->findMember(object, name, length, hash, 0, &module, &member);
        base = static_cast<ScriptObject*>(object)->instanceData;
    } else if (type == uint16_t(ValueType::Object)) {
        if (operand.type & ContainerMask) raiseError(engine, run_error::ObjectVariableNotSet);
        auto* dispatch = static_cast<IDispatch*>(operand.payload.object);
        if (!dispatch) raiseError(engine, run_error::ObjectVariableNotSet);
        // automationMemberAccess gets no length, so the copy supplies the terminating zero.
        // `owned` goes along because the popped cell may have carried its own reference to the
        // interface.
        std::u16string text(name, length);
        automationMemberAccess(context, letter, dispatch, owned, text.c_str(), convertType, convertExtra);
        return;
    } else {
        raiseError(engine, run_error::ObjectVariableNotSet);
    }
    // A host object may know members that its class records do not list, so a name not found is
    // passed on to it. For script objects and records the search ends here with an error.
    if (!member && object && object->kindWord == 1) {
        hostFoundMemberAccess(context, letter, static_cast<HostObject*>(object), name, length, suffix, convertType,
                              convertExtra);
        return;
    }
    if (!member) raiseError(engine, run_error::MemberNotFound);
    uint16_t declared = recordKind(module, member) == RecordHostClassMethod
                            ? recordWord(module, member, HostProcedureTypes)
                            : recordWord(module, member, HeadType);
    // A suffix must agree with the declared type. Without one the member is accepted whatever its
    // type.
    if (suffix && (declared & CompileTypeMask) != suffix)
        raiseError(engine, run_error::MemberIsOfAnotherKindThanExpected);
    if (!(recordWord(module, member, HeadFlags) & SymbolPublic)) raiseError(engine, run_error::MemberIsNotPublic);

    // Host members leave here, after the suffix and visibility tests, so everything below deals
    // with records and script objects only.
    if (object && object->kindWord == 1) {
        hostMemberAccess(context, letter, static_cast<HostObject*>(object), module, member, convertType, convertExtra);
        return;
    }
    uint16_t kind = recordKind(module, member);
    if (kind == RecordVariable) {
        // Q and R need the place and not the value: they get a reference to the variable, which a
        // later instruction can write through.
        if (letter == LetterQ || letter == LetterR) {
            pushVariableReference(context, base, module, member);
            return;
        }
        if (letter == LetterS || letter == LetterT) {
            // A call on a variable member subscripts it or calls its object's default member.
            if (declared != 0 && !(declared & (DeclaredArray | DeclaredList | DeclaredHostClass)))
                raiseError(engine, run_error::ProcedureCannotTakeTheseArguments);
            pushMemberSubscriptFrame(context, base, module, member);
            return;
        }
        pushVariableValue(context, base, module, member);
        // O, P and U all pushed the value. O goes on to use it as an object, so anything else has
        // to fail now.
        if (letter == LetterO) requireObjectCell(context, topCell(context));
        if (letter == LetterU) {
            // The value converted to the declared type: a converting call of nothing.
            Value* top = topCell(context);
            // Only compile types 1 to 6 are converted; with 0 or a higher type the value stays as
            // it was pushed.
            if (convertType && (convertType & CompileTypeMask) >= 1 && (convertType & CompileTypeMask) <= 6)
                coerceValue(engine, top, ValueType(valueTypeOfCompileType(convertType)));
        }
        return;
    }
    if (kind == RecordFunction || kind == RecordSub) {
        // A Sub has no result, so only T, which discards one, may name it. A Function accepts the
        // other letters too, except Q, as a call cannot be assigned to.
        if (kind == RecordSub && letter != LetterT) raiseError(engine, run_error::IllegalUseOfSub);
        if (letter == LetterQ) raiseError(engine, run_error::WrongNumberOfArguments);
        // With O, P, R and U no arguments follow, so a procedure that has parameters is refused
        // and the call is bound below. S and T leave the frame pending for the arguments that come
        // next.
        bool atOnce = letter == LetterO || letter == LetterP || letter == LetterR || letter == LetterU;
        if (atOnce && recordWord(module, member, ProcedureParameterCount))
            raiseError(engine, letter == LetterO ? run_error::IllegalUseOfFunction : run_error::WrongNumberOfArguments);
        pushMemberFrame(context, module, member, object);
        // What is to happen with the result is noted in the pending frame, because the procedure
        // has not run yet at this point.
        RegisterBlock* request = frameRegisters(context, r.pendingFrame);
        if (letter == LetterT && kind == RecordFunction) request->runFlags |= RunDiscardResult;
        if (letter == LetterU) {
            request->resultType = convertType;
            request->resultExtra = convertExtra;
            request->runFlags |= RunConvertResult;
        }
        if (atOnce) bindArguments(context);
        return;
    }
    if (kind == RecordProperty) {
        if (letter == LetterR || letter == LetterT) raiseError(engine, run_error::IllegalUseOfPropertyOrSubscripts);
        // The read half for a value; the write half for an assignment, whose value and Assign follow.
        bool write = letter == LetterQ;
        // The two halves of a property are neighbouring records: the read half at member, the
        // write half ProcedureRecordSize further on. A half can exist without a body, so its flag
        // is tested before a frame is made for it.
        uint16_t half = uint16_t(member + (write ? ProcedureRecordSize : 0));
        if (!(recordWord(module, half, HeadFlags) & PropertyHalfDefined))
            raiseError(engine, write ? run_error::PropertyIsReadOnly : run_error::IllegalUseOfPropertyOrSubscripts);
        // Subscripts follow S: they apply to the property's value, which the read half gives.
        if (letter == LetterS) pushDefaultMemberFrame(context, declared);
        // The same change of module as in pushMemberFrame, written out because the last argument
        // here depends on whether the property is written.
        Module* runningModule = r.module;
        r.module = module;
        pushProcedureFrame(context, half, object, true, write);
        r.module = runningModule;
        RegisterBlock* request = frameRegisters(context, r.pendingFrame);
        if (write) {
            // The value, which follows, is converted to the property's type when the frame is entered.
            request->runFlags |= RunConvertResult;
            request->resultType = recordWord(module, half, HeadType);
            return;
        }
        if (letter == LetterU) {
            request->resultType = convertType;
            request->resultExtra = convertExtra;
            request->runFlags |= RunConvertResult;
        }
        // The read half takes no arguments here, so it is entered right away. Its value has to be
        // on top of the stack when this returns, as the test for O looks at it there.
        enterCall(context);
        if (letter == LetterO) requireObjectCell(context, topCell(context));
        return;
    }
    // Records of other kinds, such as constants or types, cannot be reached through an object or
    // record.
    raiseError(engine, run_error::MemberNotFound);
}

}  // namespace vkscript
