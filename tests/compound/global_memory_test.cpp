// Global memory handles: locks, sizes, growth and stale handles.
#include <gtest/gtest.h>
#include <cstring>
#include "platform/global_memory.h"
#include "platform/files.h"

// Pins down how the global memory functions treat a handle through its life: allocation, nested
// locks, resizing, freeing and use after freeing. A handle is not an address, so bytes are reached
// only between GlobalLock and GlobalUnlock. Several calls return the same value for success and
// failure, so the tests read GetLastError straight after them. Live-block and bad-free counts are
// compared with values taken at the start, which keeps the tests independent of one another.
TEST(GlobalMemory, HandleIsATokenAndLockGivesTheBytes) {
    long live = globalMemoryLiveBlocks();
    HGLOBAL h = GlobalAlloc(GHND, 10);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(globalMemoryLiveBlocks(), live + 1);
    EXPECT_EQ(GlobalSize(h), 10u);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(static_cast<void*>(p), h);
    // GHND includes zero initialisation, so the bytes can be checked before anything is written.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 0) << i;
    std::memcpy(p, "abcdefghij", 10);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
    EXPECT_EQ(GlobalHandle(p), h);
    // FALSE here means the count fell to zero; only the last error tells this from the second
    // call, which finds nothing locked.
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(globalMemoryLiveBlocks(), live);
}

TEST(GlobalMemory, LockCountsNest) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    ASSERT_TRUE(GlobalLock(h));
    ASSERT_TRUE(GlobalLock(h));
    EXPECT_TRUE(GlobalUnlock(h));
    EXPECT_FALSE(GlobalUnlock(h));
    GlobalFree(h);
}

TEST(GlobalMemory, ReAllocKeepsTheHandleAndTheBytes) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 3);
    std::memcpy(GlobalLock(h), "xyz", 3);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalReAlloc(h, 100000, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
    EXPECT_EQ(GlobalSize(h), 100000u);
    auto* p = static_cast<char*>(GlobalLock(h));
    EXPECT_EQ(std::memcmp(p, "xyz", 3), 0);
    // Only the bytes added by growth are zeroed; the first three keep their content.
    EXPECT_EQ(p[99999], 0);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalReAlloc(h, 2, 0), h);
    EXPECT_EQ(GlobalSize(h), 2u);
    GlobalFree(h);
}

TEST(GlobalMemory, LockedBlockGrowsOnlyWhenAllowedToMove) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
    GlobalLock(h);
    // Without GMEM_MOVEABLE a locked block may not change address, so growth from 8 bytes to 1 MiB
    // fails and the size stays 8. With the flag it may move, and a pointer from the earlier lock
    // must no longer be used.
    EXPECT_EQ(GlobalReAlloc(h, 1 << 20, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(GlobalSize(h), 8u);
    EXPECT_EQ(GlobalReAlloc(h, 1 << 20, GMEM_MOVEABLE), h);
    GlobalUnlock(h);
    GlobalFree(h);
}

TEST(GlobalMemory, StaleAndForeignHandlesFailCleanly) {
    long bad = globalMemoryBadFrees();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 1);
    EXPECT_EQ(GlobalFree(h), nullptr);
    // GlobalFree returns null on success and the handle itself on failure.
    EXPECT_EQ(GlobalFree(h), h);
    EXPECT_EQ(globalMemoryBadFrees(), bad + 1);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE);
    // A new block in the reused slot does not answer to the old handle.
    HGLOBAL again = GlobalAlloc(GMEM_MOVEABLE, 1);
    EXPECT_NE(again, h);
    EXPECT_EQ(GlobalLock(h), nullptr);
    GlobalFree(again);
    int local = 0;
    EXPECT_EQ(GlobalLock(&local), nullptr);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST(GlobalMemory, InjectedFailureGivesNull) {
    globalMemoryFailAfter(1);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 1), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    // The injected failure is used up by one call, so this allocation succeeds without disarming
    // it.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 1);
    EXPECT_NE(h, nullptr);
    globalMemoryFailAfter(1);
    EXPECT_EQ(GlobalReAlloc(h, 1 << 16, GMEM_MOVEABLE), nullptr);
    globalMemoryFailAfter(0);
    // A failed reallocation leaves the old block with its handle, so it still has to be freed.
    GlobalFree(h);
}
