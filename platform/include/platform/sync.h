// Critical sections (recursive) and thread and process ids.
#pragma once
#include <pthread.h>
#include "platform/types.h"

struct CRITICAL_SECTION {
    pthread_mutex_t lock;   // recursive
    DWORD OwningThread;     // 0 while free
    LONG RecursionCount;
};

extern "C" {
void InitializeCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

DWORD GetCurrentThreadId();   // nonzero, stable for the thread's life
DWORD GetCurrentProcessId();
}
