// The first-failure record of a session: the first negative HRESULT since set-up, with its origin.
#include "oletoolkit/control.h"

void COmxControl::RecordError(HRESULT hr, const char* functionName) {
    if (hr >= 0 || failedCode < 0) return;
    failedCode = hr;
    failedFunction = functionName;
}

void COmxControl::RecordError(HRESULT hr, const char* methodName, const IID* iid) {
    if (hr >= 0 || failedCode < 0) return;
    failedCode = hr;
    failedMethod = methodName;
    failedInterface = iid;
}

void COmxControl::resetFailureRecord() {
    failedCode = 0;
    failedFunction = nullptr;
    failedMethod = nullptr;
}
