// The per-thread last error word.
#include "platform/result_codes.h"

namespace { thread_local DWORD lastError = 0; }

extern "C" DWORD GetLastError() { return lastError; }
extern "C" void SetLastError(DWORD err) { lastError = err; }
