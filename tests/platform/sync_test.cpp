// Critical sections (recursive, exclusive between threads) and thread ids.
#include <gtest/gtest.h>
#include <thread>
#include <vector>
#include "platform/sync.h"

// Exercises CRITICAL_SECTION and the id calls from the owning thread and from short-lived helper
// threads. Where a single step is examined, the helper is joined on the spot, so its result can be
// read without a race. Each section is initialised first and deleted only after the threads using
// it are joined. Ownership is checked both through the section's fields and by whether another
// thread can get in.
TEST(CriticalSection, IsRecursiveAndExclusive) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);  // a locked method calling another entry point
    EXPECT_EQ(section.RecursionCount, 2);
    EXPECT_EQ(section.OwningThread, GetCurrentThreadId());
    BOOL otherGotIt = TRUE;
    // A try is needed here: this thread holds the section while it waits in join, so a blocking
    // enter would deadlock.
    std::thread([&] { otherGotIt = TryEnterCriticalSection(&section); }).join();
    EXPECT_FALSE(otherGotIt);
    LeaveCriticalSection(&section);
    std::thread([&] { otherGotIt = TryEnterCriticalSection(&section); }).join();
    EXPECT_FALSE(otherGotIt);  // still held once
    LeaveCriticalSection(&section);
    EXPECT_EQ(section.OwningThread, 0u);
    std::thread([&] {
        otherGotIt = TryEnterCriticalSection(&section);
        // The helper has to give the section back before it ends, or the section would be deleted
        // while still owned.
        if (otherGotIt) LeaveCriticalSection(&section);
    }).join();
    EXPECT_TRUE(otherGotIt);
    DeleteCriticalSection(&section);
}

TEST(CriticalSection, LeaveByANonOwnerIsIgnored) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    std::thread([&] { LeaveCriticalSection(&section); }).join();
    EXPECT_EQ(section.RecursionCount, 1);
    EXPECT_EQ(section.OwningThread, GetCurrentThreadId());
    LeaveCriticalSection(&section);
    DeleteCriticalSection(&section);
}

TEST(CriticalSection, SerialisesThreads) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                EnterCriticalSection(&section);
                // Reading and writing in two statements leaves a gap in which a second thread
                // could lose an update. The sum 4 * 20000 = 80000 is certain only if the threads
                // take turns.
                long seen = counter;
                counter = seen + 1;
                LeaveCriticalSection(&section);
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, 80000);
    DeleteCriticalSection(&section);
}

TEST(ThreadIds, AreStablePerThreadAndDistinct) {
    DWORD mine = GetCurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(GetCurrentThreadId(), mine);
    DWORD other = 0;
    // This thread stays alive while the helper runs, so the two ids exist at the same time and
    // cannot be one reused number.
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}
