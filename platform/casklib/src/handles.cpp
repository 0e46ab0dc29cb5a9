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

void registerHandle(const void* handle, Kind kind) {
    std::lock_guard<std::mutex> hold(registryMutex());
    registry()[handle] = kind;
}

void unregisterHandle(const void* handle) {
    std::lock_guard<std::mutex> hold(registryMutex());
    registry().erase(handle);
}

bool isHandle(const void* handle, Kind kind) {
    if (!handle) return false;
    std::lock_guard<std::mutex> hold(registryMutex());
    auto found = registry().find(handle);
    return found != registry().end() && found->second == kind;
}

CMWSessionRec* checkedSession(Operation& op, CMWSession session) {
    if (!isHandle(session, Kind::session)) fail(CMW_ERR_BAD_HANDLE);
    op.bind(session);
    return session;
}

CMWContainerRec* checkedContainer(Operation& op, CMWContainer container) {
    if (!isHandle(container, Kind::container)) fail(CMW_ERR_BAD_HANDLE);
    op.bind(container->session);
    if (!container->streamOpen) fail(CMW_ERR_CLOSED);
    return container;
}

CMWObjectRec* checkedObject(Operation& op, CMWObject object) {
    if (!isHandle(object, Kind::object)) fail(CMW_ERR_BAD_HANDLE);
    checkedContainer(op, object->container);
    if (object->removed) fail(CMW_ERR_REMOVED);
    return object;
}

CMWValueRec* checkedValue(Operation& op, CMWValue value) {
    if (!isHandle(value, Kind::value)) fail(CMW_ERR_BAD_HANDLE);
    checkedObject(op, value->object);
    if (value->removed) fail(CMW_ERR_REMOVED);
    return value;
}

void requireWritable(CMWContainerRec* container) {
    if (!container->writable) fail(CMW_ERR_READ_ONLY);
}

}  // namespace cask
