// Call frames: the seven-cell frame, argument binding, entry, set-up of arguments and locals, the
// epilogue with its result handling and the release of a procedure's variables.
#include <emmintrin.h>

#include <cstring>

#include "module/module_records.h"
#include "core/error_ids.h"
#include "runtime/arrays.h"
#include "runtime/automation.h"
#include "runtime/forall.h"
#include "runtime/host_requests.h"
#include "runtime/coercions.h"
#include "runtime/common_call.h"
#include "runtime/declared_procedures.h"
#include "runtime/default_member_frames.h"
#include "runtime/interpreter.h"
#include "runtime/lists.h"
#include "runtime/method_frames.h"
#include "runtime/host_members.h"
#include "runtime/host_found_members.h"
#include "runtime/member_override.h"
#include "runtime/object_head.h"
#include "runtime/object_operations.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

using common_call::bindsAsNumber;
using common_call::copyRegisters;
using common_call::zeroCells;

// Clears 104 bytes: six cells of 16 and the eight bytes at offset 96. A field of RegisterBlock
// beyond that would keep the caller's value when enterFrame starts a procedure.
inline void zeroRegisters(RegisterBlock* r) {
    auto* d = reinterpret_cast<uint8_t*>(r);
    zeroCells(d, 6);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 96), _mm_setzero_si128());
}

// top is the offset of the topmost cell, not of the first free one, so the result is 0 while the
// mark is on top. For a Function the count includes its result cell.
uint16_t cellsAboveFrame(ExecContext* context, uint16_t frame) {
    return uint16_t((context->regs.top - (frame + FrameMarkCell)) / CellBytes);
}

// Writes the cell that closes the frame. It is written again after a register block is copied into
// the frame, so the copy cannot leave the mark damaged.
[[gnu::always_inline]] inline void markFrame(ExecContext* context, uint16_t frame) {
    Value* mark = stackCellAt(context, frame + FrameMarkCell);
    mark->type = uint16_t(ValueType::FrameMark);
    mark->extra = 0;
    mark->pointer = nullptr;
}

// Reserves the seven cells of a frame above the top; answers the frame's offset.
[[gnu::always_inline]] inline uint16_t reserveFrame(ExecContext* context) {
    // Room for all seven cells is secured before anything is written or top moves.
    ensureStackRoom(context, FrameCells);
    uint16_t before = context->regs.top;
    uint16_t frame = uint16_t(before + CellBytes);
    // Fields of the request that the caller does not set, such as resultType, are read later and
    // must be 0.
    zeroCells(stackCellAt(context, frame), FrameCells);
    markFrame(context, frame);
    // The mark becomes the top cell, so the next pushes, a result cell and the arguments, land
    // directly above the frame.
    context->regs.top = uint16_t(frame + FrameMarkCell);
    return frame;
}

// Pops n cells; plain numbers only lower the top.
inline void popFrameCells(ExecContext* context, uint32_t n) {
    for (; n; --n) {
        if (ownsNothing(topCell(context)->type))
            context->regs.top = uint16_t(context->regs.top - CellBytes);
        else
            popCell(context);
    }
}

// Defined with the entry and the epilogue below, inlined into their callers.
void enterFrame(ExecContext* context);
// Nonzero means the locals do not fit on the stack; the caller has to raise the error.
int setUpFrame(ExecContext* context);

// The compile type of a declared procedure that returns nothing; pushProcedureFrame pushes no
// result cell for it.
constexpr uint16_t NoResultWord = 10;

// The kinds that have code, parameters and locals of their own. enterFrame refuses to run any
// other.
bool isProcedureKind(uint16_t kind) { return kind == RecordFunction || kind == RecordSub || kind == RecordProperty; }

// Answers the first record of the procedure's list of locals, or 0. In a Function that record
// describes the result, and the parameters follow it.
uint16_t localTableFirst(Module* module, uint16_t procedure) {
    return recordWord(module, procedure, ProcedureFirstLocal);
}

}  // namespace

uint16_t declaredValueType(uint16_t declaredType) {
    // Fixed text is settled before the compile type is looked at, since it needs the FixedString
    // flag as well.
    if (declaredType & DeclaredFixedText) return uint16_t(ValueType::String) | FixedString;
    uint16_t compile = declaredType & CompileTypeMask;
    // An object declaration is told apart by its class flags. Without one of them it falls through
    // to the general type of the compile type.
    if (compile == CompileTypeObject) {
        if (declaredType & DeclaredHostClass) return uint16_t(ValueType::HostObject);
        if (declaredType & DeclaredScriptClass) return uint16_t(ValueType::ScriptObject);
        if (declaredType & DeclaredUserType) return uint16_t(ValueType::RecordRef);
    }
    return valueTypeOfCompileType(compile);
}

// ---- Push ------------------------------------------------------------------------------------

void pushHostFrame(ExecContext* context) {
    RegisterBlock& r = context->regs;
    // Must be read before reserveFrame moves top. Stored in the saved registers, it makes the pop
    // of this frame drop the frame's own cells too.
    uint16_t before = r.top;
    uint16_t frame = reserveFrame(context);
    RegisterBlock* saved = frameRegisters(context, frame);
    std::memcpy(saved, &r, sizeof(RegisterBlock));
    saved->top = before;
    markFrame(context, frame);
    // Fields not set here start at 0, among them pendingFrame, so calls begun in the host frame do
    // not see a request the caller has half prepared.
    RegisterBlock fresh{};
    fresh.pc = startStub;
    fresh.top = r.top;
    fresh.frameOffset = frame;
    fresh.mode = r.mode;
    fresh.callDepth = uint16_t(r.callDepth + 1);
    fresh.stopReason = StopRunning;
    r = fresh;
    // Called once the new registers are in place, so it acts on the host frame and not on the
    // caller's.
    callAttention(context);
}

namespace {
// Until the call is entered, the frame's register area holds a request: the callee's module,
// procedure and object. enterFrame reads it out and then stores the caller's registers in the same
// place. Arguments are pushed between the two steps.
[[gnu::always_inline]] inline uint16_t pushCallFrame(ExecContext* context, Module* module, uint16_t procedure,
                                                     void* object, bool method) {
    RegisterBlock& r = context->regs;
    uint16_t before = r.top;
    uint16_t frame = reserveFrame(context);
    RegisterBlock* request = frameRegisters(context, frame);
    request->module = module;
    request->currentObject = object;
    request->procedure = procedure;
    request->top = before;
    // Links the requests of nested calls. In f(g(1)) the frame of g remembers that of f, and
    // entering g makes f the pending call again.
    request->pendingFrame = r.pendingFrame;
    request->virtualCall = method ? 1 : 0;
    // Of the caller's run flags only RunExecuteModule passes to the callee.
    request->runFlags = uint16_t(r.runFlags & RunExecuteModule);
    r.pendingFrame = frame;
    return frame;
}
}  // namespace

uint16_t pushMemberCallFrame(ExecContext* context, Module* module, uint16_t member, void* object) {
    // With method false, virtualCall stays 0 and enterFrame runs exactly this member without
    // looking for an override.
    return pushCallFrame(context, module, member, object, false);
}

VK_REGISTER_ARGUMENTS void pushProcedureFrame(ExecContext* context, uint16_t procedure, void* object, bool method,
                                              bool assignment) {
    Module* module = context->regs.module;
    uint16_t kind = recordKind(module, procedure);
    if (kind == RecordHostProcedure) {
        // A declared procedure: its result cell, when it returns a value, below the arguments.
        pushCallFrame(context, module, procedure, object, method);
        if ((recordWord(module, procedure, HostProcedureTypes) & CompileTypeMask) != NoResultWord)
            setEmpty(*pushCell(context));
        return;
    }
    // Also keeps other record kinds away from the procedure fields read below.
    if (kind != RecordFunction && kind != RecordSub && kind != RecordProperty)
        raiseInterpreterInternalError(context, 3, 13);
    // A procedure of another module runs there.
    if (recordWord(module, procedure, HeadFlags) & SymbolDefinedElsewhere)
        module = resolveImportedRecord(module, &procedure);
    // module and procedure may have been replaced by the lines above, while kind is still that of
    // the record in the calling module.
    uint16_t frame = pushCallFrame(context, module, procedure, object, method);
    RegisterBlock* request = frameRegisters(context, frame);
    if (kind == RecordFunction) {
        // The result cell lies directly above the frame, below the arguments. bindArguments skips
        // it and runEpilogue finds the result there.
        setEmpty(*pushCell(context));
    } else if (assignment) {
        // enterFrame uses this flag to convert the assigned value to the property's type before
        // the code runs.
        request->runFlags |= RunAssignsProperty;
    }
}

// Rewrites a pending request from its short form, which holds only a procedure and the previous
// pending frame, into the full register layout. Everything that reads the request through
// frameRegisters needs this done first. A second call on the same request changes nothing.
void makeWholeRequest(ExecContext* context) {
    RegisterBlock& r = context->regs;
    uint16_t frame = r.pendingFrame;
    auto* at = reinterpret_cast<uint8_t*>(stackCellAt(context, frame));
    // No pending frame, or a zero word at LeanShape, means there is nothing to expand.
    if (!frame || !loadWord(at + LeanShape)) return;
    // Has to be read before the cells are cleared. The low half is the procedure and the high half
    // the previous pending frame: 0x01200040 gives procedure 0x40 and frame 0x120.
    uint32_t word = loadWord(at + LeanProcedure);
    zeroCells(at, FrameCells);
    markFrame(context, frame);
    RegisterBlock* request = frameRegisters(context, frame);
    // The short form names no module, so the procedure is taken from the running one.
    request->module = r.module;
    request->procedure = uint16_t(word);
    // The reverse of reserveFrame, which placed the frame one cell above the old top.
    request->top = uint16_t(frame - CellBytes);
    request->pendingFrame = uint16_t(word >> 16);
    request->runFlags = uint16_t(r.runFlags & RunExecuteModule);
}

// ---- Binding ---------------------------------------------------------------------------------

namespace {

bool isReference(const Value& v) { return (v.type & ByRef) != 0; }

// A fixed array's cell refers to its caller's storage (the data and its shape), although it has
// no by-reference flag: it binds as a reference does.
bool isFixedArrayCell(const Value& v) {
    // An array descriptor or a List sets further flags, so only a lone ArrayFlag matches.
    return (v.type & (ByRef | ArrayFlag | ArrayDescriptorFlag | ListFlag)) == ArrayFlag;
}

// A whole array or List given by value (to a late-bound call or property): a Variant takes a
// copy of its own, as an assignment to one does (a fixed array has none to copy: 200), freed
// with the caller's temporaries; any other type raises 13.
void bindContainerByValue(ExecContext* context, Value* cell, uint16_t declaredType) {
    Engine* engine = context->engine;
    uint16_t compile = declaredType & CompileTypeMask;
    // Only compile types 0 and 8 without any of these flags can take a whole container.
    if ((compile != 0 && compile != 8) || (declaredType & (DeclaredUserType | DeclaredHostClass | DeclaredScriptClass |
                                                           DeclaredFixedText | DeclaredArray | DeclaredList)))
        raiseError(engine, run_error::TypeMismatch);
    // A result handed on is a value of its own already, a temporary of the caller's.
    if (!(cell->type & ByRef) && (cell->type & (ArrayDescriptorFlag | ListFlag))) return;
    Value copy{};
    // The copy goes to a separate cell and a failure raises here, so the argument is replaced only
    // when the copy is complete.
    raiseStatus(engine, (cell->type & ListFlag) ? copyList(engine, &copy, cell) : copyArray(engine, &copy, cell));
    *cell = copy;
    registerTemporary(context, cell);
}

// Replaces an argument by a value that fits the declared type.
void bindByValue(ExecContext* context, Value* cell, uint16_t declaredType) {
    // Numbers that fit need no further work and leave here; bindArguments makes the same test to
    // avoid the call.
    if (bindsAsNumber(cell, declaredType)) return;
    uint16_t compile = declaredType & CompileTypeMask;
    // Neither can be read as a plain value at this point. They must have been resolved before
    // binding, so meeting one is an internal error.
    if ((cell->type & TypeMask) == uint16_t(ValueType::DeferredProperty) ||
        (cell->type & (ByRef | HostValue)) == (ByRef | HostValue))
        raiseInterpreterInternalError(context, 3, 1400 + opCallBound);
    // Comes before the type tests, which then see the value itself and not the reference.
    if (isReference(*cell)) dereferenceCell(context, cell);
    if (cell->type & ContainerMask) {
        bindContainerByValue(context, cell, declaredType);
        return;
    }
    if (declaredType & (DeclaredArray | DeclaredList)) raiseError(context->engine, run_error::TypeMismatch);
    // A Variant parameter takes the value as it is, without conversion.
    if (compile == 0 || compile == 8) return;
    ValueType have = valueType(*cell);
    if (compile == CompileTypeObject) {
        uint16_t want = declaredValueType(declaredType);
        // A general Object parameter takes anything object-like, others need the same value type.
        // Which class the object belongs to is not compared here.
        if (want == uint16_t(ValueType::Object) ? isObjectLike(have) : uint16_t(have) == want) return;
        raiseError(context->engine, run_error::TypeMismatch);
    }
    // An object is not turned into a simple value here; nor is anything numbered above Variant.
    if (isObjectLike(have) || uint16_t(have) > uint16_t(ValueType::Variant))
        raiseError(context->engine, run_error::TypeMismatch);
    uint16_t want = valueTypeOfCompileType(compile);
    if (want == uint16_t(ValueType::String)) {
        if (have == ValueType::String) {
            // The text stays in place, but flags such as InVariant are dropped because the
            // parameter is a plain String.
            cell->type = uint16_t(ValueType::String);
            return;
        }
        // A number becomes text only when it comes from a Variant. A typed number given for a
        // String parameter is a mismatch.
        if (!isInVariant(*cell)) raiseError(context->engine, run_error::TypeMismatch);
        valueToString(cell, context->engine);
        return;
    }
    if (have == ValueType::String) {
        // Only text held in a Variant is parsed as a number.
        if (!isInVariant(*cell)) raiseError(context->engine, run_error::TypeMismatch);
        stringValueToNumber(cell, context->engine, ValueType(want));
    } else if (uint16_t(have) != want) {
        // Between two simple types that are not text the value is converted whether it was in a
        // Variant or not.
        coerceValue(context->engine, cell, ValueType(want));
    }
    // Stores the bare type, without InVariant, as the callee's code expects of a typed parameter.
    cell->type = want;
}

void bindByReference(ExecContext* context, Value* cell, uint16_t declaredType) {
    if (declaredType == DeclaredUserType) return;  // an omitted-type declaration takes anything
    // Without caller storage to refer to, the argument is treated as a value, which also allows
    // the conversions of bindByValue.
    if ((!isReference(*cell) && !isFixedArrayCell(*cell)) || (cell->type & HostValue)) {
        bindByValue(context, cell, declaredType);
        return;
    }
    uint16_t declaredContainers =
        uint16_t(((declaredType & DeclaredArray) ? ArrayFlag : 0) | ((declaredType & DeclaredList) ? ListFlag : 0));
    // An array must meet an array parameter and a List a List parameter; a plain variable must
    // meet neither.
    if ((cell->type & ContainerMask) != declaredContainers) raiseError(context->engine, run_error::TypeMismatch);
    uint16_t have = cell->type & TypeMask;
    uint16_t compile = declaredType & CompileTypeMask;
    if (compile == 0) {
        // A Variant parameter may refer to a variable of any type below 15 or to one holding an
        // object, but not to a record.
        if (have < 15 || have == uint16_t(ValueType::ScriptObject) || have == uint16_t(ValueType::HostObject)) return;
        raiseError(context->engine, run_error::TypeMismatch);
    }
    uint16_t want = declaredValueType(declaredType) & TypeMask;
    // No conversion is possible here, because the callee reads and writes the caller's storage
    // directly. An Integer variable for a Long parameter raises TypeMismatch.
    if (have != want) raiseError(context->engine, run_error::TypeMismatch);
}

}  // namespace

VK_REGISTER_ARGUMENTS void bindArguments(ExecContext* context) {
    // The short form has no module field, which is read just below.
    makeWholeRequest(context);
    RegisterBlock& r = context->regs;
    uint16_t frame = r.pendingFrame;
    RegisterBlock* request = frameRegisters(context, frame);
    Module* module = request->module;
    uint16_t procedure = request->procedure;
    uint16_t kind = recordKind(module, procedure);
    if (kind == RecordVariable) {
        // A member variable's subscripts; 40 (the byte before pc) wants the element's reference.
        subscriptCallee(context, context->regs.pc[-1] == opCallBoundReference);
        return;
    }
    // Everything but Function and Sub is handed to the code for its kind, and enterFrame is not
    // reached. A RecordProperty has no case here and so raises the error at the end.
    if (kind != RecordFunction && kind != RecordSub) {
        if (kind == RecordHostClassMethod) {
            callEnteredHostMethod(context);
            return;
        }
        if (kind == RecordHostProcedure) {
            callDeclaredProcedure(context);
            return;
        }
        if (kind == RecordHostProcedureVariant) {
            invokeAutomationCall(context);
            return;
        }
        if (kind == RecordMarkerB || kind == RecordMarkerC) {
            callHostFoundMember(context);
            return;
        }
        if (kind == RecordMarkerA) {  // the subscripts of a property's value
            subscriptDefaultMember(context, context->regs.pc[-1] == opCallBoundReference);
            return;
        }
        raiseError(context->engine, run_error::ProcedureCannotTakeTheseArguments);
    }
    uint16_t n = cellsAboveFrame(context, frame);
    uint16_t firstArgument = uint16_t(frame + FrameMarkCell + CellBytes);
    uint16_t parameter = localTableFirst(module, procedure);
    if (kind == RecordFunction) {
        // The count includes the result cell. A Function called with two arguments has three cells
        // above the mark; n becomes 2 and both the first cell and the first parameter record move
        // on by one.
        --n;
        firstArgument = uint16_t(firstArgument + CellBytes);
        parameter = parameter ? recordWord(module, parameter, HeadNextInList) : 0;
    }
    // Checked before any argument is converted, and it keeps the loop from running off the
    // parameter list.
    if (n != recordWord(module, procedure, ProcedureParameterCount))
        raiseError(context->engine, run_error::WrongNumberOfArguments);
    // Arguments were pushed from left to right, so cell i and the i-th record of the list belong
    // together.
    for (uint16_t i = 0; i < n; ++i, parameter = recordWord(module, parameter, HeadNextInList)) {
        uint16_t declared = recordWord(module, parameter, HeadType);
        Value* cell = stackCellAt(context, firstArgument + i * CellBytes);
        // A value given for a by-reference parameter binds as a by-value one.
        bool byValue =
            (declared & DeclaredByValue) ||
            (declared != DeclaredUserType && !(cell->type & (ByRef | HostValue)) && !isFixedArrayCell(*cell));
        // The number test is repeated here so that plain numbers bind without a further call.
        if (!byValue)
            bindByReference(context, cell, declared);
        else if (!bindsAsNumber(cell, declared))
            bindByValue(context, cell, declared);
    }
    // From here on the registers are the callee's and the request is gone.
    enterFrame(context);
}

// Finishes a pending call for which no procedure was entered: removes the arguments and the frame
// and leaves the result in their place. It takes over the result in every case, so the caller must
// not release it. A null result leaves nothing on the stack.
void endImmediateCall(ExecContext* context, const Value* result) {
    RegisterBlock& r = context->regs;
    uint16_t frame = r.pendingFrame;
    const RegisterBlock* request = frameRegisters(context, frame);
    // The request's fields are copied out first, because lowering top gives up the cells they lie
    // in.
    uint16_t runFlags = request->runFlags;
    uint16_t convertType = request->resultType;
    uint16_t before = request->top;
    uint16_t previous = request->pendingFrame;
    uint16_t first = uint16_t(frame + FrameBytes);  // the cell after the frame's seven
    while (r.top >= first) popCell(context);
    // The frame's own seven cells hold registers and no values, so they are dropped without a
    // release.
    r.top = before;
    r.pendingFrame = previous;
    if (!result) return;
    if (runFlags & RunDiscardResult) {
        Value dropped = *result;
        // An unwanted result still owns its text or object and has to be released.
        releaseOperandCell(context->engine, &dropped);
        return;
    }
    // No room check is needed: the frame just removed was larger than this one cell.
    Value* top = pushCell(context);
    *top = *result;
    uint16_t compile = convertType & CompileTypeMask;
    // Only compile types 1 to 6 are converted; a Variant or an object stays as it came.
    if ((runFlags & RunConvertResult) && compile >= 1 && compile <= 6)
        coerceValue(context->engine, top, ValueType(valueTypeOfCompileType(compile)));
}

void bindConvertedArguments(ExecContext* context, uint16_t typeWord, uint16_t extra) {
    makeWholeRequest(context);
    RegisterBlock* request = frameRegisters(context, context->regs.pendingFrame);
    // An element of a variable has no procedure whose end could convert the result, so the
    // conversion follows the subscript at once.
    if (recordKind(request->module, request->procedure) == RecordVariable) {
        subscriptCallee(context, false);
        uint16_t compile = typeWord & CompileTypeMask;
        if (compile >= 1 && compile <= 6)
            coerceValue(context->engine, topCell(context), ValueType(valueTypeOfCompileType(compile)));
        return;
    }
    // The wanted type travels in the request. enterFrame copies it to the callee's registers and
    // runEpilogue converts the result; for calls without a frame of their own, endImmediateCall
    // does it.
    request->resultType = typeWord;
    request->resultExtra = extra;
    request->runFlags |= RunConvertResult;
    bindArguments(context);
}

// ---- Entry -----------------------------------------------------------------------------------

namespace {
// The entry is inlined where arguments were bound; enterCall serves the other call opcodes.
[[gnu::always_inline]] inline void enterFrame(ExecContext* context) {
    RegisterBlock& r = context->regs;
    uint16_t frame = r.pendingFrame;
    // The request is read field by field before the caller's registers overwrite it.
    const RegisterBlock* request = frameRegisters(context, frame);
    Module* module = request->module;
    void* object = request->currentObject;
    uint16_t procedure = request->procedure;
    uint16_t runFlags = request->runFlags;
    uint16_t resultType = request->resultType;
    uint16_t resultExtra = request->resultExtra;
    uint16_t topAtPush = request->top;
    uint16_t previousPending = request->pendingFrame;
    uint16_t virtualCall = request->virtualCall;
    uint32_t target[3];
    // Copied to a local array, since the area it lies in is about to receive the caller's
    // registers.
    std::memcpy(target, request->hostCallTarget, sizeof target);

    // A virtual call on a script object runs the member that overrides it in the object's class.
    if (virtualCall && object && static_cast<ObjectHead*>(object)->kindWord == 0 &&
        isProcedureKind(recordKind(module, procedure)) && recordWord(module, procedure, ProcedureClass)) {
        // The search works on copies, so a member without an override leaves module and procedure
        // as they were.
        auto* head = static_cast<ObjectHead*>(object);
        Module* implementation = module;
        uint16_t record = procedure;
        if (findOverridingMember(&implementation, &record, head->classModule, head->classRecord)) {
            module = implementation;
            procedure = record;
        }
    }
    // Read after the search for an override, which may have changed both the module and the
    // record.
    uint16_t kind = recordKind(module, procedure);
    uint16_t recordFlags = recordWord(module, procedure, HeadFlags);
    if (!isProcedureKind(kind) || (recordFlags & SymbolDefinedElsewhere))
        raiseInterpreterInternalError(context, 3, 1400 + opCall);
    if (kind == RecordProperty &&
        (runFlags & (RunConvertResult | RunAssignsProperty)) == (RunConvertResult | RunAssignsProperty)) {
        // The assigned value is the top cell. It is converted now, and the flag is cleared so that
        // the epilogue does not apply the conversion to a result.
        bindByValue(context, topCell(context), recordWord(module, procedure, HeadType));
        runFlags &= uint16_t(~RunConvertResult);
    }
    // Raised while the caller's registers are still in place, so the error belongs to the calling
    // statement.
    if (recordFlags & SymbolDeclaredOnly) raiseError(context->engine, run_error::SubOrFunctionNotDefined);
    const uint8_t* entry = module->codeArea + recordWord(module, procedure, ProcedureCodePosition);

    // Must come before the registers are saved: the caller then resumes with the outer call's
    // request pending and not the one being entered.
    r.pendingFrame = previousPending;
    RegisterBlock* saved = frameRegisters(context, frame);
    copyRegisters(saved, &r);
    // The top from before the frame was reserved, so restoring it removes arguments, result cell
    // and frame together.
    saved->top = topAtPush;
    markFrame(context, frame);

    Engine* engine = context->engine;
    uint16_t callerMode = r.mode;
    // Of the caller's frame flags only this one carries over. These values are taken out because
    // zeroRegisters wipes the block.
    uint16_t flags = uint16_t(r.flags & FrameHostEvents);
    uint16_t callDepth = uint16_t(r.callDepth + 1);
    uint16_t top = r.top;
    zeroRegisters(&r);
    r.module = module;
    r.currentObject = object;
    r.pc = entry;
    r.frameOffset = frame;
    r.procedure = procedure;
    r.flags = flags;
    r.runFlags = runFlags;
    r.resultType = resultType;
    r.resultExtra = resultExtra;
    std::memcpy(r.hostCallTarget, target, sizeof target);
    r.callDepth = callDepth;
    r.top = top;
    r.virtualCall = virtualCall;
    // The caller's mode carries on only if its bit 2 is set: mode 3 stays 3, while mode 1 becomes
    // 0 in the callee. callAttention below therefore runs only when both bits are set.
    engine->executionMode = (callerMode & 2) ? callerMode : 0;
    r.mode = engine->executionMode;
    if (r.mode & 1) callAttention(context);

    // Tested before the increment, so the count cannot wrap to 0 and make a running module look
    // unused.
    if (module->inUseCount == 0xFFFFFFFFu) raiseError(engine, run_error::TooManyUsesOfModule);
    ++module->inUseCount;
    // Done with the callee's registers already in place, as it takes the module and procedure from
    // them.
    if (setUpFrame(context)) raiseError(engine, run_error::OutOfStackSpace);
    r.stopReason = StopRunning;
    r.stopEvent = 0;
}
}  // namespace

void enterCall(ExecContext* context) {
    // The kind tests below read the module from the request, which the short form lacks.
    makeWholeRequest(context);
    // An assignment to an automation property enters the engine's automation procedure.
    const RegisterBlock* request = frameRegisters(context, context->regs.pendingFrame);
    if (recordKind(request->module, request->procedure) == RecordHostProcedureVariant) {
        invokeAutomationCall(context);
        return;
    }
    // And one to a property the host found, the engine's kind-41 record.
    if (recordKind(request->module, request->procedure) == RecordMarkerB) {
        callHostFoundMember(context);
        return;
    }
    // A host class's property bound when compiling.
    if (recordKind(request->module, request->procedure) == RecordHostClassMember) {
        callEnteredHostProperty(context);
        return;
    }
    enterFrame(context);
}

namespace {
// The set-up and the pop of a frame are inlined into the call entry and the epilogue.
[[gnu::always_inline]] inline int setUpFrame(ExecContext* context) {
    RegisterBlock& r = context->regs;
    Module* module = r.module;
    // The first cell above the frame: the result cell if there is one, otherwise the first
    // argument.
    r.argumentBase = uint16_t(r.frameOffset + FrameBytes);
    bool result = false;
    uint16_t resultType = 0;
    uint32_t localBytes = 0;
    uint32_t depth = 0;
    r.argumentCount = 0;
    // Procedure 0 has no record to read, so the frame gets neither arguments nor locals.
    if (r.procedure) {
        uint16_t kind = recordKind(module, r.procedure);
        if (isProcedureKind(kind)) {
            uint16_t parameters = recordWord(module, r.procedure, ProcedureParameterCount);
            localBytes = recordWord(module, r.procedure, ProcedureLocalSize);
            depth = readDword(module->dataArea + r.procedure + ProcedureStackDepth);
            r.argumentCount = parameters;
            if (kind == RecordFunction) {
                result = true;
                uint16_t first = localTableFirst(module, r.procedure);
                // A Function's result type stands in the first record of its locals, a property's
                // in its own record.
                resultType = first ? recordWord(module, first, HeadType) : 0;
            } else if (kind == RecordProperty && parameters == 0) {
                result = true;
                resultType = recordWord(module, r.procedure, HeadType);
            }
        }
    }
    // Rounds up to whole 16-byte cells: 20 bytes take 32, and 0 stays 0.
    r.localSize = uint16_t((localBytes + 15) & ~15u);
    if (result) {
        // The result cell counts as an argument in the layout; runEpilogue subtracts it again when
        // it releases the arguments.
        ++r.argumentCount;
        r.flags |= FrameHasResult;
    }
    r.localBase = uint16_t(r.argumentBase + CellBytes * r.argumentCount);
    if (!localsFit(context, r.localSize, depth)) {
        // FrameSetUp is not set yet on this path, so the epilogue will not release locals that
        // were never cleared.
        r.stackFloor = r.top = r.localBase;
        return 1;
    }
    // The floor is the last cell of the locals, and operands are pushed above it. Without locals
    // it is the last argument cell.
    r.stackFloor = uint16_t(r.localBase + r.localSize - CellBytes);
    // Argument cells not pushed by the caller (host entries) start out Empty.
    uint16_t pushedEnd = uint16_t(r.top + CellBytes);
    // This also clears the result cell of a property read, for which pushProcedureFrame pushes
    // nothing.
    if (pushedEnd < r.localBase) std::memset(stackCellAt(context, pushedEnd), 0, r.localBase - pushedEnd);
    r.top = r.stackFloor;
    if (result) {
        Value* cell = stackCellAt(context, r.argumentBase);
        // Nothing is released here: the cell is either the Empty one pushed for a Function or one
        // just cleared.
        std::memset(cell, 0, sizeof(Value));
        uint16_t shape = resultType & 0x070F;
        if (resultType == 0) {
            // The cell stays Empty, and the flag tells runEpilogue to mark the result as held in a
            // Variant.
            r.flags |= FrameResultVariant;
        } else if ((shape & CompileTypeMask) == 6 && !(resultType & DeclaredFixedText)) {
            cell->type = uint16_t(ValueType::String);
            // A Function that never assigns its result thus returns a valid string and not a null
            // pointer.
            cell->payload.string = context->engine->emptyString;
        } else if ((shape & CompileTypeMask) == CompileTypeObject) {
            // The cell carries the declared type from the start while its target is still null,
            // together with the module and record that describe the type.
            cell->type = declaredValueType(resultType);
            cell->extra = recordWord(module, localTableFirst(module, r.procedure), VariableTypeRecord);
            cell->pointer = module;
            // A record is handed over in the module's storage: a caller bound late takes it there.
            if (uint16_t handOver = (resultType & DeclaredUserType)
                                        ? recordWord(module, r.procedure, ProcedureResultHandOver)
                                        : uint16_t(0))
                cell->payload.ref.target = module->variableArea + recordWord(module, handOver, VariableStorage);
        } else {
            cell->type = valueTypeOfCompileType(shape);
        }
    }
    // The rounding above makes this a whole number of cells. Locals must start at zero, since
    // releaseScopeVariables reads pointers from them even if the code never stored any.
    zeroCells(stackCellAt(context, r.localBase), r.localSize / CellBytes);
    // Set last: from now on the epilogue may release operands and locals.
    r.flags |= FrameSetUp;
    return 0;
}
}  // namespace

int setUpProcedureFrame(ExecContext* context) { return setUpFrame(context); }

// ---- Epilogue --------------------------------------------------------------------------------

namespace {
[[gnu::always_inline]] inline void popOperandsToFloor(ExecContext* context, bool recompute) {
    RegisterBlock& r = context->regs;
    // Without a completed set-up the floor means nothing, so no cell is touched.
    if (!(r.flags & FrameSetUp)) return;
    // Puts the floor back at the last local cell, whatever value it had in the meantime.
    if (recompute) r.stackFloor = uint16_t(r.localBase + r.localSize - CellBytes);
    while (r.top > r.stackFloor) popFrameCells(context, 1);
}
}  // namespace

void popToFloor(ExecContext* context, bool recompute) { popOperandsToFloor(context, recompute); }

// Releases what the variables of one scope own. Scope 0 is the module's own table, otherwise it is
// the offset of a type or procedure record. base is where that scope's storage begins, and record
// offsets count from it. Storage class 255 picks the usual class for the kind of scope.
void releaseScopeVariables(ExecContext* context, Module* module, uint16_t scope, uint8_t* base, uint16_t storageClass) {
    const SymbolTable* table = &module->procedureTable;
    SymbolTable copy;
    if (scope) {
        uint16_t kind = recordKind(module, scope);
        // A class of another module is released as its own module lays it out; a user type's
        // copy here holds every member.
        if ((recordWord(module, scope, HeadFlags) & SymbolDefinedElsewhere) && kind != RecordUserType) return;
        if (kind == RecordUserType || kind == RecordScriptClass) {
            // The table is embedded in the bytes of the data area, so it is copied into a proper
            // SymbolTable before use.
            std::memcpy(&copy, module->dataArea + scope + TypeMembers, sizeof copy);
            if (storageClass == 255) storageClass = StorageMember;
        } else if (isProcedureKind(kind)) {
            std::memcpy(&copy, module->dataArea + scope + ProcedureLocals, sizeof copy);
            if (storageClass == 255) storageClass = StorageLocal;
        } else {
            return;
        }
        table = &copy;
    }
    for (uint8_t* record = nextSymbolRecord(table, module->dataArea, nullptr); record;
         record = nextSymbolRecord(table, module->dataArea, record)) {
        uint16_t kind = readWord(record + HeadKind);
        uint16_t flags = readWord(record + HeadFlags);
        // Entries for a base class's members of another module: that level releases them.
        if (flags & SymbolDefinedElsewhere) continue;
        if ((flags & StorageClassMask) != storageClass) {
            // On the module's own pass, Functions and Subs are entered as well, to release their
            // variables that live in the module's storage and outlast each call.
            if (!scope && (kind == RecordFunction || kind == RecordSub))
                releaseScopeVariables(context, module, uint16_t(record - module->dataArea), module->variableArea,
                                      StorageModule);
            continue;
        }
        if (kind == RecordAliasVariable) {
            // An alias owns no value of its own here; what has to end is the loop that uses its
            // storage.
            endForAllAtScopeEnd(context, base + readWord(record + VariableStorage));
            continue;
        }
        if (kind != RecordVariable) continue;
        uint16_t declared = readWord(record + HeadType);
        uint8_t* storage = base + readWord(record + VariableStorage);
        if (declared & (DeclaredArray | DeclaredList)) {
            releaseContainerVariable(context->engine, storage, module, uint16_t(record - module->dataArea));
            continue;
        }
        uint16_t compile = declared & CompileTypeMask;
        if (declared == 0) {
            // A variable without a declared type is a full cell that can hold any value, so it is
            // released by what it holds now.
            releaseStorageCell(context, reinterpret_cast<Value*>(storage));
        } else if (compile == 6 && !(declared & DeclaredFixedText)) {
            char16_t* text;
            // Storage is plain bytes without a promise of alignment, so the pointer is copied out
            // instead of read through a cast.
            std::memcpy(&text, storage, sizeof text);
            releaseString(context->engine, text);
            // Cleared after the release, so a second pass finds no pointer to release again.
            std::memset(storage, 0, sizeof text);
        } else if (compile == CompileTypeObject && (declared & DeclaredUserType)) {
            // A record lies inside its variable's storage, so its members are released with that
            // storage as the new base, to any depth of nesting.
            releaseScopeVariables(context, module, readWord(record + VariableTypeRecord), storage, StorageMember);
        } else if (compile == CompileTypeObject) {
            Value cell{};
            // The storage holds only the pointer. The type is rebuilt from the declaration so that
            // releaseValue knows which kind of object it has.
            cell.type = declaredValueType(declared);
            std::memcpy(&cell.payload.object, storage, sizeof(void*));
            releaseValue(context->engine, &cell);
            std::memset(storage, 0, sizeof(void*));
        }
    }
}

void popCallFrame(ExecContext* context) { common_call::popFrame(context); }

// kept is a stack offset and not a number of cells; the cell at that offset stays.
void common_call::popOwnedCells(ExecContext* context, uint32_t kept) {
    context->regs.pc = returnStub;
    while (context->regs.top > kept) popCell(context);
}

// Tries to bind all arguments from index on by type alone. False sends the caller to the general
// binding; arguments already accepted may have lost InVariant by then, but their values are
// unchanged.
bool common_call::bindsFrom(Value* argument, const CallShape* shape, uint32_t index) {
    // The list of wanted types ends with 0, and argument moves up the stack in step with it.
    for (uint32_t want; (want = shape->parameterTypes[index]) != 0; ++index, ++argument) {
        uint32_t type = argument->type;
        if (want == ShapedVariant) {
            // As the general binding leaves it: a plain value but a property yet to be read, or a
            // reference to a variable of a simple type or holding an object.
            uint32_t have = type & TypeMask;
            // byReference has one bit for each parameter: 0b101 lets parameters 0 and 2 take a
            // reference, while a reference for parameter 1 fails.
            bool kept = (type & ByRef) ? ((shape->byReference >> index) & 1) && !(type & (HostValue | ContainerMask)) &&
                                             (have < 15 || have == uint32_t(ValueType::ScriptObject) ||
                                              have == uint32_t(ValueType::HostObject))
                                       : !(type & ContainerMask) && have != uint32_t(ValueType::DeferredProperty);
            if (!kept) return false;
        } else if ((argument->type & ~InVariant) == want)
            argument->type = uint16_t(want);
        else if (!((shape->byReference >> index) & 1) ||
                 (argument->type & (ByRef | HostValue | ContainerMask | TypeMask)) != (ByRef | want))
            return false;
    }
    return true;
}

void dropCallFrame(ExecContext* context) { popCallFrame(context); }

// Ends the running procedure in steps that fall through from one to the next: leave, end, release
// operands and locals, release arguments, return. The stage given decides where to start, so a
// later stage skips work that must already be done. The common end then pops the frame and hands
// over the result.
VK_REGISTER_ARGUMENTS uint32_t runEpilogue(ExecContext* context, uint8_t stage) {
    RegisterBlock& r = context->regs;
    if (r.frameOffset == 0) {
        // No procedure is running: there is nothing to end.
        r.pc = startStub;
        return ExitReturn;
    }
    switch (stage) {
        case opExitProcedure:
            // Leaving from inside an error handler is allowed; running into the end of the
            // procedure there raises NoResume below.
            r.flags &= uint16_t(~FrameHandlingError);
            [[fallthrough]];
        case opEndProcedure:
            r.pc = returnStub;
            if (r.flags & FrameHandlingError) raiseError(context->engine, run_error::NoResume);
            // An evaluation's value is the operand left on top, so it is stored before the
            // operands are popped.
            if ((r.flags & FrameEvaluationRun) && r.top > r.stackFloor) storeResultValue(context, topCell(context));
            [[fallthrough]];
        case opEpilogueRelease:
            popOperandsToFloor(context, true);
            // The procedure's temporaries and locks end before its variables go.
            endStatementContainers(context);
            // Only locals own anything to release, and a procedure without local storage has none.
            if (r.procedure && (r.flags & FrameSetUp) && r.localSize)
                releaseScopeVariables(context, r.module, r.procedure,
                                      reinterpret_cast<uint8_t*>(stackCellAt(context, r.localBase)), StorageLocal);
            // Cleared once the locals are gone, so another pass through this stage cannot release
            // them twice.
            r.flags &= uint16_t(~FrameSetUp);
            [[fallthrough]];
        case opEpilogueArguments: {
            // The result cell is not an argument to release. With two parameters and a result,
            // argumentCount is 3 and two cells are popped.
            uint16_t arguments = uint16_t(r.argumentCount - ((r.flags & FrameHasResult) ? 1 : 0));
            // Jumps over the locals, already released, to the last argument. After the pops the
            // result cell or the frame mark is on top.
            r.top = uint16_t(r.localBase - CellBytes);
            popFrameCells(context, arguments);
            [[fallthrough]];
        }
        case opReturn:
            break;
        default:
            raiseInterpreterInternalError(context, 3, 1400 + stage);
    }
    // Copied out because popFrame replaces the registers with the caller's.
    uint16_t flags = r.flags;
    uint16_t runFlags = r.runFlags;
    uint16_t resultType = r.resultType;
    uint16_t frame = r.frameOffset;
    common_call::popFrame(context);
    if (flags & FrameHasResult) {
        // The result now lies above the lowered top but is still intact. It must be moved before
        // anything else is pushed over it.
        Value* result = stackCellAt(context, frame + FrameBytes);
        if (flags & FrameResultToCell) {
            storeResultValue(context, result);
        } else {
            // The pushed cell is the first of the old frame, below the result, and the value moves
            // there without being copied or released.
            Value* destination = pushCell(context);
            std::memmove(destination, result, sizeof(Value));
            uncountResultCell(destination);
            if (flags & FrameResultVariant) {
                // Simple values are marked as held in a Variant, which later allows text to
                // convert to a number and back in bindByValue. Objects and containers do not carry
                // the mark.
                if ((destination->type & TypeMask) < 15 && !(destination->type & ContainerMask))
                    destination->type |= InVariant;
                else
                    destination->type &= uint16_t(~InVariant);
            }
            // An array or List handed back lives until the caller's statement ends.
            if (destination->type & ContainerMask) registerTemporary(context, destination);
            // Conversion can raise an error, which then falls in the caller because its registers
            // are already back.
            if (runFlags & RunConvertResult) bindByValue(context, destination, resultType);
            // Popped like any other cell, so a discarded result still releases what it owns.
            if (runFlags & RunDiscardResult) popCell(context);
        }
    }
    // A procedure called from script code simply continues in its caller; only a frame the host
    // entered leaves the interpreter loop.
    if (!(flags & FrameHostEntry)) return ContinueLoop;
    // These are the flags of the frame below by now. The end code replaces any stored result, and
    // the flag is cleared so it is reported once.
    if (r.runFlags & RunEnded) {
        clearResultValue(context);
        setInteger(context->resultCell, int16_t(r.endCode));
        r.runFlags &= uint16_t(~RunEnded);
    }
    // Back at the outermost level nothing is running, so the reason for the last stop is cleared
    // as well.
    if (r.frameOffset == 0) {
        r.stopReason = StopNone;
        r.stopEvent = 0;
    }
    return ExitReturn;
}

}  // namespace vkscript
