// Critical sections (recursive) and thread and process ids.
#pragma once
#include "platform/export.h"
#include <pthread.h>
#include "platform/types.h"

struct CRITICAL_SECTION {
    pthread_mutex_t lock;  // recursive
    DWORD OwningThread;    // 0 while free
    LONG RecursionCount;
};

extern "C" {
VKPLATFORM_API void InitializeCriticalSection(CRITICAL_SECTION* section);
VKPLATFORM_API void EnterCriticalSection(CRITICAL_SECTION* section);
VKPLATFORM_API BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
VKPLATFORM_API void LeaveCriticalSection(CRITICAL_SECTION* section);
VKPLATFORM_API void DeleteCriticalSection(CRITICAL_SECTION* section);

VKPLATFORM_API DWORD GetCurrentThreadId();  // nonzero, stable for the thread's life
VKPLATFORM_API DWORD GetCurrentProcessId();
}
