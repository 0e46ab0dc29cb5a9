// The six plain host functions, looked up by name at every creation and kept for the process.
#include "engine/engine_internal.h"

namespace vkscript {

namespace {
HostRuntimeFunctions runtimeFunctions{};
}

const HostRuntimeFunctions& hostRuntimeFunctions() { return runtimeFunctions; }

ApiStatus lookUpHostRuntimeFunctions(HostServices& services) {
    HostFunction found[6] = {};
    uint16_t trapped = runTrapped(services.errors, [&] {
        for (int i = 0; i < 6; ++i) found[i] = services.system->functionByName(hostRuntimeFunctionNames[i], 0);
    });
    if (trapped) return status::trapped;
    // A missing function would be called as null later: refuse instead, and keep the set that works.
    for (int i = 0; i < 6; ++i)
        if (i != 1 && !found[i]) return status::notAvailable;
    runtimeFunctions.raiseFatal = reinterpret_cast<RaiseFatalFunction>(found[0]);
    runtimeFunctions.reserved = found[1];
    runtimeFunctions.createHeap = reinterpret_cast<CreateHeapFunction>(found[2]);
    runtimeFunctions.destroyHeap = reinterpret_cast<DestroyHeapFunction>(found[3]);
    runtimeFunctions.allocate = reinterpret_cast<AllocateFunction>(found[4]);
    runtimeFunctions.release = reinterpret_cast<ReleaseFunction>(found[5]);
    return status::ok;
}

}  // namespace vkscript
