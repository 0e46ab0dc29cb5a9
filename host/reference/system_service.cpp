// System service and the six runtime functions it hands out by name.
#include "vkhost/system_service.h"
#include "vkhost/memory_services.h"
#include "vkscript/engine_api.h"

namespace vkhost {

namespace {

// The host whose heaps the runtime functions serve: the one that answered their lookup last,
// as the engine keeps the functions of its latest creation.
HostHeaps* runtimeHeaps = nullptr;
// The runtime functions are plain functions with no object to work on, so they reach the host
// through these two pointers. functionByName sets both together.
ErrorFrames* runtimeErrors = nullptr;

void runtimeRaiseFatal(uint32_t, uint32_t number) {
    // This raise records the number and throws; the throw below serves when no host is set. Either
    // way the function does not return.
    if (runtimeErrors) runtimeErrors->raise(number);
    throw vkscript::ScriptError(number);
}
void runtimeReserved() {}
HeapHandle runtimeCreateHeap(uint32_t, const char* name, uint32_t) {
    return runtimeHeaps ? runtimeHeaps->createHeap(name) : 0;
}
void runtimeDestroyHeap(uint32_t, HeapHandle heap) {
    if (runtimeHeaps) runtimeHeaps->destroyHeap(heap);
}
void* runtimeAllocate(uint32_t, HeapHandle heap, uint32_t size, uint32_t flags) {
    // No frame records blocks from this path, so the ownership flag is taken off, as in
    // MemoryService.
    return runtimeHeaps ? runtimeHeaps->allocate(heap, size, flags & ~vkscript::alloc::frameOwned) : nullptr;
}
void runtimeRelease(uint32_t, void* block) {
    if (runtimeHeaps) runtimeHeaps->release(block);
}

// The real signature is lost in this cast, so the pointer must be cast back to it before a call.
template <class F>
vkscript::HostFunction asHostFunction(F* function) {
    return reinterpret_cast<vkscript::HostFunction>(function);
}

}  // namespace

SystemServiceImpl::SystemServiceImpl(HostHeaps& heaps, ErrorFrames& errors) : heaps_(heaps), errors_(errors) {
    // The order of the name table decides which function each name gets; the two must be kept in
    // step.
    const char* const* names = vkscript::hostRuntimeFunctionNames;
    functions_[names[0]] = asHostFunction(&runtimeRaiseFatal);
    functions_[names[1]] = asHostFunction(&runtimeReserved);
    functions_[names[2]] = asHostFunction(&runtimeCreateHeap);
    functions_[names[3]] = asHostFunction(&runtimeDestroyHeap);
    functions_[names[4]] = asHostFunction(&runtimeAllocate);
    functions_[names[5]] = asHostFunction(&runtimeRelease);
}

SystemServiceImpl::~SystemServiceImpl() {
    // Cleared only when they still point to this host, so destroying an older host leaves a newer
    // one in service.
    if (runtimeHeaps == &heaps_) runtimeHeaps = nullptr;
    if (runtimeErrors == &errors_) runtimeErrors = nullptr;
}

IUnknown* SystemServiceImpl::interfaceForTag(uint32_t tag) {
    return tag == vkscript::ownerInterfaceTag ? owner_ : nullptr;
}

uint32_t SystemServiceImpl::platformCode(uint32_t* resultWord) {
    if (resultWord) *resultWord = platformCode_;
    return platformCode_;
}

vkscript::HostFunction SystemServiceImpl::functionByName(const char* name, uint32_t) {
    if (!name) return nullptr;
    // Set even when the name is then not found. After a lookup on a second host, functions
    // obtained from the first work on the second's heaps as well.
    runtimeHeaps = &heaps_;
    runtimeErrors = &errors_;
    auto found = functions_.find(name);
    return found == functions_.end() ? nullptr : found->second;
}

void SystemServiceImpl::setFunction(const std::string& name, vkscript::HostFunction function) {
    // A null function removes the name, so later lookups of it give null.
    if (function)
        functions_[name] = function;
    else
        functions_.erase(name);
}

}  // namespace vkhost
