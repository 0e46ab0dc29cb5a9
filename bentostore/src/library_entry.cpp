// Library entry and exit: the process-wide critical section lives from load to unload.
#include "library_lock.h"
#include "platform/sync.h"
#include "sessions.h"

namespace {
CRITICAL_SECTION libraryLock;
bool lockReady = false;
}  // namespace

// Process attach creates the lock and empties the session list; detach deletes the lock.
__attribute__((constructor)) static void benLibraryAttach() {
    InitializeCriticalSection(&libraryLock);
    lockReady = true;
    benResetSessionList();
}

__attribute__((destructor)) static void benLibraryDetach() {
    if (!lockReady) return;
    lockReady = false;
    DeleteCriticalSection(&libraryLock);
}

void benEnterLock() { EnterCriticalSection(&libraryLock); }
void benLeaveLock() { LeaveCriticalSection(&libraryLock); }
