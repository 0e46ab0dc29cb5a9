// Scopes that open and end error-service frames. Engine code never talks to operations 13..16
// directly: a scope opens its frame, and its destructor tells the host whether the frame ended
// normally (14) or by an error (16), so attached blocks are freed and guarded words restored.
#pragma once
#include <exception>
#include "vkscript/host_services.h"

namespace vkscript {

class ErrorFrameScope {
public:
    ErrorFrameScope(ErrorService* errors, ErrorFrameKind kind)
        : errors_(errors), pendingAtEntry_(std::uncaught_exceptions()) {
        frame_.kind = kind;
        if (kind == ErrorFrameKind::trapping)
            errors_->openTrappingFrame(&frame_);
        else
            errors_->openCleanupFrame(&frame_);
    }
    ~ErrorFrameScope() {
        if (caught_ || leftByError_ || std::uncaught_exceptions() > pendingAtEntry_)
            errors_->endTrappedFrame(&frame_);
        else
            errors_->closeFrame(&frame_);
    }
    ErrorFrameScope(const ErrorFrameScope&) = delete;
    ErrorFrameScope& operator=(const ErrorFrameScope&) = delete;

    // Called by the catch of a trapping scope: records the error and that it came back here.
    void caught(const ScriptError& error) {
        frame_.caughtError = error.number();
        frame_.resumed = 1;
        caught_ = true;
    }
    // Called by a catch that passes the error on: the frame ends by error even where the raise
    // came from another copy of the C++ run time than this code's, whose count of exceptions
    // under way does not see it (a host linking its own, an engine linking its own).
    void leftByError() { leftByError_ = true; }
    ErrorFrame& frame() { return frame_; }

private:
    ErrorService* errors_;
    int pendingAtEntry_;
    bool caught_ = false;
    bool leftByError_ = false;
    ErrorFrame frame_;
};

// Runs body inside a trapping frame: 0 when it completed, else the number of the error trapped
// (a raise of 0 counts as 14, so a trap is never mistaken for success).
template <class Body>
uint16_t runTrapped(ErrorService* errors, Body&& body) {
    ErrorFrameScope scope(errors, ErrorFrameKind::trapping);
    try {
        body();
        return 0;
    } catch (const ScriptError& error) {
        scope.caught(error);
        return error.number() ? error.number() : runtime_error::outOfMemory;
    }
}

}  // namespace vkscript
