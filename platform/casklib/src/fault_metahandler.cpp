// Test hook: a metahandler that fails or cuts off the n-th write or flush of the one it wraps.
#include <atomic>
#include "casklib/test_hooks.h"
#include "core.h"

namespace {

// Wraps another metahandler and replaces its write, flush and write-label handlers with versions
// that go wrong once, on a chosen call. CMWFaultArm sets the wrapped metahandler and the call to
// hit, and has to come before the lookup. CMWFaultMetahandler then hands out the wrappers and
// keeps the real handlers in one global state, through which the wrappers forward. After a
// cut-off, the stopped flag makes later writes and flushes claim success without reaching the
// file.
struct FaultState {
    CMWMetahandler wrapped = nullptr;
    uint32_t kind = 0, mode = 0, nth = 0;
    std::atomic<uint32_t> writes{0}, flushes{0};
    std::atomic<bool> triggered{false}, stopped{false};
    CMWSeekHandler seek = nullptr;
    CMWWriteHandler write = nullptr;
    CMWFlushHandler flush = nullptr;
    CMWWriteLabelHandler writeLabel = nullptr;
};
FaultState state;

// True when this call is the armed one.
bool hits(uint32_t kind, std::atomic<uint32_t>& counter) {
    // Counted before the tests, so the totals grow even when no fault is due. The first call is
    // number 1: nth 3 hits the third. The triggered flag allows one hit per arming.
    uint32_t n = ++counter;
    if (state.kind != kind || n != state.nth || state.triggered) return false;
    state.triggered = true;
    return true;
}

uint32_t faultWrite(void* stream, const void* buffer, uint32_t size, uint32_t count) {
    uint32_t total = size * count;
    if (state.stopped) return total;
    if (hits(CMW_FAULT_WRITE, state.writes)) {
        if (state.mode == CMW_FAULT_FAIL) {
            CMWReportError(1008);
            return 0;
        }
        // Writes half of the bytes but reports them all: of 9 bytes, 4 reach the file. The byte
        // total is also the item count writeAt expects, since it passes an item size of 1.
        state.write(stream, buffer, 1, total / 2);
        state.stopped = true;
        return total;
    }
    return state.write(stream, buffer, size, count);
}

void faultWriteLabel(void* stream, const uint8_t* magic, uint16_t v0, uint16_t v1, uint16_t v2, uint16_t v3,
                     uint32_t w0, uint32_t w1) {
    if (state.stopped) return;
    if (hits(CMW_FAULT_WRITE, state.writes)) {
        if (state.mode == CMW_FAULT_FAIL) {
            CMWReportError(1013);
            return;
        }
        uint8_t label[CMW_LABEL_SIZE];
        CMWLabelToBytes(label, magic, v0, v1, v2, v3, w0, w1);
        // The real label handler is bypassed here, so the position must be set first. Half of a
        // 24-byte label is 12 bytes: the magic, v0 and v1.
        state.seek(stream, 0, CMW_SEEK_END);
        state.write(stream, label, 1, CMW_LABEL_SIZE / 2);
        state.stopped = true;
        return;
    }
    state.writeLabel(stream, magic, v0, v1, v2, v3, w0, w1);
}

int32_t faultFlush(void* stream) {
    if (state.stopped) return 0;
    if (hits(CMW_FAULT_FLUSH, state.flushes)) {
        if (state.mode == CMW_FAULT_FAIL) {
            CMWReportError(1003);
            return -1;
        }
        state.stopped = true;
        return 0;
    }
    return state.flush(stream);
}

}  // namespace

CMW_API void CMWFaultArm(CMWMetahandler wrapped, uint32_t kind, uint32_t mode, uint32_t nth) {
    state.wrapped = wrapped;
    state.kind = kind;
    state.mode = mode;
    state.nth = nth;
    state.writes = 0;
    state.flushes = 0;
    state.triggered = false;
    state.stopped = false;
}

CMW_API void CMWFaultDisarm() {
    state.kind = 0;
    // The stored handlers stay in place, so containers that still hold the wrappers go on reaching
    // the real ones.
    state.stopped = false;
}

CMW_API uint32_t CMWFaultWriteCount() { return state.writes; }
CMW_API uint32_t CMWFaultFlushCount() { return state.flushes; }
CMW_API int32_t CMWFaultTriggered() { return state.triggered; }

CMW_API CMWHandler CMWFaultMetahandler(const char* typeName, const char* operation) {
    if (!state.wrapped || !operation) return nullptr;
    CMWHandler inner = state.wrapped(typeName, operation);
    if (!inner) return nullptr;
    // Seek is remembered but not replaced, because faultWriteLabel needs it to place the half
    // label.
    if (strcmp(operation, CMW_OP_SEEK) == 0) state.seek = reinterpret_cast<CMWSeekHandler>(inner);
    if (strcmp(operation, CMW_OP_WRITE) == 0) {
        state.write = reinterpret_cast<CMWWriteHandler>(inner);
        return reinterpret_cast<CMWHandler>(faultWrite);
    }
    if (strcmp(operation, CMW_OP_FLUSH) == 0) {
        state.flush = reinterpret_cast<CMWFlushHandler>(inner);
        return reinterpret_cast<CMWHandler>(faultFlush);
    }
    if (strcmp(operation, CMW_OP_WRITE_LABEL) == 0) {
        state.writeLabel = reinterpret_cast<CMWWriteLabelHandler>(inner);
        return reinterpret_cast<CMWHandler>(faultWriteLabel);
    }
    return inner;
}
