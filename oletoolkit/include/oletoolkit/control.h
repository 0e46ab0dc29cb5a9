// COmxControl: the toolkit's session object. For now it holds the first-failure record; session
// set-up, shut-down and the notification window join it with the session control.
#pragma once
#include "oletoolkit/omx_api.h"
#include "platform/guid.h"

class OMX_API COmxControl {
public:
    COmxControl() = default;
    COmxControl(const COmxControl&) = delete;
    COmxControl& operator=(const COmxControl&) = delete;

    // Keep the first failure since set-up: a later failure or any success leaves the record.
    void RecordError(HRESULT hr, const char* functionName);
    void RecordError(HRESULT hr, const char* methodName, const IID* iid);

    // The first-failure record; the names are the toolkit's constant strings, kept as pointers.
    const char* failedFunction = nullptr;
    HRESULT failedCode = 0;
    const IID* failedInterface = nullptr;
    const char* failedMethod = nullptr;

protected:
    // What set-up empties: the code and both names (the interface stays, as callers may expect).
    void resetFailureRecord();
};
