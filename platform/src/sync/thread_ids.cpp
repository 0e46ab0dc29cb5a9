// Thread and process ids: the kernel's ids, stable for the life of the thread.
#include "platform/sync.h"
#include <sys/syscall.h>
#include <unistd.h>

extern "C" DWORD GetCurrentThreadId() {
    thread_local DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
    return id;
}

extern "C" DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
