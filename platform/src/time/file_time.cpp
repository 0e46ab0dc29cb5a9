// The file-time clock, its test replacement, and the conversion between FILETIME and timespec.
#include "platform/file_time.h"
#include <mutex>
#include <optional>
#include "posix_file_time.h"

namespace vktime {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 11644473600LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

// Shifts to the 1601 epoch before scaling to 100 ns ticks, and drops any smaller remainder: 0 s
// and 250 ns become 116444736000000002.
FILETIME fileTimeFromTimespec(const timespec& t) {
    return fileTimeFromTicks(static_cast<ULONGLONG>(
        (static_cast<int64_t>(t.tv_sec) + kEpochDifference) * kTicksPerSecond + t.tv_nsec / 100));
}

// The remainder is taken from the count since 1601, so times before 1970 get negative seconds but
// still a non-negative tv_nsec: one tick before 1970 is -1 s and 999999900 ns.
timespec timespecFromFileTime(const FILETIME& t) {
    auto ticks = static_cast<int64_t>(fileTimeTicks(t));
    timespec out{};
    out.tv_sec = static_cast<time_t>(ticks / kTicksPerSecond - kEpochDifference);
    out.tv_nsec = static_cast<long>((ticks % kTicksPerSecond) * 100);
    return out;
}

namespace {

std::mutex clockMutex;
std::optional<ULONGLONG> testTicks;  // guarded by clockMutex

FILETIME now() {
    {
        // Holds the lock only while the test time is read; the system clock is asked after its
        // release.
        std::lock_guard<std::mutex> hold(clockMutex);
        if (testTicks) return fileTimeFromTicks(*testTicks);
    }
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return fileTimeFromTimespec(t);
}

}  // namespace

bool testClockTicks(ULONGLONG* ticks) {
    std::lock_guard<std::mutex> hold(clockMutex);
    // An empty optional means the system clock runs, so a test time of 0 still counts as set. The
    // caller's value is untouched on false.
    if (!testTicks) return false;
    *ticks = *testTicks;
    return true;
}

}  // namespace vktime

extern "C" HRESULT CoFileTimeNow(FILETIME* now) {
    if (!now) return E_INVALIDARG;
    *now = vktime::now();
    return S_OK;
}

extern "C" void GetSystemTimeAsFileTime(FILETIME* now) {
    if (now) *now = vktime::now();
}

void setTestFileTime(const FILETIME& now) {
    std::lock_guard<std::mutex> hold(vktime::clockMutex);
    vktime::testTicks = fileTimeTicks(now);
}

void advanceTestFileTime(ULONGLONG hundredNanoseconds) {
    std::lock_guard<std::mutex> hold(vktime::clockMutex);
    // Does nothing while no test time is set. advanceTestTicks also comes through here, so both
    // clocks move together.
    if (vktime::testTicks) *vktime::testTicks += hundredNanoseconds;
}

void useSystemFileTime() {
    std::lock_guard<std::mutex> hold(vktime::clockMutex);
    vktime::testTicks.reset();
}
