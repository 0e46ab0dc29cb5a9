// The run driver: runs the interpreter inside a trapping frame, turns exit codes into host run
// events and statuses, and the entry points that run procedures and module code for the host.
#include <cstring>

#include "module/host_class_records.h"
#include "module/module_records.h"
#include "core/error_ids.h"
#include "runtime/host_requests.h"
#include "runtime/host_objects.h"
#include "runtime/interpreter.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_services.h"
#include "runtime/string_heap.h"

namespace vkscript {

// Stub contents: the start stub halts, the resume stub continues at the resume position, the
// return stub ends the procedure as Exit does (so a frame that was handling an error unwinds
// instead of raising 19 again), the stop stub stops.
const uint8_t startStub[] = {opHalt};
const uint8_t resumeStub[] = {opResumeAfterTrap};
const uint8_t returnStub[] = {opExitProcedure};
const uint8_t stopStub[] = {opStop};

// Saves the current context in the slot at the old depth. The depth goes up before the check, so a
// refused push has still been counted and its caller must call popContextStack all the same, as
// runProcedure does.
uint16_t pushContextStack(Engine* engine) {
    int16_t depth = engine->contextDepth++;
    if (depth >= int16_t(contextStackSize)) return RunContextStackFull;
    engine->contextStack[depth] = engine->currentContext;
    return 0;
}

// Returns the depth that is left, where 0 means the outermost run is over; RunScope relies on
// that. The depth does not go below 0.
int16_t popContextStack(Engine* engine) {
    if (engine->contextDepth > 0) --engine->contextDepth;
    return engine->contextDepth;
}

namespace {

inline constexpr uint16_t AnswerContinue = 0;

// Returns true when the interpreter is to be entered again and false when the run stops with the
// host's answer as its status. Answer 0 leaves the status alone, 2 and 3 stop the run, and any
// other answer abandons it.
bool askHostRunEvent(ExecContext* context, int32_t request, uint16_t* status) {
    Engine* engine = context->engine;
    uint16_t answer = callHost(engine, request, 0, context, engine->requestCharset);
    if (answer == AnswerContinue) return true;
    if (answer == 2 || answer == 3) {
        context->regs.stopReason = StopByHost;
        *status = answer;
        // The stop event tells which request was stopped at: 1 for a debug break, 2 for a
        // breakpoint, 3 for a step, and 5 for the two remaining requests, the used-up slice and
        // the other stop.
        context->regs.stopEvent = request == RequestDebugBreak   ? 1
                                  : request == RequestBreakpoint ? 2
                                  : request == RequestStep       ? 3
                                                                 : 5;
        return false;
    }
    // TrapClear sets the frames up to the host entry to the return stub and clears the error
    // state. The result is true because those frames still have to be run off by the interpreter;
    // RunAbandoned stays as the status meanwhile.
    trapRuntimeError(context, 0, TrapClear);
    *status = RunAbandoned;
    return true;
}

// Step, breakpoint and debug break reach the host only from a frame with FrameHostEvents that does
// not run an Execute module; otherwise the run just goes on. The statement start is recorded in
// either case, because the trap computes its resume position from it.
bool stepEvent(ExecContext* context, int32_t request, uint16_t* status) {
    context->regs.statementStart = context->regs.pc;
    if (!(context->regs.flags & FrameHostEvents) || (context->regs.runFlags & RunExecuteModule)) return true;
    return askHostRunEvent(context, request, status);
}

// Restores the engine's running word and nesting however the run ends.
struct RunScope {
    // Must be created after the context stack push and the nesting increment, since its destructor
    // undoes both. The destructor also runs when an exception leaves runProcedure.
    ExecContext* context;
    uint16_t savedRunning;
    ~RunScope() {
        context->engine->running = savedRunning;
        --context->nesting;
        // The outermost run over: the blocks freed strings left for reuse go back to the heap.
        if (popContextStack(context->engine) == 0) releaseFreedStringBlocks(context->engine);
    }
};

}  // namespace

// Enters the interpreter again and again until an exit code or the host ends the run. The status
// is kept between rounds: an error without a handler sets RunUntrappedError, the next round runs
// the return stubs, and the final exit code 0 leaves that status standing. A handler that takes
// the error sets the status back to 0.
uint16_t runProcedure(ExecContext* context) {
    Engine* engine = context->engine;
    if (pushContextStack(engine) != 0) {
        popContextStack(engine);
        return RunContextStackFull;
    }
    ++context->nesting;
    // The old running word is read here, before the next line overwrites it, so a nested run gives
    // its outer run back the value it found.
    RunScope scope{context, engine->running};
    engine->running = 1;
    // Reset for each run, because runSuspendedFrames later tells a run stopped by the host from
    // one that ended by itself by looking at the stop reason.
    context->regs.stopReason = StopRunning;
    context->regs.stopEvent = 0;
    uint16_t status = RunOk;
    bool runAgain = true;
    while (runAgain) {
        runAgain = false;
        uint16_t code;
        {
            // The trapping frame covers one call of the interpreter and is closed before the exit
            // code is handled, so host events are asked for outside it.
            ErrorFrameScope frame(errorService(engine), ErrorFrameKind::trapping);
            try {
                code = runInterpreter(context);
            } catch (const ScriptError& error) {
                frame.caught(error);
                status = trapRuntimeError(context, error.number(), TrapSearch);
                engine->running = 1;
                // The trap always leaves pc at a handler or a stub: run on from there.
                runAgain = true;
                // The exit code was never set when the interpreter was left by an exception, so
                // the switch must be skipped.
                continue;
            }
        }
        switch (code) {
            // The interpreter is entered once more after End. If it then exits with 0,
            // RunEndedByEnd remains the result.
            case ExitEnd:
                status = RunEndedByEnd;
                runAgain = true;
                break;
            // Asked directly and not through stepEvent, so the host hears of a used-up slice even
            // when the frame has step and breakpoint events switched off.
            case ExitSliceOver:
                runAgain = askHostRunEvent(context, RequestSliceOver, &status);
                break;
            case ExitYield:
                runAgain = askHostRunEvent(context, RequestOtherStop, &status);
                break;
            case ExitStep:
                runAgain = stepEvent(context, RequestStep, &status);
                break;
            case ExitBreakpoint:
                runAgain = stepEvent(context, RequestBreakpoint, &status);
                break;
            case ExitDebugBreak:
                runAgain = stepEvent(context, RequestDebugBreak, &status);
                break;
            case ExitStopRequested: {
                // Asked again while the stop stays requested; the run goes on once it is withdrawn.
                // A stop already withdrawn ends the run with the status it had.
                bool go = false;
                while (context->regs.flags & FrameStopRequested) {
                    // Each answer of 0 asks again while the flag is set. An abandoning answer goes
                    // through trapRuntimeError, which clears the flag, so the loop ends with go
                    // true and the frames are run off.
                    go = askHostRunEvent(context, RequestOtherStop, &status);
                    if (!go) break;
                }
                runAgain = go && !(context->regs.flags & FrameStopRequested);
                break;
            }
            default:
                // Code 0 is a plain end and must not overwrite a status set in an earlier round;
                // any other code becomes the status itself.
                if (code != 0) status = code;
                break;
        }
    }
    // The outermost run ended with no frame left: what no reference holds goes with it.
    if (engine->contextDepth == 1 && context->regs.frameOffset == 0 && engine->objectRegistry) {
        const Value& result = context->resultCell;
        uint16_t type = result.type & TypeMask;
        bool holdsObject = type == uint16_t(ValueType::ScriptObject) || type == uint16_t(ValueType::HostObject);
        deleteUnreferencedObjects(engine->objectRegistry, holdsObject ? result.payload.object : nullptr);
    }
    return status;
}

// ---- Entry points ----------------------------------------------------------------------------

uint8_t* prepareProcedureRun(ExecContext* context, Module* module, uint16_t procedure, void* object, bool hostEntry) {
    // The frame is pushed before anything can fail, so after an error it is still there and has to
    // be ended by running it. Returns the address of the procedure's record in the module's data
    // area.
    pushHostFrame(context);
    RegisterBlock& r = context->regs;
    r.module = module;
    ++module->inUseCount;
    r.procedure = procedure;
    r.currentObject = object;
    r.pc = module->codeArea + recordWord(module, procedure, ProcedureCodePosition);
    int refused = setUpProcedureFrame(context);
    if (r.flags & FrameHasResult) r.flags |= FrameResultToCell;
    // Set before the refusal below is raised, so that trapRuntimeError stops unwinding at this
    // frame. An initializer is prepared without the flag and its errors pass on to the frame
    // beneath it.
    if (hostEntry) r.flags |= FrameHostEntry;
    if (refused) {
        r.pc = returnStub;
        raiseError(context->engine, run_error::OutOfStackSpace);
    }
    return module->dataArea + procedure;
}

// Walks two things in step: the linked parameter records and the argument cells on the stack.
// Returns 0, or the number of the error raised inside. Cells filled before an error stay filled,
// so the caller has to end the frame, as both callers here do with runSuspendedFrames.
uint16_t bindHostArguments(ExecContext* context, uint16_t count, const Value* values, void* object) {
    return runTrapped(errorService(context->engine), [&] {
        RegisterBlock& r = context->regs;
        Module* module = r.module;
        uint16_t kind = recordKind(module, r.procedure);
        uint16_t cell = r.argumentBase;
        uint16_t parameter = recordWord(module, r.procedure, ProcedureFirstLocal);
        // A function's first local and first argument cell are not a parameter, so both walks
        // start one further on. For a function called with an object and two values, the object
        // goes to base + 1 cell and the values to base + 2 and base + 3 cells.
        if (kind == RecordFunction) {
            cell = uint16_t(cell + CellBytes);
            parameter = parameter ? recordWord(module, parameter, HeadNextInList) : 0;
        }
        if (object) {
            // The object an event comes from (or a method is called on) goes first, to a parameter of
            // its class or of a class it derives from.
            auto* source = static_cast<HostObject*>(object);
            // A missing parameter reads as declared type 0 and class record 0, so the single test
            // below covers that case too, and record 0 is never read.
            uint16_t declared = parameter ? recordWord(module, parameter, HeadType) : 0;
            uint16_t classRecord = parameter ? recordWord(module, parameter, VariableTypeRecord) : 0;
            if (!parameter || !(recordWord(module, parameter, HeadFlags) & SymbolParameter) ||
                (declared & CompileTypeMask) != CompileTypeObject || !(declared & DeclaredHostClass) || !classRecord ||
                recordKind(module, classRecord) != RecordHostClass ||
                !objectIsOfClass(source, module->dataArea + classRecord + HostClassId))
                raiseError(context->engine, run_error::ArgumentIsNotObjectOfExpectedClass);
            Value held{};
            held.payload.object = source;
            held.type = uint16_t(ValueType::HostObject);
            held.extra = source->classRecord;
            held.pointer = source->classModule;
            copyValue(context->engine, stackCellAt(context, cell), &held);
            cell = uint16_t(cell + CellBytes);
            parameter = recordWord(module, parameter, HeadNextInList);
        }
        // Count first: nothing is copied unless every value has its parameter.
        uint16_t parameters = 0;
        // Parameters come first in the list of locals, so the count stops at the first record
        // without SymbolParameter. Fewer values than parameters are accepted here; only a surplus
        // raises an error.
        for (uint16_t p = parameter; p && (recordWord(module, p, HeadFlags) & SymbolParameter);
             p = recordWord(module, p, HeadNextInList))
            ++parameters;
        if (count > parameters) raiseError(context->engine, run_error::TooManyArguments);
        for (uint16_t i = 0; i < count; ++i, parameter = recordWord(module, parameter, HeadNextInList)) {
            const Value& given = values[i];
            uint16_t declared = recordWord(module, parameter, HeadType);
            uint16_t compile = declared & CompileTypeMask;
            uint16_t type = given.type & TypeMask;
            // Host objects come as HostObject cells or in the host value form (type 32).
            bool hostObject = type == uint16_t(ValueType::HostObject) || type == uint16_t(ValueType::HostObjectHandle);
            // A parameter with no declared type takes value types 0 to 15 and host objects in
            // either form.
            if (compile == 0 && declared == 0) {
                if (type > 15 && !hostObject)
                    raiseError(context->engine, run_error::ArgumentIsNotObjectOfExpectedClass);
            } else if (declared & (DeclaredArray | DeclaredList)) {
                // A whole array or List: the host's Value must hold one of the declared elements.
                uint16_t want = (declared & DeclaredArray) ? ArrayFlag : ListFlag;
                if ((given.type & (ArrayFlag | ListFlag)) != want || type != valueTypeOfCompileType(compile))
                    raiseError(context->engine, run_error::ArgumentHasWrongType);
            } else if (compile >= 1 && compile <= 6 && !(declared & (DeclaredArray | DeclaredList))) {
                // Values are not converted for the host: the type must be exactly the declared
                // one, even where script code would coerce it.
                if (type != valueTypeOfCompileType(compile))
                    raiseError(context->engine, run_error::ArgumentHasWrongType);
            } else if (compile == CompileTypeObject && (declared & DeclaredHostClass)) {
                if (!hostObject || !hostArgumentFits(context->engine, given, module,
                                                     recordWord(module, parameter, VariableTypeRecord)))
                    raiseError(context->engine, run_error::ArgumentIsNotObjectOfExpectedClass);
            } else {
                // What is left cannot be passed in from the host, object parameters of a class
                // that is not a host class among them.
                raiseError(context->engine, run_error::ArgumentHasWrongType);
            }
            Value* destination = stackCellAt(context, cell + i * CellBytes);
            // A reference given for a by-value parameter is replaced by what it refers to, and the
            // reference flags are removed, so the procedure cannot write through to the caller's
            // variable. For other parameters a reference is stored as it is and assignments do
            // reach that variable.
            if ((declared & DeclaredByValue) && (given.type & ByRef)) {
                Value copy = given;
                dereferenceCell(context, &copy);
                *destination = copy;
                destination->type &= uint16_t(~(ByRef | InVariant));
            } else if (given.type & ByRef) {
                *destination = given;
            } else {
                copyValue(context->engine, destination, &given);
            }
            // Done on the stored cell after all three ways of copying, so the procedure meets host
            // objects only as HostObject cells.
            if ((destination->type & TypeMask) == uint16_t(ValueType::HostObjectHandle))
                hostValueToObject(context->engine, destination, false);
        }
    });
}

namespace {
// Pushes up to two frames on top of the procedure's frame, and the last one pushed runs first. On
// the first call into a module the order of running is top-level code, initializer, procedure; a
// later call finds both flags set and pushes nothing. The procedure's frame and arguments must be
// complete before this is called.
void stackInitializerAndTopLevel(ExecContext* context, Module* module, uint16_t procedure, uint16_t options,
                                 uint16_t eventFlags, uint16_t runFlags) {
    // When the host runs the initializer itself, it is only marked as done and not stacked a
    // second time. The test for a nonzero procedure matters because 0 stands for a module without
    // one.
    if (procedure == module->initProcedure && procedure) {
        module->flags |= ModuleInitialised;
    } else if (procedure == module->termProcedure && procedure) {
        module->flags |= ModuleTerminated;
    } else if (!(options & RunSkipInitializer) && !(module->flags & ModuleInitialised) && module->initProcedure) {
        prepareProcedureRun(context, module, module->initProcedure, nullptr, false);
        // Marked before the code has run, so a call back into the module from inside the
        // initializer does not start it again.
        module->flags |= ModuleInitialised;
        context->regs.flags |= eventFlags;
        context->regs.runFlags = runFlags;
    }
    if (!(module->flags & ModuleTopLevelDone)) {
        pushHostFrame(context);
        context->regs.module = module;
        ++module->inUseCount;
        module->flags |= ModuleTopLevelDone;
        context->regs.runFlags = runFlags;
        context->regs.pc = module->codeArea;
    }
}
}  // namespace

// The result is either a run status or, when an argument is refused, the number of the error that
// refused it.
uint16_t runProcedureByIndex(ExecContext* context, Module* module, uint16_t procedure, uint16_t count,
                             const Value* values, uint16_t options) {
    Engine* engine = context->engine;
    // A run the context stack cannot take is refused before anything of it is set up.
    if (engine->contextDepth >= int16_t(contextStackSize)) return RunContextStackFull;
    if (options & RunTakeEngineMode) context->regs.mode = engine->executionMode;
    uint16_t trapped =
        runTrapped(errorService(engine), [&] { prepareProcedureRun(context, module, procedure, nullptr, true); });
    if (trapped) {
        // Too little stack for the procedure: the error is trapped and reported, and the frame that
        // was pushed for it is ended again.
        trapRuntimeError(context, trapped, TrapSearch);
        runProcedure(context);
        return RunUntrappedError;
    }
    if (count) {
        uint16_t status = bindHostArguments(context, count, values, nullptr);
        if (status) {
            // The frame was already pushed for the procedure, so it is run off through the return
            // stub before the error number is returned.
            runSuspendedFrames(context, false, true);
            return status;
        }
    }
    uint16_t eventFlags = 0;
    // Bit 0 of the break request suppresses host events for one run only: it is read here and
    // cleared on the next line.
    if (!(options & RunNoHostEvents) && !(engine->breakRequest & 1)) eventFlags = FrameHostEvents;
    engine->breakRequest &= uint16_t(~1);
    // These flags belong to the procedure's own frame and must be set now, because
    // stackInitializerAndTopLevel may push further frames and the current registers are then
    // theirs.
    context->regs.flags = uint16_t((context->regs.flags & ~FrameHostEvents) | eventFlags);
    uint16_t runFlags = (module->flags & ModuleExecuteTemporary) ? RunExecuteModule : 0;
    context->regs.runFlags |= runFlags;
    stackInitializerAndTopLevel(context, module, procedure, options, eventFlags, runFlags);
    return runProcedure(context);
}

// All refusals as not callable come before a frame is pushed, so they leave nothing to undo.
// Neither initializer nor top-level code is stacked here.
uint16_t runProcedureForHost(ExecContext* context, Module* module, uint16_t procedure, void* object, uint16_t count,
                             const Value* values, bool assignment) {
    uint16_t kind = recordKind(module, procedure);
    uint16_t flags = recordWord(module, procedure, HeadFlags);
    if (context->engine->contextDepth >= int16_t(contextStackSize)) return RunContextStackFull;
    if (flags & SymbolDeclaredOnly) return status::notCallable;
    if (kind == RecordProperty) {
        // The two halves of a property are separate procedures, and the call must match: the
        // assigning half with assignment false is refused, and so is the reading half with
        // assignment true.
        if (assignment != ((flags & PropertyAssignHalf) != 0)) return status::notCallable;
    } else if (assignment || (kind != RecordFunction && kind != RecordSub)) {
        return status::notCallable;
    }
    if ((flags & SymbolDefinedElsewhere) || object) return status::notCallable;
    uint16_t trapped = runTrapped(errorService(context->engine),
                                  [&] { prepareProcedureRun(context, module, procedure, object, true); });
    if (trapped) return RunUntrappedError;
    uint16_t status = bindHostArguments(context, count, values, object);
    if (status) {
        runSuspendedFrames(context, false, true);
        return status;
    }
    context->regs.flags &= uint16_t(~FrameHostEvents);
    return runProcedure(context);
}

uint16_t runModuleCode(ExecContext* context, Module* module, const uint8_t* code, uint16_t cellsNeeded,
                       bool keepResult) {
    // A cell takes 16 bytes, so 10 cells need a limit of at least 160. The check comes before the
    // push; the error therefore goes to the frames already there, and a handler in one of them
    // makes the result 0.
    if (context->stackLimit < 16u * cellsNeeded) {
        uint16_t trapped =
            runTrapped(errorService(context->engine), [&] { raiseError(context->engine, run_error::OutOfStackSpace); });
        return trapRuntimeError(context, trapped, TrapSearch);
    }
    pushHostFrame(context);
    RegisterBlock& r = context->regs;
    r.module = module;
    ++module->inUseCount;
    // FrameEvaluationRun keeps trapRuntimeError from reporting an error to the host; the caller
    // sees only the status. The assignment replaces the flags, so host events are off as well.
    r.flags = uint16_t(FrameHostEntry | (keepResult ? FrameEvaluationRun : 0));
    r.pc = code;
    // There is no procedure record to set the frame up from, so it is done by hand: no arguments
    // and no locals, both bases just behind the frame, and the present top as the floor.
    r.argumentBase = r.localBase = uint16_t(r.frameOffset + FrameBytes);
    r.stackFloor = r.top;
    r.flags |= FrameSetUp;
    if (module->flags & ModuleExecuteTemporary) r.runFlags = RunExecuteModule;
    return runProcedure(context);
}

// Ends frames without running more of their code: the first loop points them at the return stub,
// the second runs them off. With all false this covers the frames up to the nearest host entry and
// takes one run; with all true it goes on until no frame is left.
uint16_t runSuspendedFrames(ExecContext* context, bool all, bool force) {
    for (RegisterBlock* block = &context->regs; block; block = callerRegisters(context, block)) {
        if (block->frameOffset == 0) break;
        block->pc = returnStub;
        if (!all && (block->flags & FrameHostEntry)) break;
    }
    while (context->regs.frameOffset) {
        // Without force, only a context whose last run was stopped has frames to end here.
        if (!force && context->regs.stopReason == StopRunning) break;
        context->regs.mode = 0;
        context->regs.flags &= uint16_t(~FrameHostEvents);
        uint16_t status = runProcedure(context);
        // A stop still requested would stop the next round again, so it is dropped before more
        // frames are ended.
        if (status >= 2 && status <= 5) context->regs.flags &= uint16_t(~FrameStopRequested);
        if (!all) break;
    }
    return 0;
}

}  // namespace vkscript
