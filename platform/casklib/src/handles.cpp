// The registry of live handles and the checks every operation makes on its arguments.
#include <mutex>
#include <unordered_map>
#include "core.h"

namespace cask {
namespace {

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}
// Bookkeeping of the library itself, not of a session, so it lives on the C++ heap.
std::unordered_map<const void*, Kind>& registry() {
    static std::unordered_map<const void*, Kind> table;
    return table;
}

}  // namespace

namespace {
// The last value, object and container found registered together; forgotten as soon as one of
// them leaves the registry, so a hit is as exact as the lookups it saves.
struct CheckedChain {
    const void* value = nullptr;
    const void* object = nullptr;
    const void* container = nullptr;
} lastChain;
}  // namespace

void registerHandle(const void* handle, Kind kind) {
    std::lock_guard<std::mutex> hold(registryMutex());
    registry()[handle] = kind;
    if (handle == lastChain.value || handle == lastChain.object || handle == lastChain.container) lastChain = {};
}

void unregisterHandle(const void* handle) {
    std::lock_guard<std::mutex> hold(registryMutex());
    registry().erase(handle);
    if (handle == lastChain.value || handle == lastChain.object || handle == lastChain.container) lastChain = {};
}

namespace {
// The caller holds the registry's lock.
bool registered(const void* handle, Kind kind) {
    if (!handle) return false;
    auto found = registry().find(handle);
    return found != registry().end() && found->second == kind;
}

// A value, its object and its container, checked under one hold of the lock (null when absent).
void checkChain(const CMWValueRec* value, const CMWObjectRec* object) {
    std::lock_guard<std::mutex> hold(registryMutex());
    if (value && value == lastChain.value && value->object == lastChain.object &&
        value->object->container == lastChain.container)
        return;
    if (value && !registered(value, Kind::value)) fail(CMW_ERR_BAD_HANDLE);
    if (value) object = value->object;
    if (!registered(object, Kind::object) || !registered(object->container, Kind::container)) fail(CMW_ERR_BAD_HANDLE);
    if (value) lastChain = {value, object, object->container};
}
}  // namespace

bool isHandle(const void* handle, Kind kind) {
    std::lock_guard<std::mutex> hold(registryMutex());
    return registered(handle, kind);
}

CMWSessionRec* checkedSession(Operation& op, CMWSession session) {
    if (!isHandle(session, Kind::session)) fail(CMW_ERR_BAD_HANDLE);
    op.bind(session);
    return session;
}

static void containerUsable(Operation& op, CMWContainerRec* container);

CMWContainerRec* checkedContainer(Operation& op, CMWContainer container) {
    if (!isHandle(container, Kind::container)) fail(CMW_ERR_BAD_HANDLE);
    containerUsable(op, container);
    return container;
}

// The container's own checks after its handle passed.
static void containerUsable(Operation& op, CMWContainerRec* container) {
    op.bind(container->session);
    if (!container->streamOpen) fail(CMW_ERR_CLOSED);
}

CMWObjectRec* checkedObject(Operation& op, CMWObject object) {
    checkChain(nullptr, object);
    containerUsable(op, object->container);
    if (object->removed) fail(CMW_ERR_REMOVED);
    return object;
}

CMWValueRec* checkedValue(Operation& op, CMWValue value) {
    checkChain(value, nullptr);
    containerUsable(op, value->object->container);
    if (value->object->removed || value->removed) fail(CMW_ERR_REMOVED);
    return value;
}

void requireWritable(CMWContainerRec* container) {
    if (!container->writable) fail(CMW_ERR_READ_ONLY);
}

}  // namespace cask
