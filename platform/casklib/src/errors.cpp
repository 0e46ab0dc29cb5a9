// Error words: the operation in progress, reports through the session's error handler, CMWReportError.
#include "core.h"

namespace cask {
namespace {
// One record per thread: the storage library calls in under its own lock, and handlers report on
// the thread that called them.
thread_local Operation* current __attribute__((tls_model("initial-exec"))) = nullptr;  // read without a call
}  // namespace

Operation::Operation(CMWError* w, CMWSessionRec* s) : word(w), session(s), previous(current) { current = this; }
Operation::~Operation() { current = previous; }
Operation* currentOperation() { return current; }

void Operation::report(int32_t number) {
    if (number == CMW_WARNING) {
        warn();
        return;
    }
    if (session && session->report)
        session->report(number);
    else
        CMWReportError(number);
    // A handler that swallowed the report must not turn the failure into success.
    if (first == CMW_NO_ERROR) {
        first = number;
        if (word && *word == CMW_NO_ERROR) *word = number;
    }
}

void Operation::warn() {
    if (session && session->report) session->report(CMW_WARNING);
}

}  // namespace cask

CMW_API void CMWReportError(int32_t errorNumber) {
    cask::Operation* op = cask::currentOperation();
    if (!op || errorNumber == CMW_NO_ERROR || errorNumber == CMW_WARNING || op->first != CMW_NO_ERROR) return;
    op->first = errorNumber;
    if (op->word && *op->word == CMW_NO_ERROR) *op->word = errorNumber;
}
