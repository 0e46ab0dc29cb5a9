// Host entries on execution contexts (handles, selection, deletion, stops, the host's values),
// runs of a single procedure or property record, and the errors a host raises in running code.
#include "engine/context_entries.h"

#include "core/error_ids.h"
#include "core/error_raise.h"
#include "engine/module_entries.h"
#include "engine/module_manager.h"
#include "module/module_records.h"
#include "runtime/exec_context.h"
#include "runtime/interpreter.h"
#include "runtime/runtime_services.h"
#include "runtime/script_string.h"

namespace vkscript {

namespace {

// Handles 0 and 1 are reserved words; any other handle is the address of the context itself.
constexpr uintptr_t CurrentContextHandle = 0;
constexpr uintptr_t DefaultContextHandle = 1;

// The context a handle names when it is one of the engine's; null otherwise.
ExecContext* engineContext(Engine* engine, uintptr_t handle) {
    // Resolving only casts the handle, so the result is compared with the engine's own list before
    // anything reads through it. Handle 0 gives null when no context is current.
    ExecContext* context = resolveExecContext(engine, handle);
    return context && isEngineContext(engine, context) ? context : nullptr;
}

// The host failure codes and what each does.
enum FailureCode : uint32_t {
    FatalFive1 = 1,
    FatalFive2 = 2,
    FatalSix = 3,
    AnswerOne4 = 4,
    FatalFive5 = 5,
    AnswerOne6 = 6
};

}  // namespace

// A handle other than 0 and 1 comes back as a pointer without a check that it is a context of this
// engine. Code that goes on to read the context uses engineContext instead.
ExecContext* resolveExecContext(Engine* engine, uintptr_t handle) {
    if (!engine) return nullptr;
    if (handle == DefaultContextHandle) return engine->defaultContext;
    if (handle == CurrentContextHandle) return engine->currentContext;
    return reinterpret_cast<ExecContext*>(handle);
}

// Only addresses are compared and the pointer itself is never read, so a handle to a context
// already freed can be passed here.
uint32_t isEngineContext(Engine* engine, const void* pointer) {
    if (!engine || !pointer) return 0;
    for (ExecContext* at = engine->firstContext; at; at = at->nextContext)
        if (at == pointer) return 1;
    return 0;
}

uint32_t isLoadedModuleForHost(Engine* engine, const void* pointer) {
    return engine && isLoadedModule(engine, static_cast<const Module*>(pointer)) ? 1 : 0;
}

ApiStatus deleteExecContext(Engine* engine, uintptr_t handle) {
    ExecContext* context = engineContext(engine, handle);
    if (!context) return status::badArgument;
    // The default context stays for handle 1 to name, and a context with work in progress cannot
    // be freed under it. Both get contextRefused, while an unknown handle gets badArgument.
    if (context == engine->defaultContext || isContextBusy(engine, context)) return status::contextRefused;
    freeExecContext(engine, context);
    // Handle 0 or a plain address may have named the current context, so the selection is put
    // right after the free.
    restoreCurrentContext(engine);
    return status::ok;
}

ApiStatus stopExecContext(Engine* engine, uintptr_t handle, uint32_t option) {
    ExecContext* context = engineContext(engine, handle);
    if (!context) return status::badArgument;
    runSuspendedFrames(context, option == 0, true);
    return status::ok;
}

// The return value is the context selected before the call, whether or not the selection changed.
// An unknown handle leaves the selection alone and still returns the previous context, so the
// answer alone does not show success.
ExecContext* selectExecContext(Engine* engine, uintptr_t handle) {
    if (!engine) return nullptr;
    ExecContext* previous = engine->currentContext;
    if (handle == CurrentContextHandle) return previous;  // only asks
    if (ExecContext* context = engineContext(engine, handle)) engine->currentContext = context;
    return previous;
}

// 0 means either an unknown handle or a stored value of 0; isEngineContext tells the two apart.
uint32_t getContextUserData(Engine* engine, uintptr_t handle) {
    ExecContext* context = engineContext(engine, handle);
    return context ? context->userData : 0;
}

uint32_t setContextUserData(Engine* engine, uintptr_t handle, uint32_t value) {
    ExecContext* context = engineContext(engine, handle);
    if (!context) return 0;
    uint32_t old = context->userData;
    context->userData = value;
    return old;
}

// Runs one procedure or property half by its record offset. The refusals before the record check
// leave the arguments with the host; from that check on, each refusal releases them first. Errors
// raised by the run are caught here and come back as status::trapped.
ApiStatus callProcedureRecord(Engine* engine, Module* module, uint16_t record, void* object, uint16_t argumentCount,
                              Value* arguments) {
    if (!engine || !isLoadedModule(engine, module)) return status::badArgument;
    if (argumentCount && !arguments) return status::badArgument;
    ExecContext* context = engine->currentContext;
    if (!context) return status::contextRefused;
    // An offset from the host is checked before its record is read.
    if (!plausibleRecord(module, record))
        return releaseValuesForHost(engine, arguments, argumentCount), status::notCallable;
    uint16_t kind = recordKind(module, record);
    uint16_t parameters = recordWord(module, record, ProcedureParameterCount);
    bool read = false;
    if (kind == RecordFunction || kind == RecordSub) {
        if (parameters != argumentCount) {
            releaseValuesForHost(engine, arguments, argumentCount);
            return status::wrongArgumentCount;
        }
    } else if (kind == RecordProperty) {
        // A property takes exactly one Value whichever half is called. A record without parameters
        // is the read half, and the Value then receives the result; otherwise the Value is what
        // gets assigned.
        if (argumentCount != 1) {
            releaseValuesForHost(engine, arguments, argumentCount);
            return status::wrongArgumentCount;
        }
        read = parameters == 0;
    } else {
        releaseValuesForHost(engine, arguments, argumentCount);
        return status::notCallable;
    }
    uint16_t result = status::ok;
    // The lambda writes result by reference, so the run's own code survives when nothing was
    // raised. If something was, trapped is nonzero and result is ignored.
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        // Clears what an earlier run left, so a read cannot pick up an old value.
        clearResultValue(context);
        if (read) {
            // The read half gets no arguments: the host's Value is only the place for the answer,
            // and it keeps its old content if the run fails.
            result = runProcedureForHost(context, module, record, object, 0, nullptr, false);
            if (result == RunEndedByEnd) result = RunOk;
            if (result != RunOk) return;
            // The property's value moves to the host's Value; the result cell is left empty.
            releaseValue(engine, arguments);
            *arguments = *resultValueCell(context);
            // The type is zeroed rather than the cell released, because the host's Value now owns
            // the payload and a release would free it under the host.
            resultValueCell(context)->type = 0;
            return;
        }
        // The last argument is true only for a property's write half, since reads have already
        // returned above.
        result = runProcedureForHost(context, module, record, object, argumentCount, arguments, kind == RecordProperty);
        if (result == RunEndedByEnd) result = RunOk;
    });
    return trapped ? uint16_t(status::trapped) : result;
}

ApiStatus raiseErrorForHost(Engine* engine, uintptr_t handle, uint16_t errorNumber, const void* text, int32_t charset) {
    ExecContext* context = engineContext(engine, handle);
    if (!context) return status::badArgument;
    if (!engine->running) return status::notAvailable;
    char16_t* message = nullptr;
    // The text is converted before the old message is released, so a failed conversion leaves the
    // context's errText as it was.
    if (text &&
        runTrapped(errorService(engine), [&] { message = newStringFromSet(engine, text, charset, MeasureText); }))
        return status::trapped;
    // The host's text is the error's message, as an Error statement's own text is.
    releaseString(engine, context->errText);
    context->errText = message;
    // Set only when the host gave a text. Without one, errText becomes null and the flag is left
    // alone.
    if (message) context->regs.flags |= FrameErrorStatement;
    resetErrorDetail(engine);
    // Control leaves through the raise and does not come back, so no status follows.
    raiseError(engine, errorNumber);
}

// Both unnamed parameters are ignored. ok is returned only when no code is running or the engine
// is null; otherwise the raise takes control away.
ApiStatus raiseIfRunning(Engine* engine, uint32_t, uint32_t) {
    if (engine && engine->running) raiseError(engine, run_error::Overflow);
    return status::ok;
}

uint32_t contextHasHandler(Engine* engine, uintptr_t handle, uint16_t key, uint32_t option) {
    ExecContext* context = engineContext(engine, handle);
    if (!context) return 0;
    // Frames from the innermost out; a frame at offset 0 is the idle context, no procedure.
    for (RegisterBlock* block = &context->regs; block && block->frameOffset; block = callerRegisters(context, block)) {
        // A frame already handling an error is passed over, but the stop test below still applies
        // to it.
        if (!(block->flags & FrameHandlingError) && handlerChainTakes(block->handlerChain, key)) return 1;
        // A nonzero option limits the search to the innermost frame. With 0 it goes on outwards
        // and ends with the frame through which the host entered, which is itself still searched.
        if (option || (block->flags & FrameHostEntry)) break;
    }
    return 0;
}

// Only the first word of the record is read. Codes 1, 2 and 5 raise fatal error 5 and code 3
// raises 6, if the host supplied the function. Codes 4 and 6 just answer 1, and every other
// outcome that returns is 0.
uint32_t handleHostFailureCode(const uint32_t* record) {
    if (!record) return 0;
    RaiseFatalFunction raiseFatal = hostRuntimeFunctions().raiseFatal;
    switch (record[0]) {
        case FatalFive1:
        case FatalFive2:
        case FatalFive5:
            if (raiseFatal) raiseFatal(0, 5);
            return 0;
        case FatalSix:
            if (raiseFatal) raiseFatal(0, 6);
            return 0;
        case AnswerOne4:
        case AnswerOne6:
            return 1;
        default:
            return 0;
    }
}

}  // namespace vkscript
