// The host's run and call hooks: setting them (1 only reads), and the runs that go through them.
#include "engine/run_hooks.h"

#include "vkscript/operation_table.h"

namespace vkscript {

namespace {

// Reserved as a request to read, so the setters can never store 1 as a hook.
constexpr uintptr_t hookReadOnly = 1;
constexpr ApiStatus refusedByHook = status::notFound;  // 18
// Runs suspended by a stop, a breakpoint or the host are resumed until they end.
constexpr ApiStatus firstSuspended = 2;
constexpr ApiStatus lastSuspended = 5;

// Returns the earlier value whether or not it is replaced: with 3 in the field, passing 1 returns
// 3 and leaves it, while passing 0 returns 3 and stores 0.
uintptr_t exchangeHook(uintptr_t& field, uintptr_t hook) {
    uintptr_t old = field;
    if (hook != hookReadOnly) field = hook;
    return old;
}

}  // namespace

// A null engine gives 0, which a caller cannot tell from a field that held 0.
uintptr_t setRunHook(Engine* engine, uintptr_t hook) { return engine ? exchangeHook(engine->runHook, hook) : 0; }
uintptr_t setCallHook(Engine* engine, uintptr_t hook) { return engine ? exchangeHook(engine->callHook, hook) : 0; }

ApiStatus runThroughHook(Engine* engine, Module* module, uint32_t selector, uint16_t argumentCount, Value* arguments,
                         uint32_t options, uint32_t extra) {
    if (!engine) return status::badArgument;
    // Tested before the cast below, because the refusing value is a marker and not the address of
    // a routine.
    if (engine->runHook == hookRefuse) return refusedByHook;
    // The hook replaces the whole run: its status goes back as it is, so even 2 to 5 is not
    // resumed here.
    if (engine->runHook != hookNone)
        return reinterpret_cast<RunHookRoutine>(engine->runHook)(engine, module, selector, argumentCount, arguments,
                                                                 options, extra);
    const EngineOperationTable& ops = *engine->operations;
    // Only a hook receives extra. Statuses 3, 2, 0 in turn would mean two resumes and a return of
    // 0.
    ApiStatus result = ops.callModuleProcedure(engine, module, selector, argumentCount, arguments, options);
    while (result >= firstSuspended && result <= lastSuspended) result = ops.resumeCurrentContext(engine);
    return result;
}

ApiStatus runWithHook(Engine* engine, uintptr_t context, uint16_t errorNumber, const void* text, int32_t charset) {
    if (!engine) return status::badArgument;
    if (engine->callHook == hookRefuse) return refusedByHook;
    if (engine->callHook != hookNone)
        return reinterpret_cast<CallHookRoutine>(engine->callHook)(engine, context, errorNumber, text, charset);
    return engine->operations->raiseErrorForHost(engine, context, errorNumber, text, charset);
}

}  // namespace vkscript
