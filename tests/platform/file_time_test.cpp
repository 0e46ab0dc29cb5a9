// The file-time clock: the system clock, the test clock that replaces it, and its users.
#include <gtest/gtest.h>
#include <ctime>
#include "platform/compound_file.h"
#include "platform/file_time.h"

namespace {

constexpr ULONGLONG kTicksPerSecond = 10000000ull;
constexpr ULONGLONG kUnixEpoch = 116444736000000000ull;  // 1970-01-01 in 100 ns units since 1601

class TestClock : public ::testing::Test {
protected:
    void TearDown() override { useSystemFileTime(); }
};

ULONGLONG nowTicks() {
    FILETIME now{};
    EXPECT_EQ(CoFileTimeNow(&now), S_OK);
    return fileTimeTicks(now);
}

}  // namespace

// The system's real-time clock in ticks since 1601, whole seconds only: the bounds come from the
// clock the platform reads, since time() reads a coarser one and the two disagree near a second's
// boundary (a bound from time() failed about once in forty runs).
ULONGLONG realTimeSecondsTicks() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return kUnixEpoch + ULONGLONG(t.tv_sec) * kTicksPerSecond;
}

TEST(FileTime, SystemClockCountsFrom1601) {
    ULONGLONG before = realTimeSecondsTicks();
    ULONGLONG now = nowTicks();
    FILETIME system{};
    GetSystemTimeAsFileTime(&system);
    ULONGLONG after = realTimeSecondsTicks() + kTicksPerSecond;
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    EXPECT_GE(fileTimeTicks(system), now);
    EXPECT_LE(fileTimeTicks(system), after);
    EXPECT_EQ(CoFileTimeNow(nullptr), E_INVALIDARG);
}

TEST(FileTime, TicksSplitIntoTheTwoWords) {
    const ULONGLONG cases[] = {0, 1, 0xFFFFFFFFull, 0x100000000ull, kUnixEpoch, 0x0123456789ABCDEFull};
    for (ULONGLONG ticks : cases) {
        FILETIME t = fileTimeFromTicks(ticks);
        EXPECT_EQ(t.dwLowDateTime, DWORD(ticks));
        EXPECT_EQ(t.dwHighDateTime, DWORD(ticks >> 32));
        EXPECT_EQ(fileTimeTicks(t), ticks);
    }
}

TEST_F(TestClock, StandsStillUntilAdvanced) {
    const ULONGLONG start = 0x01D0000012345678ull;
    setTestFileTime(fileTimeFromTicks(start));
    EXPECT_EQ(nowTicks(), start);
    EXPECT_EQ(nowTicks(), start);
    FILETIME system{};
    GetSystemTimeAsFileTime(&system);
    EXPECT_EQ(fileTimeTicks(system), start);
    advanceTestFileTime(0xFFFFFFFFull);  // carries into the high word
    EXPECT_EQ(nowTicks(), start + 0xFFFFFFFFull);
    setTestFileTime(fileTimeFromTicks(5));
    EXPECT_EQ(nowTicks(), 5u);
    useSystemFileTime();
    EXPECT_GT(nowTicks(), kUnixEpoch);
    advanceTestFileTime(kTicksPerSecond);  // no test clock: nothing to advance
    EXPECT_LT(nowTicks(), kUnixEpoch + ULONGLONG(time(nullptr) + 2) * kTicksPerSecond);
}

TEST_F(TestClock, CompoundFilesStampWithIt) {
    const ULONGLONG start = kUnixEpoch + 1000 * kTicksPerSecond;
    setTestFileTime(fileTimeFromTicks(start));
    ILockBytes* bytes = nullptr;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes), S_OK);
    IStorage* root = nullptr;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root), S_OK);
    advanceTestFileTime(kTicksPerSecond);
    IStorage* child = nullptr;
    ASSERT_EQ(root->CreateStorage(u"child", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &child), S_OK);
    STATSTG stat{};
    ASSERT_EQ(child->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(fileTimeTicks(stat.ctime), start + kTicksPerSecond);
    EXPECT_EQ(fileTimeTicks(stat.mtime), start + kTicksPerSecond);
    child->Release();
    root->Release();
    bytes->Release();
}
