// Members of host objects in the interpreter: property reads and assignments, method calls
// through message 265, the host's named objects (request 37) and event bindings by name.
#include "runtime/host_members.h"

#include <cstring>
#include <string>

#include "module/host_class_records.h"
#include "runtime/class_registry.h"
#include "runtime/host_found_members.h"
#include "runtime/declared_procedures.h"
#include "runtime/default_member_frames.h"
#include "runtime/event_signatures.h"
#include "runtime/host_objects.h"
#include "runtime/host_requests.h"
#include "runtime/interpreter.h"
#include "runtime/member_letters.h"
#include "runtime/member_override.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

// The first word of a method's type list describes its result; NoResultType there marks a sub.
uint16_t resultWord(Module* module, uint16_t method) { return recordWord(module, method, HostProcedureTypes); }
bool returnsValue(Module* module, uint16_t method) {
    return (resultWord(module, method) & CompileTypeMask) != NoResultType;
}

}  // namespace

// Fits a value the host left in a result cell to the declared type, in place. There are three
// cases: a declared host class, a Variant (declared 0), and a plain type, which is converted.
// Anything that does not fit raises, so callers take the value off the stack first and pass their
// own copy.
void stampHostResult(ExecContext* context, Value* cell, Module* module, uint16_t declared, uint16_t extra) {
    Engine* engine = context->engine;
    uint16_t type = cell->type & TypeMask;
    if ((declared & CompileTypeMask) == CompileTypeObject && (declared & DeclaredHostClass)) {
        if (type == uint16_t(ValueType::HostObjectHandle)) {
            hostValueToObject(engine, cell, false);
        } else if (type == 0) {
            // Nothing came back: the cell still gets the class's record and module, so that even
            // an empty object variable knows its class. The payload is left as it is.
            cell->type = uint16_t(ValueType::HostObject);
            cell->extra = extra;
            cell->pointer = module;
        } else if (type != uint16_t(ValueType::HostObject)) {
            raiseError(engine, 161);
        }
        return;
    }
    if (declared == 0) {
        // A Variant takes an object as a HostObject cell without the InVariant mark; other types
        // below 15 get the mark, and those from 15 up stay as they came.
        if (type == uint16_t(ValueType::HostObjectHandle))
            hostValueToObject(engine, cell, false);
        else if (type < 15)
            cell->type |= InVariant;
        return;
    }
    // `extra` plays no part from here on; it matters for a declared host class alone.
    if ((declared & CompileTypeMask) > LastPlainCompileType) raiseError(engine, run_error::IllegalFunctionCall);
    convertToDeclaredType(engine, cell, declared);
}

namespace {

void convertResult(ExecContext* context, Value* cell, uint16_t convertType) {
    convertToDeclaredType(context->engine, cell, convertType);
}

}  // namespace

// Access to a member the class's records do name. A property is read on the spot, without a frame,
// or, for an assignment, left as a deferred reference; a method gets a frame, run now or once its
// arguments are there. All checks on the letter come before anything is pushed.
void hostMemberAccess(ExecContext* context, uint8_t letter, HostObject* object, Module* module, uint16_t member,
                      uint16_t convertType, uint16_t convertExtra) {
    Engine* engine = context->engine;
    uint16_t kind = recordKind(module, member);
    if (kind == RecordHostClassMember) {
        if (letter == LetterR || letter == LetterT) raiseError(engine, run_error::IllegalUseOfPropertyOrSubscripts);
        if (letter == LetterQ) {
            if (recordWord(module, member, HeadFlags) & HostPropertyReadOnly)
                raiseError(engine, run_error::PropertyIsReadOnly);
            // The value and the assignment follow: the reference names the object and the property.
            ensureStackRoom(context, 1);
            Value* cell = pushCell(context);
            cell->payload.bits = 0;
            // assignDeferredProperty takes these apart again: the object from the target, the
            // property record from `extra`, its module from `pointer`. No reference is added to
            // the object.
            cell->payload.ref.target = object;
            cell->type = uint16_t(ValueType::DeferredProperty) | ByRef;
            cell->extra = member;
            cell->pointer = module;
            return;
        }
        // Subscripts follow S: they apply to the property's value, read now above their frame.
        if (letter == LetterS) pushDefaultMemberFrame(context, recordWord(module, member, HeadType));
        ensureStackRoom(context, 1);
        Value* cell = pushCell(context);
        // The cell is already on the stack while the host is asked, so it must not hold stale bits
        // if the read raises.
        std::memset(cell, 0, sizeof *cell);
        object->operations->getPropertyByRecord(object, module, member, cell);
        uncountResultCell(cell);  // an operand cell holds no reference of its own
        if (letter == LetterO) requireObjectCell(context, cell);
        // U's conversion is made directly in the cell, as a property read has no frame to carry
        // the type; methods leave it in the frame through prepareHostMethodFrame.
        if (letter == LetterU) convertResult(context, cell, convertType);
        return;
    }
    if (kind != RecordHostClassMethod) raiseError(engine, run_error::MemberNotFound);
    bool function = returnsValue(module, member);
    // The same check serves found members, with the parameter count taken from the record here and
    // from the host's answer there.
    bool atOnce = checkHostMethodUse(engine, letter, function, recordWord(module, member, HostProcedureParameterCount));
    uint16_t frame = pushMemberCallFrame(context, module, member, object);
    prepareHostMethodFrame(context, frame, letter, function, convertType, convertExtra);
    if (atOnce) callEnteredHostMethod(context);
}

// Refuses uses that do not suit a method and tells whether it can run at once. Q and R are refused
// for both forms, and a sub is accepted with T alone. O, P and U have no arguments following, so a
// function with 2 parameters raises under P, while under S it returns false and its frame waits
// for them.
bool checkHostMethodUse(Engine* engine, uint8_t letter, bool function, uint16_t parameters) {
    if (letter == LetterQ || letter == LetterR)
        raiseError(engine, function ? run_error::IllegalUseOfFunction : run_error::IllegalUseOfSub);
    if (!function && letter != LetterT) raiseError(engine, run_error::IllegalUseOfSub);
    bool atOnce = letter == LetterO || letter == LetterP || letter == LetterU;
    if (atOnce && parameters)
        raiseError(engine, letter == LetterO ? run_error::IllegalUseOfFunction : run_error::WrongNumberOfArguments);
    return atOnce;
}

// Completes a frame just pushed, before any argument. The order matters: a function's result cell
// has to be the first cell after the frame, since both call routines take cell 0 as the result and
// count arguments after it.
void prepareHostMethodFrame(ExecContext* context, uint16_t frame, uint8_t letter, bool function, uint16_t convertType,
                            uint16_t convertExtra) {
    RegisterBlock* request = frameRegisters(context, frame);
    if (function) setEmpty(*pushCell(context));
    // With T a function is called as a statement: it still gets its result cell, and the flag
    // marks the value as unwanted.
    if (letter == LetterT && function) request->runFlags |= RunDiscardResult;
    if (letter == LetterU) {
        request->resultType = convertType;
        request->resultExtra = convertExtra;
        request->runFlags |= RunConvertResult;
    }
}

// Runs the pending frame of a recorded method, either through the object's host or as a library
// entry. The member's flags decide which, and only the first needs a live object. Both ways finish
// with endImmediateCall, which takes the frame away and hands over the result, or null for a sub.
void callEnteredHostMethod(ExecContext* context) {
    Engine* engine = context->engine;
    RegisterBlock& r = context->regs;
    uint16_t frame = r.pendingFrame;
    RegisterBlock* request = frameRegisters(context, frame);
    Module* module = request->module;
    uint16_t member = request->procedure;
    auto* object = static_cast<HostObject*>(request->currentObject);
    bool onObject = recordWord(module, member, HostMethodFlags) & HostMethodObject;
    if (onObject && (!object || isDetachedObject(object))) raiseError(engine, run_error::ObjectVariableNotSet);
    bool function = returnsValue(module, member);
    uint16_t first = uint16_t(frame + FrameBytes);  // the cell after the frame's seven
    // `top` names the last cell, so top == first means one cell: for a function that is its result
    // cell and 0 arguments, for a sub it is 1 argument.
    uint16_t cells = uint16_t((r.top - first) / CellBytes + 1);
    uint16_t arguments = uint16_t(cells - (function ? 1 : 0));
    if (arguments != recordWord(module, member, HostProcedureParameterCount))
        raiseError(engine, run_error::WrongNumberOfArguments);
    Value* cell = stackCellAt(context, first);
    if (!onObject) {  // an entry of the class's DLL, called as a declared procedure
        // The cells go over as they were pushed: the loop that dereferences arguments comes after
        // this branch and serves host messages alone. The result is not stamped either.
        callLibraryProcedure(context, module, member, cell, arguments, function);
        Value result{};
        if (function) {
            result = cell[0];
            setEmpty(cell[0]);
        }
        endImmediateCall(context, function ? &result : nullptr);
        return;
    }
    // Cell 0 of a function is the result, not an argument, so the loop starts after it.
    for (uint16_t i = function ? 1 : 0; i < cells; ++i) dereferenceCell(context, &cell[i]);
    hostObjectCallMethod(object, readDword(module->dataArea + member + HostMethodMember), arguments, cell);
    Value result{};
    if (function) {
        result = cell[0];
        setEmpty(cell[0]);
        uint16_t declared = resultWord(module, member);
        // The word after the result word is the class record when the result is a host class. For
        // a plain result it may already be the first parameter's type, which does no harm because
        // stampHostResult reads it for host classes alone.
        stampHostResult(context, &result, module, declared, recordWord(module, member, HostProcedureTypes + 2));
    }
    endImmediateCall(context, function ? &result : nullptr);
}

// Second half of an assignment that hostMemberAccess began with Q: the value lies on top, the
// deferred reference just below it.
void assignDeferredProperty(ExecContext* context) {
    Value* value = topCell(context);
    Value* target = stackCellFromTop(context, 1);
    auto* object = static_cast<HostObject*>(target->payload.ref.target);
    auto* module = static_cast<Module*>(target->pointer);
    // The reference was pushed before the value was computed, and the object may have been
    // detached since.
    if (!object || isDetachedObject(object)) raiseError(context->engine, run_error::ObjectVariableNotSet);
    dereferenceCell(context, value);
    // Dereferenced first, so that the conversion changes the operand cell and not the variable it
    // refers to.
    convertToDeclaredType(context->engine, value, recordWord(module, target->extra, HeadType));
    object->operations->setPropertyByRecord(object, target->extra, value);
    popCell(context);
    // The reference cell counted no reference to the object, so moving the top down is enough to
    // drop it.
    context->regs.top = uint16_t(context->regs.top - CellBytes);
}

// ---- Named objects -----------------------------------------------------------------------------

namespace {
#pragma pack(push, 1)
// The host's array is read in this layout, 20 bytes an entry, so entry 2 starts at byte 40.
// Packed, an entry may lie at any address, which is why class identifiers are copied out before
// use.
struct NamedEntry {
    uint32_t handle;
    uint8_t classId[16];
};
#pragma pack(pop)
}  // namespace

namespace {

// The member instruction after 200 (letter, name record, U's type and extra) consumed and run
// with the member the host named.
void accessNamedFoundMember(ExecContext* context, HostObject* object, const FindMemberRecord& found,
                            uint16_t memberName) {
    RegisterBlock& r = context->regs;
    // The program counter stands on the letter, followed by the name record's word.
    uint8_t letter = *r.pc;
    uint8_t suffix = r.module->dataArea[memberName + 8];
    uint16_t convertType = 0, convertExtra = 0;
    // One byte of letter and two of name; U adds two words, 7 bytes in all. The instruction has to
    // be consumed here, because its access is made below and the interpreter must not run it
    // again.
    r.pc += 3;
    if (letter == LetterU) {
        convertType = readWord(r.pc);
        convertExtra = readWord(r.pc + 2);
        r.pc += 4;
    }
    accessFoundMember(context, letter, object, found, suffix, convertType, convertExtra);
}

}  // namespace

// Asks the host which objects bear a name and settles on one. opPushNamedHostObject takes the
// first; the other form looks ahead at the member instruction and picks the first object that has
// the member. The chosen object is pushed and that instruction then runs on it as usual, except
// where the host itself names the member: then the access is completed here.
void namedObjectAccess(ExecContext* context, uint8_t opcode) {
    Engine* engine = context->engine;
    RegisterBlock& r = context->regs;
    uint16_t nameOperand = readWord(r.pc);
    r.pc += 2;
    const char16_t* name = nullptr;
    std::u16string text;
    if (nameOperand != NoName) {
        // `name` points into this copy, which has to live until the host has answered. With NoName
        // the host gets a null name.
        text.assign(nameText(&r.module->nameTable, nameOperand), nameLength(&r.module->nameTable, nameOperand));
        name = text.c_str();
    }
    // The indexes start at -1 so that a host answering 0 without filling the record is caught
    // below.
    FindNamedObjectsRecord record{name, nullptr, -1, -1};
    uint16_t answer =
        callHost(engine, RequestFindNamedObjects, reinterpret_cast<uintptr_t>(name), &record, engine->requestCharset);
    if (answer) raiseError(engine, mapHostStatusToError(engine, answer, 159));
    if (!record.entries || record.firstIndex < 0 || record.lastIndex < 0) raiseError(engine, 159);
    auto* entries = static_cast<const NamedEntry*>(record.entries);
    HostClassRegistry* registry = engine->classRegistry;
    // Null for a class that is not registered; otherwise the registry's object for the handle,
    // made if there is none yet.
    auto objectOf = [&](const NamedEntry& entry) -> HostObject* {
        GUID id;
        std::memcpy(&id, entry.classId, 16);
        ClassRegistryEntry* bound = classRegistryFindBound(registry, &id);
        if (!bound) return nullptr;
        return objectMapGetOrCreate(engine->objectRegistry, bound->definingModule, bound->recordOffset, entry.handle);
    };
    HostObject* chosen = nullptr;
    if (opcode == opPushNamedHostObject) {
        // Only the first entry counts here: if its class is unknown, the access fails without
        // trying the others.
        chosen = objectOf(entries[record.firstIndex]);
        if (!chosen) raiseError(engine, 159);
    } else {
        // The member instruction that follows names the member; the first object whose class has it,
        // or whose host names it (message 270) when the class lets the host name members.
        uint16_t memberName = readWord(r.pc + 1);
        // The instruction is only peeked at: the program counter stays before it for the
        // interpreter to run, unless accessNamedFoundMember consumes it.
        uint16_t nameOffset = recordWord(r.module, memberName, 4);
        const char16_t* member = nameText(&r.module->nameTable, nameOffset);
        uint16_t length = nameLength(&r.module->nameTable, nameOffset);
        // The host may give the range in either direction: first 5 and last 3 visit 5, 4, 3. The
        // loop stops after handling lastIndex, so equal indexes still get one turn.
        int32_t step = record.firstIndex <= record.lastIndex ? 1 : -1;
        for (int32_t i = record.firstIndex;; i += step) {
            GUID id;
            std::memcpy(&id, entries[i].classId, 16);
            if (ClassRegistryEntry* bound = classRegistryFindBound(registry, &id)) {
                Module* found = nullptr;
                // The lookup only proves that the class has the member; the member instruction
                // finds it again on the pushed object.
                if (findHostClassMember(engine, bound->definingModule, bound->recordOffset, member, length, &found)) {
                    chosen = objectOf(entries[i]);
                    break;
                }
                // The flag is tested before objectOf, so no object is made for a class whose host
                // could not be asked. A refusal is no error here, the search just moves on.
                if (recordWord(bound->definingModule, bound->recordOffset, HostClassFlags) & HostClassAsksHost) {
                    HostObject* object = objectOf(entries[i]);
                    FindMemberRecord asked{};
                    if (askHostForMember(engine, object, member, length, &asked) == 0) {
                        // The member is already accessed when this returns, so the object itself
                        // must not be pushed as well.
                        accessNamedFoundMember(context, object, asked, memberName);
                        return;
                    }
                }
            }
            if (i == record.lastIndex) break;
        }
        if (!chosen) raiseError(engine, run_error::MemberNotFound);
    }
    ensureStackRoom(context, 1);
    Value* cell = pushCell(context);
    cell->payload.bits = 0;
    cell->payload.object = chosen;
    cell->type = uint16_t(ValueType::HostObject);
    // Class and module come from the object, not from the entry, so the cell agrees with what the
    // object says of itself.
    cell->extra = chosen->classRecord;
    cell->pointer = chosen->classModule;
}

// ---- Event bindings ----------------------------------------------------------------------------

void eventBinding(ExecContext* context, uint8_t opcode) {
    // Binds or unbinds a handler for an event of the object on top of the stack. The event comes
    // as a number or as a name; a name is turned into its number first, so both forms end in the
    // same calls.
    Engine* engine = context->engine;
    RegisterBlock& r = context->regs;
    bool byName = opcode == opBindEventByName || opcode == opUnbindEventByName;
    uint32_t key = byName ? readWord(r.pc) : readDword(r.pc);
    // A name takes 2 bytes and a number 4; with the handler's word the operands are 4 or 6 bytes
    // long.
    r.pc += byName ? 2 : 4;
    uint16_t handler = readWord(r.pc);
    r.pc += 2;
    Value* top = topCell(context);
    // Worked on as a copy: following a reference must not alter the operand cell, and the object
    // is still needed after the cell is popped.
    Value held = *top;
    if ((held.type & ByRef) && (held.type & TypeMask) == uint16_t(ValueType::Variant))
        held = *static_cast<const Value*>(held.payload.ref.target);
    else if ((held.type & ByRef) && (held.type & TypeMask) >= uint16_t(ValueType::ScriptObject)) {
        void* object;
        std::memcpy(&object, held.payload.ref.target, sizeof object);
        held.payload.object = object;
    }
    uint16_t type = held.type & TypeMask;
    if (type == uint16_t(ValueType::ScriptObject)) raiseError(engine, run_error::IllegalEventOperation);
    if (type != uint16_t(ValueType::HostObject)) raiseError(engine, run_error::TypeMismatch);
    auto* object = static_cast<HostObject*>(held.payload.object);
    if (!object || isDetachedObject(object)) raiseError(engine, run_error::ObjectVariableNotSet);
    popCell(context);
    Module* eventModule = nullptr;
    uint16_t event = 0;
    if (byName) {
        const char16_t* name = nameText(&r.module->nameTable, uint16_t(key));
        uint16_t length = nameLength(&r.module->nameTable, uint16_t(key));
        // The object's class fills in the event's record and module; a record of 0 means it has no
        // such event.
        object->operations->findEvent(object, name, length, 0, &eventModule, &event);
        if (!event) raiseError(engine, run_error::EventNotFound);
        key = readDword(eventModule->dataArea + event + HostEventNumber);
    }
    Module* handlerModule = r.module;
    ObjectHead* handlerObject = nullptr;
    if (opcode == opBindEvent || opcode == opBindEventByName) {
        // A handler that is a member of a class runs on the current object, as its class overrides it.
        if (handler && (recordWord(handlerModule, handler, HeadFlags) & StorageClassMask) == StorageMember &&
            r.currentObject) {
            auto* me = static_cast<ObjectHead*>(r.currentObject);
            // The lookup works on copies, so when nothing overrides the handler the one named in
            // the code stays in force, still on the current object.
            Module* m = handlerModule;
            uint16_t h = handler;
            if (findOverridingMember(&m, &h, me->classModule, me->classRecord)) {
                handlerModule = m;
                handler = h;
            }
            handlerObject = me;
        }
        // An event named in the code is found only now: its handler is checked against it here.
        if (event) {
            // An event given by number leaves `event` at 0 and skips this check. A misfit of shape
            // and any other misfit raise different errors, both before the handler is bound.
            GUID source;
            std::memcpy(&source, object->address.classIdentifier, sizeof source);
            if (uint16_t misfit = checkEventHandler(engine, eventModule, event, source, handlerModule, handler))
                raiseError(engine, misfit == HandlerShapeMismatch ? run_error::HandlersArgumentsDoNotFitEvent
                                                                  : run_error::HandlerDoesNotFitEvent);
        }
        bindEventHandler(object, key, handlerObject, handlerModule, handler);
    } else {
        unbindEventHandlers(object, key, handlerModule, handler);
    }
}

}  // namespace vkscript
