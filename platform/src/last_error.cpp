// The per-thread last error word.
#include "platform/result_codes.h"

namespace {
thread_local DWORD lastError __attribute__((tls_model("initial-exec"))) = 0;
}  // namespace

extern "C" DWORD GetLastError() { return lastError; }
extern "C" void SetLastError(DWORD err) { lastError = err; }
