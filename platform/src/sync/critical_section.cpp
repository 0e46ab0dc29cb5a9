// Recursive critical sections over pthread mutexes, with the owner and depth kept for inspection.
#include "platform/sync.h"

extern "C" void InitializeCriticalSection(CRITICAL_SECTION* section) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
    section->OwningThread = 0;
    section->RecursionCount = 0;
}

extern "C" void EnterCriticalSection(CRITICAL_SECTION* section) {
    pthread_mutex_lock(&section->lock);
    section->OwningThread = GetCurrentThreadId();
    ++section->RecursionCount;
}

extern "C" BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
    if (pthread_mutex_trylock(&section->lock) != 0) return FALSE;
    section->OwningThread = GetCurrentThreadId();
    ++section->RecursionCount;
    return TRUE;
}

extern "C" void LeaveCriticalSection(CRITICAL_SECTION* section) {
    // Leaving a section this thread does not hold would unlock another thread's hold.
    if (section->OwningThread != GetCurrentThreadId() || section->RecursionCount <= 0) return;
    if (--section->RecursionCount == 0) section->OwningThread = 0;
    pthread_mutex_unlock(&section->lock);
}

extern "C" void DeleteCriticalSection(CRITICAL_SECTION* section) {
    pthread_mutex_destroy(&section->lock);
    section->OwningThread = 0;
    section->RecursionCount = 0;
}
