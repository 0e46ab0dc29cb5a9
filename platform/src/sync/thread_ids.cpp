// Thread and process ids: the kernel's ids, stable for the life of the thread.
#include "platform/sync.h"
#include <sys/syscall.h>
#include <unistd.h>

extern "C" DWORD GetCurrentThreadId() {
    // Asked once per thread; initial-exec storage is read without a call, as every lock asks.
    static thread_local DWORD id __attribute__((tls_model("initial-exec"))) = 0;
    if (!id) id = static_cast<DWORD>(syscall(SYS_gettid));
    return id;
}

extern "C" DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
