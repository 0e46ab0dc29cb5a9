// Host entries on host objects: the object value of a handle, references held by the host, and
// events the host raises, which run the script procedures bound to them.
#include <cstring>

#include "engine/host_definitions.h"
#include "engine/not_built.h"
#include "module/host_class_records.h"
#include "runtime/class_registry.h"
#include "runtime/host_objects.h"
#include "runtime/interpreter.h"
#include "runtime/runtime_services.h"
#include "vkscript/error_frames.h"

namespace vkscript {

ApiStatus makeHostObjectValue(Engine* engine, uint32_t hostHandle, const GUID* classId, Value* result) {
    if (!engine || !result) return status::badArgument;
    ClassRegistryEntry* entry = classRegistryFindBound(engine->classRegistry, classId);
    if (!entry) return status::badArgument;
    std::memset(result, 0, sizeof *result);
    result->type = uint16_t(ValueType::HostObject);
    result->extra = entry->recordOffset;
    result->pointer = entry->definingModule;
    if (!hostHandle) return status::ok;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        HostObject* object =
            objectMapGetOrCreate(engine->objectRegistry, entry->definingModule, entry->recordOffset, hostHandle);
        addObjectReference(object);
        result->payload.object = object;
    });
    return trapped ? status::trapped : status::ok;
}

namespace {
bool isLiveObject(void* object) {
    auto* head = static_cast<ObjectHead*>(object);
    return head && head->operations && !head->operations->isDetached(head);
}
}  // namespace

ApiStatus addHostObjectRef(Engine* engine, void* object) {
    if (!engine || !isLiveObject(object)) return status::notLiveObject;
    addObjectReference(static_cast<ObjectHead*>(object));
    return status::ok;
}

ApiStatus releaseHostObjectRef(Engine* engine, void* object) {
    if (!engine || !isLiveObject(object)) return status::notLiveObject;
    uint16_t trapped =
        runTrapped(errorService(engine), [&] { releaseObjectReference(static_cast<ObjectHead*>(object)); });
    return trapped ? status::notLiveObject : status::ok;
}

namespace {

// Runs one handler in the context: a plain procedure, or a method of the script object bound.
uint16_t runEventHandler(ExecContext* context, EventHandlerNode* node, uint16_t count, Value* arguments) {
    Module* module = node->handlerModule;
    uint16_t trapped = runTrapped(errorService(context->engine), [&] {
        prepareProcedureRun(context, module, node->handlerRecord, node->handlerObject, true);
    });
    if (trapped) {
        trapRuntimeError(context, trapped, TrapSearch);
        runProcedure(context);
        return RunUntrappedError;
    }
    // The handler's first parameter takes the object the event comes from.
    if (uint16_t refused = bindHostArguments(context, count, arguments, node->object)) {
        runSuspendedFrames(context, false, true);
        return refused;
    }
    context->regs.flags &= uint16_t(~FrameHostEvents);
    return runProcedure(context);
}

}  // namespace

ApiStatus fireHostObjectEvent(Engine* engine, uint32_t hostHandle, uint32_t eventSource, uint16_t count,
                              Value* arguments, uint16_t eventType) {
    if (!engine || (count && !arguments)) return status::badArgument;
    HostObject* object = objectMapFind(engine->objectRegistry, hostHandle);
    EventHandlerNode* node = object ? firstActiveEventHandler(object, eventSource) : nullptr;
    if (!node) {
        engine->operations->releaseValuesForHost(engine, arguments, count);
        return object ? status::notFound : status::unknownHostObject;
    }
    ExecContext* context = engine->currentContext ? engine->currentContext : engine->defaultContext;
    // A handler cannot run inside a call that is under way: the host raises it again afterwards.
    if (context->regs.frameOffset != 0) return eventType == 2 ? status::eventRefusedType2 : status::eventRefusedType1;
    uint16_t result = status::ok;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        clearResultValue(context);
        // The object stays while its handlers run, even if one of them lets its last reference go.
        addObjectReference(object);
        for (EventHandlerNode* n = node; n; n = nextActiveEventHandler(object, n)) {
            ++n->busyCount;
            uint16_t status = runEventHandler(context, n, count, arguments);
            --n->busyCount;
            if (status && status != RunEndedByEnd) {
                result = status;
                break;
            }
        }
        releaseObjectReference(object);
    });
    return trapped ? status::trapped : result;
}

}  // namespace vkscript
