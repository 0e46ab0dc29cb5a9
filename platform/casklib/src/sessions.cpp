// Sessions: their handlers from the session metahandler, memory through them, installed metahandlers.
#include <atomic>
#include <cstdlib>
#include "casklib/test_hooks.h"
#include "core.h"

namespace {
std::atomic<uint32_t> sessionsBegun{0}, sessionsStopped{0};
}

namespace cask {

// A request for 0 bytes becomes 1, so that a null block can only mean a lack of memory. The upper
// limit is tested before the size is narrowed to the handler's 32 bits.
void* allocate(CMWSessionRec* session, size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes > 0x7FFFFFFFu) fail(CMW_ERR_TOO_BIG);
    void* block = session->alloc ? session->alloc(static_cast<uint32_t>(bytes)) : calloc(1, bytes);
    if (!block) fail(CMW_ERR_NO_MEMORY);
    return block;
}

// Has to choose the same way as allocate; CMWBeginSession sees to it that a session has both
// memory handlers or neither.
void release(CMWSessionRec* session, void* block) {
    if (!block) return;
    if (session->free)
        session->free(block);
    else
        ::free(block);
}

}  // namespace cask

using namespace cask;

CMW_API CMWSession CMWBeginSession(CMWError* err, CMWMetahandler sessionMetahandler, void*) {
    return guarded<CMWSession>(err, nullptr, nullptr, [&](Operation& op) -> CMWSession {
        if (!sessionMetahandler) fail(CMW_ERR_BAD_ARGUMENT);
        auto report = reinterpret_cast<CMWReportErrorHandler>(sessionMetahandler("", CMW_OP_REPORT_ERROR));
        auto alloc = reinterpret_cast<CMWAllocHandler>(sessionMetahandler("", CMW_OP_ALLOC_MEMORY));
        auto release = reinterpret_cast<CMWFreeHandler>(sessionMetahandler("", CMW_OP_FREE_MEMORY));
        if (!alloc != !release) fail(CMW_ERR_NO_HANDLER);  // memory must go back where it came from
        // The session's record comes from its own allocator, which needs a session to run on; this
        // temporary one lends its handlers for that single allocation.
        CMWSessionRec bootstrap(sessionMetahandler, report, alloc, release);
        op.bind(&bootstrap);
        void* block = cask::allocate(&bootstrap, sizeof(CMWSessionRec));
        auto* session = new (block) CMWSessionRec(sessionMetahandler, report, alloc, release);
        registerHandle(session, Kind::session);
        // Moves the operation off the temporary record before that goes out of scope.
        op.bind(session);
        ++sessionsBegun;
        return session;
    });
}

CMW_API void CMWInstallMetahandler(CMWError* err, CMWSession session, const char* typeName,
                                   CMWMetahandler metahandler) {
    guarded<int>(err, nullptr, 0, [&](Operation& op) {
        CMWSessionRec* s = checkedSession(op, session);
        if (!typeName || !metahandler) fail(CMW_ERR_BAD_ARGUMENT);
        for (CaskInstalled& installed : s->installed) {
            // Installing for a type name again replaces its metahandler, so a name has one entry.
            if (installed.typeName == typeName) {
                installed.metahandler = metahandler;
                return 0;
            }
        }
        s->installed.push_back(CaskInstalled{Str(typeName, Alloc<char>(s)), metahandler});
        return 0;
    });
}

CMW_API void CMWStopSession(CMWError* err, CMWSession session, void*) {
    guarded<int>(err, nullptr, 0, [&](Operation& op) {
        CMWSessionRec* s = checkedSession(op, session);
        // Containers still open are closed without writing: their last commit stays as it was.
        bool busy = !s->containers.empty();
        // The loop relies on freeContainer taking the container off this list.
        while (!s->containers.empty()) {
            CMWContainerRec* c = s->containers.back();
            if (c->streamOpen) {
                c->io.close(c->stream);
                c->streamOpen = false;
            }
            freeContainer(c);
        }
        // Unregistered first, so that no later call can pass the handle check while the record is
        // torn down.
        unregisterHandle(s);
        // Copied out because the record's fields are gone after its destructor. The operation is
        // unbound next, so that the failure below does not reach for the freed session.
        CMWFreeHandler freeHandler = s->free;
        op.bind(nullptr);
        s->~CMWSessionRec();
        if (freeHandler)
            freeHandler(s);
        else
            ::free(s);
        ++sessionsStopped;
        // Raised last: the session is gone even when this error comes back, so it must not be
        // stopped again.
        if (busy) fail(CMW_ERR_SESSION_BUSY);
        return 0;
    });
}

CMW_API CMWSession CMWSessionOfContainer(CMWError* err, CMWContainer container) {
    return guarded<CMWSession>(err, nullptr, nullptr, [&](Operation& op) {
        if (!isHandle(container, Kind::container)) fail(CMW_ERR_BAD_HANDLE);
        op.bind(container->session);
        return container->session;
    });
}

// Works for a removed object too, since only the registry is asked.
CMW_API CMWContainer CMWContainerOfObject(CMWError* err, CMWObject object) {
    return guarded<CMWContainer>(err, nullptr, nullptr, [&](Operation& op) {
        if (!isHandle(object, Kind::object)) fail(CMW_ERR_BAD_HANDLE);
        op.bind(object->container->session);
        return object->container;
    });
}

CMW_API uint32_t CMWSessionsBegun() { return sessionsBegun; }
CMW_API uint32_t CMWSessionsStopped() { return sessionsStopped; }
