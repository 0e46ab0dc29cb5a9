// Members of host objects found by the host: message 270 answered with a property or a method,
// which then runs as a frame of the engine's kind-41 or kind-42 record; the frame's host-call
// target carries the member number, its type word and extra, and its parameter count.
#include "runtime/host_found_members.h"

#include <string>

#include "module/host_class_records.h"
#include "runtime/default_member_frames.h"
#include "runtime/host_class_messages.h"
#include "runtime/host_members.h"
#include "runtime/host_objects.h"
#include "runtime/host_requests.h"
#include "runtime/interpreter.h"
#include "runtime/member_letters.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

// The engine's record is shared by every found member, so what would normally stand in a class
// record travels in the frame instead. Room is taken for one cell beyond the frame because
// prepareHostMethodFrame pushes a function's result cell without asking for room itself.
uint16_t pushFoundMemberFrame(ExecContext* context, uint16_t record, HostObject* object,
                              const FindMemberRecord& found) {
    Engine* engine = context->engine;
    ensureStackRoom(context, FrameCells + 1);
    uint16_t frame = pushMemberCallFrame(context, engine->builtinMarkersModule, record, object);
    RegisterBlock* request = frameRegisters(context, frame);
    request->hostCallTarget[0] = found.member;
    // Type in the low half, extra in the high half: type 0x0008 with extra 0x0140 becomes
    // 0x01400008, which callHostFoundMember splits again.
    request->hostCallTarget[1] = uint32_t(found.type) | uint32_t(found.typeExtra) << 16;
    request->hostCallTarget[2] = found.parameterCount;
    return frame;
}

}  // namespace

// Errors are returned rather than raised, so that namedObjectAccess can go on to the next object
// after a refusal. A class without HostClassAsksHost is turned away before any message is sent.
uint16_t askHostForMember(Engine* engine, HostObject* object, const char16_t* name, uint16_t length,
                          FindMemberRecord* found) {
    if (!(recordWord(object->classModule, object->classRecord, HostClassFlags) & HostClassAsksHost))
        return run_error::MemberNotFound;
    std::u16string text(name, length);  // the host reads a zero-terminated text
    *found = FindMemberRecord{text.c_str(), 0, 0, 0, 0, 0, 0, 0, 0};
    uint16_t answer = sendObjectMessage(object, MessageFindMember, found);
    // The name pointed into `text`, which ends with this function; the caller's record must not
    // keep it.
    found->name = nullptr;
    if (answer) return mapHostStatusToError(engine, answer, run_error::MemberNotFound);
    // A host may answer 0 and still name nothing usable; any other kind counts as not found.
    if (found->answerKind != FoundMemberProperty && found->answerKind != FoundMemberMethod)
        return run_error::MemberNotFound;
    return 0;
}

void hostFoundMemberAccess(ExecContext* context, uint8_t letter, HostObject* object, const char16_t* name,
                           uint16_t length, uint8_t suffix, uint16_t convertType, uint16_t convertExtra) {
    FindMemberRecord found{};
    if (uint16_t error = askHostForMember(context->engine, object, name, length, &found))
        raiseError(context->engine, error);
    accessFoundMember(context, letter, object, found, suffix, convertType, convertExtra);
}

void accessFoundMember(ExecContext* context, uint8_t letter, HostObject* object, const FindMemberRecord& found,
                       uint8_t suffix, uint16_t convertType, uint16_t convertExtra) {
    Engine* engine = context->engine;
    // Suffix 0 means the code gave none, and then the host's type goes unchecked.
    if (suffix && (found.type & CompileTypeMask) != suffix) raiseError(engine, run_error::TypeMismatch);
    if (found.answerKind == FoundMemberProperty) {
        if (letter == LetterR || letter == LetterT) raiseError(engine, run_error::IllegalUseOfPropertyOrSubscripts);
        if (letter == LetterQ && (found.flags & FoundMemberReadOnly)) raiseError(engine, run_error::PropertyIsReadOnly);
        // Subscripts follow S: they apply to the property's value, read now above their frame.
        if (letter == LetterS) pushDefaultMemberFrame(context, found.type);
        uint16_t frame = pushFoundMemberFrame(context, engine->builtinKind41, object, found);
        RegisterBlock* request = frameRegisters(context, frame);
        if (letter == LetterQ) {
            // The value and the assignment follow; the value is converted when the frame is entered.
            request->runFlags |= RunAssignsProperty | RunConvertResult;
            // For an assignment these two hold the property's own type, not a conversion asked for
            // by the code; callHostFoundMember converts the value to it before sending.
            request->resultType = found.type;
            request->resultExtra = found.typeExtra;
            return;
        }
        if (letter == LetterU) {
            request->resultType = convertType;
            request->resultExtra = convertExtra;
            request->runFlags |= RunConvertResult;
        }
        // The call ends the frame, so `request` is stale from here on and the value is read from
        // the top cell.
        callHostFoundMember(context);
        if (letter == LetterO) requireObjectCell(context, topCell(context));
        return;
    }
    bool function = (found.type & CompileTypeMask) != NoResultType;
    // Checked before the frame is pushed, so a wrong use raises with no half-built frame pending.
    // When the answer is false, the frame waits for its arguments.
    bool atOnce = checkHostMethodUse(engine, letter, function, found.parameterCount);
    uint16_t frame = pushFoundMemberFrame(context, engine->builtinKind42, object, found);
    prepareHostMethodFrame(context, frame, letter, function, convertType, convertExtra);
    if (!atOnce) return;
    callHostFoundMember(context);
    if (letter == LetterO) requireObjectCell(context, topCell(context));
}

void callHostFoundMember(ExecContext* context) {
    Engine* engine = context->engine;
    RegisterBlock& r = context->regs;
    uint16_t frame = r.pendingFrame;
    RegisterBlock* request = frameRegisters(context, frame);
    auto* object = static_cast<HostObject*>(request->currentObject);
    // Tested at the call, not at the access: code that computed the arguments or the assigned
    // value ran in between and may have left the object detached.
    if (!object || isDetachedObject(object)) raiseError(engine, run_error::ObjectVariableNotSet);
    uint32_t member = request->hostCallTarget[0];
    auto type = uint16_t(request->hostCallTarget[1]);
    auto extra = uint16_t(request->hostCallTarget[1] >> 16);
    auto parameters = uint16_t(request->hostCallTarget[2]);
    uint16_t first = uint16_t(frame + FrameBytes);  // the cell after the frame's seven
    // The record's kind tells property from method: accessFoundMember pushes builtinKind41 for the
    // first and builtinKind42 for the second.
    if (recordKind(request->module, request->procedure) == RecordMarkerB) {
        if (request->runFlags & RunAssignsProperty) {
            Value* value = topCell(context);
            dereferenceCell(context, value);
            convertToDeclaredType(engine, value, request->resultType);
            hostObjectSetProperty(object, member, nullptr, value);
            endImmediateCall(context, nullptr);
            return;
        }
        Value result{};
        // The extra belongs to the object's class module; the frame's own module is the engine's
        // markers module and would not fit it.
        hostObjectGetProperty(object, member, type, extra, object->classModule, &result);
        uncountResultCell(&result);  // an operand cell holds no reference of its own
        endImmediateCall(context, &result);
        return;
    }
    bool function = (type & CompileTypeMask) != NoResultType;
    // `top` is the offset of the top cell itself, hence the + 1. A function with two arguments has
    // top = first + 2 * CellBytes, so 3 cells, less the result cell 2 arguments; a sub without
    // arguments has top below first and gives 0.
    uint16_t cells = r.top >= first ? uint16_t((r.top - first) / CellBytes + 1) : 0;
    uint16_t arguments = uint16_t(cells - (function ? 1 : 0));
    if (arguments != parameters) raiseError(engine, run_error::WrongNumberOfArguments);
    Value* cell = stackCellAt(context, first);
    for (uint16_t i = function ? 1 : 0; i < cells; ++i) dereferenceCell(context, &cell[i]);
    hostObjectCallMethod(object, member, arguments, cell);
    Value result{};
    if (function) {
        // The value moves out of the stack cell, which is emptied so that ending the frame finds
        // nothing of it there.
        result = cell[0];
        setEmpty(cell[0]);
        stampHostResult(context, &result, object->classModule, type, extra);
    }
    endImmediateCall(context, function ? &result : nullptr);
}

}  // namespace vkscript
